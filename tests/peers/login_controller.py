#!/usr/bin/env python3
"""Test peer: the pipe server of a user's login controller.

Binds 127.0.0.1 on the first free port of 1950..1960 and serves every
backend connection in its own thread, speaking the pipe protocol: frames of
a 4-byte body length in host byte order followed by an XML property list of
one dictionary with "Version" = "2" and "Command".

  "Command_PortName"  answered at once: "PortNameOK" is "TRUE" when
                      "PortName" equals --user (case-sensitive).
  "Command_Login"     answered with a scripted "Command_UserJobInfo"
                      (--answer, --omit), after --delay seconds; or, with
                      --on-login, the connection is closed instead
                      ("close"), another command is sent ("wrong"), a
                      length above 1 MiB is sent with no body ("oversize"),
                      a message is cut short and the connection closed
                      ("truncate"), or the answer is sent one byte every
                      --trickle-interval seconds ("trickle").
                      A cancel type other than 0 closes after the answer.
  "Command_JobID"     recorded.
  "Command_JobCancel" recorded; the connection ends.
  "Command_JobDone"   recorded; the connection ends.
  anything else       recorded as unknown; the connection stays.

Each piece of a message is awaited at most 30 s; a failed or timed-out read
ends the connection, and so does a body length above 1 MiB.

Request log (--log): one JSON object a line, flushed at once:
  {"event": "listening", "port": N, "user": U}
  {"event": "connected", "job": K}
  {"event": "client", "job": K, "rights": R}: who the backend runs as while
   it waits for the answer to "Command_PortName" (peerkit.client_rights)
  {"event": "request", "job": K, "command": C, "keys": {...},
   "frameHead": "<the 4 length bytes in hex>", "bodyLength": N}
  {"event": "sent", "job": K, "command": C}
  {"event": "trickled", "job": K, "command": C, "bytes": N, "of": M}: a
   trickled answer ended, N of its M frame bytes sent (fewer when the
   backend left first)
  {"event": "closed", "job": K, "reason": R}
When listening, the port is written to --ready-file (written whole, then
renamed into place) and "ready <port>" is printed on stdout.

Example:
  login_controller.py --user alice --answer CancelType=0 \\
      --answer ReleaseKey=4711 --answer 'CombinedJobInfo={"Cost": "1.20"}' \\
      --log /tmp/lc.log --ready-file /tmp/lc.ready
"""

import argparse
import errno
import json
import os
import plistlib
import pwd
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)
from peerkit import ConnectionEnded, write_raw  # noqa: E402

PORT_START = 1950
PORT_COUNT = 10
PROTOCOL_VERSION = "2"
READ_TIMEOUT = 30.0
MAX_BODY = 1024 * 1024
BIND_RETRY_SECONDS = 2.0

# "Message" is sent only when scripted: the reason of an answer that holds
# the job (CancelType 3).
ANSWER_KEYS = ("CancelType", "JobKey", "Account", "AccountType", "ReleaseKey",
               "Document", "CombinedJobInfo", "CostPreview", "Message")


def read_message(conn):
    head, body = peerkit.read_frame(conn, MAX_BODY)
    length = len(body)
    try:
        keys = plistlib.loads(body, fmt=plistlib.FMT_XML)
    except Exception as error:
        raise ConnectionEnded("body is no property list: %s" % error)
    if not isinstance(keys, dict):
        raise ConnectionEnded("body is no dictionary")
    return head, length, keys


def frame_of(command, keys):
    message = dict(keys)
    message["Version"] = PROTOCOL_VERSION
    message["Command"] = command
    body = plistlib.dumps(message, fmt=plistlib.FMT_XML, sort_keys=True)
    return struct.pack("=I", len(body)) + body


def write_message(conn, command, keys):
    write_raw(conn, frame_of(command, keys))


def trickle(conn, frame, interval):
    """Sends the frame a byte at a time, interval seconds apart; how many
    bytes went out before the client left."""
    for sent in range(len(frame)):
        try:
            conn.sendall(frame[sent:sent + 1])
        except OSError:
            return sent
        peerkit.pause(interval)
    return len(frame)


class Controller:
    def __init__(self, options, log):
        self.options = options
        self.log = log
        self._job_counter = 0
        self._counter_lock = threading.Lock()

    def next_job_key(self):
        with self._counter_lock:
            self._job_counter += 1
            return self._job_counter

    def serve(self, conn):
        job = self.next_job_key()
        conn.settimeout(READ_TIMEOUT)
        self.log.write(event="connected", job=job)
        reason = "end of stream"
        try:
            while self.handle(conn, job, *read_message(conn)):
                pass
            reason = "conversation ended"
        except ConnectionEnded as ended:
            reason = str(ended)
        finally:
            conn.close()
            self.log.write(event="closed", job=job, reason=reason)

    def handle(self, conn, job, head, length, keys):
        """Answers one message; False when the connection is to end."""
        command = keys.get("Command")
        self.log.write(event="request", job=job, command=command, keys=keys,
                       frameHead=head.hex(), bodyLength=length)
        if command == "Command_PortName":
            self.log.write(event="client", job=job, rights=peerkit.client_rights(conn))
            self.send(conn, job, "Command_PortNameOK",
                      {"PortNameOK": "TRUE" if keys.get("PortName") == self.options.user else "FALSE"})
            return True
        if command == "Command_Login":
            return self.answer_login(conn, job, keys)
        if command in ("Command_JobCancel", "Command_JobDone"):
            return False
        if command != "Command_JobID":
            self.log.write(event="unknown", job=job, command=command)
        return True

    def answer_login(self, conn, job, login):
        peerkit.pause(self.options.delay)
        if self.options.on_login == "close":
            return False
        if self.options.on_login == "wrong":
            self.send(conn, job, self.options.wrong_command, {"JobKey": str(job)})
            return True
        if self.options.on_login == "oversize":
            write_raw(conn, peerkit.oversize_head(MAX_BODY))
            self.log.write(event="sent", job=job, command="oversize")
            return True
        if self.options.on_login == "truncate":
            write_raw(conn, struct.pack("=I", 100) + b"<?xml vers")
            self.log.write(event="sent", job=job, command="truncate")
            return False
        answer = self.job_answer(job, login)
        if self.options.on_login == "trickle":
            frame = frame_of("Command_UserJobInfo", answer)
            sent = trickle(conn, frame, self.options.trickle_interval)
            self.log.write(event="trickled", job=job, command="Command_UserJobInfo", bytes=sent, of=len(frame))
            return sent == len(frame) and str(answer.get("CancelType", "0")) == "0"
        self.send(conn, job, "Command_UserJobInfo", answer)
        return str(answer.get("CancelType", "0")) == "0"

    def job_answer(self, job, login):
        answer = {"CancelType": "0", "JobKey": "%u" % job, "Account": "", "AccountType": "",
                  "ReleaseKey": "", "Document": login.get("Document", ""), "CostPreview": "FALSE"}
        answer.update(self.options.answer)
        for key in self.options.omit:
            answer.pop(key, None)
        return answer

    def send(self, conn, job, command, keys):
        write_message(conn, command, keys)
        self.log.write(event="sent", job=job, command=command)


def bind_first_free_port():
    while True:
        for port in range(PORT_START, PORT_START + PORT_COUNT + 1):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                listener.bind(("127.0.0.1", port))
                listener.listen(128)
                return listener, port
            except OSError as error:
                listener.close()
                if error.errno != errno.EADDRINUSE:
                    raise
        print("Run out of ports. Will sleep 2 secs and try again.", file=sys.stderr, flush=True)
        peerkit.pause(BIND_RETRY_SECONDS)


def parse_answer(text):
    key, separator, value = text.partition("=")
    if not separator or key not in ANSWER_KEYS:
        raise argparse.ArgumentTypeError("expected KEY=VALUE with KEY one of " + ", ".join(ANSWER_KEYS))
    if key == "CombinedJobInfo":
        try:
            value = json.loads(value)
        except ValueError as error:
            raise argparse.ArgumentTypeError("CombinedJobInfo must be a JSON object: %s" % error)
        if not isinstance(value, dict):
            raise argparse.ArgumentTypeError("CombinedJobInfo must be a JSON object")
    return key, value


def parse_options(argv):
    parser = argparse.ArgumentParser(description="Login controller pipe server (test peer).",
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("--user", default=pwd.getpwuid(os.geteuid()).pw_name,
                        help="the user name answered with TRUE (default: this process's user)")
    parser.add_argument("--answer", action="append", type=parse_answer, default=[], metavar="KEY=VALUE",
                        help="a value of the Command_UserJobInfo answer; CombinedJobInfo takes a JSON object")
    parser.add_argument("--omit", action="append", choices=ANSWER_KEYS, default=[],
                        help="leave this key out of the answer")
    parser.add_argument("--delay", type=float, default=0.0,
                        help="seconds to wait before answering Command_Login")
    parser.add_argument("--on-login", default="answer",
                        choices=("answer", "close", "wrong", "oversize", "truncate", "trickle"),
                        help="answer Command_Login, close the connection instead, send --wrong-command, "
                             "send a length above 1 MiB, cut a message short and close, or send the answer "
                             "a byte at a time")
    parser.add_argument("--trickle-interval", type=float, default=1.0,
                        help="seconds between two bytes of the answer with --on-login trickle")
    parser.add_argument("--wrong-command", default="Command_JobDone",
                        help="the command sent in place of the answer with --on-login wrong")
    peerkit.add_common_arguments(parser)
    options = parser.parse_args(argv)
    options.answer = dict(options.answer)
    return options


def main(argv):
    options = parse_options(argv)
    peerkit.exit_on_sigterm()
    log = peerkit.RequestLog(options.log, sort_keys=True)
    controller = Controller(options, log)
    listener, port = bind_first_free_port()
    log.write(event="listening", port=port, user=options.user)
    peerkit.announce(port, options.ready_file)
    while True:
        conn, _ = listener.accept()
        peerkit.serve_in_thread(controller.serve, conn)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
