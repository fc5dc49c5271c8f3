#!/usr/bin/env python3
"""The timing side of bench/passthrough/run.sh: runs every sender of one job
into the sinks, interleaved run by run so that the machine's load drifts
over all alike, checks after each run that the sink saw the whole job, and
prints, through bench/report.py, min, median and max wall time and peak RSS
of each sender and the ratios of medians: to the `cat` limit (the bound
that counts), to the platform's own backend (a weak peer: it writes debug
lines and waits in pselect per 8 KiB), and zvpmon's peak RSS to the
platform's socket backend's.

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
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402  (bench/report.py)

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


# (row, side, anchor, goal) of the gathered ratios; "{mib}" is the job's
# size. The file rows are the goals; the stdin ones are shown beside them.
TIME_ROWS = (
    ("zvpmon raw / cat ({mib} MiB file)", "zvpmon-raw-file", "cat-file", "1.2"),
    ("zvpmon LPR / cat ({mib} MiB file)", "zvpmon-lpr-file", "cat-file", "1.3"),
    ("zvpmon LPR / platform lpd ({mib} MiB file)", "zvpmon-lpr-file", "lpd-file", "1.0"),
    ("zvpmon raw / cat ({mib} MiB stdin)", "zvpmon-raw-stdin", "cat-file", "-"),
    ("zvpmon LPR / cat ({mib} MiB stdin)", "zvpmon-lpr-stdin", "cat-file", "-"),
    ("zvpmon LPR / platform lpd ({mib} MiB stdin)", "zvpmon-lpr-stdin", "lpd-stdin", "-"),
)
RSS_ROWS = (
    ("zvpmon peak RSS / platform socket", "zvpmon-raw-file", "socket-file", "1.2"),
    ("zvpmon peak RSS / platform socket (stdin)", "zvpmon-raw-stdin", "socket-stdin", "-"),
)


def print_table(all_sides, options):
    by_name = {side.name: side for side in all_sides}
    print("Passthrough of a %d MiB job, %d runs each, interleaved" % (options.mib, options.runs))
    print("Wall time:")
    for side in all_sides:
        print(report.side(side.name, side.times, "s"))
    print("Peak RSS:")
    for side in all_sides:
        print(report.side(side.name, side.rss_kib, "KiB"))
    for row, name, anchor, goal in TIME_ROWS:
        print(report.ratio_line(row.format(mib=options.mib),
                                report.ratio(by_name[name].times, by_name[anchor].times), goal))
    for row, name, anchor, goal in RSS_ROWS:
        print(report.ratio_line(row, report.ratio(by_name[name].rss_kib, by_name[anchor].rss_kib), goal))
    for source in ("file", "stdin"):
        print("  zvpmon / platform socket, from %s: %.2fx" % (
            source, report.ratio(by_name["zvpmon-raw-" + source].times, by_name["socket-" + source].times)))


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
