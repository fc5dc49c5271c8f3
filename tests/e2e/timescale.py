"""How long the end-to-end waits may last on this machine.

Every wait of the scenarios and the demo is an upper bound written for a
quiet machine: the server's and the peers' start, a job's end, a trace
line, the scripted user's windows. ZV_TEST_TIME_SCALE multiplies them all:
CMake sets it for the sanitizer builds' tests, and a slow or busy machine
sets it by hand (e.g. ZV_TEST_TIME_SCALE=3). Polling intervals stay as they
are, so a wait that is met ends as soon as before.
"""

import math
import os

VARIABLE = "ZV_TEST_TIME_SCALE"
LARGEST = 100.0
# The scripted user takes waits of at most an hour.
SCRIPT_LIMIT = 3600.0


def read_factor(environ=os.environ) -> float:
    """The factor ZV_TEST_TIME_SCALE gives, 1 when it is unset or empty;
    ValueError for anything but a number from 1 to LARGEST."""
    text = environ.get(VARIABLE, "").strip()
    if not text:
        return 1.0
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 1.0 <= value <= LARGEST:
        raise ValueError(f"{VARIABLE} must be a number from 1 to {LARGEST:g}, not {text!r}")
    return value


FACTOR = read_factor()


def scaled(seconds: float) -> float:
    """`seconds`, a limit for a quiet machine, for this one."""
    return seconds * FACTOR


def script_seconds(seconds: float) -> str:
    """A scripted user's wait of `seconds` as its script writes it, scaled."""
    return f"{min(scaled(seconds), SCRIPT_LIMIT):g}"
