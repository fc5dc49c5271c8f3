#!/usr/bin/env python3
"""scripts/decision-figures.py counts the figures of docs/DECISIONS.md: the
page writes each as the script counts it (the shared objects too, of the
build folder given as the first argument), and on a page that writes one
otherwise, rounds one beyond its step or no longer writes one, the check
names that figure. Every number of the page is a figure the script
counts (ports, exit statuses, CUPS's own defaults too) or a name: a number
it does not register fails."""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "decision-figures.py"
PAGE = (ROOT / "docs" / "DECISIONS.md").read_text()
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else None


def figures(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), *arguments], capture_output=True, text=True, timeout=120)


class DecisionFigures(unittest.TestCase):
    def test_the_page_writes_each_figure_the_script_counts(self):
        done = figures("--check", *(["--build", BUILD] if BUILD else []))
        self.assertEqual(done.returncode, 0, done.stderr)
        counted = dict(re.findall(r"^([\w-]+): ([\d,]+)", done.stdout, re.M))
        for counted_in_code in ("setup-helper-requests", "pipe-ports"):
            self.assertGreater(int(counted[counted_in_code].replace(",", "")), 0, counted_in_code)
        if BUILD:
            self.assertIn("zvpmon-objects", counted)

    def test_a_page_that_writes_a_figure_otherwise_fails_on_that_figure(self):
        counted = figures().stdout
        lines = int(re.search(r"^queue-policy-lines: ([\d,]+)", counted, re.M).group(1).replace(",", ""))
        nearest = (lines + 25) // 50 * 50
        cases = [
            ("a stale count", re.sub(r"(`SetupHelper/`, about )[\d,]+", r"\g<1>9,999", PAGE),
             "setup-helper-lines: the page writes 9,999"),
            ("a count in words", PAGE.replace("lines in three", "lines in four"), "setup-helper-files: the page "
                                                                                  "writes four, the tree counts 3"),
            ("a rounding beyond its step", PAGE.replace(f"(about {nearest:,} lines)", f"(about {nearest + 50:,} lines)"),
             f"queue-policy-lines: the page writes {nearest + 50:,}, the tree counts {lines}"),
            ("a figure the page dropped", re.sub(r"are named about [\d,]+ times", "are named often", PAGE),
             "scope-tracer-names: the page no longer writes"),
            ("a port of the code", PAGE.replace("ports\n1950 to", "ports\n1951 to"),
             "pipe-first-port: the page writes 1951, the tree counts 1950"),
            ("an exit status of the code", PAGE.replace("try again (6)", "try again (7)"),
             "retry-exit-status: the page writes 7, the tree counts 6"),
            ("a span of CUPS's retries", PAGE.replace("span about 25 minutes", "span about 30 minutes"),
             "cups-retries-span: the page writes 30, the tree counts 25"),
            ("a number no figure counts", PAGE.replace("one paragraph each:", "one paragraph each (12 lines at most):"),
             "docs/DECISIONS.md:3: 12 is no figure this script counts"),
        ]
        for what, page, fault in cases:
            with self.subTest(what), tempfile.NamedTemporaryFile("w", suffix=".md") as written:
                self.assertNotEqual(page, PAGE)
                written.write(page)
                written.flush()
                done = figures("--check", "--page", written.name)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(fault, done.stderr)


if __name__ == "__main__":
    unittest.main()
