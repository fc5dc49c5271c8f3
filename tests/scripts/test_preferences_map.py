#!/usr/bin/env python3
"""The table of shared preferences in docs/ARCHITECTURE.md names every key
that ZVZarvelinOfficePrefs reads, and no other, and says "yes" in its last
column exactly for the keys zvIsRootOnlyKey names: a key added to the code
without its row, or made root-only without the table saying so, fails here.
So does a key left out of the other places the map's "Adding a key" recipe
names: the README's list of keys, the comment over its getter in the header
(which names the key), and the prefs fuzz target, which calls every getter;
and a CONTRIBUTING.md whose section on adding things does not lead to the
recipe.
And a constant a key replaced and left behind: no constant at namespace
scope may be named nowhere but where it is defined."""

import re
import unittest
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PREFS = ROOT / "Macintosh" / "Client" / "Common" / "ZVZarvelinOfficePrefs.cpp"
HEADER = PREFS.with_suffix(".h")
FUZZ = ROOT / "tests" / "fuzz" / "fuzz_prefs_file.cpp"
README = ROOT / "README.md"
README_LIST = "Every key of the shared preferences"
# Getters that read no file.
NOT_READ = {"zvGetErrNo", "zvGetProductId"}
MAP = ROOT / "docs" / "ARCHITECTURE.md"
HEADING = "### The shared preferences"
CONTRIBUTING = ROOT / "docs" / "CONTRIBUTING.md"
RECIPE = "Adding a key ("

# A constexpr k-constant at namespace scope: written at the line's start (the
# format indents nothing inside a namespace, and everything inside a class
# or a function).
SCOPE_CONSTANT = re.compile(r"^(?:(?:inline|static)\s+)*constexpr\b[^=;(]*?\b(k[A-Z]\w*)\s*(?:\[[^\]]*\])?\s*[={;]",
                            re.MULTILINE)
CODE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# The sources are read outside the build's and git's folders.
SKIPPED_FOLDERS = ("build", ".git")
# Named by the pipe's protocol for both sides and sent by neither: kept so
# that both ends spell them alike.
KEPT_UNUSED = {"kPipe_Key_Billable", "kPipe_Value_PortClassic"}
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


def getter_keys(code: str) -> dict[str, set[str]]:
    """Each getter the file defines, with the keys its body reads."""
    names = dict(CONSTANT.findall(code))
    read, _ = code_keys(code)
    getters = {}
    for found in re.finditer(r"^[^\s].*\bZVZarvelinOfficePrefs::(zvGet\w+)\(", code, re.MULTILINE):
        body = code[found.end():code.index("\n}\n", found.end())]
        keys = {names[c] for c in re.findall(r"\b(k\w+)\b", body) if names.get(c) in read}
        getters.setdefault(found.group(1), set()).update(keys)
    return getters


def comment_over(header: str, getter: str) -> str:
    """The comment over the declaration of getter, above the declarations
    grouped with it, as one line."""
    lines = header.splitlines()
    index = next(i for i, line in enumerate(lines) if re.search(rf"\b{getter}\(", line))
    while index > 0 and lines[index - 1].strip().startswith("static "):
        index -= 1
    comment = []
    while index > 0 and lines[index - 1].strip().startswith("//"):
        index -= 1
        comment.insert(0, lines[index].strip()[2:].strip())
    return " ".join(comment)


def readme_list(readme: str) -> set[str]:
    """The keys of the README's list: in backticks before the colon of each
    item (its words after the colon may name programs), up to the first
    empty line after the items."""
    section = readme[readme.index(README_LIST):]
    section = section[:section.index("\n\n", section.index("\n- "))]
    items = re.split(r"\n- ", section)[1:]
    return {re.sub(r"<\w+>$", "", key) for item in items for key in re.findall(r"`([^`]+)`", item.split(":")[0])}


def readme_list_span(readme: str) -> tuple[int, int]:
    """Where the README's list of keys begins (its first item) and ends."""
    start = readme.index("\n- ", readme.index(README_LIST))
    return start, readme.index("\n\n", start)


def with_readme_item(readme: str, item: str) -> str:
    """The README with one more item first in its list of keys."""
    start, _ = readme_list_span(readme)
    return readme[:start] + "\n- " + item + readme[start:]


def without_readme_key(readme: str, key: str) -> str:
    """The README whose list of keys names key in plain text, not as a key."""
    start, end = readme_list_span(readme)
    section = readme[start:end]
    if f"`{key}`" not in section:
        raise AssertionError(f"the README's list of keys no longer names {key}")
    return readme[:start] + section.replace(f"`{key}`", key) + readme[end:]


def recipe_faults(code: str, header: str, fuzz: str, readme: str) -> list[str]:
    getters = getter_keys(code)
    faults = [f"{getter}: the header's comment does not name \"{key}\""
              for getter, keys in sorted(getters.items()) for key in sorted(keys)
              if f'"{key}' not in comment_over(header, getter)]
    faults += [f"{getter}: not called by {FUZZ.name}" for getter in sorted(set(getters) - NOT_READ)
               if not re.search(rf"\b{getter}\(", fuzz)]
    read, _ = code_keys(code)
    listed = readme_list(readme)
    faults += [f"{key}: not in the README's list of keys" for key in sorted(read - listed)]
    faults += [f"{key}: in the README's list of keys, read by no accessor" for key in sorted(listed - read)]
    return faults


def map_faults(code: str, doc: str) -> list[str]:
    keys, root_only = code_keys(code)
    rows = table_keys(doc)
    faults = [f"{key}: read by the code, no row in the table" for key in sorted(keys - set(rows))]
    faults += [f"{key}: a row in the table, read by no accessor" for key in sorted(set(rows) - keys)]
    faults += [f"{key}: the table says {rows[key]!r} to root's own file" for key in sorted(rows)
                if key in keys and rows[key] != ("yes" if key in root_only else "no")]
    return faults


def anchor(heading: str) -> str:
    """The anchor a Markdown heading gets: lower case, its spaces as hyphens,
    without the punctuation and backticks."""
    return re.sub(r"[^\w\- ]", "", heading.lstrip("#").strip().lower()).replace(" ", "-")


def recipe_pointer_faults(contributing: str, doc: str) -> list[str]:
    """Whether CONTRIBUTING's section on adding things links to the map's
    section that holds the recipe for a key."""
    found = re.search(r"^## Adding\b.*$", contributing, re.MULTILINE)
    if found is None:
        return ["CONTRIBUTING.md: no section on adding things"]
    section = contributing[found.end():]
    section = section[:section.find("\n## ")] if "\n## " in section else section
    sections = re.split(r"^(#+ .*)$", doc, flags=re.MULTILINE)
    holding = {anchor(heading) for heading, body in zip(sections[1::2], sections[2::2]) if RECIPE in body}
    links = set(re.findall(r"\(ARCHITECTURE\.md#([\w-]+)\)", section))
    if not holding:
        return ["ARCHITECTURE.md: no section holds the recipe for a key"]
    if not links & holding:
        return [f"CONTRIBUTING.md: {found.group(0)!r} does not link to ARCHITECTURE.md#{min(holding)}"]
    return []


def tree_texts(root: Path) -> dict[str, str]:
    """Every C and C++ file of the tree but the build output, by path."""
    texts = {}
    for path in root.rglob("*"):
        parts = path.relative_to(root).parts
        if path.suffix in CODE_SUFFIXES and path.is_file() and not any(p.startswith(SKIPPED_FOLDERS) for p in parts):
            texts[path.relative_to(root).as_posix()] = path.read_text(encoding="utf-8", errors="replace")
    return texts


def dead_constants(texts: dict[str, str]) -> list[str]:
    """The namespace-scope constants of the code that no code names: not the
    file that defines one (but there), nor any C or C++ file that does not
    define a constant of the same name itself (a file's own constant hides
    another's). A script or a page that names a constant (a test that reads
    a figure from the code, say) does not keep it."""
    code = {path: text for path, text in texts.items() if path.endswith(CODE_SUFFIXES)}
    defined = {(name, path) for path, text in code.items() for name in SCOPE_CONSTANT.findall(text)}
    definers = {}
    for name, path in defined:
        definers.setdefault(name, set()).add(path)

    counts = {path: Counter(re.findall(r"\bk[A-Z]\w*", text)) for path, text in code.items()}
    holders = {}
    for path, words in counts.items():
        for word in words:
            holders.setdefault(word, set()).add(path)

    def named(name: str, path: str) -> bool:
        return counts[path][name] > 1 or bool(holders[name] - definers[name])

    return sorted(f"{path}: {name} is named nowhere else" for name, path in defined
                  if name not in KEPT_UNUSED and not named(name, path))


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


class AddingAKey(unittest.TestCase):
    def test_every_key_has_its_comment_fuzz_call_and_readme_item(self):
        code = PREFS.read_text()
        self.assertIn("zvGetTEBSysNameCfg", getter_keys(code))
        self.assertEqual(recipe_faults(code, HEADER.read_text(), FUZZ.read_text(), README.read_text()), [])

    def test_a_key_left_out_of_a_place_is_found(self):
        code, header, fuzz, readme = PREFS.read_text(), HEADER.read_text(), FUZZ.read_text(), README.read_text()
        header = header.replace('("UserIDLabelText";', "(the label;").replace('"DNSMachineID",', "")
        fuzz = fuzz.replace("ZVZarvelinOfficePrefs::zvGetCurrency();", "")
        readme = with_readme_item(without_readme_key(readme, "Currency"), "`NoSuchKey`: read by `zvpmon`")
        self.assertEqual(recipe_faults(code, header, fuzz, readme), [
            'zvGetTEBSysNameCfg: the header\'s comment does not name "DNSMachineID"',
            'zvGetUserIDLabelText: the header\'s comment does not name "UserIDLabelText"',
            f"zvGetCurrency: not called by {FUZZ.name}",
            "Currency: not in the README's list of keys",
            "NoSuchKey: in the README's list of keys, read by no accessor",
        ])


class RecipeFound(unittest.TestCase):
    def test_contributing_leads_to_the_recipe_for_a_key(self):
        self.assertEqual(recipe_pointer_faults(CONTRIBUTING.read_text(), MAP.read_text()), [])

    def test_a_missing_or_stale_pointer_is_found(self):
        doc = "# Map\n## Settings\n### The shared preferences\nAdding a key (checked):\n1. ...\n## Glossary\n"
        pointer = "## Adding a library or a key\n- A key: [the recipe](ARCHITECTURE.md#the-shared-preferences).\n"
        self.assertEqual(recipe_pointer_faults("# Contributing\n" + pointer + "## Tests\n", doc), [])
        self.assertEqual(recipe_pointer_faults("# Contributing\n## Adding a library\n- A library.\n"
                                               "## Tests\n[keys](ARCHITECTURE.md#the-shared-preferences)\n", doc),
                         ["CONTRIBUTING.md: '## Adding a library' does not link to "
                          "ARCHITECTURE.md#the-shared-preferences"])
        moved = doc.replace("### The shared preferences\n", "### The shared preferences\n### Keys\n")
        self.assertEqual(recipe_pointer_faults("# Contributing\n" + pointer, moved),
                         ["CONTRIBUTING.md: '## Adding a library or a key' does not link to ARCHITECTURE.md#keys"])
        self.assertEqual(recipe_pointer_faults("# Contributing\n", doc),
                         ["CONTRIBUTING.md: no section on adding things"])


class DeadConstants(unittest.TestCase):
    def test_no_constant_is_left_behind(self):
        texts = tree_texts(ROOT)
        self.assertEqual(dead_constants(texts), [])
        kept = {name for path, text in texts.items() for name in SCOPE_CONSTANT.findall(text)}
        self.assertEqual(KEPT_UNUSED - kept, set(), "a constant kept unused is no longer defined")

    def test_a_constant_a_key_replaced_is_found(self):
        texts = {
            "Lib/Send.h": "#pragma once\ninline constexpr int kSendAttempts = 3;\nconstexpr char kKey[] = \"Key\";\n"
                          "class Send\n{\n    static constexpr int kInClass = 1;\n};\n",
            "Lib/Send.cpp": "namespace {\nconstexpr unsigned kUnused{4};\nconstexpr int kUsed = 1;\n}\n"
                            "int attempts() { return GetInteger(kKey, kUsed); }\n",
            "docs/MAP.md": "`kSendAttempts` and `kUnused`, named only in the docs.\n",
        }
        self.assertEqual(dead_constants(texts), ["Lib/Send.cpp: kUnused is named nowhere else",
                                                 "Lib/Send.h: kSendAttempts is named nowhere else"])
        # A key's constant of the same name elsewhere does not keep the replaced one.
        texts["Lib/Prefs.cpp"] = "constexpr char kSendAttempts[] = \"SendAttempts\";\nint get() { return kSendAttempts; }\n"
        self.assertIn("Lib/Send.h: kSendAttempts is named nowhere else", dead_constants(texts))
        texts["tests/scripts/figures.py"] = "re.search(r'GetInteger\\(kSendAttempts, (\\d+)\\)', code)\n"
        self.assertIn("Lib/Send.h: kSendAttempts is named nowhere else", dead_constants(texts))
        texts["tests/SendTest.cpp"] = "EXPECT_EQ(attempts(), kSendAttempts);\n"
        self.assertEqual(dead_constants(texts), ["Lib/Send.cpp: kUnused is named nowhere else"])


if __name__ == "__main__":
    unittest.main()
