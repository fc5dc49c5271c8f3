#!/usr/bin/env python3
"""The map's table of every end of both backends (docs/ARCHITECTURE.md,
"Every end of both backends") holds to the code, row by row. For each row
the table below names the one place in the code that makes that end: the
file, the function and the statement there that gives the end. The
statement's value is read as the code reads it: a status constant of
ZVCupsReporter.h, or a result that the code's own mappings
(TrackRegisteredJob and EndWithResult of zvpmon, NotPrinted and exitStatusOf
of zvtrans) turn into one, or a function whose one return gives it. Those
statuses must be the row's exit statuses. Every status line the row quotes
is the backend's: each stretch of words between its placeholders is in a
string of that backend's code. An edit of a copy of the table, a status or
a line, fails; so does a row the table below does not know."""

import functools
import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MAP = ROOT / "docs" / "ARCHITECTURE.md"
HEADING = "### Every end of both backends"
COMMON = ["Macintosh/Client/Common/Backend", "Macintosh/Client/Common/Pipe"]
SOURCES = {
    "zvpmon": ["Unix/Sources/ZVOffice", "VOK/VOKCommon", *COMMON],
    "zvtrans": ["Macintosh/Client/zvtrans", *COMMON],
}
# The functions that turn one kind of result into the next, per backend.
MAPPINGS = {
    "zvpmon": [("ZVCupsBackendJob.cpp", "TrackRegisteredJob"), ("ZVCupsBackendJob.cpp", "EndWithResult")],
    "zvtrans": [("ZVTransBackend.cpp", "exitStatusOf"), ("ZVTransBackend.cpp", "NotPrinted")],
}
STATUS_HEADERS = ["Macintosh/Client/Common/Backend/ZVCupsReporter.h", "Macintosh/Client/zvtrans/ZVTransBackend.h"]

PM, TR = "zvpmon", "zvtrans"
HELD_BY_PIPE = [(PM, "ZVCupsBackendLogin.cpp", "AskLoginController", "Fail(heldLine); return kLoginHeld"),
                (TR, "ZVTransBackend.cpp", "NotPrinted", "m_reporter.Error(heldLine); return kTransExitHoldJob")]
# (backend, the situation's first words): where each end is made, as
# (backend, file, function, statement).
ENDS = {
    ("both", "`--help`"): [(PM, "zvpmon.cpp", "main", "return zvWriteBackendHelp"),
                           (TR, "ZVTransMain.cpp", "ZVTransMain", "return zvWriteBackendHelp")],
    ("both", "no arguments: discovery"): [(PM, "ZVCupsBackend.cpp", "Run", "long result = 0"),
                                          (TR, "ZVTransBackend.cpp", "RunSteps",
                                           "discover(m_reporter); return kTransExitOK")],
    (TR, "the load path cannot be set"): [(TR, "ZVTransMain.cpp", "zvInitUnixLoadPath", "return kTransExitFailed")],
    ("both", "arguments after the device URI"): [(PM, "ZVConsoleApp.cpp", "Main", "app->PrintUsage(); return -1"),
                                                 (TR, "ZVTransBackend.cpp", "RunSteps",
                                                  "m_reporter.Usage(kProgramName); return kTransExitFailed")],
    (PM, "the device URI does not parse"): [(PM, "ZVConsoleApp.cpp", "Main", "app->PrintUsage(); return -1")],
    (TR, "the device URI does not parse"): [(TR, "ZVTransBackend.cpp", "RunSteps",
                                             "m_reporter.Error(zvTransURIResultText(parsed)); return "
                                             "kTransExitFailed")],
    (TR, "the title is not UTF-8"): [(TR, "ZVTransBackend.cpp", "RunSteps",
                                      "m_reporter.Error(kTitleNotUTF8); return kTransExitCancelJob")],
    ("both", "the user name is not UTF-8"): [(PM, "ZVCupsBackend.cpp", "Run",
                                              "if (m_bUserUndecodable) return result = kZVCupsExitCancelJob"),
                                             (TR, "ZVTransBackend.cpp", "RunJob",
                                              "m_reporter.Error(kUserNotUTF8); return kTransExitCancelJob")],
    ("both", "a printer-command job"): [(PM, "ZVCupsBackend.cpp", "Run", "if (IsPrinterCommandJob()) return result"),
                                        (TR, "ZVTransBackend.cpp", "RunSteps",
                                         "if (zvTransIsPrinterCommandJob(argv[3])) return kTransExitOK")],
    ("both", "SIGTERM while cupsd is asked"): [(PM, "ZVCupsBackend.cpp", "Run",
                                                "return result = EndWithResult(JobEnd::kCancelled)"),
                                               (TR, "ZVTransBackend.cpp", "UserCounts", "ended = kTransExitOK")],
    ("both", "the job's user is not checked"): [(PM, "ZVCupsBackend.cpp", "Run", "return result = HoldUncheckedUser()"),
                                                (TR, "ZVTransBackend.cpp", "UserCounts", "ended = kTransExitHoldJob")],
    (PM, "the print file does not open"): [(PM, "ZVCupsBackendJob.cpp", "RunJob",
                                            "return EndWithResult(Fail(Unable(std::string(\"can't open the print file: "
                                            "\")")],
    (TR, "the print file does not open"): [(TR, "ZVTransBackend.cpp", "NoPrintFile",
                                            "m_reporter.Info(\"Print job cancelled\"); return kTransExitOK"),
                                           (TR, "ZVTransBackend.cpp", "NoPrintFile",
                                            "\"Unable to open print file\"); return kTransExitFailed")],
    ("both", "root cannot be given up"): [(PM, "ZVCupsBackendJob.cpp", "RunOpenedJob",
                                           "return Fail(Unable(\"can't give up the rights of root\"))"),
                                          (TR, "ZVTransBackend.cpp", "GiveUpRoot",
                                           "m_reporter.Error(\"Can't give up the rights of root\"); ended = "
                                           "kTransExitFailed")],
    (TR, "no shared-engine keys"): [(TR, "ZVTransBackend.cpp", "GiveUpRoot",
                                     "readable by root alone (mode 0600)\"); ended = kTransExitFailed")],
    (PM, "no shared-engine keys: the job goes on"): [],
    (PM, "the local routing daemon does not answer"): [(PM, "ZVCupsBackendJob.cpp", "ReachDaemon",
                                                        "Fail(Unable(wait.HeldLine(m_ulSpoolerJobId))); return "
                                                        "JobEnd::kHeld")],
    (PM, "SIGTERM while the daemon is waited for"): [(PM, "ZVCupsBackendJob.cpp", "ReachDaemon",
                                                      "m_reporter.Info(\"Print job cancelled\"); return "
                                                      "JobEnd::kCancelled")],
    (PM, "passthrough, sent"): [(PM, "ZVCupsBackendJob.cpp", "RunOpenedJob",
                                 "if (SendJobToPrinter(file)) return JobEnd::kDone")],
    (PM, "passthrough, the printer cannot be had"): [(PM, "ZVCupsBackendJob.cpp", "RunOpenedJob",
                                                      "return m_bJobTooLarge ? JobEnd::kUnprintable : "
                                                      "JobEnd::kFailed")],
    (PM, "passthrough by LPR, the job larger"): [(PM, "ZVCupsBackendJob.cpp", "RunOpenedJob",
                                                  "m_bJobTooLarge ? JobEnd::kUnprintable")],
    (PM, "tracked, the workstation has no name"): [(PM, "ZVCupsBackendJob.cpp", "TrackJob",
                                                    "return HoldForWorkstationName()")],
    # AskLoginController's kLoginFailed: any result but the mapped ones.
    (PM, "tracked, the queue's name or the title"): [(PM, "ZVCupsBackendJob.cpp", "TrackRegisteredJob",
                                                      "talked); return JobEnd::kFailed")],
    ("both", "no controller of the user can be reached"): HELD_BY_PIPE,
    ("both", "the controller took the job but gave no answer"): HELD_BY_PIPE,
    ("both", "a job of the same user ran out"): HELD_BY_PIPE,
    ("both", "the user left the prompt unanswered"): HELD_BY_PIPE,
    ("both", "the controller held the job"): HELD_BY_PIPE,
    ("both", "the user cancelled in the prompt"): [(PM, "ZVCupsBackendLogin.cpp", "AskLoginController",
                                                    "return kLoginCancelled"),
                                                   (TR, "ZVTransBackend.cpp", "NotPrinted",
                                                    "case ZVPipe_LoginOutcome::kCancelled: break; } return "
                                                    "kTransExitOK")],
    ("both", "the controller cancelled the job because of an error"): [
        (PM, "ZVCupsBackendLogin.cpp", "AskLoginController", "return kLoginRefused"),
        (TR, "ZVTransBackend.cpp", "NotPrinted", "case ZVPipe_LoginOutcome::kRefused: return kTransExitCancelJob")],
    ("both", "SIGTERM while the controller is asked"): [(PM, "ZVCupsBackendJob.cpp", "EndWithResult",
                                                         "end = JobEnd::kCancelled"),
                                                        (TR, "ZVTransBackend.cpp", "NotPrinted",
                                                         "case ZVPipe_LoginOutcome::kCancelled: break; } return "
                                                         "kTransExitOK")],
    (PM, "the daemon refuses the registration"): [(PM, "ZVCupsBackendLogin.cpp", "zvHandleVOKClientError",
                                                   "client.m_bLastAnswered ? kLoginDaemonRefused")],
    (PM, "the daemon does not answer one of those"): [(PM, "ZVCupsBackendLogin.cpp", "zvHandleVOKClientError",
                                                       "return client.m_bLastAnswered ? kLoginDaemonRefused : "
                                                       "kLoginHeld")],
    (PM, "the controller went away after its answer"): [(PM, "ZVCupsBackendLogin.cpp", "RegisterWithDaemon",
                                                         "return HoldForLoginController(ZVPipe_HoldCause::"
                                                         "kConnectionLost")],
    (PM, "the daemon stops taking the upload"): [(PM, "ZVCupsBackendJob.cpp", "UploadTracked",
                                                  "end = HoldStoppedUpload(e.what())")],
    ("both", "the print data cannot be read"): [(PM, "ZVCupsBackendJob.cpp", "UploadJob",
                                                 "m_iReadError = errno != 0 ? errno : EIO; return ReadFailed()"),
                                                (TR, "ZVTransSubmission.cpp", "EndOfUpload",
                                                 "CFSTR(\"Unable to read print job data\")); break; } return "
                                                 "ZVTransJobEnd::Failed")],
    (PM, "SIGTERM during the upload"): [(PM, "ZVCupsBackendJob.cpp", "UploadJob", "return JobEnd::kCancelled")],
    (PM, "tracked, uploaded whole"): [(PM, "ZVCupsBackendJob.cpp", "UploadJob", "return JobEnd::kDone")],
    (PM, "any other exception in the job"): [(PM, "ZVCupsBackendJob.cpp", "RunOpenedJob",
                                              "return Fail(Unable(e.what()))")],
    (TR, "the shared-engine relay does not answer"): [(TR, "ZVTransSubmission.cpp", "StartJob",
                                                       "SendJobCancel(login.jobKey, result, text.get()); return "
                                                       "ZVTransJobEnd::Held")],
    (TR, "SIGTERM while the relay is waited for"): [(TR, "ZVTransSubmission.cpp", "StartJob",
                                                     "SendJobCancel(login.jobKey, 0, kUserCancelled); return "
                                                     "ZVTransJobEnd::Cancelled")],
    (TR, "the relay was lost with the start request"): [(TR, "ZVTransSubmission.cpp", "StartAnswered",
                                                         "HeldText()); return ZVTransJobEnd::Held")],
    (TR, "the server refused to start the job"): [(TR, "ZVTransSubmission.cpp", "StartAnswered",
                                                   "return held ? ZVTransJobEnd::Held : ZVTransJobEnd::Ended")],
    (TR, "the relay answered the start itself"): [(TR, "ZVTransSubmission.cpp", "StartAnswered",
                                                   "held ? ZVTransJobEnd::Held")],
    (TR, "a buffer of print data refused three times"): [(TR, "ZVTransSubmission.cpp", "EndOfUpload",
                                                          "HeldText()); return ZVTransJobEnd::Held")],
    (TR, "SIGTERM during the upload"): [(TR, "ZVTransSubmission.cpp", "EndOfUpload",
                                         "case UploadEnd::Cancelled: return ZVTransJobEnd::Cancelled")],
    (TR, "sent whole"): [(TR, "ZVTransSubmission.cpp", "EndOfUpload",
                          "case UploadEnd::Complete: return ZVTransJobEnd::Sent")],
    ("both", "an exception that leaves the program's `main`"): [(PM, "zvpmon.cpp", "main",
                                                                 "catch (...) { return kZVCupsExitFailed"),
                                                                (TR, "zvtrans.cpp", "main",
                                                                 "catch (...) { return kTransExitFailed")],
}

COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|("(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\')', re.S)
LITERAL = re.compile(r'"((?:\\.|[^"\\\n])*)"')
# Strings side by side are one string to the compiler.
LITERAL_RUN = re.compile(r'(?:L?"(?:\\.|[^"\\\n])*"\s*)+')
TOKEN = re.compile(r"[A-Za-z_]\w*(?:::\w+)*|-?\d+")
LABEL_OR_STEP = re.compile(r"\bcase\s+([\w:]+)\s*:|==\s*([\w:]+)\s*\)|\breturn\s+([^;]+);|\bbreak;")
# A line's words between its placeholders, "<user>" or "...", split where
# the code joins pieces: at a colon, a full stop or a program's name.
PLACEHOLDER = re.compile(r"<[^>]*>|\.\.\.|\b(?:zvpmon|zvtrans)\b|(?<![\w-])\d+(?![\w-])|[:.;] |^[+-]")
STATUS_PREFIX = re.compile(r"^(?:ERROR|INFO|WARNING|STATE): ")


def without_comments(text: str) -> str:
    return COMMENT.sub(lambda m: m.group(1) or " ", text)


def squeezed(text: str) -> str:
    return " ".join(text.split())


def joined(run: str) -> str:
    return "".join(bytes(m, "utf-8").decode("unicode_escape") for m in LITERAL.findall(run))


def functions(text: str, name: str) -> list[str]:
    """The body of each definition of the function name (any class's)."""
    head = re.compile(r"^[^\s#][^\n;{}]*?\b(?:\w+::)*" + re.escape(name) + r"\s*\([^;{]*\{", re.M)
    bodies = []
    for found in head.finditer(text):
        depth, end = 1, found.end()
        while depth and end < len(text):
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        bodies.append(text[found.end():end - 1])
    return bodies


class Code:
    """A backend's sources without their comments, and what its values are."""

    def __init__(self, backend: str):
        self.files = {path.name: without_comments(path.read_text(encoding="utf-8"))
                      for folder in SOURCES[backend] for path in sorted((ROOT / folder).rglob("*.[ch]*"))}
        self.literals = {joined(run.group(0)) for text in self.files.values() for run in LITERAL_RUN.finditer(text)}
        # Each string between two NULs: a piece ends one where it is
        # followed by a NUL, starts one where a NUL comes before it.
        self.blob = "\0" + "\0".join(sorted(self.literals)) + "\0"
        self.statuses = self.status_constants()
        self.mapped: dict[str, str] = {}
        for file, function in MAPPINGS[backend]:
            self.mapped.update(mapping(self.body(file, function)))

    @staticmethod
    def status_constants() -> dict[str, int]:
        found: dict[str, int] = {}
        for header in STATUS_HEADERS:
            for name, value in re.findall(r"\b(k\w+Exit\w+)\s*=\s*(\w+)", (ROOT / header).read_text()):
                found[name] = int(value) if value.isdigit() else found[value]
        return found

    def body(self, file: str, function: str) -> str:
        bodies = functions(self.files[file], function)
        if len(bodies) != 1:
            raise AssertionError(f"{file} defines {function} {len(bodies)} times")
        return bodies[0]

    @functools.cache
    def single_return(self, function: str) -> str | None:
        """What a function of the backend returns, if it has one return."""
        for text in self.files.values():
            if function not in text:
                continue
            for body in functions(text, function):
                returns = re.findall(r"\breturn\s+([^;]+);", body)
                if len(returns) == 1:
                    return returns[0]
        return None

    def status(self, statement: str, body: str = "", depth: int = 0) -> int | None:
        """The exit status a statement gives: what it returns or assigns
        last (of a choice, the last), through the constants, the mappings,
        single returns and the first value of a variable of the body."""
        value = re.split(r"\breturn\b|(?<![=!<>])=(?!=)", LITERAL.sub(" ", statement))[-1]
        value = re.split(r"\s:\s", value)[-1]
        for token in TOKEN.findall(value):
            found = self.value_of(token, body, depth) if depth < 5 else None
            if found is not None:
                return found
        return None

    def value_of(self, token: str, body: str, depth: int) -> int | None:
        if re.fullmatch(r"-?\d+", token):
            # ZVCupsReporter::ExitStatus makes anything but a CUPS status 1.
            return int(token) if 0 <= int(token) <= 7 else 1
        if token in self.statuses:
            return self.statuses[token]
        if token in self.mapped:
            return self.status(self.mapped[token], "", depth + 1)
        if variable := re.search(r"\b" + re.escape(token) + r"\s*=\s*([^;=][^;]*);", body):
            return self.status(variable.group(1), "", depth + 1)
        returned = self.single_return(token)
        return self.status(returned, "", depth + 1) if returned else None

    def says(self, piece: str) -> bool:
        """Whether strings of the code say the piece, alone or joined: the
        end of one, whole others, the start of the last."""
        if any(piece in literal for literal in self.literals):
            return True
        waiting = [i for i in range(1, len(piece) + 1) if piece[:i] + "\0" in self.blob]
        seen = set(waiting)
        while waiting:
            start = waiting.pop()
            if "\0" + piece[start:] in self.blob:
                return True
            whole = {end for end in range(start + 1, len(piece) + 1) if piece[start:end] in self.literals}
            waiting += whole - seen
            seen |= whole
        return False


def mapping(body: str) -> dict[str, str]:
    """What a switch or a chain of "== x) return y" turns each label into;
    the labels that break take the return after the switch."""
    pending, broken, found = [], [], {}
    for step in LABEL_OR_STEP.finditer(body):
        label = step.group(1) or step.group(2)
        if label:
            pending.append(label)
        elif step.group(3) is not None:
            for each in pending or broken:
                found[each] = step.group(3)
            if not pending:
                broken = []
            pending = []
        else:
            broken, pending = broken + pending, []
    return found


def rows(text: str) -> list[tuple[str, str, set[int], list[str], int]]:
    """Each row of the table: backend, situation, exit statuses, quoted
    lines and its line number."""
    start = text.index(HEADING)
    found = []
    for number, line in enumerate(text[start:].splitlines(), text.count("\n", 0, start) + 1):
        cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
        if not line.startswith("| ") or len(cells) != 5 or cells[0] not in ("both", "`zvpmon`", "`zvtrans`"):
            continue
        lines = re.findall(r'"([^"]+)"', re.sub(r"`[^`]*`", "", cells[3]))
        found.append((cells[0].strip("`"), cells[1], {int(n) for n in re.findall(r"\b\d\b", cells[2])}, lines,
                      number))
    return found


def pieces(line: str) -> list[str]:
    """The stretches of a quoted line that a string of the code must hold."""
    words = PLACEHOLDER.split(STATUS_PREFIX.sub("", line))
    kept = [w.strip(" .,;:'()") for w in words]
    return [w for w in kept if len(re.findall(r"[A-Za-z]{2,}", w)) >= 2]


def faults(text: str, code: dict[str, Code]) -> list[str]:
    found = []
    for backend, situation, statuses, lines, number in rows(text):
        keys = [key for key in ENDS if key[0] == backend and situation.startswith(key[1])]
        if len(keys) != 1:
            found.append(f"line {number}: no place in the code is known for the row '{situation[:50]}'")
            continue
        given = {code[b].status(squeezed(s), code[b].body(file, function)) for b, file, function, s in ENDS[keys[0]]}
        for b, file, function, statement in ENDS[keys[0]]:
            if squeezed(statement) not in squeezed(code[b].body(file, function)):
                found.append(f"line {number}: {file}: {function} no longer holds '{statement}'")
        if given != statuses:
            found.append(f"line {number}: '{situation[:50]}' ends with {sorted(given, key=str)} in the code, "
                         f"the row says {sorted(statuses)}")
        owners = [code[b] for b in (SOURCES if backend == "both" else [backend])]
        for piece in (p for line in lines for p in pieces(line)):
            if not any(owner.says(piece) for owner in owners):
                found.append(f"line {number}: no string of the code says \"{piece}\"")
    return found


class TableOfEnds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code = {backend: Code(backend) for backend in SOURCES}
        cls.text = MAP.read_text(encoding="utf-8")

    def test_every_row_holds_to_the_code(self):
        self.assertEqual(faults(self.text, self.code), [])

    def test_an_edited_row_fails(self):
        cases = [
            ("an exit status", "| the title is not UTF-8 | 5 |", "| the title is not UTF-8 | 1 |",
             "'the title is not UTF-8' ends with [5] in the code, the row says [1]"),
            ("a held end said to fail", "| the controller took the job but gave no answer | 3 |",
             "| the controller took the job but gave no answer | 1 |",
             "'the controller took the job but gave no answer' ends with [3] in the code, the row says [1]"),
            ("a status line's text", '"ERROR: The job title is not valid UTF-8"',
             '"ERROR: The job title is not a valid UTF-8 text"',
             'no string of the code says "The job title is not a valid UTF-8 text"'),
            ("a wait's state line", '"STATE: +connecting-to-device", "INFO: Waiting for the local print',
             '"STATE: +connecting-to-printer", "INFO: Waiting for the local print',
             'no string of the code says "connecting-to-printer"'),
            ("a row the table does not know", "| `zvpmon` | passthrough, sent |", "| `zvpmon` | passthrough, done |",
             "no place in the code is known for the row 'passthrough, done'"),
        ]
        for what, before, after, fault in cases:
            with self.subTest(what):
                self.assertTrue(before in self.text, f"the map no longer holds {before!r}")
                found = faults(self.text.replace(before, after, 1), self.code)
                self.assertIn(fault, [f.split(": ", 1)[1] for f in found])


if __name__ == "__main__":
    unittest.main()
