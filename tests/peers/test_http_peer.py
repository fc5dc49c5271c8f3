#!/usr/bin/env python3
"""Self-check of http_peer.py: starts it on a free port and talks to it over
raw sockets, reading its answers with the standard library's own HTTP and
zlib code, so a fault in the peer's framing or compression shows here and
not as a puzzling failure of the client engine's tests."""

import hashlib
import http.client
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PATTERN = bytes(range(251))


def pattern(size):
    return (PATTERN * (size // 251 + 1))[:size]


class Peer:
    """A peer of this folder (http_peer.py unless told) running a script in
    a temporary folder, with any further options."""

    def __init__(self, script, program="http_peer.py", options=()):
        self.folder = tempfile.TemporaryDirectory()
        path = os.path.join(self.folder.name, "script.json")
        with open(path, "w", encoding="utf-8") as out:
            json.dump(script, out)
        self.log_path = os.path.join(self.folder.name, "log")
        ready = os.path.join(self.folder.name, "ready")
        self.process = subprocess.Popen(
            [sys.executable, "-B", os.path.join(HERE, program), "--script", path,
             "--log", self.log_path, "--ready-file", ready, *options], stdout=subprocess.DEVNULL)
        self.port = self._await_port(ready)

    def _await_port(self, ready):
        """The announced port; a peer that does not get there is ended, so
        that no failed start leaves it running. A loaded machine may take
        seconds to start the interpreter and its imports."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and self.process.poll() is None:
            if os.path.exists(ready):
                with open(ready, encoding="ascii") as source:
                    return int(source.read())
            time.sleep(0.05)
        self.process.kill()
        self.process.wait()
        self.folder.cleanup()
        raise AssertionError("the peer never became ready")

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)

    def records(self, event, count):
        """The first count log records of that event, waiting for them."""
        for _ in range(200):
            with open(self.log_path, encoding="utf-8") as source:
                found = [record for record in map(json.loads, source) if record["event"] == event]
            if len(found) >= count:
                return found[:count]
            time.sleep(0.05)
        raise AssertionError("fewer than %d %r records" % (count, event))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            # A peer can lose its signal now and then; left running, it
            # would hold the test's output open and hang the whole run.
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()


def receive_all(sock):
    """Every byte up to the peer's close, as the pieces recv returned."""
    pieces = []
    while True:
        piece = sock.recv(1 << 20)
        if not piece:
            return pieces
        pieces.append(piece)


def receive_exactly(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


GET = b"GET /x HTTP/1.1\r\nHost: peer\r\n\r\n"


class PeerTest(unittest.TestCase):
    def start(self, script):
        peer = Peer(script)
        self.addCleanup(peer.stop)
        return peer


class Delivery(PeerTest):
    def test_pieces_arrive_apart_at_the_scripted_offsets(self):
        text = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
        peer = self.start([{"exchanges": [{"answer": [{"form": "raw", "text": text}],
                                           "pieces": [4, 21], "pause": 0.5}]}])
        with peer.connect() as sock:
            sock.sendall(GET)
            stamps = []
            for piece in iter(lambda: sock.recv(4096), b""):
                stamps.append((piece, time.monotonic()))
        data = text.encode()
        self.assertEqual([piece for piece, _ in stamps], [data[:4], data[4:21], data[21:]])
        gaps = [later - earlier for (_, earlier), (_, later) in zip(stamps, stamps[1:])]
        self.assertTrue(all(gap > 0.25 for gap in gaps), gaps)

    def test_close_at_sends_that_many_bytes_then_ends_the_stream(self):
        peer = self.start([{"exchanges": [{"answer": [{"form": "fixed", "body": "0123456789"}],
                                           "close_at": 40}]}])
        with peer.connect() as sock:
            sock.sendall(GET)
            data = b"".join(receive_all(sock))
        self.assertEqual(data, b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"[:40])
        self.assertEqual(peer.records("answered", 1)[0]["bytes"], 40)

    def test_a_pipelined_pair_leaves_in_one_write_after_both_requests(self):
        pair = [{"form": "fixed", "body": "one"}, {"form": "fixed", "body": "two"}]
        peer = self.start([{"exchanges": [{"read": 2, "answer": pair}]}])
        with peer.connect() as sock:
            sock.sendall(GET)
            sock.settimeout(0.5)
            self.assertRaises(socket.timeout, sock.recv, 1)
            sock.settimeout(10)
            sock.sendall(GET)
            first = sock.recv(1 << 16)
        answer = b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n"
        self.assertEqual(first, answer + b"one" + answer + b"two")
        self.assertEqual(peer.records("answered", 1)[0]["bytes"], len(first))


class Forms(PeerTest):
    CASES = [
        ("fixed", [{"form": "fixed", "body": "hello", "headers": [["Server", "KUMIRO/2.0"]]}],
         b"hello"),
        ("chunked with extensions and a trailer",
         [{"form": "chunked", "body_size": 1000, "chunks": [1, 255, 300], "extension": ";a=b",
           "trailer": [["X-End", "1"]]}], pattern(1000)),
        ("zvdeflate, chunked", [{"form": "chunked", "body_size": 70000, "coding": "zvdeflate",
                                 "chunks": [2, 100]}], pattern(70000)),
        ("deflate, whole", [{"form": "fixed", "body_size": 5000, "coding": "deflate"}], pattern(5000)),
        ("read until close", [{"form": "until_close", "body_size": 40000}], pattern(40000)),
        ("interim before the final answer",
         [{"form": "interim"}, {"form": "fixed", "body": "final", "status": 201, "reason": "Made"}],
         b"final"),
        ("raw, repeated", [{"form": "raw", "text": "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n"},
                           {"form": "raw", "text": "abc", "repeat": 1000}], b"abc" * 1000),
        ("bomb, chunked", [{"form": "bomb", "mib": 3}], bytes(3 << 20)),
        ("bomb, fixed length", [{"form": "bomb", "mib": 2, "chunked": False, "coding": "deflate"}],
         bytes(2 << 20)),
    ]

    def test_each_form_reads_back_with_the_standard_library(self):
        peer = self.start([{"exchanges": [{"answer": forms}]} for _, forms, _ in self.CASES])
        for name, forms, body in self.CASES:
            with self.subTest(name):
                self.assertEqual(self.fetch(peer, forms), body)

    def fetch(self, peer, forms):
        with peer.connect() as sock:
            sock.sendall(GET)
            answer = http.client.HTTPResponse(sock)
            answer.begin()
            data = answer.read()
        self.assertEqual(answer.status, forms[-1].get("status", 200))
        if answer.getheader("Content-Encoding"):
            inflater = zlib.decompressobj()
            data = inflater.decompress(data)
            self.assertTrue(inflater.eof and not inflater.unused_data)
        return data


class RequestLog(PeerTest):
    def test_each_request_is_logged_with_its_connection_headers_and_digests(self):
        body = random.Random(7).randbytes(70000)
        packed = zlib.compress(body)
        chunked_request = (b"POST /up HTTP/1.1\r\nHost: h\r\nContent-Encoding: zvdeflate\r\n"
                           b"Transfer-Encoding: chunked\r\n\r\n"
                           + b"%X;x=y\r\n%s\r\n" % (1000, packed[:1000])
                           + b"%X\r\n%s\r\n" % (len(packed) - 1000, packed[1000:]) + b"0\r\n\r\n")
        sized_request = b"PUT /b HTTP/1.1\r\nB: 2\r\nContent-Length: 4\r\nA: 1\r\n\r\nabcd"
        cut_request = (b"POST /c HTTP/1.1\r\nContent-Encoding: deflate\r\nContent-Length: 10\r\n\r\n"
                       + packed[:10])
        answer = {"answer": [{"form": "fixed", "body": "ok"}]}
        answer_bytes = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
        peer = self.start([{"exchanges": [answer, answer], "end": "wait"}, {"exchanges": [answer]}])
        with peer.connect() as first:
            first.sendall(chunked_request + sized_request)
            self.assertEqual(receive_exactly(first, 2 * len(answer_bytes)), 2 * answer_bytes)
            first.sendall(cut_request)
            first.shutdown(socket.SHUT_WR)
            self.assertEqual(receive_all(first), [])
        with peer.connect() as second:
            second.sendall(GET)
            self.assertEqual(b"".join(receive_all(second)), answer_bytes)
        requests = peer.records("request", 4)
        by_target = {record["target"]: record for record in requests}
        self.assertEqual({"/up": 1, "/b": 1, "/c": 1, "/x": 2},
                         {target: record["connection"] for target, record in by_target.items()})
        up = by_target["/up"]
        self.assertEqual((up["method"], up["version"], up["chunks"]),
                         ("POST", "HTTP/1.1", [1000, len(packed) - 1000, 0]))
        self.assertEqual((up["body_length"], up["body_sha256"]),
                         (len(packed), hashlib.sha256(packed).hexdigest()))
        self.assertEqual((up["inflated_length"], up["inflated_sha256"]),
                         (len(body), hashlib.sha256(body).hexdigest()))
        self.assertEqual(by_target["/b"]["headers"], [["B", "2"], ["Content-Length", "4"], ["A", "1"]])
        self.assertEqual(by_target["/b"]["body_sha256"], hashlib.sha256(b"abcd").hexdigest())
        self.assertNotIn("inflated_sha256", by_target["/b"])
        self.assertIn("inflate_error", by_target["/c"])

    def test_a_slow_reader_takes_sized_and_chunked_bodies_whole_in_pieces(self):
        body = random.Random(11).randbytes(25000)
        sized_request = b"PUT /sized HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body
        chunked_request = (b"PUT /chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                           + b"%X\r\n%s\r\n" % (15000, body[:15000])
                           + b"%X\r\n%s\r\n" % (len(body) - 15000, body[15000:]) + b"0\r\n\r\n")
        slow = {"answer": [{"form": "fixed", "body": "ok"}], "read_piece": 4096, "read_pause": 0.001}
        answer_bytes = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
        peer = self.start([{"exchanges": [slow, slow]}])
        with peer.connect() as conn:
            conn.sendall(sized_request + chunked_request)
            self.assertEqual(receive_exactly(conn, 2 * len(answer_bytes)), 2 * answer_bytes)
        sized, chunked = peer.records("request", 2)
        digest = hashlib.sha256(body).hexdigest()
        self.assertEqual((sized["target"], sized["body_length"], sized["body_sha256"]), ("/sized", len(body), digest))
        self.assertEqual((chunked["target"], chunked["chunks"], chunked["body_sha256"]),
                         ("/chunked", [15000, len(body) - 15000, 0], digest))


if __name__ == "__main__":
    unittest.main()
