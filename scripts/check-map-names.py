#!/usr/bin/env python3
"""Fails when a docs page (the README and docs/) names code that is no
longer in the tree: a file or folder by its path, a function, type or
constant by its name, or a name the page places in a file that the file
does not define; or gives a value the code no longer has.

Names are the text between backticks. A path (it has a "/" or a file
suffix) is found from the root, or as the end of a path in the tree; a name
(`zvName`, `Class::Method`) must be declared or defined by some file, each
part of a qualified name (a comment, a call or a sentence in a string does
not count; a string that is the name whole, a key's or a variable's
spelling, does), unless it is the system's (EXTERNAL). Anything else
between backticks (a command, a value, a pattern with "*" or "...") is not
checked.

A page places a name in a file by "`name` (`File.cpp`, `Other.cpp`...)"
(one of those files), "(`name`, `File.cpp`", "`name` in `File.cpp`",
"`name` of `File.cpp`", "`name`, is the client `Other` (`File.cpp`...)", a
parenthesis that opens with the name and closes with its one file, "(`name`,
through `other` of `File.cpp`)", and a gloss, "(`File.cpp`: `name`, then
`other`...)", whose first name the file defines and whose later names it
at least names. A C or C++ file defines a name it declares or defines (a
class also where its members are defined), not one it only calls; a Python
file one it defines with def, class or an assignment. A name in lower case
alone is a program's, as in "`zvpmon` (`File.cpp`)". A function the page
explains in a parenthesis of its own, "(`name`: what it does)", must be
placed in its file somewhere on the page, and a sentence whose subject is a
function, "`Run` answers ... with `ParseURI`", gives its own steps: its body,
in a file the paragraph names, names one of the sentence's names. Files
listed together, "`name` (`A.cpp`, `B.cpp`: ...)", each define the name.

Values, held to the product's code (not its tests): a constant given with
its value, "`kLoginFailed` (79000)" or "5 (`kZVCupsExitCancelJob`)"; a port,
"127.0.0.1:4940", "port 515", "ports 1950-1960", "relay (4940)"; a
preference's default in the map's table or as "`Key` (seconds, 300 by
default"; a program's file in quotes, "ZVPMon.log"; a mapping, "`kLoginHeld`
to `JobEnd::kHeld`" (where the code names the first, the next name of the
second's kind is the second); and a call, "`A`, which ... runs `B`" or
"`A`, whose first step, `B`" (A's body names B).

Each fault names the page, the line and the name. Usage:
scripts/check-map-names.py [source root]
"""
import argparse
import functools
import os
import re
import sys

PAGES = ["README.md", "docs/ARCHITECTURE.md", "docs/CONTRIBUTING.md", "docs/FIRST-DAY.md", "docs/DECISIONS.md"]
SKIPPED = ("build", ".git")  # build/, build-asan/ and the like
# Written in backticks but not code: the forms of names CONTRIBUTING's
# naming table speaks of, and the name of a step of .ci/run.
NOT_CODE = {"camelCase", "PascalCase", "snake_case", "ZVName", "kName", "m_name", "s_name", "tsan", "If"}
# Names of the system, of CUPS and of D-Bus that the pages name and the tree
# only calls or reads; and the C++ library's (std::...).
EXTERNAL = {"lpmove", "lpoptions", "chroot", "fcntl", "sendmsg", "program_invocation_short_name", "JobRetryLimit",
            "JobRetryInterval", "NameHasNoOwner", "ServiceUnknown", "NOLINT"}
FILE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".py", ".sh", ".cmake", ".in", ".policy",
                 ".txt", ".md", ".service", ".path")
NAME = re.compile(r"^~?[A-Za-z_]\w*(::~?[A-Za-z_]\w*)*$")
PATH = re.compile(r"^[\w.+-]+(/[\w.+-]+)*/?$")
WORD = re.compile(r"\w+")
TICKED = re.compile(r"`([^`\n]+)`")
C_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
C_COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
C_WHOLE_NAME_LITERAL = re.compile(r'(?<![\w\\])"([A-Za-z_][\w.]*)"')
C_NOT_A_TYPE = {"return", "new", "delete", "throw", "case", "else", "do", "goto", "sizeof", "co_return", "co_await",
                "co_yield", "operator", "typename", "template", "using", "not", "and", "or", "if", "while", "for",
                "switch", "catch", "decltype", "alignof", "noexcept", "static_assert", "requires"}
C_TYPE = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?|namespace|concept)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b"
                    r"(?!\s*;)")
# A GoogleTest case: TEST(Suite, Name), TEST_F and TEST_P.
C_TEST = re.compile(r"\bTEST(?:_F|_P)?\s*\(\s*(\w+)\s*,\s*(\w+)")
C_ALIAS = re.compile(r"\busing\s+(\w+)\s*=|#\s*define\s+(\w+)")
C_DECLARATOR = re.compile(r"(\w+|>)[\s*&]+(?:\w+\s*::\s*)*(~?\w+)\s*(?=[(\[={;,):])")
C_QUALIFIED_AT_LINE_START = re.compile(r"^(?:\w+\s*::\s*)+(~?\w+)\s*\(", re.M)
# A class is defined where its members are: "Type Class::Method(".
C_MEMBER_DEFINITION = re.compile(r"^[^\s#].*?\b(\w+)::~?\w+\s*\([^;]*$", re.M)
C_ENUM_BODY = re.compile(r"\benum\b[^{;]*\{([^}]*)\}")
C_ENUMERATOR = re.compile(r"(\w+)\s*(?:=[^,]*)?(?:,|$)")
PY_DEFINITION = re.compile(r"^\s*(?:def|class)\s+(\w+)|^(\w+)\s*[:=]", re.M)
# A name and the file the page places it in; also every name in a
# parenthesis that opens with a file and a colon, "(`File.cpp`: `a`, `b`)",
# outside the parentheses nested in it.
# In both a lower-case word is a program's or a command's name, not the
# file's: "`zvtrans` (`ZVTransBackend.cpp`)" says who reads a key where.
CODE_NAME = re.compile(r"^(?=.*[A-Z_:])" + NAME.pattern[1:])
# A parenthesis that opens with a file, or a name it explains, and a colon.
GLOSS = re.compile(r"\(`([^`\s]+)`:")
LINKS = [re.compile(r"\(`([^`\s]+)`,\s+`([^`\s]+)`[,)]"),
         re.compile(r"`([^`\s]+)`\s+(?:in|of)\s+`([^`\s]+)`")]
# "`name` (`File.cpp`, `Other.cpp`...)", and "`name`, is the client
# `Other` (`File.cpp`...)": the name is in one of the files of the
# parenthesis.
PLACED_BEFORE_FILES = re.compile(r"`([^`\s]+)`(?:,\s+is\s+(?:the\s+|a\s+)?[\w\s-]*`[^`\s]+`)?\s+\((?=`)")
# "(`name`, through `other` of `File.cpp`)": a parenthesis that opens with
# a name and closes with its one file places that name in it.
NAME_OPENS_PARENTHESIS = re.compile(r"\(`([^`\s]+)`(?=[,\s])")
# A sentence whose subject is a name: "`Run` answers", "`RunJob` then gives".
SUBJECT = re.compile(r"(?:^|\n\n|\n\d+\.\s|\n-\s|[.;:]\s+)`([^`\s]+)`\s+(?:then\s+|first\s+)?[a-z]+s\b")
SENTENCE_END = re.compile(r"\.(?:\s|$)|;|\n\s*\n")
CLOSING_FILE = re.compile(r"`([^`\s]+)`\s*$")
# Files listed together at a parenthesis's start: "`A.cpp`, `B.cpp`:".
LISTED_FILES = re.compile(r"`[^`\s]+`(?:,\s+`[^`\s]+`)+(?=[:)])")
# The values the pages give, held to the code's.
C_LITERAL = re.compile(r'(?<![\w\\])L?"((?:\\.|[^"\\\n])*)"')
CONSTANT_INITIALIZER = re.compile(r"\b(k[A-Z]\w*|\w*[pP]ort)\s*=\s*([^,;{}\n]+?)\s*[,;}]")
KEY_CONSTANT = re.compile(r'\bconstexpr\s+char\s+(k\w+)\[\]\s*=\s*"([^"]+)"')
KEY_DEFAULT = re.compile(r"\bGet(?:Integer|Bool|Int|Unsigned)\(\s*(k\w+)\s*,\s*([^()]+?)\s*\)")
CODE_NAMED_FIRST = re.compile(r"`(?P<name>k[A-Z]\w*)`\s+\((?P<value>-?\d+)\)")
CODE_NAMED_AFTER = re.compile(r"(?<![\w.])(?P<value>-?\d+)\s+\(`(?P<name>k[A-Z]\w*)`\)")
PORT_MENTIONS = [re.compile(r"\b127\.0\.0\.1:(\d+)"), re.compile(r"\bports?\s+(\d{3,5})(?:\s*[-–]\s*(\d{3,5}))?"),
                 re.compile(r"\b(?:relay|daemon|service)\s+\((\d{3,5})\)")]
# A row of the map's table of preferences: its key, and its default (the
# fourth cell) when that is a number or true or false.
TABLE_DEFAULT = re.compile(r"^\| `(?P<key>\w+)` \|[^|\n]*\|[^|\n]*\| (?P<value>\d+|true|false)\b[^|\n]*\|[^|\n]*\|$",
                           re.M)
PROSE_DEFAULT = re.compile(r"`(?P<key>\w+)`\s+\([^()`]*?\b(?P<value>\d+)\s+by\s+default")
QUOTED_FILE = re.compile(r'"([\w.-]+\.(?:log|cfg))"')
MAPPING = re.compile(r"`(k\w+)`\s+to\s+`((?:\w+::)?k\w+)`")
CALLS = [re.compile(r"`(\w+)`,\s+which\s+[^`.;]*?\b(?:calls|runs)\s+`(\w+)`"),
         re.compile(r"`(\w+)`,\s+whose\s+first\s+step,\s+`(\w+)`")]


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


def text_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def c_definitions(text):
    """The names a C or C++ file declares or defines, not those it only
    calls or reads: types, aliases, macros, enumerators, and a name after a
    type (or at a line's start with its class) before "(", "=", "{", ";"...;
    and a string that is a name whole, the code's spelling of a key or a
    variable of the environment ("LoginAnswerTimeout", not a word of a
    sentence)."""
    names = set(C_WHOLE_NAME_LITERAL.findall(text))
    text = C_COMMENT_OR_LITERAL.sub(" ", text)
    names |= {m.group(1) for m in C_TYPE.finditer(text)}
    names |= {m.group(1) or m.group(2) for m in C_ALIAS.finditer(text)}
    names |= {name for m in C_TEST.finditer(text) for name in m.groups()}
    names |= {m.group(2) for m in C_DECLARATOR.finditer(text) if m.group(1) not in C_NOT_A_TYPE}
    names |= {m.group(1) for m in C_QUALIFIED_AT_LINE_START.finditer(text)}
    names |= {m.group(1) for m in C_MEMBER_DEFINITION.finditer(text)}
    for body in C_ENUM_BODY.finditer(text):
        names |= {m.group(1) for m in C_ENUMERATOR.finditer(body.group(1))}
    return {name.lstrip("~") for name in names}


def braced_at(text, start):
    """The text from start to the brace that closes the one opened before it."""
    depth = 1
    for index in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[index], 0)
        if depth == 0:
            return text[start:index]
    return text[start:]


def definitions(path, text):
    """The names a file defines: by its language's declarations where the
    check knows it, else every word of it."""
    if path.endswith(C_SUFFIXES):
        return c_definitions(text)
    if path.endswith(".py"):
        return {m.group(1) or m.group(2) for m in PY_DEFINITION.finditer(text)}
    return set(WORD.findall(text))


class Tree:
    """The tree's paths, folders and the words of its non-Markdown files."""

    def __init__(self, root):
        self.root = root
        self.files = sorted(tree_files(root))
        self.folders = {os.path.dirname(f) for f in self.files}
        self.folders |= {p for f in self.folders for p in parents(f)}
        self.words, self.defined = {}, {}
        for path in self.files:
            if not path.endswith(".md"):
                text = text_of(root, path)
                self.words[path] = set(WORD.findall(text))
                self.defined[path] = definitions(path, text)
        self.all_defined = set().union(*self.defined.values()) if self.defined else set()

    @functools.cache
    def paths_for(self, name):
        """The files (or folders) a path names: itself, or those it ends."""
        name = name.rstrip("/")
        found = [f for f in self.files if f == name or f.endswith("/" + name)]
        return found or [d for d in self.folders if d == name or d.endswith("/" + name)]

    def has_name(self, name):
        """Whether some file declares or defines each part of the name: a
        mention in a comment, a string or a call does not count."""
        return all(part.lstrip("~") in self.all_defined for part in name.split("::"))

    def defines(self, path, name):
        """Whether any file of those path names defines name's last part."""
        last = name.split("::")[-1].lstrip("~")
        return any(last in self.defined[p] for p in self.paths_for(path) if p in self.defined)

    @functools.cache
    def bodies(self, path, name):
        """The words of each body of the function name in the files path
        names (a qualified name: of that class's function)."""
        parts = name.split("::")
        qualifier = r"(?:\w+\s*::\s*)*" if len(parts) == 1 else re.escape(parts[-2]) + r"\s*::\s*"
        head = re.compile(r"^[^\s#].*?\b" + qualifier + re.escape(parts[-1]) + r"\s*\([^;{]*\{", re.M | re.S)
        found = []
        for p in self.paths_for(path):
            if not p.endswith(C_SUFFIXES) or p not in self.words:
                continue
            text = self.code_of(p)
            for definition in head.finditer(text):
                found.append(set(WORD.findall(braced_at(text, definition.end()))))
        return found

    @functools.cache
    def code_of(self, path):
        """The C text of the file, without its comments and literals."""
        return C_COMMENT_OR_LITERAL.sub(" ", text_of(self.root, path))

    def bodies_anywhere(self, name):
        """The words of each body of the function name in any product file."""
        head = re.compile(r"^[^\s#].*?\b(?:\w+\s*::\s*)*" + re.escape(name) + r"\s*\([^;{]*\{", re.M | re.S)
        found = []
        for path in self.defined:
            if path.endswith(C_SUFFIXES) and is_product(path) and name in self.defined[path]:
                text = self.code_of(path)
                found += [set(WORD.findall(braced_at(text, d.end()))) for d in head.finditer(text)]
        return found

    def names(self, path, name):
        """Whether any file of those path names has name's last part."""
        last = name.split("::")[-1].lstrip("~")
        return any(last in self.words[p] for p in self.paths_for(path) if p in self.words)

    def holds_file(self, path):
        return any(p in self.defined for p in self.paths_for(path))


def is_path(text):
    """A path of the tree: not a build folder's, nor one with "..." left out."""
    return (PATH.match(text) is not None and "..." not in text and not text.startswith(SKIPPED[0])
            and ("/" in text or text.endswith(FILE_SUFFIXES)))


def is_external(name):
    return name in NOT_CODE or name in EXTERNAL or name.startswith("std::")


def line_faults(page, number, line, tree):
    faults = []
    for text in TICKED.findall(line):
        if is_path(text):
            if not tree.paths_for(text):
                faults.append(f"{page}:{number}: `{text}`: no such file or folder")
        elif NAME.match(text) and not is_external(text) and not tree.has_name(text):
            faults.append(f"{page}:{number}: `{text}`: no source file holds this name")
    return faults


def parenthesis_at(text, start):
    """The text from start to the parenthesis that closes there, without
    the parentheses nested in it."""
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
    return "".join(kept)


def files_in(text, tree):
    return [name for name in TICKED.findall(text) if is_path(name) and tree.holds_file(name)]


def placements(text, tree):
    """Each name the page places in files, as (offset, name, files, must
    define): a gloss's later names need only be named in its file."""
    for pattern in LINKS:
        for link in pattern.finditer(text):
            yield link.start(), link.group(1), [link.group(2)], True
    for link in PLACED_BEFORE_FILES.finditer(text):
        yield link.start(), link.group(1), files_in(parenthesis_at(text, link.end()), tree), True
    for gloss in GLOSS.finditer(text):
        for index, name in enumerate(TICKED.findall(parenthesis_at(text, gloss.end()))):
            yield gloss.start(), name, [gloss.group(1)], index == 0
    for opening in NAME_OPENS_PARENTHESIS.finditer(text):
        inside = parenthesis_at(text, opening.end())
        closing = CLOSING_FILE.search(inside)
        if closing and len(files_in(inside, tree)) == 1:
            yield opening.start(), opening.group(1), [closing.group(1)], True


def placement_faults(page, text, tree):
    faults = []
    for offset, name, files, must_define in placements(text, tree):
        files = [f for f in files if is_path(f) and tree.holds_file(f)]
        if not files or not CODE_NAME.match(name) or is_path(name) or not tree.has_name(name):
            continue
        held = tree.defines if must_define else tree.names
        if not any(held(f, name) for f in files):
            number = text.count("\n", 0, offset) + 1
            faults.append(f"{page}:{number}: `{name}` is not in `{'`, `'.join(files)}`")
    return faults


def listed_file_faults(page, text, tree):
    """"`name` (`File.cpp`, `Other.cpp`: ...)": a name placed in two or more
    files listed together is in each of them."""
    faults = []
    for link in PLACED_BEFORE_FILES.finditer(text):
        name = link.group(1)
        listed = LISTED_FILES.match(parenthesis_at(text, link.end()))
        files = [f for f in TICKED.findall(listed.group(0)) if is_path(f)] if listed else []
        if len(files) < 2 or not CODE_NAME.match(name) or is_path(name) or not tree.has_name(name):
            continue
        for missing in (f for f in files if tree.holds_file(f) and not tree.defines(f, name)):
            faults.append(f"{page}:{line_of(text, link.start())}: `{name}` is not in `{missing}`")
    return faults


def unplaced_faults(page, text, tree):
    """A function or type the page explains in a parenthesis of its own,
    "(`name`: what it does)", is placed in its file somewhere on the page."""
    placed = {name.split("::")[-1] for _, name, files, _ in placements(text, tree) if files}
    faults = []
    for gloss in GLOSS.finditer(text):
        name = gloss.group(1)
        if (not is_path(name) and CODE_NAME.match(name) and name not in NOT_CODE and tree.has_name(name)
                and name.split("::")[-1] not in placed):
            number = text.count("\n", 0, gloss.start()) + 1
            faults.append(f"{page}:{number}: `{name}`: the page gives no file for it")
    return faults


def sentence_at(text, start):
    """From start to the sentence's end: a full stop before a space or
    the paragraph's end."""
    end = SENTENCE_END.search(text, start)
    return text[start:end.start() if end else len(text)]


def paragraph_at(text, offset):
    start = text.rfind("\n\n", 0, offset)
    end = text.find("\n\n", offset)
    return text[start + 1 if start >= 0 else 0:end if end >= 0 else len(text)]


def step_faults(page, text, tree):
    """A sentence whose subject is a function, "`Run` answers ... with
    `ParseURI`...", gives that function's own steps: its body (in a file
    its paragraph names) names at least one of the sentence's names."""
    faults = []
    for subject in SUBJECT.finditer(text):
        name = subject.group(1)
        if is_path(name) or not CODE_NAME.match(name) or not tree.has_name(name):
            continue
        steps = {n.split("::")[-1] for n in TICKED.findall(sentence_at(text, subject.end()))
                 if CODE_NAME.match(n) and not is_path(n) and tree.has_name(n)}
        bodies = [body for f in files_in(paragraph_at(text, subject.start()), tree)
                  for body in tree.bodies(f, name)]
        if steps and bodies and not any(steps & body for body in bodies):
            number = text.count("\n", 0, subject.start(1)) + 1
            faults.append(f"{page}:{number}: `{name}` does not itself take the steps the page gives it "
                          f"({', '.join(sorted(steps))})")
    return faults


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def evaluated(expression, known):
    """The value of a constant's initializer of whole numbers, "true" and
    "false", known constants and + - * ( ); None for any other."""
    words = re.sub(r"\b(?:static_cast<\w+>|[A-Za-z_]\w*(?=\s*\())", " ", expression)
    words = re.sub(r"\b(\d+)[uUlL]*\b", r"\1", words)
    names = {"true": 1, "false": 0, **known}
    text = re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(names[m.group(0)]) if m.group(0) in names else "?", words)
    if not re.fullmatch(r"[\d\s+*()-]+", text):
        return None
    try:
        return eval(text, {"__builtins__": {}})  # only digits and + - * ( ) are left
    except (SyntaxError, TypeError):
        return None


class Values:
    """The values the product's code gives its constants, its ports, its
    preferences' defaults and its string literals, read without comments."""

    def __init__(self, tree):
        self.code = {p: tree.code_of(p) for p in tree.defined if p.endswith(C_SUFFIXES) and is_product(p)}
        texts = {p: text_of(tree.root, p) for p in self.code}
        self.literals = {literal for text in texts.values() for literal in C_LITERAL.findall(text)}
        self.constants = self.read_constants()
        self.ports = {value for name, found in self.constants.items() if "port" in name.lower() for value in found}
        # A range's last port: its first and the count of the ports after it.
        for name, found in self.constants.items():
            if name.endswith("PortStart") and len(found) == 1:
                count = self.constants.get(name[:-len("Start")] + "Count", set())
                self.ports |= {first + after for first in found for after in count}
        self.key_defaults = self.read_key_defaults(texts)

    def single_values(self, constants):
        return {name: next(iter(found)) for name, found in constants.items() if len(found) == 1}

    def read_constants(self):
        initializers = {}
        for text in self.code.values():
            for name, expression in CONSTANT_INITIALIZER.findall(text):
                initializers.setdefault(name, []).append(expression)
        values = {}
        for _ in range(3):  # constants made of constants
            known = self.single_values(values)
            values = {name: {evaluated(e, known) for e in expressions} - {None}
                      for name, expressions in initializers.items()}
        return values

    def read_key_defaults(self, texts):
        """Each preference key's default, as its getter gives it."""
        known = self.single_values(self.constants)
        defaults = {}
        for text in texts.values():
            keys = dict(KEY_CONSTANT.findall(text))
            for constant, expression in KEY_DEFAULT.findall(text):
                if constant in keys:
                    defaults[keys[constant]] = evaluated(expression, known)
        return defaults

    def maps(self, source, target):
        """Whether the code turns source into target: at some place that
        names source, the next name of target's kind is target."""
        qualifier = target.rsplit("::", 1)[0] + "::" if "::" in target else ""
        words = re.findall(r"[A-Z][a-z]+|[A-Z]+(?![a-z])", target.rsplit("::", 1)[-1][1:])
        family = re.compile(r"\b" + re.escape(qualifier) + (r"k\w+" if qualifier else "k" + "".join(words[:2]) + r"\w*")
                            + r"\b")
        last = re.compile(r"\b" + re.escape(source.rsplit("::", 1)[-1]) + r"\b")
        for text in self.code.values():
            for place in last.finditer(text):
                following = family.search(text, place.end(), place.end() + 300)
                if following and following.group(0) == target:
                    return True
        return False


def is_product(path):
    return not path.startswith(("tests/", "bench/"))


def code_faults(page, text, values):
    """A constant given with its value, "`kName` (79000)" or "0 (`kName`)",
    has that value in the code."""
    faults = []
    for pattern in (CODE_NAMED_FIRST, CODE_NAMED_AFTER):
        for given in pattern.finditer(text):
            name, value = given.group("name"), int(given.group("value"))
            found = values.constants.get(name, set())
            if found and value not in found:
                faults.append(f"{page}:{line_of(text, given.start())}: `{name}` is "
                              f"{' or '.join(map(str, sorted(found)))} in the code, not {value}")
    return faults


def port_faults(page, text, values):
    """Each port the page gives is the value of a port of the code."""
    faults = []
    for pattern in PORT_MENTIONS:
        for given in pattern.finditer(text):
            for port in filter(None, given.groups()):
                if int(port) not in values.ports:
                    faults.append(f"{page}:{line_of(text, given.start())}: port {port} is no port of the code")
    return faults


def default_faults(page, text, values):
    """A preference's default the page gives, in the map's table or as
    "`Key` (..., 300 by default", is the getter's."""
    faults = []
    for given in list(TABLE_DEFAULT.finditer(text)) + list(PROSE_DEFAULT.finditer(text)):
        key, shown = given.group("key"), given.group("value")
        value = {"true": 1, "false": 0}.get(shown, None if not shown.isdigit() else int(shown))
        if key in values.key_defaults and values.key_defaults[key] not in (None, value):
            faults.append(f"{page}:{line_of(text, given.start())}: `{key}` is {values.key_defaults[key]} by "
                          f"default in the code, not {shown}")
    return faults


def file_name_faults(page, text, values):
    """A program's file the page names in quotes ("ZVPMon.log") is a
    string of the code, whole or at the end of a path."""
    faults = []
    for given in QUOTED_FILE.finditer(text):
        name = given.group(1)
        if not any(literal == name or literal.endswith("/" + name) for literal in values.literals):
            faults.append(f"{page}:{line_of(text, given.start())}: \"{name}\" is no file name of the code")
    return faults


def mapping_faults(page, text, values):
    """"`kLoginHeld` to `JobEnd::kHeld`": the code turns the one into the other."""
    faults = []
    for given in MAPPING.finditer(text):
        source, target = given.groups()
        if not values.maps(source, target):
            faults.append(f"{page}:{line_of(text, given.start())}: the code does not turn `{source}` into "
                          f"`{target}`")
    return faults


def call_faults(page, text, tree):
    """"`A`, which ... runs `B`" and "`A`, whose first step, `B`": A's body
    names B."""
    flat = re.sub(r"\([^()]*\)", lambda m: " " * len(m.group(0)), re.sub(r"\([^()]*\)", lambda m: " " * len(
        m.group(0)), text))
    faults = []
    for pattern in CALLS:
        for given in pattern.finditer(flat):
            caller, callee = given.groups()
            bodies = tree.bodies_anywhere(caller)
            if bodies and not any(callee in body for body in bodies):
                faults.append(f"{page}:{line_of(text, given.start())}: `{caller}` does not call `{callee}`")
    return faults


def value_faults(page, text, tree, values):
    return (code_faults(page, text, values) + port_faults(page, text, values) + default_faults(page, text, values)
            + file_name_faults(page, text, values) + mapping_faults(page, text, values)
            + call_faults(page, text, tree))


def text_faults(page, text, tree, values):
    """Every fault of one page's text."""
    faults = []
    for number, line in enumerate(text.splitlines(), 1):
        faults += line_faults(page, number, line, tree)
    faults += placement_faults(page, text, tree) + listed_file_faults(page, text, tree)
    faults += unplaced_faults(page, text, tree) + step_faults(page, text, tree)
    faults += value_faults(page, text, tree, values)
    return sorted(set(faults), key=fault_order)


def page_faults(root, tree, values, page):
    with open(os.path.join(root, page), encoding="utf-8") as f:
        return text_faults(page, f.read(), tree, values)


def fault_order(fault):
    return int(fault.split(":")[1]), fault


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    root = parser.parse_args().root
    tree = Tree(root)
    values = Values(tree)
    faults = []
    for page in PAGES:
        if os.path.exists(os.path.join(root, page)):
            faults += page_faults(root, tree, values, page)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{sys.argv[0]}: {len(faults)} names on the docs pages are not in the tree; "
              "rename them there too", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
