#!/usr/bin/env python3
"""The timing side of bench/passthrough/run.sh: runs every sender of one job
into the sinks, interleaved run by run so that the machine's load drifts
over all alike, checks after each run that the sink saw the whole job, and
prints min, median and max wall time, the ratio of medians to the `cat`
limit, and the peak RSS of each sender.

A sender is run directly, as CUPS would run a backend, through the
launcher spawn.c (argv[0] the device URI for zvpmon or the backend's name,
the back and side channels on fds 3 and 4): DEVICE_URI in the environment,
the job from a file argument or on stdin. Time runs from the launcher's
start to its end; the peak RSS is the sender's own, as the launcher reads
it from wait4."""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

SINK_WAIT = 60.0


class Side:
    def __init__(self, name, protocol, argv, env=None, stdin=False, program=None):
        self.name = name
        self.protocol = protocol
        self.argv = argv
        self.env = env or {}
        self.stdin = stdin
        self.program = program or argv[0]
        self.times = []
        self.rss_kib = []


def report_lines(path):
    try:
        with open(path, encoding="ascii") as source:
            return source.read().splitlines()
    except FileNotFoundError:
        return []


def await_report(path, before, expected):
    """The sink's line for the job just sent; fails unless it holds the
    whole job."""
    deadline = time.monotonic() + SINK_WAIT
    while time.monotonic() < deadline:
        lines = report_lines(path)
        if len(lines) > before:
            if int(lines[before].split()[-1]) != expected:
                raise SystemExit("measure.py: the sink got %r, not the %d bytes sent" % (lines[before], expected))
            return
        time.sleep(0.01)
    raise SystemExit("measure.py: the sink reported nothing")


def run_once(side, options):
    """Wall seconds and peak RSS (KiB) of one run of the side, started
    through the spawn launcher."""
    stdin = open(options.job, "rb") if side.stdin else subprocess.DEVNULL
    raw_socket = socket.create_connection(("127.0.0.1", options.raw_port)) if side.protocol == "cat" else None
    result = os.path.join(options.work, "spawn.result")
    with open(os.path.join(options.work, side.name + ".err"), "wb") as errors:
        begun = time.perf_counter()
        status = subprocess.call([options.spawn, result, side.program, *side.argv], stdin=stdin,
                                 stdout=raw_socket or subprocess.DEVNULL, stderr=errors, env=dict(os.environ, **side.env))
        elapsed = time.perf_counter() - begun
    for held in (raw_socket, stdin if side.stdin else None):
        if held is not None:
            held.close()
    if status != 0:
        raise SystemExit("measure.py: %s exited with %d (see %s.err)" % (side.name, status, side.name))
    with open(result, encoding="ascii") as source:
        return elapsed, int(source.read().split()[0])


def measure(side, options):
    report = os.path.join(options.work, "lpr.report" if side.protocol == "lpr" else "raw.report")
    before = len(report_lines(report))
    elapsed, rss = run_once(side, options)
    await_report(report, before, os.path.getsize(options.job))
    side.times.append(elapsed)
    side.rss_kib.append(rss)


def sides(options):
    job = options.job
    ws_env = {"ZV_ROOT": options.root}
    raw_uri = "zvpmon://127.0.0.1:%d/bench//HP/M1/0" % options.raw_port
    lpr_uri = "zvpmon://127.0.0.1:/bench/bench/HP/M1/0"
    socket_env = {"DEVICE_URI": "socket://127.0.0.1:%d" % options.raw_port}
    lpd_env = {"DEVICE_URI": "lpd://127.0.0.1/bench"}
    backend = "/usr/lib/cups/backend/"
    args = ["1", "bench", "bench job", "1", ""]
    result = [Side("cat-file", "cat", ["cat", job], program=shutil.which("cat"))]
    for source, extra, stdin in (("file", [job], False), ("stdin", [], True)):
        result += [
            Side("socket-" + source, "raw", ["socket"] + args + extra, socket_env, stdin, backend + "socket"),
            Side("zvpmon-raw-" + source, "raw", [raw_uri] + args + extra, ws_env, stdin, options.zvpmon),
            Side("lpd-" + source, "lpr", ["lpd"] + args + extra, lpd_env, stdin, backend + "lpd"),
            Side("zvpmon-lpr-" + source, "lpr", [lpr_uri] + args + extra, ws_env, stdin, options.zvpmon),
        ]
    return result


def print_table(all_sides, options):
    limit = statistics.median(all_sides[0].times)
    print("Passthrough of a %d MiB job, %d runs each (wall s; ratio = median / cat's median; peak RSS KiB)"
          % (options.mib, options.runs))
    for side in all_sides:
        t = side.times
        print("  %-17s min %7.3f  median %7.3f  max %7.3f  ratio %5.2fx  peak RSS %7d"
              % (side.name, min(t), statistics.median(t), max(t), statistics.median(t) / limit, max(side.rss_kib)))
    by_name = {side.name: statistics.median(side.times) for side in all_sides}
    for source in ("file", "stdin"):
        print("  zvpmon / platform backend, from %s: raw %.2fx, LPR %.2fx"
              % (source, by_name["zvpmon-raw-" + source] / by_name["socket-" + source],
                 by_name["zvpmon-lpr-" + source] / by_name["lpd-" + source]))


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="folder of the sinks' reports and the senders' stderr")
    parser.add_argument("--job", required=True)
    parser.add_argument("--mib", type=int, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--zvpmon", required=True)
    parser.add_argument("--spawn", required=True, help="the launcher built from spawn.c")
    parser.add_argument("--root", required=True, help="ZV_ROOT of zvpmon (its preferences)")
    parser.add_argument("--raw-port", type=int, default=9100)
    parser.add_argument("--only", help="measure only the sides whose name starts with this and print only their "
                                       "peak RSS")
    return parser.parse_args(argv)


def main(argv):
    options = parse_options(argv)
    all_sides = [side for side in sides(options) if side.name.startswith(options.only or "")]
    for _ in range(options.runs):
        for side in all_sides:
            measure(side, options)
    if options.only:
        for side in all_sides:
            print("  %s, %d MiB job: peak RSS %d KiB" % (side.name, options.mib, max(side.rss_kib)))
    else:
        print_table(all_sides, options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
