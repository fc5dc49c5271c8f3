"""What every test peer of this folder shares: the command-line options
they all take, the JSON-lines request log, the ready file, the process
name a peer may take on, the length-framed reads, who the client of a
loopback connection runs as, and the faults that scripts ask for on the wire (a pause, an answer
cut short, an answer sent in two pieces, an over-long frame length).

A peer imports it from its own folder:

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import peerkit

and looks like login_controller.py: a docstring that documents its protocol,
faults and log records, then `peerkit.add_common_arguments`, a
`peerkit.RequestLog`, `peerkit.exit_on_sigterm()` and, once it listens,
`peerkit.announce(port, options.ready_file)`.

Standard library only; shares no code with the programs under test.
"""

import ctypes
import json
import os
import signal
import socket
import struct
import sys
import threading


class RequestLog:
    """One JSON object a line, appended and flushed at once, safe to write
    from every connection's thread. Without a path it writes nothing."""

    def __init__(self, path, sort_keys=False):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._sort_keys = sort_keys
        self._lock = threading.Lock()

    def write(self, **record):
        if self._file is None:
            return
        line = json.dumps(record, sort_keys=self._sort_keys, default=str) + "\n"
        with self._lock:
            self._file.write(line)
            self._file.flush()


class ScriptedAnswers:
    """A script's answers per name: the n-th request of a name gets its
    n-th answer, the last one again after that, and {} when the script
    names none."""

    def __init__(self, table):
        self.table = {name: answers if isinstance(answers, list) else [answers] for name, answers in table.items()}
        self.seen = {}
        self.lock = threading.Lock()

    def next(self, name):
        with self.lock:
            answers = self.table.get(name)
            if not answers:
                return {}
            count = self.seen.get(name, 0)
            self.seen[name] = count + 1
            return answers[min(count, len(answers) - 1)]


def add_common_arguments(parser, port=None, script=False):
    """--log and --ready-file; with a port, --host and --port (the port its
    default); with script, --script (a JSON file of fault rules)."""
    if port is not None:
        parser.add_argument("--host", default="127.0.0.1")
        parser.add_argument("--port", type=int, default=port)
    parser.add_argument("--log", help="request log, JSON lines (appended)")
    parser.add_argument("--ready-file", help="file that receives the port once listening")
    if script:
        parser.add_argument("--script", help="fault script (JSON)")


def add_process_name_argument(parser):
    """--process-name: the name the peer's process shows (see name_process)."""
    parser.add_argument("--process-name", help="process name to take on (at most 15 bytes)")


def name_process(name):
    """Gives the process the name that programs looking for a daemon by its
    process name (/proc/<pid>/comm) expect. Call it from the main thread,
    before other threads start. Nothing without a name."""
    if not name:
        return
    encoded = name.encode("utf-8")
    if len(encoded) > 15:
        raise ValueError("a process name has at most 15 bytes: %r" % name)
    pr_set_name = 15
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(pr_set_name, ctypes.c_char_p(encoded), 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_NAME) failed")


def load_script(path):
    """The JSON script of --script; an empty list without one."""
    if not path:
        return []
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def announce(port, ready_file, word="ready"):
    """Says the peer listens: the port goes to the ready file (written whole,
    then renamed into place, so a reader never sees half a number) and
    "<word> <port>" to stdout."""
    if ready_file:
        partial = ready_file + ".partial"
        with open(partial, "w", encoding="ascii") as out:
            out.write("%d\n" % port)
        os.rename(partial, ready_file)
    print("%s %d" % (word, port), flush=True)


def exit_on_sigterm():
    """SIGTERM ends the peer with status 0, as the tests stop it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))


def serve_in_thread(target, *args):
    """Starts a daemon thread that serves one connection. The thread is
    started with SIGTERM blocked, so the signal always lands on the main
    thread: a signal taken by a serving thread would leave the main thread
    asleep in accept() and the peer running after the test stopped it."""
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    try:
        threading.Thread(target=target, args=args, daemon=True).start()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)


def pause(seconds):
    """Waits; a scripted delay."""
    if seconds > 0:
        threading.Event().wait(seconds)


class ConnectionEnded(Exception):
    """The client left, a read timed out, or what came breaks the protocol."""


def read_exactly(conn, count):
    """count bytes from the socket, or ConnectionEnded."""
    data = b""
    while len(data) < count:
        try:
            piece = conn.recv(count - len(data))
        except socket.timeout:
            raise ConnectionEnded("read timed out")
        except OSError as error:
            raise ConnectionEnded("read failed: %s" % error)
        if not piece:
            raise ConnectionEnded("end of stream")
        data += piece
    return data


def read_frame(conn, limit, length_format="=I"):
    """(head, body) of a frame whose length comes first in length_format
    (struct notation); a length above limit is ConnectionEnded."""
    head = read_exactly(conn, struct.calcsize(length_format))
    (length,) = struct.unpack(length_format, head)
    if length > limit:
        raise ConnectionEnded("body length %d above the limit" % length)
    return head, read_exactly(conn, length)


def write_raw(conn, data):
    """Sends everything, ignoring a client that has gone."""
    try:
        conn.sendall(data)
    except OSError:
        pass


def oversize_head(limit, length_format="=I"):
    """A frame length one above the limit, sent with no body after it."""
    return struct.pack(length_format, limit + 1)


def send_cut(out, data, count):
    """Only the first count bytes of data to the writer (a handler's wfile):
    an answer cut short, before the caller closes."""
    out.write(data[:count])


def send_in_two(out, first, rest, seconds):
    """first, a pause, then rest: an answer whose pieces arrive apart."""
    out.write(first)
    out.flush()
    pause(seconds)
    out.write(rest)


def _socket_inode(local_port, remote_port):
    """The inode of the TCP socket (IPv4 or IPv6) of this network namespace
    whose own port and far port are these, or None."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as source:
                lines = source.read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local, remote, inode = fields[1], fields[2], fields[9]
            if int(local.rsplit(":", 1)[1], 16) == local_port and int(remote.rsplit(":", 1)[1], 16) == remote_port:
                return inode
    return None


def _process_holding(inode):
    """The id of a process that holds the socket, or None (as another user,
    other processes' descriptors cannot be read)."""
    wanted = "socket:[%s]" % inode
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == wanted:
                    return pid
        except OSError:
            continue
    return None


def client_rights(conn):
    """Who the client of an accepted loopback connection runs as, read from
    its process's status while it waits for the answer: {"uid": the four
    user ids (real, effective, saved, file system), "cap_eff": the
    effective capabilities as hexadecimal text}, or None when the process
    cannot be found."""
    inode = _socket_inode(conn.getpeername()[1], conn.getsockname()[1])
    pid = _process_holding(inode) if inode else None
    if pid is None:
        return None
    try:
        with open("/proc/%s/status" % pid, encoding="ascii") as source:
            status = dict(line.split(":", 1) for line in source.read().splitlines() if ":" in line)
    except OSError:
        return None
    return {"uid": [int(n) for n in status["Uid"].split()], "cap_eff": status["CapEff"].strip()}
