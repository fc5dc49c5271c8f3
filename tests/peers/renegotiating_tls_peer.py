#!/usr/bin/env python3
"""Test peer: a TLS 1.2 server that asks its client for a renegotiation.

The standard ssl module cannot start a renegotiation (it has no call for a
HelloRequest), so this peer drives the system's libssl itself through
ctypes: context, session on the accepted socket, SSL_renegotiate.

Command line:
  renegotiating_tls_peer.py --cert-dir DIR --cert KIND [--host H] [--port P]
                            [--log FILE] [--ready-file FILE]
DIR and KIND name a certificate made by tls_peer.py --make-certs. --port 0
(the default) takes any free port, announced through the ready file and
"ready PORT" on stdout.

Each connection, served one after the other, speaks TLS 1.2 at most:
  1. the handshake;
  2. the client sends one line; the peer then sends a HelloRequest and
     answers "asked\\n";
  3. the client sends one more line. A client that renegotiates does so
     before this line arrives; the peer answers "done\\n". A client that
     refuses sends the no_renegotiation alert, which ends the session.

Log (--log), one JSON object a line:
  {"event": "handshake", "connection": C}
  {"event": "line", "connection": C, "text": T}
  {"event": "renegotiated", "connection": C}
  {"event": "renegotiation_refused", "connection": C, "reason": R}
  {"event": "failed", "connection": C, "step": S, "reason": R}
Shares no code with the programs under test.
"""

import argparse
import ctypes
import ctypes.util
import itertools
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402

# Values of the OpenSSL 3 headers.
TLS1_2_VERSION = 0x0303
SSL_CTRL_SESS_ACCEPT_RENEGOTIATE = 26
SSL_CTRL_SET_MAX_PROTO_VERSION = 124
SSL_FILETYPE_PEM = 1
LINE_LIMIT = 1024
READ_TIMEOUT = 30


def load_libssl():
    name = ctypes.util.find_library("ssl") or "libssl.so.3"
    lib = ctypes.CDLL(name)
    pointer = ctypes.c_void_p
    for function, result, arguments in (
            ("TLS_server_method", pointer, []),
            ("SSL_CTX_new", pointer, [pointer]),
            ("SSL_CTX_ctrl", ctypes.c_long, [pointer, ctypes.c_int, ctypes.c_long, pointer]),
            ("SSL_CTX_use_certificate_chain_file", ctypes.c_int, [pointer, ctypes.c_char_p]),
            ("SSL_CTX_use_PrivateKey_file", ctypes.c_int, [pointer, ctypes.c_char_p, ctypes.c_int]),
            ("SSL_new", pointer, [pointer]),
            ("SSL_free", None, [pointer]),
            ("SSL_set_fd", ctypes.c_int, [pointer, ctypes.c_int]),
            ("SSL_accept", ctypes.c_int, [pointer]),
            ("SSL_read", ctypes.c_int, [pointer, ctypes.c_char_p, ctypes.c_int]),
            ("SSL_write", ctypes.c_int, [pointer, ctypes.c_char_p, ctypes.c_int]),
            ("SSL_renegotiate", ctypes.c_int, [pointer]),
            ("SSL_do_handshake", ctypes.c_int, [pointer]),
            ("SSL_get_error", ctypes.c_int, [pointer, ctypes.c_int]),
            ("ERR_get_error", ctypes.c_ulong, []),
            ("ERR_error_string_n", None, [ctypes.c_ulong, ctypes.c_char_p, ctypes.c_size_t])):
        bound = getattr(lib, function)
        bound.restype = result
        bound.argtypes = arguments
    return lib


class Failed(Exception):
    pass


class Server:
    def __init__(self, lib, cert_dir, kind):
        self.lib = lib
        self.ctx = lib.SSL_CTX_new(lib.TLS_server_method())
        certificate = os.path.join(cert_dir, kind + ".pem").encode()
        key = os.path.join(cert_dir, kind + ".key").encode()
        if (not self.ctx
                or lib.SSL_CTX_ctrl(self.ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, None) != 1
                or lib.SSL_CTX_use_certificate_chain_file(self.ctx, certificate) != 1
                or lib.SSL_CTX_use_PrivateKey_file(self.ctx, key, SSL_FILETYPE_PEM) != 1):
            raise SystemExit("can't set up the TLS context: " + self.errors())

    def errors(self):
        texts = []
        buffer = ctypes.create_string_buffer(256)
        while True:
            code = self.lib.ERR_get_error()
            if code == 0:
                return "; ".join(texts) or "no OpenSSL error"
            self.lib.ERR_error_string_n(code, buffer, len(buffer))
            texts.append(buffer.value.decode("ascii", "replace"))

    def renegotiations(self):
        return self.lib.SSL_CTX_ctrl(self.ctx, SSL_CTRL_SESS_ACCEPT_RENEGOTIATE, 0, None)

    def check(self, session, step, result):
        if result <= 0:
            error = self.lib.SSL_get_error(session, result)
            raise Failed("%s: SSL error %d (%s)" % (step, error, self.errors()))
        return result

    def read_line(self, session):
        text = b""
        one = ctypes.create_string_buffer(1)
        while not text.endswith(b"\n"):
            if len(text) >= LINE_LIMIT:
                raise Failed("read: line too long")
            self.check(session, "read", self.lib.SSL_read(session, one, 1))
            text += one.raw
        return text[:-1].decode("utf-8", "replace")

    def write(self, session, text):
        data = text.encode()
        self.check(session, "write", self.lib.SSL_write(session, data, len(data)))

    def serve(self, conn, number, log):
        session = self.lib.SSL_new(self.ctx)
        try:
            self.lib.SSL_set_fd(session, conn.fileno())
            step = "handshake"
            try:
                self.check(session, step, self.lib.SSL_accept(session))
                log.write(event="handshake", connection=number)
                step = "first line"
                log.write(event="line", connection=number, text=self.read_line(session))
                step = "request"
                self.check(session, step, self.lib.SSL_renegotiate(session))
                self.check(session, step, self.lib.SSL_do_handshake(session))
                self.write(session, "asked\n")
            except Failed as failure:
                log.write(event="failed", connection=number, step=step, reason=str(failure))
                return
            self.await_renegotiation(session, number, log)
        finally:
            self.lib.SSL_free(session)

    def await_renegotiation(self, session, number, log):
        before = self.renegotiations()
        try:
            text = self.read_line(session)
        except Failed as failure:
            log.write(event="renegotiation_refused", connection=number, reason=str(failure))
            return
        log.write(event="line", connection=number, text=text)
        if self.renegotiations() > before:
            log.write(event="renegotiated", connection=number)
        try:
            self.write(session, "done\n")
        except Failed:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--ready-file")
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--cert", required=True)
    options = parser.parse_args()
    peerkit.exit_on_sigterm()
    server = Server(load_libssl(), options.cert_dir, options.cert)
    log = peerkit.RequestLog(options.log)
    listener = socket.create_server((options.host, options.port))
    peerkit.announce(listener.getsockname()[1], options.ready_file)
    for number in itertools.count(1):
        conn, _ = listener.accept()
        with conn:
            # libssl reads the descriptor itself, so it stays blocking (a
            # Python time-out would make it non-blocking); the kernel bounds
            # each wait instead.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, struct.pack("ll", READ_TIMEOUT, 0))
            server.serve(conn, number, log)


if __name__ == "__main__":
    main()
