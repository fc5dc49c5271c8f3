#!/usr/bin/env python3
"""Test peer: a Kumiro server for the connection, logon and request-client
tests.

Command line:
  kumiro_peer.py [--host H] [--port P] [--log FILE] [--ready-file FILE]
                 [--script FILE] [--keys FILE] [--cert-dir DIR --cert KIND]
--port 0 (the default) takes any free port and writes it to the ready file.
--keys names the "name = value" file of the parameter key and the system
pass phrase (the package's ZVProtocolKeys.cfg by default). --cert-dir and
--cert name a certificate made by tls_peer.py --make-certs; without them the
peer cannot switch to TLS: it does not offer the upgrade, and a script that
asks for the offer, or for TLS from the first byte, stops it. Every connection is served in its own thread;
connections are numbered from 1 in accepting order.

What it speaks, on every connection, request after request (keep-alive
until a request or a route asks for "Connection: close"):
  OPTIONS *           the probe: 200, with "Upgrade: TLS/1.0" when the
                      upgrade is offered and the connection is still plain
  OPTIONS * with "Upgrade: TLS/1.0"
                      101 (Upgrade: TLS/1.0, Connection: Upgrade), the TLS
                      handshake on the same socket, then 200 inside TLS; a
                      peer that ignores the upgrade answers a plain 200
  POST /ZVSecuritySystem/AgreeOnAuthenticationMethod
                      4 bytes big-endian, the methods offered (8 user id,
                      16 system pass phrase); answered with the methods
                      both sides have, 4 bytes big-endian (401 for none)
  POST /ZVSecuritySystem/DoAuthentication, 1 byte
                      the mode (1 user id, 2 pass phrase, as agreed); answered
                      with a fresh 16-byte session key in a parameter block
                      under the parameter key, hexadecimal, NUL-terminated
  POST /ZVSecuritySystem/DoAuthentication, whole AES blocks
                      the credentials block under the session key: identity,
                      NUL, secret, NUL, NUL, zero bytes; the identity must be
                      the pass phrase (mode 2) or a configured user whose
                      secret matches (mode 1; clients send an empty secret):
                      200 and logged on, else 401
  POST /ZVSecuritySystem/DiscardCredentials
                      200, logged off
  anything else       the first route of the script that matches, else 404
Every answer carries the "Server" field of the script.

Script (--script FILE, JSON object, every key optional):
  "upgrade"   "offer" (default with certificates), "ignore" (offered, but
              the upgrade request gets a plain 200), "none" (not offered)
              or "first" (TLS from the first byte: the handshake comes
              before the first request, and the probe offers nothing)
  "demand"    true: on a plain connection every request other than the
              two OPTIONS (the logon steps too) gets 426 with Upgrade:
              TLS/1.0 and Connection: Upgrade
  "logon"     {"methods": mask the server accepts (24), "choose": the
              agree answer whatever was offered (0 too),
              "users": {"name": "secret", ...},
              "required": true for 401 to requests before the logon}
  "server"    the Server field ("KUMIRO/2.0"); null leaves it out
  "routes"    [ROUTE, ...]: {"path": P or "*", "method": M (any),
              "answers": [FORM, ...] (the n-th matching request gets the
              n-th, the last repeats) or "answer": FORM, "close": true}
              A FORM is an answer form of http_peer.py ("fixed" when
              "form" is left out): "status", "headers" (ETag among them),
              "body", "body_size", "coding": "zvdeflate", "chunks" ...
  "faults"    [FAULT, ...]: {"on": a step or a request path, "nth": the
              first matching request it hits (1), counted over all
              connections, "times": how many in a row (1), "action":
              ACTION}; the first rule that hits a request wins. Steps: probe, upgrade, agree,
              mode, credentials, logoff, request. Actions:
                refuse              answer "status" (403) and "headers"
                                    ([[name, value], ...]) with no body
                agree_size          an agree answer of "size" bytes (3)
                key_size            a session key of "size" bytes (15)
                key_unterminated    the key text without its NUL
                close_after_answer  answer, then close the connection
                drop                read the request, close, never answer
                silence             read the request, never answer, wait
                                    for the client to go
                delay               wait "seconds", then answer
                dribble             send the answer one byte at a time,
                                    "seconds" (1) apart, until it is out
                                    or the client has gone

Log (--log), one JSON object a line, flushed at once:
  {"event": "listening", "port": N}
  {"event": "connected", "connection": C}
  {"event": "request", "connection": C, "method": M, "path": P,
   "headers": [[name, value], ...], "body_length": N, "step": S,
   "tls": bool, "logged_on": bool, and for a compressed body
   "inflated_length" or "inflate_error"}
  {"event": "fault", "connection": C, "step": S, "action": A}
  {"event": "handshake", "connection": C, "version": V}
  {"event": "handshake_failed", "connection": C, "reason": R}  (TLS from
   the first byte only; the connection is then closed)
  {"event": "logon", "connection": C, "method": 8 | 16, "accepted": bool,
   and "user": the name, for a configured user of the user-id method}
  {"event": "logoff", "connection": C}
  {"event": "answered", "connection": C, "step": S, "status": N}
  {"event": "unanswered", "connection": C, "line": the first line of what
   the client sent after the last answer, drained unread as the plain
   connection closed (a request line, so a request that reached the peer
   but was never served)}
  {"event": "closed", "connection": C, "reason": R}
No body, pass phrase, secret or session key is ever written to the log.

To serve more paths, subclass KumiroPeer, add to its handlers table (step
name -> method(connection, request, fault) returning a FORM) and to
step_of, and hand it to serve_forever. Shares no code with the programs
under test.
"""

import argparse
import itertools
import os
import socket
import ssl
import struct
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_peer  # noqa: E402  (request reading and the answer forms)
import peerkit  # noqa: E402
import protocol_token  # noqa: E402  (parameter blocks and the keys file)
import tls_peer  # noqa: E402  (server certificates and the TLS close)
from peerkit import ConnectionEnded  # noqa: E402

READ_TIMEOUT = 30.0
RECV_SIZE = 65536
MAX_LINE = 1024
MAX_KEPT_BODY = 16 * 1024 * 1024
AGREE = "/ZVSecuritySystem/AgreeOnAuthenticationMethod"
AUTHENTICATE = "/ZVSecuritySystem/DoAuthentication"
LOGOFF = "/ZVSecuritySystem/DiscardCredentials"
USER_ID, PASS_PHRASE = 8, 16
MODES = {1: USER_ID, 2: PASS_PHRASE}
UPGRADE_TOKEN = "TLS/1.0"


# -- reading ------------------------------------------------------------------

class Reader:
    """The readline/read pair that http_peer's request reading wants, over a
    buffer of our own, so that nothing read ahead can hide in it when the
    socket under it turns into a TLS session."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = bytearray()

    def _fill(self):
        piece = self.sock.recv(RECV_SIZE)
        self.pending += piece
        return bool(piece)

    def _take(self, count):
        data = bytes(self.pending[:count])
        del self.pending[:count]
        return data

    def readline(self, limit):
        while b"\n" not in self.pending and len(self.pending) < limit and self._fill():
            pass
        end = self.pending.find(b"\n")
        return self._take(min(limit, len(self.pending) if end < 0 else end + 1))

    def read(self, count):
        while len(self.pending) < count and self._fill():
            pass
        return self._take(count)

    def wrap(self, make_session):
        """The socket turned into what make_session makes of it, read from
        then on; nothing may wait unread in between."""
        if self.pending:
            raise ConnectionEnded("bytes behind the upgrade request")
        self.sock = make_session(self.sock)
        return self.sock

    def close(self):
        self.pending.clear()


class KeptBody:
    """Collects a request body for http_peer's body readers."""

    def __init__(self):
        self.length = 0
        self.data = bytearray()

    def update(self, piece):
        self.length += len(piece)
        if self.length > MAX_KEPT_BODY:
            raise ConnectionEnded("request body above %d bytes" % MAX_KEPT_BODY)
        self.data += piece


class Request:
    def __init__(self, reader):
        (self.method, self.path, _), self.headers = http_peer.read_head(reader)
        kept = KeptBody()
        length = http_peer.field(self.headers, "Content-Length")
        if http_peer.is_chunked(self.headers):
            http_peer.read_chunked_body(reader, kept)
        elif length is not None:
            http_peer.read_sized_body(reader, length, kept)
        self.raw = bytes(kept.data)
        self.body, self.inflate_error = self._inflated()

    def _inflated(self):
        coding = (self.field("Content-Encoding") or "").lower()
        if coding not in http_peer.COMPRESSED_CODINGS:
            return self.raw, None
        try:
            return zlib.decompress(self.raw), None
        except zlib.error as error:
            return b"", str(error)

    def field(self, name):
        return http_peer.field(self.headers, name)

    def asks_close(self):
        return (self.field("Connection") or "").lower() == "close"

    def record(self):
        fields = {"method": self.method, "path": self.path, "headers": self.headers,
                  "body_length": len(self.raw)}
        if self.inflate_error is not None:
            fields["inflate_error"] = self.inflate_error
        elif self.body is not self.raw:
            fields["inflated_length"] = len(self.body)
        return fields


# -- connections --------------------------------------------------------------

class Connection:
    """One client connection and what the logon left on it."""

    def __init__(self, sock, number):
        self.sock = sock
        self.number = number
        self.reader = Reader(sock)
        self.tls = False
        self.logged_on = False
        self.agreed = 0
        self.mode = 0
        self.session_key = None

    def start_tls(self, context):
        self.sock = self.reader.wrap(lambda sock: context.wrap_socket(sock, server_side=True))
        self.tls = True
        return self.sock.version()

    def send(self, blocks):
        http_peer.send_batched(self.sock, blocks)

    def dribble(self, blocks, seconds):
        data = b"".join(blocks)
        try:
            for at in range(len(data)):
                if at:
                    peerkit.pause(seconds)
                self.sock.sendall(data[at:at + 1])
        except OSError:
            raise ConnectionEnded("the client left during the dribble after %d bytes" % at)

    def wait_until_client_leaves(self):
        while self.sock.recv(RECV_SIZE):
            pass

    def end(self):
        """Closes the connection; on a plain one, the line of a request that
        came after the last answer and was never read (or None)."""
        if self.tls:
            tls_peer.end_connection(self.sock, "notify")
            return None
        unread = bytes(self.reader.pending)
        unread += http_peer.linger_close(self.sock, self.reader, keep=max(0, MAX_LINE - len(unread)))
        line, _, _ = unread.partition(b"\r\n")
        return line.decode("latin-1") if unread else None


class Faults:
    """The script's fault rules with their hit counts, shared by every
    connection's thread."""

    def __init__(self, rules):
        self.rules = [dict(rule, seen=0) for rule in rules]
        self.lock = threading.Lock()

    def match(self, step, path):
        with self.lock:
            hit = None
            for rule in self.rules:
                if rule["on"] not in (step, path):
                    continue
                rule["seen"] += 1
                first = int(rule.get("nth", 1))
                if hit is None and first <= rule["seen"] < first + int(rule.get("times", 1)):
                    hit = rule
            return hit


class Routes:
    """The script's answers to ordinary requests."""

    def __init__(self, routes):
        self.routes = [dict(route, seen=0) for route in routes]
        self.lock = threading.Lock()

    def answer(self, request):
        with self.lock:
            for route in self.routes:
                if route.get("path") in (request.path, "*") and route.get("method", request.method) == request.method:
                    answers = route.get("answers") or [route.get("answer", {})]
                    form = answers[min(route["seen"], len(answers) - 1)]
                    route["seen"] += 1
                    return {"form": "fixed", **form, "close": route.get("close", False)}
        return status_only(404, "Not Found")


def status_only(status, reason, headers=()):
    return {"form": "fixed", "status": status, "reason": reason, "headers": list(headers)}


def ok(body_hex=""):
    return {"form": "fixed", "body_hex": body_hex}


def agree_answer(methods, size):
    """The chosen methods, 4 bytes big-endian, cut or zero-filled at the front
    to size bytes (a fault's wrong size)."""
    value = struct.pack(">I", methods)
    return (bytes(max(0, size - 4)) + value)[-size:] if size else b""


def parse_credentials(block):
    """(identity, secret) of a deciphered credentials block, or None when
    the block is not identity NUL secret NUL NUL and zero bytes."""
    identity, _, rest = block.partition(b"\0")
    secret, _, padding = rest.partition(b"\0")
    if not padding or any(padding):
        return None
    return identity.decode("utf-8", "replace"), secret.decode("utf-8", "replace")


class KumiroPeer:
    def __init__(self, script, keys, tls_context, log):
        self.parameter_key, self.pass_phrase = keys
        self.tls_context = tls_context
        self.log = log
        self.upgrade = script.get("upgrade", "offer" if tls_context else "none")
        if self.upgrade in ("offer", "first") and tls_context is None:
            raise ValueError("TLS needs a certificate (--cert-dir)")
        self.demand = bool(script.get("demand", False))
        self.logon = script.get("logon", {})
        self.server = script.get("server", "KUMIRO/2.0")
        self.routes = Routes(script.get("routes", []))
        self.faults = Faults(script.get("faults", []))
        self.handlers = {"probe": self.answer_probe, "upgrade": self.answer_upgrade,
                         "agree": self.answer_agree, "mode": self.answer_mode,
                         "credentials": self.answer_credentials, "logoff": self.answer_logoff,
                         "request": self.answer_request}

    # -- the conversation -----------------------------------------------------

    def serve(self, sock, number):
        self.log.write(event="connected", connection=number)
        sock.settimeout(READ_TIMEOUT)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(sock, number)
        if self.upgrade == "first" and not self.start_tls_at_once(connection):
            return
        reason = "closed by the peer"
        try:
            while self.exchange(connection):
                pass
        except ConnectionEnded as ended:
            reason = str(ended)
        except OSError as error:
            reason = "failed: %s" % error
        finally:
            unread = connection.end()
            if unread is not None:
                self.log.write(event="unanswered", connection=number, line=unread)
            self.log.write(event="closed", connection=number, reason=reason)

    def exchange(self, connection):
        """Reads and answers one request; False when the connection ends."""
        request = Request(connection.reader)
        step = self.step_of(request)
        self.log.write(event="request", connection=connection.number, step=step, tls=connection.tls,
                       logged_on=connection.logged_on, **request.record())
        fault = self.fault_for(connection, step, request)
        form = self.answer(connection, request, step, fault)
        closing = request.asks_close() or form.pop("close", False) or form.get("form") == "until_close"
        self.send(connection, form, closing, fault)
        self.log.write(event="answered", connection=connection.number, step=step,
                       status=int(form.get("status", 200)))
        return not closing and not (fault and fault["action"] == "close_after_answer")

    def fault_for(self, connection, step, request):
        """The fault rule that hits this request, if any; the faults that
        leave it unanswered, or answer it late, are carried out here."""
        fault = self.faults.match(step, request.path)
        if fault is None:
            return None
        self.log.write(event="fault", connection=connection.number, step=step, action=fault["action"])
        if fault["action"] == "drop":
            raise ConnectionEnded("dropped before answering")
        if fault["action"] == "silence":
            connection.wait_until_client_leaves()
            raise ConnectionEnded("silent until the client left")
        if fault["action"] == "delay":
            peerkit.pause(float(fault.get("seconds", 1)))
        return fault

    def step_of(self, request):
        if request.method == "OPTIONS" and request.path == "*":
            upgrade = (request.field("Upgrade") or "").upper()
            return "upgrade" if UPGRADE_TOKEN in upgrade else "probe"
        if request.path == AUTHENTICATE:
            return "mode" if len(request.body) == 1 else "credentials"
        return {AGREE: "agree", LOGOFF: "logoff"}.get(request.path, "request")

    def answer(self, connection, request, step, fault):
        if fault and fault["action"] == "refuse":
            return status_only(int(fault.get("status", 403)), "Refused", fault.get("headers", []))
        if self.demand and not connection.tls and step not in ("probe", "upgrade"):
            return status_only(426, "Upgrade Required", [["Upgrade", UPGRADE_TOKEN], ["Connection", "Upgrade"]])
        if request.inflate_error is not None:
            return status_only(400, "Bad Request")
        return self.handlers[step](connection, request, fault)

    def send(self, connection, form, closing, fault=None):
        fields = [["Server", self.server]] if self.server else []
        if closing and form.get("form") != "until_close":
            fields.append(["Connection", "close"])
        form = dict(form, headers=form.get("headers", []) + fields)
        blocks = http_peer.answer_blocks([form])
        if fault and fault["action"] == "dribble":
            connection.dribble(blocks, float(fault.get("seconds", 1)))
        else:
            connection.send(blocks)

    # -- TLS ------------------------------------------------------------------

    def start_tls_at_once(self, connection):
        """The handshake before anything else; False (the connection closed)
        when it fails."""
        try:
            version = connection.start_tls(self.tls_context)
        except (ssl.SSLError, OSError) as error:
            self.log.write(event="handshake_failed", connection=connection.number, reason=str(error))
            connection.sock.close()
            return False
        self.log.write(event="handshake", connection=connection.number, version=version)
        return True

    def answer_probe(self, connection, request, fault):
        offered = self.upgrade in ("offer", "ignore") and not connection.tls
        return dict(ok(), headers=[["Upgrade", UPGRADE_TOKEN]] if offered else [])

    def answer_upgrade(self, connection, request, fault):
        if self.upgrade != "offer" or connection.tls:
            return ok()
        switching = status_only(101, "Switching Protocols", [["Upgrade", UPGRADE_TOKEN], ["Connection", "Upgrade"]])
        self.send(connection, dict(switching, form="interim"), closing=False)
        try:
            version = connection.start_tls(self.tls_context)
        except (ssl.SSLError, OSError) as error:
            raise ConnectionEnded("TLS handshake failed: %s" % error)
        self.log.write(event="handshake", connection=connection.number, version=version)
        return ok()

    # -- logon ----------------------------------------------------------------

    def answer_agree(self, connection, request, fault):
        connection.logged_on, connection.session_key = False, None
        if len(request.body) != 4:
            return status_only(400, "Bad Request")
        (offered,) = struct.unpack(">I", request.body)
        chosen = offered & int(self.logon.get("methods", USER_ID | PASS_PHRASE))
        if "choose" in self.logon:
            chosen = int(self.logon["choose"])
        elif not chosen:
            return status_only(401, "No Common Method")
        connection.agreed = chosen
        size = int(fault.get("size", 3)) if fault and fault["action"] == "agree_size" else 4
        return ok(agree_answer(chosen, size).hex())

    def answer_mode(self, connection, request, fault):
        mode = request.body[0]
        if not connection.agreed & MODES.get(mode, 0):
            return status_only(400, "Mode Not Agreed")
        connection.mode = mode
        connection.session_key = os.urandom(16)
        action = fault["action"] if fault else None
        key = connection.session_key
        if action == "key_size":
            key = (key * 2)[:int(fault.get("size", 15))]
        text = protocol_token.encipher_block(key, self.parameter_key).encode("ascii")
        return ok((text if action == "key_unterminated" else text + b"\0").hex())

    def answer_credentials(self, connection, request, fault):
        if connection.session_key is None or not request.body or len(request.body) % 16:
            return status_only(400, "Bad Request")
        credentials = parse_credentials(protocol_token.cbc_decipher(request.body, connection.session_key))
        connection.session_key = None
        method = MODES[connection.mode]
        accepted, record = self.check(method, credentials)
        self.log.write(event="logon", connection=connection.number, method=method, accepted=accepted, **record)
        connection.logged_on = accepted
        return ok() if accepted else status_only(401, "Unauthorized")

    def check(self, method, credentials):
        """(accepted, what the log may show of the identity)."""
        if credentials is None:
            return False, {}
        identity, secret = credentials
        if method == PASS_PHRASE:
            return identity == self.pass_phrase and not secret, {}
        users = self.logon.get("users", {})
        if identity not in users:
            # Whatever came in place of a user name may be a secret.
            return False, {}
        return users[identity] == secret, {"user": identity}

    def answer_logoff(self, connection, request, fault):
        connection.logged_on = False
        self.log.write(event="logoff", connection=connection.number)
        return ok()

    # -- ordinary requests ----------------------------------------------------

    def answer_request(self, connection, request, fault):
        if self.logon.get("required") and not connection.logged_on:
            return status_only(401, "Logon First")
        return self.routes.answer(request)


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=0, script=True)
    parser.add_argument("--keys", default=protocol_token.DEFAULT_KEYS)
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert", choices=tls_peer.KINDS, default="trusted")
    return parser.parse_args(argv)


def serve_forever(peer, options, log_listening=True):
    """Listens as the options say, announces the port and serves every
    connection in a thread of its own."""
    peerkit.exit_on_sigterm()
    listener = socket.create_server((options.host, options.port), backlog=64)
    port = listener.getsockname()[1]
    if log_listening:
        peer.log.write(event="listening", port=port)
    peerkit.announce(port, options.ready_file)
    for number in itertools.count(1):
        sock, _ = listener.accept()
        peerkit.serve_in_thread(peer.serve, sock, number)


def main(argv):
    options = parse_options(argv)
    script = peerkit.load_script(options.script) or {}
    context = tls_peer.server_context(options.cert_dir, options.cert) if options.cert_dir else None
    serve_forever(KumiroPeer(script, protocol_token.load_keys(options.keys), context,
                             peerkit.RequestLog(options.log)), options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
