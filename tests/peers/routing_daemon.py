#!/usr/bin/env python3
"""Test peer: the local routing daemon, both of its interfaces on one port,
for the capture backend's RPC client, REST job submitter and model records.

Command line:
  routing_daemon.py [--host H] [--port P] [--log FILE] [--ready-file FILE]
                    [--script FILE] [--keys FILE] [--cert-dir DIR --cert KIND]
                    [--jobs-dir DIR]
--host 127.0.0.1 and --port 2938 by default; --port 0 takes any free port.
Once listening the port goes to the ready file and "ready PORT" to stdout.
--cert-dir and --cert name a certificate made by tls_peer.py --make-certs;
without them the daemon makes a throw-away set of its own at start. --keys
names the parameter key and system pass phrase file (the package's
ZVProtocolKeys.cfg by default). --jobs-dir receives every uploaded job as
GUID.job (a temporary folder, removed at exit, by default).

Every connection is served in its own thread; connections are numbered
from 1 in accepting order. The first byte a client sends picks the side:

  0x16 (a TLS handshake)  the REST side: TLS at once, no logon
  anything else           the RPC side: plain HTTP with the in-band TLS
                          upgrade and the logon of kumiro_peer.py (see its
                          docstring: probe, upgrade, agree, mode, credentials)

RPC side. Each request is a POST of a parameter list, NUL-terminated and
perhaps zvdeflate-compressed, whose one top-level sublist "Request" holds
the parameters; it is answered 200 with a parameter list holding the one
sublist "Response". Paths and their default answers ("RetVal" 0 always):
  /System/VOK/PrinterServices/GetWindowsPrinterInfo  the registered
      printer's "Host", "Queue" or "PortNumber", "Model" and "HoldPortOpen"
      ("Y" or "N"); an unknown printer: RetVal 2 and a "Message"
  /System/VOK/PrinterServices/RegisterWindowsPrinter  keeps the printer
  /System/VOK/PrinterServices/DeRegisterPrinter       forgets it
  /System/VOK/PrinterServices/GetPrinters             "Printers": the names
      of the registered printers joined by ","
  /System/VOK/PrinterServices/GetPrinterModels        "Models": the script's
      "models" as the model-list text
  /System/VOK/JobServices/RegisterJob                 "VOKJobId": a new job
  /System/VOK/JobServices/GetNewJobId                 "JobId": a new number
  /System/VOK/JobServices/SetReleaseKey               on a known "VOKJobId"
  /System/VOK/JobServices/AddJobInfo                  on a known "VOKJobId"
  /System/VOK/LocalPortServices/StartJob              "VOKJobId": a new job,
      "ProcessingMask", "JobSize", "MaxPages" 0, "Certificate", "SpoolFile",
      "AccountingInfo", "RulesFile" empty
  /System/VOK/LocalPortServices/EndJob                on a known "VOKJobId"
A request for an unknown job id gets RetVal 3 and a "Message"; a body that
is no "Request" list gets 400; before the logon every request gets 401
(unless the script's "logon" says "required": false). Job ids count from
1001, new spooler numbers from 1.

REST side, every answer with no body unless told:
  POST /inputqueue        the printer's JSON record ("ServerName", "Name",
                          "PortName", "URI"): 201 with "Location:
                          /inputqueue/NAME" (percent-encoded) the first time,
                          303 with the same "Location" after that
  GET  LOCATION           503 while not ready, then 200 with
                          {"TrackingMode": "Track"}; 404 for an unknown one
  PUT  /api/documents/GUID/metadata/1.0
                          the job's JSON metadata: 200, the job (re)started
  PUT  /api/documents/GUID/content/1.0?offset=N
                          one piece of at most 262144 bytes at the offset
                          where the job stands: 200; 404 before the
                          metadata, 409 at another offset, 413 above the size
  PUT  /api/documents/GUID/content/1.0?offset=N&EOF
                          the empty end piece: 200, the job stored whole
                          as GUID.job and its SHA-256 logged
A GUID holds only letters, digits and "-" (at most 64): else 400.

Script (--script FILE, JSON object, every key optional): the keys of
kumiro_peer.py ("upgrade", "demand", "logon", "server", "routes",
"faults") and:
  "rpc"       {NAME: ANSWER or [ANSWER, ...]}, NAME the last part of an RPC
              path ("RegisterJob"); the n-th request of that name gets the
              n-th answer, the last repeats. ANSWER: {"values": {name:
              value, ...} over the default answer's values (a number, a
              text, true/false as -1/0, null to leave one out: {"RetVal":
              7, "Message": "No"} is a refusal), "status": the HTTP status
              (200), "body": a text sent in place of the parameter list,
              "coding": "zvdeflate" to send the answer compressed}.
              What a request does (a job registered, a printer kept) is
              done unless its answer's "RetVal" refuses it.
  "models"    [MODEL, ...]: {"manufacturer", "manufacturer_id",
              "internal_model", "internal_model_id", "model", "model_id"};
              a key left out leaves its parameter out of the record
  "register"  {"status": the status of every registration, "location":
              the "Location" value (null leaves it out)}
  "tracking"  {"mode": the "TrackingMode" value (any JSON value), "modes":
              {printer "Name": its own "TrackingMode" in place of "mode"}, "body":
              a text sent in place of the JSON object, "not_ready": how many
              GETs get 503 first, counted over all queues (0)}
Fault steps: those of kumiro_peer.py, the RPC names, and register,
tracking, metadata, content and end on the REST side; the actions of
kumiro_peer.py (refuse with a "status" such as 500, drop, silence,
close_after_answer, delay) and
  close_mid_piece   read the head and "after" bytes of the body (half of
                    it by default), then reset the connection unanswered

Log (--log), one JSON object a line: the records of kumiro_peer.py (the
"request" record without the body) and
  {"event": "side", "connection": C, "side": "rpc" | "rest"}
  {"event": "client", "connection": C, "rights": R}: who the client runs
   as once its first bytes came, while it waits for the first answer
   (peerkit.client_rights; null when its process cannot be found)
  {"event": "rpc", "connection": C, "request": NAME, "parameters": [[name,
   value], ...], "text": the body without its final NUL, "nul": bool,
   "body_sha256": H of the whole body as sent (inflated)}
  {"event": "rpc_error", "connection": C, "request": NAME, "reason": R}
  {"event": "printer_registered", "printer": NAME, "host": H}
  {"event": "job_registered", "vok_job_id": N, "guid": G, "printer": P,
   "spooler_job_id": N}
  {"event": "release_key_set", "vok_job_id": N, "length": characters}
  {"event": "job_info_added", "vok_job_id": N}
  {"event": "job_ended", "vok_job_id": N, "disposition": the "Disposition"
   number as sent (null when absent), "properties": "JobProperties"}
  {"event": "input_queue", "connection": C, "printer": {record}, "status":
   N, "location": L}
  {"event": "tracking", "connection": C, "location": L, "status": N}
  {"event": "metadata", "connection": C, "guid": G, "fields": {record}}
  {"event": "piece", "connection": C, "guid": G, "offset": N, "length": N,
   "status": N}
  {"event": "job_stored", "guid": G, "size": N, "pieces": N, "sha256": H,
   "file": PATH}
  {"event": "cut", "connection": C, "step": S, "read": N}
The release key's value shows as "(hidden)" in "parameters" and "text"; no
pass phrase or session key is ever logged.

Standard library and the cryptography package; shares no code with the
programs under test.
"""

import argparse
import hashlib
import http
import json
import os
import re
import socket
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_peer  # noqa: E402
import kumiro_peer  # noqa: E402
import peerkit  # noqa: E402
import protocol_token  # noqa: E402
import tls_peer  # noqa: E402
from peerkit import ConnectionEnded  # noqa: E402

DEFAULT_PORT = 2938
TLS_RECORD_START = b"\x16"
MAX_PIECE = 262144
FIRST_JOB_ID = 1001
HIDDEN = "(hidden)"
SECRET_PARAMETERS = ("releasekey",)
GUID = re.compile(r"[A-Za-z0-9-]{1,64}")
DOCUMENT = re.compile(r"/api/documents/([^/?]*)/(metadata|content)/1\.0(?:\?(.*))?$")
INPUT_QUEUE = "/inputqueue"

RPC_PATHS = {
    "/System/VOK/PrinterServices/GetWindowsPrinterInfo": "GetWindowsPrinterInfo",
    "/System/VOK/PrinterServices/RegisterWindowsPrinter": "RegisterWindowsPrinter",
    "/System/VOK/PrinterServices/DeRegisterPrinter": "DeRegisterPrinter",
    "/System/VOK/PrinterServices/GetPrinters": "GetPrinters",
    "/System/VOK/PrinterServices/GetPrinterModels": "GetPrinterModels",
    "/System/VOK/JobServices/RegisterJob": "RegisterJob",
    "/System/VOK/JobServices/GetNewJobId": "GetNewJobId",
    "/System/VOK/JobServices/SetReleaseKey": "SetReleaseKey",
    "/System/VOK/JobServices/AddJobInfo": "AddJobInfo",
    "/System/VOK/LocalPortServices/StartJob": "StartJob",
    "/System/VOK/LocalPortServices/EndJob": "EndJob",
}
REST_STEPS = ("register", "tracking", "metadata", "content", "end")
MODEL_FIELDS = [("manufacturer", "Model Info Manufacturer"), ("manufacturer_id", "Model Info Manufacturer ID"),
                ("internal_model", "Model Info Internal Model"),
                ("internal_model_id", "Model Info Internal Model ID"), ("model", "Model Info Model"),
                ("model_id", "Model Info ModelID")]


# -- parameter-list text ------------------------------------------------------

class ListError(ValueError):
    """The text is no parameter list."""


ESCAPES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", "'": "&apos;", '"': "&quot;"}
NAMED = {b"gt": b">", b"lt": b"<", b"amp": b"&", b"apos": b"'", b"quot": b'"'}


def escape(text):
    return "".join(ESCAPES.get(char, char) for char in text)


def value_text(value):
    if isinstance(value, bool):
        return "-1" if value else "0"
    return str(value)


def encode_list(entries):
    """The text of [(name, value or [entries]), ...]."""
    out = []
    for name, value in entries:
        inner = encode_list(value) if isinstance(value, list) else escape(value_text(value))
        out.append("<%s>%s</%s>" % (name, inner, name))
    return "".join(out)


def unescape(raw):
    """The bytes of a value with its entities replaced; an entity still open
    at the end is dropped."""
    out = bytearray()
    position = 0
    while position < len(raw):
        amp = raw.find(b"&", position)
        if amp < 0:
            out += raw[position:]
            break
        out += raw[position:amp]
        end = raw.find(b";", amp)
        if end < 0:
            break
        out += entity(raw[amp + 1:end])
        position = end + 1
    return bytes(out)


def entity(name):
    if name in NAMED:
        return NAMED[name]
    number = None
    if name[:2] in (b"#x", b"#X") and re.fullmatch(rb"[0-9A-Fa-f]+", name[2:]):
        number = int(name[2:], 16)
    elif name[:1] == b"#" and re.fullmatch(rb"[0-9]+", name[1:]):
        number = int(name[1:])
    if number is None or number > 255:
        raise ListError("bad entity &%s;" % name.decode("latin-1"))
    return bytes([number])


class ListReader:
    """Reads the elements of a parameter list into [(name, value or
    [entries]), ...]; values are texts."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def skip_blanks(self):
        while self.at < len(self.data) and self.data[self.at:self.at + 1].isspace():
            self.at += 1

    def expect(self, token):
        if not self.data.startswith(token, self.at):
            raise ListError("expected %r at %d" % (token, self.at))
        self.at += len(token)

    def name(self):
        end = self.data.find(b">", self.at)
        name = self.data[self.at:end]
        if end < 0 or not name or b"<" in name:
            raise ListError("bad tag at %d" % self.at)
        self.at = end + 1
        return name.decode("utf-8")

    def entries(self):
        """Elements up to the end of the text or an enclosing end tag."""
        found, seen = [], set()
        self.skip_blanks()
        while self.at < len(self.data) and not self.data.startswith(b"</", self.at):
            name, value = self.element()
            if name.lower() in seen:
                raise ListError("duplicate name %r" % name)
            seen.add(name.lower())
            found.append((name, value))
            self.skip_blanks()
        return found

    def element(self):
        self.expect(b"<")
        name = self.name()
        start = self.at
        self.skip_blanks()
        if self.data.startswith(b"<", self.at) and not self.data.startswith(b"</", self.at):
            value = self.entries()
        else:
            self.at = self.data.find(b"<", start)
            if self.at < 0:
                raise ListError("element %r not closed" % name)
            if b">" in self.data[start:self.at]:
                raise ListError("\">\" in the value of %r" % name)
            value = unescape(self.data[start:self.at]).decode("utf-8")
        self.expect(b"</")
        if self.name().lower() != name.lower():
            raise ListError("element %r closed by another name" % name)
        return name, value

    def whole(self):
        found = self.entries()
        if self.at != len(self.data):
            raise ListError("text after the last element")
        return found


def decode_list(data):
    """The entries of a parameter list, read up to its first NUL."""
    return ListReader(data.split(b"\0", 1)[0]).whole()


def lookup(entries, name):
    """The value of the named entry (case ignored), or None."""
    return next((value for key, value in entries if key.lower() == name.lower()), None)


def model_list_text(models):
    """The "Models" text: one sublist "itemN" per model."""
    items = []
    for index, model in enumerate(models):
        fields = [(name, model[key]) for key, name in MODEL_FIELDS if key in model]
        items.append(("item%d" % index, fields))
    return encode_list(items)


def hidden(entries):
    return [[name, HIDDEN if name.lower() in SECRET_PARAMETERS else value] for name, value in entries]


def hidden_text(text):
    for secret in SECRET_PARAMETERS:
        text = re.sub(r"(?is)(<%s>).*?(</%s>)" % (secret, secret), r"\g<1>%s\g<2>" % HIDDEN, text)
    return text


# -- what the daemon knows ----------------------------------------------------

class Job:
    def __init__(self, guid, folder):
        self.guid = guid
        self.path = os.path.join(folder, guid + ".job")
        self.file = open(self.path, "wb")
        self.size = 0
        self.pieces = 0
        self.sha = hashlib.sha256()
        self.done = False

    def add(self, piece):
        self.file.write(piece)
        self.sha.update(piece)
        self.size += len(piece)
        self.pieces += 1

    def finish(self):
        self.file.close()
        self.done = True


class State:
    """Printers, registered jobs, input queues and uploads, shared by every
    connection's thread."""

    def __init__(self, jobs_dir):
        self.lock = threading.Lock()
        self.printers = {}
        self.job_ids = {}
        self.next_job_id = FIRST_JOB_ID
        self.next_spooler_id = 1
        self.queues = {}
        self.tracking_asked = 0
        self.uploads = {}
        self.jobs_dir = jobs_dir

    def new_job(self, record):
        with self.lock:
            job_id = self.next_job_id
            self.next_job_id += 1
            self.job_ids[job_id] = record
            return job_id

    def new_spooler_id(self):
        with self.lock:
            number = self.next_spooler_id
            self.next_spooler_id += 1
            return number

    def knows_job(self, text):
        with self.lock:
            return text is not None and text.isdigit() and int(text) in self.job_ids


class PeekingReader(kumiro_peer.Reader):
    """The connection's reader, able to look at the next request line
    without taking it."""

    def peek_line(self):
        while b"\n" not in self.pending and len(self.pending) < kumiro_peer.MAX_LINE and self._fill():
            pass
        return bytes(self.pending.split(b"\r\n", 1)[0])


# -- the daemon ---------------------------------------------------------------

class RoutingDaemon(kumiro_peer.KumiroPeer):
    def __init__(self, script, keys, tls_context, log, jobs_dir):
        faults = script.get("faults", [])
        super().__init__(dict(script, faults=[f for f in faults if f["action"] != "close_mid_piece"]),
                         keys, tls_context, log)
        self.cuts = kumiro_peer.Faults([f for f in faults if f["action"] == "close_mid_piece"])
        self.logon.setdefault("required", True)
        self.rpc_answers = peerkit.ScriptedAnswers(script.get("rpc", {}))
        self.models = script.get("models", [])
        self.register = script.get("register", {})
        self.tracking = script.get("tracking", {})
        self.state = State(jobs_dir)
        self.sides = {}
        self.rpc_defaults = {
            "GetWindowsPrinterInfo": self.printer_info, "RegisterWindowsPrinter": self.register_printer,
            "DeRegisterPrinter": self.deregister_printer, "GetPrinters": self.printers,
            "GetPrinterModels": lambda *_: [("Models", model_list_text(self.models))],
            "RegisterJob": self.register_job, "GetNewJobId": self.new_spooler_number,
            "SetReleaseKey": self.set_release_key, "AddJobInfo": self.add_job_info,
            "StartJob": self.start_job, "EndJob": self.end_job}
        self.handlers.update({name: self.answer_rpc for name in RPC_PATHS.values()})
        self.handlers.update({"register": self.answer_register, "tracking": self.answer_tracking,
                              "metadata": self.answer_metadata, "content": self.answer_content,
                              "end": self.answer_content})

    # -- the two sides --------------------------------------------------------

    def serve(self, sock, number):
        sock.settimeout(kumiro_peer.READ_TIMEOUT)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except OSError:
            first = b""
        self.sides[number] = "rest" if first == TLS_RECORD_START else "rpc"
        if first:
            self.log.write(event="client", connection=number, rights=peerkit.client_rights(sock))
        super().serve(sock, number)

    def exchange(self, connection):
        if not hasattr(connection, "side"):
            self.open_side(connection)
        self.cut_if_scripted(connection)
        return super().exchange(connection)

    def open_side(self, connection):
        connection.side = self.sides.pop(connection.number)
        connection.reader = PeekingReader(connection.sock)
        self.log.write(event="side", connection=connection.number, side=connection.side)
        if connection.side == "rest":
            try:
                version = connection.start_tls(self.tls_context)
            except OSError as error:
                raise ConnectionEnded("TLS handshake failed: %s" % error)
            self.log.write(event="handshake", connection=connection.number, version=version)

    def step_of(self, request):
        return self.step_of_line(request.method, request.path) or super().step_of(request)

    @staticmethod
    def step_of_line(method, path):
        if path in RPC_PATHS:
            return RPC_PATHS[path]
        if method == "POST" and path == INPUT_QUEUE:
            return "register"
        if method == "GET" and path.startswith(INPUT_QUEUE + "/"):
            return "tracking"
        match = DOCUMENT.match(path)
        if method == "PUT" and match:
            if match.group(2) == "metadata":
                return "metadata"
            return "end" if "EOF" in (match.group(3) or "").split("&") else "content"
        return None

    def answer(self, connection, request, step, fault):
        side = "rpc" if step in RPC_PATHS.values() else "rest" if step in REST_STEPS else connection.side
        if side != connection.side:
            return kumiro_peer.status_only(404, "Not On This Side")
        return super().answer(connection, request, step, fault)

    # -- a connection cut in the middle of a piece ----------------------------

    def cut_if_scripted(self, connection):
        if not self.cuts.rules:
            return
        parts = connection.reader.peek_line().decode("latin-1").split(" ")
        step = self.step_of_line(parts[0], parts[1]) if len(parts) == 3 else None
        rule = self.cuts.match(step, parts[1] if len(parts) == 3 else None)
        if rule is None:
            return
        _, headers = http_peer.read_head(connection.reader)
        length = int(http_peer.field(headers, "Content-Length") or 0)
        taken = len(connection.reader.read(min(length, int(rule.get("after", length // 2)))))
        self.log.write(event="cut", connection=connection.number, step=step, read=taken)
        connection.reader.close()
        connection.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
        connection.sock.close()
        raise ConnectionEnded("cut in the middle of the body")

    # -- RPC ------------------------------------------------------------------

    def answer_rpc(self, connection, request, fault):
        name = RPC_PATHS[request.path]
        if self.logon.get("required") and not connection.logged_on:
            return status(401)
        parameters = self.read_rpc(connection, name, request.body)
        if parameters is None:
            return status(400)
        scripted = self.rpc_answers.next(name)
        refused = scripted.get("values", {}).get("RetVal", 0) not in (0, None)
        values = [] if refused else self.rpc_defaults[name](parameters)
        form = dict(status(int(scripted.get("status", 200))),
                    body=scripted.get("body", encode_list([("Response", self.response(values, scripted))])))
        return dict(form, coding=scripted["coding"]) if "coding" in scripted else form

    def read_rpc(self, connection, name, body):
        """The request's parameters, logged; None when the body is no
        "Request" list."""
        try:
            parameters = self.request_parameters(body)
            text = body.split(b"\0", 1)[0].decode("utf-8")
        except (ListError, UnicodeDecodeError) as error:
            self.log.write(event="rpc_error", connection=connection.number, request=name, reason=str(error))
            return None
        self.log.write(event="rpc", connection=connection.number, request=name, parameters=hidden(parameters),
                       text=hidden_text(text), nul=body.endswith(b"\0"), body_sha256=hashlib.sha256(body).hexdigest())
        return parameters

    @staticmethod
    def request_parameters(body):
        entries = decode_list(body)
        name, inner = entries[0] if len(entries) == 1 else ("", None)
        # A request without parameters is written as an empty element.
        if name.lower() != "request" or not (inner == "" or isinstance(inner, list)):
            raise ListError("the body is not one \"Request\" list")
        return inner or []

    @staticmethod
    def response(values, scripted):
        merged = dict([("RetVal", 0)] + values)
        merged.update(scripted.get("values", {}))
        return [(name, value) for name, value in merged.items() if value is not None]

    def printer_info(self, parameters):
        name = lookup(parameters, "Printer")
        with self.state.lock:
            printer = self.state.printers.get(name)
        if printer is None:
            return refusal(2, "Unknown printer '%s'" % name)
        place = [("Queue", printer["Queue"])] if printer.get("Queue") else \
            [("PortNumber", printer.get("PortNumber", "9100"))]
        hold = "Y" if printer.get("HoldPortOpen") not in (None, "0") else "N"
        return [("Host", printer.get("Host", "")), *place, ("Model", printer.get("Model", "")),
                ("HoldPortOpen", hold)]

    def register_printer(self, parameters):
        record = {name: value for name, value in parameters if isinstance(value, str)}
        with self.state.lock:
            self.state.printers[record.get("Printer")] = record
        self.log.write(event="printer_registered", printer=record.get("Printer"), host=record.get("Host"))
        return []

    def deregister_printer(self, parameters):
        with self.state.lock:
            self.state.printers.pop(lookup(parameters, "Printer"), None)
        return []

    def printers(self, parameters):
        with self.state.lock:
            return [("Printers", ",".join(name for name in self.state.printers if name))]

    def register_job(self, parameters):
        record = {"guid": lookup(parameters, "VOKJobGUID"), "printer": lookup(parameters, "Printer"),
                  "spooler_job_id": lookup(parameters, "JobId")}
        job_id = self.state.new_job(record)
        self.log.write(event="job_registered", vok_job_id=job_id, **record)
        return [("VOKJobId", job_id)]

    def new_spooler_number(self, parameters):
        return [("JobId", self.state.new_spooler_id())]

    def on_known_job(self, parameters, then):
        job_id = lookup(parameters, "VOKJobId")
        if not self.state.knows_job(job_id):
            return refusal(3, "Unknown job %s" % job_id)
        then(int(job_id))
        return []

    def set_release_key(self, parameters):
        key = lookup(parameters, "ReleaseKey") or ""
        return self.on_known_job(parameters, lambda job_id: self.log.write(
            event="release_key_set", vok_job_id=job_id, length=len(key)))

    def add_job_info(self, parameters):
        return self.on_known_job(parameters, lambda job_id: self.log.write(event="job_info_added",
                                                                           vok_job_id=job_id))

    def start_job(self, parameters):
        job_id = self.state.new_job({"printer": lookup(parameters, "Printer")})
        return [("VOKJobId", job_id), ("ProcessingMask", 0), ("JobSize", 0), ("MaxPages", 0), ("Certificate", ""),
                ("SpoolFile", ""), ("AccountingInfo", ""), ("RulesFile", "")]

    def end_job(self, parameters):
        disposition = lookup(parameters, "Disposition")
        return self.on_known_job(parameters, lambda job_id: self.log.write(
            event="job_ended", vok_job_id=job_id, properties=lookup(parameters, "JobProperties"),
            disposition=int(disposition) if disposition is not None and disposition.isdigit() else disposition))


    # -- REST -----------------------------------------------------------------

    def answer_register(self, connection, request, fault):
        record = json_object(request.body)
        name = record.get("Name") if record else None
        if not isinstance(name, str) or not name:
            return status(400)
        location = self.register.get("location", INPUT_QUEUE + "/" + urllib.parse.quote(name, safe=""))
        with self.state.lock:
            known = location in self.state.queues
            if location is not None:
                self.state.queues[location] = record
        code = int(self.register.get("status", 303 if known else 201))
        self.log.write(event="input_queue", connection=connection.number, printer=record, status=code,
                       location=location)
        return status(code, [["Location", location]] if location is not None else [])

    def answer_tracking(self, connection, request, fault):
        with self.state.lock:
            known = request.path in self.state.queues
            printer = self.state.queues.get(request.path, {}).get("Name")
            asked = self.state.tracking_asked
            self.state.tracking_asked += known
        code = 404 if not known else 503 if asked < int(self.tracking.get("not_ready", 0)) else 200
        self.log.write(event="tracking", connection=connection.number, location=request.path, status=code)
        if code != 200:
            return status(code)
        mode = self.tracking.get("modes", {}).get(printer, self.tracking.get("mode", "Track"))
        body = self.tracking.get("body", json.dumps({"TrackingMode": mode}))
        return dict(status(200, [["Content-Type", "application/json"]]), body=body)

    def answer_metadata(self, connection, request, fault):
        guid = DOCUMENT.match(request.path).group(1)
        fields = json_object(request.body)
        if not GUID.fullmatch(guid) or fields is None:
            return status(400)
        with self.state.lock:
            earlier = self.state.uploads.get(guid)
            if earlier is not None and not earlier.done:
                earlier.finish()
            self.state.uploads[guid] = Job(guid, self.state.jobs_dir)
        self.log.write(event="metadata", connection=connection.number, guid=guid, fields=fields)
        return status(200)

    def answer_content(self, connection, request, fault):
        guid, _, query = DOCUMENT.match(request.path).group(1, 2, 3)
        words = (query or "").split("&")
        offset = words[0][len("offset="):] if words[0].startswith("offset=") else ""
        end = "EOF" in words[1:]
        with self.state.lock:
            job = self.state.uploads.get(guid) if GUID.fullmatch(guid) else None
        code = self.piece_status(guid, job, offset, end, request.body)
        self.log.write(event="piece", connection=connection.number, guid=guid,
                       offset=int(offset) if offset.isdigit() else offset, length=len(request.body), status=code)
        if code == 200:
            self.store_piece(job, end, request.body)
        return status(code)

    @staticmethod
    def piece_status(guid, job, offset, end, body):
        if not GUID.fullmatch(guid) or not offset.isdigit() or (end and body):
            return 400
        if job is None:
            return 404
        if job.done or int(offset) != job.size:
            return 409
        return 413 if len(body) > MAX_PIECE else 200

    def store_piece(self, job, end, body):
        if not end:
            job.add(body)
            return
        job.finish()
        self.log.write(event="job_stored", guid=job.guid, size=job.size, pieces=job.pieces,
                       sha256=job.sha.hexdigest(), file=job.path)


def refusal(code, message):
    return [("RetVal", code), ("Message", message)]


def json_object(body):
    """The body as a JSON object, or None."""
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None


def status(code, headers=()):
    try:
        reason = http.HTTPStatus(code).phrase
    except ValueError:
        reason = "Scripted"
    return kumiro_peer.status_only(code, reason, headers)


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=DEFAULT_PORT, script=True)
    parser.add_argument("--keys", default=protocol_token.DEFAULT_KEYS)
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert", choices=tls_peer.KINDS, default="trusted")
    parser.add_argument("--jobs-dir")
    return parser.parse_args(argv)


def main(argv):
    options = parse_options(argv)
    script = peerkit.load_script(options.script) or {}
    with tempfile.TemporaryDirectory() as scratch:
        if not options.cert_dir:
            options.cert_dir = os.path.join(scratch, "certificates")
            tls_peer.make_certificates(options.cert_dir)
        jobs_dir = options.jobs_dir or os.path.join(scratch, "jobs")
        os.makedirs(jobs_dir, exist_ok=True)
        daemon = RoutingDaemon(script, protocol_token.load_keys(options.keys),
                               tls_peer.server_context(options.cert_dir, options.cert),
                               peerkit.RequestLog(options.log), jobs_dir)
        kumiro_peer.serve_forever(daemon, options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
