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
job of its own (job id and UUID), so that it opens a note of its own.

A third tree (bound) holds root's notes at their bound, as users' jobs and
queues can fill it: each kind of note at its limit (held jobs', delivered
jobs', destinations' settings, marks of outlived notes with their notes),
none of them due to be asked about; its runs must leave every kind at its
limit."""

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
# Each kind of root's note at its limit (ZVRootNoteBound.cpp): its folder
# within the notes folder ("" for the notes folder itself), and the prefix
# of its names there.
LIMITS = {"held": ("unbelieved", "", 400), "delivered": ("delivered", "", 300),
          "settings": ("", "settings-", 200), "marks": ("outlived", "", 100)}
# Marks of another backend's notes, which zvpmon's runs do not take.
MARKED = "zvtrans-attempt-bound-%d"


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


def write_note(path, text):
    """A note of root's alone (0600 in a 0700 folder), changed now."""
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o600), "w") as note:
        note.write(text)


def fill_to_bound(folder):
    """Every kind of note up to its limit, beside the notes of the tree's
    first run: of jobs created over the last day."""
    created = int(time.time()) - 24 * 60 * 60
    held = kinds_in(folder)
    for number in range(LIMITS["held"][2] - held["held"]):
        write_note(os.path.join(folder, "unbelieved", "%d-%d" % (100000 + number, created + number)),
                   "%d\n" % (created + number))
    for number in range(LIMITS["delivered"][2] - held["delivered"]):
        write_note(os.path.join(folder, "delivered", "%d-%d" % (200000 + number, created + number)),
                   "%d\n" % (created + number + 1))
    for number in range(LIMITS["settings"][2] - held["settings"]):
        write_note(os.path.join(folder, "settings-printer-bound-%d" % number),
                   "%d\ndefault\n%d\n" % (created, created))
    for number in range(LIMITS["marks"][2] - held["marks"]):
        write_note(os.path.join(folder, "outlived", MARKED % number), "")
        write_note(os.path.join(folder, MARKED % number), "bench\n1\nbench\n1\nbench\nbench\n")


def kinds_in(folder):
    """How many notes of each kind the folder holds."""
    def names(within):
        path = os.path.join(folder, within)
        return os.listdir(path) if os.path.isdir(path) else []
    return {kind: sum(1 for name in names(within) if name.startswith(prefix))
            for kind, (within, prefix, _) in LIMITS.items()}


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
    sides = [Side("%s-%s" % (name, tree), program, tree) for name, program in programs
             for tree in ("none", "full", "bound")]
    job_ids = itertools.count(1)
    for side in sides:
        run_once(side, options, next(job_ids))
    full = os.path.join(options.work, "full", NOTES)
    fill(full)
    bound = os.path.join(options.work, "bound", NOTES)
    fill_to_bound(bound)
    for _ in range(options.runs):
        for side in sides:
            side.times.append(run_once(side, options, next(job_ids)))
    if notes_in(full) != OLD_NOTES:
        raise SystemExit("measure.py: the runs removed notes of the full folder: %d left" % notes_in(full))
    at_limits = {kind: limit for kind, (_, _, limit) in LIMITS.items()}
    if kinds_in(bound) != at_limits:
        raise SystemExit("measure.py: the bound folder's kinds left their limits: %s" % kinds_in(bound))
    print("A small passthrough job of zvpmon, as cupsd starts it, its notes folder holding no other note (none), "
          "%d emptied notes of earlier jobs (full) or root's notes at their bound of %d (bound), %d runs each, "
          "interleaved" % (OLD_NOTES, sum(at_limits.values()), options.runs))
    print("Wall time:")
    for side in sides:
        print(report.side(side.name, side.times, "s"))
    by_name = {side.name: side for side in sides}
    first = programs[0][0]
    print(report.ratio_line("zvpmon start, %d notes / none" % OLD_NOTES,
                            report.ratio(by_name[first + "-full"].times, by_name[first + "-none"].times), "1.1"))
    print(report.ratio_line("zvpmon start, notes at their bound / none",
                            report.ratio(by_name[first + "-bound"].times, by_name[first + "-none"].times), "1.1"))
    for name, _ in programs[1:]:
        print(report.ratio_line("zvpmon start, %d notes: %s / %s" % (OLD_NOTES, first, name),
                                report.ratio(by_name[first + "-full"].times, by_name[name + "-full"].times), "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
