#!/usr/bin/env python3
"""Self-test of the end-to-end harness: a private cupsd with the test backend
zvsink (see testbackends/zvsink) installed under three schemes."""

import hashlib
import os
import pwd
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cupsharness  # noqa: E402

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
        devices = {d.uri: d for d in self.server.devices()}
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
