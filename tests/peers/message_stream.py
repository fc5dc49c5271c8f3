#!/usr/bin/env python3
"""Test peer: the server-message stream of the local shared-engine service.

Listens on 127.0.0.1 port 2910 (--port; 0 takes any free port) and serves
one client connection at a time. On the stream every message is a 4-byte
body length in host byte order followed by the body: UTF-8 XML without a
root element of its own, "<usr>ACCOUNT</usr><msg>TEXT</msg>". The client
sends nothing; the peer reads only to notice that it has gone.

--script FILE (JSON) is a list with one entry per accepted connection, in
order; each entry is a list of steps sent on that connection:
  {"usr": U, "msg": M}   one message (both texts XML-escaped)
  {"raw": B}             one message whose body is the text B as it stands
  {"partial": N, ...}    the length of the message the other keys make, only
                         its first N body bytes, then the connection closes
  {"oversize": true}     a length one above 64 KiB with no body after it
  {"close": true}        closes the connection
  {"delay": S}           waits S seconds first (with any of the above)
After its steps (or without an entry) a connection stays open until the
client closes it.

Request log (--log), one JSON object a line:
  {"event": "listening", "port": N}
  {"event": "connected", "connection": K}          (K counts from 0)
  {"event": "sent", "connection": K, "step": {...}}
  {"event": "closed", "connection": K, "reason": R}
When listening, the port goes to --ready-file and "ready <port>" to stdout.
"""

import argparse
import os
import socket
import struct
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)

MAX_MESSAGE = 64 * 1024


def body_of(step):
    if "raw" in step:
        return step["raw"].encode("utf-8")
    return ("<usr>%s</usr><msg>%s</msg>" % (escape(step.get("usr", "")), escape(step.get("msg", "")))).encode(
        "utf-8")


def send_step(conn, step):
    """Sends one step; False when the connection is to close."""
    peerkit.pause(step.get("delay", 0))
    if step.get("close"):
        return False
    if step.get("oversize"):
        peerkit.write_raw(conn, peerkit.oversize_head(MAX_MESSAGE))
        return True
    body = body_of(step)
    if "partial" in step:
        peerkit.write_raw(conn, struct.pack("=I", len(body)) + body[:step["partial"]])
        return False
    peerkit.write_raw(conn, struct.pack("=I", len(body)) + body)
    return True


def wait_for_client_to_leave(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def serve(conn, number, steps, log):
    log.write(event="connected", connection=number)
    for step in steps:
        if not send_step(conn, step):
            log.write(event="closed", connection=number, reason="scripted")
            return
        log.write(event="sent", connection=number, step=step)
    wait_for_client_to_leave(conn)
    log.write(event="closed", connection=number, reason="client left")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    peerkit.add_common_arguments(parser, port=2910, script=True)
    options = parser.parse_args(argv)
    peerkit.exit_on_sigterm()
    log = peerkit.RequestLog(options.log, sort_keys=True)
    script = peerkit.load_script(options.script)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.host, options.port))
    listener.listen(16)
    port = listener.getsockname()[1]
    log.write(event="listening", port=port)
    peerkit.announce(port, options.ready_file)
    number = 0
    while True:
        conn, _ = listener.accept()
        with conn:
            serve(conn, number, script[number] if number < len(script) else [], log)
        number += 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
