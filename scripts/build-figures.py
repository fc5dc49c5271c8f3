#!/usr/bin/env python3
"""Says what a build costs, as the build folder itself reports it, so that
a build on any machine can be judged by its own figures: the steps of a
full build and how many are compiles (ninja -t commands: the M of ninja's
[N/M]); the seconds each step took the last time it ran (.ninja_log), in
all and for the compiles, and whether compiles or links are still to
run (an unfinished build's figures are of the steps done); and, with --run, the build run now with its
CPU-seconds (user and system time of every process it started), which do
not grow when other work shares the machine, as wall time does.

usage: scripts/build-figures.py [-h] [--run] [build folder]  (default: build/)
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PROGRESS = re.compile(rb"^\[(\d+)/(\d+)\]", re.MULTILINE)


def commands(folder):
    """Each command of a full build, once: what ninja counts as its steps."""
    done = subprocess.run(["ninja", "-C", folder, "-t", "commands"], capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


def is_compile(command):
    """A compiler's step: it writes an object file from one source."""
    return " -c " in command and re.search(r"\s-o\s+\S+\.o\s", command + " ") is not None


def graph_outputs(folder):
    """Every file a step of the full build writes, but the files of CMake's
    own re-run (which ninja counts apart, before the build)."""
    done = subprocess.run(["ninja", "-C", folder, "-t", "targets", "all"], capture_output=True, text=True, check=True)
    outputs = {line.rsplit(": ", 1)[0] for line in done.stdout.splitlines()}
    return {o for o in outputs if o != "build.ninja" and not o.endswith("cmake.verify_globs")}


def logged_steps(folder):
    """Each step's last run from .ninja_log (format 5: start and end in ms,
    mtime, output, command hash), keyed by its command hash: a step with
    several outputs is logged once per output."""
    path = os.path.join(folder, ".ninja_log")
    if not os.path.exists(path):
        return {}
    outputs = graph_outputs(folder)
    last = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 5 and fields[3] in outputs:
                last[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000, fields[4], fields[3]
    steps = {}
    for seconds, digest, output in last.values():
        steps[digest] = (seconds, output)
    return steps


def files_to_make(folder):
    """How many compiles and links a build of the folder would run now
    (ninja -n): a step that runs at every build is no work left undone."""
    done = subprocess.run(["ninja", "-C", folder, "-n", "-v"], capture_output=True, text=True, check=True)
    return sum(1 for line in done.stdout.splitlines() if PROGRESS.match(line.encode()) and " -o " in line)


def print_figures(folder):
    lines = commands(folder)
    compiles = sum(map(is_compile, lines))
    print(f"steps of a full build: {len(lines)} ({compiles} compiles, {len(lines) - compiles} links and other steps)")
    pending = files_to_make(folder)
    if pending:
        print(f"the build is unfinished: {pending} of its compiles and links are still to run; the seconds below "
              "are of the steps done")
    steps = logged_steps(folder)
    if not steps:
        print("step-seconds: nothing built in this folder yet")
        return
    objects = [(s, o) for s, o in steps.values() if o.endswith(".o")]
    total = sum(s for s, _ in steps.values())
    print(f"step-seconds, each step's last run: {total:.0f} for {len(steps)} steps", end="")
    if objects:
        slowest = max(objects)
        print(f"; compiles {sum(s for s, _ in objects):.0f} for {len(objects)}, "
              f"median {statistics.median(s for s, _ in objects):.1f} s, longest {slowest[0]:.1f} s ({slowest[1]})")
    else:
        print()


def run_build(folder):
    """Builds the folder, its output passed on, and says what it cost."""
    start = time.monotonic()
    child = subprocess.Popen(["cmake", "--build", folder], stdout=subprocess.PIPE)
    shown = b""
    for chunk in iter(lambda: child.stdout.read1(4096), b""):
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()
        shown = (shown + chunk)[-4096:]
    status = child.wait()
    wall = time.monotonic() - start
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    progress = PROGRESS.findall(shown)
    ran = int(progress[-1][1]) if progress else 0
    print(f"this build: {ran} steps in {wall:.0f} s; CPU-seconds {used.ru_utime + used.ru_stime:.1f} "
          f"(user {used.ru_utime:.1f}, system {used.ru_stime:.1f})")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--run", action="store_true", help="build the folder now and give its CPU-seconds")
    parser.add_argument("folder", nargs="?", default=os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
    arguments = parser.parse_args()
    if not os.path.exists(os.path.join(arguments.folder, "build.ninja")):
        print(f"{sys.argv[0]}: {arguments.folder} is not a configured Ninja build folder", file=sys.stderr)
        return 2
    status = run_build(arguments.folder) if arguments.run else 0
    print_figures(arguments.folder)
    return status


if __name__ == "__main__":
    sys.exit(main())
