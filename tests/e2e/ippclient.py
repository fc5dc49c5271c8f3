"""A hand-made IPP Print-Job over cupsd's local socket, as a hostile local
user could send it: every attribute is the client's to choose, the
requesting-user-name among them, and so is the HTTP Authorization line.
Standard library only, sharing nothing with the programs under test.

As a command (run as the user who sends it):
  ippclient.py SOCKET QUEUE USER_NAME TITLE DOCUMENT [AUTHORIZATION]
prints the HTTP status code and, for a 200, the IPP status code (hex) and
the job id, blank-separated, e.g. "200 0x0000 7"."""

import socket
import struct
import sys

_PRINT_JOB = 0x0002
_OPERATION_GROUP = 0x01
_END = 0x03
_INTEGER, _URI, _CHARSET, _LANGUAGE, _MIME, _NAME = 0x21, 0x45, 0x47, 0x48, 0x49, 0x42
_REQUEST_ID = 1
_TIMEOUT = 30.0


def _attribute(tag: int, name: str, value: bytes) -> bytes:
    encoded = name.encode()
    return struct.pack(">BH", tag, len(encoded)) + encoded + struct.pack(">H", len(value)) + value


def print_job_request(queue: str, user_name: str, title: str, document: bytes) -> bytes:
    """The IPP/2.0 Print-Job message with its document."""
    return (struct.pack(">BBHI", 2, 0, _PRINT_JOB, _REQUEST_ID) + bytes([_OPERATION_GROUP]) +
            _attribute(_CHARSET, "attributes-charset", b"utf-8") +
            _attribute(_LANGUAGE, "attributes-natural-language", b"en") +
            _attribute(_URI, "printer-uri", f"ipp://localhost/printers/{queue}".encode()) +
            _attribute(_NAME, "requesting-user-name", user_name.encode()) +
            _attribute(_NAME, "job-name", title.encode()) +
            _attribute(_MIME, "document-format", b"application/postscript") +
            bytes([_END]) + document)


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


def send(socket_path: str, message: bytes, authorization: str | None = None) -> tuple[int, int | None, int | None]:
    """POSTs the message on a new connection: the HTTP status, and for a
    200 the IPP status and the job id."""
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
    http_status = int(status_line.split()[1])
    if http_status != 200:
        return http_status, None, None
    body = rest.partition(b"\r\n\r\n")[2]
    return http_status, struct.unpack(">H", body[2:4])[0], job_id(body)


def main(argv: list[str]) -> int:
    if len(argv) not in (6, 7):
        print(__doc__, file=sys.stderr)
        return 2
    socket_path, queue, user_name, title, document = argv[1:6]
    with open(document, "rb") as data:
        message = print_job_request(queue, user_name, title, data.read())
    http_status, ipp_status, job = send(socket_path, message, argv[6] if len(argv) == 7 else None)
    print(http_status, "-" if ipp_status is None else f"0x{ipp_status:04x}", "-" if job is None else job)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
