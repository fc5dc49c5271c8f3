#!/usr/bin/env python3
"""The CTest commands the README, FIRST-DAY.md and CONTRIBUTING.md give pick
the tests their sentences say. Each one is run with -N against the build:
a label (-L) must be anchored and list exactly the suites that carry it, a
name (-R) must begin at the name's start and list the suites so named; and
the rows of FIRST-DAY's table of which tests for which change list exactly
the suites of the folders they name, so that whoever changes a folder and
runs the label of each row that names it runs every suite of that folder,
and nothing from a folder no such row names. Every label is in that table,
and no suite but those of the label machine runs a program that changes
the machine: not an end-to-end script, nor the sources of a unit suite.

Usage: test_docs_commands.py [build folder] (default: build/ of the tree)."""

import json
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else ROOT / "build"
PAGES = ["README.md", "docs/FIRST-DAY.md", "docs/CONTRIBUTING.md"]
FIRST_DAY = "docs/FIRST-DAY.md"
TABLE_HEAD = "| you change | run |"
# Which spans are test selections: CTest itself, the test script, the CI
# step's variable, and the bare options of FIRST-DAY's table.
SELECTION = re.compile(r"\bctest\b|scripts/test\.sh|CTEST_ARGS=|^-[LR] ")
LITERAL_LABELS = re.compile(r"^\^(\(?)([\w|]+)(\)?)\$$")
TEST_LINE = re.compile(r"^\s*Test\s+#\d+: (\S+)$", re.MULTILINE)
# A program that changes the machine, named in quotes as the first word of
# a command a test runs: a Python list in a script, a braced list in C++.
MACHINE_CHANGER = re.compile(r"""[\[{]\s*["'](apt|apt-get|useradd|userdel|usermod|groupadd|groupmod)["']""")
SOURCE_SUFFIXES = (".c", ".cpp", ".h")


def spans(text: str) -> list[tuple[int, str]]:
    """Each text between backticks (a line break inside one is a space), and
    each line of an indented code block, with the line it starts on."""
    found = []
    for match in re.finditer(r"`([^`]+)`", text):
        found.append((text.count("\n", 0, match.start()) + 1, " ".join(match.group(1).split())))
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("    ") and not line.lstrip().startswith(("-", "|")):
            found.append((number, line.strip()))
    return found


def selection(span: str) -> list[tuple[str, str]]:
    """The -L and -R options of a command: after "--" of the test script, in
    a variable that holds CTest's arguments, or on CTest's own line."""
    if not SELECTION.search(span):
        return []
    try:
        words = shlex.split(span)
    except ValueError:
        return []
    expanded = []
    for word in words:
        variable = re.match(r"^\w*CTEST_ARGS=(.*)$", word)
        expanded += shlex.split(variable.group(1)) if variable else [word]
    return [(option, value) for option, value in zip(expanded, expanded[1:]) if option in ("-L", "-R")]


class Build:
    """The suites of a configured build, with their labels and the place of
    each in the tree: the script a suite runs, or the test folder whose
    CMakeLists.txt adds it."""

    def __init__(self, build: Path):
        self.build = build
        shown = json.loads(self.ctest("--show-only=json-v1"))
        graph = shown["backtraceGraph"]
        source = self.source_root()
        self.labels, self.places = {}, {}
        for test in shown["tests"]:
            name = test["name"]
            self.labels[name] = {label for p in test.get("properties", []) if p["name"] == "LABELS"
                                 for label in p["value"]}
            self.places[name] = self.place(test, graph, source)

    def ctest(self, *arguments: str) -> str:
        done = subprocess.run(["ctest", "--test-dir", str(self.build), *arguments], capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"ctest {' '.join(arguments)}: {done.stderr}")
        return done.stdout

    def source_root(self) -> Path:
        cache = (self.build / "CMakeCache.txt").read_text(encoding="utf-8")
        return Path(re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.MULTILINE).group(1)).resolve()

    @staticmethod
    def place(test: dict, graph: dict, source: Path) -> str:
        tests = source / "tests"
        for word in test.get("command", []):
            path = Path(word).resolve() if word.startswith("/") else None
            if path and path.suffix in (".py", ".sh") and path.is_relative_to(tests):
                return path.relative_to(source).as_posix()
        node = test["backtrace"]
        while node is not None:
            path = Path(graph["files"][graph["nodes"][node]["file"]]).resolve()
            if path.is_relative_to(tests):
                return path.parent.relative_to(source).as_posix()
            node = graph["nodes"][node].get("parent")
        return ""

    def listed(self, options: list[tuple[str, str]]) -> set[str]:
        arguments = [word for option in options for word in option]
        return set(TEST_LINE.findall(self.ctest("-N", *arguments)))


def meant(option: str, value: str, build: Build) -> tuple[set[str] | None, str]:
    """The suites an option's sentence means, or None and why it means none."""
    if option == "-L":
        literal = LITERAL_LABELS.match(value)
        if not literal or (literal.group(1) == "") != (literal.group(3) == ""):
            return None, "a label that is not anchored ('^label$') also runs every label that holds it"
        wanted = set(literal.group(2).split("|"))
        unknown = wanted - set().union(*build.labels.values())
        if unknown:
            return None, f"no suite has the label {', '.join(sorted(unknown))}"
        return {name for name, labels in build.labels.items() if labels & wanted}, ""
    if not value.startswith("^") or not re.fullmatch(r"\^\w+\$?", value):
        return None, "a name that is not anchored at its start runs every suite that holds it"
    whole = value.endswith("$")
    names = {name for name in build.labels if (name == value[1:-1] if whole else name.startswith(value[1:]))}
    return (names, "") if names else (None, "no suite has this name")


def command_faults(page: str, text: str, build: Build) -> list[str]:
    faults = []
    for number, span in spans(text):
        options = selection(span)
        for option, value in options:
            wanted, why = meant(option, value, build)
            if wanted is None:
                faults.append(f"{page}:{number}: `{option} {value}`: {why}")
            elif build.listed([(option, value)]) != wanted:
                faults.append(f"{page}:{number}: `{option} {value}` does not list the suites it names")
    return faults


def table_rows(text: str) -> list[tuple[int, list[str], list[tuple[str, str]]]]:
    """FIRST-DAY's rows whose command is a label of their own (not an "also"):
    the line, the places the first cell names (a test folder or file, or a
    source folder as the test folder that mirrors it), and the options."""
    lines = text.splitlines()
    start = lines.index(TABLE_HEAD) + 2
    rows = []
    for number, line in enumerate(lines[start:], start + 1):
        if not line.startswith("|"):
            break
        changed, run = [cell.strip() for cell in line.strip("|").split(" | ")]
        if not run.startswith("`-L"):
            continue
        places, last = [], ""
        for name in re.findall(r"`([^`]+)`", changed):
            name = name.rstrip("/")
            if "/" in name:
                last = name
            elif last and (ROOT / Path(last).parent / name).is_dir():
                name = str(Path(last).parent / name)
            elif not (ROOT / name).is_dir():
                continue  # a program's name, not a folder
            places.append(name if name.startswith("tests/") else f"tests/{name}")
        rows.append((number, places, selection(re.search(r"`([^`]+)`", run).group(1))))
    return rows


def owner(place: str, named: set[str]) -> str:
    """The deepest place named anywhere in the table that holds a suite's place."""
    holders = [p for p in named if place == p or place.startswith(p + "/")]
    return max(holders, key=len, default="")


def table_faults(text: str, build: Build) -> list[str]:
    rows = table_rows(text)
    named = {place for _, places, _ in rows for place in places}
    listed = {number: build.listed(options) for number, _, options in rows}
    faults = []
    for number, places, options in rows:
        command = " ".join(f"{o} {v}" for o, v in options)
        for suite in sorted(listed[number]):
            if owner(build.places[suite], named) not in places:
                faults.append(f"{FIRST_DAY}:{number}: `{command}` runs {suite} ({build.places[suite]}), "
                              "whose folder the row does not name")
        for place in places:
            rows_naming = [n for n, p, _ in rows if place in p]
            for suite in sorted(s for s, p in build.places.items() if owner(p, named) == place):
                if not any(suite in listed[n] for n in rows_naming):
                    faults.append(f"{FIRST_DAY}:{number}: {suite} of `{place}` is run by no row that names it")
    every = set().union(*build.labels.values())
    table = text[text.index(TABLE_HEAD):]
    table = table[:table.index("\n\n")]
    given = {label for _, span in spans(table) for option, value in selection(span) if option == "-L"
             for label in (LITERAL_LABELS.match(value).group(2).split("|") if LITERAL_LABELS.match(value) else [])}
    faults += [f"{FIRST_DAY}: the label {label} is in no row" for label in sorted(every - given)]
    return faults


def suite_files(root: Path, suite: str, place: str) -> list[Path]:
    """What a suite runs of the tree: its script, or the sources its
    folder's CMakeLists.txt gives it."""
    path = root / place
    if not path.is_dir():
        return [path]
    listing = (path / "CMakeLists.txt").read_text(encoding="utf-8")
    call = re.search(rf"\(\s*{re.escape(suite)}\s([^)]*)\)", listing)
    words = call.group(1).split() if call else []
    return [path / word for word in words if word.endswith(SOURCE_SUFFIXES) and "$" not in word]


def machine_faults(root: Path, labels: dict[str, set[str]], places: dict[str, str]) -> list[str]:
    """The suites outside the label machine whose script or sources run a
    program that changes the machine."""
    faults = []
    for suite in sorted(name for name, its in labels.items() if "machine" not in its):
        for file in suite_files(root, suite, places[suite]):
            if found := MACHINE_CHANGER.search(file.read_text(encoding="utf-8")):
                faults.append(f"{suite} ({file.relative_to(root).as_posix()}) runs {found.group(1)}: its label is "
                              f"machine, not {' '.join(sorted(labels[suite]))}")
                break
    return faults


class DocsCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = Build(BUILD)
        cls.first_day = (ROOT / FIRST_DAY).read_text(encoding="utf-8")

    def test_every_command_lists_what_its_sentence_says(self):
        faults = []
        for page in PAGES:
            faults += command_faults(page, (ROOT / page).read_text(encoding="utf-8"), self.build)
        self.assertEqual(faults, [])
        self.assertGreater(len(table_rows(self.first_day)), 10)

    def test_each_row_of_the_table_runs_the_suites_of_its_folders(self):
        self.assertEqual(table_faults(self.first_day, self.build), [])

    def test_a_label_that_is_not_anchored_is_found(self):
        page = self.first_day.replace("`-L '^subsys1$'` |", "`-L subsys1` |")
        faults = command_faults(FIRST_DAY, page, self.build)
        self.assertEqual(len(faults), 1)
        self.assertIn("`-L subsys1`: a label that is not anchored", faults[0])
        faults = table_faults(page, self.build)
        self.assertIn("runs zvprinterutility_tests (tests/Macintosh/Client/ZarvelinPrinterUtility), whose folder "
                      "the row does not name", "\n".join(faults))
        self.assertIn("runs vntsecclientconfig_tests (tests/VNT.SecClientConfig)", "\n".join(faults))

    def test_a_folder_whose_suites_no_row_runs_is_found(self):
        page = self.first_day.replace("; `Platform/Security` (keys, certificates, keychains)", "")
        self.assertIn(f"{FIRST_DAY}:{self.row_of(page, 'subsys2')}: zvsecurity_tests of `tests/Platform/Security` is "
                      "run by no row that names it", table_faults(page, self.build))

    def test_a_suite_of_a_folder_the_row_does_not_name_is_found(self):
        page = self.first_day.replace("; the HTTP and Kumiro peers (`tests/peers`)", "")
        self.assertIn(f"{FIRST_DAY}:{self.row_of(page, 'subsys2')}: `-L ^subsys2$` runs peers_http_peer "
                      "(tests/peers/test_http_peer.py), whose folder the row does not name",
                      table_faults(page, self.build))

    def test_a_name_or_label_that_lists_nothing_is_found(self):
        page = "`ctest --test-dir build -R '^zvnothing$'` and `scripts/test.sh -- -L '^subsys99$'`\n"
        self.assertEqual(command_faults("page", page, self.build), [
            "page:1: `-R ^zvnothing$`: no suite has this name",
            "page:1: `-L ^subsys99$`: no suite has the label subsys99",
        ])

    def test_no_suite_outside_the_label_machine_changes_the_machine(self):
        self.assertEqual(machine_faults(ROOT, self.build.labels, self.build.places), [])

    def test_a_scenario_that_changes_the_machine_is_found(self):
        labels = {**self.build.labels, "e2e_debian_package": {"e2e"}}
        self.assertEqual(machine_faults(ROOT, labels, self.build.places),
                         ["e2e_debian_package (tests/e2e/test_package.py) runs apt-get: its label is machine, not e2e"])

    def test_a_unit_suite_that_changes_the_machine_is_found(self):
        """Only the suite whose own sources run the program, in a folder of
        two, and not when its label is machine."""
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "tests/x").mkdir(parents=True)
            (root / "tests/x/CMakeLists.txt").write_text(
                "zv_add_test(x_tests LABEL subsys6\n  SOURCES\n    GroupTest.cpp\n  LIBS x)\n"
                "zv_add_test(y_tests LABEL subsys6 THREADS SOURCES QuietTest.cpp LIBS x)\n", encoding="utf-8")
            (root / "tests/x/GroupTest.cpp").write_text('runProgram({ "%s", name });\n' % "groupadd", encoding="utf-8")
            (root / "tests/x/QuietTest.cpp").write_text('runProgram({"getent", "group"});\n', encoding="utf-8")
            places = {"x_tests": "tests/x", "y_tests": "tests/x"}
            for labels, expected in [
                ({"x_tests": {"subsys6"}, "y_tests": {"subsys6", "threads"}},
                 ["x_tests (tests/x/GroupTest.cpp) runs groupadd: its label is machine, not subsys6"]),
                ({"x_tests": {"machine"}, "y_tests": {"subsys6"}}, []),
            ]:
                with self.subTest(labels=labels):
                    self.assertEqual(machine_faults(root, labels, places), expected)

    @staticmethod
    def row_of(page: str, label: str) -> int:
        return next(n for n, line in enumerate(page.splitlines(), 1) if f"`-L '^{label}$'` |" in line)


if __name__ == "__main__":
    unittest.main()
