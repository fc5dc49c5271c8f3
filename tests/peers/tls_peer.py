#!/usr/bin/env python3
"""Test peer: a TLS server for the TLS session and filter tests.

Certificates (--make-certs DIR, then exit): writes a test CA (ca.pem, for
SSL_CERT_FILE) and six server certificates with their keys, each as
KIND.pem and KIND.key:
  trusted   signed by the test CA for localhost and 127.0.0.1
  self      self-signed for localhost and 127.0.0.1
  expired   signed by the test CA for the same names, expired a day ago
  other     signed by the test CA for other.invalid only
  reissued  signed by the test CA for localhost and 127.0.0.1 on the key
            of "trusted" (a certificate re-issued for the same key pair)
  otherkey  signed by the test CA for localhost and 127.0.0.1 on a key of
            its own

Serving (--cert-dir DIR --cert KIND): listens on --host/--port (port 0: any
free port, announced through the ready file) and serves each connection in
its own thread in one of two ways (--start):
  first   TLS from the first byte, then the scripted HTTP/1.1 exchanges of
          http_peer.py (--script, same format) inside it; an exchange with
          "then_plain": [FORM, ...] ends TLS with close_notify after its
          answer, sends those answers in clear (as a party on the path
          could) and ends the connection once the client has closed
  inband  a line protocol that switches TLS on and off on the live
          connection; each line ends with "\\n":
            ECHO text   answered with "text\\n" (plain or inside TLS)
            STARTTLS    answered "OK\\n" in plain text, then the client's
                        handshake is awaited
            STOPTLS     answered "OK\\n" inside TLS; the client's
                        close_notify is awaited and what follows it is plain
                        text again (no close_notify is sent back, so that
                        nothing of TLS reaches the client after its stop)
            QUIT        ends the connection
When the connection ends the peer sends close_notify first (--close notify,
the default) or cuts the TCP stream without it (--close abrupt); with the
script's "close_at" the answer is cut there, so "abrupt" ends a body in its
middle.

Log (--log), one JSON object a line:
  {"event": "listening", "port": N}
  {"event": "handshake", "connection": C, "version": V}
  {"event": "handshake_failed", "connection": C, "reason": R}
  {"event": "line", "connection": C, "phase": "plain" | "tls", "text": T}
  {"event": "tls_stopped", "connection": C}
  {"event": "plain_request", "connection": C, "head": H}  (upgrade mode)
  {"event": "plain_after_tls", "connection": C, "text": T}  what the client
                        sent in clear after a "then_plain" (latin-1)
  the request, answered and closed records of http_peer.py

Certificates are made with the cryptography package; the rest is the
standard library. Shares no code with the programs under test.
"""

import argparse
import datetime
import ipaddress
import itertools
import os
import socket
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_peer  # noqa: E402  (the scripted HTTP exchanges)
import peerkit  # noqa: E402
from peerkit import ConnectionEnded  # noqa: E402

KINDS = ("trusted", "self", "expired", "other", "reissued", "otherkey")
READ_TIMEOUT = 30.0
RECV_SIZE = 65536


# -- certificates -------------------------------------------------------------

def _name(common_name):
    from cryptography import x509
    from cryptography.x509.oid import NameOID
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _certificate(subject, key, issuer, issuer_key, names, days, is_ca=False):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = (now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)) if days < 0 else \
        (now - datetime.timedelta(days=1), now + datetime.timedelta(days=days))
    builder = (x509.CertificateBuilder().subject_name(_name(subject)).issuer_name(_name(issuer))
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=is_ca, path_length=None), critical=True))
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def _write(folder, kind, certificate, key):
    from cryptography.hazmat.primitives import serialization
    with open(os.path.join(folder, kind + ".pem"), "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(os.path.join(folder, kind + ".key"), "wb") as out:
            out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))


def make_certificates(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives.asymmetric import ec
    os.makedirs(folder, exist_ok=True)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    _write(folder, "ca", _certificate("Test CA", ca_key, "Test CA", ca_key, None, 30, is_ca=True), None)
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    plans = {"trusted": ("localhost", local, 30, False), "self": ("localhost", local, 30, True),
             "expired": ("localhost", local, -1, False),
             "other": ("other.invalid", [x509.DNSName("other.invalid")], 30, False)}
    keys = {}
    for kind, (subject, names, days, self_signed) in plans.items():
        key = keys[kind] = ec.generate_private_key(ec.SECP256R1())
        issuer, issuer_key = (subject, key) if self_signed else ("Test CA", ca_key)
        _write(folder, kind, _certificate(subject, key, issuer, issuer_key, names, days), key)
    for kind, key in (("reissued", keys["trusted"]), ("otherkey", ec.generate_private_key(ec.SECP256R1()))):
        _write(folder, kind, _certificate("localhost", key, "Test CA", ca_key, local, 30), key)


def server_context(folder, kind):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(folder, kind + ".pem"), os.path.join(folder, kind + ".key"))
    return context


# -- TLS from the first byte --------------------------------------------------

class TlsEnded(Exception):
    """The peer ended TLS in the middle of the script."""


class TlsHttp(http_peer.Peer):
    """The scripted exchanges inside TLS, with "then_plain"."""

    def ends_after(self, conn, number, exchange):
        if "then_plain" not in exchange:
            return super().ends_after(conn, number, exchange)
        raw = conn.unwrap()
        self.log.write(event="tls_stopped", connection=number)
        raw.sendall(b"".join(http_peer.answer_blocks(exchange["then_plain"])))
        received = http_peer.linger_close(raw, raw.makefile("rb"), keep=RECV_SIZE)
        self.log.write(event="plain_after_tls", connection=number, text=received.decode("latin-1"))
        raise TlsEnded()


class FirstByteServer:
    def __init__(self, context, script, close, log):
        self.context = context
        self.http = TlsHttp(script, log)
        self.close = close
        self.log = log

    def serve(self, conn, number):
        conn.settimeout(READ_TIMEOUT)
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log.write(event="handshake_failed", connection=number, reason=str(error))
            conn.close()
            return
        self.log.write(event="handshake", connection=number, version=tls.version())
        rfile = tls.makefile("rb")
        reason = "script done"
        try:
            self.http.run(tls, rfile, number, self.http.script_for(number))
        except TlsEnded:
            reason = "tls ended"
        except ConnectionEnded as ended:
            reason = str(ended)
        except OSError as error:
            reason = "failed: %s" % error
        finally:
            if reason != "tls ended":
                end_connection(tls, self.close)
            self.log.write(event="closed", connection=number, reason=reason)


class UpgradeServer(FirstByteServer):
    PROBE_ANSWER = b"HTTP/1.1 200 OK\r\nUpgrade: TLS/1.0\r\nContent-Length: 0\r\n\r\n"
    SWITCH_ANSWER = b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: TLS/1.0\r\nConnection: Upgrade\r\n\r\n"

    def serve(self, conn, number):
        conn.settimeout(READ_TIMEOUT)
        try:
            self.switch(conn, number)
        except (ConnectionEnded, OSError) as error:
            self.log.write(event="closed", connection=number, reason=str(error))
            http_peer.linger_close(conn, conn.makefile("rb"))
            return
        super().serve(conn, number)

    def switch(self, conn, number):
        """The two plain requests; the client sends nothing after the second
        until the 101 has come, so no byte of its handshake is read here."""
        self.read_head(conn, number)
        conn.sendall(self.PROBE_ANSWER)
        if b"\r\nupgrade: tls/1.0" not in self.read_head(conn, number).lower():
            raise ConnectionEnded("second request without the upgrade")
        conn.sendall(self.SWITCH_ANSWER)

    def read_head(self, conn, number):
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            data = conn.recv(1)
            if not data:
                raise ConnectionEnded("client closed before the upgrade")
            head += data
        self.log.write(event="plain_request", connection=number, head=head.decode("latin-1"))
        return head


def end_connection(tls, close):
    """close_notify first, or the TCP stream cut under the TLS session."""
    raw = tls
    if close == "notify":
        try:
            tls.settimeout(http_peer.LINGER_SECONDS)
            raw = tls.unwrap()
        except (ssl.SSLError, OSError):
            pass
    try:
        raw.shutdown(socket.SHUT_WR)
        raw.settimeout(http_peer.LINGER_SECONDS)
        while raw.recv(RECV_SIZE):
            pass
    except (ssl.SSLError, OSError):
        pass
    raw.close()


# -- TLS ended by the peer, then plain text ----------------------------------

class PlainAfterServer:
    INSIDE = b"inside\n"
    AFTER = b"after\n"

    def __init__(self, context, close, log):
        self.context = context
        self.close = close
        self.log = log

    def serve(self, conn, number):
        conn.settimeout(READ_TIMEOUT)
        reason = "done"
        channel = conn
        try:
            channel = self.context.wrap_socket(conn, server_side=True)
            self.log.write(event="handshake", connection=number, version=channel.version())
            channel.sendall(self.INSIDE)
            if self.close == "notify":
                channel = channel.unwrap()
                self.log.write(event="tls_stopped", connection=number)
                channel.sendall(self.AFTER)
        except (ssl.SSLError, OSError) as error:
            reason = "failed: %s" % error
        finally:
            if self.close == "notify":
                http_peer.linger_close(channel, channel.makefile("rb"))
            else:
                channel.close()  # no close_notify: the TCP stream just ends
            self.log.write(event="closed", connection=number, reason=reason)


# -- TLS started and stopped in band ------------------------------------------

class MemoryTls:
    """A server session over memory buffers, so that what follows the
    client's close_notify stays in hand as plain bytes."""

    def __init__(self, conn, context, received):
        self.conn = conn
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.session = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.incoming.write(received)

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.conn.sendall(data)

    def fill(self):
        data = self.conn.recv(RECV_SIZE)
        if not data:
            raise ConnectionEnded("client closed inside TLS")
        self.incoming.write(data)

    def handshake(self):
        while True:
            try:
                self.session.do_handshake()
                self.flush()
                return self.session.version()
            except ssl.SSLWantReadError:
                self.flush()
                self.fill()

    def recv(self, size=RECV_SIZE):
        """Plaintext; b"" once the client's close_notify has come."""
        while True:
            try:
                return self.session.read(size)
            except ssl.SSLWantReadError:
                self.flush()
                self.fill()
            except ssl.SSLZeroReturnError:
                return b""

    def sendall(self, data):
        self.session.write(data)
        self.flush()

    def leftover(self):
        return self.incoming.read()


class InBandServer:
    def __init__(self, context, close, log):
        self.context = context
        self.close = close
        self.log = log

    def serve(self, conn, number):
        conn.settimeout(READ_TIMEOUT)
        reason = "quit"
        try:
            self.run(conn, number)
        except (ConnectionEnded, ssl.SSLError, OSError) as error:
            reason = str(error)
        finally:
            http_peer.linger_close(conn, conn.makefile("rb"))
            self.log.write(event="closed", connection=number, reason=reason)

    def run(self, conn, number):
        channel, pending = conn, b""
        while True:
            line, pending = self.read_line(channel, pending)
            phase = "plain" if channel is conn else "tls"
            self.log.write(event="line", connection=number, phase=phase, text=line.decode("latin-1"))
            if line.startswith(b"ECHO "):
                channel.sendall(line[5:] + b"\n")
            elif line == b"STARTTLS" and channel is conn:
                conn.sendall(b"OK\n")
                channel, pending = self.start(conn, number, pending), b""
            elif line == b"STOPTLS" and channel is not conn:
                channel.sendall(b"OK\n")
                pending = self.stop(channel, number, pending)
                channel = conn
            elif line == b"QUIT":
                self.quit(channel, conn)
                return
            else:
                raise ConnectionEnded("unexpected line %r" % line)

    def start(self, conn, number, pending):
        tls = MemoryTls(conn, self.context, pending)
        try:
            version = tls.handshake()
        except ssl.SSLError as error:
            self.log.write(event="handshake_failed", connection=number, reason=str(error))
            raise
        self.log.write(event="handshake", connection=number, version=version)
        return tls

    def stop(self, tls, number, pending):
        if pending:
            raise ConnectionEnded("data after STOPTLS")
        if tls.recv():
            raise ConnectionEnded("data instead of close_notify")
        self.log.write(event="tls_stopped", connection=number)
        return tls.leftover()

    def quit(self, channel, conn):
        if channel is conn or self.close != "notify":
            return
        try:
            channel.session.unwrap()
        except ssl.SSLWantReadError:
            pass
        channel.flush()

    @staticmethod
    def read_line(channel, pending):
        while b"\n" not in pending:
            data = channel.recv(RECV_SIZE)
            if not data:
                raise ConnectionEnded("client closed")
            pending += data
        line, _, rest = pending.partition(b"\n")
        return line, rest


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=0, script=True)
    parser.add_argument("--make-certs", metavar="DIR")
    parser.add_argument("--cert-dir")
    parser.add_argument("--cert", choices=KINDS, default="trusted")
    parser.add_argument("--start", choices=("first", "inband", "upgrade", "plainafter"), default="first")
    parser.add_argument("--close", choices=("notify", "abrupt"), default="notify")
    options = parser.parse_args(argv)
    if options.make_certs:
        make_certificates(options.make_certs)
        return 0
    log = peerkit.RequestLog(options.log)
    context = server_context(options.cert_dir, options.cert)
    if options.start == "inband":
        server = InBandServer(context, options.close, log)
    elif options.start == "plainafter":
        server = PlainAfterServer(context, options.close, log)
    else:
        kind = UpgradeServer if options.start == "upgrade" else FirstByteServer
        server = kind(context, peerkit.load_script(options.script), options.close, log)
    peerkit.exit_on_sigterm()
    family = socket.AF_INET6 if ":" in options.host else socket.AF_INET
    listener = socket.create_server((options.host, options.port), family=family, backlog=64)
    port = listener.getsockname()[1]
    log.write(event="listening", port=port)
    peerkit.announce(port, options.ready_file)
    for number in itertools.count(1):
        conn, _ = listener.accept()
        peerkit.serve_in_thread(server.serve, conn, number)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
