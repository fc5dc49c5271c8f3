#!/usr/bin/env python3
"""The defaults and limits the README gives an administrator are the ones
the code has: each figure below is read from the README's sentence and from
the constant that makes it true, so that changing either alone fails here."""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text(encoding="utf-8")
MIB = 1024 * 1024


def source(path: str) -> str:
    return (ROOT / path).read_text(encoding="utf-8")


def readme_number(pattern: str) -> int:
    # The README wraps its lines anywhere: a space in the pattern matches any run of white space.
    found = re.search(pattern.replace(" ", r"\s+"), README)
    if found is None:
        raise AssertionError(f"the README no longer says {pattern!r}")
    return int(found.group(1))


def code_number(path: str, pattern: str) -> int:
    found = re.search(pattern, source(path))
    if found is None:
        raise AssertionError(f"{path} no longer holds {pattern!r}")
    # A product of integer literals, as the header writes it ("1024LL * 1024").
    product = 1
    for factor in found.group(1).split("*"):
        product *= int(factor.strip().rstrip("L"))
    return product


class ReadmeFigures(unittest.TestCase):
    def test_each_figure_is_the_code_s(self):
        lpr = "Unix/Sources/ZVOffice/portmon/LPRMonitor.h"
        prefs = "Macintosh/Client/Common/ZVZarvelinOfficePrefs.cpp"
        pipe = "Macintosh/Client/Common/Pipe/ZVPipeConstants.h"
        cases = (
            (r"`LPRSpoolLimitMB` \((\d+) by default\)",
             code_number(lpr, r"kDefaultSpoolLimit = ([\dL *]+);") // MIB),
            (r"system's last (\d+) MiB free", code_number(lpr, r"kSpoolFreeReserve = ([\dL *]+);") // MIB),
            (r"`LoginAnswerTimeout` \(seconds, (\d+) by default\)",
             code_number(prefs, r"GetInteger\(kLoginAnswerTimeout, (\d+)\)")),
            (r"`LocalServiceWaitLimit` \(seconds, (\d+) by default\)",
             code_number(prefs, r"GetInteger\(kLocalServiceWaitLimit, (\d+)\)")),
            (r"port of 127\.0\.0\.1:(\d+)-\d+", code_number(pipe, r"kPipe_PortStart = (\d+);")),
        )
        for sentence, value in cases:
            with self.subTest(sentence=sentence):
                self.assertEqual(readme_number(sentence), value)

    def test_the_setup_helper_s_exit_statuses_are_each_the_code_s(self):
        header = source("Macintosh/Client/ZarvelinPrinterUtility/ZVSetupHelperClient.h")
        statuses = {int(n) for n in re.findall(r"kZVSetupHelper\w+ = (\d+);", header)}
        found = re.search(r"The setup helper's exit status names (.*?)\n\n", README, re.S)
        self.assertIsNotNone(found, "the README no longer gives the setup helper's exit statuses")
        said = {int(n) for n in re.findall(r"\b(\d+)\b", found.group(1))}
        self.assertEqual(said, statuses)


if __name__ == "__main__":
    unittest.main()
