#!/usr/bin/env python3
"""Lists the functions of the libraries and programs that no code of the
libraries and programs calls (tests/ and bench/ do not count as callers),
leaving out the exceptions docs/DECISIONS.md lists under "Kept though
nothing calls them", and fails when there is any, or when an exception is
no longer defined or now called. The count goes by names, as a reader would:
a name counts as called wherever it stands but where a function of that name
is declared or defined, so an overload, a virtual reached through its
interface, a function taken by its address or named in a macro all count as
called, and a name two functions share is called when either is. A function
the check lists is removed with its tests, or, where an interface names it,
written in the exceptions with its reason.

usage: scripts/uncalled-functions.py [-h] [source root]
"""
import argparse
import os
import re
import subprocess
import sys

PAGE = os.path.join("docs", "DECISIONS.md")
EXCEPTIONS_HEADING = "### Kept though nothing calls them"
NOT_PRODUCT = (":!tests", ":!bench")
C_SUFFIXES = ("*.h", "*.hpp", "*.cpp", "*.cc", "*.c")
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
PREPROCESSOR_LINE = re.compile(r"^[ \t]*#[ \t]*(?:include|pragma|if|ifdef|ifndef|elif|else|endif|error)\b[^\n]*",
                               re.M)
TOKEN = re.compile(r"\n(?=\S)|\w+|::|->|&&|\|\||\S")
# Words before a name that make "name(" an expression, not a declaration.
NOT_A_TYPE = {"return", "else", "case", "throw", "new", "delete", "do", "goto", "sizeof", "co_return",
              "co_await", "co_yield", "not", "and", "or", "typeid", "decltype", "alignof", "noexcept"}
LISTED_ROW = re.compile(r"^\s+- `[^`]+`: (.*)$", re.M)  # "  - `file`: `name`, `name`"
LISTED = re.compile(r"`(~?\w+)`")
LINE_START = "\n"


def git(root, *arguments):
    done = subprocess.run(["git", "-C", root, *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{sys.argv[0]}: git {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.splitlines()


def product_sources(root):
    return git(root, "ls-files", "--", *C_SUFFIXES, *NOT_PRODUCT)


def tokens_of(text):
    """The code's tokens without comments, literals or include lines; a line
    that begins at its first column opens with LINE_START."""
    code = PREPROCESSOR_LINE.sub(" ", COMMENT_OR_LITERAL.sub(" ", text))
    return TOKEN.findall("\n" + code)


def qualifier_start(tokens, index):
    """The index of the first token of the name at index with its
    qualification ("A::B::name" gives the index of A)."""
    while index >= 2 and tokens[index - 1] == "::" and re.match(r"\w", tokens[index - 2]):
        index -= 2
    return index


def declares(tokens, index):
    """Whether the name at index, followed by "(", is declared or defined
    there: after a type, or qualified at the start of a line."""
    start = qualifier_start(tokens, index)
    before = tokens[start - 1] if start > 0 else LINE_START
    return before == LINE_START or ends_a_type(tokens, start - 1)


def ends_a_type(tokens, index):
    """Whether the token at index can end a type: a word that is not an
    operator's, the ">" of a template, or "*" and "&" after one of those
    ("= &name" takes an address)."""
    token = tokens[index]
    if token in ("*", "&"):
        return index > 0 and ends_a_type(tokens, index - 1)
    if token == ">":
        return closes_template(tokens, index)
    return bool(re.fullmatch(r"[A-Za-z_]\w*", token)) and token not in NOT_A_TYPE


def closes_template(tokens, index):
    """Whether the ">" at index closes a "<" of the same statement: a
    template's arguments ("a > f()" compares)."""
    depth = 0
    for at in range(index, -1, -1):
        token = tokens[at]
        depth += {">": 1, "<": -1}.get(token, 0)
        if depth == 0:
            return True
        if token in (";", "{", "}", "(", ")", "=", "||", "&&", "?", ".", "->", "return", LINE_START):
            return False
    return False


def closing(tokens, index):
    """The index of the ")" that closes the "(" at index."""
    depth = 0
    for at in range(index, len(tokens)):
        depth += {"(": 1, ")": -1}.get(tokens[at], 0)
        if depth == 0:
            return at
    return len(tokens) - 1


def has_body(tokens, index):
    """Whether the declaration whose "(" is at index is followed by a body,
    or is pure virtual (an interface's function, called through it)."""
    at = closing(tokens, index) + 1
    while at < len(tokens) and tokens[at] not in ("{", ";", "=", ":", "(", ","):
        at += 1
    if at + 1 < len(tokens) and tokens[at] == "=":
        return tokens[at + 1] == "0"
    return at < len(tokens) and tokens[at] == "{"


def type_names(tokens):
    return {tokens[i + 1] for i, token in enumerate(tokens[:-1]) if token in ("class", "struct")}


def scan(root, paths):
    """The functions defined (name to the files defining it) and the names
    that stand anywhere else."""
    defined, called, types = {}, set(), set()
    for path in paths:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            tokens = tokens_of(f.read())
        types |= type_names(tokens)
        for index, token in enumerate(tokens):
            if not re.fullmatch(r"[A-Za-z_]\w*", token):
                continue
            opens = index + 1 < len(tokens) and tokens[index + 1] == "("
            if not (opens and declares(tokens, index)):
                called.add(token)
            elif has_body(tokens, index + 1) and tokens[index - 1] != "~":
                defined.setdefault(token, set()).add(path)
    return {name: files for name, files in defined.items() if name not in types and name != "main"}, called


def listed_exceptions(root):
    """The names the page's exceptions section lists under their files."""
    with open(os.path.join(root, PAGE), encoding="utf-8") as f:
        text = f.read()
    start = text.find(EXCEPTIONS_HEADING)
    if start < 0:
        return set()
    section = text[start + len(EXCEPTIONS_HEADING):]
    end = re.search(r"^#", section, re.M)
    rows = LISTED_ROW.findall(section[:end.start()] if end else section)
    return {name for row in rows for name in LISTED.findall(row)}


def uncalled(root):
    """Each uncalled function not excepted, with its files; and the
    exceptions that are no longer defined or now called."""
    defined, called = scan(root, product_sources(root))
    excepted = listed_exceptions(root)
    found = {name: files for name, files in defined.items() if name not in called and name not in excepted}
    stale = {name for name in excepted if name not in defined or name in called}
    return found, stale


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="the source tree (default: this script's)")
    root = parser.parse_args().root
    found, stale = uncalled(root)
    for name in sorted(found):
        print(f"{', '.join(sorted(found[name]))}: {name} is called by no code of the libraries and programs")
    for name in sorted(stale):
        print(f"{PAGE}: {name} is excepted, but is no longer defined or is called now")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main())
