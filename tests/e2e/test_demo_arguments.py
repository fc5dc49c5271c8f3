#!/usr/bin/env python3
"""The demo's command line is checked before anything is set up: scripts/demo.sh
before it installs or builds anything (its build folder stays missing), and
scripts/demo.py before its network namespace, server and peers. A bad option
gives a line and the usage on stderr and exit status 2, a file that cannot be
printed one line and 2, --help the usage on stdout and 0. Needs no root."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from timescale import scaled  # noqa: E402

SCRIPTS = HERE.parents[1] / "scripts"
DEMO_SH = SCRIPTS / "demo.sh"
DEMO_PY = SCRIPTS / "demo.py"
PROGRAMS = ["/p/ZarvelinLoginController", "/p/VNT.SecClientConfig", "/p/zvtrans", "/p/zvpmon"]


class DemoArguments(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.build = self.folder / "build"  # never made: nothing is built
        (self.folder / "empty.ps").touch()
        (self.folder / "report.ps").write_text("%!PS\n")

    def run_demo(self, command: list[str]) -> subprocess.CompletedProcess:
        return subprocess.run(command, capture_output=True, text=True, cwd=self.folder, stdin=subprocess.DEVNULL,
                              env={**os.environ, "BUILD_DIR": str(self.build)}, timeout=scaled(30))

    def test_bad_command_lines_stop_before_any_set_up(self):
        empty, missing = str(self.folder / "empty.ps"), str(self.folder / "missing.ps")
        report = str(self.folder / "report.ps")
        cases = [
            # arguments of demo.sh, the line on stderr, whether the usage follows
            (["--foo"], "unknown option --foo", True),
            (["--gtk", "-x", report], "unknown option -x", True),
            ([report, report], "one file at most", True),
            ([missing], f"{missing}: no such file", False),
            (["--gtk", "--", str(self.folder)], f"{self.folder}: not a regular file", False),
            ([empty], f"{empty}: the file is empty", False),
        ]
        for arguments, line, usage in cases:
            with self.subTest(arguments=arguments):
                result = self.run_demo([str(DEMO_SH), *arguments])
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                first, *rest = result.stderr.splitlines()
                self.assertEqual(first, f"{DEMO_SH}: {line}")
                self.assertEqual(bool(rest) and rest[0].startswith("usage:"), usage, result.stderr)
                self.assertFalse(self.build.exists(), "set-up began")

    def test_help_tells_what_the_demo_needs_on_stdout(self):
        for arguments in (["--help"], ["-h"], ["--gtk", "--help"]):
            with self.subTest(arguments=arguments):
                result = self.run_demo([str(DEMO_SH), *arguments])
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith(f"usage: {DEMO_SH} [--gtk]"), result.stdout)
                for told in ("root", "builds the programs first", "ZV_E2E_KEEP=1 keeps its files"):
                    self.assertIn(told, " ".join(result.stdout.split()))
                self.assertFalse(self.build.exists())

    def test_the_python_demo_checks_its_command_line_before_its_namespace(self):
        empty = str(self.folder / "empty.ps")
        cases = [
            # arguments of demo.py, exit status, the first line on stderr ("" for none)
            (["--bogus", *PROGRAMS], 2, "demo.py: unknown option --bogus"),
            (["--gtk"], 2, "demo.py: --gtk needs a folder"),
            (PROGRAMS[:3], 2, "demo.py: 4 programs and at most one file, not 3 arguments"),
            ([*PROGRAMS, empty], 2, f"demo.py: {empty}: the file is empty"),
            (["--gtk", "shots", *PROGRAMS, "--help"], 0, ""),
        ]
        for arguments, status, line in cases:
            with self.subTest(arguments=arguments):
                result = self.run_demo([sys.executable, "-B", str(DEMO_PY), *arguments])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.splitlines()[:1], [line] if line else [])
                if status == 0:
                    self.assertIn("Usage: demo.py [--gtk FOLDER]", result.stdout)


if __name__ == "__main__":
    unittest.main()
