#!/usr/bin/env python3
"""scripts/build-figures.py reads a build's cost from the build folder: on a
small project of one compile, one link and two steps of its own (one that
computes for half a CPU-second, one that waits two seconds and computes
nothing), it counts the four steps and the one compile as ninja does, says
the build is unfinished while a compile or link is left to run, gives each
step's seconds from ninja's log, and with --run gives CPU-seconds that hold
the computing and not the waiting: at least the half second computed,
and no more than the CPU-seconds the run's processes took, as this test
measures them itself, which the two seconds of waiting would pass however
loaded the machine is (a load stretches the waiting, not a process's CPU
time)."""

import re
import resource
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "build-figures.py"
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(figures CXX)
add_executable(hello hello.cpp)
add_custom_target(compute ALL COMMAND "{python}" ${{CMAKE_SOURCE_DIR}}/compute.py)
add_custom_target(wait ALL COMMAND "{python}" ${{CMAKE_SOURCE_DIR}}/wait.py)
"""
COMPUTE = """import time
start = time.process_time()
while time.process_time() - start < 0.5:
    pass
"""
WAIT = "import time\ntime.sleep(2)\n"


def cpu_seconds_of_children() -> float:
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


class BuildFigures(unittest.TestCase):
    def test_steps_compiles_and_cpu_seconds_come_from_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            source, build = Path(folder) / "source", Path(folder) / "build"
            source.mkdir()
            (source / "CMakeLists.txt").write_text(PROJECT.format(python=sys.executable))
            (source / "hello.cpp").write_text("int main() { return 0; }\n")
            (source / "compute.py").write_text(COMPUTE)
            (source / "wait.py").write_text(WAIT)
            subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja"], check=True, capture_output=True,
                           timeout=120)
            before = self.figures(str(build))
            self.assertIn("steps of a full build: 4 (1 compiles, 3 links and other steps)", before)
            self.assertIn("nothing built in this folder yet", before)
            self.assertIn("the build is unfinished: 2 of its compiles and links are still to run", before)
            subprocess.run(["ninja", "-C", build, "CMakeFiles/hello.dir/hello.cpp.o"], check=True,
                           capture_output=True, timeout=120)
            self.assertIn("the build is unfinished: 1 of its compiles and links are still to run",
                          self.figures(str(build)))

            before = cpu_seconds_of_children()
            ran = self.figures("--run", str(build))
            taken = cpu_seconds_of_children() - before
            found = re.search(r"this build: 3 steps in (\d+) s; CPU-seconds ([\d.]+)", ran)
            self.assertIsNotNone(found, ran)
            self.assertNotIn("unfinished", ran)
            wall, cpu = int(found.group(1)), float(found.group(2))
            self.assertGreaterEqual(wall, 2)
            self.assertGreaterEqual(cpu, 0.5)
            # The script's own figure is rounded to a tenth.
            self.assertLessEqual(cpu, taken + 0.05, "more CPU-seconds than the run's processes took: the waiting "
                                                    "counts")
            step_seconds = re.search(r"step-seconds, each step's last run: ([\d.]+) for 4 steps; compiles "
                                     r"[\d.]+ for 1", ran)
            self.assertIsNotNone(step_seconds, ran)
            self.assertGreaterEqual(float(step_seconds.group(1)), 2.5)

    def figures(self, *arguments: str) -> str:
        done = subprocess.run([sys.executable, str(SCRIPT), *arguments], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout


if __name__ == "__main__":
    unittest.main()
