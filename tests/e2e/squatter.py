"""A hostile local account on loopback ports, for the scenarios that show a
backend never speaks to it: a process run as `nobody` (setpriv) that listens
on the ports and either takes every connection and counts what it reads
("record") or never accepts, its queues already full, so that a connect to
it would wait ("hold"). It binds with SO_REUSEADDR, so it can take a port
the moment a killed service let go of it.

    with Squatter(work, [2938], "record") as squatter:
        ...                   # let the port go
        squatter.await_ports()
        squatter.received()   # bytes read, over all connections

Needs root (setpriv) and the user nobody."""

import os
import subprocess
import sys
import time
from pathlib import Path

USER = "nobody"
_SETPRIV = ["/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
_PROGRAM = r"""
import socket, sys, threading, time
ports, mode, ready, tally = [int(p) for p in sys.argv[1].split(",")], sys.argv[2], sys.argv[3], sys.argv[4]
received = 0
lock = threading.Lock()
def count(conn):
    global received
    while data := conn.recv(65536):
        with lock:
            received += len(data)
            open(tally, "w").write(str(received))
def serve(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=count, args=(conn,), daemon=True).start()
held = []
for port in ports:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    while True:
        try:
            s.bind(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.005)
    s.listen(0 if mode == "hold" else 16)
    held.append(s)
    if mode == "record":
        threading.Thread(target=serve, args=(s,), daemon=True).start()
        continue
    for _ in range(2):  # fill the accept queue: further connects wait
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        held.append(c)
open(tally, "w").write("0")
open(ready, "w").write("ready")
while True:
    time.sleep(60)
"""


class Squatter:
    def __init__(self, folder: Path, ports: list[int], mode: str):
        self._ready = folder / f"squatter-{ports[0]}.ready"
        self._tally = folder / f"squatter-{ports[0]}.tally"
        self._args = [",".join(map(str, ports)), mode, str(self._ready), str(self._tally)]
        self._process = None
        os.chmod(folder, 0o777)

    def __enter__(self) -> "Squatter":
        self._process = subprocess.Popen([*_SETPRIV, sys.executable, "-c", _PROGRAM, *self._args])
        return self

    def await_ports(self, timeout: float = 10) -> None:
        """Returns once the squatter holds every one of its ports."""
        deadline = time.monotonic() + timeout
        while not self._ready.exists():
            if time.monotonic() > deadline or self._process.poll() is not None:
                raise RuntimeError("the squatter did not take its ports")
            time.sleep(0.005)

    def __exit__(self, *exc_info) -> None:
        self._process.kill()
        self._process.wait()

    def received(self) -> int:
        return int(self._tally.read_text() or 0)
