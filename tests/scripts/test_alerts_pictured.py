#!/usr/bin/env python3
"""Every alert and notice the two applications can show has a picture: each
call of an alert helper in the login controller's and the set-up utility's
code is an alert, known by the text keys it shows (those of its call; for
texts carried in a record's fields, each key the program writes into those
fields; else the functions that make its texts, or the keys and makers of
its function; and the function that shows it), and the program's pictures
suite must name one of them. A
row left out of a pictures suite fails here, as removing the set-up
utility's alert of an interface without a hardware address shows."""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PROGRAMS = {
    "Macintosh/Client/ZarvelinPrinterUtility":
        "tests/Macintosh/Client/ZarvelinPrinterUtility/ZVSetupDlgPicturesTest.cpp",
    "Macintosh/Client/ZarvelinLoginController":
        "tests/Macintosh/Client/ZarvelinLoginController/ZVLoginController/ZVLoginWindowsPicturesTest.cpp",
}
# The functions that put an alert on screen, given its texts: the window
# layer's (Cocoa/ZVNSUtils.h) and each program's own wrappers of them.
HELPERS = {"zvNSShowAlert", "zvNSNote", "zvNSFailure", "zvNSAlert", "zvNSAlertConfirm", "zvNSMakeAlert",
           "alertWithMessageText", "zvSetupNote", "zvSetupFailure", "AlertCause", "showCauseAlert",
           "zvExecSelectorForAlert", "zvExecSelectorForCauseAlert", "zvExecSelectorForConfirmAlert", "Alert",
           "ConfirmAlert"}
LOOKUPS = {"zvSetupText", "zvLoginCtrlText"}
HELPER_CALL = re.compile(r"\b(" + "|".join(sorted(HELPERS)) + r")\s*\(")
KEY = re.compile(r"\b(?:" + "|".join(sorted(LOOKUPS)) + r")\(\s*\"(\w+)\"")
# A function that makes an alert's texts: zvPrefsSaveAlert, zvCertificateChangedTitle...
MAKER = re.compile(r"\b(zv\w*(?:Alert|Title|Text))\s*\(")
FIELD = re.compile(r"\b\w+(?:\.|->)(\w+)\b(?!\s*\()")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
FUNCTION = re.compile(r"^[^\s#/}].*?\b((?:\w+::)*~?\w+)\s*\([^;{]*\)[^;{]*\{", re.M | re.S)


def without_comments(text: str) -> str:
    return COMMENT.sub(lambda m: " " * len(m.group(0)), text)


def functions(text: str):
    """Each function definition: its name and its whole text."""
    for head in FUNCTION.finditer(text):
        depth, end = 1, head.end()
        while depth and end < len(text):
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            end += 1
        yield head.group(1).split("::")[-1], text[head.start():end]


def makers(text: str) -> list[str]:
    return [m for m in MAKER.findall(text) if m not in HELPERS | LOOKUPS]


def field_keys(sources: dict[str, str], field: str) -> list[str]:
    """The keys a program writes into a record's field: `data.message = zvLoginCtrlText("Key"...`."""
    written = re.compile(r"(?:\.|->)" + field + r"\s*=[^;]*?\b(?:" + "|".join(sorted(LOOKUPS)) + r")\(\s*\"(\w+)\"")
    return [key for text in sources.values() for key in written.findall(text)]


def alerts(sources: dict[str, str]):
    """Each alert of a program's sources (path: text): where it is shown and
    the names that show it pictured, any one of them."""
    for path, text in sorted(sources.items()):
        for function, body in functions(text):
            if function in HELPERS:
                continue
            for call in HELPER_CALL.finditer(body):
                shown = body[call.end():body.find(";", call.end())]
                carried = [key for field in sorted(set(FIELD.findall(shown))) for key in field_keys(sources, field)]
                if KEY.findall(shown) or makers(shown):
                    yield f"{path}: {function}", KEY.findall(shown) + makers(shown) + [function]
                elif carried:
                    for key in carried:
                        yield f"{path}: {function}, text {key}", [key]
                else:
                    yield f"{path}: {function}", KEY.findall(body) + makers(body) + [function]


def unpictured(sources: dict[str, str], pictures: str) -> list[str]:
    """Each alert no row names: its file and function, and the keys (or the
    functions that make its texts) a row would name."""
    named = set(re.findall(r"\w+", without_comments(pictures)))
    return [f"{where}: the alert {', '.join(names[:-1])}" if names[:-1] and "text " not in where else where
            for where, names in alerts(sources) if not named & set(names)]


def program_sources(folder: str) -> dict[str, str]:
    return {str(path.relative_to(ROOT)): without_comments(path.read_text(encoding="utf-8"))
            for path in sorted((ROOT / folder).rglob("*.cpp"))}


class AlertsPictured(unittest.TestCase):
    def test_every_alert_of_both_programs_has_a_picture(self):
        for folder, pictures in PROGRAMS.items():
            with self.subTest(folder):
                sources = program_sources(folder)
                self.assertGreaterEqual(len(list(alerts(sources))), 5, "the alerts are no longer found")
                missing = unpictured(sources, (ROOT / pictures).read_text(encoding="utf-8"))
                if missing:
                    self.fail(f"alerts that no row of {pictures} names:\n" + "\n".join(missing))

    def test_an_alert_whose_row_is_removed_is_named(self):
        folder = "Macintosh/Client/ZarvelinPrinterUtility"
        pictures = (ROOT / PROGRAMS[folder]).read_text(encoding="utf-8")
        row = re.search(r"\n *\{\"alert-no-mac-address\".*?\}\},?\n", pictures, re.S)
        self.assertIsNotNone(row, "the pictures suite no longer has the row of the machine ID alert")
        without = pictures.replace(row.group(0), "\n")
        self.assertEqual(unpictured(program_sources(folder), without),
                         [f"{folder}/ZVPrefsDlgX.cpp: buttonGenerateHostName: the alert Prefs_NoMACAddress_Title, "
                          "Prefs_NoMACAddress"])

    def test_texts_carried_in_a_record_are_each_an_alert(self):
        sources = {
            "Dlg.cpp": "void Dlg::accept()\n{\n    if (!ok)\n        zvNSAlert(data.message, data.detail, 0);\n}\n",
            "Job.cpp": "void Job::check(Data& data)\n{\n    data.message = zvLoginCtrlText(\"InvalidLogin\", \"...\");\n"
                       "    if (code)\n        data.message = zvLoginCtrlText(\"InvalidCode\", \"...\");\n}\n",
        }
        self.assertEqual(unpictured(sources, 'cases[] = {{"alert-login", zvLoginCtrlText("InvalidLogin", "")}};'),
                         ["Dlg.cpp: accept, text InvalidCode"])


if __name__ == "__main__":
    unittest.main()
