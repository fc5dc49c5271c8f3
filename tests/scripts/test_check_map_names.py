#!/usr/bin/env python3
"""scripts/check-map-names.py keeps the docs pages and the tree in step: it
passes on this tree, and on a small tree it names the page, the line and the
name of each file, function or type the page names and the tree lost, each
name the page places in a file that does not define it (a call there is not
enough), a function it explains without a file, and a function it gives
steps that another function takes. On a copy of this tree's pages, each
value the map and the README give that drifts from the code fails: a
constant's code, a port, a call the road names, a file listed beside
another, a preference's default, a trace file's name, a mapping of one
result to another."""

import functools
import importlib.util
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-map-names.py"

MAP = """# Map
`Lib/Road.cpp` (`main`) calls `zvRunRoad` in `Road.cpp`, then
`Road::Step` (`Lib/Step.cpp`: `zvCheck` and `zvMark`, whose callers
(`zvOther` among them) sit elsewhere), and `zvPlan` (`Step.cpp`).
| `NewKey` | `zvother` (`Other.cpp`: reads it) and `zvother` (`Step.cpp`) |
Not code: `lp -d queue`, `kTransExit...`, `build/`, `.../Zarvelin/x.cfg`, `camelCase`.
"""
SOURCES = {
    "Lib/Road.cpp": "int main() { zvRunRoad(); }\nvoid zvRunRoad() {}\n",
    "Lib/Step.cpp": "class Road {};\nvoid zvCheck() {}\nvoid zvPlan() {}\nvoid Road::Step() { zvCheck(); zvMark(); "
                    "zvPlan(); }\n",
    "Lib/Other.cpp": "void zvOther() {}\nvoid zvMark() {}\nchar const kNewKey[] = \"NewKey\";\n"
                     "char const kProgram[] = \"zvother\";\n",
}


class MapNames(unittest.TestCase):
    def check(self, page: str, sources: dict[str, str], name: str = "docs/ARCHITECTURE.md") -> tuple[int, str]:
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            for path, text in {name: page, **sources}.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
            done = subprocess.run([sys.executable, str(SCRIPT), folder], capture_output=True, text=True,
                                  timeout=60)
        return done.returncode, done.stderr

    def test_a_page_that_matches_its_tree_passes(self):
        self.assertEqual(self.check(MAP, SOURCES), (0, ""))

    def test_the_decisions_page_and_the_readme_are_checked_too(self):
        for page in ("docs/DECISIONS.md", "README.md"):
            with self.subTest(page):
                code, stderr = self.check("Chosen: `zvGone` (`Road.cpp`).\n", SOURCES, page)
                self.assertEqual((code, stderr.splitlines()[:-1]), (1, [f"{page}:1: `zvGone`: no source file holds "
                                                                         "this name"]))

    def test_each_lost_name_is_reported_where_the_page_has_it(self):
        step = SOURCES["Lib/Step.cpp"]
        cases = [
            ("a renamed function",
             MAP, {**SOURCES, "Lib/Road.cpp": SOURCES["Lib/Road.cpp"].replace("zvRunRoad", "zvRunPath")},
             "docs/ARCHITECTURE.md:2: `zvRunRoad`: no source file holds this name"),
            ("a function the page renamed",
             MAP.replace("`zvPlan`", "`zvPlanned`"), SOURCES,
             "docs/ARCHITECTURE.md:4: `zvPlanned`: no source file holds this name"),
            ("a renamed class",
             MAP, {**SOURCES, "Lib/Step.cpp": step.replace("Road", "Path")},
             "docs/ARCHITECTURE.md:3: `Road::Step`: no source file holds this name"),
            ("a moved file",
             MAP, {**{p: t for p, t in SOURCES.items() if p != "Lib/Road.cpp"},
                   "Lib/Path.cpp": SOURCES["Lib/Road.cpp"]},
             "docs/ARCHITECTURE.md:2: `Lib/Road.cpp`: no such file or folder\n"
             "docs/ARCHITECTURE.md:2: `Road.cpp`: no such file or folder"),
            ("a function moved out of the file the page links it to, still called there",
             MAP, {**SOURCES, "Lib/Step.cpp": step.replace("void zvPlan() {}", ""), "Lib/Plan.cpp": "void zvPlan();"},
             "docs/ARCHITECTURE.md:4: `zvPlan` is not in `Step.cpp`"),
            ("the function a gloss opens with moved out of its file, still called there",
             MAP, {**SOURCES, "Lib/Step.cpp": step.replace("void zvCheck() {}", ""), "Lib/Check.cpp": "int zvCheck();"},
             "docs/ARCHITECTURE.md:3: `zvCheck` is not in `Lib/Step.cpp`"),
            ("a function moved out of the file whose gloss names it",
             MAP, {**SOURCES, "Lib/Step.cpp": step.replace("zvMark();", ""), "Lib/Mark.cpp": "void zvMark();"},
             "docs/ARCHITECTURE.md:3: `zvMark` is not in `Lib/Step.cpp`"),
            ("a function still named in a comment, a string and a test's call, defined nowhere",
             MAP, {**SOURCES, "Lib/Road.cpp": "int main() { zvRunRoad(); } // zvRunRoad\nchar const* k = \"zvRunRoad "
                   "runs\";\n", "tests/RoadTest.cpp": "TEST(Road, Runs) { zvRunRoad(); }\n"},
             "docs/ARCHITECTURE.md:2: `zvRunRoad`: no source file holds this name"),
        ]
        for what, page, sources, fault in cases:
            with self.subTest(what):
                code, stderr = self.check(page, sources)
                self.assertEqual(code, 1)
                self.assertEqual(stderr.splitlines()[:-1], fault.splitlines())

    def test_each_form_of_a_misplaced_name_fails_and_its_mend_passes(self):
        sources = {
            "Lib/Dialogue.cpp": "class DialogueIf {};\nclass TransportDialogue : public DialogueIf {};\n",
            "Lib/Transport.cpp": "class Transport {};\nvoid Transport::Send() {}\n",
            "Lib/Frame.cpp": "void zvFrame() {}\n",
            "Lib/Rule.cpp": "int zvNoteVerdict() { return zvNoteHeld(); }\n",
            "Lib/Notes.cpp": "int zvNoteHeld() { return 0; }\n",
            "Lib/Reporter.cpp": "bool zvRunEnds(int status) { return status == 0; }\n",
            "Lib/Tool.cpp": "class Tool {};\nint Tool::Run() { return zvRunEnds(RunSteps()); }\n"
                            "int Tool::RunSteps() { return "
                            "ParseURI(); }\n",
            "Lib/Args.cpp": "int ParseURI() { return 0; }\n",
        }
        cases = [
            ("a name set beside another's files",
             "over a `DialogueIf`, whose side, `TransportDialogue`, is the client `Transport`\n"
             "(`Lib/Transport.cpp`, the frames of `Frame.cpp`).\n",
             "over a `DialogueIf`, whose side, `TransportDialogue` (`Dialogue.cpp`), speaks through the client\n"
             "`Transport` (`Lib/Transport.cpp`, the frames of `Frame.cpp`).\n",
             "docs/ARCHITECTURE.md:1: `TransportDialogue` is not in `Lib/Transport.cpp`, `Frame.cpp`"),
            ("a name opening a parenthesis that closes with another's file",
             "Each run notes its verdict (`zvNoteVerdict`, through\n`zvNoteHeld` of `Notes.cpp`).\n",
             "Each run notes its verdict (`zvNoteVerdict` in `Rule.cpp`, through\n`zvNoteHeld` of `Notes.cpp`).\n",
             "docs/ARCHITECTURE.md:1: `zvNoteVerdict` is not in `Notes.cpp`"),
            ("a function explained without its file",
             "The note goes with the run that ends the job (`zvRunEnds`: done or cancelled).\n",
             "The note goes with the run that ends the job (`zvRunEnds`, `Reporter.cpp`: done or cancelled).\n",
             "docs/ARCHITECTURE.md:1: `zvRunEnds`: the page gives no file for it"),
            ("steps given to a function that hands them to another",
             "It runs `Tool::Run` in `Tool.cpp`. `Run` answers discovery and reads the URI with `ParseURI`\n"
             "(`Args.cpp`).\n",
             "It runs `Tool::Run` in `Tool.cpp`, through `RunSteps`. `RunSteps` answers discovery and reads the\n"
             "URI with `ParseURI` (`Args.cpp`).\n",
             "docs/ARCHITECTURE.md:1: `Run` does not itself take the steps the page gives it (ParseURI)"),
        ]
        for what, page, mended, fault in cases:
            with self.subTest(what):
                code, stderr = self.check(page, sources)
                self.assertEqual((code, stderr.splitlines()[:-1]), (1, [fault]))
                self.assertEqual(self.check(mended, sources), (0, ""))


def load_script():
    spec = importlib.util.spec_from_file_location("check_map_names", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class MapValues(unittest.TestCase):
    """Each edit is made on a copy of a page's text, checked against this tree."""

    @classmethod
    def setUpClass(cls):
        cls.script = load_script()
        cls.tree = cls.script.Tree(str(ROOT))
        cls.values = cls.script.Values(cls.tree)

    def test_this_tree_passes(self):
        for page in self.script.PAGES:
            with self.subTest(page):
                self.assertEqual(self.script.page_faults(str(ROOT), self.tree, self.values, page), [])

    @functools.cache
    def faults(self, page: str, text: str) -> frozenset[str]:
        return frozenset(self.script.text_faults(page, text, self.tree, self.values))

    def test_each_value_changed_on_a_page_fails(self):
        map_page, readme = "docs/ARCHITECTURE.md", "README.md"
        cases = [
            ("a result code", map_page, "`kLoginFailed` (79000)", "`kLoginFailed` (79005)",
             "`kLoginFailed` is 79000 in the code, not 79005"),
            ("an exit status's value", map_page, "5 (`kZVCupsExitCancelJob`)", "1 (`kZVCupsExitCancelJob`)",
             "`kZVCupsExitCancelJob` is 5 in the code, not 1"),
            ("the relay's port", map_page, "relay on 127.0.0.1:4940", "relay on 127.0.0.1:4941",
             "port 4941 is no port of the code"),
            ("the relay's port in the README", readme, "127.0.0.1:4940", "127.0.0.1:4941",
             "port 4941 is no port of the code"),
            ("the pipe's last port", map_page, "ports 1950-1960", "ports 1950-1961",
             "port 1961 is no port of the code"),
            ("the step a function runs", map_page, "and runs `TrackJob`, whose", "and runs `UploadJob`, whose",
             "`RunOpenedJob` does not call `UploadJob`"),
            ("a wrong second file", map_page, "/LocalVOKClient.cpp`, `LocalVOKClientRequests.cpp`:",
             "/LocalVOKClient.cpp`, `LocalVOKRequests.cpp`:", "`LocalVOKClient` is not in `LocalVOKRequests.cpp`"),
            ("a preference's default in the table", map_page, "| seconds, at least 1 | 300 | no |",
             "| seconds, at least 1 | 600 | no |", "`LoginAnswerTimeout` is 300 by default in the code, not 600"),
            ("a preference's default in the README", readme, "`LoginAnswerTimeout` (seconds, 300 by",
             "`LoginAnswerTimeout` (seconds, 600 by", "`LoginAnswerTimeout` is 300 by default in the code, not 600"),
            ("the trace file's name", map_page, '"ZVPMon.log"', '"ZVPmon.log"',
             '"ZVPmon.log" is no file name of the code'),
            ("a mapping of results", map_page, "`kLoginHeld` to `JobEnd::kHeld`", "`kLoginHeld` to `JobEnd::kRefused`",
             "the code does not turn `kLoginHeld` into `JobEnd::kRefused`"),
        ]
        for what, page, before, after, fault in cases:
            with self.subTest(what):
                text = (ROOT / page).read_text(encoding="utf-8")
                self.assertTrue(before in text, f"{page} no longer holds {before!r}")
                new = self.faults(page, text.replace(before, after, 1)) - self.faults(page, text)
                self.assertIn(fault, [f.split(": ", 1)[1] for f in new])


if __name__ == "__main__":
    unittest.main()
