"""A hostile local process of one account against the login controller's
pipe server: opens COUNT connections to PORT, has a port-name frame answered
on each (and, with `login`, makes a job request on each, as a backend does,
that nobody answers), says so by writing the port into the READY file
(whole, by a rename), then keeps every connection idle for an hour.

Usage: idle_pipe_holder.py PORT COUNT READY [login] (run it as the account,
e.g. through setpriv). Exits non-zero when the server closes a connection
before all are held."""
import os
import socket
import struct
import sys
import time

BODY = (b'<?xml version="1.0"?><plist version="1.0"><dict><key>Version</key><string>2</string>'
        b'<key>Command</key><string>Command_PortName</string><key>PortName</key><string>lp</string></dict></plist>')
LOGIN = (b'<?xml version="1.0"?><plist version="1.0"><dict><key>Version</key><string>2</string>'
         b'<key>Command</key><string>Command_Login</string><key>Server</key><string>127.0.0.1</string>'
         b'<key>Printer</key><string>held</string><key>Document</key><string>held</string>'
         b'<key>Application</key><string>held</string></dict></plist>')


def take(connection, size, held):
    got = b""
    while len(got) < size:
        piece = connection.recv(size - len(got))
        if not piece:
            sys.exit("closed after %d places" % held)
        got += piece
    return got


def main(port, count, ready, login):
    held = []
    for _ in range(count):
        connection = socket.create_connection(("127.0.0.1", port))
        connection.settimeout(10)
        connection.sendall(struct.pack("=I", len(BODY)) + BODY)
        take(connection, struct.unpack("=I", take(connection, 4, len(held)))[0], len(held))
        if login:
            connection.sendall(struct.pack("=I", len(LOGIN)) + LOGIN)
        held.append(connection)
    with open(ready + ".part", "w", encoding="ascii") as marker:
        marker.write(str(port))
    os.rename(ready + ".part", ready)
    time.sleep(3600)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or sys.argv[4:] not in ([], ["login"]):
        sys.exit(__doc__)
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:] == ["login"])
