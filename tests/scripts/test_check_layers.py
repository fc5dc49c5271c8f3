#!/usr/bin/env python3
"""scripts/check-layers.py keeps the list of files that release a
CoreFoundation reference by hand (docs/CONTRIBUTING.md) and the code in step:
it passes on this tree, and fails on a hand release in a file the list does
not name and on a listed file that has none left."""

import importlib.util
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-layers.py"

spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

CONTRIBUTING = """# Contributing
### References released by hand
- `Platform/Posix/Listed.cpp`: the reason.

## Next
- `Platform/Posix/Elsewhere.cpp` is named outside the section.
"""


class HandReleases(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        self.write("docs/CONTRIBUTING.md", CONTRIBUTING)
        self.write("Platform/Posix/Listed.cpp", "void f(CFTypeRef x) { CFRelease(x); }\n")

    def write(self, path: str, text: str):
        (self.root / path).parent.mkdir(parents=True, exist_ok=True)
        (self.root / path).write_text(text)

    def faults(self) -> list[str]:
        sources = sorted(check_layers.project_sources(str(self.root)))
        return check_layers.hand_release_faults(str(self.root), sources)

    def test_this_tree_passes(self):
        done = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_only_a_call_outside_comments_counts(self):
        cases = [
            ("CFRelease(x);", True),
            ("::CFRelease(x);", True),
            ("if (x) CFRelease (x);", True),
            ("// CFRelease(x);", False),
            ("/* once\n CFRelease(x);\n */", False),
            ("void CFRelease(CFTypeRef object);", False),
            ("zvCFReleaseCallBack(nullptr, x);", False),
            ("zvCFRef owner(zvCFAssume, x);", False),
        ]
        for code, counts in cases:
            with self.subTest(code=code):
                self.write("Platform/Posix/New.cpp", f"void g(CFTypeRef x)\n{{\n    {code}\n}}\n")
                expected = ["Platform/Posix/New.cpp: releases a reference by hand"] if counts else []
                self.assertEqual([f.split(";")[0] for f in self.faults()], expected)

    def test_the_list_must_name_files_that_still_release_by_hand(self):
        self.write("Platform/Posix/Listed.cpp", "void f(CFTypeRef x) { zvCFRef owner(zvCFAssume, x); }\n")
        self.assertEqual(self.faults(), ["docs/CONTRIBUTING.md: lists Platform/Posix/Listed.cpp, "
                                         "which releases nothing by hand"])

    def test_a_file_named_outside_the_section_is_not_listed(self):
        self.write("Platform/Posix/Elsewhere.cpp", "void f(CFTypeRef x) { CFRelease(x); }\n")
        self.assertEqual(len(self.faults()), 1)
        self.assertIn("Platform/Posix/Elsewhere.cpp: releases a reference by hand", self.faults()[0])

    def test_tests_and_benchmarks_are_not_checked(self):
        self.write("tests/Platform/Posix/ListedTest.cpp", "void t(CFTypeRef x) { CFRelease(x); }\n")
        self.write("bench/bench_x.cpp", "void b(CFTypeRef x) { CFRelease(x); }\n")
        self.assertEqual(self.faults(), [])

    def test_a_missing_section_is_a_fault(self):
        self.write("docs/CONTRIBUTING.md", "# Contributing\n")
        self.assertEqual(len(self.faults()), 1)
        self.assertIn("no section", self.faults()[0])


if __name__ == "__main__":
    unittest.main()
