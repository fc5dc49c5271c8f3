#!/usr/bin/env python3
"""Fails when a docs page names code that is no longer in the tree: a file or
folder by its path, a function, type or constant by its name, or a name the
page places in a file (`name` (`File.cpp`), (`name`, `File.cpp`) or `name`
in `File.cpp`) that the file no longer holds; a name there in lower case
alone is a program's, as in "`zvpmon` (`File.cpp`)".

Names are the text between backticks. A path (it has a "/" or a file
suffix) is found from the root, or as the end of a path in the tree; a name
(`zvName`, `Class::Method`) must be a word of some source file, each part of
a qualified name. Anything else between backticks (a command, a value, a
pattern with "*" or "...") is not checked. Each fault names the page, the
line and the name. Usage: scripts/check-map-names.py [source root]
"""
import argparse
import os
import re
import sys

PAGES = ["docs/ARCHITECTURE.md", "docs/CONTRIBUTING.md", "docs/FIRST-DAY.md", "docs/DECISIONS.md"]
SKIPPED = ("build", ".git")  # build/, build-asan/ and the like
# Written in backticks but not code: the forms of names CONTRIBUTING's
# naming table speaks of, and the name of a step of .ci/run.
NOT_CODE = {"camelCase", "PascalCase", "snake_case", "ZVName", "kName", "m_name", "s_name", "tsan"}
FILE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".py", ".sh", ".cmake", ".in", ".policy",
                 ".txt", ".md", ".service", ".path")
NAME = re.compile(r"^~?[A-Za-z_]\w*(::~?[A-Za-z_]\w*)*$")
PATH = re.compile(r"^[\w.+-]+(/[\w.+-]+)*/?$")
WORD = re.compile(r"\w+")
TICKED = re.compile(r"`([^`\n]+)`")
# A name and the file the page places it in; also every name in a
# parenthesis that opens with a file and a colon, "(`File.cpp`: `a`, `b`)",
# outside the parentheses nested in it.
# In both a lower-case word is a program's or a command's name, not the
# file's: "`zvtrans` (`ZVTransBackend.cpp`)" says who reads a key where.
CODE_NAME = re.compile(r"^(?=.*[A-Z_:])" + NAME.pattern[1:])
FILE_GLOSS = re.compile(r"\(`([^`\s]+)`:")
LINKS = [re.compile(r"`([^`\s]+)` \(`([^`\s]+)`"),
         re.compile(r"\(`([^`\s]+)`, `([^`\s]+)`[,)]"),
         re.compile(r"`([^`\s]+)` in `([^`\s]+)`")]


def tree_files(root):
    """Every file of the tree but the docs pages' own text and build output."""
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(SKIPPED)]
        for name in files:
            yield os.path.relpath(os.path.join(top, name), root)


def parents(folder):
    while folder:
        folder = os.path.dirname(folder)
        if folder:
            yield folder


def words_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return set(WORD.findall(f.read()))


class Tree:
    """The tree's paths, folders and the words of its non-Markdown files."""

    def __init__(self, root):
        self.root = root
        self.files = sorted(tree_files(root))
        self.folders = {os.path.dirname(f) for f in self.files}
        self.folders |= {p for f in self.folders for p in parents(f)}
        self.words = {}
        for path in self.files:
            if not path.endswith(".md"):
                self.words[path] = words_of(root, path)
        self.all_words = set().union(*self.words.values()) if self.words else set()

    def paths_for(self, name):
        """The files (or folders) a path names: itself, or those it ends."""
        name = name.rstrip("/")
        found = [f for f in self.files if f == name or f.endswith("/" + name)]
        return found or [d for d in self.folders if d == name or d.endswith("/" + name)]

    def has_name(self, name):
        return all(part.lstrip("~") in self.all_words for part in name.split("::"))


def is_path(text):
    """A path of the tree: not a build folder's, nor one with "..." left out."""
    return (PATH.match(text) is not None and "..." not in text and not text.startswith(SKIPPED[0])
            and ("/" in text or text.endswith(FILE_SUFFIXES)))


def line_faults(page, number, line, tree):
    faults = []
    for text in TICKED.findall(line):
        if is_path(text):
            if not tree.paths_for(text):
                faults.append(f"{page}:{number}: `{text}`: no such file or folder")
        elif NAME.match(text) and text not in NOT_CODE and not tree.has_name(text):
            faults.append(f"{page}:{number}: `{text}`: no source file holds this name")
    for pattern in LINKS:
        for name, path in pattern.findall(line):
            if not CODE_NAME.match(name) or not is_path(path) or is_path(name):
                continue
            holders = [p for p in tree.paths_for(path) if p in tree.words]
            last = name.split("::")[-1].lstrip("~")
            if holders and tree.has_name(name) and not any(last in tree.words[p] for p in holders):
                faults.append(f"{page}:{number}: `{name}` is not in `{path}`")
    return faults


def glossed_names(text, start):
    """The names in backticks from start to the parenthesis that closes
    there, outside the parentheses nested in it."""
    depth, kept = 0, []
    for index in range(start, len(text)):
        char = text[index]
        if char == "(":
            depth += 1
        elif char == ")":
            if depth == 0:
                break
            depth -= 1
        if depth == 0:
            kept.append(char)
    return TICKED.findall("".join(kept))


def gloss_faults(page, text, tree):
    faults = []
    for gloss in FILE_GLOSS.finditer(text):
        holders = [p for p in tree.paths_for(gloss.group(1)) if p in tree.words]
        if not is_path(gloss.group(1)) or not holders:
            continue
        number = text.count("\n", 0, gloss.start()) + 1
        for name in glossed_names(text, gloss.end()):
            last = name.split("::")[-1].lstrip("~")
            if (CODE_NAME.match(name) and tree.has_name(name)
                    and not any(last in tree.words[p] for p in holders)):
                faults.append(f"{page}:{number}: `{name}` is not in `{gloss.group(1)}`")
    return faults


def page_faults(root, tree, page):
    with open(os.path.join(root, page), encoding="utf-8") as f:
        text = f.read()
    faults = []
    for number, line in enumerate(text.splitlines(), 1):
        faults += line_faults(page, number, line, tree)
    return faults + gloss_faults(page, text, tree)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    root = parser.parse_args().root
    tree = Tree(root)
    faults = []
    for page in PAGES:
        if os.path.exists(os.path.join(root, page)):
            faults += page_faults(root, tree, page)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{sys.argv[0]}: {len(faults)} names on the docs pages are not in the tree; "
              "rename them there too", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
