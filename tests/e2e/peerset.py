"""The test peers of tests/peers as child processes, for end-to-end runs.

`PeerSet` is a context manager: `start(name, script, args)` runs one peer
(`python3 -B tests/peers/<script> <args> --log <folder>/<name>.log
--ready-file <folder>/<name>.ready`, its output in <folder>/<name>.out),
waits until it has written its ready file anew (a peer started again under
the same name finds its earlier ready file gone first), and leaving the set stops every peer
it started (SIGTERM, then SIGKILL after a grace period). `log(name)` reads a
peer's JSON-lines request log. While the set is open, a wait that times out
shows each peer's last records and output (witness).

The peers listen on the product's fixed ports (1950.., 2938, 4940): run the
set inside a private network namespace (tests/netns-run) so that nothing
else on the machine meets them.
"""

import grp
import json
import os
import pwd
import subprocess
import sys
import time
from pathlib import Path

import timescale
import witness

PEERS = Path(__file__).resolve().parents[1] / "peers"
# Seconds on a quiet machine, multiplied by timescale's factor.
READY_TIMEOUT = 20.0
STOP_TIMEOUT = 5.0
POLL_INTERVAL = 0.05
# What a time-out shows of each peer.
RECORDS_SHOWN = 4
OUTPUT_LINES_SHOWN = 10
RECORD_LENGTH_SHOWN = 400


class PeerError(RuntimeError):
    """A peer did not start."""


class PeerSet:
    def __init__(self, folder: Path):
        self.folder = Path(folder)
        self._peers: dict[str, subprocess.Popen] = {}
        self._started: list[str] = []  # every peer's name, stopped ones too
        self._witness: int | None = None

    def __enter__(self) -> "PeerSet":
        self._witness = witness.register(f"peers in {self.folder}", self.account)
        return self

    def __exit__(self, *exc_info) -> None:
        witness.unregister(self._witness)
        self.stop_all()

    def start(self, name: str, script: str, args: list[str] = (), user: str | None = None) -> None:
        """`user` runs the peer as that account (its own group, no others);
        the set's folder must then be one it may write."""
        out = open(self.folder / f"{name}.out", "wb")
        ready = self.folder / f"{name}.ready"
        # A peer started again under a name it had: the earlier run's file
        # would announce this one before it listens.
        ready.unlink(missing_ok=True)
        command = [sys.executable, "-B", str(PEERS / script), *args, "--log", str(self.log_path(name)),
                   "--ready-file", str(ready)]
        if user is not None:
            group = grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name
            command = ["/usr/bin/setpriv", f"--reuid={user}", f"--regid={group}", "--clear-groups", *command]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self._peers[name] = process
        self._started.append(name)
        deadline = time.monotonic() + timescale.scaled(READY_TIMEOUT)
        while not ready.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                self.stop(name)
                raise PeerError(f"peer {name} did not start:\n{self.output(name)}")
            time.sleep(POLL_INTERVAL)

    def stop(self, name: str) -> None:
        process = self._peers.pop(name, None)
        if process is None:
            return
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timescale.scaled(STOP_TIMEOUT))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self) -> None:
        for name in list(self._peers):
            self.stop(name)

    def start_lpr_printing(self) -> None:
        """The routing daemon ("daemon") in passthrough mode and an LPR
        printer ("printer") on port 515 that keeps each file it takes in the
        folder's "printed": a zvpmon queue then prints without a login
        controller."""
        (self.folder / "daemon.json").write_text(json.dumps({"tracking": {"mode": "Passthrough"}}))
        (self.folder / "printed").mkdir()
        self.start("daemon", "routing_daemon.py", ["--script", str(self.folder / "daemon.json")])
        self.start("printer", "printer_peer.py", ["--mode", "lpr", "--port", "515",
                                                  "--out", str(self.folder / "printed")])

    def start_refusing_controller(self, user: str) -> None:
        """A login controller ("login") of user's that cancels every job it
        is asked about: one that reaches it was charged to user. The set's
        folder becomes user's, for the controller's log."""
        account = pwd.getpwnam(user)
        os.chown(self.folder, account.pw_uid, account.pw_gid)
        self.start("login", "login_controller.py", ["--user", user, "--answer", "CancelType=1"], user=user)

    def start_lpr_printing_and_refusing_controller(self, user: str) -> None:
        """start_lpr_printing, and start_refusing_controller of user's: a job
        printed as someone else than user reaches the printer alone."""
        self.start_lpr_printing()
        self.start_refusing_controller(user)

    def refusing_controller_asked(self) -> bool:
        """Whether a job reached the controller of start_refusing_controller."""
        return any(r.get("event") == "connected" for r in self.log("login"))

    def printed_users(self) -> list[str]:
        """The user ("P" line) of each LPR control file the printer of
        start_lpr_printing took."""
        files = [r for r in self.log("printer") if r.get("event") == "file" and r["kind"] == "control"]
        return [line[1:] for r in files for line in Path(r["path"]).read_text().splitlines() if line[:1] == "P"]

    def log_path(self, name: str) -> Path:
        return self.folder / f"{name}.log"

    def log(self, name: str) -> list[dict]:
        try:
            text = self.log_path(name).read_text()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def account(self) -> str:
        """Each peer's state, its last records and the end of its output."""
        parts = []
        for name in dict.fromkeys(self._started):
            process = self._peers.get(name)
            state = "stopped" if process is None else "running" if process.poll() is None \
                else f"exited with {process.returncode}"
            try:
                records = self.log_path(name).read_text(errors="replace").splitlines()[-RECORDS_SHOWN:]
            except FileNotFoundError:
                records = []
            parts.append(f"{name} ({state}); last records:")
            parts += [f"  {record[:RECORD_LENGTH_SHOWN]}" for record in records] or ["  (none)"]
            if output := self.output(name).strip():
                parts += ["  output (end):", witness.tail(output, OUTPUT_LINES_SHOWN)]
        return "\n".join(parts) or "(no peer started)"

    def output(self, name: str) -> str:
        try:
            return (self.folder / f"{name}.out").read_text(errors="replace")
        except FileNotFoundError:
            return ""
