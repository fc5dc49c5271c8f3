#!/usr/bin/env python3
"""Test peer: a routing server (role VOK) that takes print jobs.

Listens for HTTP on port 2938 (loopback by default) and answers the five job
requests that reach it through the shared-engine relay:

  /System/VOK/JobSubmissionServices/StartJob             -> a new job id
  /System/VOK/JobServices/SetReleaseKey                  -> stores the key
  /System/VOK/JobServices/AddJobInfo                     -> stores the document
  /System/VOK/JobSubmissionServices/WriteBinaryJobBuffer -> appends the bytes
  /System/VOK/JobSubmissionServices/EndJob               -> closes the job

Every answer is 200 with "<Response>" holding "RetVal" (0 success), "Message"
and, for StartJob, "VOKJobId". The job of a data block is named by the header
"VOKJobId" in lower-case hexadecimal; the other requests name it in their XML
body in decimal. A connection that sends no request at all (the workstation's
own-address lookup) is accepted and logged as such.

Each job is kept in the store folder as job-<id>/data.bin and job-<id>/job.json
(the start fields, release key, job information, byte count, SHA-256, block
sizes, end state), rewritten after every request. Every request is a line of
the JSON request log (path, headers, body or its size and digest, the answer).

Scriptable faults (--script FILE, a JSON list of rules): each rule names a
request "op" (the last part of the path) and, optionally, "nth" (the first
request of that op that it hits, counted from 1, default 1) and "times" (how
many in a row, default 1), and an "action":
  {"action": "retval", "retval": N, "message": "text"}   refuse with RetVal N
  {"action": "status", "status": 500}                    answer another status
  {"action": "drop"}            read the request, then close without answering
  {"action": "no-retval"}       a Response without RetVal
  {"action": "split", "pause": 0.2}  send the answer body after a pause
  {"action": "delay", "seconds": 1.0}  wait, then answer normally
A refused or dropped data block is not stored.

Standard library only; shares no code with the programs under test.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import threading
import xml.etree.ElementTree as ET
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)

DEFAULT_PORT = 2938
MAX_XML_BODY = 64 * 1024
MAX_DATA_BODY = 1024 * 1024
PREFIX = "/System/VOK/"
OPS = {
    "JobSubmissionServices/StartJob": "StartJob",
    "JobServices/SetReleaseKey": "SetReleaseKey",
    "JobServices/AddJobInfo": "AddJobInfo",
    "JobSubmissionServices/WriteBinaryJobBuffer": "WriteBinaryJobBuffer",
    "JobSubmissionServices/EndJob": "EndJob",
}
START_FIELDS = ("PrintServer", "Printer", "SubmitAccount", "SubmitAccountType",
                "DocumentName", "ClientWorkstation", "CostPreview")
_HEX = re.compile(r"^[0-9a-f]{1,8}$")


class Refusal(Exception):
    """A request the server refuses with a RetVal of its own."""

    def __init__(self, retval: int, message: str):
        super().__init__(message)
        self.retval = retval
        self.message = message


class Job:
    def __init__(self, job_id: int, fields: dict, folder: Path):
        self.job_id = job_id
        self.fields = fields
        self.folder = folder
        self.release_key = None
        self.job_information = None
        self.blocks: list[int] = []
        self.digest = hashlib.sha256()
        self.size = 0
        self.ended = False
        self.cancelled = None
        folder.mkdir(parents=True, exist_ok=False)
        (folder / "data.bin").write_bytes(b"")

    def append(self, data: bytes) -> None:
        with open(self.folder / "data.bin", "ab") as out:
            out.write(data)
        self.digest.update(data)
        self.size += len(data)
        self.blocks.append(len(data))

    def record(self) -> dict:
        return {"job_id": self.job_id, **self.fields, "release_key": self.release_key,
                "job_information": self.job_information, "bytes": self.size,
                "sha256": self.digest.hexdigest(), "blocks": self.blocks,
                "ended": self.ended, "cancelled": self.cancelled}

    def save(self) -> None:
        (self.folder / "job.json").write_text(json.dumps(self.record(), indent=1))


class Script:
    """The fault rules and how often each op has been asked for."""

    def __init__(self, rules: list):
        self.rules = rules
        self.counts: dict[str, int] = {}

    def next_action(self, op: str) -> dict | None:
        count = self.counts[op] = self.counts.get(op, 0) + 1
        for rule in self.rules:
            first = int(rule.get("nth", 1))
            if rule.get("op") == op and first <= count < first + int(rule.get("times", 1)):
                return rule
        return None


class RoutingServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, store: Path, log: peerkit.RequestLog, script: Script, first_job_id: int):
        super().__init__(address, RoutingHandler)
        self.store = store
        self.log = log
        self.script = script
        self.next_job_id = first_job_id
        self.jobs: dict[int, Job] = {}
        self.lock = threading.Lock()

    def write_log(self, entry: dict) -> None:
        self.log.write(**entry)


class RoutingHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: RoutingServer

    def log_message(self, fmt, *args):  # the request log replaces stderr noise
        pass

    def handle_one_request(self):
        # A client that connects and leaves without a request is the
        # workstation-address lookup: log it once, then let the base class end.
        try:
            first = self.rfile.peek(1) if hasattr(self.rfile, "peek") else b"x"
        except OSError:
            first = b""
        if not first and not getattr(self, "_served", False):
            self.server.write_log({"event": "connection-without-request",
                                   "peer": self.client_address[0]})
            self.close_connection = True
            return
        self._served = True
        super().handle_one_request()

    def do_POST(self):
        op = OPS.get(self.path[len(PREFIX):]) if self.path.startswith(PREFIX) else None
        length = self._content_length(MAX_DATA_BODY if op == "WriteBinaryJobBuffer" else MAX_XML_BODY)
        if length is None:
            return
        body = self.rfile.read(length)
        entry = {"path": self.path, "op": op, "headers": self._logged_headers()}
        entry.update(_body_entry(op, body))
        if op is None:
            self._answer_status(HTTPStatus.NOT_FOUND, entry)
            return
        rule = self.server.script.next_action(op)
        action = rule.get("action") if rule else None
        if action == "delay":
            peerkit.pause(float(rule.get("seconds", 1.0)))
        if action == "drop":
            entry["answer"] = "dropped"
            self.server.write_log(entry)
            self.close_connection = True
            return
        if action == "status":
            self._answer_status(int(rule.get("status", 500)), entry)
            return
        if action == "retval":
            self._answer(entry, _response(int(rule.get("retval", 1)), rule.get("message", "")),
                         rule)
            return
        try:
            fields = self._perform(op, body)
            retval, message = 0, ""
        except Refusal as refusal:
            fields, retval, message = {}, refusal.retval, refusal.message
        if action == "no-retval":
            self._answer(entry, "<Response><Message>no result</Message></Response>", rule)
            return
        self._answer(entry, _response(retval, message, fields), rule)

    # -- the five requests -------------------------------------------------

    def _perform(self, op: str, body: bytes) -> dict:
        if op == "WriteBinaryJobBuffer":
            job = self._job(_header_job_id(self.headers.get("VOKJobId")))
            with self.server.lock:
                job.append(body)
                job.save()
            return {}
        request = _parse_request(body)
        if op == "StartJob":
            return self._start(request)
        job = self._job(_decimal_job_id(request.get("VOKJobId")))
        with self.server.lock:
            if op == "SetReleaseKey":
                job.release_key = request.get("ReleaseKey", "")
            elif op == "AddJobInfo":
                job.job_information = request.get("JobInformation", "")
            elif op == "EndJob":
                job.ended = True
                job.cancelled = request.get("Cancel") == "1"
            job.save()
        return {}

    def _start(self, request: dict) -> dict:
        fields = {name: request.get(name) for name in START_FIELDS}
        with self.server.lock:
            job_id = self.server.next_job_id
            self.server.next_job_id += 1
            job = Job(job_id, fields, self.server.store / f"job-{job_id}")
            self.server.jobs[job_id] = job
            job.save()
        return {"VOKJobId": str(job_id)}

    def _job(self, job_id: int) -> Job:
        with self.server.lock:
            job = self.server.jobs.get(job_id)
        if job is None:
            raise Refusal(2, f"Unknown job {job_id}")
        if job.ended:
            raise Refusal(3, f"Job {job_id} has ended")
        return job

    # -- HTTP plumbing -----------------------------------------------------

    def _content_length(self, cap: int) -> int | None:
        text = self.headers.get("Content-Length", "")
        if not text.isdigit() or int(text) > cap:
            self.send_error(HTTPStatus.REQUEST_ENTITY_TOO_LARGE if text.isdigit()
                            else HTTPStatus.LENGTH_REQUIRED)
            self.close_connection = True
            return None
        return int(text)

    def _logged_headers(self) -> dict:
        names = ("Content-Type", "Content-Length", "VOKJobId", "ZV-Target-Url", "ZVAuthInfo")
        return {name: self.headers[name] for name in names if name in self.headers}

    def _answer(self, entry: dict, text: str, rule: dict | None) -> None:
        data = text.encode("utf-8")
        entry["answer"] = text
        self.server.write_log(entry)
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if rule and rule.get("action") == "split":
            self.wfile.flush()
            peerkit.pause(float(rule.get("pause", 0.2)))
        self.wfile.write(data)

    def _answer_status(self, status: int, entry: dict) -> None:
        entry["answer"] = int(status)
        self.server.write_log(entry)
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


def _parse_request(body: bytes) -> dict:
    """The children of "<Request>" as name -> text ("" for an empty element)."""
    if b"<!DOCTYPE" in body or b"<!ENTITY" in body:
        raise Refusal(10, "Declarations are not accepted")
    try:
        root = ET.fromstring(body.decode("utf-8"))
    except (ET.ParseError, UnicodeDecodeError) as error:
        raise Refusal(10, f"Malformed request: {error}") from None
    if root.tag != "Request":
        raise Refusal(10, f"Root element is {root.tag}, not Request")
    return {child.tag: child.text or "" for child in root}


def _decimal_job_id(text: str | None) -> int:
    if not text or not text.isdigit() or len(text) > 10:
        raise Refusal(4, f"Bad VOKJobId {text!r}")
    return int(text)


def _header_job_id(text: str | None) -> int:
    if not text or not _HEX.match(text):
        raise Refusal(4, f"Bad VOKJobId header {text!r}")
    return int(text, 16)


def _response(retval: int, message: str, fields: dict | None = None) -> str:
    parts = [f"<RetVal>{retval}</RetVal>", f"<Message>{escape(message)}</Message>"]
    parts += [f"<{name}>{escape(value)}</{name}>" for name, value in (fields or {}).items()]
    return "<Response>" + "".join(parts) + "</Response>"


def _body_entry(op: str | None, body: bytes) -> dict:
    if op == "WriteBinaryJobBuffer":
        return {"body_bytes": len(body), "body_sha256": hashlib.sha256(body).hexdigest()}
    return {"body": body.decode("utf-8", errors="replace")}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    peerkit.add_common_arguments(parser, port=DEFAULT_PORT, script=True)
    parser.add_argument("--store", type=Path, required=True, help="folder for the received jobs")
    parser.add_argument("--first-job-id", type=int, default=300)
    args = parser.parse_args(argv)
    args.store.mkdir(parents=True, exist_ok=True)
    server = RoutingServer((args.host, args.port), args.store, peerkit.RequestLog(args.log),
                           Script(peerkit.load_script(args.script)), args.first_job_id)
    peerkit.exit_on_sigterm()
    peerkit.announce(server.server_address[1], args.ready_file)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
