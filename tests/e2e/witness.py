"""What the processes of a job were last doing, for a wait that timed out.

A fixture that runs processes of a job (controller.LoginController,
peerset.PeerSet) registers, while they run, a function that tells in a few
lines what they did last: a trace's end, a log's last records. `report()`
gathers every registered account for the message of a wait that timed out
(cupsharness.CupsServer.wait_for), so that the message says which process
waited on what. One test thread uses it, as it uses the server.
"""

import itertools
from typing import Callable

_accounts: dict[int, tuple[str, Callable[[], str]]] = {}
_keys = itertools.count()


def register(name: str, account: Callable[[], str]) -> int:
    """Adds `account` under `name`; returns the key that `unregister` takes."""
    key = next(_keys)
    _accounts[key] = (name, account)
    return key


def unregister(key: int | None) -> None:
    if key is not None:
        _accounts.pop(key, None)


def report() -> str:
    """Every registered account under its name. An account that fails says
    so in its place, so one broken fixture hides none of the others."""
    parts = []
    for name, account in list(_accounts.values()):
        try:
            text = account()
        except Exception as error:  # noqa: BLE001 - a report must not raise
            text = f"(could not be told: {type(error).__name__}: {error})"
        parts.append(f"--- {name} ---\n{text.rstrip()}")
    return "\n".join(parts)


def tail(text: str, count: int) -> str:
    """The last `count` lines of `text`, "(empty)" when it has none."""
    lines = text.splitlines()[-count:]
    return "\n".join(lines) if lines else "(empty)"
