#!/usr/bin/env python3
"""The pipe server's CPU time per short connection, with the host holding few
sockets and with a crowd of extra established loopback connections, the two
interleaved round by round.

usage: measure.py SERVER WORK ROUNDS CONNECTIONS CROWD
SERVER is pipe_server_host, started here with its ready file in WORK; each
round makes CONNECTIONS port-name probes with few sockets open, then opens
CROWD loopback connections (twice as many established sockets), makes the
same probes again and resets the crowd. A probe sends one frame, reads the
answer and resets the connection, so that no time-wait socket is left to
grow the host's table from round to round. Run it in a private network
namespace: the crowd belongs to the host it is made in."""

import os
import resource
import socket
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402

PROBE = (b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
         b"<key>Command</key><string>Command_PortName</string>"
         b"<key>PortName</key><string>bench</string>"
         b"<key>Version</key><string>2</string></dict></plist>")
FRAME = struct.pack("=I", len(PROBE)) + PROBE
RESET = struct.pack("ii", 1, 0)  # SO_LINGER on, no linger: close with a reset
GOAL_MS = "0.3"
GOAL_GROWTH = "1.2"


class Server:
    def __init__(self, program, work):
        ready = os.path.join(work, "server.ready")
        self.process = subprocess.Popen([program, ready], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        for _ in range(400):
            if os.path.exists(ready):
                break
            time.sleep(0.05)
        else:
            sys.exit("measure.py: the pipe server never became ready")
        with open(ready, encoding="utf-8") as source:
            self.port = int(source.read())

    def cpu_ms(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        return int(self.process.stdout.readline()) / 1000.0

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            sys.exit("measure.py: the pipe server closed before its answer")
        data += piece
    return data


def probe(port):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(FRAME)
        length = struct.unpack("=I", read_exactly(connection, 4))[0]
        answer = read_exactly(connection, length)
        if b"Command_PortNameOK" not in answer:
            sys.exit("measure.py: not a port-name answer: %r" % answer[:200])
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)


def cpu_per_connection(server, connections):
    before = server.cpu_ms()
    for _ in range(connections):
        probe(server.port)
    return (server.cpu_ms() - before) / connections


class Crowd:
    """count loopback connections: a child process holds their client ends
    and this one the accepted ends, as one process may not hold both."""

    def __init__(self, count):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1024)
        held, self.hold = os.pipe()
        self.child = os.fork()
        if self.child == 0:
            os.close(self.hold)
            self._hold_clients(listener.getsockname(), count, held)
        os.close(held)
        self.accepted = [listener.accept()[0] for _ in range(count)]
        listener.close()

    @staticmethod
    def _hold_clients(address, count, held):
        clients = [socket.create_connection(address) for _ in range(count)]
        os.read(held, 1)  # the end of the pipe: the parent let go
        for client in clients:
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
            client.close()
        os._exit(0)

    def close(self):
        os.close(self.hold)
        os.waitpid(self.child, 0)
        for end in self.accepted:
            end.close()


def main(program, work, rounds, connections, crowd_size):
    # Each process holds one end of every crowd connection, and the rest.
    needed = crowd_size + 256
    if needed > resource.getrlimit(resource.RLIMIT_NOFILE)[1]:
        sys.exit("measure.py: %d descriptors a process needed, more than the hard limit" % needed)
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    server = Server(program, work)
    few, crowded = [], []
    for _ in range(rounds):
        few.append(cpu_per_connection(server, connections))
        crowd = Crowd(crowd_size)
        crowded.append(cpu_per_connection(server, connections))
        crowd.close()
    server.stop()
    print("Pipe server CPU per connection: %d rounds of %d port-name probes; %d extra loopback connections "
          "(%d established sockets) in the crowded rounds" % (rounds, connections, crowd_size, 2 * crowd_size))
    for row, values in (("controller CPU ms per pipe connection (few sockets)", few),
                        ("controller CPU ms per pipe connection (10k sockets)", crowded)):
        print(row)
        print(report.side("server", values, "ms"))
        print(report.ratio_line(row, statistics.median(values), GOAL_MS))
    growth = report.ratio(crowded, few)
    print("  ratio of medians (crowded / few): %.2fx" % growth)
    print(report.ratio_line("pipe connection CPU, 10k / few sockets", growth, GOAL_GROWTH))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], *(int(value) for value in sys.argv[3:]))
