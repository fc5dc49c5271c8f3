"""The test peers of tests/peers as child processes, for end-to-end runs.

`PeerSet` is a context manager: `start(name, script, args)` runs one peer
(`python3 -B tests/peers/<script> <args> --log <folder>/<name>.log
--ready-file <folder>/<name>.ready`, its output in <folder>/<name>.out),
waits until its ready file is in place, and leaving the set stops every peer
it started (SIGTERM, then SIGKILL after a grace period). `log(name)` reads a
peer's JSON-lines request log.

The peers listen on the product's fixed ports (1950.., 2938, 4940): run the
set inside a private network namespace (tests/netns-run) so that nothing
else on the machine meets them.
"""

import json
import subprocess
import sys
import time
from pathlib import Path

PEERS = Path(__file__).resolve().parents[1] / "peers"
READY_TIMEOUT = 20.0
STOP_TIMEOUT = 5.0
POLL_INTERVAL = 0.05


class PeerError(RuntimeError):
    """A peer did not start."""


class PeerSet:
    def __init__(self, folder: Path):
        self.folder = Path(folder)
        self._peers: dict[str, subprocess.Popen] = {}

    def __enter__(self) -> "PeerSet":
        return self

    def __exit__(self, *exc_info) -> None:
        self.stop_all()

    def start(self, name: str, script: str, args: list[str] = ()) -> None:
        out = open(self.folder / f"{name}.out", "wb")
        ready = self.folder / f"{name}.ready"
        command = [sys.executable, "-B", str(PEERS / script), *args, "--log", str(self.log_path(name)),
                   "--ready-file", str(ready)]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self._peers[name] = process
        deadline = time.monotonic() + READY_TIMEOUT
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
                process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self) -> None:
        for name in list(self._peers):
            self.stop(name)

    def log_path(self, name: str) -> Path:
        return self.folder / f"{name}.log"

    def log(self, name: str) -> list[dict]:
        try:
            text = self.log_path(name).read_text()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def output(self, name: str) -> str:
        try:
            return (self.folder / f"{name}.out").read_text(errors="replace")
        except FileNotFoundError:
            return ""
