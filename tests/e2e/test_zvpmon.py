#!/usr/bin/env python3
"""The capture backend zvpmon under a private cupsd: its discovery line, the
printer-command filter, a device URI it cannot parse, and an ordinary job,
which fails openly while the job submission is not built.

Argument: the path of the built zvpmon. It runs as root (mode 0700), with
ZV_ROOT pointing at a product tree of the test's own that holds the
preferences and the trace file (whose presence switches tracing on)."""

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cupsharness  # noqa: E402

ZVPMON = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else None
PREFS = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
TRACE = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVPMon.log"
GOOD_URI = "zvpmon://127.0.0.1:9100/P1//HP/M1/0"
NOT_AVAILABLE = "Job submission is not available in this build"
UNABLE = "Unable to print job to printer"


class ZVPMonQueues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="zv-e2e-root-", dir="/tmp"))
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        (cls.root / PREFS).parent.mkdir(parents=True)
        (cls.root / PREFS).write_text("IgnoreSuppliesLevelJob = true\n")
        (cls.root / TRACE).parent.mkdir(parents=True)
        (cls.root / TRACE).touch()
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.document = cls.root / "document.ps"
        cls.document.write_bytes(b"%!PS-Adobe-3.0\nshowpage\n")

    def trace(self) -> str:
        return (self.root / TRACE).read_text(errors="replace")

    def run_job(self, queue: str, uri: str, title: str) -> tuple[int, str]:
        self.server.add_queue(queue, uri)
        job = self.server.submit(queue, self.document, title=title)
        return job, self.server.wait_for_job(job)

    def test_discovery_lists_the_zvpmon_scheme(self):
        devices = {d.uri: d for d in self.server.devices()}
        self.assertIn("zvpmon", devices)
        found = devices["zvpmon"]
        self.assertEqual((found.device_class, found.make_and_model, found.info),
                         ("network", "Unknown", "Zarvelin Document Accounting"))

    def test_printer_command_job_completes_without_error(self):
        job, state = self.run_job("commands", GOOD_URI, "Supplies Levels")
        self.assertEqual(state, "completed")
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        self.assertIn("'Ignoring Printer Command print job.'", self.trace())

    def test_job_on_a_malformed_device_uri_is_aborted(self):
        # No field after the model: the URI does not parse.
        job, state = self.run_job("malformed", "zvpmon://10.0.0.5:515/P1/lpq/HP/M1", "Report")
        self.assertEqual(state, "aborted")
        self.assertEqual(self.server.backend_exit_status(job), 255)
        self.assertIn("'Can't get Model - exiting.'", self.trace())

    def test_ordinary_job_is_aborted_with_the_not_available_error(self):
        job, state = self.run_job("ordinary", GOOD_URI, "Quarterly report")
        self.assertEqual(state, "aborted")
        self.assertEqual(self.server.backend_exit_status(job), 255)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [NOT_AVAILABLE, UNABLE])

    def test_password_of_the_device_uri_never_reaches_the_trace(self):
        # cupsd hands the full URI to the backend in DEVICE_URI.
        job, state = self.run_job("secret", "zvpmon://jdoe:s3cr3tpw@127.0.0.1:9100/P1//HP/M1/0",
                                  "Report")
        self.assertEqual(state, "aborted")
        trace = self.trace()
        self.assertIn("DEVICE_URI=zvpmon://jdoe:***@127.0.0.1:9100/P1//HP/M1/0", trace)
        self.assertNotIn("s3cr3tpw", trace)


if __name__ == "__main__":
    reason = cupsharness.skip_reason()
    if reason:
        print(f"SKIP: {reason}")
        sys.exit(cupsharness.SKIP_RETURN_CODE)
    if ZVPMON is None or not ZVPMON.is_file():
        sys.exit(f"usage: {sys.argv[0]} <path of the built zvpmon>")
    unittest.main()
