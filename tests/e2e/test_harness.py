#!/usr/bin/env python3
"""Self-test of the end-to-end harness: a private cupsd with the test backend
zvsink (see testbackends/zvsink) installed under three schemes; the waits'
time scale, and what a wait that timed out tells."""

import hashlib
import os
import pwd
import shutil
import socket
import sys
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import cupslog  # noqa: E402
import timescale  # noqa: E402
import witness  # noqa: E402
from peerset import PeerSet  # noqa: E402

SINK = Path(__file__).resolve().parent / "testbackends" / "zvsink"
PROBE_ROOT = "/opt/zv e2e probe"
TITLE = 'Q3 "draft" C:\\reports'  # cupsd escapes quotes and backslashes in its log
LP_UID = pwd.getpwnam("lp").pw_uid


def processes_mentioning(text: str) -> list[str]:
    """Command lines of the running processes that contain `text`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            cmdline = Path("/proc", entry, "cmdline").read_bytes()
        except OSError:
            continue
        if entry.isdigit() and text.encode() in cmdline:
            found.append(cmdline.replace(b"\0", b" ").decode(errors="replace"))
    return found


class SinkQueues(unittest.TestCase):
    """One server for the job tests: zvsink runs as lp, zvfail as root."""

    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": PROBE_ROOT}))
        cls.server.install_backend(SINK, "zvsink")
        cls.server.install_backend(SINK, "zvfail", run_as_root=True)
        cls.server.install_backend(SINK, "zvhang")
        cls.out = cls.server.writable_dir("out")

    def test_discovery_lists_each_installed_scheme(self):
        # On a loaded machine cupsd's discovery has once come back without
        # one of the three; a second asking has had all.
        for _ in range(3):
            devices = {d.uri: d for d in self.server.devices()}
            if set(devices) == {"zvsink", "zvfail", "zvhang"}:
                break
        self.assertEqual(set(devices), {"zvsink", "zvfail", "zvhang"})
        sink = devices["zvsink"]
        self.assertEqual((sink.device_class, sink.make_and_model, sink.info),
                         ("network", "Unknown", "Harness test sink"))

    def test_job_bytes_reach_the_backend_intact(self):
        # A PostScript header would make any filtering queue convert the data.
        payload = b"%!PS-Adobe-3.0\n" + os.urandom(300_000) + bytes(range(256))
        target = self.out / "job.bin"
        self.server.add_queue("sink", f"zvsink://{target}")
        with tempfile.NamedTemporaryFile(suffix=".ps") as document:
            document.write(payload)
            document.flush()
            job = self.server.submit("sink", Path(document.name), title=TITLE,
                                     options=["com.example.app=TextEdit"])
            self.assertEqual(self.server.wait_for_job(job), "completed")
        self.assertEqual(hashlib.sha256(target.read_bytes()).hexdigest(),
                         hashlib.sha256(payload).hexdigest())
        info = self.server.backend_lines(job, "INFO")
        self.assertIn(f"zvsink uid={LP_UID} title={TITLE} ZV_ROOT={PROBE_ROOT}", info)
        self.assertTrue(any("com.example.app=TextEdit" in line for line in info), info)
        self.assertEqual(self.server.backend_exit_status(job), 0)

    def test_failing_backend_aborts_the_job_and_logs_its_error(self):
        self.server.add_queue("failing", "zvfail://nowhere")
        job = self.server.submit("failing", SINK, title="doomed")
        self.assertEqual(self.server.wait_for_job(job), "aborted")
        self.assertEqual(self.server.backend_lines(job, "ERROR"), ["zvfail refused the job"])
        self.assertIn(f"zvfail uid=0 title=doomed ZV_ROOT={PROBE_ROOT}",
                      self.server.backend_lines(job, "INFO"))
        self.assertEqual(self.server.backend_exit_status(job), 1)

    def test_cancelled_job_ends_canceled_after_its_backend(self):
        self.server.add_queue("hanging", "zvhang://nowhere")
        job = self.server.submit("hanging", SINK)
        self.server.wait_for(lambda: self.server.backend_lines(job, "INFO"), "zvhang to start")
        self.server.cancel_job(job)
        self.assertEqual(self.server.wait_for_job(job), "canceled")
        # Exit status 0 is the backend's own SIGTERM handler ending it.
        self.assertEqual(self.server.backend_exit_status(job), 0)

    def test_a_timed_out_wait_is_scaled_and_tells_each_job_and_the_job_s_other_processes(self):
        self.server.add_queue("stuck", "zvhang://nowhere")
        job = self.server.submit("stuck", SINK, title="stuck")
        self.addCleanup(self.server.cancel_job, job)
        self.server.wait_for(lambda: self.server.backend_lines(job, "INFO"), "zvhang to start")
        with tempfile.TemporaryDirectory() as folder, PeerSet(Path(folder)) as peers:
            peers.start("printer", "printer_peer.py", ["--mode", "raw", "--port", "0"])
            broken = witness.register("broken", lambda: 1 / 0)
            self.addCleanup(witness.unregister, broken)
            started = time.monotonic()
            with mock.patch.object(timescale, "FACTOR", 5.0), self.assertRaises(cupsharness.CupsError) as caught:
                self.server.wait_for_job(job, timeout=0.2)
            self.assertGreaterEqual(time.monotonic() - started, 1.0)
        message = str(caught.exception)
        for told in (f"timed out waiting for job {job} to reach completed/aborted/canceled",
                     "ZV_TEST_TIME_SCALE=5)",
                     # cupsd's state and reasons, and the backend's status lines
                     f"job {job}: processing (job-printing) 'zvhang options=",
                     f"D zvhang uid={LP_UID} title=stuck",
                     # an account that fails hides none of the others
                     "--- broken ---\n(could not be told: ZeroDivisionError",
                     "printer (running); last records:", '"listening"'):
            self.assertIn(told, message)
        # The peer set took its account away when it closed.
        self.assertNotIn("printer (", witness.report())


class ControllerStart(unittest.TestCase):
    # A stand-in for the login controller: it says it listens a while after
    # its start, in the trace file of its user's HOME.
    STAND_IN = """#!/bin/sh
sleep 1
echo "ZVPipe_Controller server port 1950." >> "$HOME/{trace}"
exec sleep 60
"""

    def test_start_waits_for_its_own_listening_line_not_an_earlier_controller_s(self):
        root = Path(tempfile.mkdtemp(prefix="zv-e2e-root-", dir="/tmp"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        os.chmod(root, 0o755)
        program = root / "stand-in"
        program.write_text(self.STAND_IN.format(trace=controller.USER_TRACE))
        program.chmod(0o755)
        with controller.LoginController(program, root) as ctl:
            # An earlier run of the same HOME left its line.
            ctl.trace_path.parent.mkdir(parents=True)
            ctl.trace_path.write_text("ZVPipe_Controller server port 1950.\n")
            for path in (ctl.trace_path, *ctl.trace_path.relative_to(ctl.home).parents):
                os.chown(ctl.home / path, pwd.getpwnam(controller.USER).pw_uid, -1)
            ctl.start()
            self.assertEqual(ctl.trace().count("ZVPipe_Controller server port"), 2)


class PeerRestart(unittest.TestCase):
    def test_a_peer_started_again_under_its_name_is_awaited_until_it_listens(self):
        with tempfile.TemporaryDirectory() as folder, PeerSet(Path(folder)) as peers:
            # Each run listens on a port of its own choosing; the earlier
            # run's announcement names a port nobody listens on any more.
            for run in range(3):
                peers.start("printer", "printer_peer.py", ["--mode", "raw", "--port", "0"])
                port = int((Path(folder) / "printer.ready").read_text())
                with socket.create_connection(("127.0.0.1", port), timeout=5):
                    pass
                peers.stop("printer")


class BackendLines(unittest.TestCase):
    # cupsd may reap a backend before it reads its last status lines, which
    # then follow the reap in the log; the job's end closes the backend's
    # lines, and a run again opens new ones.
    LOG = """I [d] [Job 7] Started backend /x/backend/zvtrans (PID 41)
D [d] [Job 7] Connecting
D [d] [Job 7] PID 41 (/x/backend/zvtrans) stopped with status 3.
E [d] [Job 7] Job held: the reason
W [d] [Job 8] another job's warning
W [d] [Job 7] Backend returned status 3 (hold job)
I [d] [Job 7] Job held indefinitely due to backend errors
I [d] [Job 7] Started backend /x/backend/zvtrans (PID 42)
W [d] [Job 7] the run again's warning
D [d] [Job 7] PID 42 (/x/backend/zvtrans) exited with no errors.
D [d] [Job 7] time-at-completed=1
I [d] [Job 7] Job completed.
"""

    def test_lines_read_after_the_reap_count_until_the_job_ends(self):
        lines = cupslog.parse(self.LOG)
        self.assertEqual(cupslog.backend_lines(lines, 7, "ERROR"), ["Job held: the reason"])
        self.assertEqual(cupslog.backend_lines(lines, 7, "WARNING"), ["the run again's warning"])
        self.assertEqual(cupslog.backend_lines(lines, 7, "INFO"), ["Connecting"])
        self.assertEqual(cupslog.backend_exit_status(lines, 7), 0)


class TimeScale(unittest.TestCase):
    def test_the_factor_is_a_number_from_1_to_100_and_1_when_unset(self):
        for given, factor in ((None, 1.0), ("", 1.0), (" ", 1.0), ("1", 1.0), ("2.5", 2.5), ("100", 100.0)):
            environ = {} if given is None else {timescale.VARIABLE: given}
            self.assertEqual(timescale.read_factor(environ), factor, given)
        for given in ("0.5", "0", "-2", "101", "inf", "nan", "three", "4x"):
            with self.subTest(given=given), self.assertRaisesRegex(ValueError, timescale.VARIABLE):
                timescale.read_factor({timescale.VARIABLE: given})

    def test_a_scripted_user_s_wait_is_scaled_up_to_the_hour_its_script_takes(self):
        with mock.patch.object(timescale, "FACTOR", 40.0):
            self.assertEqual((timescale.script_seconds(0.5), timescale.script_seconds(60),
                              timescale.script_seconds(120)), ("20", "2400", "3600"))


class Shutdown(unittest.TestCase):
    def test_stop_during_a_job_leaves_no_process_behind(self):
        with cupsharness.CupsServer() as server:
            server.install_backend(SINK, "zvhang")
            server.add_queue("hanging", "zvhang://nowhere")
            job = server.submit("hanging", SINK)
            server.wait_for(lambda: server.backend_lines(job, "INFO"), "zvhang to start")
            root = str(server.root)
            running = processes_mentioning(root)
            self.assertTrue(any("/backend/zvhang" in line for line in running), running)
        self.assertEqual(server.exit_code, 0)
        self.assertEqual(server.stragglers, [])
        self.assertEqual(processes_mentioning(root), [])
        self.assertFalse(Path(root).exists())


if __name__ == "__main__":
    reason = cupsharness.skip_reason()
    if reason:
        print(f"SKIP: {reason}")
        sys.exit(cupsharness.SKIP_RETURN_CODE)
    unittest.main()
