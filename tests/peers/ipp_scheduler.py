"""A print scheduler's local socket as far as a backend's question goes:
IPP (RFC 8010, 8011) over HTTP/1.1 on a Unix stream socket. Each connection
brings one POST of an IPP request: Get-Printer-Attributes (the destination's
policy and last change) or Get-Job-Attributes (when, where and for whom the
job was accepted). The n-th Get-Printer-Attributes is handled by the n-th behaviour
of --answers, the n-th Get-Job-Attributes by the n-th of --jobs, the last
one again after that:

  silent    reads the request, then sends nothing until the client closes
  close     reads the request and closes without a byte of answer
  busy      answers HTTP 503 Service Unavailable
  absent    answers 200 with IPP status client-error-not-found (0x0406)
  <name>    (--answers) answers 200 with IPP status successful-ok (0x0000)
            and a printer attributes group that holds printer-op-policy =
            <name> (nameWithoutLanguage) and printer-config-change-time =
            CHANGED (integer)
  accepted  (--jobs; the default) answers successful-ok with a job
            attributes group of a job of USER's accepted as the answer
            goes out (time-at-creation: the time then, long after CHANGED,
            and after the asking backend's parent started) on the
            destination the last Get-Printer-Attributes named (printer-uri
            and job-printer-uri), job-originating-user-name = USER
            (nameWithoutLanguage)
  before    (--jobs) the same, accepted in the second of CHANGED
  user-case (--jobs) as accepted, with a second user attribute of the same
            value whose name differs in letter case only,
            Job-Originating-User-Name
  user-twice (--jobs) as accepted, job-originating-user-name given twice
  no-user   (--jobs) as accepted, without job-originating-user-name

Usage: ipp_scheduler.py --socket PATH --answers '["silent", "authenticated"]'
[--jobs '["accepted"]'] [--user USER] [--log FILE] [--ready-file FILE].
USER is daemon unless given. The socket is made (anew) at PATH, open to
every user. Ready once it listens (the ready file then holds 0).

Log records, one per connection: {"event": "question", "connection": n,
"operation": int, "printer-uri": str, "job-id": int (Get-Job-Attributes
only), "requested": [str], "answer": str}; a request that does not parse
has "error" in place of the IPP fields.

Standard library only; shares no code with the programs under test.
"""

import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402

HEADER_LIMIT = 16 * 1024
BODY_LIMIT = 64 * 1024
# IPP delimiter and value tags (RFC 8010 3.5).
OPERATION_GROUP = 0x01
JOB_GROUP = 0x02
PRINTER_GROUP = 0x04
END_OF_ATTRIBUTES = 0x03
INTEGER = 0x21
URI = 0x45
NAME_WITHOUT_LANGUAGE = 0x42
CHARSET = 0x47
NATURAL_LANGUAGE = 0x48
SUCCESSFUL_OK = 0x0000
NOT_FOUND = 0x0406
GET_JOB_ATTRIBUTES = 0x0009
# When every destination last changed (seconds since the epoch).
CHANGED = 1_797_000_000


def read_request(conn):
    """The HTTP header's bytes and the body its Content-Length gives."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece or len(data) > HEADER_LIMIT:
            raise ValueError("the request ends before its header does")
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length > BODY_LIMIT:
        raise ValueError("the request's body is too long")
    while len(body) < length:
        piece = conn.recv(length - len(body))
        if not piece:
            raise ValueError("the request ends before its body does")
        body += piece
    return head, body[:length]


def parse_ipp(body):
    """Operation, request id and the attributes (name -> values) of a request."""
    if len(body) < 9:
        raise ValueError("the IPP request is cut short")
    _version, operation, request_id = struct.unpack(">HHI", body[:8])
    attributes = {}
    at = 8
    name = None
    while True:
        if at >= len(body):
            raise ValueError("the IPP request has no end tag")
        tag = body[at]
        at += 1
        if tag == END_OF_ATTRIBUTES:
            return operation, request_id, attributes
        if tag < 0x10:
            continue
        (name_length,) = struct.unpack(">H", body[at:at + 2])
        given = body[at + 2:at + 2 + name_length].decode()
        at += 2 + name_length
        (value_length,) = struct.unpack(">H", body[at:at + 2])
        raw = body[at + 2:at + 2 + value_length]
        value = struct.unpack(">i", raw)[0] if tag == INTEGER and value_length == 4 else raw.decode()
        at += 2 + value_length
        if given:  # an empty name adds a value to the attribute before
            name = given
        attributes.setdefault(name, []).append(value)


def attribute(tag, name, value):
    name = name.encode()
    value = struct.pack(">i", value) if tag == INTEGER else value.encode()
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value


def printer_group(policy):
    return bytes([PRINTER_GROUP]) + attribute(NAME_WITHOUT_LANGUAGE, "printer-op-policy", policy) + \
        attribute(INTEGER, "printer-config-change-time", CHANGED)


def job_group(created, destination_uri, users):
    """The job's attributes; users: the (name, value) of each user attribute."""
    return bytes([JOB_GROUP]) + attribute(INTEGER, "time-at-creation", created) + \
        attribute(URI, "printer-uri", destination_uri) + attribute(URI, "job-printer-uri", destination_uri) + \
        b"".join(attribute(NAME_WITHOUT_LANGUAGE, name, value) for name, value in users)


def job_users(behaviour, user):
    """The user attributes a job answer of that behaviour names."""
    own = ("job-originating-user-name", user)
    return {"user-case": [own, ("Job-Originating-User-Name", user)], "user-twice": [own, own],
            "no-user": []}.get(behaviour, [own])


def ipp_answer(request_id, status, group=b""):
    body = struct.pack(">BBHI", 2, 0, status, request_id) + bytes([OPERATION_GROUP])
    body += attribute(CHARSET, "attributes-charset", "utf-8")
    body += attribute(NATURAL_LANGUAGE, "attributes-natural-language", "en")
    body += group + bytes([END_OF_ATTRIBUTES])
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n" % len(body)) + body


def wait_for_close(conn):
    while conn.recv(4096):
        pass


class Script:
    """Which behaviour answers the next request of each operation, and the
    destination the last Get-Printer-Attributes named."""

    def __init__(self, answers, jobs, user):
        self.user = user
        self._lock = threading.Lock()
        self._behaviours = {False: answers, True: jobs}
        self._counts = {False: 0, True: 0}
        self.destination = ""

    def next(self, is_job, printer_uri):
        with self._lock:
            behaviours = self._behaviours[is_job]
            self._counts[is_job] += 1
            if not is_job:
                self.destination = printer_uri
            return behaviours[min(self._counts[is_job], len(behaviours)) - 1], self.destination


def answer(conn, behaviour, request_id, is_job, destination, user):
    if behaviour == "silent":
        wait_for_close(conn)
    elif behaviour == "busy":
        conn.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    elif behaviour == "absent":
        conn.sendall(ipp_answer(request_id, NOT_FOUND))
    elif behaviour != "close" and is_job:
        created = CHANGED if behaviour == "before" else int(time.time())
        conn.sendall(ipp_answer(request_id, SUCCESSFUL_OK, job_group(created, destination,
                                                                     job_users(behaviour, user))))
    elif behaviour != "close":
        conn.sendall(ipp_answer(request_id, SUCCESSFUL_OK, printer_group(behaviour)))


def serve(conn, number, script, log):
    with conn:
        try:
            _head, body = read_request(conn)
            operation, request_id, attributes = parse_ipp(body)
        except (ValueError, UnicodeDecodeError, struct.error, OSError) as error:
            log.write(event="question", connection=number, error=str(error))
            return
        is_job = operation == GET_JOB_ATTRIBUTES
        printer_uri = attributes.get("printer-uri", [""])[0]
        behaviour, destination = script.next(is_job, printer_uri)
        job = {"job-id": attributes.get("job-id", [0])[0]} if is_job else {}
        log.write(event="question", connection=number, operation=operation,
                  **{"printer-uri": printer_uri, **job,
                     "requested": attributes.get("requested-attributes", []), "answer": behaviour})
        try:
            answer(conn, behaviour, request_id, is_job, destination, script.user)
        except OSError:
            pass  # the client went first


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True)
    parser.add_argument("--answers", required=True, type=json.loads)
    parser.add_argument("--jobs", default='["accepted"]', type=json.loads)
    parser.add_argument("--user", default="daemon")
    peerkit.add_common_arguments(parser)
    options = parser.parse_args()
    for behaviours in (options.answers, options.jobs):
        if not isinstance(behaviours, list) or not behaviours or not all(isinstance(b, str) and b for b in behaviours):
            parser.error("--answers and --jobs are JSON lists of behaviours")
    script = Script(options.answers, options.jobs, options.user)
    log = peerkit.RequestLog(options.log)
    peerkit.exit_on_sigterm()
    if os.path.lexists(options.socket):
        os.unlink(options.socket)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(options.socket)
    os.chmod(options.socket, 0o777)
    server.listen(16)
    peerkit.announce(0, options.ready_file)
    for number in range(1, sys.maxsize):
        conn, _ = server.accept()
        peerkit.serve_in_thread(serve, conn, number, script, log)


if __name__ == "__main__":
    main()
