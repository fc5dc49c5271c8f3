#!/usr/bin/env python3
"""Self-check of printer_peer.py: a plain client over raw sockets sends raw
and RFC 1179 jobs and meets every scripted fault, then compares what the
peer stored and logged with what it sent, so a fault in the peer shows here
and not as a puzzling failure of the port monitors' tests."""

import hashlib
import json
import os
import socket
import struct
import tempfile
import time
import unittest

from test_http_peer import Peer  # a peer program in a folder of its own

QUEUE = "lp1"
CONTROL = b"Hws\nPalice\nJreport\nldfA001ws\nUdfA001ws\nNreport\n"
DATA = os.urandom(1 << 20)
SILENCE_WAIT = 0.5


class PrinterTest(unittest.TestCase):
    def start(self, mode, script=(), options=()):
        self.out = tempfile.TemporaryDirectory()
        self.addCleanup(self.out.cleanup)
        peer = Peer(list(script), "printer_peer.py", ["--mode", mode, "--out", self.out.name, *options])
        self.addCleanup(peer.stop)
        return peer

    def stored(self, record):
        with open(record["path"], "rb") as source:
            return source.read()

    def assert_file(self, record, data, complete=True):
        """The file record names what was sent: length, hash, stored bytes."""
        self.assertEqual(self.stored(record), data)
        self.assertEqual(record["bytes"], len(data))
        self.assertEqual(record["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(record["complete"], complete)


def job_messages(data=DATA):
    """What a client sends for one job, step by step (RFC 1179): the
    receive-job line, the control file's line and bytes, the data file's."""
    return [b"\x02" + QUEUE.encode() + b"\n", b"\x02%d cfA001ws\n" % len(CONTROL), CONTROL + b"\0",
            b"\x03%d dfA001ws\n" % len(data), data + b"\0"]


class LprClient:
    """The client side of RFC 1179's receive-job exchange; each send
    returns the acknowledgement read (b"" when the peer closed, None when
    nothing came in time)."""

    def __init__(self, peer):
        self.sock = peer.connect()

    def send(self, data, wait=10.0):
        self.sock.sendall(data)
        self.sock.settimeout(wait)
        try:
            return self.sock.recv(1)
        except socket.timeout:
            return None
        except ConnectionResetError:
            return b""

    def close(self):
        self.sock.close()


class RawSink(PrinterTest):
    def test_each_connection_is_one_job_stored_byte_for_byte(self):
        peer = self.start("raw")
        jobs = [DATA, b"second job"]
        for data in jobs:
            with peer.connect() as sock:
                for offset in range(0, len(data), 70000):
                    sock.sendall(data[offset:offset + 70000])
        records = sorted(peer.records("job", 2), key=lambda record: record["job"])
        for record, data in zip(records, jobs):
            self.assertTrue(record["complete"])
            self.assertEqual(record["reason"], "end of stream")
            self.assert_file(record["files"][0], data)

    def test_close_after_keeps_exactly_that_many_bytes(self):
        peer = self.start("raw", [{"close_after": 100000, "read_size": 4096}])
        with peer.connect() as sock:
            with self.assertRaises(OSError):
                for _ in range(200):
                    sock.sendall(DATA)
        (record,) = peer.records("job", 1)
        self.assertFalse(record["complete"])
        self.assert_file(record["files"][0], DATA[:100000], complete=False)

    def test_a_slow_reader_takes_its_pauses(self):
        peer = self.start("raw", [{"read_size": 1000, "read_pause": 0.05}])
        begun = time.monotonic()
        with peer.connect() as sock:
            sock.sendall(DATA[:20000])
            sock.shutdown(socket.SHUT_WR)
            self.assertEqual(sock.recv(1), b"")
        self.assertGreaterEqual(time.monotonic() - begun, 19 * 0.05)
        (record,) = peer.records("job", 1)
        self.assert_file(record["files"][0], DATA[:20000])


class LprExchange(PrinterTest):
    def test_a_whole_job_is_acknowledged_stored_and_logged(self):
        peer = self.start("lpr")
        client = LprClient(peer)
        self.assertEqual([client.send(message) for message in job_messages()], [b"\0"] * 5)
        client.close()
        (record,) = peer.records("job", 1)
        self.assertTrue(record["complete"])
        self.assertEqual(record["queue"], QUEUE)
        control, data = record["files"]
        self.assertEqual((control["kind"], control["name"], control["declared"]), ("control", "cfA001ws", len(CONTROL)))
        self.assertEqual((data["kind"], data["name"], data["declared"]), ("data", "dfA001ws", len(DATA)))
        self.assert_file(control, CONTROL)
        self.assert_file(data, DATA)
        steps = [(command["step"], command.get("queue")) for command in peer.records("command", 3)]
        self.assertEqual(steps, [("receive-job", QUEUE), ("control-command", None), ("data-command", None)])

    def test_a_scripted_answer_replaces_one_acknowledgement(self):
        cases = [
            {"step": "receive-job", "answer": 1, "at": 0, "read": b"\x01"},
            {"step": "control-command", "answer": 2, "at": 1, "read": b"\x02"},
            {"step": "control-file", "answer": 1, "at": 2, "read": b"\x01"},
            {"step": "data-command", "answer": 255, "at": 3, "read": b"\xff"},
            {"step": "data-file", "answer": 1, "at": 4, "read": b"\x01"},
            {"step": "control-file", "answer": "close", "at": 2, "read": b""},
            {"step": "data-file", "answer": "close", "at": 4, "read": b""},
            {"step": "data-command", "answer": "silence", "at": 3, "read": None},
        ]
        for case in cases:
            with self.subTest(**case):
                peer = self.start("lpr", [{"acks": {case["step"]: case["answer"]}}])
                client = LprClient(peer)
                messages = job_messages()
                answers = [client.send(message) for message in messages[:case["at"]]]
                wait = SILENCE_WAIT if case["answer"] == "silence" else 10.0
                answers.append(client.send(messages[case["at"]], wait))
                self.assertEqual(answers, [b"\0"] * case["at"] + [case["read"]])
                client.close()
                (ack,) = [record for record in peer.records("ack", case["at"] + 1) if record["step"] == case["step"]]
                self.assertEqual(ack["answer"], case["answer"])

    def test_close_after_cuts_the_data_file(self):
        messages = job_messages()
        before_data = sum(map(len, messages[:4]))
        peer = self.start("lpr", [{"close_after": before_data + 5000}])
        client = LprClient(peer)
        self.assertEqual([client.send(message) for message in messages[:4]], [b"\0"] * 4)
        with self.assertRaises(OSError):
            for offset in range(0, len(DATA), 4096):
                client.sock.sendall(DATA[offset:offset + 4096])
                time.sleep(0.001)
        client.close()
        (record,) = peer.records("job", 1)
        self.assertFalse(record["complete"])
        self.assertEqual(record["reason"], "closed after the scripted byte count")
        self.assert_file(record["files"][1], DATA[:5000], complete=False)

    def test_what_breaks_the_protocol_closes_the_connection(self):
        cases = [
            {"name": "another command", "send": [b"\x04lp1 \n"], "reason": "unsupported command"},
            {"name": "count not a number", "send": [b"\x02lp1\n", b"\x02ten cfA001ws\n"], "reason": "malformed"},
            {"name": "count above the cap", "send": [b"\x02lp1\n", b"\x0399999999999 dfA\n"], "reason": "malformed"},
            {"name": "no file name", "send": [b"\x02lp1\n", b"\x0210\n"], "reason": "malformed"},
            {"name": "unknown subcommand", "send": [b"\x02lp1\n", b"\x0710 x\n"], "reason": "unsupported subcommand"},
            {"name": "file not ended by zero", "send": [b"\x02lp1\n", b"\x023 cfA\n", b"abcX"], "reason": "zero byte"},
            {"name": "endless line", "send": [b"\x02" + b"q" * 2000], "reason": "line longer"},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                peer = self.start("lpr")
                client = LprClient(peer)
                for piece in case["send"]:
                    client.sock.sendall(piece)
                    time.sleep(0.05)
                client.sock.settimeout(10)
                self.assertEqual(self.read_to_close(client.sock).count(b"\0"), len(case["send"]) - 1)
                client.close()
                (record,) = peer.records("job", 1)
                self.assertFalse(record["complete"])
                self.assertIn(case["reason"], record["reason"])

    def read_to_close(self, sock):
        data = b""
        try:
            for piece in iter(lambda: sock.recv(4096), b""):
                data += piece
        except ConnectionResetError:
            pass
        return data

    def test_an_aborted_job_is_logged_and_not_complete(self):
        peer = self.start("lpr")
        client = LprClient(peer)
        self.assertEqual([client.send(message) for message in job_messages()[:3]], [b"\0"] * 3)
        client.sock.sendall(b"\x01\n")
        client.close()
        (record,) = peer.records("job", 1)
        self.assertFalse(record["complete"])
        self.assertEqual(peer.records("command", 3)[2]["step"], "abort-job")

    def test_only_a_whole_job_closed_without_an_abort_reaches_the_spool(self):
        messages = job_messages()
        cases = [
            {"name": "whole", "send": messages, "spooled": True},
            {"name": "whole, then aborted", "send": messages + [b"\x01\n"], "spooled": False},
            {"name": "aborted after the control file", "send": messages[:3] + [b"\x01\n"], "spooled": False},
            {"name": "no data file", "send": messages[:3], "spooled": False},
            {"name": "data file without its zero byte", "send": messages[:4] + [DATA], "spooled": False},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                spool = tempfile.TemporaryDirectory()
                self.addCleanup(spool.cleanup)
                peer = self.start("lpr", options=["--spool", spool.name])
                client = LprClient(peer)
                # Each step's acknowledgement read, so that the close is a
                # close and no reset; an abort and a cut file get none.
                for message in case["send"]:
                    if message == b"\x01\n" or message is DATA:
                        client.sock.sendall(message)
                    else:
                        self.assertEqual(client.send(message), b"\0")
                time.sleep(0.2)
                client.close()
                (record,) = peer.records("job", 1)
                self.assertEqual(record["spooled"], case["spooled"])
                self.assertEqual(record["aborted"], case["send"][-1] == b"\x01\n")
                expected = ["job-1-control-1", "job-1-data-1"] if case["spooled"] else []
                self.assertEqual(sorted(os.listdir(spool.name)), expected)
                if case["spooled"]:
                    with open(os.path.join(spool.name, "job-1-data-1"), "rb") as spooled:
                        self.assertEqual(spooled.read(), DATA)
                if record["aborted"]:
                    self.assertEqual([f["path"] for f in record["files"]], [None] * len(record["files"]))
                    self.assertEqual(os.listdir(self.out.name), [])

    def test_a_held_acknowledgement_comes_late_or_at_the_client_s_next_word(self):
        peer = self.start("lpr", [{"acks": {"data-file": {"hold": 1.0}}}, {"acks": {"data-file": {"hold": 30}}}])
        client = LprClient(peer)
        messages = job_messages()
        self.assertEqual([client.send(message) for message in messages[:4]], [b"\0"] * 4)
        started = time.monotonic()
        self.assertEqual(client.send(messages[4]), b"\0")
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        client.close()
        (record,) = peer.records("job", 1)
        self.assertTrue(record["spooled"])
        # The second printer would hold for 30 s: the abort ends the hold.
        client = LprClient(peer)
        self.assertEqual([client.send(message) for message in messages[:4]], [b"\0"] * 4)
        self.assertIsNone(client.send(messages[4], wait=0.3))
        started = time.monotonic()
        self.assertEqual(client.send(b"\x01\n"), b"\0")
        self.assertLess(time.monotonic() - started, 10)
        client.close()
        record = peer.records("job", 2)[1]
        self.assertEqual((record["aborted"], record["spooled"]), (True, False))

    def test_a_stalled_printer_reads_no_further_until_the_client_leaves(self):
        peer = self.start("lpr", [{"stall_data_after": 4096, "read_size": 4096}], ["--receive-buffer", "8192"])
        client = LprClient(peer)
        messages = job_messages()
        self.assertEqual([client.send(message) for message in messages[:4]], [b"\0"] * 4)
        client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
        client.sock.setblocking(False)
        time.sleep(0.2)
        sent = 0
        try:
            while sent < len(DATA):
                sent += client.sock.send(DATA[sent:sent + 65536])
        except BlockingIOError:
            pass
        self.assertLess(sent, len(DATA) // 2)
        (stalled,) = peer.records("stalled", 1)
        self.assertEqual(stalled["bytes"], 4096)
        # A reset: a close would wait behind the bytes the printer never reads.
        client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        client.close()
        (record,) = peer.records("job", 1)
        self.assertEqual((record["complete"], record["spooled"]), (False, False))
        self.assertEqual(record["files"][1]["bytes"], 4096)


class Refusal(PrinterTest):
    def test_refuse_closes_at_accept(self):
        for mode in ("raw", "lpr"):
            with self.subTest(mode):
                peer = self.start(mode, [{"refuse": True}])
                with peer.connect() as sock:
                    sock.settimeout(10)
                    self.assertEqual(sock.recv(1), b"")
                (record,) = peer.records("job", 1)
                self.assertEqual((record["complete"], record["files"]), (False, []))

    def test_connections_are_refused_until_the_listen_delay_ends(self):
        peer = self.start("raw", options=["--listen-after", "1.5"])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", peer.port), timeout=10)
        deadline = time.monotonic() + 30
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", peer.port), timeout=10)
                break
            except ConnectionRefusedError:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)
        with sock:
            sock.sendall(b"late")
        (record,) = peer.records("job", 1)
        self.assert_file(record["files"][0], b"late")

    def test_never_listening_refuses_every_connection(self):
        peer = self.start("lpr", options=["--listen-after", "never"])
        for _ in range(2):
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", peer.port), timeout=10)
            time.sleep(0.2)
        with open(peer.log_path, encoding="utf-8") as source:
            self.assertEqual([json.loads(line)["event"] for line in source], [])


if __name__ == "__main__":
    unittest.main()
