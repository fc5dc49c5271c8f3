#!/usr/bin/env python3
"""The table of shared preferences in docs/ARCHITECTURE.md names every key
that ZVZarvelinOfficePrefs reads, and no other, and says "yes" in its last
column exactly for the keys zvIsRootOnlyKey names: a key added to the code
without its row, or made root-only without the table saying so, fails here."""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PREFS = ROOT / "Macintosh" / "Client" / "Common" / "ZVZarvelinOfficePrefs.cpp"
MAP = ROOT / "docs" / "ARCHITECTURE.md"
HEADING = "### The shared preferences"

CONSTANT = re.compile(r'constexpr char (k\w+)\[\] = "([^"]*)";')
# The first argument of an accessor of the file: the constant that names a key.
KEY_USE = re.compile(r'\b(?:Get\w+|Set\w+|Lookup|trustedNameList|traceUntrustedList)\(\s*(k\w+)')


def code_keys(text: str) -> tuple[set[str], set[str]]:
    """The keys the accessors read or write, and those zvIsRootOnlyKey names;
    a key that is a prefix (ends with ".") stands for "<prefix><name>"."""
    names = dict(CONSTANT.findall(text))
    keys = {names[constant] for constant in KEY_USE.findall(text) if constant in names}
    body = text[text.index("ZVZarvelinOfficePrefs::zvIsRootOnlyKey"):]
    body = body[:body.index("\n}\n")]
    root_only = {names[constant] for constant in re.findall(r"\b(k\w+)\b", body) if constant in names}
    return keys, root_only


def table_keys(text: str) -> dict[str, str]:
    """Each key of the table with its last column."""
    section = text[text.index(HEADING):]
    section = section[:section.index("\n#", len(HEADING))]
    rows = {}
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        for key in re.findall(r"`([^`]+)`", cells[0]):
            rows[re.sub(r"<\w+>$", "", key)] = cells[-1]
    return rows


def map_faults(code: str, doc: str) -> list[str]:
    keys, root_only = code_keys(code)
    rows = table_keys(doc)
    faults = [f"{key}: read by the code, no row in the table" for key in sorted(keys - set(rows))]
    faults += [f"{key}: a row in the table, read by no accessor" for key in sorted(set(rows) - keys)]
    faults += [f"{key}: the table says {rows[key]!r} to root's own file" for key in sorted(rows)
                if key in keys and rows[key] != ("yes" if key in root_only else "no")]
    return faults


class PreferencesMap(unittest.TestCase):
    def test_the_table_names_every_key_and_which_are_root_only(self):
        code = PREFS.read_text()
        self.assertIn("Currency", code_keys(code)[0])
        self.assertEqual(map_faults(code, MAP.read_text()), [])

    def test_a_key_without_its_row_or_with_the_wrong_trust_is_found(self):
        code = PREFS.read_text().replace(
            'constexpr char kCurrency[] = "Currency";',
            'constexpr char kCurrency[] = "Currency";\nconstexpr char kNewKey[] = "NewKey";\n'
            'bool readNew(ZVInitPrefs& p) { return p.GetBool(kNewKey, false); }')
        doc = re.sub(r"(\| `TrustUnauthenticatedQueues` \|.*\| )yes \|", r"\1no |", MAP.read_text())
        self.assertEqual(map_faults(code, doc), ["NewKey: read by the code, no row in the table",
                                                 "TrustUnauthenticatedQueues: the table says 'no' to root's own file"])


if __name__ == "__main__":
    unittest.main()
