"""A private CUPS server for end-to-end tests.

`CupsServer` runs Debian's cupsd as a child process in a temporary folder of
its own: its own configuration, spool, logs and backend folder, reachable only
through a Unix-domain socket inside that folder (the CLI tools find it through
CUPS_SERVER), so it never meets a system cupsd and needs no TCP port. Queues
have no PPD, so a job's bytes reach the backend unchanged, and fail with the
error policy abort-job. The error log is kept at debug level so that a test
can read what a backend wrote (see cupslog). A wait that times out says
what cupsd holds of each job and what the other processes of the job were
last doing (witness).

cupsd must run as root: a test asks `skip_reason()` first and exits with
`SKIP_RETURN_CODE` when it gets one. The server is a context manager: leaving
it, by any path, stops cupsd and every process it started, then removes the
folder (kept when ZV_E2E_KEEP is set, for a look after a failure).

Not thread-safe: one test thread drives one server.
"""

import csv
import ctypes
import grp
import io
import math
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

import cupslog
import timescale
import witness

SKIP_RETURN_CODE = 77
FINAL_JOB_STATES = ("completed", "aborted", "canceled")

# Seconds on a quiet machine, generous for CI on two cores; every wait
# multiplies them by timescale's factor. Polling stays fast.
START_TIMEOUT = 60.0
JOB_TIMEOUT = 120.0
COMMAND_TIMEOUT = 60.0
STOP_TIMEOUT = 30.0
IPP_TIMEOUT = 10.0
# How long cupsd gives the backends to tell their devices.
DISCOVERY_TIMEOUT = 15.0
POLL_INTERVAL = 0.05
# How far into the next second wait_for_the_next_second returns.
SECOND_MARGIN = 0.05
# What a time-out shows of each job: the last lines cupsd logged for it.
JOB_LINES_SHOWN = 8

_SYSTEM_SERVER_BIN = Path("/usr/lib/cups")
_TOOL_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
_CUPS_USER = "lp"
_SCHEME = re.compile(r"^[a-z][a-z0-9+.-]{0,31}$")
_FOLDER_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$")
_ENV_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]{0,63}$")
_REQUEST_ID = re.compile(r"request id is \S+-(\d+) \(")
_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)

def _job_attribute_test(attribute: str) -> str:
    """An ipptool test that shows one attribute of the job $job_id."""
    return f"""{{
  NAME "{attribute}"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR keyword requested-attributes {attribute}
  STATUS successful-ok
  DISPLAY {attribute}
}}
"""


_JOBS_TEST = """{
  NAME "jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-state,job-state-reasons,job-printer-state-message
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-state
  DISPLAY job-state-reasons
  DISPLAY job-printer-state-message
}
"""


class CupsError(RuntimeError):
    """A CUPS tool failed, or cupsd did not do what was awaited in time."""


@dataclass(frozen=True)
class JobStatus:
    """One job as cupsd tells it (Get-Jobs)."""
    job_id: int
    state: str     # "pending", "processing", "completed" ...
    reasons: str   # its job-state-reasons, comma-separated
    message: str   # job-printer-state-message: the backend's last status


@dataclass(frozen=True)
class Device:
    """One device that `lpinfo -l -v` reports, i.e. one discovery line."""
    device_class: str
    uri: str
    make_and_model: str
    info: str


def skip_reason() -> str | None:
    """Why the end-to-end tests cannot run here, or None when they can."""
    if os.geteuid() != 0:
        return f"cupsd must run as root to start its backends (running as uid {os.geteuid()})"
    return None


def wait_for_the_next_second() -> None:
    """Returns early in the next whole second. cupsd keeps when a
    destination last changed, when a job was created and when it started in
    whole seconds, and the backends tell them apart only when they differ:
    a job made in the second of a change would be held. What came before
    the call (a change cupsd took before lpadmin returned, a job, a stop)
    then lies in an earlier second than what comes after."""
    # Past the turn by a margin: a process's start time is known to a clock
    # tick (1/100 s), and file times come from the kernel's coarse clock,
    # either of which may fall a tick before the turn.
    time.sleep(SECOND_MARGIN + 1.0 - math.fmod(time.time(), 1.0))


class CupsServer:
    """One private cupsd. `env` adds variables to every backend's environment;
    `default_policy` names the policy of every destination made without one
    (cupsd.conf's DefaultPolicy: "authenticated" makes the whole machine
    authenticate; None leaves cupsd's own, "default"). `saves_at_once`
    makes cupsd save a changed job at once (DirtyCleanInterval 0) rather
    than within 30 s, so that a job's control file shows it as it runs."""

    def __init__(self, env: dict[str, str] | None = None, default_policy: str | None = None,
                 saves_at_once: bool = False):
        self._backend_env = _checked_env(env or {})
        if default_policy is not None and not _FOLDER_NAME.match(default_policy):
            raise ValueError(f"not a policy name: {default_policy!r}")
        self._default_policy = default_policy
        self._saves_at_once = saves_at_once
        self.root: Path | None = None
        self.exit_code: int | None = None  # cupsd's, once stopped
        self.stragglers: list[int] = []     # its processes that outlived it and had to be killed
        self._cupsd: subprocess.Popen | None = None

    def __enter__(self) -> "CupsServer":
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    # -- life cycle --------------------------------------------------------

    def start(self) -> None:
        reason = skip_reason()
        if reason:
            raise CupsError(reason)
        # /tmp, not $TMPDIR: user lp must be able to walk down to the backends,
        # and a socket path must stay under 108 bytes.
        self.root = Path(tempfile.mkdtemp(prefix="zv-e2e-", dir="/tmp"))
        self._lay_out_tree()
        self._write_configuration()
        self._launch()
        self._wait_until_ready()

    def stop(self) -> None:
        """Stops cupsd with SIGTERM (SIGKILL after STOP_TIMEOUT), then ends any
        process it started that outlived it. Does nothing when not running."""
        proc, self._cupsd = self._cupsd, None
        if proc is None:
            return
        children = _descendants(proc.pid)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timescale.scaled(STOP_TIMEOUT))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.exit_code = proc.returncode
        self.stragglers = _end_survivors(children)

    def job_control_file(self, job_id: int) -> bytes:
        """The job's control file in the spool as cupsd wrote it last (at
        once under `saves_at_once`): its state and attributes as a cupsd
        that starts without its job cache reads them."""
        return (self.root / "spool" / f"c{job_id:05d}").read_bytes()

    def restart_losing_the_end(self, job_id: int, control_file: bytes) -> None:
        """Restarts cupsd as `restart` does without the job cache, the job's
        control file put back as it was (`job_control_file` taken before
        the job ended): as a cupsd whose stop logged the job completed but
        did not save it, which runs the job again at its start."""
        self.stop()
        (self.root / "cache" / "job.cache").unlink(missing_ok=True)
        (self.root / "spool" / f"c{job_id:05d}").write_bytes(control_file)
        self._launch()
        self._wait_until_ready()

    def restart_job(self, job_id: int) -> None:
        """`lp -i id -H restart`: a job that ended, its files kept, prints again."""
        self._run(["lp", "-i", str(job_id), "-H", "restart"])

    def restart(self, keep_job_cache: bool = True, forget_jobs: list[int] = ()) -> None:
        """Stops cupsd as `stop` does and starts it again on the same tree, as
        an administrator's restart: it runs its unfinished jobs again. Without
        `keep_job_cache`, the job cache (CacheDir's job.cache) is removed
        while cupsd is stopped, as on a new machine image or a lost cache:
        cupsd then reads each job, its user among the rest, from the job's
        control file in the spool alone. The jobs of `forget_jobs` lose their
        control and data files in the spool too, and the job cache with
        them, as an administrator who clears jobs from it: cupsd then knows
        none of them."""
        self.stop()
        for job_id in forget_jobs:
            for file in (self.root / "spool").glob(f"[cd]{job_id:05d}*"):
                file.unlink()
        if forget_jobs or not keep_job_cache:
            (self.root / "cache" / "job.cache").unlink(missing_ok=True)
        self._launch()
        self._wait_until_ready()

    def close(self) -> None:
        self.stop()
        if self.root and not os.environ.get("ZV_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)

    @property
    def socket_path(self) -> Path:
        return self.root / "cups.sock"

    @property
    def error_log_path(self) -> Path:
        return self.root / "log" / "error_log"

    @property
    def client_env(self) -> dict[str, str]:
        """Environment for running a CUPS client tool against this server."""
        return {**os.environ, "CUPS_SERVER": str(self.socket_path), "LC_ALL": "C"}

    # -- backends and queues -----------------------------------------------

    def install_backend(self, program: Path, name: str | None = None,
                        run_as_root: bool = False) -> Path:
        """Copies `program` into the backend folder as `name` (default: its
        file name), which is the device URI scheme it serves. cupsd runs a
        backend as root when others may not read and execute it (mode 0700),
        otherwise as user lp (mode 0755); both modes pass its ownership checks."""
        name = name or Path(program).name
        if not _SCHEME.match(name):
            raise ValueError(f"not a URI scheme: {name!r}")
        target = self.root / "bin" / "backend" / name
        shutil.copyfile(program, target)
        os.chown(target, 0, 0)
        os.chmod(target, 0o700 if run_as_root else 0o755)
        return target

    def writable_dir(self, name: str) -> Path:
        """A folder in the server's tree that a backend running as lp may write."""
        if not _FOLDER_NAME.match(name):
            raise ValueError(f"not a plain folder name: {name!r}")
        folder = self.root / name
        folder.mkdir(mode=0o700)
        lp = pwd.getpwnam(_CUPS_USER)
        os.chown(folder, lp.pw_uid, lp.pw_gid)
        return folder

    def add_queue(self, name: str, device_uri: str, error_policy: str | None = None,
                  op_policy: str | None = "authenticated") -> None:
        """An enabled queue without PPD (raw) that sends its jobs to `device_uri`;
        the backend of its scheme must be installed first. `error_policy`
        (abort-job, stop-printer, retry-job, retry-current-job) replaces the
        server's abort-job for this queue. `op_policy` is the policy the
        set-up utility gives its queues, without which the backends hold
        every job; None leaves the queue the server's default policy."""
        options = ["-o", f"printer-error-policy={error_policy}"] if error_policy else []
        options += ["-o", f"printer-op-policy={op_policy}"] if op_policy else []
        self._run(["lpadmin", "-p", name, "-E", "-v", device_uri] + options)
        wait_for_the_next_second()

    def add_class(self, name: str, members: list[str], op_policy: str | None = "authenticated") -> None:
        """A class of the queues `members`, enabled and taking jobs, with
        `op_policy` as add_queue gives it (lpadmin sets a class's options
        through -p with the class's name: -c only adds a printer to it)."""
        for member in members:
            self._run(["lpadmin", "-p", member, "-c", name])
        if op_policy:
            self._run(["lpadmin", "-p", name, "-o", f"printer-op-policy={op_policy}"])
        self._run(["cupsenable", name])
        self._run(["cupsaccept", name])
        wait_for_the_next_second()

    def change_queue(self, name: str, *options: str) -> None:
        """`lpadmin -p name` with the options, as an administrator changes a
        queue or class ("-o", "printer-op-policy=authenticated"); waits as
        add_queue does."""
        self._run(["lpadmin", "-p", name, *options])
        wait_for_the_next_second()

    def move_job(self, job_id: int, destination: str) -> None:
        """`lpmove`: the job onto another queue or class, as root moves it."""
        self._run(["lpmove", str(job_id), destination])

    def release_job(self, job_id: int) -> None:
        """`lp -i job -H resume` as root: a held job runs again."""
        self._run(["lp", "-i", str(job_id), "-H", "resume"])

    def disable(self, name: str, reason: str | None = None) -> None:
        """`cupsdisable` (with `-r reason` when given): the queue takes jobs
        but starts none."""
        self._run(["cupsdisable", *(["-r", reason] if reason else []), name])

    def enable(self, name: str) -> None:
        """`cupsenable`: the queue starts its jobs again."""
        self._run(["cupsenable", name])

    def queue_enabled(self, name: str) -> bool:
        """Whether the queue takes jobs to its backend (`lpstat -p`): a backend
        failure under stop-printer disables it."""
        return "disabled" not in self._run(["lpstat", "-p", name]).stdout

    def devices(self) -> list[Device]:
        """The discovery lines of every installed backend, through `lpinfo -l -v`;
        cupsd leaves out a backend that has not answered within the (scaled)
        DISCOVERY_TIMEOUT."""
        timeout = f"{math.ceil(timescale.scaled(DISCOVERY_TIMEOUT))}"
        return _parse_devices(self._run(["lpinfo", "--timeout", timeout, "-l", "-v"]).stdout)

    # -- jobs --------------------------------------------------------------

    def submit(self, queue: str, document: Path, title: str | None = None,
               options: list[str] | tuple[str, ...] = ()) -> int:
        """Submits `document` with `lp` and returns the job id. `options`
        holds "name=value" texts, each given to lp with -o."""
        args = ["lp", "-d", queue]
        if title is not None:
            args += ["-t", title]
        for option in options:
            args += ["-o", option]
        # Absolute, so that no file name can pass for an option.
        output = self._run(args + [str(Path(document).resolve())]).stdout
        match = _REQUEST_ID.search(output)
        if not match:
            raise CupsError(f"lp gave no job id: {output!r}")
        return int(match.group(1))

    def job_state(self, job_id: int) -> str:
        """The job's IPP job-state keyword ("pending", "processing", "completed",
        "aborted", "canceled", ...), asked with ipptool."""
        output = self._ipp(self.root / "job-state.test", (f"job_id={job_id}",))
        words = output.split()  # the CSV heading "job-state", then the value
        if len(words) != 2:
            raise CupsError(f"ipptool gave no job state for job {job_id}: {output!r}")
        return words[1]

    def job_uuid(self, job_id: int) -> str:
        """The job's "job-uuid" ("urn:uuid:..."), which cupsd shows to every
        user who asks."""
        words = self._ipp(self.root / "job-uuid.test", (f"job_id={job_id}",)).split()
        if len(words) != 2:
            raise CupsError(f"ipptool gave no job-uuid for job {job_id}: {words!r}")
        return words[1]

    def jobs(self) -> list[JobStatus]:
        """Every job cupsd holds, with its state, state reasons and the
        status message its backend set last."""
        rows = list(csv.reader(io.StringIO(self._ipp(self.root / "jobs.test"))))
        return [JobStatus(int(row[0]), row[1], row[2], row[3]) for row in rows[1:] if len(row) == 4]

    def wait_for_job(self, job_id: int, timeout: float = JOB_TIMEOUT,
                     states: tuple[str, ...] = FINAL_JOB_STATES) -> str:
        """Waits until the job has reached one of `states` (by default a final
        one; "pending-held" for a job its backend held) and its backend, if one
        was started, has ended (so the log holds all it wrote); returns the state.
        `timeout` is for a quiet machine (see wait_for)."""
        deadline = time.monotonic() + timescale.scaled(timeout)
        state = self._wait_until(lambda: _one_of(self.job_state(job_id), states),
                                 f"job {job_id} to reach {'/'.join(states)}", deadline)
        if cupslog.backend_started(self.log_lines(), job_id):
            self._wait_until(lambda: self.backend_exit_status(job_id) is not None,
                             f"the backend of job {job_id} to exit", deadline)
        return state

    def cancel_job(self, job_id: int) -> None:
        """Cancels the job; cupsd then sends its backend SIGTERM."""
        self._run(["cancel", str(job_id)])

    def end_job(self, job_id: int) -> None:
        """Cancels the job unless it has ended, and waits until it has and
        its backend has exited: a test's cleanup leaves no job running."""
        if self.job_state(job_id) not in FINAL_JOB_STATES:
            self.cancel_job(job_id)
            self.wait_for_job(job_id)

    def purge_jobs(self) -> None:
        """`cancel -a -x` as root: every job of every destination cancelled
        and forgotten, its files and its history, as an administrator who
        clears the queues."""
        self._run(["cancel", "-a", "-x"])


    # -- the error log -----------------------------------------------------

    def log_lines(self) -> list[cupslog.LogLine]:
        try:
            return cupslog.parse(self.error_log_path.read_text(errors="replace"))
        except FileNotFoundError:
            return []

    def backend_lines(self, job_id: int, prefix: str) -> list[str]:
        """What the job's backend wrote after `prefix` ("INFO", "ERROR", ...);
        see cupslog.backend_lines."""
        return cupslog.backend_lines(self.log_lines(), job_id, prefix)

    def backend_exit_status(self, job_id: int) -> int | None:
        return cupslog.backend_exit_status(self.log_lines(), job_id)

    def backend_pid(self, job_id: int) -> int | None:
        """The process id of the job's last backend run (a process group's
        too: cupsd starts each run in a group of its own)."""
        return cupslog.backend_pid(self.log_lines(), job_id)

    def backend_runs(self, job_id: int) -> int:
        """How many backend runs of the job have ended (a released job runs again)."""
        return cupslog.backend_runs(self.log_lines(), job_id)

    def wait_for(self, condition, what: str, timeout: float = JOB_TIMEOUT):
        """Polls `condition` until it returns a true value, which it returns.
        `timeout` is the limit on a quiet machine; the wait gives up after it
        times timescale's factor, raising CupsError that names `what` and
        tells what cupsd holds of each job (state, reasons, the backend's last
        lines) and what the job's other processes were last doing."""
        return self._wait_until(condition, what, time.monotonic() + timescale.scaled(max(timeout, 0.0)))

    def timeout_report(self) -> str:
        """What cupsd and the job's other processes were doing, for a wait
        that timed out."""
        server = [f"    {line.level} {line.text}" for line in cupslog.server_story(self.log_lines())]
        return "\n".join((f"--- cupsd's jobs ---\n{self._jobs_report()}",
                          "--- cupsd itself (end) ---\n" + "\n".join(server[-JOB_LINES_SHOWN:]),
                          witness.report()))

    # -- inside ------------------------------------------------------------

    def _wait_until(self, condition, what: str, deadline: float):
        started = time.monotonic()
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() >= deadline:
                raise CupsError(f"timed out waiting for {what} after {time.monotonic() - started:.1f} s "
                                f"({timescale.VARIABLE}={timescale.FACTOR:g})\n{self.timeout_report()}")
            time.sleep(POLL_INTERVAL)

    def _jobs_report(self) -> str:
        """Each job's state, reasons and status message, then the last lines
        cupsd logged for it (its backend's status lines among them)."""
        try:
            jobs = self.jobs()
        except (CupsError, subprocess.SubprocessError) as error:
            return f"(cupsd did not tell its jobs: {error})"
        lines = self.log_lines()
        parts = []
        for job in jobs:
            logged = [f"    {line.level} {line.text}" for line in cupslog.job_story(lines, job.job_id)]
            parts.append(f"job {job.job_id}: {job.state} ({job.reasons}) {job.message!r}\n" +
                         "\n".join(logged[-JOB_LINES_SHOWN:]))
        return "\n".join(parts) or "(no jobs)"

    def _ipp(self, test: Path, variables: tuple[str, ...] = ()) -> str:
        """ipptool's CSV answer to a test file of the server's tree."""
        host = urllib.parse.quote(str(self.socket_path), safe="")
        defines = [arg for name in variables for arg in ("-d", name)]
        return self._run(["ipptool", "-T", f"{math.ceil(timescale.scaled(IPP_TIMEOUT))}", "-c", *defines,
                          f"ipp://{host}/", str(test)]).stdout

    def _lay_out_tree(self) -> None:
        # The root admits root and group lp only: lp must reach the backends,
        # spool and log folders, nobody else the permissive socket.
        lp_gid = grp.getgrnam(_CUPS_USER).gr_gid
        _make_dir(self.root, 0o710, lp_gid)
        for name, mode, gid in (("conf", 0o755, lp_gid), ("bin", 0o755, 0),
                                ("bin/backend", 0o755, 0), ("spool", 0o710, lp_gid),
                                ("spool/tmp", 0o1770, lp_gid), ("log", 0o755, 0),
                                ("cache", 0o770, lp_gid), ("state", 0o755, lp_gid)):
            _make_dir(self.root / name, mode, gid)
        # Everything of the system's ServerBin but its backends: cupsd needs
        # cups-exec and cups-deviced, filters stay reachable, and `lpinfo -v`
        # must not run the system's discovery backends (SNMP and DNS-SD probe
        # the network).
        for entry in _SYSTEM_SERVER_BIN.iterdir():
            if entry.name != "backend":
                (self.root / "bin" / entry.name).symlink_to(entry)
        (self.root / "job-state.test").write_text(_job_attribute_test("job-state"))
        (self.root / "jobs.test").write_text(_JOBS_TEST)
        (self.root / "job-uuid.test").write_text(_job_attribute_test("job-uuid"))

    def _write_configuration(self) -> None:
        (self.root / "conf" / "cups-files.conf").write_text(
            _cups_files_conf(self.root, self._backend_env))
        (self.root / "conf" / "cupsd.conf").write_text(_cupsd_conf(self.socket_path, self._default_policy,
                                                                   self._saves_at_once))

    def _launch(self) -> None:
        conf = self.root / "conf"
        with open(self.root / "cupsd.out", "wb") as out:
            # Own session, so that a signal to the test's process group reaches
            # cupsd only through the death signal, which lets it stop its jobs.
            self._cupsd = subprocess.Popen(
                [_tool("cupsd"), "-f", "-c", str(conf / "cupsd.conf"),
                 "-s", str(conf / "cups-files.conf")],
                cwd=self.root, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                env={"PATH": _TOOL_PATH, "LC_ALL": "C"},
                start_new_session=True, preexec_fn=_die_with_parent)

    def _wait_until_ready(self) -> None:
        def answers() -> bool:
            if self._cupsd.poll() is not None:
                raise CupsError(f"cupsd exited with {self._cupsd.returncode}\n"
                                f"{(self.root / 'cupsd.out').read_text(errors='replace')}"
                                f"{self._log_tail()}")
            return self._run(["lpstat", "-r"]).stdout.strip() == "scheduler is running"
        self.wait_for(answers, "cupsd to answer", START_TIMEOUT)

    def _run(self, args: list[str]) -> subprocess.CompletedProcess:
        args = [_tool(args[0])] + args[1:]
        result = subprocess.run(args, env=self.client_env, capture_output=True, text=True,
                                timeout=timescale.scaled(COMMAND_TIMEOUT), stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise CupsError(f"{' '.join(args)} exited with {result.returncode}: "
                            f"{result.stderr.strip() or result.stdout.strip()}")
        return result

    def _log_tail(self, count: int = 40) -> str:
        try:
            lines = self.error_log_path.read_text(errors="replace").splitlines()
        except FileNotFoundError:
            return "(no error log)"
        return "\n".join(lines[-count:])


def _cups_files_conf(root: Path, backend_env: dict[str, str]) -> str:
    lines = [
        f"User {_CUPS_USER}",
        f"Group {_CUPS_USER}",
        f"ServerRoot {root}/conf",
        f"ServerBin {root}/bin",
        f"RequestRoot {root}/spool",
        f"TempDir {root}/spool/tmp",
        f"CacheDir {root}/cache",
        f"StateDir {root}/state",
        f"ErrorLog {root}/log/error_log",
        f"AccessLog {root}/log/access_log",
        f"PageLog {root}/log/page_log",
        f"Printcap {root}/state/printcap",
        f"ServerKeychain {root}/conf/ssl",
        "CreateSelfSignedCerts no",
    ]
    lines += [f"SetEnv {name} {value}" for name, value in backend_env.items()]
    return "\n".join(lines) + "\n"


def _cupsd_conf(socket_path: Path, default_policy: str | None, saves_at_once: bool) -> str:
    # Anyone who reaches the socket may do anything on a queue of the default
    # policy: only root and group lp can enter the folder that holds it.
    # The policy "authenticated" is the one Debian's cupsd.conf ships, which
    # the set-up utility gives its queues: cupsd creates a job there only for
    # a user it has authenticated (a local one by the socket's credentials,
    # which cupsd takes only for a resource under a Location).
    # MaxLogSize 0 keeps cupsd from rotating the log away under a test. A job
    # a backend asks to retry runs again after 2 s (30 by default), and is
    # aborted after its second retry (5 by default): a wait that a backend
    # leaves to cupsd's retries shows within seconds.
    default = f"DefaultPolicy {default_policy}\n" if default_policy else ""
    if saves_at_once:
        default += "DirtyCleanInterval 0\n"
    return default + f"""LogLevel debug
MaxLogSize 0
JobRetryInterval 2
JobRetryLimit 2
Listen {socket_path}
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy authenticated>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""


def _checked_env(env: dict[str, str]) -> dict[str, str]:
    # Each pair becomes a line of cups-files.conf: nothing may add a directive.
    for name, value in env.items():
        if not _ENV_NAME.match(name) or any(c in value for c in "\r\n\0"):
            raise ValueError(f"unusable backend environment entry {name!r}")
    return dict(env)


def _make_dir(path: Path, mode: int, gid: int) -> None:
    path.mkdir(exist_ok=True)
    os.chown(path, 0, gid)
    os.chmod(path, mode)


def _tool(name: str) -> str:
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":" + _TOOL_PATH)
    if not found:
        raise CupsError(f"{name} is not installed: run scripts/install-deps.sh")
    return found


def _die_with_parent() -> None:
    # Runs in the child before exec: if the test dies without stopping the
    # server (a CTest time-out kill), cupsd gets SIGTERM and ends its jobs.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _one_of(state: str, states: tuple[str, ...]) -> str | None:
    return state if state in states else None


def _parse_devices(text: str) -> list[Device]:
    """Devices of `lpinfo -l -v`: a "Device: uri = ..." line, then indented
    "key = value" lines."""
    records = []
    for line in text.splitlines():
        key, _, value = (part.strip() for part in line.partition("="))
        if key == "Device: uri":
            records.append({"uri": value})
        elif records and key:
            records[-1][key] = value
    return [Device(r.get("class", ""), r["uri"], r.get("make-and-model", ""), r.get("info", ""))
            for r in records]


def _process_table() -> dict[int, tuple[int, int, str]]:
    """pid -> (parent pid, start time, state letter) of every process now visible."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path("/proc", entry, "stat").read_text()
        except OSError:
            continue
        # The command name may hold blanks and parentheses: fields follow the last ")".
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[19]), fields[0])
    return table


def _descendants(pid: int) -> set[tuple[int, int]]:
    """(pid, start time) of every process below `pid`."""
    table = _process_table()
    seen, frontier = set(), {pid}
    while frontier:
        frontier = {p for p, (ppid, _, _) in table.items() if ppid in frontier} - seen
        seen |= frontier
    return {(p, table[p][1]) for p in seen}


def _end_survivors(processes: set[tuple[int, int]]) -> list[int]:
    """Gives `processes` STOP_TIMEOUT (scaled) to end, then kills those still there
    (matched by start time, so a reused pid is never hit); returns their pids."""
    def alive() -> list[int]:
        table = _process_table()
        return [pid for pid, start in processes
                if pid in table and table[pid][1] == start and table[pid][2] != "Z"]
    deadline = time.monotonic() + timescale.scaled(STOP_TIMEOUT)
    while alive() and time.monotonic() < deadline:
        time.sleep(POLL_INTERVAL)
    survivors = alive()
    for pid in survivors:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return survivors
