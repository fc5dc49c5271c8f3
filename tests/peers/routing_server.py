#!/usr/bin/env python3
"""Test peer: a routing server (role VOK) that takes print jobs and answers
the login controller's and the printer set-up utility's requests.

Command line:
  routing_server.py --store DIR [--host H] [--port P] [--log FILE]
                    [--ready-file FILE] [--script FILE] [--first-job-id N]
                    [--keys FILE] [--cert-dir DIR --cert KIND]
                    [--process-name NAME]
--host 127.0.0.1 and --port 2938 by default; --port 0 takes any free port.
--process-name gives the process the name of the local routing daemon
("zvtebd") so that programs that look for that daemon by name find it.
Once listening the port goes to the ready file and "ready PORT" to stdout.
--cert-dir and --cert name a certificate made by tls_peer.py --make-certs;
without them the server makes a throw-away set of its own at start. --keys
names the parameter key and system pass phrase file (the package's
ZVProtocolKeys.cfg by default).

Every connection is kumiro_peer.py's (see its docstring): plain HTTP/1.1
with the in-band TLS upgrade offered and the logon. Every request is a POST
of one "Request" element, answered 200 with one "Response" element holding
"RetVal" (0 success) and "Message", then the fields below.

The five job requests that reach it through the shared-engine relay (plain,
no logon needed):
  /System/VOK/JobSubmissionServices/StartJob             -> "VOKJobId"
  /System/VOK/JobServices/SetReleaseKey                  -> stores the key
  /System/VOK/JobServices/AddJobInfo                     -> stores the document
  /System/VOK/JobSubmissionServices/WriteBinaryJobBuffer -> appends the bytes
  /System/VOK/JobSubmissionServices/EndJob               -> closes the job
The job of a data block is named by the header "VOKJobId" in lower-case
hexadecimal; the other requests name it in their XML body in decimal. A
data block above 1 MiB, or an XML body above 64 KiB, gets 413 and the end
of the connection.

The requests of the login controller and the printer set-up utility (after
the logon, 401 before it, unless the script's "logon" says "required":
false; the log shows whether they came inside TLS):
  /System/VOK/SettingsServices/GetYALName    -> "YALName", "YALIP"
  /System/VOK/SettingsServices/GetSiteName   -> "SiteName"
  /System/VOK/SettingsServices/ReloadPrefs   -> nothing more
  /System/VOK/JobServices/GetJobs            "Filter" item0 {"FilterType" 7,
      "FilterValue" the job id} -> "JobInformation" item0 {"VOKJobId",
      "JobStatus", "DocumentName", "Printer", "JobCostDetermined",
      "JobCost", "AccountBalanceDetermined", "AccountBalance",
      "ReadableDocumentDetails"; "JobCost" 0.01 for every 1000 bytes
      received, the balance the script's "balance" (not determined without
      one)}; a job it does not hold: an empty
      "JobInformation"; another filter: RetVal 5
  /System/VOK/JobServices/ReleaseCostPreviewJob  "VOKJobId", "Cancel" ("1"
      cancels, "0" releases) a job held for its cost preview (status 13):
      status 14 (released) or 15 (cancelled); RetVal 2 for an unknown job,
      3 for one not held
  /System/VOK/PrinterServices/GetPrinters    -> "Printers" item0 {"PrinterName"},
      ...; each name escaped "printer_escapes" times (1: "b&w" is sent as
      b&amp;w; 2: as b&amp;amp;w, which carries "<" and ">" as well)
Job statuses: 1 while its data arrives; after EndJob 13 (held, cost known)
for a job started with "CostPreview" 1, else 16 (printed); 14 released,
15 cancelled. Unknown paths get 404.

Each job is kept in the store folder as job-<id>/data.bin and job-<id>/job.json
(the start fields, release key, job information, byte count, SHA-256, block
sizes, end state, status), rewritten after every request that changes it.

Script (--script FILE): a JSON list of op rules (below), or an object with
the keys of kumiro_peer.py ("upgrade", "demand", "logon", "server",
"faults") and
  "rules"      [RULE, ...], the op rules
  "yal"        {"YALName": text, "YALIP": text} ("127.0.0.2" both)
  "site"       the "SiteName" ("Headquarters")
  "printers"   [name, ...] (["Floor 2", "b&w"])
  "printer_escapes"  how often a printer name is escaped (1)
  "balance"    the account balance listed with every received job (text)
  "jobs"       {"<id>": {field: value, ...}}: jobs held from the start, as
               GetJobs lists them ("JobStatus" 13 unless given)
A RULE names a request "op" (the last part of the path) and, optionally,
"nth" (the first request of that op that it hits, counted from 1, default
1) and "times" (how many in a row, default 1), and an "action":
  {"action": "retval", "retval": N, "message": "text"}   refuse with RetVal N
  {"action": "status", "status": 500}                    answer another status
  {"action": "drop"}            read the request, then close without answering
  {"action": "no-retval"}       a Response without RetVal
  {"action": "fields", "fields": {name: value or null}}  change the answer's
                                fields (null removes one)
  {"action": "split", "pause": 0.2}  send the answer body after a pause
  {"action": "delay", "seconds": 1.0}  wait, then answer normally
A refused or dropped data block is not stored.

Log (--log), one JSON object a line: kumiro_peer.py's records (connected,
request, handshake, logon, answered, closed ...), and for every request of
the table above {"event": "call", "connection": C, "path", "op", "tls",
"logged_on", "headers" (Content-Type, Content-Length, VOKJobId,
ZV-Target-Url, ZVAuthInfo), "body" (or, for a data block, "body_bytes" and
"body_sha256"), "answer" (the text, a status, or "dropped")}; a connection
that sends no request at all (the workstation's own-address lookup) is
{"event": "connection-without-request", "peer": address}. The release key
shows as "(hidden)" in "body"; no pass phrase or session key is logged.

Standard library and the cryptography package; shares no code with the
programs under test.
"""

import argparse
import hashlib
import json
import os
import re
import socket
import sys
import tempfile
import threading
from pathlib import Path
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_peer  # noqa: E402  (the answer bytes of a form)
import kumiro_peer  # noqa: E402  (the connection, the upgrade and the logon)
import peerkit  # noqa: E402
import protocol_token  # noqa: E402  (the keys file)
import tls_peer  # noqa: E402  (server certificates)
import xml_message  # noqa: E402  (the request and answer documents)

DEFAULT_PORT = 2938
MAX_XML_BODY = 64 * 1024
MAX_DATA_BODY = 1024 * 1024
PREFIX = "/System/VOK/"
JOB_OPS = {
    "JobSubmissionServices/StartJob": "StartJob",
    "JobServices/SetReleaseKey": "SetReleaseKey",
    "JobServices/AddJobInfo": "AddJobInfo",
    "JobSubmissionServices/WriteBinaryJobBuffer": "WriteBinaryJobBuffer",
    "JobSubmissionServices/EndJob": "EndJob",
}
CLIENT_OPS = {
    "SettingsServices/GetYALName": "GetYALName",
    "SettingsServices/GetSiteName": "GetSiteName",
    "SettingsServices/ReloadPrefs": "ReloadPrefs",
    "JobServices/GetJobs": "GetJobs",
    "JobServices/ReleaseCostPreviewJob": "ReleaseCostPreviewJob",
    "PrinterServices/GetPrinters": "GetPrinters",
}
START_FIELDS = ("PrintServer", "Printer", "SubmitAccount", "SubmitAccountType",
                "DocumentName", "ClientWorkstation", "CostPreview")
LOGGED_HEADERS = ("Content-Type", "Content-Length", "VOKJobId", "ZV-Target-Url", "ZVAuthInfo")
RECEIVING, HELD, RELEASED, CANCELLED, PRINTED = 1, 13, 14, 15, 16
JOB_ID_FILTER = "7"
DEFAULTS = {"yal": {"YALName": "127.0.0.2", "YALIP": "127.0.0.2"}, "site": "Headquarters",
            "printers": ["Floor 2", "b&w"], "printer_escapes": 1, "balance": None}
_HEX = re.compile(r"^[0-9a-f]{1,8}$")


class Refusal(Exception):
    """A request the server refuses with a RetVal of its own."""

    def __init__(self, retval: int, message: str):
        super().__init__(message)
        self.retval = retval
        self.message = message


class Job:
    """A job received through the relay, kept in the store folder."""

    def __init__(self, job_id: int, fields: dict, folder: Path, balance: str | None = None):
        self.job_id = job_id
        self.fields = fields
        self.folder = folder
        self.balance = balance
        self.release_key = None
        self.job_information = None
        self.blocks: list[int] = []
        self.digest = hashlib.sha256()
        self.size = 0
        self.ended = False
        self.cancelled = None
        self.status = RECEIVING
        folder.mkdir(parents=True, exist_ok=False)
        (folder / "data.bin").write_bytes(b"")

    def append(self, data: bytes) -> None:
        with open(self.folder / "data.bin", "ab") as out:
            out.write(data)
        self.digest.update(data)
        self.size += len(data)
        self.blocks.append(len(data))

    def end(self, cancelled: bool) -> None:
        self.ended, self.cancelled = True, cancelled
        self.status = HELD if self.fields.get("CostPreview") == "1" and not cancelled else PRINTED

    def information(self) -> dict:
        return {"VOKJobId": self.job_id, "JobStatus": self.status,
                "DocumentName": self.fields.get("DocumentName") or "", "Printer": self.fields.get("Printer") or "",
                "JobCostDetermined": self.status == HELD, "JobCost": "%.2f" % (self.size / 100000),
                "AccountBalanceDetermined": self.balance is not None,
                "AccountBalance": "0" if self.balance is None else self.balance,
                "ReadableDocumentDetails": "%d bytes" % self.size}

    def record(self) -> dict:
        return {"job_id": self.job_id, **self.fields, "release_key": self.release_key,
                "job_information": self.job_information, "bytes": self.size,
                "sha256": self.digest.hexdigest(), "blocks": self.blocks,
                "ended": self.ended, "cancelled": self.cancelled, "status": self.status}

    def save(self) -> None:
        # Replaced whole, so that a test reading it never sees half a record.
        partial = self.folder / "job.json.partial"
        partial.write_text(json.dumps(self.record(), indent=1))
        os.replace(partial, self.folder / "job.json")


class ListedJob:
    """A job the script lists from the start; it lives in memory only."""

    def __init__(self, job_id: int, fields: dict):
        self.job_id = job_id
        self.fields = dict(fields)
        self.status = int(self.fields.pop("JobStatus", HELD))

    def information(self) -> dict:
        return {"VOKJobId": self.job_id, "JobStatus": self.status, **self.fields}

    def save(self) -> None:
        pass


class Rules:
    """The op rules and how often each op has been asked for."""

    def __init__(self, rules: list):
        self.rules = rules
        self.counts: dict[str, int] = {}
        self.lock = threading.Lock()

    def next_action(self, op: str) -> dict:
        with self.lock:
            count = self.counts[op] = self.counts.get(op, 0) + 1
        for rule in self.rules:
            first = int(rule.get("nth", 1))
            if rule.get("op") == op and first <= count < first + int(rule.get("times", 1)):
                return rule
        return {}


class RoutingServer(kumiro_peer.KumiroPeer):
    def __init__(self, script, keys, tls_context, log, store: Path, first_job_id: int):
        script = {"rules": script} if isinstance(script, list) else script
        super().__init__(script, keys, tls_context, log)
        self.logon.setdefault("required", True)
        self.rules = Rules(script.get("rules", []))
        self.settings = {key: script.get(key, default) for key, default in DEFAULTS.items()}
        self.store = store
        self.next_job_id = first_job_id
        self.jobs = {int(number): ListedJob(int(number), fields) for number, fields in script.get("jobs", {}).items()}
        self.lock = threading.Lock()
        self.operations = {"StartJob": self.start_job, "SetReleaseKey": self.set_release_key,
                           "AddJobInfo": self.add_job_info, "EndJob": self.end_job,
                           "GetYALName": lambda request: dict(self.settings["yal"]),
                           "GetSiteName": lambda request: {"SiteName": self.settings["site"]},
                           "ReloadPrefs": lambda request: {}, "GetJobs": self.get_jobs,
                           "ReleaseCostPreviewJob": self.release_job, "GetPrinters": self.get_printers}

    # -- the connection -------------------------------------------------------

    def serve(self, sock, number):
        # A client that connects and leaves without a request is the
        # workstation-address lookup: logged once, nothing else.
        sock.settimeout(kumiro_peer.READ_TIMEOUT)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except OSError:
            first = b""
        if not first:
            self.log.write(event="connection-without-request", peer=peer_address(sock))
            sock.close()
            return
        super().serve(sock, number)

    def send(self, connection, form, closing, fault=None):
        pause = form.pop("pause_before_body", None)
        if pause is None:
            return super().send(connection, form, closing, fault)
        head, *body = http_peer.answer_blocks([dict(form, headers=form.get("headers", []) +
                                                    [["Server", self.server]])])
        connection.sock.sendall(head)
        peerkit.pause(pause)
        connection.sock.sendall(b"".join(body))

    def answer_request(self, connection, request, fault):
        path = request.path[len(PREFIX):] if request.path.startswith(PREFIX) else None
        op = JOB_OPS.get(path) or CLIENT_OPS.get(path)
        if op is None or request.method != "POST":
            return kumiro_peer.status_only(404, "Not Found")
        if op in CLIENT_OPS.values() and self.logon.get("required") and not connection.logged_on:
            return kumiro_peer.status_only(401, "Logon First")
        entry = {"event": "call", "connection": connection.number, "path": request.path, "op": op,
                 "tls": connection.tls, "logged_on": connection.logged_on,
                 "headers": {name: request.field(name) for name in LOGGED_HEADERS if request.field(name) is not None}}
        entry.update(body_entry(op, request.body))
        limit = MAX_DATA_BODY if op == "WriteBinaryJobBuffer" else MAX_XML_BODY
        if len(request.body) > limit:
            return self.status_answer(entry, 413, close=True)
        return self.answer_op(connection, op, request, entry)

    def answer_op(self, connection, op, request, entry):
        rule = self.rules.next_action(op)
        action = rule.get("action")
        if action == "delay":
            peerkit.pause(float(rule.get("seconds", 1.0)))
        if action == "drop":
            entry["answer"] = "dropped"
            self.log.write(**entry)
            raise kumiro_peer.ConnectionEnded("dropped before answering")
        if action == "status":
            return self.status_answer(entry, int(rule.get("status", 500)))
        if action == "retval":
            return self.xml_answer(entry, response(int(rule.get("retval", 1)), rule.get("message", "")), rule)
        try:
            fields = self.perform(op, request)
            retval, message = 0, ""
        except Refusal as refusal:
            fields, retval, message = {}, refusal.retval, refusal.message
        if action == "no-retval":
            return self.xml_answer(entry, "<Response><Message>no result</Message></Response>", rule)
        if action == "fields":
            fields = {name: value for name, value in dict(fields, **rule.get("fields", {})).items()
                      if value is not None}
        return self.xml_answer(entry, response(retval, message, fields), rule)

    def xml_answer(self, entry, text, rule):
        entry["answer"] = text
        self.log.write(**entry)
        form = {"form": "fixed", "body": text, "headers": [["Content-Type", "text/xml"]]}
        if rule.get("action") == "split":
            form["pause_before_body"] = float(rule.get("pause", 0.2))
        return form

    def status_answer(self, entry, status, close=False):
        entry["answer"] = status
        self.log.write(**entry)
        return dict(kumiro_peer.status_only(status, "Scripted"), close=close)

    # -- the requests ---------------------------------------------------------

    def perform(self, op: str, request) -> dict:
        if op == "WriteBinaryJobBuffer":
            job = self.received_job(header_job_id(request.field("VOKJobId")))
            with self.lock:
                job.append(request.body)
                job.save()
            return {}
        try:
            elements = xml_message.parse(request.body)
        except xml_message.MessageError as error:
            raise Refusal(10, str(error)) from None
        return self.operations[op](elements)

    def start_job(self, request: dict) -> dict:
        fields = {name: request.get(name) for name in START_FIELDS}
        with self.lock:
            job_id = self.next_job_id
            self.next_job_id += 1
            job = Job(job_id, fields, self.store / f"job-{job_id}", self.settings["balance"])
            self.jobs[job_id] = job
            job.save()
        return {"VOKJobId": str(job_id)}

    def set_release_key(self, request: dict) -> dict:
        return self.change_job(request, lambda job: setattr(job, "release_key", request.get("ReleaseKey", "")))

    def add_job_info(self, request: dict) -> dict:
        return self.change_job(request, lambda job: setattr(job, "job_information", request.get("JobInformation", "")))

    def end_job(self, request: dict) -> dict:
        return self.change_job(request, lambda job: job.end(request.get("Cancel") == "1"))

    def change_job(self, request: dict, change) -> dict:
        job = self.received_job(decimal_job_id(request.get("VOKJobId")))
        with self.lock:
            change(job)
            job.save()
        return {}

    def received_job(self, job_id: int) -> Job:
        with self.lock:
            job = self.jobs.get(job_id)
        if not isinstance(job, Job):
            raise Refusal(2, f"Unknown job {job_id}")
        if job.ended:
            raise Refusal(3, f"Job {job_id} has ended")
        return job

    def get_jobs(self, request: dict) -> dict:
        filters = xml_message.items(request.get("Filter"))
        if len(filters) != 1 or not isinstance(filters[0], dict) or filters[0].get("FilterType") != JOB_ID_FILTER:
            raise Refusal(5, "Only a filter by job id is supported")
        value = filters[0].get("FilterValue")
        with self.lock:
            job = self.jobs.get(int(value)) if isinstance(value, str) and value.isdigit() else None
            listed = [job.information()] if job else []
        return {"JobInformation": listed}

    def release_job(self, request: dict) -> dict:
        job_id = decimal_job_id(request.get("VOKJobId"))
        with self.lock:
            job = self.jobs.get(job_id)
            if job is None:
                raise Refusal(2, f"Unknown job {job_id}")
            if job.status != HELD:
                raise Refusal(3, f"Job {job_id} is not held")
            job.status = CANCELLED if request.get("Cancel") == "1" else RELEASED
            job.save()
        return {}

    def get_printers(self, request: dict) -> dict:
        names = []
        for name in self.settings["printers"]:
            for _ in range(int(self.settings["printer_escapes"]) - 1):
                name = escape(name)
            names.append({"PrinterName": name})
        return {"Printers": names}


def peer_address(sock) -> str:
    try:
        return sock.getpeername()[0]
    except OSError:
        return "unknown"


def decimal_job_id(text) -> int:
    if not isinstance(text, str) or not text.isdigit() or len(text) > 10:
        raise Refusal(4, f"Bad VOKJobId {text!r}")
    return int(text)


def header_job_id(text) -> int:
    if not text or not _HEX.match(text):
        raise Refusal(4, f"Bad VOKJobId header {text!r}")
    return int(text, 16)


def response(retval: int, message: str, fields: dict | None = None) -> str:
    return xml_message.response({"RetVal": retval, "Message": message, **(fields or {})})


def body_entry(op: str, body: bytes) -> dict:
    if op == "WriteBinaryJobBuffer":
        return {"body_bytes": len(body), "body_sha256": hashlib.sha256(body).hexdigest()}
    text = body.decode("utf-8", errors="replace")
    return {"body": re.sub(r"<ReleaseKey>.*?</ReleaseKey>", "<ReleaseKey>(hidden)</ReleaseKey>", text, flags=re.S)}


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=DEFAULT_PORT, script=True)
    parser.add_argument("--store", type=Path, required=True, help="folder for the received jobs")
    parser.add_argument("--first-job-id", type=int, default=300)
    parser.add_argument("--keys", default=protocol_token.DEFAULT_KEYS)
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert", choices=tls_peer.KINDS, default="trusted")
    peerkit.add_process_name_argument(parser)
    return parser.parse_args(argv)


def main(argv: list[str]) -> int:
    options = parse_options(argv)
    peerkit.name_process(options.process_name)
    options.store.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        if not options.cert_dir:
            options.cert_dir = os.path.join(scratch, "certificates")
            tls_peer.make_certificates(options.cert_dir)
        server = RoutingServer(peerkit.load_script(options.script), protocol_token.load_keys(options.keys),
                               tls_peer.server_context(options.cert_dir, options.cert),
                               peerkit.RequestLog(options.log), options.store, options.first_job_id)
        # Nothing goes to the log before a client comes: a run that never
        # reaches the server leaves it empty.
        kumiro_peer.serve_forever(server, options, log_listening=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
