"""The real login controller in end-to-end runs, as the job's user runs it.

`prepare_product_root` lays out a product tree for the backends and the
controller and enrols the controller's client against the security
framework peer with the product's enrolment tool; `LoginController` runs
the program as USER (setpriv) with a private HOME and a scripted user of
the headless window back end (or the GTK one); `submit_as_user` prints
with `lp` as USER, so that the backend looks for that user's controller,
and `release_as_user` releases a held job as USER.

Needs root (setpriv, chown) and the user USER; the peers listen on the
product's fixed ports, so a scenario runs in a private network namespace.
"""

import base64
import grp
import hashlib
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import scenario
import timescale
import witness

USER = "nobody"
GROUP = grp.getgrgid(pwd.getpwnam(USER).pw_gid).gr_name

TRACE_FOLDER = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin"
TRACE_NAMES = ("ZVController.log", "ZVTransport.log", "ZVPMon.log")
# Who owns each trace file of the folder: zvtrans's is lp's (it writes and
# rolls it over as lp once it has given root up), zvpmon's root's; the
# controller's is only the administrator's switch, root's: each controller
# writes its trace in its user's state folder (USER_TRACE under HOME).
TRACE_WRITERS = {"ZVController.log": "root", "ZVTransport.log": "lp", "ZVPMon.log": "root"}
USER_TRACE = ".local/state/zarvelin/ZVController.log"
ZVPMON_TRACE = f"{TRACE_FOLDER}/ZVPMon.log"
TRIGGER = "Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt"
PREFS = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
CLIENT_NAME = "zvprintclient"  # the client the controller's security environment reads
ADMIN = ("admin", "s3cret")    # the framework peer's administrator, for the enrolment

# Seconds on a quiet machine, multiplied by timescale's factor.
START_TIMEOUT = 30.0
STOP_TIMEOUT = 15.0
COMMAND_TIMEOUT = 60.0
TRACE_LINES_SHOWN = 30
POLL_INTERVAL = 0.05
_SETPRIV = "/usr/bin/setpriv"
_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
_LISTENING = "ZVPipe_Controller server port"
_PEERS = Path(__file__).resolve().parents[1] / "peers"


class ControllerError(RuntimeError):
    """The controller did not start, stop or trace in time; the message holds
    the end of its trace and its output."""


def _user_ids(user: str | None = None) -> tuple[int, int]:
    entry = pwd.getpwnam(user or USER)
    return entry.pw_uid, entry.pw_gid


def _make_dir(path: Path, mode: int = 0o755, owner: tuple[int, int] = (0, 0)) -> None:
    path.mkdir(parents=True, exist_ok=True)
    os.chown(path, *owner)
    os.chmod(path, mode)


def prepare_product_root(root: Path, peers, enrol_tool: Path, prefs: str = "", groups: str | None = None) -> None:
    """The product tree of `lay_out_product_tree`, and the login controller's
    client enrolled against a security framework peer started in `peers`
    ("security"), so that USER can read the credentials (`groups`: the
    enrolment's -groups in place of USER's group). `prefs` is the text of the
    preferences file."""
    lay_out_product_tree(root, prefs)
    _enrol(Path(root), peers, Path(enrol_tool), groups or GROUP)


def lay_out_product_tree(root: Path, prefs: str = "", engine_keys: str | None = None) -> None:
    """Lays out the product tree under root with the owners and modes the
    package gives it (the trace folder and the trigger's folder lp's group's
    and set-group-ID, the trigger lp's group's to write, the keys files), the preferences, and the trace files
    an administrator puts in place to switch tracing on, each given to the
    account TRACE_WRITERS names; engine_keys as install_package_keys takes
    them."""
    root = Path(root)
    lp = grp.getgrnam("lp").gr_gid
    # USER walks down to its trace switch and credentials.
    _make_dir(root)
    lay_out_backend_tree(root, prefs, engine_keys)
    _make_dir(root / TRACE_FOLDER, 0o2775, (0, lp))
    for name in TRACE_NAMES:
        _make_trace_file(root / TRACE_FOLDER / name, TRACE_WRITERS[name])
    _make_dir((root / TRIGGER).parent, 0o2775, (0, lp))
    (root / TRIGGER).touch()
    os.chown(root / TRIGGER, 0, lp)
    os.chmod(root / TRIGGER, 0o664)


def lay_out_backend_tree(root: Path, prefs: str, engine_keys: str | None = None) -> Path:
    """The part of the product tree the backends read: the preferences,
    zvpmon's trace file in place (root's alone, as the manual page asks)
    and the keys files of install_package_keys, whose folder it returns.
    Alone, for a scenario of the backends and the peers: without the launch
    trigger, a job that finds no controller is not kept waiting for one to
    start."""
    root = Path(root)
    _make_dir((root / PREFS).parent)
    (root / PREFS).write_text(prefs)
    _make_dir(root / TRACE_FOLDER)
    _make_trace_file(root / ZVPMON_TRACE, "root")
    return scenario.install_package_keys(root, engine_keys)


def _make_trace_file(path: Path, writer: str) -> None:
    """A trace file as an administrator switches tracing on for `writer`:
    present, and its own to write."""
    entry = pwd.getpwnam(writer)
    path.touch()
    os.chown(path, entry.pw_uid, entry.pw_gid)
    os.chmod(path, 0o600)


def security_fingerprint(peers) -> str:
    """The SHA-256 fingerprint of the certificate the security framework
    peer ("security") serves, as its console would show it: what an
    administrator gives the enrolment tool, which no one watches here."""
    (listening,) = [record for record in peers.log("security") if record["event"] == "listening"]
    return hashlib.sha256(base64.b64decode(listening["certificate"])).hexdigest().upper()


def _enrol(root: Path, peers, enrol_tool: Path, groups: str) -> None:
    user, password = ADMIN
    peers.start("security", "security_framework.py",
                ["--tls", "--port", "0", "--user", f"{user}:{password}", "--datacenter", "dc-1:first",
                 "--expiry", "0", "--cache-control", ""])
    port = int((peers.folder / "security.ready").read_text())
    for arguments in (["configure-bootstrap-url", "-u", user, "-p", password, "-d", "dc-1",
                       "-r", f"https://127.0.0.1:{port}", "-fingerprint", security_fingerprint(peers)],
                      ["enroll-client", "-u", user, "-p", password, "-nn", CLIENT_NAME, "-groups", groups]):
        result = subprocess.run([str(enrol_tool), *arguments], capture_output=True, text=True,
                                timeout=timescale.scaled(COMMAND_TIMEOUT),
                                env={"PATH": _PATH, "ZV_ROOT": str(root)}, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise ControllerError(f"{enrol_tool.name} {arguments[0]} exited with {result.returncode}:\n"
                                  f"{result.stdout}{result.stderr}")


def as_user(environment: dict[str, str], command: list[str], groups: str = "--clear-groups",
            user: str | None = None) -> list[str]:
    """`command` run as `user` (USER unless given; its own group) with exactly `environment`."""
    user = user or USER
    pairs = [f"{name}={value}" for name, value in environment.items()]
    return ["/usr/bin/env", "-i", *pairs, _SETPRIV, f"--reuid={user}", f"--regid={_user_ids(user)[1]}", groups,
            *command]


class LoginController:
    """The real ZarvelinLoginController run as USER through setpriv, with a
    temporary HOME of its own, ZV_ROOT=root, the headless back end and a
    scripted user (script text, written to a file USER can read; "{home}"
    in it stands for that HOME, where a `dump` may write), or the GTK back
    end (backend="gtk"; env adds DISPLAY and ZV_APPKIT_SNAPSHOT_DIR).
    rooted=False leaves ZV_ROOT out: an installed program finds its own tree,
    which is root. `user` runs it as another ordinary account than USER.
    It traces in the state folder of its HOME (USER_TRACE). A context
    manager: leaving it stops the program, keeps its trace for trace() and
    removes HOME."""

    def __init__(self, program: Path, root: Path, script: str = "", backend: str = "headless",
                 env: dict[str, str] | None = None, rooted: bool = True, user: str | None = None):
        self.program = Path(program).resolve()
        self.root = Path(root)
        # USER is read at each call: a scenario may name another account.
        self.user = user = user or USER
        self.home = Path(tempfile.mkdtemp(prefix="zv-e2e-home-", dir="/tmp"))
        _make_dir(self.home, 0o700, _user_ids(user))
        self._script = self.home / "user.script"
        self._script.write_text(script.replace("{home}", str(self.home)))
        os.chown(self._script, *_user_ids(user))
        self._output = Path(tempfile.mkstemp(prefix="zv-e2e-ctl-", suffix=".out", dir="/tmp")[1])
        self._environment = {"PATH": _PATH, "HOME": str(self.home), "USER": user, "LOGNAME": user,
                             "LANG": "en_US.UTF-8", "ZV_APPKIT_BACKEND": backend,
                             "ZV_APPKIT_SCRIPT": str(self._script), **(env or {})}
        if rooted:
            self._environment["ZV_ROOT"] = str(self.root)
        self._process: subprocess.Popen | None = None
        self._witness: int | None = None
        self._trace_start = 0  # where this run's part of the trace file begins
        self._kept_trace: str | None = None  # the trace as it was when HOME went

    def __enter__(self) -> "LoginController":
        return self

    def __exit__(self, *exc_info) -> None:
        try:
            if self._process is not None and self._process.poll() is None:
                self.stop()
        finally:
            witness.unregister(self._witness)
            # A scenario may read the trace once the controller has gone.
            self._kept_trace = self.trace()
            shutil.rmtree(self.home, ignore_errors=True)
            self._output.unlink(missing_ok=True)

    @property
    def trace_path(self) -> Path:
        """Where the controller traces: the state folder of the HOME it runs
        with (`env` may name another than its own)."""
        return Path(self._environment["HOME"]) / USER_TRACE

    def launcher_command(self) -> list[str]:
        """The command line that starts the controller as USER, with its whole
        environment (`env -i ...`): what a launcher such as launch-watch.py runs."""
        return as_user(self._environment, [str(self.program)], user=self.user)

    def start(self, traced: bool = True) -> None:
        """Starts the program; returns once its trace says the pipe server
        listens, in a line this run wrote, as the trace file may hold an
        earlier run's of the same HOME (traced=False: at once, for a tree
        where it does not trace)."""
        self._trace_start = len(self.trace())
        with open(self._output, "wb") as out:
            self._process = subprocess.Popen(self.launcher_command(), stdin=subprocess.DEVNULL, stdout=out,
                                             stderr=subprocess.STDOUT)
        if self._witness is None:
            self._witness = witness.register(f"login controller of {self.user}", self._diagnosis)
        if traced:
            self.wait_for_trace(_LISTENING, START_TIMEOUT)

    @property
    def pid(self) -> int | None:
        """The program's process id (setpriv execs it in place); None before start()."""
        return None if self._process is None else self._process.pid

    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    def wait_for_trace(self, text: str, timeout: float = 30) -> None:
        """Waits until this run's trace holds `text`; `timeout` is for a
        quiet machine (multiplied by timescale's factor)."""
        limit = timescale.scaled(timeout)
        deadline = time.monotonic() + limit
        while text not in self.trace()[self._trace_start:]:
            if self._process is not None and self._process.poll() is not None:
                raise ControllerError(f"the controller exited with {self._process.returncode} before "
                                      f"tracing {text!r}\n{witness.report()}")
            if time.monotonic() > deadline:
                raise ControllerError(f"the controller did not trace {text!r} in {limit:g} s\n{witness.report()}")
            time.sleep(POLL_INTERVAL)

    def trace(self) -> str:
        """The whole trace of this HOME: the parts it rolled over into
        (".12" the oldest ... ".1"), then the file itself, so that a line
        traced before a roll-over is still found."""
        if self._kept_trace is not None:
            return self._kept_trace
        rolled = [path for path in self.trace_path.parent.glob(self.trace_path.name + ".*")
                  if path.suffix[1:].isdigit()]
        text = ""
        for path in sorted(rolled, key=lambda path: -int(path.suffix[1:])) + [self.trace_path]:
            try:
                text += path.read_text(errors="replace")
            except FileNotFoundError:
                pass
        return text

    def stop(self) -> int:
        """SIGTERM; returns its exit status (minus the signal number when a
        signal ended it); raises when it has not ended in STOP_TIMEOUT."""
        if self._process is None:
            raise ControllerError("the controller was not started here")
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
            try:
                self._process.wait(timescale.scaled(STOP_TIMEOUT))
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
                raise ControllerError(f"the controller did not end within {timescale.scaled(STOP_TIMEOUT):g} s "
                                      "of SIGTERM\n"
                                      f"{self._diagnosis()}")
        return self._process.returncode

    def wait_for_end(self) -> int:
        """Waits for the program to end by whatever ends it (a signal sent
        with `pid`); returns its exit status (minus the signal number when a
        signal ended it); raises when it has not ended in STOP_TIMEOUT."""
        try:
            return self._process.wait(timescale.scaled(STOP_TIMEOUT))
        except subprocess.TimeoutExpired:
            raise ControllerError(f"the controller did not end within {timescale.scaled(STOP_TIMEOUT):g} s\n"
                                  f"{self._diagnosis()}") from None

    def output(self) -> str:
        """Its stdout and stderr (the scripted user's errors land there)."""
        try:
            return self._output.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def _diagnosis(self) -> str:
        """Whether it runs, its trace's and its output's end, and the ends
        of the backends' traces beside it."""
        running = self._process is None or self._process.poll() is None
        parts = [f"{'running' if running else f'exited with {self._process.returncode}'}; its trace (end):",
                 witness.tail(self.trace(), TRACE_LINES_SHOWN), "its output (end):",
                 witness.tail(self.output(), TRACE_LINES_SHOWN)]
        for name in TRACE_NAMES[1:]:
            try:
                text = (self.root / TRACE_FOLDER / name).read_text(errors="replace")
            except OSError:
                continue
            parts += [f"{name} (end):", witness.tail(text, TRACE_LINES_SHOWN)]
        return "\n".join(parts)


_REQUEST_ID = re.compile(r"request id is \S+-(\d+) \(")


# How many backend connections a controller's pipe server takes at once.
CONTROLLER_PLACES = 64


def hold_every_place(test, ctl: LoginController, folder: Path, login: bool = False) -> subprocess.Popen:
    """lp's idle holder (tests/peers/idle_pipe_holder.py) on every place of
    ctl's pipe server, with a job request on each when login; returns once
    it holds them all. folder (open to lp) gets its ready file; test's
    cleanups end the holder."""
    return hold_places(test, ctl, folder, CONTROLLER_PLACES, login)


def hold_places(test, ctl: LoginController, folder: Path, places: int, login: bool = False) -> subprocess.Popen:
    """hold_every_place on `places` places only: with login, as many job
    requests of a backend that waits, until the holder ends."""
    port = re.findall(_LISTENING + r" (\d+)", ctl.trace())[-1]
    ready = folder / "holder.ready"
    holder = subprocess.Popen(["/usr/bin/setpriv", "--reuid=lp", "--regid=lp", "--clear-groups",
                               sys.executable, "-B", str(_PEERS / "idle_pipe_holder.py"), port,
                               str(places), str(ready)] + (["login"] if login else []))
    test.addCleanup(holder.wait)
    test.addCleanup(holder.kill)
    deadline = time.monotonic() + timescale.scaled(30)
    while not ready.exists():
        test.assertIsNone(holder.poll(), "lp could not take every place")
        test.assertLess(time.monotonic(), deadline, "lp did not take every place in time")
        time.sleep(0.05)
    return holder


def submit_as_user(cups, queue: str, document: Path, title: str, options: tuple[str, ...] = (),
                   claimed_user: str | None = None, user: str | None = None) -> int:
    """`lp` run as `user` (USER unless given) against the private cupsd, so
    that the job's user is the controller's; returns the job id. The document
    goes through stdin, so the user need not reach its folder; group lp lets
    the user reach the socket. `options` holds "name=value" texts, each given
    to lp with -o; `claimed_user` is the user name lp sends (-U) in place of
    the user's."""
    user = user or USER
    environment = {"PATH": _PATH, "LC_ALL": "C", "CUPS_SERVER": str(cups.socket_path)}
    arguments = ["lp", "-d", queue, "-t", title] + [arg for option in options for arg in ("-o", option)]
    arguments += ["-U", claimed_user] if claimed_user else []
    command = as_user(environment, arguments, groups="--groups=lp", user=user)
    with open(document, "rb") as data:
        result = subprocess.run(command, stdin=data, capture_output=True, text=True,
                                timeout=timescale.scaled(COMMAND_TIMEOUT))
    match = _REQUEST_ID.search(result.stdout)
    if result.returncode != 0 or not match:
        raise ControllerError(f"lp as {user} exited with {result.returncode}: {result.stdout}{result.stderr}")
    return int(match.group(1))


def release_as_user(cups, job: int, user: str | None = None) -> None:
    """The command a held job's notice gives, `lp -i <job> -H resume`, run as
    `user` (USER unless given), who printed the job."""
    _run_as_user(cups, ["lp", "-i", str(job), "-H", "resume"], user)


def cancel_as_user(cups, job: int, user: str | None = None) -> None:
    """`cancel <job>` run as `user` (USER unless given), who printed the job:
    cupsd then sends its backend SIGTERM."""
    _run_as_user(cups, ["cancel", str(job)], user)


def _run_as_user(cups, arguments: list[str], user: str | None) -> None:
    environment = {"PATH": _PATH, "LC_ALL": "C", "CUPS_SERVER": str(cups.socket_path)}
    command = as_user(environment, arguments, groups="--groups=lp", user=user)
    result = subprocess.run(command, capture_output=True, text=True, timeout=timescale.scaled(COMMAND_TIMEOUT))
    if result.returncode != 0:
        raise ControllerError(f"{' '.join(arguments)} as {user or USER} exited with {result.returncode}: "
                              f"{result.stdout}{result.stderr}")


# Where the backends keep their earlier runs' notes, in the product tree.
NOTES = "Library/Application Support/Zarvelin/attempts"


def plant_notes_as_lp(cups, product_root: Path, backend: str, queue: str, job: int, server_job: int,
                      uuid: str) -> dict[Path, bool]:
    """What code running as lp can leave the coming job `job` of USER on `queue`:
    a note of `backend` naming `server_job` at 127.0.0.1, as a run that cupsd
    killed would leave it, written in cupsd's cache folder and in the
    backends' notes folder. Whether each write succeeded, by folder."""
    note = f"127.0.0.1\n{server_job}\n{queue}\n{job}\n{USER}\n{uuid}\n"
    name = f"{backend}-attempt-{queue}-{job}"
    return {folder: subprocess.run(["setpriv", "--reuid=lp", "--regid=lp", "--init-groups", "sh", "-c",
                                    'cat > "$0"', str(folder / name)], input=note, text=True,
                                   capture_output=True).returncode == 0
            for folder in (cups.root / "cache", product_root / NOTES)}


def forget_deadline_ends(product_root: Path) -> None:
    """Removes the backends' notes of users whose wait for their controller
    ran out (root's files in NOTES, as an administrator may remove them), so
    that a case starts with no user's jobs held at once for an earlier
    case's end."""
    for note in (product_root / NOTES).glob("deadline-*"):
        note.unlink()


def secrets_absent(texts: list[str], secrets: list[str]) -> list[str]:
    """The secrets that appear anywhere in the texts (empty when all are absent)."""
    return [secret for secret in secrets if any(secret in text for text in texts)]
