#!/usr/bin/env python3
"""The decision on the job's user beside a job's start-up in zvpmon, against
a private cupsd (tests/e2e/cupsharness.py) with one queue and a class over
it, both of the policy "authenticated", interleaved run by run.

usage: measure.py --ask PROGRAM --zvpmon PROGRAM --root TREE --runs N
The decision's time is what queue_policy_ask measures around the calls in
a fresh process, for a job held on the queue and for one held on the
class; the start-up is the wall time of a whole zvpmon process, started as
cupsd starts it for a job sent to the class (device URI in argv[0], the
class in CLASS, the queue in PRINTER), for a "Supplies Levels" job that it
drops once its start-up checks are done."""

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
CLASS = "floors"
URI = "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0"
GOAL_MS = "1"


def ask_ms(program: str, env: dict[str, str], kind: str, job: int) -> tuple[float, float]:
    """The decision's wall time and the asking process's CPU time in it."""
    result = subprocess.run([program, str(job)], env=env, capture_output=True, text=True, check=False)
    words = result.stdout.split()
    if result.returncode != 0 or words[2:] != ["authenticated", kind]:
        sys.exit(f"measure.py: the decision failed: {result.stdout}{result.stderr}")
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
        cups.add_class(CLASS, [QUEUE], op_policy="authenticated")
        # Held, so that cupsd keeps them and never starts the backend.
        queue_job, class_job = (cups.submit(name, Path(options.zvpmon), options=["job-hold-until=indefinite"])
                                for name in (QUEUE, CLASS))
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "CUPS_SERVER": str(cups.socket_path), "PRINTER": QUEUE,
               "DEVICE_URI": URI, "ZV_ROOT": options.root}
        class_env = dict(env, CLASS=CLASS)
        queue, queue_cpu, by_class, class_cpu, start_up = [], [], [], [], []
        for _ in range(options.runs):
            wall, cpu = ask_ms(options.ask, env, "printer", queue_job)
            queue.append(wall)
            queue_cpu.append(cpu)
            wall, cpu = ask_ms(options.ask, class_env, "class", class_job)
            by_class.append(wall)
            class_cpu.append(cpu)
            start_up.append(start_up_ms(options.zvpmon, class_env))
    print(f"{options.runs} runs, each side a fresh process (load average {os.getloadavg()[0]:.1f})")
    print(report.side("queue", queue, "ms"))
    print(report.side("its CPU", queue_cpu, "ms"))
    print(report.side("class", by_class, "ms"))
    print(report.side("its CPU", class_cpu, "ms"))
    print(report.side("zvpmon start", start_up, "ms"))
    print(report.ratio_line("job-user decision, queue, wall ms (median)", statistics.median(queue), GOAL_MS))
    print(report.ratio_line("job-user decision, queue, CPU ms (median)", statistics.median(queue_cpu), GOAL_MS))
    print(report.ratio_line("job-user decision, class, wall ms (median)", statistics.median(by_class), GOAL_MS))
    print(report.ratio_line("job-user decision, class, CPU ms (median)", statistics.median(class_cpu), GOAL_MS))
    print(report.ratio_line("job-user decision / zvpmon start-up", report.ratio(by_class, start_up), "-"))


if __name__ == "__main__":
    main()
