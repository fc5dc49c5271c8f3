"""A print scheduler's local socket as far as a backend's one question goes:
IPP (RFC 8010, 8011) over HTTP/1.1 on a Unix stream socket. Each connection
brings one POST of an IPP Get-Printer-Attributes request; the n-th
connection is handled by the n-th behaviour of --answers, the last one again
after that:

  silent  reads the request, then sends nothing until the client closes
  close   reads the request and closes without a byte of answer
  busy    answers HTTP 503 Service Unavailable
  absent  answers 200 with IPP status client-error-not-found (0x0406)
  <name>  answers 200 with IPP status successful-ok (0x0000) and a printer
          attributes group that holds printer-op-policy = <name>
          (nameWithoutLanguage)

Usage: ipp_scheduler.py --socket PATH --answers '["silent", "authenticated"]'
[--log FILE] [--ready-file FILE]. The socket is made (anew) at PATH, open to
every user. Ready once it listens (the ready file then holds 0).

Log records, one per connection: {"event": "question", "connection": n,
"operation": int, "printer-uri": str, "requested": [str], "answer": str}; a
request that does not parse has "error" in place of the IPP fields.

Standard library only; shares no code with the programs under test.
"""

import argparse
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402

HEADER_LIMIT = 16 * 1024
BODY_LIMIT = 64 * 1024
# IPP delimiter and value tags (RFC 8010 3.5).
OPERATION_GROUP = 0x01
PRINTER_GROUP = 0x04
END_OF_ATTRIBUTES = 0x03
NAME_WITHOUT_LANGUAGE = 0x42
CHARSET = 0x47
NATURAL_LANGUAGE = 0x48
SUCCESSFUL_OK = 0x0000
NOT_FOUND = 0x0406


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
        value = body[at + 2:at + 2 + value_length].decode()
        at += 2 + value_length
        if given:  # an empty name adds a value to the attribute before
            name = given
        attributes.setdefault(name, []).append(value)


def attribute(tag, name, value):
    name, value = name.encode(), value.encode()
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value


def ipp_answer(request_id, status, policy=None):
    body = struct.pack(">BBHI", 2, 0, status, request_id) + bytes([OPERATION_GROUP])
    body += attribute(CHARSET, "attributes-charset", "utf-8")
    body += attribute(NATURAL_LANGUAGE, "attributes-natural-language", "en")
    if policy is not None:
        body += bytes([PRINTER_GROUP]) + attribute(NAME_WITHOUT_LANGUAGE, "printer-op-policy", policy)
    body += bytes([END_OF_ATTRIBUTES])
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n" % len(body)) + body


def wait_for_close(conn):
    while conn.recv(4096):
        pass


def answer(conn, behaviour, request_id):
    if behaviour == "silent":
        wait_for_close(conn)
    elif behaviour == "busy":
        conn.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    elif behaviour == "absent":
        conn.sendall(ipp_answer(request_id, NOT_FOUND))
    elif behaviour != "close":
        conn.sendall(ipp_answer(request_id, SUCCESSFUL_OK, behaviour))


def serve(conn, number, behaviour, log):
    with conn:
        try:
            _head, body = read_request(conn)
            operation, request_id, attributes = parse_ipp(body)
        except (ValueError, UnicodeDecodeError, struct.error, OSError) as error:
            log.write(event="question", connection=number, error=str(error), answer=behaviour)
            return
        log.write(event="question", connection=number, operation=operation,
                  **{"printer-uri": attributes.get("printer-uri", [""])[0],
                     "requested": attributes.get("requested-attributes", []), "answer": behaviour})
        try:
            answer(conn, behaviour, request_id)
        except OSError:
            pass  # the client went first


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True)
    parser.add_argument("--answers", required=True, type=json.loads)
    peerkit.add_common_arguments(parser)
    options = parser.parse_args()
    behaviours = options.answers if isinstance(options.answers, list) else [options.answers]
    if not behaviours or not all(isinstance(b, str) and b for b in behaviours):
        parser.error("--answers is a JSON list of behaviours")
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
        behaviour = behaviours[min(number, len(behaviours)) - 1]
        peerkit.serve_in_thread(serve, conn, number, behaviour, log)


if __name__ == "__main__":
    main()
