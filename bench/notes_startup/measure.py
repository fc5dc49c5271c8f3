#!/usr/bin/env python3
"""The timing side of bench/notes_startup/run.sh: runs each zvpmon given
(this build's and, when given, an earlier one) on a small passthrough job,
once with a notes folder holding no other note and once with one holding
10,000 emptied notes of earlier jobs, interleaved run by run so that the
machine's load drifts over all alike; checks that the sink got each job
whole and that the 10,000 notes are still there; prints each side's wall
time and the gathered ratio lines.

The folder is made by the first run of each tree (as the product makes it),
then filled as the backends of today's earlier versions left it: files of
root's alone, empty, younger than a day, one per earlier job. Each run is a
job of its own (job id and UUID), so that it opens a note of its own."""

import argparse
import itertools
import os
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import report  # noqa: E402
from passthrough.measure import await_report, report_lines  # noqa: E402

NOTES = "Library/Application Support/Zarvelin/attempts"
OLD_NOTES = 10000
URI = "zvpmon://127.0.0.1:9100/bench//HP/M1/0"


class Side:
    def __init__(self, name, program, tree):
        self.name, self.program, self.tree = name, program, tree
        self.times = []


def run_once(side, options, job_id):
    """Wall seconds of one job of the side, started through the launcher."""
    options_text = "job-uuid=urn:uuid:%s" % uuid.uuid4()
    env = dict(os.environ, ZV_ROOT=os.path.join(options.work, side.tree), PRINTER="bench")
    result = os.path.join(options.work, "spawn.result")
    before = len(report_lines(os.path.join(options.work, "raw.report")))
    argv = [options.spawn, result, side.program, URI, str(job_id), "bench", "bench job", "1", options_text, options.job]
    with open(os.path.join(options.work, "side.err"), "wb") as errors:
        begun = time.perf_counter()
        status = subprocess.call(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors, env=env)
        elapsed = time.perf_counter() - begun
    if status != 0:
        raise SystemExit("measure.py: %s exited with %d (see side.err)" % (side.name, status))
    await_report(os.path.join(options.work, "raw.report"), before, os.path.getsize(options.job))
    return elapsed


def fill(folder):
    """Emptied notes of earlier jobs, as root's alone."""
    for number in range(OLD_NOTES):
        path = os.path.join(folder, "zvpmon-attempt-earlier-%d" % number)
        os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o600))


def notes_in(folder):
    return sum(1 for name in os.listdir(folder) if name.startswith("zvpmon-attempt-earlier-"))


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="the run's folder: the sink's report, the product trees")
    parser.add_argument("--spawn", required=True, help="the launcher built from bench/passthrough/spawn.c")
    parser.add_argument("--job", required=True, help="the job's print file")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--side", action="append", required=True, metavar="NAME=ZVPMON",
                        help="a zvpmon to measure (the first one gives the ratio rows)")
    return parser.parse_args(argv)


def main(argv):
    options = parse_options(argv)
    programs = [side.split("=", 1) for side in options.side]
    sides = [Side("%s-%s" % (name, tree), program, tree) for name, program in programs for tree in ("none", "full")]
    job_ids = itertools.count(1)
    for side in sides:
        run_once(side, options, next(job_ids))
    full = os.path.join(options.work, "full", NOTES)
    fill(full)
    for _ in range(options.runs):
        for side in sides:
            side.times.append(run_once(side, options, next(job_ids)))
    if notes_in(full) != OLD_NOTES:
        raise SystemExit("measure.py: the runs removed notes of the full folder: %d left" % notes_in(full))
    print("A small passthrough job of zvpmon, as cupsd starts it, its notes folder holding no other note (none) or "
          "%d emptied notes of earlier jobs (full), %d runs each, interleaved" % (OLD_NOTES, options.runs))
    print("Wall time:")
    for side in sides:
        print(report.side(side.name, side.times, "s"))
    by_name = {side.name: side for side in sides}
    first = programs[0][0]
    print(report.ratio_line("zvpmon start, %d notes / none" % OLD_NOTES,
                            report.ratio(by_name[first + "-full"].times, by_name[first + "-none"].times), "1.1"))
    for name, _ in programs[1:]:
        print(report.ratio_line("zvpmon start, %d notes: %s / %s" % (OLD_NOTES, first, name),
                                report.ratio(by_name[first + "-full"].times, by_name[name + "-full"].times), "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
