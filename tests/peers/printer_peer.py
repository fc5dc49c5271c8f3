#!/usr/bin/env python3
"""Test peer: a network printer, as a raw TCP sink or an RFC 1179 line
printer daemon.

Listens on --host/--port (port 0: any free port; the port taken goes to the
ready file) and serves each connection in its own thread as one job, the
n-th accepted connection (counted from 1) following the n-th entry of the
script.

--mode raw   every byte up to the client's close is the job.
--mode lpr   the receive-job exchange of RFC 1179:
               0x02 queue LF                 receive a printer job
             then, until the client closes, subcommands:
               0x02 count SP name LF         receive control file
               0x03 count SP name LF         receive data file
               0x01 LF                       abort job: the files of this
                                             receive-job are deleted
             After a receive-file subcommand come count bytes of the file
             and one zero byte. A job goes to the spool (what the printer
             would print) when the client closes after a whole control
             file and a whole data file, without an abort; a file cut short
             (no zero byte at its end), a missing one or an abort leaves
             nothing in it. The peer acknowledges the receive-job line,
             each receive-file line and each file (after its zero byte) with
             one zero byte. Lines are capped at 1024 bytes, counts at
             --max-file bytes; another command, a malformed line or a file
             not ended by a zero byte closes the connection.

Script (--script FILE, JSON): {"connections": [CONNECTION, ...],
"otherwise": CONNECTION}, or just the list; "otherwise" (default {}, a
well-behaved printer) serves connections beyond the list. A CONNECTION:
  "refuse"      true: close at accept, reading nothing
  "close_after" close the connection once this many bytes were read
  "read_size"   bytes taken per read (default 262144)
  "read_pause"  seconds to wait after each read: a slow reader
  "acks"        LPR: {STEP: ANSWER} where STEP is "receive-job",
                "control-command", "control-file", "data-command" or
                "data-file" and ANSWER a byte value (a non-zero
                acknowledgement; the exchange goes on), "silence" (no
                answer; the peer keeps reading until the client closes),
                "close" (the connection closes instead of answering) or
                {"hold": SECONDS} (a slow printer: the zero byte comes
                after that long, or as soon as the client sends more or
                closes, and the exchange goes on)
  "stall_data_after"  LPR: stop reading once this many bytes of the data
                file came, until the client closes

--listen-after SECONDS (or "never") binds the port and announces it at once
but listens only after that long, so connections are refused until then.
--receive-buffer BYTES sets the sockets' receive buffer (with "read_pause",
a printer whose slowness reaches the sender soon).

Each file received (the raw job, each LPR control and data file) is hashed
with SHA-256 and, with --out FOLDER, stored there as job-<K>.raw or
job-<K>-control-<i> / job-<K>-data-<i> (i from 1); the names a client sends
never reach a path.

Request log (--log): one JSON object a line, flushed at once:
  {"event": "listening", "port": N, "mode": M}
  {"event": "connected", "job": K}
  {"event": "command", "job": K, "step": S, "line": <hex>, and "queue" or
   "count" and "name"}
  {"event": "ack", "job": K, "step": S, "answer": <byte, "silence" or
   "close">}
  {"event": "file", "job": K, "kind": "raw" | "control" | "data",
   "index": i, "name": N, "declared": C, "bytes": N, "sha256": H,
   "path": P or null, "complete": true when all of it and (LPR) its zero
   byte came}
  {"event": "job", "job": K, "mode": M, "queue": Q (LPR), "files": [the
   file records' fields], "complete": true for a raw job that ended by the
   client's close or an LPR job with a whole control and data file,
   "aborted" (LPR): true after an abort subcommand, "spooled" (LPR): true
   when the job went to the spool, "reason": R}
With --spool FOLDER, a spooled LPR job's files are copied there as
job-<K>-control-<i> / job-<K>-data-<i>.
Once bound (with --listen-after, before it listens), the port is written to
--ready-file (written whole, then renamed into place) and "ready <port>" is
printed on stdout.

Example:
  printer_peer.py --mode lpr --port 515 --out /tmp/jobs --log /tmp/lpr.log \\
      --script script.json   # [{"acks": {"control-file": 1}}]
"""

import argparse
import hashlib
import itertools
import os
import select
import shutil
import signal
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)
from peerkit import ConnectionEnded  # noqa: E402

READ_TIMEOUT = 30.0
SILENCE_LIMIT = 600.0
MAX_LINE = 1024
DEFAULT_READ_SIZE = 256 * 1024
DEFAULT_MAX_FILE = 4 * 1024 * 1024 * 1024
STEPS = ("receive-job", "control-command", "control-file", "data-command", "data-file")
FILE_STEPS = {2: ("control", "control-command", "control-file"), 3: ("data", "data-command", "data-file")}


class ScriptedClose(Exception):
    """The script ends the connection here."""


class Stream:
    """Reads a connection as the script says: at most close_after bytes in
    all, read_size at a time, read_pause after each read; lines come out of
    the same buffer as file bytes."""

    def __init__(self, conn, rule):
        self.conn = conn
        self.budget = rule.get("close_after")
        self.read_size = rule.get("read_size", DEFAULT_READ_SIZE)
        self.read_pause = rule.get("read_pause", 0)
        self.buffer = b""

    def fill(self):
        """Reads once more into the buffer."""
        size = self.read_size if self.budget is None else min(self.read_size, self.budget)
        if size <= 0:
            raise ScriptedClose("closed after the scripted byte count")
        try:
            piece = self.conn.recv(size)
        except socket.timeout:
            raise ConnectionEnded("read timed out")
        except OSError as error:
            raise ConnectionEnded("read failed: %s" % error)
        if not piece:
            raise ConnectionEnded("end of stream")
        if self.budget is not None:
            self.budget -= len(piece)
        self.buffer += piece
        peerkit.pause(self.read_pause)

    def take(self, limit):
        """Up to limit bytes, reading when the buffer is empty."""
        if not self.buffer:
            self.fill()
        piece, self.buffer = self.buffer[:limit], self.buffer[limit:]
        return piece

    def line(self):
        """One line without its LF, at most MAX_LINE bytes."""
        while b"\n" not in self.buffer:
            if len(self.buffer) >= MAX_LINE:
                raise ConnectionEnded("line longer than %d bytes" % MAX_LINE)
            self.fill()
        line, _, self.buffer = self.buffer.partition(b"\n")
        if len(line) >= MAX_LINE:
            raise ConnectionEnded("line longer than %d bytes" % MAX_LINE)
        return line

    def stall(self):
        """Reads nothing more, so that the client's sends back up, until the
        client closes or the connection breaks."""
        poller = select.poll()
        poller.register(self.conn, select.POLLRDHUP)
        while not any(events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR)
                      for _, events in poller.poll(SILENCE_LIMIT * 1000)):
            pass
        raise ConnectionEnded("the client left while the printer stalled")

    def await_close(self):
        """Reads and drops bytes until the client closes (a silent printer)."""
        self.conn.settimeout(SILENCE_LIMIT)
        while True:
            self.buffer = b""
            self.fill()


class Received:
    """One file as it arrives: hashed and, with a folder, stored."""

    def __init__(self, folder, job, kind, index, name=None, declared=None):
        self.record = {"kind": kind, "index": index, "name": name, "declared": declared,
                       "bytes": 0, "sha256": None, "path": None, "complete": False}
        self.sha = hashlib.sha256()
        self.out = None
        if folder:
            name = "job-%d.raw" % job if kind == "raw" else "job-%d-%s-%d" % (job, kind, index)
            self.record["path"] = os.path.join(folder, name)
            self.out = open(self.record["path"], "wb")

    def add(self, data):
        self.record["bytes"] += len(data)
        self.sha.update(data)
        if self.out:
            self.out.write(data)

    def finish(self, complete):
        if self.out:
            self.out.close()
        self.record["sha256"] = self.sha.hexdigest()
        self.record["complete"] = complete
        return self.record


class Job:
    """What one connection brought, logged as it ends."""

    def __init__(self, peer, number, rule):
        self.peer = peer
        self.number = number
        self.rule = rule
        self.queue = None
        self.files = []
        self.open_file = None
        self.aborted = False

    def receive(self, kind, index, name=None, declared=None):
        self.open_file = Received(self.peer.options.out, self.number, kind, index, name, declared)
        return self.open_file

    def close_file(self, complete):
        record = self.open_file.finish(complete)
        self.open_file = None
        self.files.append(record)
        self.peer.log.write(event="file", job=self.number, **record)

    def complete(self):
        if self.peer.options.mode == "raw":
            return bool(self.files) and self.files[0]["complete"]
        kinds = {record["kind"] for record in self.files if record["complete"]}
        return kinds == {"control", "data"}

    def abort(self):
        """RFC 1179's abort: the files this receive-job brought are gone."""
        self.aborted = True
        for record in self.files:
            if record["path"]:
                os.unlink(record["path"])
                record["path"] = None

    def spool(self, ended_by_close):
        """An LPR job the printer would print: whole, not aborted, and
        ended by the client's close (a broken connection is no end)."""
        spooled = ended_by_close and self.complete() and not self.aborted
        if spooled and self.peer.options.spool:
            for record in self.files:
                name = "job-%d-%s-%d" % (self.number, record["kind"], record["index"])
                with open(os.path.join(self.peer.options.spool, name), "wb") as out:
                    if record["path"]:
                        with open(record["path"], "rb") as source:
                            shutil.copyfileobj(source, out)
        return spooled

    def end(self, reason, ended_by_close):
        """A raw job is whole when the client closed; an LPR file still
        open never is."""
        if self.open_file:
            self.close_file(ended_by_close and self.peer.options.mode == "raw")
        fields = {"queue": self.queue} if self.peer.options.mode == "lpr" else {}
        if self.peer.options.mode == "lpr":
            fields.update(aborted=self.aborted, spooled=self.spool(ended_by_close))
        self.peer.log.write(event="job", job=self.number, mode=self.peer.options.mode, files=self.files,
                            complete=self.complete(), reason=reason, **fields)


class Printer:
    def __init__(self, options, script, log):
        self.options = options
        self.log = log
        if isinstance(script, list):
            script = {"connections": script}
        self.connections = script.get("connections", [])
        self.otherwise = script.get("otherwise", {})

    def rule(self, number):
        return self.connections[number - 1] if number <= len(self.connections) else self.otherwise

    def serve(self, conn, number):
        rule = self.rule(number)
        self.log.write(event="connected", job=number)
        job = Job(self, number, rule)
        if rule.get("refuse"):
            conn.close()
            job.end("refused at accept", False)
            return
        conn.settimeout(READ_TIMEOUT)
        stream = Stream(conn, rule)
        try:
            reason, ended_by_close = self.run(job, stream, conn), False
        except ConnectionEnded as ended:
            reason, ended_by_close = str(ended), str(ended) == "end of stream"
        except ScriptedClose as closed:
            reason, ended_by_close = str(closed), False
        finally:
            conn.close()
        job.end(reason, ended_by_close)

    def run(self, job, stream, conn):
        if self.options.mode == "raw":
            return self.run_raw(job, stream)
        return LprSession(self, job, stream, conn).run()

    def run_raw(self, job, stream):
        received = job.receive("raw", 1)
        while True:
            received.add(stream.take(DEFAULT_READ_SIZE))


class LprSession:
    """The receive-job exchange on one connection."""

    def __init__(self, printer, job, stream, conn):
        self.printer = printer
        self.job = job
        self.stream = stream
        self.conn = conn
        self.acks = job.rule.get("acks", {})
        self.counts = {"control": 0, "data": 0}

    def log(self, **record):
        self.printer.log.write(job=self.job.number, **record)

    def acknowledge(self, step):
        answer = self.acks.get(step, 0)
        self.log(event="ack", step=step, answer=answer)
        if answer == "close":
            raise ScriptedClose("closed in place of the %s acknowledgement" % step)
        if answer == "silence":
            self.stream.await_close()
        if isinstance(answer, dict):
            self.hold(answer["hold"])
            answer = 0
        try:
            peerkit.write_raw(self.conn, bytes([answer]))
        except OSError:
            pass  # a client that left: its close still ends the job, below

    def hold(self, seconds):
        """Answers late: after `seconds`, or once the client sends more or closes."""
        if not self.stream.buffer:
            select.select([self.conn], [], [], seconds)

    def run(self):
        line = self.stream.line()
        if line[:1] != b"\x02":
            raise ConnectionEnded("unsupported command line %r" % line[:80])
        self.job.queue = line[1:].decode("latin-1")
        self.log(event="command", step="receive-job", line=line.hex(), queue=self.job.queue)
        self.acknowledge("receive-job")
        while True:
            self.subcommand(self.stream.line())

    def subcommand(self, line):
        code = line[:1]
        if code == b"\x01":
            self.log(event="command", step="abort-job", line=line.hex())
            self.job.abort()
            return
        if code[0:1] not in (b"\x02", b"\x03"):
            raise ConnectionEnded("unsupported subcommand %r" % line[:80])
        kind, command_step, file_step = FILE_STEPS[code[0]]
        count, name = self.parse_file_line(line)
        self.log(event="command", step=command_step, line=line.hex(), count=count, name=name)
        self.acknowledge(command_step)
        self.counts[kind] += 1
        self.receive_file(self.job.receive(kind, self.counts[kind], name, count), count)
        self.job.close_file(True)
        self.acknowledge(file_step)

    def parse_file_line(self, line):
        count_text, space, name = line[1:].decode("latin-1").partition(" ")
        if not space or not count_text.isdigit() or not name or int(count_text) > self.printer.options.max_file:
            raise ConnectionEnded("malformed receive-file line %r" % line[:80])
        return int(count_text), name

    def receive_file(self, received, count):
        stall = self.job.rule.get("stall_data_after") if received.record["kind"] == "data" else None
        while received.record["bytes"] < count:
            if stall is not None and received.record["bytes"] >= stall:
                self.log(event="stalled", step="data-file", bytes=received.record["bytes"])
                self.stream.stall()
            limit = count - received.record["bytes"]
            if stall is not None:
                limit = min(limit, max(stall - received.record["bytes"], 1))
            received.add(self.stream.take(limit))
        end = self.stream.take(1)
        if end != b"\0":
            raise ConnectionEnded("file not ended by a zero byte but by %r" % end)


def parse_listen_after(text):
    if text == "never":
        return None
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("expected seconds or \"never\"")


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("--mode", choices=("raw", "lpr"), required=True)
    parser.add_argument("--out", help="folder that receives each job's files")
    parser.add_argument("--spool", help="folder that receives the files of each LPR job the printer would print")
    parser.add_argument("--listen-after", type=parse_listen_after, default=0.0, metavar="SECONDS|never",
                        help="refuse connections until this long after the start")
    parser.add_argument("--receive-buffer", type=int, help="SO_RCVBUF of the sockets, in bytes")
    parser.add_argument("--max-file", type=int, default=DEFAULT_MAX_FILE,
                        help="largest LPR file count taken, in bytes")
    peerkit.add_common_arguments(parser, port=0, script=True)
    return parser.parse_args(argv)


def bind(options):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if options.receive_buffer:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, options.receive_buffer)
    listener.bind((options.host, options.port))
    return listener


def start_listening(listener, log, options):
    listener.listen(64)
    log.write(event="listening", port=listener.getsockname()[1], mode=options.mode)


def main(argv):
    options = parse_options(argv)
    log = peerkit.RequestLog(options.log)
    printer = Printer(options, peerkit.load_script(options.script), log)
    peerkit.exit_on_sigterm()
    listener = bind(options)
    port = listener.getsockname()[1]
    # Without a delay the port listens before it is announced, so a client
    # that starts on the announcement is never refused.
    delayed = options.listen_after != 0
    if not delayed:
        start_listening(listener, log, options)
    peerkit.announce(port, options.ready_file)
    if options.listen_after is None:
        signal.pause()
    if delayed:
        peerkit.pause(options.listen_after)
        start_listening(listener, log, options)
    for number in itertools.count(1):
        conn, _ = listener.accept()
        peerkit.serve_in_thread(printer.serve, conn, number)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
