#!/usr/bin/env python3
"""The timing side of bench/zvtrans_hotpath/run.sh: runs zvtrans, the bare C
client and the C floor (the C client making zvtrans's exchange with the
login controller and checking who holds the relay's end of each
connection, as zvtrans does) against the relay stub, and the
platform's socket backend into the raw sink, interleaved run by run so that
the machine's load drifts over all alike (the clients' order turning each
run); checks in every run that the three clients made the same requests,
that zvtrans and the floor told the login controller the same commands (and
the bare client none), and that the sink got the whole job; prints each side's wall time, CPU time and
peak RSS and the gathered ratio lines: zvtrans against the bare client and
against the floor.

Every side runs through the launcher bench/passthrough/spawn.c, as CUPS
runs a backend (argv[0] as given: zvtrans takes its device URI there). Wall
time runs from the launcher's start to its end; CPU time is user + system
of the launcher and the side it waited for (wait4 counts a reaped child's
time in its parent's), the launcher's own share being a fork and an exec;
the peak RSS is the side's own, as the launcher reads it from wait4.

The stub's own clock gives the upload alone (from the StartJob answer to
the EndJob answer), which leaves out each client's start-up and the
login-controller exchange: printed for reading, not gathered."""

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402

SINK_WAIT = 60.0
SOCKET_BACKEND = "/usr/lib/cups/backend/socket"


def lines_of(path):
    try:
        with open(path, encoding="ascii") as source:
            return source.read().splitlines()
    except FileNotFoundError:
        return []


def spawned(options, argv, env):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run of argv."""
    result = os.path.join(options.work, "spawn.result")
    with open(os.path.join(options.work, "side.err"), "wb") as errors:
        begun = time.perf_counter()
        child = subprocess.Popen([options.spawn, result] + argv, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=errors, env=dict(os.environ, **env))
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - begun
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        with open(os.path.join(options.work, "side.err"), encoding="utf-8", errors="replace") as errors:
            sys.stderr.write(errors.read())
        raise SystemExit("measure.py: %s exited with %d" % (argv[0], child.returncode))
    with open(result, encoding="ascii") as source:
        rss = int(source.read().split()[0])
    return elapsed, usage.ru_utime + usage.ru_stime, rss


def told_controller(lines):
    """The commands the login controller's log records as asked of it."""
    events = (json.loads(line) for line in lines)
    return [event["command"] for event in events if event.get("event") == "request"]


def relay_side(options, name, argv, env):
    """One run of a client of the relay; returns its requests (target and
    body length, one a line, then the commands it told the login
    controller) and its upload time on the stub's clock."""
    log = os.path.join(options.work, "requests.log")
    controller_log = os.path.join(options.work, "login.log")
    before, told_before = len(lines_of(log)), len(lines_of(controller_log))
    wall, cpu, rss = spawned(options, argv, env)
    made = lines_of(log)[before:]
    told = told_controller(lines_of(controller_log)[told_before:])
    uploads = [line.split()[1] for line in made if line.startswith("upload_ns ")]
    if len(uploads) != 1:
        raise SystemExit("measure.py: %s ended no job at the relay" % name)
    requests = [line for line in made if not line.startswith("upload_ns ")]
    return (requests, told), {"wall": wall, "cpu": cpu, "rss": rss, "upload": int(uploads[0]) / 1e9}


def socket_side(options):
    report_file = os.path.join(options.work, "raw.report")
    before = len(lines_of(report_file))
    argv = [SOCKET_BACKEND, "socket", "1", "bench", "bench", "1", "", options.job]
    wall, cpu, rss = spawned(options, argv, {"DEVICE_URI": "socket://127.0.0.1:%d" % options.raw_port})
    deadline = time.monotonic() + SINK_WAIT
    while len(lines_of(report_file)) <= before:
        if time.monotonic() > deadline:
            raise SystemExit("measure.py: the sink reported nothing")
        time.sleep(0.01)
    got = lines_of(report_file)[before]
    if int(got.split()[-1]) != os.path.getsize(options.job):
        raise SystemExit("measure.py: the sink got %r, not the whole job" % got)
    return {"wall": wall, "cpu": cpu, "rss": rss}


def measure(options):
    """Each side's figures per metric: {metric: {side: [values]}}."""
    found = {}
    zvtrans_argv = [options.zvtrans, "zvtrans://127.0.0.1/Bench", "0", options.user, "bench", "1", "", options.job]
    client_arguments = [str(options.relay_port), "Bench", "bench", "bench", options.job]
    clients = {"zvtrans": (zvtrans_argv, {"ZV_ROOT": options.root}),
               "c_client": ([options.c_client, "c_client"] + client_arguments, {}),
               "c_floor": ([options.c_floor, "c_floor"] + client_arguments, {})}
    requests = []
    for run in range(1, options.runs + 1):
        zvtrans_argv[2] = str(run)
        sides = {}
        # The order turns each run, so that no side always meets the state
        # the same other one leaves behind.
        names = list(clients)
        order = names[run % len(names):] + names[:run % len(names)]
        made = {}
        for side in order:
            made[side], sides[side] = relay_side(options, side, *clients[side])
        requests, told = made["zvtrans"]
        for side in ("c_client", "c_floor"):
            if made[side][0] != requests:
                raise SystemExit("measure.py: zvtrans and %s made different requests:\n%s\n%s"
                                 % (side, "\n".join(requests[:5]), "\n".join(made[side][0][:5])))
        if not told or made["c_floor"][1] != told or made["c_client"][1]:
            raise SystemExit("measure.py: the login controller was told %r by zvtrans, %r by the floor "
                             "and %r by the bare client" % (told, made["c_floor"][1], made["c_client"][1]))
        sides["socket"] = socket_side(options)
        for side, figures in sides.items():
            for metric, value in figures.items():
                found.setdefault(metric, {}).setdefault(side, []).append(value)
    return found, len(requests)


def compare(found, metric, unit, row, goal):
    values, anchor = found[metric]["zvtrans"], found[metric][row[1]]
    print(row[0] + " (%d runs each)" % len(values))
    print(report.side("zvtrans", values, unit))
    print(report.side(row[1], anchor, unit))
    ratio = report.ratio(values, anchor)
    # Runs are interleaved, so each run's pair met the same load.
    print(report.side("run by run", [value / base for value, base in zip(values, anchor)], "x"))
    print("  ratio of medians (zvtrans / %s): %.2fx" % (row[1], ratio))
    if goal is not None:
        print(report.ratio_line(row[0], ratio, goal))


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("work", "job", "zvtrans", "c_client", "c_floor", "spawn", "root", "user"):
        parser.add_argument("--" + name.replace("_", "-"), dest=name, required=True)
    parser.add_argument("--mib", type=int, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--relay-port", type=int, default=4940)
    parser.add_argument("--raw-port", type=int, default=9100)
    parser.add_argument("--rss-row", action="store_true", help="also gather the peak RSS beside the socket backend")
    return parser.parse_args(argv)


def main(argv):
    options = parse_options(argv)
    found, requests = measure(options)
    print("zvtrans hot path: %d MiB job, %d requests, %d runs each, interleaved with the C client and the "
          "socket backend" % (options.mib, requests, options.runs))
    size = "(%d MiB)" % options.mib
    compare(found, "upload", "s", ("upload alone, on the stub's clock " + size, "c_client"), None)
    compare(found, "upload", "s", ("upload alone beside the C floor " + size, "c_floor"), None)
    compare(found, "wall", "s", ("zvtrans wall / C client " + size, "c_client"), "1.15")
    compare(found, "wall", "s", ("zvtrans wall / C floor with the controller and relay check " + size, "c_floor"), "1.05")
    compare(found, "cpu", "s", ("zvtrans CPU / C client " + size, "c_client"), "1.15")
    compare(found, "cpu", "s", ("zvtrans CPU / C floor with the controller and relay check " + size, "c_floor"), None)
    compare(found, "rss", "KiB", ("peak RSS beside the C client " + size, "c_client"), None)
    rss_row = "zvtrans peak RSS / platform socket" + ("" if options.rss_row else " " + size)
    compare(found, "rss", "KiB", (rss_row, "socket"), "1.2" if options.rss_row else None)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
