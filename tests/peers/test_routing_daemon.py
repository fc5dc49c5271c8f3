#!/usr/bin/env python3
"""Self-check of routing_daemon.py: a plain client over raw sockets walks
both of its sides. Requests are written here by hand as parameter-list
text, answers read with the standard library's HTTP and XML code, so the
daemon's own list coding is checked against the wire and not against
itself; the logon and the upgrade are the Kumiro peer check's client."""

import hashlib
import json
import os
import re
import socket
import ssl
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from xml.sax.saxutils import unescape

from test_http_peer import Peer  # a peer program in a folder of its own
from test_kumiro_peer import CERTIFICATES, PASS_PHRASE, Client, logged, setUpModule, tearDownModule  # noqa: F401

PRINTERS = "/System/VOK/PrinterServices/"
JOBS = "/System/VOK/JobServices/"
PORTS = "/System/VOK/LocalPortServices/"
GUID = "0f8e2a44-1c2d-4b7e-9a55-3e6f00c1d2b9"
CONTENT = "/api/documents/%s/content/1.0" % GUID
METADATA = "/api/documents/%s/metadata/1.0" % GUID
PIECE = 262144
XML_ESCAPES = [("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("'", "&apos;"), ('"', "&quot;")]
PRINTER = json.dumps({"ServerName": "ws", "Name": "Floor 2/A", "PortName": "Floor 2/A", "URI": "lpd://h/q"})
ENTITIES = {"&apos;": "'", "&quot;": '"'}


def request_text(*pairs):
    """The body of an RPC request: a "Request" list of the pairs, NUL last."""
    inner = ""
    for name, value in pairs:
        for char, entity in XML_ESCAPES:
            value = value.replace(char, entity)
        inner += "<%s>%s</%s>" % (name, value, name)
    return ("<Request>%s</Request>" % inner).encode() + b"\0"


def response_values(data):
    """{name: text} of the "Response" list of an answer."""
    root = ElementTree.fromstring(data.rstrip(b"\0"))
    assert root.tag == "Response", root.tag
    return {child.tag: child.text or "" for child in root}


def models_of(text):
    """[(item name, {name: text})] of a "Models" value, in item order; its
    names hold blanks, which XML readers refuse."""
    items = re.findall(r"<(item\d+)>(.*?)</\1>", text)
    return [(item, {name: unescape(value, ENTITIES) for name, value in re.findall(r"<([^<>]+)>([^<>]*)</\1>", inner)})
            for item, inner in items]


def register(client, body=PRINTER):
    """The status and "Location" of a printer registration."""
    answer, _ = client.request("POST", "/inputqueue", body.encode(), [("Content-Type", "application/json")])
    return answer.status, answer.getheader("Location")


class DaemonTest(unittest.TestCase):
    def start(self, script=None, port=("--port", "0")):
        self.jobs = tempfile.TemporaryDirectory()
        self.addCleanup(self.jobs.cleanup)
        peer = Peer(script or {}, program="routing_daemon.py",
                    options=[*port, "--cert-dir", CERTIFICATES.name, "--jobs-dir", self.jobs.name])
        self.addCleanup(peer.stop)
        return peer

    def client(self, peer):
        client = Client(peer)
        self.addCleanup(client.close)
        return client

    def rpc_client(self, peer):
        """A client on the RPC side, upgraded and logged on."""
        client = self.client(peer)
        self.assertEqual(client.upgrade().status, 200)
        self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)
        return client

    def rest_client(self, peer):
        client = self.client(peer)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        client.sock = context.wrap_socket(client.sock)
        return client

    def call(self, client, path, *pairs):
        answer, data = client.request("POST", path, request_text(*pairs))
        return answer.status, (response_values(data) if answer.status == 200 else data)

    def events(self, peer, event, count=0):
        """Every record of that event, once there are at least count."""
        if count:
            peer.records(event, count)
        return logged(peer, event)


class Rpc(DaemonTest):
    MODELS = [{"manufacturer": "Acme", "manufacturer_id": 4, "internal_model": "ac-1", "internal_model_id": 40,
               "model": "Acme <One> & Co", "model_id": 41},
              {"manufacturer": "Brio", "manufacturer_id": 5, "model": "B2"}]

    def test_the_eleven_requests_follow_a_job_road_on_one_connection(self):
        road = [
            (PRINTERS + "RegisterWindowsPrinter",
             [("Printer", "P1"), ("DeviceName", "P1"), ("PortName", "P1"), ("Host", "10.0.0.9"), ("Queue", "lp"),
              ("Manufacturer", "Acme"), ("Model", "M7"), ("HoldPortOpen", "-1"), ("Virtual", "0")],
             {"RetVal": "0"}),
            (PRINTERS + "GetWindowsPrinterInfo", [("Printer", "P1"), ("PortName", "P1")],
             {"RetVal": "0", "Host": "10.0.0.9", "Queue": "lp", "Model": "M7", "HoldPortOpen": "Y"}),
            (PRINTERS + "GetPrinters", [], {"RetVal": "0", "Printers": "P1"}),
            (JOBS + "RegisterJob", [("JobId", "12"), ("VOKJobGUID", GUID), ("Printer", "P1"), ("PageCount", "-1"),
                                    ("CostPreview", "0")], {"RetVal": "0", "VOKJobId": "1001"}),
            (JOBS + "SetReleaseKey", [("VOKJobId", "1001"), ("ReleaseKey", "9981")], {"RetVal": "0"}),
            (JOBS + "AddJobInfo", [("VOKJobId", "1001"), ("JobInformation", "<jobinfo><a>1</a></jobinfo>")],
             {"RetVal": "0"}),
            (JOBS + "GetNewJobId", [], {"RetVal": "0", "JobId": "1"}),
            (PORTS + "StartJob", [("JobId", "1"), ("Printer", "P1")],
             {"RetVal": "0", "VOKJobId": "1002", "ProcessingMask": "0", "JobSize": "0", "MaxPages": "0",
              "Certificate": "", "SpoolFile": "", "AccountingInfo": "", "RulesFile": ""}),
            (PORTS + "EndJob", [("VOKJobId", "1002"), ("JobProperties", ""), ("Disposition", "0")], {"RetVal": "0"}),
            (PRINTERS + "DeRegisterPrinter", [("Printer", "P1"), ("PortName", "P1")], {"RetVal": "0"}),
            (PRINTERS + "GetWindowsPrinterInfo", [("Printer", "P1"), ("PortName", "P1")],
             {"RetVal": "2", "Message": "Unknown printer 'P1'"}),
        ]
        peer = self.start()
        client = self.rpc_client(peer)
        for path, pairs, expected in road:
            with self.subTest(path):
                self.assertEqual(self.call(client, path, *pairs), (200, expected))
        registered = self.events(peer, "job_registered", 1)
        self.assertEqual([(r["vok_job_id"], r["guid"], r["printer"], r["spooler_job_id"]) for r in registered],
                         [(1001, GUID, "P1", "12")])
        ended = self.events(peer, "job_ended", 1)
        self.assertEqual([(r["vok_job_id"], r["disposition"], r["properties"]) for r in ended], [(1002, 0, "")])

    def test_the_model_list_comes_as_item_sublists_of_the_scripted_models(self):
        client = self.rpc_client(self.start({"models": self.MODELS}))
        status, values = self.call(client, PRINTERS + "GetPrinterModels")
        self.assertEqual((status, values["RetVal"]), (200, "0"))
        self.assertEqual(models_of(values["Models"]), [
            ("item0", {"Model Info Manufacturer": "Acme", "Model Info Manufacturer ID": "4",
                       "Model Info Internal Model": "ac-1", "Model Info Internal Model ID": "40",
                       "Model Info Model": "Acme <One> & Co", "Model Info ModelID": "41"}),
            ("item1", {"Model Info Manufacturer": "Brio", "Model Info Manufacturer ID": "5",
                       "Model Info Model": "B2"})])

    def test_requests_on_an_unknown_job_are_refused(self):
        client = self.rpc_client(self.start())
        for path, pairs in [(JOBS + "SetReleaseKey", [("VOKJobId", "77"), ("ReleaseKey", "1")]),
                            (JOBS + "AddJobInfo", [("VOKJobId", "77"), ("JobInformation", "x")]),
                            (PORTS + "EndJob", [("VOKJobId", "77")]),
                            (PORTS + "EndJob", [("VOKJobId", "seven")])]:
            with self.subTest(path):
                status, values = self.call(client, path, *pairs)
                self.assertEqual((status, values["RetVal"]), (200, "3"))
                self.assertIn("Unknown job", values["Message"])

    def test_scripted_answers_come_in_order_and_the_last_repeats(self):
        script = {"rpc": {"RegisterJob": [{"values": {"RetVal": 7, "Message": "Printer <P1> is held"}},
                                          {"values": {"VOKJobId": None}},
                                          {"values": {"RetVal": None, "Extra": True}},
                                          {"status": 500},
                                          {"coding": "zvdeflate"},
                                          {"body": "<Other>1</Other>"}]}}
        peer = self.start(script)
        client = self.rpc_client(peer)
        plain, packed = None, "zvdeflate"
        refusal = b"<Response><RetVal>7</RetVal><Message>Printer &lt;P1&gt; is held</Message></Response>"
        expected = [(200, plain, refusal),
                    (200, plain, b"<Response><RetVal>0</RetVal></Response>"),
                    (200, plain, b"<Response><VOKJobId>1002</VOKJobId><Extra>-1</Extra></Response>"),
                    (500, plain, b"<Response><RetVal>0</RetVal><VOKJobId>1003</VOKJobId></Response>"),
                    (200, packed, b"<Response><RetVal>0</RetVal><VOKJobId>1004</VOKJobId></Response>"),
                    (200, plain, b"<Other>1</Other>"),
                    (200, plain, b"<Other>1</Other>")]
        for number, want in enumerate(expected):
            with self.subTest(number):
                answer, data = client.request("POST", JOBS + "RegisterJob", request_text(("JobId", "1")))
                coding = answer.getheader("Content-Encoding")
                self.assertEqual((answer.status, coding, zlib.decompress(data) if coding else data), want)
        # The refusal registered nothing; every other answer came after the registration.
        self.assertEqual([r["vok_job_id"] for r in self.events(peer, "job_registered", 6)],
                         [1001, 1002, 1003, 1004, 1005, 1006])

    def test_the_request_list_is_read_as_written(self):
        cases = [
            ("plain", b"<Request><Printer>P1</Printer></Request>\0", [["Printer", "P1"]]),
            ("no final NUL", b"<Request><Printer>P1</Printer></Request>", [["Printer", "P1"]]),
            ("entities", b"<Request><M>a&lt;b&amp;&#65;&#x42;&quot;</M></Request>\0", [["M", 'a<b&AB"']]),
            ("blanks around elements stay out, inside a value they stay",
             b" <Request>\n <A> x </A>\t<b></B></Request> \0", [["A", " x "], ["b", ""]]),
            ("UTF-8", "<Request><D>Gr\u00fc\u00dfe</D></Request>\0".encode(), [["D", "Gr\u00fc\u00dfe"]]),
            ("zvdeflate", zlib.compress(b"<Request><Printer>P2</Printer></Request>\0"), [["Printer", "P2"]]),
        ]
        peer = self.start()
        client = self.rpc_client(peer)
        for name, body, parameters in cases:
            with self.subTest(name):
                fields = [("Content-Encoding", "zvdeflate")] if name == "zvdeflate" else []
                answer, data = client.request("POST", PRINTERS + "GetPrinters", body, fields)
                self.assertEqual((answer.status, response_values(data)["RetVal"]), (200, "0"))
        records = self.events(peer, "rpc", len(cases))
        self.assertEqual([r["parameters"] for r in records], [parameters for _, _, parameters in cases])
        self.assertEqual([r["nul"] for r in records], [True, False, True, True, True, True])

    def test_what_is_not_one_request_list_gets_400(self):
        bodies = [b"", b"<Request><A>1</A>", b"<Request><A>1</B></Request>", b"<Request><A>&bad;</A></Request>",
                  b"<Request><A>&#256;</A></Request>", b"<Request><A>1</A><a>2</a></Request>",
                  b"<Request></Request><Request></Request>", b"<Other><A>1</A></Other>",
                  b"<Request><A>1</A></Request></Request>", b"<Request>\xff</Request>", b"<Request>1</Request>",
                  b"<Request><A>a>b</A></Request>", b"<Request><>1</></Request>"]
        peer = self.start()
        client = self.rpc_client(peer)
        for body in bodies:
            with self.subTest(body):
                self.assertEqual(client.request("POST", JOBS + "GetNewJobId", body)[0].status, 400)
        self.assertEqual(len(self.events(peer, "rpc_error", len(bodies))), len(bodies))
        self.assertEqual(self.events(peer, "rpc"), [])

    def test_requests_wait_for_the_logon_unless_the_script_says_otherwise(self):
        cases = [({}, 401), ({"logon": {"required": False}}, 200)]
        for script, status in cases:
            with self.subTest(script):
                client = self.client(self.start(script))
                self.assertEqual(client.request("POST", JOBS + "GetNewJobId", request_text())[0].status, status)

    def test_an_ignored_upgrade_leaves_logon_and_requests_on_the_plain_connection(self):
        for mode, tls in [("offer", True), ("ignore", False)]:
            with self.subTest(mode):
                peer = self.start({"upgrade": mode})
                client = self.rpc_client(peer)
                self.assertEqual(self.call(client, JOBS + "GetNewJobId")[1]["JobId"], "1")
                self.assertEqual(self.events(peer, "request", 5)[4]["tls"], tls)

    def test_the_log_shows_the_request_but_never_the_release_key_or_pass_phrase(self):
        peer = self.start()
        client = self.rpc_client(peer)
        self.call(client, JOBS + "RegisterJob", ("JobId", "3"), ("VOKJobGUID", GUID))
        body = request_text(("VOKJobId", "1001"), ("ReleaseKey", "K-55<7>"))
        client.request("POST", JOBS + "SetReleaseKey", body)
        record = self.events(peer, "rpc", 2)[1]
        self.assertEqual(record["parameters"], [["VOKJobId", "1001"], ["ReleaseKey", "(hidden)"]])
        self.assertEqual(record["text"],
                         "<Request><VOKJobId>1001</VOKJobId><ReleaseKey>(hidden)</ReleaseKey></Request>")
        self.assertEqual(record["body_sha256"], hashlib.sha256(body).hexdigest())
        self.assertEqual(self.events(peer, "release_key_set", 1)[0]["length"], 7)
        with open(peer.log_path, encoding="utf-8") as source:
            text = source.read()
        for secret in ["K-55", "K-55&lt;7&gt;", PASS_PHRASE]:
            self.assertNotIn(secret, text)

    def test_a_request_dropped_before_its_answer_registers_nothing(self):
        peer = self.start({"faults": [{"on": "RegisterJob", "action": "drop"}]})
        first = self.rpc_client(peer)
        first.send("POST", JOBS + "RegisterJob", request_text(("JobId", "1")))
        self.assertTrue(first.ended())
        second = self.rpc_client(peer)
        self.assertEqual(self.call(second, JOBS + "RegisterJob", ("JobId", "1"))[1]["VOKJobId"], "1001")
        self.assertEqual([r["vok_job_id"] for r in self.events(peer, "job_registered", 1)], [1001])
        self.assertEqual([(r["connection"], r["step"]) for r in self.events(peer, "fault", 1)], [(1, "RegisterJob")])


class Rest(DaemonTest):
    def test_a_printer_is_registered_once_and_then_answered_303(self):
        cases = [
            ("default", {}, [(201, "/inputqueue/Floor%202%2FA"), (303, "/inputqueue/Floor%202%2FA")]),
            ("scripted", {"register": {"status": 200, "location": None}}, [(200, None), (200, None)]),
        ]
        for name, script, expected in cases:
            with self.subTest(name):
                peer = self.start(script)
                client = self.rest_client(peer)
                self.assertEqual([register(client) for _ in expected], expected)
                self.assertEqual(register(client, '["not an object"]'), (400, None))
                self.assertEqual(self.events(peer, "input_queue", 1)[0]["printer"]["URI"], "lpd://h/q")

    def test_the_tracking_mode_follows_the_script_after_the_503_answers(self):
        cases = [
            ({}, [(200, {"TrackingMode": "Track"})]),
            ({"mode": "Passthrough"}, [(200, {"TrackingMode": "Passthrough"})]),
            ({"mode": 5, "not_ready": 3}, [(503, None)] * 3 + [(200, {"TrackingMode": 5})]),
            ({"body": "not json"}, [(200, "not json")]),
        ]
        for tracking, expected in cases:
            with self.subTest(tracking):
                client = self.rest_client(self.start({"tracking": tracking}))
                _, location = register(client)
                got = []
                for _ in expected:
                    answer, data = client.request("GET", location, fields=[])
                    body = data.decode() if answer.status == 200 else None
                    got.append((answer.status, json.loads(body) if tracking.get("body") is None and body else body))
                self.assertEqual(got, expected)
                self.assertEqual(client.request("GET", "/inputqueue/elsewhere")[0].status, 404)

    def test_a_job_uploaded_in_pieces_is_stored_whole_with_its_digest(self):
        job = os.urandom(2 * PIECE + 12345)
        peer = self.start()
        client = self.rest_client(peer)
        metadata = {"documentname": "Report", "guid": GUID, "spoolerid": 7, "user": "ann"}
        self.assertEqual(client.request("PUT", METADATA, json.dumps(metadata).encode())[0].status, 200)
        for offset in range(0, len(job), PIECE):
            answer, _ = client.request("PUT", "%s?offset=%d" % (CONTENT, offset), job[offset:offset + PIECE])
            self.assertEqual(answer.status, 200)
        self.assertEqual(client.request("PUT", "%s?offset=%d&EOF" % (CONTENT, len(job)))[0].status, 200)
        stored = self.events(peer, "job_stored", 1)[0]
        self.assertEqual((stored["size"], stored["pieces"], stored["sha256"]),
                         (len(job), 3, hashlib.sha256(job).hexdigest()))
        with open(os.path.join(self.jobs.name, GUID + ".job"), "rb") as source:
            self.assertEqual(source.read(), job)
        self.assertEqual(self.events(peer, "metadata", 1)[0]["fields"], metadata)
        self.assertEqual([r["offset"] for r in self.events(peer, "piece", 4)], [0, PIECE, 2 * PIECE, len(job)])

    def test_pieces_out_of_order_are_refused(self):
        other = "/api/documents/%s/content/1.0" % "aaaa-bbbb"
        cases = [
            ("content before the metadata", other + "?offset=0", b"x", 404),
            ("a bad GUID", "/api/documents/..%2Fx/content/1.0?offset=0", b"x", 400),
            ("no offset", CONTENT, b"x", 400),
            ("a piece above 262144 bytes", CONTENT + "?offset=0", bytes(PIECE + 1), 413),
            ("the first piece", CONTENT + "?offset=0", b"abc", 200),
            ("an offset behind", CONTENT + "?offset=0", b"abc", 409),
            ("an offset ahead", CONTENT + "?offset=4", b"abc", 409),
            ("an end piece with data", CONTENT + "?offset=3&EOF", b"abc", 400),
            ("the end piece", CONTENT + "?offset=3&EOF", b"", 200),
            ("a piece after the end", CONTENT + "?offset=3", b"abc", 409),
        ]
        peer = self.start()
        client = self.rest_client(peer)
        self.assertEqual(client.request("PUT", METADATA, b"{}")[0].status, 200)
        for name, path, body, status in cases:
            with self.subTest(name):
                self.assertEqual(client.request("PUT", path, body)[0].status, status)
        self.assertEqual(self.events(peer, "job_stored", 1)[0]["sha256"], hashlib.sha256(b"abc").hexdigest())

    def test_scripted_faults_hit_the_rest_steps(self):
        cases = [
            ("a 5xx to the registration", {"on": "register", "action": "refuse", "status": 500}, "register", 500),
            ("a 503 to the metadata", {"on": "metadata", "action": "refuse", "status": 503}, "metadata", 503),
            ("a piece dropped unanswered", {"on": "content", "action": "drop"}, "content", None),
            ("the end piece dropped", {"on": "end", "action": "drop"}, "end", None),
        ]
        for name, fault, step, status in cases:
            with self.subTest(name):
                peer = self.start({"faults": [fault]})
                client = self.rest_client(peer)
                requests = {"register": ("POST", "/inputqueue", PRINTER.encode()),
                            "metadata": ("PUT", METADATA, b"{}"), "content": ("PUT", CONTENT + "?offset=0", b"x"),
                            "end": ("PUT", CONTENT + "?offset=0&EOF", b"")}
                if step in ("content", "end"):
                    client.request(*requests["metadata"])
                client.send(*requests[step])
                if status is None:
                    self.assertTrue(client.ended())
                else:
                    self.assertEqual(client.receive()[0].status, status)
                self.assertEqual(self.events(peer, "job_stored"), [])

    def test_a_connection_cut_in_the_middle_of_a_piece_takes_nothing_of_it(self):
        peer = self.start({"faults": [{"on": "content", "action": "close_mid_piece", "after": 1000}]})
        client = self.rest_client(peer)
        client.request("PUT", METADATA, b"{}")
        with self.assertRaises(OSError):
            for _ in range(64):
                client.send("PUT", CONTENT + "?offset=0", bytes(PIECE))
                client.receive()
        self.assertEqual(self.events(peer, "cut", 1)[0]["read"], 1000)
        self.assertEqual(self.events(peer, "piece"), [])

    def test_silence_answers_nothing_until_the_client_leaves(self):
        peer = self.start({"faults": [{"on": "tracking", "action": "silence"}]})
        client = self.rest_client(peer)
        client.request("POST", "/inputqueue", PRINTER.encode())
        client.send("GET", "/inputqueue/Floor%202%2FA")
        client.sock.settimeout(1.0)
        self.assertRaises(socket.timeout, client.sock.recv, 1)
        client.close()
        self.assertIn("silent", peer.records("closed", 1)[0]["reason"])


class Sides(DaemonTest):
    def test_each_side_serves_only_its_own_requests(self):
        peer = self.start({"logon": {"required": False}})
        rest, rpc = self.rest_client(peer), self.client(peer)
        cases = [
            ("an RPC request over TLS from the first byte", rest, "POST", JOBS + "GetNewJobId", request_text()),
            ("a registration on the RPC side", rpc, "POST", "/inputqueue", PRINTER.encode()),
        ]
        for name, client, method, path, body in cases:
            with self.subTest(name):
                self.assertEqual(client.request(method, path, body)[0].status, 404)
        sides = sorted((r["connection"], r["side"]) for r in self.events(peer, "side", 2))
        self.assertEqual(sides, [(1, "rest"), (2, "rpc")])
        self.assertEqual(self.events(peer, "handshake", 1)[0]["connection"], 1)

    def test_without_a_port_both_sides_share_2938(self):
        # CTest runs this file in a private network namespace, where the port is free.
        peer = self.start(port=())
        self.assertEqual(peer.port, 2938)
        rest, rpc = self.rest_client(peer), self.rpc_client(peer)
        self.assertEqual(register(rest), (201, "/inputqueue/Floor%202%2FA"))
        self.assertEqual(self.call(rpc, JOBS + "GetNewJobId"), (200, {"RetVal": "0", "JobId": "1"}))


if __name__ == "__main__":
    unittest.main()
