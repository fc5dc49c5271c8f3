#!/usr/bin/env python3
"""Every script of scripts/, bench/run.sh and .ci/run reads its command line
before it does anything: --help prints its usage on stdout and exits with 0,
an argument it does not know gives one line on stderr that names it and a
non-zero exit, and neither configures a build folder. (scripts/install-deps.sh
is left out: it takes no arguments and has no build folder.)

The Python scripts run inside this test's own interpreter, as their
`__main__`: one interpreter start for all of them, however slow the one the
PATH finds is to start."""

import contextlib
import io
import os
import runpy
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

ROOT = Path(__file__).resolve().parents[2]
LEFT_OUT = {"install-deps.sh"}


def scripts() -> list[Path]:
    found = [path for path in sorted((ROOT / "scripts").iterdir())
             if path.suffix in (".sh", ".py") and path.name not in LEFT_OUT]
    return [*found, ROOT / "bench" / "run.sh", ROOT / ".ci" / "run"]


class ScriptArguments(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.build = Path(folder.name) / "build"  # never made: nothing is configured

    def run_script(self, script: Path, *arguments: str) -> subprocess.CompletedProcess:
        if script.suffix == ".py":
            return self.run_python(script, *arguments)
        return subprocess.run([str(script), *arguments], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env={**os.environ, "BUILD_DIR": str(self.build)}, timeout=60)

    def run_python(self, script: Path, *arguments: str) -> subprocess.CompletedProcess:
        """The script as its interpreter would run it, in this one: its exit
        status, and what it wrote."""
        out, err = io.StringIO(), io.StringIO()
        status = 0
        with (mock.patch.object(sys, "argv", [str(script), *arguments]), mock.patch.object(sys, "path", sys.path[:]),
              mock.patch.dict(os.environ, {"BUILD_DIR": str(self.build)}), contextlib.redirect_stdout(out),
              contextlib.redirect_stderr(err)):
            try:
                runpy.run_path(str(script), run_name="__main__")
            except SystemExit as end:
                status = end.code if isinstance(end.code, int) else int(end.code is not None)
                if isinstance(end.code, str):
                    print(end.code, file=sys.stderr)
        return subprocess.CompletedProcess(script, status, out.getvalue(), err.getvalue())

    def test_every_script_is_found(self):
        names = {script.name for script in scripts()}
        self.assertTrue({"test.sh", "fuzz.sh", "tidy.sh", "demo.sh", "check-layers.py", "run.sh", "run"} <= names, names)

    def test_help_prints_the_usage_and_succeeds(self):
        for script in scripts():
            with self.subTest(script=script.name):
                result = self.run_script(script, "--help")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertIn("usage:", result.stdout.lower())
                self.assertFalse(self.build.exists(), "configured for --help")

    def test_an_unknown_argument_is_refused_by_name(self):
        for script in scripts():
            for argument in ("--no-such-option", "-Z"):
                with self.subTest(script=script.name, argument=argument):
                    result = self.run_script(script, argument)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(result.stdout, "")
                    self.assertIn(argument, result.stderr)
                    self.assertFalse(self.build.exists(), "configured before the arguments were read")

    def test_values_a_script_cannot_use_are_refused_before_any_work(self):
        cases = [
            ("fuzz.sh", ["30s"], "'30s' is not a number of seconds"),
            ("fuzz.sh", ["0"], "'0' is not a number of seconds"),
            ("fuzz.sh", ["5", "6"], "one argument at most"),
            ("tidy.sh", ["no/such/file.cpp"], "no/such/file.cpp: no such file"),
            ("test.sh", ["-R", "zvpmon"], "unknown argument '-R'"),
        ]
        for name, arguments, line in cases:
            with self.subTest(script=name, arguments=arguments):
                result = self.run_script(ROOT / "scripts" / name, *arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(line, result.stderr)
                self.assertFalse(self.build.exists())


if __name__ == "__main__":
    unittest.main()
