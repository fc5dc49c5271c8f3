#!/usr/bin/env python3
"""The queue-policy question beside a job's start-up in zvpmon, against a
private cupsd (tests/e2e/cupsharness.py) with one queue of the policy
"authenticated", interleaved run by run.

usage: measure.py --ask PROGRAM --zvpmon PROGRAM --root TREE --runs N
The question's time is what queue_policy_ask measures around the one call
in a fresh process; the start-up is the wall time of a whole zvpmon
process, started as cupsd starts it (device URI in argv[0], the queue in
PRINTER), for a "Supplies Levels" job that it drops once its start-up
checks are done."""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
import cupsharness  # noqa: E402
import report  # noqa: E402

QUEUE = "floor3"
URI = "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0"
GOAL_MS = "1"


def ask_ms(program: str, env: dict[str, str]) -> tuple[float, float]:
    """The question's wall time and the asking process's CPU time in it."""
    result = subprocess.run([program, QUEUE], env=env, capture_output=True, text=True, check=False)
    words = result.stdout.split()
    if result.returncode != 0 or words[2:] != ["authenticated"]:
        sys.exit(f"measure.py: the question failed: {result.stdout}{result.stderr}")
    return int(words[0]) / 1000.0, int(words[1]) / 1000.0


def start_up_ms(zvpmon: str, env: dict[str, str]) -> float:
    started = time.perf_counter()
    result = subprocess.run([URI, "7", "alice", "Supplies Levels", "1", "", os.devnull], executable=zvpmon, env=env,
                            capture_output=True, text=True, check=False)
    took = (time.perf_counter() - started) * 1000.0
    if result.returncode != 0 or result.stderr:
        sys.exit(f"measure.py: zvpmon did not drop the job ({result.returncode}): {result.stderr}")
    return took


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ask", required=True)
    parser.add_argument("--zvpmon", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--runs", type=int, default=200)
    options = parser.parse_args()
    with cupsharness.CupsServer() as cups:
        cups.install_backend(Path(options.zvpmon), "zvpmon", run_as_root=True)
        cups.add_queue(QUEUE, URI, op_policy="authenticated")
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "CUPS_SERVER": str(cups.socket_path), "PRINTER": QUEUE,
               "DEVICE_URI": URI, "ZV_ROOT": options.root}
        question, question_cpu, start_up = [], [], []
        for _ in range(options.runs):
            wall, cpu = ask_ms(options.ask, env)
            question.append(wall)
            question_cpu.append(cpu)
            start_up.append(start_up_ms(options.zvpmon, env))
    print(f"{options.runs} runs, each side a fresh process (load average {os.getloadavg()[0]:.1f})")
    print(report.side("question", question, "ms"))
    print(report.side("its CPU", question_cpu, "ms"))
    print(report.side("zvpmon start", start_up, "ms"))
    print(report.ratio_line("queue-policy question, wall ms (median)", statistics.median(question), GOAL_MS))
    print(report.ratio_line("queue-policy question, CPU ms (median)", statistics.median(question_cpu), GOAL_MS))
    print(report.ratio_line("queue-policy question / zvpmon start-up", report.ratio(question, start_up), "-"))


if __name__ == "__main__":
    main()
