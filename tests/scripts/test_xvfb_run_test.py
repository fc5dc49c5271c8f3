#!/usr/bin/env python3
"""tests/xvfb-run-test, as CTest runs the GTK suites with it: the command
gets a display of its own and its exit status comes back; a script killed
as CTest kills a suite over its time limit takes its server with it, and
the next run gets its display at once, even while the command the killed
script started lives on. The server keeps its state when its last client
leaves (it never resets: a client that connects during a reset may never
be answered). In a suite's own network namespace it leaves the socket of a
server outside alone. Skips without Xvfb and xauth."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[1] / "xvfb-run-test"
NETNS_RUN = SCRIPT.parent / "netns-run"
# The first command holds its display this long; the second must be done
# well before it ends.
HOLD = 30
# Two clients one after the other: the first makes an atom and leaves, the
# second asks whether the atom is still there (a reset forgets it). Exit
# status 0: kept; 3: forgotten. libX11 through ctypes, as no X client tool
# is installed.
ATOM_KEPT = """
import ctypes, ctypes.util, sys, time
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
def atom(only_if_exists):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    value = x11.XInternAtom(display, b"ZV_XVFB_RUN_TEST_PROBE", only_if_exists)
    x11.XCloseDisplay(display)
    return value
atom(0)
time.sleep(1)  # the server has seen its last client leave
sys.exit(0 if atom(1) else 3)
"""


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
    def setUp(self):
        self.env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}

    def run_script(self, *command: str) -> subprocess.Popen:
        """The script running the command, in a process group of its own that
        the test's cleanup kills whole."""
        process = subprocess.Popen([str(SCRIPT), *command], env=self.env, stdout=subprocess.PIPE, text=True,
                                   start_new_session=True)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(kill_group, process.pid)
        return process

    def test_a_killed_script_leaves_no_server_behind(self):
        holder = self.run_script("sh", "-c", f'echo "$DISPLAY"; exec sleep {HOLD}')
        self.assertRegex(holder.stdout.readline().strip(), r"^:\d+$")
        [server] = servers_of(holder.pid)
        os.kill(holder.pid, signal.SIGKILL)  # the script alone: its command lives on
        holder.wait()
        deadline = time.monotonic() + 20
        while not gone(server) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(gone(server), "Xvfb outlived the killed script")

        started = time.monotonic()
        # The server's socket is there while the command runs.
        after = subprocess.run([str(SCRIPT), "sh", "-c", 'test -S "/tmp/.X11-unix/X${DISPLAY#:}" || exit 9; exit 7'],
                               env=self.env, capture_output=True, text=True, timeout=HOLD)
        self.assertLess(time.monotonic() - started, HOLD / 2, "the next run waited for the killed one's command")
        self.assertEqual(after.returncode, 7, after.stderr)

    def test_the_server_keeps_its_state_when_its_last_client_leaves(self):
        probe = subprocess.run([str(SCRIPT), sys.executable, "-c", ATOM_KEPT], env=self.env, capture_output=True,
                               text=True, timeout=HOLD)
        self.assertEqual(probe.returncode, 0, f"the server reset (status {probe.returncode}): {probe.stderr}")

    @unittest.skipUnless(os.geteuid() == 0, "a network namespace needs root")
    def test_a_suite_in_its_own_network_namespace_leaves_a_server_outside_alone(self):
        # A server outside that keeps no lock file, as one in another mount
        # namespace looks from here: only its socket file says it is there.
        read, write = os.pipe()
        outside = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolock", "-nolisten", "tcp"],
                                   pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(outside.wait)
        self.addCleanup(outside.kill)
        with os.fdopen(read) as numbers:
            display = numbers.readline().strip()
        self.assertRegex(display, r"^\d+$")
        socket = Path(f"/tmp/.X11-unix/X{display}")
        before = socket.stat().st_ino
        suite = subprocess.run([str(NETNS_RUN), str(SCRIPT), "sh", "-c", 'echo "$DISPLAY"'], env=self.env,
                               capture_output=True, text=True, timeout=HOLD)
        self.assertEqual(suite.returncode, 0, suite.stderr)
        self.assertRegex(suite.stdout.strip(), r"^:\d+$")
        self.assertTrue(socket.is_socket(), "the suite's server removed the socket of the server outside")
        self.assertEqual(socket.stat().st_ino, before, "the suite's server replaced the socket of the server outside")
        self.assertIsNone(outside.poll())


if __name__ == "__main__":
    sys.exit(unittest.main())
