#!/usr/bin/env python3
"""Self-check of routing_server.py: a client over raw sockets sends the
relay's job requests in plain text and the login controller's requests
after the in-band upgrade and the logon (the Kumiro peer check's client);
requests are written here by hand and answers read with the standard
library's HTTP and XML code, so the server is checked against the wire and
not against itself."""

import hashlib
import json
import os
import ssl
import sys
import tempfile
import time
import unittest
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_http_peer import Peer  # noqa: E402  (a peer program in a folder of its own)
from test_kumiro_peer import (CERTIFICATES, PASS_PHRASE, Client, answer_of, items, logged,  # noqa: E402,F401
                              setUpModule, tearDownModule)

VOK = "/System/VOK/"
START = VOK + "JobSubmissionServices/StartJob"
RELEASE_KEY = VOK + "JobServices/SetReleaseKey"
JOB_INFO = VOK + "JobServices/AddJobInfo"
DATA = VOK + "JobSubmissionServices/WriteBinaryJobBuffer"
END = VOK + "JobSubmissionServices/EndJob"
YAL = VOK + "SettingsServices/GetYALName"
SITE = VOK + "SettingsServices/GetSiteName"
RELOAD = VOK + "SettingsServices/ReloadPrefs"
JOBS = VOK + "JobServices/GetJobs"
RELEASE = VOK + "JobServices/ReleaseCostPreviewJob"
PRINTERS = VOK + "PrinterServices/GetPrinters"


def body(**elements):
    inner = "".join("<%s>%s</%s>" % (name, value if isinstance(value, Markup) else escape(value), name)
                    for name, value in elements.items())
    return ("<Request>%s</Request>" % inner).encode()


class Markup(str):
    """Element content written as it is (nested elements)."""


def job_filter(number, kind="7"):
    return Markup("<item0><FilterType>%s</FilterType><FilterValue>%s</FilterValue></item0>" % (kind, number))


class ServerTest(unittest.TestCase):
    def start(self, script=None):
        self.store = tempfile.TemporaryDirectory()
        self.addCleanup(self.store.cleanup)
        peer = Peer(script if script is not None else {}, program="routing_server.py",
                    options=["--store", self.store.name, "--port", "0", "--cert-dir", CERTIFICATES.name])
        self.addCleanup(peer.stop)
        return peer

    def client(self, peer, upgrade=False, log_on=False):
        client = Client(peer)
        self.addCleanup(client.close)
        if upgrade:
            self.assertEqual(client.upgrade().status, 200)
            self.assertIsInstance(client.sock, ssl.SSLSocket)
        if log_on:
            self.assertEqual(client.log_on(16, PASS_PHRASE)[0], 200)
        return client

    def call(self, client, path, data, fields=()):
        answer, received = client.request("POST", path, data, fields)
        self.assertEqual(answer.status, 200, received)
        return answer_of(received)

    def job(self, number):
        with open(os.path.join(self.store.name, "job-%d" % number, "job.json"), encoding="utf-8") as source:
            return json.load(source)

    def start_job(self, client, preview="0"):
        answer = self.call(client, START, body(PrintServer="ws", Printer="Floor 2", SubmitAccount="jdoe",
                                               SubmitAccountType="usr", DocumentName="Report & <draft>",
                                               ClientWorkstation="127.0.0.1", CostPreview=preview))
        self.assertEqual(answer["RetVal"], "0")
        return int(answer["VOKJobId"])


class RelayedJobs(ServerTest):
    def test_a_job_arrives_whole_without_logon(self):
        peer = self.start()
        client = self.client(peer)
        number = self.start_job(client)
        blocks = [os.urandom(1000), os.urandom(24)]
        steps = [
            (RELEASE_KEY, body(VOKJobId=str(number), ReleaseKey="rk-<Kq4490>&x"), ()),
            (JOB_INFO, body(VOKJobId=str(number), JobInformation="<Project>R&amp;D</Project>"), ()),
            (DATA, blocks[0], [("VOKJobId", "%x" % number)]),
            (DATA, blocks[1], [("VOKJobId", "%x" % number)]),
            (END, body(VOKJobId=str(number), Cancel="0"), ()),
        ]
        for path, data, fields in steps:
            self.assertEqual(self.call(client, path, data, fields)["RetVal"], "0")
        job = self.job(number)
        self.assertEqual((job["job_id"], job["Printer"], job["DocumentName"], job["SubmitAccount"]),
                         (300, "Floor 2", "Report & <draft>", "jdoe"))
        self.assertEqual((job["release_key"], job["job_information"]), ("rk-<Kq4490>&x", "<Project>R&amp;D</Project>"))
        self.assertEqual((job["bytes"], job["blocks"], job["sha256"]),
                         (1024, [1000, 24], hashlib.sha256(b"".join(blocks)).hexdigest()))
        self.assertEqual((job["ended"], job["cancelled"], job["status"]), (True, False, 16))
        calls = peer.records("call", 6)
        self.assertEqual([c["op"] for c in calls], ["StartJob", "SetReleaseKey", "AddJobInfo", "WriteBinaryJobBuffer",
                                                    "WriteBinaryJobBuffer", "EndJob"])
        self.assertEqual([c["logged_on"] or c["tls"] for c in calls], [False] * 6)
        # No hexadecimal digest of the log can hold these letters.
        with open(peer.log_path, encoding="utf-8") as source:
            self.assertNotIn("Kq4490", source.read())

    def test_requests_for_jobs_it_cannot_take_are_refused_with_a_retval(self):
        peer = self.start()
        client = self.client(peer)
        number = self.start_job(client)
        self.call(client, END, body(VOKJobId=str(number), Cancel="1"))
        cases = [
            # name, path, body, fields, RetVal
            ("unknown job", RELEASE_KEY, body(VOKJobId="9999", ReleaseKey="k"), (), "2"),
            ("ended job", JOB_INFO, body(VOKJobId=str(number), JobInformation="x"), (), "3"),
            ("block for an ended job", DATA, b"abc", [("VOKJobId", "%x" % number)], "3"),
            ("job id not decimal", END, body(VOKJobId="12a"), (), "4"),
            ("header not lower-case hexadecimal", DATA, b"abc", [("VOKJobId", "%X" % 0xABC)], "4"),
            ("not a request", START, b"<Answer/>", (), "10"),
            ("a declaration", START, b'<!DOCTYPE r [<!ENTITY e "x">]><Request>&e;</Request>', (), "10"),
        ]
        for name, path, data, fields, retval in cases:
            with self.subTest(name):
                answer = self.call(client, path, data, fields)
                self.assertEqual(answer["RetVal"], retval)
                self.assertNotEqual(answer["Message"], "")
        self.assertEqual(self.job(number)["bytes"], 0)

    def test_a_block_above_one_mib_is_refused_and_ends_the_connection(self):
        peer = self.start()
        client = self.client(peer)
        number = self.start_job(client)
        answer, _ = client.request("POST", DATA, bytes(1024 * 1024 + 1), [("VOKJobId", "%x" % number)])
        self.assertEqual((answer.status, answer.getheader("Connection")), (413, "close"))
        self.assertEqual(self.job(number)["bytes"], 0)

    def test_nothing_is_logged_until_a_client_comes_and_a_silent_one_is_logged_once(self):
        peer = self.start()
        time.sleep(0.2)
        with open(peer.log_path, encoding="utf-8") as source:
            self.assertEqual(source.read(), "")
        peer.connect().close()
        self.assertEqual(peer.records("connection-without-request", 1)[0]["peer"], "127.0.0.1")
        self.start_job(self.client(peer))
        self.assertEqual(len(logged(peer, "connection-without-request")), 1)


class ClientRequests(ServerTest):
    JOBS = {"41": {"JobCost": "12.50", "JobCostDetermined": "1", "DocumentName": "Plan"},
            "42": {"JobStatus": 1}}

    def test_each_request_answers_after_the_upgrade_and_the_logon(self):
        script = {"yal": {"YALName": "yal.example", "YALIP": "10.1.2.3"}, "site": "North & South",
                  "printers": ["Color", "b&w", "atlas"], "jobs": self.JOBS}
        peer = self.start(script)
        client = self.client(peer, upgrade=True, log_on=True)
        cases = [
            # path, body, RetVal, fields read, their values
            (YAL, b"<Request></Request>", "0", ("YALName", "YALIP"), ("yal.example", "10.1.2.3")),
            (SITE, b"<Request></Request>", "0", ("SiteName",), ("North & South",)),
            (RELOAD, b"<Request></Request>", "0", (), ()),
        ]
        for path, data, retval, names, values in cases:
            with self.subTest(path):
                answer = self.call(client, path, data)
                self.assertEqual((answer["RetVal"], answer["Message"]), (retval, ""))
                self.assertEqual(tuple(answer[name] for name in names), values)
        printers = self.call(client, PRINTERS, b"<Request></Request>")
        self.assertEqual([p["PrinterName"] for p in items(printers["Printers"])], ["Color", "b&w", "atlas"])
        calls = peer.records("call", 4)
        self.assertEqual([(c["op"], c["tls"], c["logged_on"]) for c in calls],
                         [(op, True, True) for op in ("GetYALName", "GetSiteName", "ReloadPrefs", "GetPrinters")])

    def test_printer_names_are_escaped_as_often_as_told(self):
        cases = [
            # escapes, what the wire holds for b&w <x>
            (1, b"<PrinterName>b&amp;w &lt;x&gt;</PrinterName>"),
            (2, b"<PrinterName>b&amp;amp;w &amp;lt;x&amp;gt;</PrinterName>"),
        ]
        for escapes, wire in cases:
            with self.subTest(escapes=escapes):
                client = self.client(self.start({"printers": ["b&w <x>"], "printer_escapes": escapes}),
                                     log_on=True)
                answer, data = client.request("POST", PRINTERS, b"<Request></Request>")
                self.assertIn(wire, data)

    def test_the_client_requests_need_the_logon_and_the_relayed_ones_do_not(self):
        peer = self.start({"jobs": self.JOBS})
        client = self.client(peer)
        for path in (YAL, SITE, RELOAD, JOBS, RELEASE, PRINTERS):
            with self.subTest(path):
                answer, _ = client.request("POST", path, b"<Request></Request>")
                self.assertEqual(answer.status, 401)
        self.start_job(client)
        self.assertEqual(logged(peer, "call")[0]["op"], "StartJob")

    def test_job_queries_and_releases_follow_the_job_status(self):
        client = self.client(self.start({"jobs": self.JOBS}), upgrade=True, log_on=True)
        steps = [
            # name, path, body, RetVal, job statuses listed (None: no job information)
            ("a held job", JOBS, body(Filter=job_filter(41)), "0", "13"),
            ("a job not listed", JOBS, body(Filter=job_filter(77)), "0", None),
            ("another filter", JOBS, body(Filter=job_filter(41, kind="3")), "5", None),
            ("no filter", JOBS, body(), "5", None),
            ("release of a job still arriving", RELEASE, body(VOKJobId="42", Cancel="0"), "3", None),
            ("release of an unknown job", RELEASE, body(VOKJobId="77", Cancel="0"), "2", None),
            ("cancel of the held job", RELEASE, body(VOKJobId="41", Cancel="1"), "0", None),
            ("the held job after its cancel", JOBS, body(Filter=job_filter(41)), "0", "15"),
            ("a second release", RELEASE, body(VOKJobId="41", Cancel="0"), "3", None),
        ]
        for name, path, data, retval, status in steps:
            with self.subTest(name):
                answer = self.call(client, path, data)
                self.assertEqual(answer["RetVal"], retval)
                listed = items(answer.get("JobInformation"))
                self.assertEqual([job["JobStatus"] for job in listed], [status] if status else [])
        held = items(self.call(client, JOBS, body(Filter=job_filter(41)))["JobInformation"])[0]
        self.assertEqual((held["VOKJobId"], held["JobCost"], held["DocumentName"]), ("41", "12.50", "Plan"))

    def test_a_relayed_cost_preview_job_is_held_until_released(self):
        peer = self.start()
        relay = self.client(peer)
        number = self.start_job(relay, preview="1")
        self.call(relay, DATA, bytes(250000), [("VOKJobId", "%x" % number)])
        controller = self.client(peer, upgrade=True, log_on=True)
        statuses = []
        for path, data in ((JOBS, body(Filter=job_filter(number))), (END, body(VOKJobId=str(number), Cancel="0")),
                           (JOBS, body(Filter=job_filter(number))),
                           (RELEASE, body(VOKJobId=str(number), Cancel="0")), (JOBS, body(Filter=job_filter(number)))):
            answer = self.call(relay if path == END else controller, path, data)
            statuses += [job["JobStatus"] for job in items(answer.get("JobInformation"))]
        self.assertEqual(statuses, ["1", "13", "14"])
        self.assertEqual(self.job(number)["status"], 14)
        information = items(self.call(controller, JOBS, body(Filter=job_filter(number)))["JobInformation"])[0]
        self.assertEqual((information["JobCost"], information["DocumentName"]), ("2.50", "Report & <draft>"))


    def test_a_received_job_lists_the_balance_the_script_gives(self):
        cases = [
            # script, AccountBalanceDetermined, AccountBalance
            ({}, "0", "0"),
            ({"balance": "17.25"}, "1", "17.25"),
        ]
        for script, determined, balance in cases:
            with self.subTest(script=script):
                peer = self.start(script)
                number = self.start_job(self.client(peer), preview="1")
                controller = self.client(peer, upgrade=True, log_on=True)
                listed = items(self.call(controller, JOBS, body(Filter=job_filter(number)))["JobInformation"])
                self.assertEqual([(job["AccountBalanceDetermined"], job["AccountBalance"]) for job in listed],
                                 [(determined, balance)])


class Rules(ServerTest):
    def test_rules_change_the_answers_of_the_requests_they_hit(self):
        rules = [{"op": "GetSiteName", "action": "retval", "retval": 7, "message": "No site"},
                 {"op": "GetSiteName", "nth": 2, "action": "no-retval"},
                 {"op": "GetSiteName", "nth": 3, "action": "fields", "fields": {"SiteName": None, "Extra": "x"}},
                 {"op": "GetSiteName", "nth": 4, "times": 2, "action": "status", "status": 500}]
        client = self.client(self.start({"rules": rules, "site": "HQ"}), log_on=True)
        got = [client.request("POST", SITE, b"<Request></Request>") for _ in range(6)]
        self.assertEqual([answer.status for answer, _ in got], [200, 200, 200, 500, 500, 200])
        answers = [answer_of(data) if data else None for _, data in got]
        self.assertEqual((answers[0]["RetVal"], answers[0]["Message"]), ("7", "No site"))
        self.assertNotIn("RetVal", answers[1])
        self.assertEqual(sorted(answers[2]), ["Extra", "Message", "RetVal"])
        self.assertEqual(answers[5]["SiteName"], "HQ")

    def test_a_list_script_holds_the_rules_and_they_can_hold_or_drop_the_answer(self):
        rules = [{"op": "StartJob", "action": "split", "pause": 0.5}, {"op": "StartJob", "nth": 2, "action": "drop"}]
        peer = self.start(rules)
        client = self.client(peer)
        began = time.monotonic()
        self.start_job(client)
        self.assertGreaterEqual(time.monotonic() - began, 0.5)
        client.send("POST", START, body(Printer="P"))
        self.assertTrue(client.ended())
        self.assertEqual([c["answer"] for c in peer.records("call", 2)][1], "dropped")
        self.assertFalse(os.path.exists(os.path.join(self.store.name, "job-301")))


if __name__ == "__main__":
    unittest.main()
