#!/usr/bin/env python3
"""tests/xvfb-run-test, as the GTK suites of two runs side by side use it:
each gets a display of its own at once, never waiting for the other's
command to end; the command's exit status comes back; and the server goes
when the script is killed, as CTest kills a suite over its time limit.
Skips without Xvfb and xauth."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[1] / "xvfb-run-test"
# The first command holds its display this long; the second must be done
# well before it ends.
HOLD = 30


def stat_fields(pid: int) -> list[str]:
    """/proc/PID/stat after the command's name: state, parent, ..."""
    return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()


def servers_of(parent: int) -> list[int]:
    """The Xvfb processes the parent started."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            command = (entry / "cmdline").read_bytes()
            if command.split(b"\0")[0].endswith(b"Xvfb") and int(stat_fields(int(entry.name))[1]) == parent:
                found.append(int(entry.name))
        except (OSError, ValueError):
            continue
    return found


def kill_group(group: int) -> None:
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


def gone(pid: int) -> bool:
    try:
        return stat_fields(pid)[0] == "Z"
    except OSError:
        return True


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xauth"), "needs Xvfb and xauth")
class VirtualDisplays(unittest.TestCase):
    def run_script(self, *command: str) -> subprocess.Popen:
        """The script running the command, in a process group of its own that
        the test's cleanup kills whole."""
        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        process = subprocess.Popen([str(SCRIPT), *command], env=env, stdout=subprocess.PIPE, text=True,
                                   start_new_session=True)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(kill_group, process.pid)
        return process

    def test_two_runs_side_by_side_get_their_own_displays_at_once(self):
        holder = self.run_script("sh", "-c", f'echo "$DISPLAY"; exec sleep {HOLD}')
        first = holder.stdout.readline().strip()
        started = time.monotonic()
        # The server's socket is there while the command runs.
        second = subprocess.run([str(SCRIPT), "sh", "-c", 'echo "$DISPLAY"; test -S "/tmp/.X11-unix/X${DISPLAY#:}" || exit 9; exit 7'],
                                env={k: v for k, v in os.environ.items() if k != "DISPLAY"},
                                capture_output=True, text=True, timeout=HOLD)
        self.assertLess(time.monotonic() - started, HOLD / 2, "the second run waited for the first")
        self.assertEqual(second.returncode, 7, second.stderr)
        self.assertRegex(first, r"^:\d+$")
        self.assertRegex(second.stdout.strip(), r"^:\d+$")
        self.assertNotEqual(first, second.stdout.strip())
        self.assertIsNone(holder.poll())

    def test_the_server_ends_with_a_killed_script(self):
        holder = self.run_script("sh", "-c", f'echo "$DISPLAY"; exec sleep {HOLD}')
        holder.stdout.readline()
        [server] = servers_of(holder.pid)
        os.kill(holder.pid, signal.SIGKILL)
        holder.wait()
        deadline = time.monotonic() + 20
        while not gone(server) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(gone(server), "Xvfb outlived the killed script")


if __name__ == "__main__":
    sys.exit(unittest.main())
