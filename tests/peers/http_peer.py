#!/usr/bin/env python3
"""Test peer: a scriptable HTTP/1.1 server for the client engine's tests.

Listens on --host/--port (port 0: any free port; the port taken goes to the
ready file) and serves each connection in its own thread, the n-th accepted
connection (counted from 1) following the n-th entry of the script.

Script (--script FILE, JSON): {"connections": [CONNECTION, ...],
"otherwise": CONNECTION}, or just the list; "otherwise" serves connections
beyond the list (without it they are closed at once). A CONNECTION is
{"exchanges": [EXCHANGE, ...], "end": "close" | "wait"}: after its last
exchange the peer closes ("close", the default) or keeps reading and logging
requests until the client closes ("wait"). Every close is a lingering one
(write side shut, then the client's rest drained) so no reset overtakes the
answer. An EXCHANGE:
  "read"       requests to read whole before answering (default 1; 2 for a
               pipelined pair, 0 to answer unasked)
  "delay"      seconds to wait before the first byte
  "answer"     [FORM, ...], the answers' bytes in order, sent as one write
  "pieces"     byte offsets at which the bytes are cut into separate writes
  "piece_size" or cut every this many bytes
  "pause"      seconds between pieces (default 0.02)
  "close_at"   send only this many bytes, then close the connection
  "read_piece" a slow reader: takes the requests' bodies this many bytes
               at a time (default 1 MiB) ...
  "read_pause" ... with this many seconds between pieces (default 0)
A FORM is an object whose "form" is one of:
  "fixed"        a status line, "headers", then Content-Length and the body
  "chunked"      Transfer-Encoding: chunked; "chunks": the sizes the body is
                 cut into (the rest, if any, is one more chunk), "extension":
                 text put after every size (";a=b"), "trailer": [[name, value]]
  "until_close"  Connection: close, no length; the body, then the connection
                 closes whatever exchanges follow
  "interim"      a status line (default 100), "headers", the empty line
  "bomb"         "mib" MiB of zeros, deflated, with Content-Encoding "coding"
                 (default "zvdeflate"), "chunked" true or false; made from one
                 repeated block, so neither side of it is ever held whole
  "garbage"      "size" pseudo-random bytes from "seed"
  "raw"          "text" (UTF-8) or "hex", sent as given; "repeat" times
The answer forms take "status" (200), "reason" ("OK"), "version"
("HTTP/1.1"), "headers" ([[name, value], ...], written first, in order) and
a body: "body" (text), "body_hex", or "body_size" (byte i is i % 251).
"coding" ("zvdeflate", "deflate", any text) deflates the body as a zlib
stream and names it in Content-Encoding; "content_length" (text) replaces
the Content-Length value of "fixed", null leaves the field out.

Requests are read whole: the head (at most 1 MiB), then a Content-Length or
chunked body; a body whose Content-Encoding is "zvdeflate" or "deflate" is
inflated here on its own. Neither body is kept, only hashed.

Request log (--log): one JSON object a line, flushed at once:
  {"event": "listening", "port": N}
  {"event": "connected", "connection": C}
  {"event": "request", "connection": C, "method": M, "target": T,
   "version": V, "headers": [[name, value], ...], "chunks": [sizes] (chunked
   only), "body_length": N, "body_sha256": H, and when compressed
   "inflated_length", "inflated_sha256" or "inflate_error"}
  {"event": "answered", "connection": C, "exchange": E, "bytes": N}
  {"event": "closed", "connection": C, "reason": R}

Standard library only; shares no code with the programs under test.
"""

import argparse
import hashlib
import itertools
import os
import random
import socket
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)
from peerkit import ConnectionEnded  # noqa: E402

READ_TIMEOUT = 30.0
LINGER_SECONDS = 2.0
MAX_HEAD = 1024 * 1024
MAX_BODY = 256 * 1024 * 1024
INFLATE_PIECE = 1024 * 1024
WRITE_BATCH = 1024 * 1024
BOMB_BLOCK = 1024 * 1024
COMPRESSED_CODINGS = ("zvdeflate", "deflate")


# -- reading requests ---------------------------------------------------------

class BodyDigest:
    """Hashes a request body as it arrives and, when it is compressed,
    inflates it piece by piece and hashes that too."""

    def __init__(self, compressed):
        self.length = 0
        self.sha = hashlib.sha256()
        self.inflater = zlib.decompressobj() if compressed else None
        self.inflated_length = 0
        self.inflated_sha = hashlib.sha256()
        self.inflate_error = None

    def update(self, data):
        self.length += len(data)
        self.sha.update(data)
        if self.inflater is None or self.inflate_error:
            return
        try:
            self._inflate(data)
        except zlib.error as error:
            self.inflate_error = str(error)

    def _inflate(self, data):
        while data:
            out = self.inflater.decompress(data, INFLATE_PIECE)
            self.inflated_length += len(out)
            self.inflated_sha.update(out)
            data = self.inflater.unconsumed_tail

    def record(self):
        fields = {"body_length": self.length, "body_sha256": self.sha.hexdigest()}
        if self.inflater is None:
            return fields
        if not self.inflate_error and not self.inflater.eof:
            self.inflate_error = "the stream does not end"
        if not self.inflate_error and self.inflater.unused_data:
            self.inflate_error = "bytes after the end of the stream"
        if self.inflate_error:
            fields["inflate_error"] = self.inflate_error
        else:
            fields["inflated_length"] = self.inflated_length
            fields["inflated_sha256"] = self.inflated_sha.hexdigest()
        return fields


def read_line(rfile, budget):
    """One line without its CR LF; budget caps its length."""
    try:
        line = rfile.readline(budget + 1)
    except OSError as error:
        raise ConnectionEnded("read failed: %s" % error)
    if not line:
        raise ConnectionEnded("end of stream")
    if not line.endswith(b"\r\n"):
        raise ConnectionEnded("line too long or not ended by CR LF")
    return line[:-2]


def read_exactly(rfile, count):
    try:
        data = rfile.read(count)
    except OSError as error:
        raise ConnectionEnded("read failed: %s" % error)
    if len(data) < count:
        raise ConnectionEnded("end of stream inside a body")
    return data


def read_head(rfile):
    """(request line parts, [[name, value], ...]) of the next request."""
    budget = MAX_HEAD
    line = read_line(rfile, budget)
    parts = line.decode("latin-1").split(" ")
    if len(parts) != 3:
        raise ConnectionEnded("malformed request line %r" % line[:80])
    headers = []
    while True:
        budget -= len(line) + 2
        if budget <= 0:
            raise ConnectionEnded("request head above %d bytes" % MAX_HEAD)
        line = read_line(rfile, budget)
        if not line:
            return parts, headers
        name, colon, value = line.decode("latin-1").partition(":")
        if not colon or not name or name != name.strip():
            raise ConnectionEnded("malformed field line %r" % line[:80])
        headers.append([name, value.strip(" \t")])


def field(headers, name):
    """The first value of the named field (case ignored), or None."""
    return next((value for key, value in headers if key.lower() == name.lower()), None)


def is_chunked(headers):
    coding = field(headers, "Transfer-Encoding")
    return coding is not None and coding.split(",")[-1].strip(" \t").lower() == "chunked"


class Pace:
    """How fast a body is taken: pieces of at most size bytes, with pause
    seconds before each but the first."""

    def __init__(self, exchange=None):
        exchange = exchange or {}
        self.size = int(exchange.get("read_piece", INFLATE_PIECE))
        self.pause = float(exchange.get("read_pause", 0))
        self.started = False

    def read(self, rfile, count):
        if self.started:
            peerkit.pause(self.pause)
        self.started = True
        return read_exactly(rfile, count)


def read_sized_body(rfile, text, digest, pace=None):
    if not text.isdigit() or int(text) > MAX_BODY:
        raise ConnectionEnded("bad Content-Length %r" % text)
    pace = pace or Pace()
    remaining = int(text)
    while remaining:
        piece = pace.read(rfile, min(remaining, pace.size))
        digest.update(piece)
        remaining -= len(piece)


def read_chunked_body(rfile, digest, pace=None):
    """Reads chunks into digest; their sizes in order (the last 0)."""
    pace = pace or Pace()
    sizes = []
    while True:
        size_text = read_line(rfile, 1024).split(b";")[0].strip()
        try:
            size = int(size_text, 16)
        except ValueError:
            raise ConnectionEnded("bad chunk size %r" % size_text)
        if digest.length + size > MAX_BODY:
            raise ConnectionEnded("chunked body above %d bytes" % MAX_BODY)
        sizes.append(size)
        if size == 0:
            while read_line(rfile, MAX_HEAD):
                pass
            return sizes
        while size:
            piece = pace.read(rfile, min(size, pace.size))
            digest.update(piece)
            size -= len(piece)
        if read_exactly(rfile, 2) != b"\r\n":
            raise ConnectionEnded("chunk data not followed by CR LF")


def read_request(rfile, connection, exchange=None):
    """Reads one request whole, at the exchange's pace; its log record."""
    (method, target, version), headers = read_head(rfile)
    coding = (field(headers, "Content-Encoding") or "").lower()
    digest = BodyDigest(coding in COMPRESSED_CODINGS)
    record = {"event": "request", "connection": connection, "method": method,
              "target": target, "version": version, "headers": headers}
    if is_chunked(headers):
        record["chunks"] = read_chunked_body(rfile, digest, Pace(exchange))
    elif field(headers, "Content-Length") is not None:
        read_sized_body(rfile, field(headers, "Content-Length"), digest, Pace(exchange))
    record.update(digest.record())
    return record


# -- building answers ---------------------------------------------------------
# Each form gives its bytes as an iterable of blocks, so that a large one is
# made while it is sent.

def body_of(form):
    if "body_hex" in form:
        body = bytes.fromhex(form["body_hex"])
    elif "body_size" in form:
        size = int(form["body_size"])
        body = (bytes(range(251)) * (size // 251 + 1))[:size]
    else:
        body = form.get("body", "").encode("utf-8")
    return zlib.compress(body) if "coding" in form else body


def head_of(form, fields, default_status=200):
    status = int(form.get("status", default_status))
    lines = ["%s %d %s" % (form.get("version", "HTTP/1.1"), status, form.get("reason", "OK"))]
    lines += ["%s: %s" % (name, value) for name, value in form.get("headers", []) + fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def coding_fields(form):
    return [["Content-Encoding", form["coding"]]] if "coding" in form else []


def fixed(form):
    body = body_of(form)
    length = form.get("content_length", str(len(body)))
    fields = coding_fields(form) + ([["Content-Length", length]] if length is not None else [])
    return [head_of(form, fields), body]


def chunk(data, extension):
    return b"%x%s\r\n%s\r\n" % (len(data), extension, data)


def last_chunk(form):
    extension = form.get("extension", "").encode("latin-1")
    trailer = "".join("%s: %s\r\n" % (name, value) for name, value in form.get("trailer", []))
    return b"0" + extension + b"\r\n" + trailer.encode("latin-1") + b"\r\n"


def chunked(form):
    body = body_of(form)
    extension = form.get("extension", "").encode("latin-1")
    blocks = [head_of(form, coding_fields(form) + [["Transfer-Encoding", "chunked"]])]
    offset = 0
    for size in form.get("chunks", []):
        blocks.append(chunk(body[offset:offset + size], extension))
        offset += size
    if offset < len(body):
        blocks.append(chunk(body[offset:], extension))
    return blocks + [last_chunk(form)]


def until_close(form):
    return [head_of(form, coding_fields(form) + [["Connection", "close"]]), body_of(form)]


def interim(form):
    return [head_of(form, [], default_status=100)]


def bomb_stream(mib):
    """A zlib stream of mib MiB of zeros, block by block: after a full flush
    deflate starts afresh, so every block compresses to the same bytes."""
    deflater = zlib.compressobj(9)
    first = deflater.compress(bytes(BOMB_BLOCK)) + deflater.flush(zlib.Z_FULL_FLUSH)
    header, block = first[:2], first[2:]
    # Adler-32 of n zero bytes: the low sum stays 1, the high one is n.
    trailer = b"\x03\x00" + struct.pack(">I", ((mib * BOMB_BLOCK % 65521) << 16) | 1)
    return header, block, trailer


def bomb(form):
    mib = int(form.get("mib", 1024))
    header, block, trailer = bomb_stream(mib)
    coding = [["Content-Encoding", form.get("coding", "zvdeflate")]]
    if form.get("chunked", True):
        yield head_of(form, coding + [["Transfer-Encoding", "chunked"]])
        yield chunk(header, b"")
        for _ in range(mib):
            yield chunk(block, b"")
        yield chunk(trailer, b"") + b"0\r\n\r\n"
        return
    length = len(header) + mib * len(block) + len(trailer)
    yield head_of(form, coding + [["Content-Length", str(length)]]) + header
    yield from itertools.repeat(block, mib)
    yield trailer


def garbage(form):
    return [random.Random(form.get("seed", 0)).randbytes(int(form.get("size", 64)))]


def raw(form):
    data = bytes.fromhex(form["hex"]) if "hex" in form else form.get("text", "").encode("utf-8")
    remaining = int(form.get("repeat", 1))
    per_block = max(1, WRITE_BATCH // max(1, len(data)))
    while remaining > 0:
        count = min(remaining, per_block)
        yield data * count
        remaining -= count


FORMS = {"fixed": fixed, "chunked": chunked, "until_close": until_close, "interim": interim,
         "bomb": bomb, "garbage": garbage, "raw": raw}


def answer_blocks(forms):
    for form in forms:
        yield from FORMS[form["form"]](form)


# -- delivering answers -------------------------------------------------------

def cut_points(exchange, length):
    """Where the answer's bytes are cut into separate writes."""
    if "piece_size" in exchange:
        return list(range(int(exchange["piece_size"]), length, int(exchange["piece_size"])))
    return sorted(offset for offset in exchange.get("pieces", []) if 0 < offset < length)


def send_in_pieces(conn, exchange, data):
    points = [0] + cut_points(exchange, len(data)) + [len(data)]
    for number, (start, end) in enumerate(zip(points, points[1:])):
        if number:
            peerkit.pause(float(exchange.get("pause", 0.02)))
        conn.sendall(data[start:end])


def send_batched(conn, blocks):
    """Everything in as few writes as the batch size allows: small answers
    (a pipelined pair among them) leave in one write. The bytes sent."""
    batch = bytearray()
    sent = 0
    for block in blocks:
        batch += block
        if len(batch) >= WRITE_BATCH:
            conn.sendall(batch)
            sent += len(batch)
            batch.clear()
    conn.sendall(batch)
    return sent + len(batch)


def deliver(conn, exchange):
    """Sends one exchange's answer; the bytes sent."""
    peerkit.pause(float(exchange.get("delay", 0)))
    blocks = answer_blocks(exchange.get("answer", []))
    if "close_at" in exchange:
        data = b"".join(blocks)[:int(exchange["close_at"])]
        conn.sendall(data)
        return len(data)
    if "pieces" in exchange or "piece_size" in exchange:
        data = b"".join(blocks)
        send_in_pieces(conn, exchange, data)
        return len(data)
    return send_batched(conn, blocks)


def ends_connection(exchange):
    forms = exchange.get("answer", [])
    return "close_at" in exchange or any(form["form"] == "until_close" for form in forms)


# -- connections --------------------------------------------------------------

class Peer:
    def __init__(self, script, log):
        if isinstance(script, list):
            script = {"connections": script}
        self.connections = script.get("connections", [])
        self.otherwise = script.get("otherwise", {"exchanges": [], "end": "close"})
        self.log = log

    def script_for(self, number):
        return self.connections[number - 1] if number <= len(self.connections) else self.otherwise

    def serve(self, conn, number):
        self.log.write(event="connected", connection=number)
        conn.settimeout(READ_TIMEOUT)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rfile = conn.makefile("rb")
        reason = "script done"
        try:
            self.run(conn, rfile, number, self.script_for(number))
        except ConnectionEnded as ended:
            reason = str(ended)
        except OSError as error:
            reason = "write failed: %s" % error
        finally:
            linger_close(conn, rfile)
            self.log.write(event="closed", connection=number, reason=reason)

    def run(self, conn, rfile, number, script):
        for index, exchange in enumerate(script.get("exchanges", [])):
            for _ in range(int(exchange.get("read", 1))):
                self.log.write(**read_request(rfile, number, exchange))
            sent = deliver(conn, exchange)
            self.log.write(event="answered", connection=number, exchange=index, bytes=sent)
            if self.ends_after(conn, number, exchange):
                return
        while script.get("end", "close") == "wait":
            self.log.write(**read_request(rfile, number))


    def ends_after(self, conn, number, exchange):
        """Whether the connection ends with this exchange; a peer that
        wraps this one may end it its own way here."""
        return ends_connection(exchange)


def linger_close(conn, rfile, keep=0):
    """Shuts the write side and drains what the client still sends, so the
    close reaches it as an end of stream and not as a reset. Returns the
    first keep bytes of what was drained."""
    drained = b""
    try:
        conn.shutdown(socket.SHUT_WR)
        conn.settimeout(LINGER_SECONDS)
        for piece in iter(lambda: conn.recv(65536), b""):
            drained += piece[:keep - len(drained)]
    except OSError:
        pass
    rfile.close()
    conn.close()
    return drained


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=0, script=True)
    options = parser.parse_args(argv)
    peer = Peer(peerkit.load_script(options.script), peerkit.RequestLog(options.log))
    peerkit.exit_on_sigterm()
    listener = socket.create_server((options.host, options.port), backlog=64)
    port = listener.getsockname()[1]
    peer.log.write(event="listening", port=port)
    peerkit.announce(port, options.ready_file)
    for number in itertools.count(1):
        conn, _ = listener.accept()
        peerkit.serve_in_thread(peer.serve, conn, number)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
