#!/usr/bin/env python3
"""Test peer playing the local shared-engine service: HTTP/1.1 on
127.0.0.1 port 4940, XML requests by POST carrying the authorisation token
in "ZVAuthInfo", answers "Response" with "errcode" and "errstr".

Behaviour:
- A token that does not decipher to "<time>:3:<pass phrase>" under the keys
  of --keys (the package's ZVSharedEngineKeys.cfg by default) is refused
  with 403, its log line saying why in "token_error". A token whose time is more than
  --window seconds off the peer's clock (the real clock plus --skew) is
  refused with 401, the peer's "Date" (GMT) and a short body; the client is
  expected to correct its offset and resend on the same connection.
- Requests are dispatched by path (ROUTES); unknown paths get 404.
- "/System/ZVSharedEngine/CallServer" is the relay to a routing server:
  the body goes on, as bytes, with its "Content-Type" and "VOKJobId", by
  POST to the URL in "ZV-Target-Url" (port 2938, on this machine only),
  and the routing server's status and body come back (502 when it cannot
  be reached, 400 for a malformed target). Its log line adds "target",
  "relay_status" or "relay_error"; a binary body is logged by size and
  SHA-256.
- Connections stay open for further requests until the client closes them.
- --refuse binds the port without listening, so connections are refused.
- --stop-reading-after BYTES: a relay that stops reading mid-request. Of a
  request whose body is longer than BYTES, the peer reads the head and
  BYTES of the body, then nothing for --stop-reading-for seconds (60),
  then closes the connection unanswered; its log line has "stopped_after"
  (BYTES) and no status. Its receive buffer is kept small meanwhile, so
  that a client's send soon finds no room.
- --script FILE (JSON list) scripts the answers: entry n applies to the
  n-th request received, whatever its path. Keys of an entry:
    status (int)          answer with this status instead of the handler's
    body (str)            answer with this body instead of the handler's
    errcode, errstr       values of the "Response" the handler writes
    unauthorized (bool)   answer 401 whatever the token
    no_date (bool)        leave "Date" out of a 401
    no_length (bool)      no Content-Length: the body ends with the connection
    delay (float)         seconds to wait before answering
    split (float)         send the header, wait this long, then the body
    close (int)           send only this many bytes of the answer, then close
Each request is logged as one JSON line in --log: seq, client_port (one
per connection), method, path, headers, body, token_time, token_error,
status, username (Wait4Launch).
--process-name NAME gives the process the service's name ("zvshengd") so
that programs that look for the service by name find it.
Prints "READY <port>" on standard output when it accepts connections, and
writes the port to --ready-file (whole, by a rename).
"""
import argparse
import email.utils
import hashlib
import http.client
import ipaddress
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)
import protocol_token  # noqa: E402  (the peers' own token code)

MAX_HEADER_BYTES = 64 * 1024
MAX_BODY_BYTES = 16 * 1024 * 1024
SMALL_RECEIVE_BUFFER = 4096
REASONS = {200: "OK", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 400: "Bad Request",
           500: "Internal Server Error"}


class Peer:
    """Settings, script and log shared by every connection."""

    def __init__(self, arguments):
        self.key, self.pass_phrase = protocol_token.load_keys(arguments.keys)
        self.window = arguments.window
        self.skew = arguments.skew
        self.script = peerkit.load_script(arguments.script)
        self.log = peerkit.RequestLog(arguments.log)
        self.lock = threading.Lock()
        self.sequence = 0
        self.stop_after = arguments.stop_reading_after
        self.stop_for = arguments.stop_reading_for

    def now(self):
        return time.time() + self.skew

    def next_step(self):
        """The sequence number and script entry of the request just received."""
        with self.lock:
            sequence = self.sequence
            self.sequence += 1
        return sequence, (self.script[sequence] if sequence < len(self.script) else {})

    def record(self, entry):
        # Keys with a leading "_" hold bytes for the handlers, not the log.
        self.log.write(**{key: value for key, value in entry.items() if not key.startswith("_")})


def response_xml(errcode, errstr):
    return "<Response><errcode>%s</errcode><errstr>%s</errstr></Response>" % (escape(str(errcode)), escape(errstr))


def handle_wait4launch(request, step):
    """Answers once the user's login controller runs; this peer answers at once."""
    try:
        root = ElementTree.fromstring(request["body"])
        username = root.findtext("username")
    except ElementTree.ParseError:
        username = None
    request["username"] = username
    if not username:
        return 200, response_xml(step.get("errcode", 1), step.get("errstr", "no user name"))
    return 200, response_xml(step.get("errcode", 0), step.get("errstr", ""))


def handle_reload_prefs(request, step):
    try:
        ElementTree.fromstring(request["body"])
    except ElementTree.ParseError:
        return 200, response_xml(step.get("errcode", 1), step.get("errstr", "bad request"))
    return 200, response_xml(step.get("errcode", 0), step.get("errstr", ""))


RELAY_SERVER_PORT = 2938
RELAY_TIMEOUT = 60.0
LOGGED_BODY_BYTES = 4096


def field(request, name):
    """A header of the request by name, without regard to case; "" when absent."""
    return next((v for k, v in request["headers"].items() if k.lower() == name.lower()), "")


def reaches_only_this_machine(host):
    """True when every address of host is a loopback address: the relay
    forwards nowhere else (these tests talk to no other machine)."""
    try:
        addresses = {info[4][0] for info in socket.getaddrinfo(host, None, proto=socket.IPPROTO_TCP)}
    except OSError:
        return False
    return bool(addresses) and all(ipaddress.ip_address(a.split("%")[0]).is_loopback for a in addresses)


def handle_relay(request, step):
    """Forwards the body, as bytes, with its "Content-Type" and "VOKJobId",
    by POST to the routing server that "ZV-Target-Url" names (port 2938, on
    this machine), and answers with that server's status and body. A target
    it cannot reach gives 502, a malformed one 400."""
    body = request.get("_raw_body", b"")
    if len(body) > LOGGED_BODY_BYTES or b"\0" in body:
        request["body"] = "<%d bytes, sha256 %s>" % (len(body), hashlib.sha256(body).hexdigest())
    target = urllib.parse.urlsplit(field(request, "ZV-Target-Url"))
    request["target"] = target.geturl()
    try:
        port = target.port
    except ValueError:
        port = None
    if target.scheme != "http" or not target.hostname or port != RELAY_SERVER_PORT or not target.path.startswith("/"):
        return 400, "bad ZV-Target-Url"
    if not reaches_only_this_machine(target.hostname):
        return 502, "the relay reaches only routing servers on this machine"
    headers = {"Content-Type": field(request, "Content-Type") or "text/xml", "Content-Length": str(len(body))}
    if field(request, "VOKJobId"):
        headers["VOKJobId"] = field(request, "VOKJobId")
    connection = http.client.HTTPConnection(target.hostname, port, timeout=RELAY_TIMEOUT)
    try:
        connection.request("POST", target.path, body=body, headers=headers)
        answer = connection.getresponse()
        data = answer.read(MAX_BODY_BYTES + 1)
    except (OSError, http.client.HTTPException) as error:
        request["relay_error"] = str(error) or type(error).__name__
        return 502, "routing server unreachable"
    finally:
        connection.close()
    if len(data) > MAX_BODY_BYTES:
        return 502, "routing server answer too large"
    request["relay_status"] = answer.status
    return answer.status, data.decode("utf-8", "replace")


ROUTES = {
    "/System/ZVSharedEngine/LoginController/Wait4Launch": handle_wait4launch,
    "/System/ZVSharedEngine/misc/ReloadPrefs": handle_reload_prefs,
    "/System/ZVSharedEngine/CallServer": handle_relay,
}


class Connection(socketserver.StreamRequestHandler):
    """One client connection: requests answered in turn until it closes."""

    def handle(self):
        peer = self.server.peer
        while True:
            request = self.read_request(peer.stop_after)
            if request is None:
                return
            if "stopped_after" in request:
                self.stop_reading(peer, request)
                return
            sequence, step = peer.next_step()
            request["seq"] = sequence
            request["client_port"] = self.client_address[1]
            status, headers, body = self.answer(peer, request, step)
            request["status"] = status
            peer.record(request)
            if not self.send(status, headers, body, step):
                return

    def stop_reading(self, peer, request):
        """Reads nothing more for peer.stop_for seconds, then leaves."""
        request["seq"], _ = peer.next_step()
        request["client_port"] = self.client_address[1]
        peer.record(request)
        peerkit.pause(peer.stop_for)

    def read_request(self, stop_after=None):
        """The next request as a dict, or None when the client is gone or
        sent nonsense; with stop_after, a body longer than that is read only
        that far (the dict has "stopped_after")."""
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            line = self.rfile.readline(MAX_HEADER_BYTES)
            if not line or len(header) + len(line) > MAX_HEADER_BYTES:
                return None
            header += line
        lines = header.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            return None
        fields = {}
        for line in lines[1:]:
            if line:
                name, _, value = line.partition(":")
                fields[name.strip()] = value.strip()
        length = int(next((v for k, v in fields.items() if k.lower() == "content-length"), "0"))
        if length < 0 or length > MAX_BODY_BYTES:
            return None
        if stop_after is not None and length > stop_after:
            body = self.rfile.read(stop_after)
            return {"method": parts[0], "path": parts[1], "version": parts[2], "headers": fields,
                    "body_length": length, "stopped_after": len(body)}
        body = self.rfile.read(length)
        if len(body) != length:
            return None
        return {"method": parts[0], "path": parts[1], "version": parts[2], "headers": fields,
                "body": body.decode("utf-8", "replace"), "_raw_body": body}

    def answer(self, peer, request, step):
        """(status, extra headers, body text) for the request."""
        token = next((v for k, v in request["headers"].items() if k.lower() == "zvauthinfo"), "")
        request["token_time"], request["token_error"] = None, None
        try:
            request["token_time"] = protocol_token.token_time(token, peer.key, peer.pass_phrase)
        except protocol_token.TokenError as error:
            request["token_error"] = str(error)
            return 403, {}, "invalid token"
        now = peer.now()
        if step.get("unauthorized") or abs(request["token_time"] - now) > peer.window:
            headers = {} if step.get("no_date") else {"Date": email.utils.formatdate(now, usegmt=True)}
            return 401, headers, "token time refused"
        handler = ROUTES.get(request["path"])
        if request["method"] != "POST" or handler is None:
            return 404, {}, "no such service"
        status, body = handler(request, step)
        return step.get("status", status), {}, step.get("body", body)

    def send(self, status, headers, body, step):
        """Writes the answer as the step says; False when the connection is to end."""
        peerkit.pause(step.get("delay", 0))
        payload = body.encode("utf-8")
        head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        if "Date" not in headers and not step.get("no_date"):
            headers = dict(headers, Date=email.utils.formatdate(time.time() + self.server.peer.skew, usegmt=True))
        headers = dict(headers, **{"Content-Type": "text/xml"})
        if not step.get("no_length"):
            headers["Content-Length"] = str(len(payload))
        head += "".join("%s: %s\r\n" % item for item in headers.items()) + "\r\n"
        data = head.encode("latin-1") + payload
        if "close" in step:
            peerkit.send_cut(self.wfile, data, step["close"])
            return False
        if "dribble" in step:
            return self.dribble(data, step["dribble"])
        if "split" in step:
            peerkit.send_in_two(self.wfile, head.encode("latin-1"), payload, step["split"])
        else:
            self.wfile.write(data)
        return not step.get("no_length")

    def dribble(self, data, seconds):
        """One byte, then a pause, to the answer's end or until the client
        leaves: every read of the client gets something before it runs out."""
        try:
            for byte in data:
                self.wfile.write(bytes((byte,)))
                self.wfile.flush()
                peerkit.pause(seconds)
        except OSError:
            pass
        return False


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def refuse_forever(host, port, ready_file):
    """Holds the port bound but never listens, so connections are refused."""
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind((host, port))
    peerkit.announce(port, ready_file, "READY")
    while True:
        time.sleep(3600)


def main():
    parser = argparse.ArgumentParser(description="Test peer: the local shared-engine service.")
    peerkit.add_common_arguments(parser, port=4940, script=True)
    parser.add_argument("--keys", default=protocol_token.SHARED_ENGINE_KEYS)
    parser.add_argument("--window", type=float, default=30.0, help="seconds a token's time may be off")
    parser.add_argument("--skew", type=float, default=0.0, help="seconds the peer's clock is ahead")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--stop-reading-after", type=int, metavar="BYTES",
                        help="read this much of a longer request body, then stop reading")
    parser.add_argument("--stop-reading-for", type=float, default=60.0, metavar="SECONDS",
                        help="how long the peer reads nothing before it closes the connection")
    peerkit.add_process_name_argument(parser)
    arguments = parser.parse_args()
    peerkit.name_process(arguments.process_name)
    peerkit.exit_on_sigterm()
    if arguments.refuse:
        refuse_forever(arguments.host, arguments.port, arguments.ready_file)
    server = Server((arguments.host, arguments.port), Connection, bind_and_activate=False)
    if arguments.stop_reading_after is not None:
        # Before listen(), so that the window it offers is small from the start.
        server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_RECEIVE_BUFFER)
    server.server_bind()
    server.server_activate()
    server.peer = Peer(arguments)
    peerkit.announce(server.server_address[1], arguments.ready_file, "READY")
    server.serve_forever()


if __name__ == "__main__":
    main()
