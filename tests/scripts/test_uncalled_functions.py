#!/usr/bin/env python3
"""scripts/uncalled-functions.py finds the functions of the libraries and
programs that only tests call: it passes on this tree with the exceptions
docs/DECISIONS.md lists, and on a small tree of its own it tells a call
from a declaration in each form the code writes them."""

import importlib.util
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "uncalled-functions.py"

spec = importlib.util.spec_from_file_location("uncalled_functions", SCRIPT)
uncalled_functions = importlib.util.module_from_spec(spec)
spec.loader.exec_module(uncalled_functions)

PAGE = """# Decisions
### Kept though nothing calls them
`checked` by `a_test`, for the reason of each group:
- Its interface names it:
  - `Lib/kept.cpp`: `kept`

## Next
`named` is written outside the section.
"""


class UncalledFunctions(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        self.write("docs/DECISIONS.md", PAGE)
        self.write("Lib/kept.cpp", "int kept() { return 1; }\n")
        subprocess.run(["git", "init", "-q", str(self.root)], check=True)

    def write(self, path: str, text: str):
        (self.root / path).parent.mkdir(parents=True, exist_ok=True)
        (self.root / path).write_text(text)

    def found(self) -> set[str]:
        subprocess.run(["git", "-C", str(self.root), "add", "-A"], check=True)
        found, stale = uncalled_functions.uncalled(str(self.root))
        return set(found) | {"stale:" + name for name in stale}

    def test_this_tree_passes(self):
        done = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_name_counts_as_called_only_outside_declarations(self):
        cases = [
            ("a call", "void f() {}\nint main() { f(); }\n", set()),
            ("a qualified call, indented", "void A::f() {}\nint main()\n{\n    A::f();\n}\n", set()),
            ("a method through a pointer", "void A::f() {}\nint main(A* a) { a->f(); }\n", set()),
            ("its address taken", "void f() {}\nint main() { use(&f); }\n", set()),
            ("a member's address assigned", "A& A::f() { return *this; }\nint main() { p = &A::f(); }\n", set()),
            ("named in a macro", "void f() {}\n#define CALL_F() f()\n", set()),
            ("after a comparison", "int f() { return 1; }\nint main(int a) { return a > f(); }\n", set()),
            ("after two comparisons", "int f() { return 1; }\nint main(A a) { return a.x < 1 || a.y > f(); }\n", set()),
            ("returned", "int f() { return 1; }\nint main() { return f(); }\n", set()),
            ("only declared again", "void f();\nvoid f() {}\n", {"f"}),
            ("defined apart from its class", "void\nA::f()\n{\n}\n", {"f"}),
            ("inline in its class", "struct A\n{\n    int f() const { return 1; }\n};\n", {"f"}),
            ("returning a template", "std::vector<int> f() { return {}; }\n", {"f"}),
            ("returning a pointer", "char const* f() { return nullptr; }\n", {"f"}),
            ("an interface's function", "struct I\n{\n    virtual void f() = 0;\n};\n", {"f"}),
            ("named in a comment", "void f() {}\n// f() is called by tests\n", {"f"}),
            ("named in a string", 'void f() {}\nint main() { return "f()"; }\n', {"f"}),
            ("a class's own constructor", "struct A\n{\n    A() {}\n};\n", set()),
            ("main", "int main() { return 0; }\n", set()),
        ]
        for name, code, expected in cases:
            with self.subTest(name):
                self.write("Lib/code.cpp", code)
                self.assertEqual(self.found(), expected)

    def test_tests_and_benchmarks_are_no_callers(self):
        self.write("Lib/code.cpp", "void f() {}\nvoid g() {}\nint main() { g(); }\n")
        self.write("tests/LibTest.cpp", "TEST(A, B) { f(); }\n")
        self.write("bench/lib.cpp", "void run() { f(); }\n")
        self.assertEqual(self.found(), {"f"})

    def test_an_exception_holds_only_while_its_function_is_defined_and_uncalled(self):
        self.assertEqual(self.found(), set())
        self.write("Lib/main.cpp", "int main() { return kept(); }\n")
        self.assertEqual(self.found(), {"stale:kept"})
        (self.root / "Lib/main.cpp").unlink()
        (self.root / "Lib/kept.cpp").unlink()
        self.assertEqual(self.found(), {"stale:kept"})


if __name__ == "__main__":
    unittest.main()
