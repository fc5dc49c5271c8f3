#!/usr/bin/env python3
"""Counts every figure of docs/DECISIONS.md afresh, from the tree (lines and
files with git ls-files and git grep, the libraries and programs only: not
tests/, bench/, scripts/ (this script names what it counts) or Markdown),
from the constants that hold a setting's default, and with --build from ldd
on the programs of a build folder, and prints each with how it was counted.
What CUPS 2.4 itself does, or a tree gone, is a figure of its own, written
here with where it comes from. The page writes a figure as it is or rounded
("about 700 lines"); with --check the script fails on each figure the page
writes otherwise than it counts, or no longer writes at all, and on every
number of the page that is neither a figure here nor a name (a version, a
cipher).

usage: scripts/decision-figures.py [-h] [--check] [--page FILE] [--build FOLDER] [source root]
"""
import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass
from typing import Callable, Optional

PAGE = "docs/DECISIONS.md"
LIBRARIES_AND_PROGRAMS = [":!tests", ":!bench", ":!scripts", ":!*.md"]
LIBCUPS = "/usr/lib/x86_64-linux-gnu/libcups.so.2"


def git(root, *arguments):
    done = subprocess.run(["git", "-C", root, *arguments], capture_output=True, text=True)
    if done.returncode not in (0, 1):  # 1: git grep found nothing
        raise SystemExit(f"{sys.argv[0]}: git {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.splitlines()


def lines_of(root, *patterns):
    return sum(len(open(os.path.join(root, path), encoding="utf-8", errors="replace").readlines())
               for path in git(root, "ls-files", "--", *patterns))


def files_naming(root, *arguments):
    """The files of the libraries and programs that git grep finds."""
    return len(git(root, "grep", "-l", *arguments, "--", ".", *LIBRARIES_AND_PROGRAMS))


def times_named(root, *words):
    pattern = "|".join(words)
    return len(git(root, "grep", "-owE", f"\\b({pattern})\\b", "--", ".", *LIBRARIES_AND_PROGRAMS))


def constant(root, path, pattern, base=10):
    """The number a source file's constant or default holds."""
    with open(os.path.join(root, path), encoding="utf-8") as f:
        found = re.search(pattern, f.read())
    if found is None:
        raise SystemExit(f"{sys.argv[0]}: {path} no longer holds {pattern!r}")
    return int(found.group(1), base)


def shared_objects(program):
    """The shared objects ldd lists for a program or library, by name."""
    done = subprocess.run(["ldd", program], capture_output=True, text=True, check=True)
    return {line.split()[0] for line in done.stdout.splitlines() if line.strip()}


PIPE_CONSTANTS = "Macintosh/Client/Common/Pipe/ZVPipeConstants.h"
CUPS_REPORTER = "Macintosh/Client/Common/Backend/ZVCupsReporter.h"
# What CUPS 2.4's scheduler does when cupsd.conf sets nothing (conf.c), which
# the e2e scenarios' cupsd runs with.
CUPS_RETRY_LIMIT = (5, "JobRetryLimit's default in CUPS 2.4's scheduler")
CUPS_RETRY_INTERVAL = (300, "JobRetryInterval's default in CUPS 2.4's scheduler, in seconds")


def program(build, name):
    for top, _, files in os.walk(build):
        if name in files and os.access(os.path.join(top, name), os.X_OK):
            return os.path.join(top, name)
    raise SystemExit(f"{sys.argv[0]}: no program {name} in {build}: build it first")


@dataclass
class Figure:
    name: str
    how: str
    phrase: str  # the page's words around the figure, "(?P<n>...)" the figure
    count: Callable[[str, Optional[str]], int]
    step: int = 1  # the page rounds the count to a multiple of step
    needs_build: bool = False


FIGURES = [
    Figure("queue-policy-lines", "lines of ZVSchedulerQuestions.cpp, ZVIppMessage.cpp and ZVSchedulerLink.cpp",
           r"Common/Backend` \(about (?P<n>[\d,]+) lines\)",
           lambda root, _: lines_of(root, *(f"Macintosh/Client/Common/Backend/{name}.cpp"
                                            for name in ("ZVSchedulerQuestions", "ZVIppMessage", "ZVSchedulerLink"))),
           50),
    Figure("libcups-objects", f"shared objects ldd lists for {LIBCUPS}",
           r"ldd lists (?P<n>\d+) shared objects for Debian 12's `libcups\.so\.2`",
           lambda root, build: len(shared_objects(LIBCUPS)), needs_build=True),
    Figure("libcups-objects-zvpmon-lacks", "of those, the ones ldd does not list for zvpmon",
           r"(?P<n>\d+) of\s+which `zvpmon`",
           lambda root, build: len(shared_objects(LIBCUPS) - shared_objects(program(build, "zvpmon"))),
           needs_build=True),
    Figure("zvpmon-objects", "shared objects ldd lists for zvpmon",
           r"`zvpmon` \((?P<n>\d+) in all\)",
           lambda root, build: len(shared_objects(program(build, "zvpmon"))), needs_build=True),
    Figure("first-transport-lines", "lines of the .cpp files of Common/ZVCore/Kumiro and ZVKumiroClient, "
           "without its own library Selection/",
           r"ZVKumiroClient`, about (?P<n>[\d,]+) lines in its \.cpp files",
           lambda root, _: lines_of(root, "Common/ZVCore/Kumiro/*.cpp", "Common/ZVCore/ZVKumiroClient/*.cpp",
                                    ":!Common/ZVCore/ZVKumiroClient/Selection/*"), 100),
    Figure("second-transport-lines", "lines of the .cpp files of VNT.ZVCore",
           r"\(`VNT\.ZVCore`, about (?P<n>[\d,]+)\)",
           lambda root, _: lines_of(root, "VNT.ZVCore/*.cpp"), 100),
    Figure("ZVTraceFunction-files", "files naming ZVTraceFunction",
           r"`ZVTraceFunction` \(in about (?P<n>\d+) files",
           lambda root, _: files_naming(root, "-w", "ZVTraceFunction"), 5),
    Figure("zvCFunctionTracer-files", "files naming zvCFunctionTracer",
           r"`zvCFunctionTracer` \(about (?P<n>\d+) files\)",
           lambda root, _: files_naming(root, "-w", "zvCFunctionTracer"), 5),
    Figure("ZVTrace-record-files", "files calling ZVTrace( or a tracer's log( with parts",
           r"`ZVTrace` \(its `log\(\.\.\.\)` of the parts, about (?P<n>\d+) files\)",
           lambda root, _: files_naming(root, "-E", r"\bZVTrace\(|\.log\([^)]"), 5),
    Figure("zvErrorLog-files", "files naming zvErrorLog",
           r"`zvErrorLog`\s+\(about (?P<n>\d+) files",
           lambda root, _: files_naming(root, "-w", "zvErrorLog"), 5),
    Figure("LogMessage-files", "files naming LogMessage",
           r"\(`LogMessage`, about (?P<n>\d+) files\)",
           lambda root, _: files_naming(root, "-w", "LogMessage"), 5),
    Figure("NSLog-files", "files naming NSLog",
           r"`NSLog` of the window layer \(about (?P<n>\d+)\s+files\)",
           lambda root, _: files_naming(root, "-w", "NSLog"), 5),
    Figure("scope-tracer-names", "times ZVTraceFunction and zvCFunctionTracer are named",
           r"are named about (?P<n>[\d,]+) times",
           lambda root, _: times_named(root, "ZVTraceFunction", "zvCFunctionTracer"), 10),
    Figure("setup-helper-lines", "lines of the .cpp files of SetupHelper/",
           r"`SetupHelper/`, about (?P<n>[\d,]+) lines in",
           lambda root, _: lines_of(root, "Macintosh/Client/ZarvelinPrinterUtility/SetupHelper/*.cpp"), 50),
    Figure("setup-helper-files", "the .cpp files of SetupHelper/",
           r"lines in\s+(?P<n>\w+)\s+files,",
           lambda root, _: len(git(root, "ls-files", "--",
                                   "Macintosh/Client/ZarvelinPrinterUtility/SetupHelper/*.cpp"))),
    Figure("setup-helper-requests", "requests of the setup helper's table of verbs (ZVSetupRequest.cpp)",
           r"files,\s+(?P<n>\w+) requests:",
           lambda root, _: constant(root, "Macintosh/Client/ZarvelinPrinterUtility/SetupHelper/ZVSetupRequest.cpp",
                                    r"std::array<Verb, (\d+)> kVerbs")),
    Figure("utility-objects", "shared objects ldd lists for ZarvelinPrinterUtility (with GTK)",
           r"ldd lists (?P<n>\d+) libraries\s+for the utility",
           lambda root, build: len(shared_objects(program(build, "ZarvelinPrinterUtility"))), needs_build=True),
    Figure("setup-helper-objects", "shared objects ldd lists for ZarvelinSetupHelper",
           r"and (?P<n>\d+) for the helper",
           lambda root, build: len(shared_objects(program(build, "ZarvelinSetupHelper"))), needs_build=True),
    Figure("pipe-ports", "the pipe's ports, kPipe_PortStart to kPipe_PortStart + kPipe_PortCount",
           r"ZVPipeConstants\.h`: (?P<n>\d+) ports\)",
           lambda root, _: constant(root, "Macintosh/Client/Common/Pipe/ZVPipeConstants.h",
                                    r"kPipe_PortCount = (\d+);") + 1),
    Figure("unity-sources", "the .cpp files of the libraries, programs and tests",
           r"the tree has about\s+(?P<n>[\d,]+) \.cpp files",
           lambda root, _: len(git(root, "ls-files", "--", "*.cpp", ":!bench")), 10),
    Figure("wait-first-delay", "seconds of ZVServiceWaitTiming's first delay",
           r"tries\s+again after (?P<n>\d+) s",
           lambda root, _: constant(root, "Macintosh/Client/Common/Backend/ZVServiceWait.h",
                                    r"firstDelay\{(\d+)\}") // 1000),
    Figure("wait-longest-delay", "seconds of ZVServiceWaitTiming's longest delay",
           r"doubling the delay up to (?P<n>\d+) s",
           lambda root, _: constant(root, "Macintosh/Client/Common/Backend/ZVServiceWait.h",
                                    r"maxDelay\{(\d+)\}") // 1000),
    Figure("wait-limit", "LocalServiceWaitLimit's default, in seconds",
           r"`LocalServiceWaitLimit` \((?P<n>[\d,]+) s by default\)",
           lambda root, _: constant(root, "Macintosh/Client/Common/ZVZarvelinOfficePrefs.cpp",
                                    r"kLocalServiceWaitLimit, (\d+)\)")),
    Figure("platform-lines", "lines of the .cpp and .h files of Platform/",
           r"`Platform/`\s+holds about (?P<n>[\d,]+) lines",
           lambda root, _: lines_of(root, "Platform/*.cpp", "Platform/*.h"), 100),
    Figure("pipe-first-port", "kPipe_PortStart", r"127\.0\.0\.1, ports\s+(?P<n>\d+) to",
           lambda root, _: constant(root, PIPE_CONSTANTS, r"kPipe_PortStart = (\d+);")),
    Figure("pipe-last-port", "kPipe_PortStart + kPipe_PortCount", r"ports\s+\d+ to (?P<n>\d+) \(`kPipe_PortStart`",
           lambda root, _: constant(root, PIPE_CONSTANTS, r"kPipe_PortStart = (\d+);")
           + constant(root, PIPE_CONSTANTS, r"kPipe_PortCount = (\d+);")),
    Figure("retry-exit-status", "kZVCupsExitRetryJob", r"to try again \((?P<n>\d+)\)",
           lambda root, _: constant(root, CUPS_REPORTER, r"kZVCupsExitRetryJob = (\d+),")),
    Figure("failed-exit-status", "kZVCupsExitFailed", r"and exit status (?P<n>\d+) lets the queue",
           lambda root, _: constant(root, CUPS_REPORTER, r"kZVCupsExitFailed = (\d+),")),
    Figure("helper-refused-status", "kZVSetupHelperRefused", r"changes nothing \(exit status (?P<n>\d+)\)",
           lambda root, _: constant(root, "Macintosh/Client/ZarvelinPrinterUtility/ZVSetupHelperClient.h",
                                    r"kZVSetupHelperRefused = (\d+);")),
    Figure("cups-retry-limit", CUPS_RETRY_LIMIT[1], r"(?P<n>\d+) retries by default",
           lambda root, _: CUPS_RETRY_LIMIT[0]),
    Figure("cups-retry-limit-words", CUPS_RETRY_LIMIT[1], r"so the (?P<n>\w+) retries span",
           lambda root, _: CUPS_RETRY_LIMIT[0]),
    Figure("cups-retry-interval", CUPS_RETRY_INTERVAL[1], r"after the last: (?P<n>\d+) s in",
           lambda root, _: CUPS_RETRY_INTERVAL[0]),
    Figure("cups-manual-interval", "JobRetryInterval's default as cupsd.conf(5) of CUPS 2.4 gives it",
           r"cupsd\.conf\(5\) says (?P<n>\d+)\)", lambda root, _: 30),
    Figure("cups-retries-span", "minutes of JobRetryLimit retries each JobRetryInterval apart",
           r"retries span about (?P<n>\d+) minutes",
           lambda root, _: round(CUPS_RETRY_LIMIT[0] * CUPS_RETRY_INTERVAL[0] / 60)),
    Figure("keychain-mode", "the mode SecKeychain.cpp writes a keychain file with (octal)",
           r"one text file, (?P<n>0\d+)\s", lambda root, _: int(oct(
               constant(root, "Platform/Security/SecKeychain.cpp", r"zvKeychainFileFormat\(file\), (0[0-7]+)\)",
                        8))[2:])),
    Figure("queue-policy-goal", "GOAL_MS of bench/queue_policy/measure.py", r"its goal: under (?P<n>\d+) ms",
           lambda root, _: constant(root, "bench/queue_policy/measure.py", r'GOAL_MS = "(\d+)"')),
    Figure("old-trace-line-limit", "the bytes the trace wrappers zvtrans once had cut a line at (gone from the tree)",
           r"cut a line at (?P<n>[\d,]+) bytes", lambda root, _: 1023),
    Figure("platform-percent", "Platform/'s .cpp and .h lines, in percent of those of the libraries and programs",
           r"lines,\s+(?P<n>\d+) % of",
           lambda root, _: round(100 * lines_of(root, "Platform/*.cpp", "Platform/*.h")
                                 / lines_of(root, "*.cpp", "*.h", ":!tests", ":!bench"))),
]
# Numbers of the page that are names, not figures: versions, ciphers, the
# example of a rounded count and the loopback address.
NAMES = [r"Debian 12", r"CUPS 2\.4", r"GTK 3", r"Python 3", r"AES-256-GCM", r"PKCS#12", r"UTF-16", r"cupsd\.conf\(5\)",
         r"127\.0\.0\.1", r'\("about 700 lines"\)', r"(?<![\w.])0\.\d+"]
NUMBER = re.compile(r"(?<![\w.])\d+(?:,\d{3})*(?:\.\d+)?")
WORDS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8, "nine": 9}


def rounded(value, step):
    return (value + step // 2) // step * step


def written(text):
    return WORDS[text] if text in WORDS else int(text.replace(",", ""))


def unregistered(page, figures):
    """The numbers of the page that neither a figure nor a name covers."""
    covered = [m.span("n") for f in figures for m in [re.search(f.phrase, page)] if m]
    covered += [m.span() for name in NAMES for m in re.finditer(name, page)]
    faults = []
    for number in NUMBER.finditer(page):
        if not any(start <= number.start() and number.end() <= end for start, end in covered):
            line = page.count("\n", 0, number.start()) + 1
            faults.append(f"{PAGE}:{line}: {number.group(0)} is no figure this script counts: register it")
    return faults


def page_faults(page, counted):
    faults = unregistered(page, FIGURES)
    for figure, value in counted:
        found = re.search(figure.phrase, page)
        if found is None:
            faults.append(f"{PAGE}: {figure.name}: the page no longer writes /{figure.phrase}/")
        elif written(found.group("n")) != rounded(value, figure.step):
            faults.append(f"{PAGE}: {figure.name}: the page writes {found.group('n')}, the tree counts {value}"
                          + (f" (rounded: {rounded(value, figure.step):,})" if figure.step > 1 else ""))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help=f"fail on each figure {PAGE} writes otherwise")
    parser.add_argument("--page", help=f"the page --check reads (default: the root's {PAGE})")
    parser.add_argument("--build", help="a build folder: also count the shared objects of its programs")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    arguments = parser.parse_args()
    counted = []
    for figure in FIGURES:
        if figure.needs_build and arguments.build is None:
            print(f"{figure.name}: not counted without --build ({figure.how})")
            continue
        value = figure.count(arguments.root, arguments.build)
        shown = f"{value:,}" + (f", about {rounded(value, figure.step):,}" if figure.step > 1 else "")
        print(f"{figure.name}: {shown} ({figure.how})")
        counted.append((figure, value))
    if not arguments.check:
        return 0
    with open(arguments.page or os.path.join(arguments.root, PAGE), encoding="utf-8") as f:
        faults = page_faults(f.read(), counted)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
