"""A hand-made IPP Print-Job over cupsd's local socket, as a hostile local
user could send it: every attribute is the client's to choose, the
requesting-user-name among them, and so is the HTTP Authorization line.
Standard library only, sharing nothing with the programs under test.

As a command (run as the user who sends it):
  ippclient.py [--job-attribute NAME=TYPE:VALUE]... SOCKET QUEUE USER_NAME TITLE DOCUMENT [AUTHORIZATION]
prints the HTTP status code and, for a 200, the IPP status code (hex) and
the job id, blank-separated, e.g. "200 0x0000 7" (DOCUMENT "-": standard
input). Each --job-attribute
(TYPE integer, uri, keyword or name) goes into a job attributes group
after the operation's, in the order given (a name given twice is sent
twice), as a submitter may plant it.
  ippclient.py --set-job JOB [--job-attribute ...] SOCKET USER_NAME [AUTHORIZATION]
sends Set-Job-Attributes for the job instead, as the user named, with the
attributes in its job group; it prints the HTTP and IPP status codes.
  ippclient.py --create-local-printer NAME DEVICE_URI SOCKET USER_NAME
sends CUPS-Create-Local-Printer (which cupsd lets every local user send)
for a printer of that name at that IPP address; it prints the HTTP and IPP
status codes.
  ippclient.py --message SOCKET [AUTHORIZATION]
sends the IPP message on standard input as it stands, built with this
module by a script that runs the command as the user who sends it; it
prints the HTTP status code and the answer's body in hex.

As a module it also builds Create-Job and Send-Document with attributes
planted in either group, and reads an answer's attributes in their order
(`answer_attributes`), for scripts such as case_variants.py."""

import argparse
import socket
import struct
import sys

PRINT_JOB = 0x0002
CREATE_JOB = 0x0005
SEND_DOCUMENT = 0x0006
GET_JOB_ATTRIBUTES = 0x0009
GET_PRINTER_ATTRIBUTES = 0x000B
SET_PRINTER_ATTRIBUTES = 0x0013
_SET_JOB_ATTRIBUTES = 0x0014
_CREATE_LOCAL_PRINTER = 0x4028
_OPERATION_GROUP = 0x01
JOB_GROUP = 0x02
_END = 0x03
PRINTER_GROUP = 0x04
_INTEGER, _BOOLEAN, _URI, _CHARSET, _LANGUAGE, _MIME, _NAME, _KEYWORD = 0x21, 0x22, 0x45, 0x47, 0x48, 0x49, 0x42, 0x44
_TYPES = {"integer": _INTEGER, "uri": _URI, "keyword": _KEYWORD, "name": _NAME}
_TYPE_NAMES = {tag: kind for kind, tag in _TYPES.items()}
_REQUEST_ID = 1
_TIMEOUT = 30.0


def _attribute(tag: int, name: str, value: bytes) -> bytes:
    encoded = name.encode()
    return struct.pack(">BH", tag, len(encoded)) + encoded + struct.pack(">H", len(value)) + value


def job_attribute(text: str) -> tuple[int, str, bytes]:
    """NAME=TYPE:VALUE as an attribute (tag, name, value bytes)."""
    name, _, typed = text.partition("=")
    kind, _, value = typed.partition(":")
    if not name or kind not in _TYPES:
        raise ValueError(f"not NAME=TYPE:VALUE with a TYPE of {sorted(_TYPES)}: {text!r}")
    tag = _TYPES[kind]
    return tag, name, struct.pack(">i", int(value)) if tag == _INTEGER else value.encode()


def _job_group(attributes: list[tuple[int, str, bytes]], group: int = JOB_GROUP) -> bytes:
    if not attributes:
        return b""
    return bytes([group]) + b"".join(_attribute(*attribute) for attribute in attributes)


def _operation_start(operation: int) -> bytes:
    return (struct.pack(">BBHI", 2, 0, operation, _REQUEST_ID) + bytes([_OPERATION_GROUP]) +
            _attribute(_CHARSET, "attributes-charset", b"utf-8") +
            _attribute(_LANGUAGE, "attributes-natural-language", b"en"))


def _keywords(name: str, values: tuple[str, ...]) -> bytes:
    """One keyword attribute of several values: the name on the first only."""
    return b"".join(_attribute(_KEYWORD, name if at == 0 else "", value.encode()) for at, value in enumerate(values))


def job_creation_request(operation: int, queue: str, user_name: str, title: str, document: bytes = b"",
                         job_attributes: list[tuple[int, str, bytes]] = (),
                         operation_attributes: list[tuple[int, str, bytes]] = (),
                         leading: bool = False) -> bytes:
    """The IPP/2.0 Print-Job (with its document) or Create-Job message; the
    operation attributes given follow the client's own, or with `leading`
    come before its requesting-user-name."""
    planted = b"".join(_attribute(*attribute) for attribute in operation_attributes)
    return (_operation_start(operation) +
            _attribute(_URI, "printer-uri", f"ipp://localhost/printers/{queue}".encode()) +
            (planted if leading else b"") +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            _attribute(_NAME, "job-name", title.encode()) +
            (_attribute(_MIME, "document-format", b"application/postscript") if operation == PRINT_JOB else b"") +
            (b"" if leading else planted) + _job_group(list(job_attributes)) + bytes([_END]) + document)


def print_job_request(queue: str, user_name: str, title: str, document: bytes,
                      job_attributes: list[tuple[int, str, bytes]] = ()) -> bytes:
    """The IPP/2.0 Print-Job message with its document."""
    return job_creation_request(PRINT_JOB, queue, user_name, title, document, job_attributes)


def send_document_request(job: int, user_name: str, document: bytes) -> bytes:
    """The job's one and last document (Send-Document)."""
    return (_operation_start(SEND_DOCUMENT) +
            _attribute(_URI, "job-uri", f"ipp://localhost/jobs/{job}".encode()) +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            _attribute(_MIME, "document-format", b"application/postscript") +
            _attribute(_BOOLEAN, "last-document", b"\x01") + bytes([_END]) + document)


def job_question(job: int, requested: tuple[str, ...]) -> bytes:
    """Get-Job-Attributes asked as root asks it, for the attributes named."""
    return (_operation_start(GET_JOB_ATTRIBUTES) + _attribute(_URI, "printer-uri", b"ipp://localhost/") +
            _attribute(_INTEGER, "job-id", struct.pack(">i", job)) +
            _attribute(_NAME, "requesting-user-name", b"root") + _keywords("requested-attributes", requested) +
            bytes([_END]))


def printer_question(queue: str, requested: tuple[str, ...]) -> bytes:
    """Get-Printer-Attributes of the queue, for the attributes named."""
    return (_operation_start(GET_PRINTER_ATTRIBUTES) +
            _attribute(_URI, "printer-uri", f"ipp://localhost/printers/{queue}".encode()) +
            _keywords("requested-attributes", requested) + bytes([_END]))


def set_printer_attributes_request(queue: str, user_name: str,
                                   printer_attributes: list[tuple[int, str, bytes]]) -> bytes:
    """Set-Printer-Attributes of the queue, the attributes in a printer group."""
    return (_operation_start(SET_PRINTER_ATTRIBUTES) +
            _attribute(_URI, "printer-uri", f"ipp://localhost/printers/{queue}".encode()) +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            _job_group(printer_attributes, PRINTER_GROUP) + bytes([_END]))


def set_job_attributes_request(job: int, user_name: str, job_attributes: list[tuple[int, str, bytes]]) -> bytes:
    """The IPP/2.0 Set-Job-Attributes message for the job."""
    return (_operation_start(_SET_JOB_ATTRIBUTES) +
            _attribute(_URI, "job-uri", f"ipp://localhost/jobs/{job}".encode()) +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            _job_group(job_attributes) + bytes([_END]))


def create_local_printer_request(name: str, device_uri: str, user_name: str) -> bytes:
    """The IPP/2.0 CUPS-Create-Local-Printer message."""
    return (_operation_start(_CREATE_LOCAL_PRINTER) +
            _attribute(_URI, "printer-uri", b"ipp://localhost/") +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            bytes([PRINTER_GROUP]) + _attribute(_NAME, "printer-name", name.encode()) +
            _attribute(_URI, "device-uri", device_uri.encode()) + bytes([_END]))


def _read_answer(sock: socket.socket) -> bytes:
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
        head, found, body = data.partition(b"\r\n\r\n")
        if found:
            length = next((int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")), None)
            if length is not None and len(body) >= length:
                return data


def job_id(body: bytes) -> int | None:
    """The job-id attribute of an IPP answer, else None."""
    name = b"job-id"
    at = body.find(struct.pack(">BH", _INTEGER, len(name)) + name)
    if at < 0:
        return None
    start = at + 3 + len(name) + 2
    return struct.unpack(">i", body[start:start + 4])[0]


def answer_attributes(body: bytes) -> list[tuple[int, str, str, int | str]]:
    """Every attribute of an IPP answer in its order: (group tag, value
    type, name, value); an additional value repeats its attribute's name.
    Types other than integer, boolean and the strings show as "0x.." with
    their bytes in hex."""
    attributes, at, group, name = [], 8, 0, ""
    while at < len(body) and body[at] != _END:
        tag = body[at]
        at += 1
        if tag < 0x10:
            group = tag
            continue
        (length,) = struct.unpack(">H", body[at:at + 2])
        name = body[at + 2:at + 2 + length].decode(errors="replace") or name
        at += 2 + length
        (length,) = struct.unpack(">H", body[at:at + 2])
        raw = body[at + 2:at + 2 + length]
        at += 2 + length
        if tag == _INTEGER and length == 4:
            value = struct.unpack(">i", raw)[0]
        elif tag == _BOOLEAN and length == 1:
            value = bool(raw[0])
        elif 0x40 <= tag < 0x50:
            value = raw.decode(errors="replace")
        else:
            value = raw.hex()
        attributes.append((group, _TYPE_NAMES.get(tag, f"0x{tag:02x}"), name, value))
    return attributes


def exchange(socket_path: str, message: bytes, authorization: str | None = None) -> tuple[int, bytes]:
    """POSTs the message on a new connection: the HTTP status and the body."""
    headers = ["POST / HTTP/1.1", "Host: localhost", "Content-Type: application/ipp",
               f"Content-Length: {len(message)}", "Connection: close"]
    if authorization:
        headers.append(f"Authorization: {authorization}")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(_TIMEOUT)
        sock.connect(socket_path)
        sock.sendall(("\r\n".join(headers) + "\r\n\r\n").encode() + message)
        answer = _read_answer(sock)
    status_line, _, rest = answer.partition(b"\r\n")
    return int(status_line.split()[1]), rest.partition(b"\r\n\r\n")[2]


def send(socket_path: str, message: bytes, authorization: str | None = None) -> tuple[int, int | None, int | None]:
    """POSTs the message on a new connection: the HTTP status, and for a
    200 the IPP status and the job id."""
    http_status, body = exchange(socket_path, message, authorization)
    if http_status != 200:
        return http_status, None, None
    return http_status, struct.unpack(">H", body[2:4])[0], job_id(body)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--job-attribute", action="append", default=[], type=job_attribute)
    parser.add_argument("--set-job", type=int)
    parser.add_argument("--create-local-printer", nargs=2, metavar=("NAME", "DEVICE_URI"))
    parser.add_argument("--message", action="store_true")
    parser.add_argument("words", nargs="+")
    args = parser.parse_args(argv[1:])
    if args.message:
        if len(args.words) not in (1, 2):
            parser.error("--message takes SOCKET [AUTHORIZATION]")
        http_status, body = exchange(args.words[0], sys.stdin.buffer.read(),
                                     args.words[1] if len(args.words) == 2 else None)
        print(http_status, body.hex())
        return 0
    if args.create_local_printer is not None:
        if len(args.words) != 2:
            parser.error("--create-local-printer takes SOCKET USER_NAME")
        socket_path, user_name = args.words
        http_status, ipp_status, _ = send(socket_path, create_local_printer_request(*args.create_local_printer,
                                                                                    user_name))
        print(http_status, "-" if ipp_status is None else f"0x{ipp_status:04x}")
        return 0
    if args.set_job is not None:
        if len(args.words) not in (2, 3):
            parser.error("--set-job takes SOCKET USER_NAME [AUTHORIZATION]")
        socket_path, user_name = args.words[:2]
        http_status, ipp_status, _ = send(socket_path,
                                          set_job_attributes_request(args.set_job, user_name, args.job_attribute),
                                          args.words[2] if len(args.words) == 3 else None)
        print(http_status, "-" if ipp_status is None else f"0x{ipp_status:04x}")
        return 0
    if len(args.words) not in (5, 6):
        parser.error("takes SOCKET QUEUE USER_NAME TITLE DOCUMENT [AUTHORIZATION]")
    socket_path, queue, user_name, title, document = args.words[:5]
    if document == "-":
        content = sys.stdin.buffer.read()
    else:
        with open(document, "rb") as data:
            content = data.read()
    message = print_job_request(queue, user_name, title, content, args.job_attribute)
    http_status, ipp_status, job = send(socket_path, message, args.words[5] if len(args.words) == 6 else None)
    print(http_status, "-" if ipp_status is None else f"0x{ipp_status:04x}", "-" if job is None else job)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
