#!/usr/bin/env python3
"""Self-check of kumiro_peer.py: a plain client over raw sockets walks it
through every role and fault. Answers are read with the standard library's
HTTP code and zlib, the logon with this file's own parameter-block and
credentials coding over the AES of the cryptography package, so the peer is
checked against the wire and not against itself."""

import http.client
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
import xml.etree.ElementTree as ElementTree

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import protocol_token  # noqa: E402  (only to read the shared keys file)
from test_http_peer import Peer  # noqa: E402  (a peer program in a folder of its own)

AGREE = "/ZVSecuritySystem/AgreeOnAuthenticationMethod"
AUTHENTICATE = "/ZVSecuritySystem/DoAuthentication"
LOGOFF = "/ZVSecuritySystem/DiscardCredentials"
PARAMETER_KEY, PASS_PHRASE = protocol_token.load_keys()
CERTIFICATES = tempfile.TemporaryDirectory()


def setUpModule():
    subprocess.run([sys.executable, "-B", os.path.join(HERE, "tls_peer.py"), "--make-certs", CERTIFICATES.name],
                   check=True)


def tearDownModule():
    CERTIFICATES.cleanup()


def aes(key, data, decipher=False):
    cipher = Cipher(algorithms.AES(key), modes.CBC(bytes(16)))
    work = cipher.decryptor() if decipher else cipher.encryptor()
    return work.update(data) + work.finalize()


def session_key_of(text):
    """The data of the parameter block in an answer to the mode byte."""
    block = aes(PARAMETER_KEY, bytes.fromhex(text.rstrip(b"\0").decode("ascii")), decipher=True)
    (length,) = struct.unpack("<I", block[:4])
    assert not any(block[4 + length:]), "padding is not zero"
    return block[4:4 + length]


def credentials(identity, secret=""):
    block = identity.encode() + b"\0" + secret.encode() + b"\0\0"
    return block + bytes(-len(block) % 16)


def logged(peer, event):
    """Every record of that event in the peer's log so far."""
    with open(peer.log_path, encoding="utf-8") as source:
        return [record for record in map(json.loads, source) if record["event"] == event]


# The "Response" answers of the servers behind a Kumiro connection, read
# as nested dictionaries (item lists as Python lists through items()).
def value_of(node):
    if len(node) == 0:
        return node.text or ""
    return {child.tag: value_of(child) for child in reversed(node)}  # reversed: the first of a name wins


def answer_of(data):
    root = ElementTree.fromstring(data)
    assert root.tag == "Response", root.tag
    return value_of(root)


def items(value):
    found = []
    while isinstance(value, dict) and "item%d" % len(found) in value:
        found.append(value["item%d" % len(found)])
    return found


class Client:
    """One connection that speaks HTTP/1.1 by hand."""

    def __init__(self, peer):
        self.sock = peer.connect()

    def close(self):
        self.sock.close()

    def send(self, method, path, body=b"", fields=()):
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: peer", "Content-Length: %d" % len(body)]
        lines += ["%s: %s" % field for field in fields]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)

    def receive(self, method="POST"):
        answer = http.client.HTTPResponse(self.sock, method=method)
        answer.begin()
        return answer, answer.read()

    def request(self, method, path, body=b"", fields=()):
        self.send(method, path, body, fields)
        return self.receive(method)

    def upgrade(self):
        answer, _ = self.request("OPTIONS", "*", fields=[("Upgrade", "TLS/1.0"), ("Connection", "Upgrade")])
        if answer.status == 101:
            context = ssl.create_default_context(cafile=os.path.join(CERTIFICATES.name, "ca.pem"))
            self.sock = context.wrap_socket(self.sock, server_hostname="localhost")
            answer, _ = self.receive("OPTIONS")
        return answer

    def log_on(self, offered, identity, secret=""):
        """The status of the last logon step, and the session key."""
        answer, data = self.request("POST", AGREE, struct.pack(">I", offered))
        if answer.status != 200:
            return answer.status, None
        (chosen,) = struct.unpack(">I", data)
        answer, text = self.request("POST", AUTHENTICATE, b"\1" if chosen & 8 else b"\2")
        key = session_key_of(text)
        answer, _ = self.request("POST", AUTHENTICATE, aes(key, credentials(identity, secret)))
        return answer.status, key

    def ended(self):
        """True when the peer closed without sending anything more."""
        return self.sock.recv(1) == b""


class PeerTest(unittest.TestCase):
    def start(self, script, tls=False):
        options = ["--cert-dir", CERTIFICATES.name] if tls else []
        peer = Peer(script, program="kumiro_peer.py", options=options)
        self.addCleanup(peer.stop)
        return peer

    def client(self, peer):
        client = Client(peer)
        self.addCleanup(client.close)
        return client


class Requests(PeerTest):
    ROUTES = [
        {"path": "/fixed", "answer": {"body": "plain", "headers": [["ETag", '"v1"']]}},
        {"path": "/chunked", "answer": {"form": "chunked", "body_size": 3000, "chunks": [10, 1000]}},
        {"path": "/packed", "answer": {"body_size": 5000, "coding": "zvdeflate"}},
        {"path": "/packed-chunks", "answer": {"form": "chunked", "body_size": 5000, "coding": "zvdeflate"}},
        {"path": "/same", "method": "GET", "answer": {"status": 304, "reason": "Same",
                                                       "headers": [["ETag", '"v2"']]}},
    ]
    PATTERN = (bytes(range(251)) * 20)
    CASES = [
        ("fixed, with an ETag", "GET", "/fixed", 200, b"plain", '"v1"'),
        ("chunked", "GET", "/chunked", 200, PATTERN[:3000], None),
        ("zvdeflate", "POST", "/packed", 200, PATTERN[:5000], None),
        ("zvdeflate, chunked", "POST", "/packed-chunks", 200, PATTERN[:5000], None),
        ("not modified", "GET", "/same", 304, b"", '"v2"'),
        ("a route for another method", "POST", "/same", 404, b"", None),
        ("no route", "GET", "/nowhere", 404, b"", None),
    ]

    def test_each_route_answers_with_its_status_fields_and_body_on_one_connection(self):
        peer = self.start({"routes": self.ROUTES})
        client = self.client(peer)
        for name, method, path, status, body, etag in self.CASES:
            with self.subTest(name):
                answer, data = client.request(method, path)
                coding = answer.getheader("Content-Encoding")
                self.assertEqual(coding, "zvdeflate" if path.startswith("/packed") else None)
                if coding:
                    data = zlib.decompress(data)
                self.assertEqual((answer.status, data, answer.getheader("ETag")), (status, body, etag))
                self.assertEqual(answer.getheader("Server"), "KUMIRO/2.0")
        records = peer.records("request", len(self.CASES))
        self.assertEqual([(r["method"], r["path"], r["connection"]) for r in records],
                         [(method, path, 1) for _, method, path, *_ in self.CASES])

    def test_answers_come_in_order_and_the_last_repeats(self):
        route = {"path": "/n", "answers": [{"body": "one"}, {"status": 500, "body": "two"}]}
        client = self.client(self.start({"routes": [route]}))
        got = [client.request("GET", "/n") for _ in range(3)]
        self.assertEqual([(answer.status, data) for answer, data in got],
                         [(200, b"one"), (500, b"two"), (500, b"two")])

    def test_the_log_holds_the_body_length_and_what_it_inflates_to(self):
        peer = self.start({"routes": [{"path": "*", "answer": {}}]})
        packed = zlib.compress(bytes(1000))
        client = self.client(peer)
        client.request("POST", "/up", packed, [("Content-Encoding", "zvdeflate")])
        client.request("POST", "/bad", b"not zlib", [("Content-Encoding", "zvdeflate")])
        up, bad = peer.records("request", 2)
        self.assertEqual((up["body_length"], up["inflated_length"]), (len(packed), 1000))
        self.assertIn(["Content-Encoding", "zvdeflate"], up["headers"])
        self.assertIn("inflate_error", bad)
        self.assertEqual(peer.records("answered", 2)[1]["status"], 400)

    def test_connection_close_from_the_request_or_the_route_ends_the_connection(self):
        routes = [{"path": "/open", "answer": {}}, {"path": "/last", "answer": {}, "close": True}]
        cases = [("the request asks", "/open", [("Connection", "close")]), ("the route asks", "/last", [])]
        peer = self.start({"routes": routes})
        for number, (name, path, fields) in enumerate(cases, start=1):
            with self.subTest(name):
                client = self.client(peer)
                first, _ = client.request("GET", "/open")
                self.assertIsNone(first.getheader("Connection"))
                answer, _ = client.request("GET", path, fields=fields)
                self.assertEqual((answer.status, answer.getheader("Connection")), (200, "close"))
                self.assertTrue(client.ended())
                client.close()
                self.assertEqual(peer.records("closed", number)[-1]["connection"], number)


class Upgrade(PeerTest):
    CASES = [
        # mode, probe offers, upgrade switches
        ("offer", True, True),
        ("ignore", True, False),
        ("none", False, False),
    ]

    def test_the_probe_and_the_upgrade_follow_the_mode(self):
        for mode, offers, switches in self.CASES:
            with self.subTest(mode):
                peer = self.start({"upgrade": mode, "routes": [{"path": "/a", "answer": {"body": "in"}}]}, tls=True)
                client = self.client(peer)
                probe, _ = client.request("OPTIONS", "*", fields=[])
                self.assertEqual((probe.status, probe.getheader("Upgrade")), (200, "TLS/1.0" if offers else None))
                final = client.upgrade()
                self.assertEqual(final.status, 200)
                self.assertEqual(isinstance(client.sock, ssl.SSLSocket), switches)
                answer, data = client.request("GET", "/a")
                self.assertEqual((answer.status, data), (200, b"in"))
                self.assertEqual(peer.records("request", 3)[2]["tls"], switches)

    def test_a_demanding_peer_answers_426_until_the_connection_is_upgraded(self):
        peer = self.start({"demand": True, "routes": [{"path": "/a", "answer": {"body": "done"}}]}, tls=True)
        client = self.client(peer)
        refused, _ = client.request("POST", "/a", b"x")
        self.assertEqual((refused.status, refused.getheader("Upgrade")), (426, "TLS/1.0"))
        self.assertEqual(client.upgrade().status, 200)
        answer, data = client.request("POST", "/a", b"x")
        self.assertEqual((answer.status, data), (200, b"done"))
        self.assertEqual(peer.records("handshake", 1)[0]["connection"], 1)

    def test_tls_from_the_first_byte_comes_before_any_request(self):
        peer = self.start({"upgrade": "first", "logon": {"required": True},
                           "routes": [{"path": "/a", "answer": {"body": "in"}}]}, tls=True)
        client = self.client(peer)
        context = ssl.create_default_context(cafile=os.path.join(CERTIFICATES.name, "ca.pem"))
        client.sock = context.wrap_socket(client.sock, server_hostname="localhost")
        probe, _ = client.request("OPTIONS", "*")
        self.assertIsNone(probe.getheader("Upgrade"))
        self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)
        answer, data = client.request("GET", "/a")
        self.assertEqual((answer.status, data), (200, b"in"))
        self.assertEqual(peer.records("handshake", 1)[0]["connection"], 1)
        self.assertTrue(all(r["tls"] for r in peer.records("request", 5)))

    def test_a_plain_request_to_a_first_byte_peer_ends_in_a_failed_handshake(self):
        peer = self.start({"upgrade": "first"}, tls=True)
        client = self.client(peer)
        client.send("OPTIONS", "*")
        received = b""
        try:
            for piece in iter(lambda: client.sock.recv(4096), b""):
                received += piece
        except ConnectionResetError:
            pass
        self.assertNotIn(b"HTTP/", received)
        self.assertEqual(peer.records("handshake_failed", 1)[0]["connection"], 1)
        self.assertEqual(logged(peer, "request"), [])

    def test_inside_tls_the_probe_offers_nothing_more(self):
        client = self.client(self.start({}, tls=True))
        self.assertEqual(client.upgrade().status, 200)
        probe, _ = client.request("OPTIONS", "*")
        self.assertIsNone(probe.getheader("Upgrade"))


class Logon(PeerTest):
    USERS = {"alice": "", "bob": "b0b-secret"}
    CASES = [
        # name, server methods, offered, identity, secret, agree status, status, method logged
        ("pass phrase", 24, 16, PASS_PHRASE, "", 200, 200, 16),
        ("wrong pass phrase", 24, 16, PASS_PHRASE + "x", "", 200, 401, 16),
        ("user id", 24, 8, "alice", "", 200, 200, 8),
        ("both offered: the user id is chosen", 24, 24, "alice", "", 200, 200, 8),
        ("user id with its secret", 8, 8, "bob", "b0b-secret", 200, 200, 8),
        ("user id with a wrong secret", 8, 8, "bob", "", 200, 401, 8),
        ("unknown user", 8, 8, "carol", "", 200, 401, 8),
        ("no common method", 16, 8, "alice", "", 401, None, None),
        ("nothing offered", 24, 0, "alice", "", 401, None, None),
    ]

    def test_each_method_checks_its_identity(self):
        for name, methods, offered, identity, secret, agree, status, method in self.CASES:
            with self.subTest(name):
                peer = self.start({"logon": {"methods": methods, "users": self.USERS}})
                answer, data = self.client(peer).request("POST", AGREE, struct.pack(">I", offered))
                self.assertEqual(answer.status, agree)
                if agree != 200:
                    continue
                self.assertEqual(struct.unpack(">I", data)[0], offered & methods)
                got, key = self.client(peer).log_on(offered, identity, secret)
                self.assertEqual(got, status)
                logon = peer.records("logon", 1)[0]
                self.assertEqual((logon["method"], logon["accepted"]), (method, status == 200))
                self.assertEqual(logon.get("user"), identity if method == 8 and identity in self.USERS else None)
                self.assertNotIn(key.hex(), open(peer.log_path).read().lower())

    def test_a_fixed_agree_answer_is_sent_whatever_was_offered(self):
        cases = [
            # chosen, offered, mode byte, mode status
            (0, 16, b"\2", 400),
            (24, 16, b"\1", 200),
            (8, 24, b"\2", 400),
        ]
        for chosen, offered, mode, status in cases:
            with self.subTest(chosen=chosen, offered=offered):
                client = self.client(self.start({"logon": {"choose": chosen}}))
                answer, data = client.request("POST", AGREE, struct.pack(">I", offered))
                self.assertEqual((answer.status, data), (200, struct.pack(">I", chosen)))
                self.assertEqual(client.request("POST", AUTHENTICATE, mode)[0].status, status)

    def test_requests_record_the_logon_and_a_required_logon_is_enforced(self):
        peer = self.start({"logon": {"required": True}, "routes": [{"path": "/a", "answer": {}}]})
        client = self.client(peer)
        before, _ = client.request("GET", "/a")
        self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)
        during, _ = client.request("GET", "/a")
        off, _ = client.request("POST", LOGOFF)
        after, _ = client.request("GET", "/a")
        self.assertEqual([answer.status for answer in (before, during, off, after)], [401, 200, 200, 401])
        requests = [r for r in peer.records("request", 7) if r["path"] == "/a"]
        self.assertEqual([r["logged_on"] for r in requests], [False, True, False])
        self.assertEqual(peer.records("logoff", 1)[0]["connection"], 1)

    def test_a_demanding_peer_takes_the_logon_after_the_upgrade(self):
        client = self.client(self.start({"demand": True}, tls=True))
        refused, _ = client.request("POST", AGREE, struct.pack(">I", 16))
        self.assertEqual(refused.status, 426)
        self.assertEqual(client.upgrade().status, 200)
        self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)

    def test_no_secret_reaches_the_log(self):
        peer = self.start({"logon": {"users": self.USERS}})
        client = self.client(peer)
        _, first = client.log_on(16, PASS_PHRASE)
        _, second = client.log_on(8, "bob", "b0b-secret")
        _, third = client.log_on(8, PASS_PHRASE, "b0b-secret")
        peer.records("logon", 3)
        with open(peer.log_path, encoding="utf-8") as source:
            text = source.read()
        for secret in [PASS_PHRASE, "b0b-secret"] + [key.hex() for key in (first, second, third)]:
            self.assertNotIn(secret.lower(), text.lower())


class Faults(PeerTest):
    ROUTES = [{"path": "/a", "answer": {"body": "ok"}}]

    def fault(self, on, action, **extra):
        return self.start({"routes": self.ROUTES, "faults": [dict(extra, on=on, action=action)]})

    def test_logon_answers_take_the_scripted_wrong_forms(self):
        cases = [
            ("a refused agree", "agree", "refuse", {"status": 403}, lambda s, a, d: s == 403),
            ("a 426 to the agree", "agree", "refuse", {"status": 426, "headers": [["Upgrade", "TLS/1.0"]]},
             lambda s, a, d: s == 426),
            ("a 3-byte agree answer", "agree", "agree_size", {}, lambda s, a, d: (s, a) == (200, b"\0\0\x10")),
            ("a refused mode", "mode", "refuse", {"status": 500}, lambda s, a, d: s == 500),
            ("a 15-byte session key", "mode", "key_size", {"size": 15}, lambda s, a, d: len(session_key_of(d)) == 15),
            ("a 17-byte session key", "mode", "key_size", {"size": 17}, lambda s, a, d: len(session_key_of(d)) == 17),
            ("a key text without NUL", "mode", "key_unterminated", {},
             lambda s, a, d: d[-1:] != b"\0" and len(session_key_of(d)) == 16),
        ]
        for name, step, action, extra, holds in cases:
            with self.subTest(name):
                client = self.client(self.fault(step, action, **extra))
                answer, agreed = client.request("POST", AGREE, struct.pack(">I", 16))
                status, data = answer.status, agreed
                if step == "mode":
                    answer, data = client.request("POST", AUTHENTICATE, b"\2")
                    status = answer.status
                self.assertTrue(holds(status, agreed, data), (status, agreed, data))

    def test_a_refused_credentials_step_leaves_the_connection_logged_off(self):
        peer = self.fault("credentials", "refuse")
        client = self.client(peer)
        self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 403)
        client.request("GET", "/a")
        self.assertFalse(peer.records("request", 4)[3]["logged_on"])

    def test_the_connection_ends_as_scripted(self):
        cases = [
            # action, answered before the end
            ("drop", False),
            ("close_after_answer", True),
        ]
        for action, answered in cases:
            with self.subTest(action):
                peer = self.fault("/a", action)
                client = self.client(peer)
                client.send("GET", "/a")
                if answered:
                    self.assertEqual(client.receive("GET")[1], b"ok")
                client.send("GET", "/later")
                self.assertTrue(client.ended())
                client.close()
                peer.records("closed", 1)
                self.assertEqual([r["action"] for r in logged(peer, "fault")], [action])
                self.assertEqual([r["line"] for r in logged(peer, "unanswered")], ["GET /later HTTP/1.1"])
                self.assertEqual([r["path"] for r in logged(peer, "request")], ["/a"])

    def test_silence_answers_nothing_until_the_client_leaves(self):
        peer = self.fault("/a", "silence")
        client = self.client(peer)
        client.send("GET", "/a")
        client.sock.settimeout(1.0)
        self.assertRaises(socket.timeout, client.sock.recv, 1)
        client.close()
        self.assertIn("silent", peer.records("closed", 1)[0]["reason"])

    def test_a_delay_holds_the_answer_back(self):
        client = self.client(self.fault("/a", "delay", seconds=0.6))
        start = time.monotonic()
        self.assertEqual(client.request("GET", "/a")[1], b"ok")
        self.assertGreaterEqual(time.monotonic() - start, 0.6)

    def test_nth_and_times_pick_the_requests_hit_across_connections(self):
        peer = self.start({"routes": self.ROUTES, "faults": [{"on": "/a", "action": "drop", "nth": 2, "times": 2}]})
        outcomes = []
        for _ in range(4):
            client = self.client(peer)
            client.send("GET", "/a")
            try:
                outcomes.append(client.receive("GET")[1])
            except http.client.RemoteDisconnected:
                outcomes.append(None)
        self.assertEqual(outcomes, [b"ok", None, None, b"ok"])
        self.assertEqual([r["connection"] for r in peer.records("fault", 2)], [2, 3])


if __name__ == "__main__":
    unittest.main()
