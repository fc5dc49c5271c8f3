"""Reading a cupsd error log written with LogLevel debug.

cupsd relays each status line that a backend writes to stderr into its error
log under the job's tag, without the prefix: "ERROR:" lines at its error
level (E), "WARNING:" lines at warn (W), "INFO:" and "DEBUG:" lines at debug
(D). When the backend ends it logs the exit status under the same tag. These
functions find both in the parsed log; they never modify it.

cupsd escapes what it logs: a backslash or a double quote gets a backslash
before it, a control character becomes a backslash and three octal digits.
`parse` undoes that, so a text reads as the backend wrote it.
"""

import re
from dataclasses import dataclass

_LINE = re.compile(r"^([A-Z]) \[[^\]]*\] (?:\[Job (\d+)\] )?(.*)$")
_ESCAPE = re.compile(r'\\([\\"]|[0-7]{3})')
_STARTED = re.compile(r"^Started backend (.*/backend/[^/]+) \(PID (\d+)\)$")
# cupsd may add an explanation after the status: "(Unknown error 155)". A
# run that SIGTERM or SIGKILL ended "was terminated normally": cupsd counts
# it as a run that succeeded.
_ENDED = re.compile(
    r"^PID (\d+) \((.*/backend/[^/]+)\) "
    r"(?:exited with no errors|stopped with status (\d+)|(?:crashed on|was terminated normally with) signal (\d+))\b")
# cupsd may reap the backend before it has read the last of its status
# lines: those come after the "PID ... stopped" line. The job's end, which
# cupsd logs once it has read them all, ends the backend's lines: an exit
# status it names, the state's time, or the new state (level I).
_FINISHED = re.compile(r"^(Backend returned status -?\d+|time-at-\w+=)")
_LEVEL_OF_PREFIX = {"ERROR": "E", "WARNING": "W", "INFO": "D", "DEBUG": "D"}
# cupsd's own bookkeeping that it logs under the job's tag while the backend runs.
_CUPSD_NOTE = "Set job-printer-state-message to "
# What cupsd logs of a job's start beside the backend's status lines: the
# arguments and environment it gives the backend.
_BOOKKEEPING = (_CUPSD_NOTE, "argv[", "envp[")
# cupsd's notes on its clients' requests (the tests' own among them).
_CLIENT_NOTE = re.compile(r"^(\[Client \d+\] |cupsdSetBusyState|Report: )")


@dataclass(frozen=True)
class LogLine:
    level: str          # one letter: E, W, I, D ...
    job_id: int | None  # the "[Job N]" tag, None for server lines
    text: str


def parse(text: str) -> list[LogLine]:
    """Every well-formed line of an error log, in order; other lines are skipped."""
    lines = []
    for raw in text.splitlines():
        match = _LINE.match(raw)
        if match:
            job = int(match.group(2)) if match.group(2) else None
            lines.append(LogLine(match.group(1), job, _unescape(match.group(3))))
    return lines


def _unescape(text: str) -> str:
    return _ESCAPE.sub(lambda m: m.group(1) if len(m.group(1)) == 1 else chr(int(m.group(1), 8)),
                       text)


def backend_lines(lines: list[LogLine], job_id: int, prefix: str) -> list[str]:
    """Texts that cupsd logged at the level of `prefix` ("ERROR", "WARNING",
    "INFO", "DEBUG") for the job while its backend ran, without the prefix.

    INFO and DEBUG share cupsd's debug level, so either list also holds the
    other kind and any debug note of cupsd from that time: test with `in`.
    """
    level = _LEVEL_OF_PREFIX[prefix]
    texts, running = [], False
    for line in lines:
        if line.job_id != job_id:
            continue
        if _STARTED.match(line.text):
            running = True
        elif _ENDED.match(line.text):
            continue
        elif _FINISHED.match(line.text) or line.level == "I":
            running = False
        elif running and line.level == level and not line.text.startswith(_CUPSD_NOTE):
            texts.append(line.text)
    return texts


def job_story(lines: list[LogLine], job_id: int) -> list[LogLine]:
    """What cupsd logged for the job, the backend's status lines among it,
    without the bookkeeping of each start and status line."""
    return [line for line in lines if line.job_id == job_id and not line.text.startswith(_BOOKKEEPING)]


def server_story(lines: list[LogLine]) -> list[LogLine]:
    """What cupsd logged of itself above debug level, without its notes on
    client requests."""
    return [line for line in lines
            if line.job_id is None and line.level not in "Dd" and not _CLIENT_NOTE.match(line.text)]


def backend_started(lines: list[LogLine], job_id: int) -> bool:
    """True once cupsd has started a backend for the job."""
    return any(line.job_id == job_id and _STARTED.match(line.text) for line in lines)


def backend_pid(lines: list[LogLine], job_id: int) -> int | None:
    """The process id of the job's last backend run that cupsd started, None
    before it started one."""
    pids = [int(match.group(2)) for line in lines
            if line.job_id == job_id and (match := _STARTED.match(line.text))]
    return pids[-1] if pids else None


def backend_runs(lines: list[LogLine], job_id: int) -> int:
    """How many backend runs of the job have ended."""
    return sum(1 for line in lines if line.job_id == job_id and _ENDED.match(line.text))


def backend_exit_status(lines: list[LogLine], job_id: int) -> int | None:
    """Exit status of the job's last backend run: 0 to 255, minus the signal
    number when a signal ended it, None while no backend of the job has ended."""
    status = None
    for line in lines:
        match = _ENDED.match(line.text) if line.job_id == job_id else None
        if match:
            exited, signalled = match.group(3), match.group(4)
            status = -int(signalled) if signalled else int(exited or 0)
    return status
