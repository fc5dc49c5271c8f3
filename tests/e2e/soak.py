#!/usr/bin/env python3
"""A soak of the print road, run by hand (CI never runs it): for the given
time, two ordinary users each print, one job at a time, through a zvtrans
queue, a tracked zvpmon queue (both prompt the user in the user's own
login controller) and a zvpmon queue the routing daemon passes straight
to the printer. Every job must complete, arrive byte for byte and be
charged once; each controller's resident memory, open descriptors and
threads, and the files in the backends' notes folder, go to a CSV file once
a minute, and the end prints the figures, with each queue's median time
from a job's submission to its end in the first and the last ten minutes.

The real programs run as in the end-to-end scenarios: a private cupsd, the
login controllers with scripted users of the headless back end, the peers
on the product's fixed ports (in a private network namespace). Needs root.
Exits 0 when every job passed, 1 when one did not, 77 when cupsd cannot
run here."""

import argparse
import collections
import contextlib
import hashlib
import itertools
import json
import os
import pwd
import shutil
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
from promptstyle import field, ok_cancel, settings_route  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
import timescale  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "zvpmon", "VNT.SecClientConfig")
OTHER_USER = "daemon"  # the second ordinary account, not in lp either
ACCOUNTING = "127.0.0.2"
ROUTING = "127.0.0.2"  # the routing daemon holds port 2938 of 127.0.0.1
PASSTHROUGH_PRINTER = "Floor 4"
QUEUES = {"vok": f"zvtrans://{ROUTING}/Floor%202",
          "tracked": "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0",
          "direct": "zvpmon://127.0.0.1:9100/Floor%204//HP/M1/0"}
PREFS = "Feature Selection = 6\nIgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
BILLING_CODE = "4711"
# Long enough that a user signs in once in the whole soak.
LOGIN_EXPIRY = 100000
# A waiting scripted user gives up (and its controller ends) after this long.
PROMPT_WAIT = 3600
SCRIPT_LIMIT = 1000 * 1000
# The stretches at the start and the end whose job times are compared.
COMPARED_SECONDS = 600
JOB_TIMEOUT = 300.0
ARRIVAL_TIMEOUT = 60.0
POLL_INTERVAL = 0.1
PIPE_PORTS = set(range(1950, 1961))
BUTTONS = ok_cancel(200)
POPUP_STYLE = {"popup_style_response": {
    "pre_print_cfg": {"dialogs": {
        "item0": {"title": "Sign in", "width": "420", "height": "260", "buttons": BUTTONS, "features": {
            "feature_logon": {"active": "1", "fields": {"primaryID": field(1, 40),
                                                        "secondaryID": field(2, 70, secure=True)}}}},
        "item1": {"title": "Billing", "width": "400", "height": "260", "buttons": BUTTONS, "features": {
            "feature_client_billing": {"active": "1", "fields": {"ct1": field(1, 40, validation={
                "table_validation": {"online_validation_mode": "1", "offline_validation_mode": "2"}})}}}}}},
    "post_print_cfg": {"dialogs": {}}}}


class User:
    """One printing user: the account, what it signs in with and the
    account its jobs are charged to."""

    def __init__(self, name: str, badge: str, password: str, account: str):
        self.name, self.badge, self.password, self.account = name, badge, password, account

    def script(self, prompts: int) -> str:
        """Signs in at the first prompt, then gives the billing code at every job's."""
        sign_in = (f'wait "Sign in" {PROMPT_WAIT}\nfill feature_logon.primaryID {self.badge}\n'
                   f'fill feature_logon.secondaryID "{self.password}"\npress ok_btn\n')
        billing = f"wait Billing {PROMPT_WAIT}\nfill feature_client_billing.ct1 {BILLING_CODE}\npress ok_btn\n"
        # The headless back end reads a script of at most 1 MiB.
        return sign_in + billing * min(prompts, (SCRIPT_LIMIT - len(sign_in)) // len(billing))


USERS = (User(controller.USER, "918273", "pw-first-1", "jdoe"), User(OTHER_USER, "564738", "pw-second-2", "rroe"))


class LogFollower:
    """A peer's JSON-lines log, read on from where the last read stopped,
    its records kept by event and by the value of one field."""

    def __init__(self, path: Path, key: str):
        self.path = path
        self.key = key
        self._offset = 0
        self._lock = threading.Lock()
        self._found: dict[tuple[str, str], list[dict]] = collections.defaultdict(list)

    def find(self, event: str, value: str) -> list[dict]:
        """The records of that event whose `key` field holds value."""
        with self._lock:
            try:
                with open(self.path, "rb") as log:
                    log.seek(self._offset)
                    data = log.read()
            except FileNotFoundError:
                data = b""
            whole = data[:data.rfind(b"\n") + 1]
            self._offset += len(whole)
            for line in whole.splitlines():
                record = json.loads(line) if line.strip() else {}
                if self.key in record:
                    self._found[(record.get("event"), record[self.key])].append(record)
            return list(self._found.get((event, value), []))


class Arrivals:
    """Where each queue's jobs land, by the SHA-256 of the document: a
    zvtrans job in the routing server's store, a tracked one in the
    daemon's jobs folder, a passthrough one at the printer."""

    def __init__(self, work: Path):
        self.store = work / "store"
        self.jobs = work / "jobs"
        self.daemon_by_digest = LogFollower(work / "daemon.log", "sha256")
        self.daemon_by_guid = LogFollower(work / "daemon.log", "guid")
        self.printer = LogFollower(work / "printer.log", "sha256")
        self._seen_store: dict[str, list[dict]] = collections.defaultdict(list)
        self._lock = threading.Lock()

    def check(self, queue: str, user: User, document: bytes) -> str:
        """'' when the job arrived whole and was charged once, else what is wrong."""
        digest = hashlib.sha256(document).hexdigest()
        check = {"vok": self._routed, "tracked": self._tracked, "direct": self._printed}[queue]
        deadline = time.monotonic() + ARRIVAL_TIMEOUT
        while (problem := check(digest, user, document)) and time.monotonic() < deadline:
            time.sleep(POLL_INTERVAL)
        return problem

    def _routed(self, digest: str, user: User, document: bytes) -> str:
        with self._lock:
            # An ended job's folder goes once it is read, so that each check
            # lists the jobs in flight alone, not the whole soak's.
            for path in self.store.glob("job-*/job.json"):
                try:
                    record = json.loads(path.read_text())
                except (OSError, ValueError):
                    continue  # still being written
                if record.get("ended"):
                    self._seen_store[record.get("sha256")].append(record)
                    shutil.rmtree(path.parent)
            found = self._seen_store.get(digest, [])
        if len(found) != 1:
            return f"{len(found)} stored jobs of that document"
        [record] = found
        if (record["bytes"], record["SubmitAccount"], record["cancelled"]) != (len(document), user.account, False):
            return f"stored as {record['bytes']} bytes for {record['SubmitAccount']}, cancelled {record['cancelled']}"
        return ""

    def _tracked(self, digest: str, user: User, document: bytes) -> str:
        stored = self.daemon_by_digest.find("job_stored", digest)
        if len(stored) != 1:
            return f"{len(stored)} stored jobs of that document"
        guid = stored[0]["guid"]
        registered = self.daemon_by_guid.find("job_registered", guid)
        if len(registered) != 1:
            return f"registered {len(registered)} times"
        path = self.jobs / f"{guid}.job"
        if path.read_bytes() != document:
            return "the stored bytes differ"
        path.unlink()
        return ""

    def _printed(self, digest: str, user: User, document: bytes) -> str:
        files = self.printer.find("file", digest)
        if len(files) != 1 or files[0]["bytes"] != len(document) or not files[0]["complete"]:
            return f"the printer got it {len(files)} times: {files}"
        return ""


class Sampler:
    """Each controller's resident memory, descriptors and threads, from
    /proc, and the files in the backends' notes folder."""

    def __init__(self, path: Path, controllers: dict[str, controller.LoginController], counts, notes: Path):
        self.path = path
        self.controllers = controllers
        self.counts = counts
        self.notes = notes
        self.samples: list[dict] = []
        self.start = time.monotonic()
        with open(path, "w") as out:
            out.write("seconds,user,jobs,rss_kb,fds,threads,notes\n")

    def sample(self) -> None:
        jobs = sum(self.counts.values())
        notes = len(os.listdir(self.notes)) if self.notes.is_dir() else 0
        for user, ctl in self.controllers.items():
            if not ctl.running():
                continue
            pid = ctl.pid
            status = Path(f"/proc/{pid}/status").read_text()
            rss = int(next(line.split()[1] for line in status.splitlines() if line.startswith("VmRSS:")))
            row = {"seconds": round(time.monotonic() - self.start), "user": user, "jobs": jobs, "rss_kb": rss,
                   "fds": len(os.listdir(f"/proc/{pid}/fd")), "threads": len(os.listdir(f"/proc/{pid}/task")),
                   "notes": notes}
            self.samples.append(row)
            with open(self.path, "a") as out:
                out.write(",".join(str(row[key]) for key in row) + "\n")

    def summary(self) -> str:
        lines = []
        for user in self.controllers:
            rows = [row for row in self.samples if row["user"] == user]
            if not rows:
                continue
            rss = [row["rss_kb"] for row in rows]
            lines += [f"{user}: {len(rows)} samples, RSS kB min {min(rss)} median {statistics.median(rss):g} "
                      f"max {max(rss)}",
                      f"  first {rows[0]}", f"  last  {rows[-1]}",
                      "  RSS kB (jobs) by sample: " + ", ".join(f"{row['rss_kb']} ({row['jobs']})" for row in rows)]
        first = next(iter(self.controllers), None)
        lines.append("notes folder's files (jobs) by sample: " + ", ".join(
            f"{row['notes']} ({row['jobs']})" for row in self.samples if row["user"] == first))
        return "\n".join(lines)


class Soak:
    def __init__(self, options, programs: dict[str, Path], work: Path):
        self.options = options
        self.programs = programs
        self.work = work
        self.counts: collections.Counter = collections.Counter()
        self.failures: list[str] = []
        self.stop = threading.Event()
        self.document_number = itertools.count()
        # (seconds since the start, queue, seconds from submission to end) of
        # each job that passed.
        self.job_times: list[tuple[float, str, float]] = []
        self.start = time.monotonic()

    def run(self) -> int:
        root = self.work / "root"
        root.mkdir()
        with PeerSet(self.work / "framework") as framework, PeerSet(self.work) as peers:
            (self.work / "framework").mkdir()
            groups = ";".join(controller.GROUP if u.name == controller.USER else u.name for u in USERS)
            controller.prepare_product_root(root, framework, self.programs["VNT.SecClientConfig"], PREFS, groups)
            self.start_peers(peers)
            with cupsharness.CupsServer(env={"ZV_ROOT": str(root)}) as cups:
                cups.install_backend(self.programs["zvtrans"], "zvtrans", run_as_root=True)
                cups.install_backend(self.programs["zvpmon"], "zvpmon", run_as_root=True)
                for queue, uri in QUEUES.items():
                    cups.add_queue(queue, uri)
                return self.run_with_controllers(cups, root)

    def start_peers(self, peers: PeerSet) -> None:
        accounting = {
            "logins": [{"primary": u.badge, "secondary": u.password,
                        "accounts": [{"name": u.account, "valtype": "usr"}]} for u in USERS],
            "settings": {"loginexpiry": LOGIN_EXPIRY, "popupstyle": POPUP_STYLE, "popupstyleid": "s1",
                         "defprocbtrackmode": "1", "usecustomlogo": False},
            "tracking": {"trackingmode": 1, "popupstyle": POPUP_STYLE, "popupstyleid": "s1"},
            "billing_codes": [{"name": BILLING_CODE, "description": "Research"},
                              {"name": "C2", "description": "Other"}]}
        routes = [settings_route("GetYALName", {"YALName": ACCOUNTING, "YALIP": ACCOUNTING}),
                  settings_route("GetSiteName", {"SiteName": "Headquarters"})]
        daemon = {"routes": routes, "tracking": {"modes": {PASSTHROUGH_PRINTER: "Passthrough"}}}
        (self.work / "jobs").mkdir()
        for name, content in (("accounting", accounting), ("daemon", daemon)):
            (self.work / f"{name}.json").write_text(json.dumps(content))
        peers.start("accounting", "accounting_server.py",
                    ["--host", ACCOUNTING, "--script", str(self.work / "accounting.json")])
        peers.start("daemon", "routing_daemon.py",
                    ["--script", str(self.work / "daemon.json"), "--jobs-dir", str(self.work / "jobs")])
        peers.start("routing", "routing_server.py", ["--host", ROUTING, "--store", str(self.work / "store")])
        peers.start("shared_engine", "shared_engine.py", [])
        peers.start("printer", "printer_peer.py", ["--mode", "raw", "--port", "9100"])

    def run_with_controllers(self, cups, root: Path) -> int:
        # Two of every three jobs prompt: a user's prompts come at one to two
        # a second; the script must outlast the soak, up to what a script
        # holds (some 10,000 prompts).
        prompts = int(self.options.minutes * 60 * 4)
        with contextlib.ExitStack() as stack:
            controllers = {user.name: stack.enter_context(controller.LoginController(
                self.programs["ZarvelinLoginController"], root, user.script(prompts), user=user.name))
                for user in USERS}
            for ctl in controllers.values():
                start(ctl)
            arrivals = Arrivals(self.work)
            sampler = Sampler(self.options.csv, controllers, self.counts, root / controller.NOTES)
            self.start = time.monotonic()
            workers = [threading.Thread(target=self.print_jobs, args=(cups, arrivals, user), daemon=True)
                       for user in USERS]
            for worker in workers:
                worker.start()
            self.sample_until_done(sampler, controllers)
            self.stop.set()
            for worker in workers:
                worker.join()
            sampler.sample()
            self.print_summary(sampler, controllers)
        return 0 if not self.failures and sum(self.counts.values()) > 0 else 1

    def print_summary(self, sampler: "Sampler", controllers: dict) -> None:
        print(f"jobs: {dict(self.counts)}; failures: {len(self.failures)}")
        print("\n".join(self.failures[:20]))
        print(sampler.summary())
        print(self.job_time_summary())
        for ctl in controllers.values():
            if "headless user:" in ctl.output():
                print(f"{ctl.user}'s scripted user: {ctl.output()[-2000:]}")

    def job_time_summary(self) -> str:
        """Each queue's median job time in the first and the last stretch."""
        end = max((at for at, _, _ in self.job_times), default=0.0)
        lines = []
        for queue in QUEUES:
            times = [(at, seconds) for at, name, seconds in self.job_times if name == queue]
            first = [seconds for at, seconds in times if at < COMPARED_SECONDS]
            last = [seconds for at, seconds in times if at >= end - COMPARED_SECONDS]
            if first and last:
                lines.append(f"{queue}: median s from submission to end, first {COMPARED_SECONDS} s "
                             f"{statistics.median(first):.3f} ({len(first)} jobs), last {COMPARED_SECONDS} s "
                             f"{statistics.median(last):.3f} ({len(last)} jobs)")
        return "\n".join(lines)

    def sample_until_done(self, sampler: Sampler, controllers: dict) -> None:
        end = time.monotonic() + self.options.minutes * 60
        next_sample = time.monotonic()
        while time.monotonic() < end and len(self.failures) < self.options.max_failures:
            if any(not ctl.running() for ctl in controllers.values()):
                self.failures.append("a login controller ended")
                break
            if time.monotonic() >= next_sample:
                sampler.sample()
                next_sample += self.options.interval
            time.sleep(min(1.0, max(0.0, end - time.monotonic())))

    def print_jobs(self, cups, arrivals: Arrivals, user: User) -> None:
        for queue in itertools.cycle(QUEUES):
            if self.stop.is_set():
                return
            document = b"%!PS-Adobe-3.0\n" + os.urandom(self.options.document_bytes)
            path = self.work / f"document-{next(self.document_number)}.ps"
            path.write_bytes(document)
            os.chmod(path, 0o644)
            submitted = time.monotonic()
            try:
                job = controller.submit_as_user(cups, queue, path, "Quarterly report", user=user.name)
                state = self.wait_for_end(cups, job)
                ended = time.monotonic()
                problem = f"ended {state}" if state != "completed" else arrivals.check(queue, user, document)
            except Exception as error:  # noqa: BLE001 - a soak counts every kind of failure and goes on
                job, problem = None, f"{type(error).__name__}: {error}"
            finally:
                path.unlink()
            if problem:
                self.failures.append(f"{time.strftime('%H:%M:%S')} {user.name} {queue} job {job}: {problem}")
            else:
                self.counts[queue] += 1
                self.job_times.append((submitted - self.start, queue, ended - submitted))

    def wait_for_end(self, cups, job: int) -> str:
        # The job's state alone: the whole error log, which wait_for_job
        # reads, grows too large over a soak.
        deadline = time.monotonic() + JOB_TIMEOUT
        while (state := cups.job_state(job)) not in cupsharness.FINAL_JOB_STATES:
            if time.monotonic() > deadline:
                return f"still {state} after {JOB_TIMEOUT:g} s"
            time.sleep(POLL_INTERVAL)
        return state


def listening_ports(user: str) -> set[int]:
    """The loopback TCP ports the user's processes listen on (/proc/net/tcp)."""
    uid = str(pwd.getpwnam(user).pw_uid)
    ports = set()
    for line in Path("/proc/net/tcp").read_text().splitlines()[1:]:
        fields = line.split()
        if fields[3] == "0A" and fields[7] == uid:
            ports.add(int(fields[1].split(":")[1], 16))
    return ports


def start(ctl: controller.LoginController) -> None:
    """Starts the controller and waits until it listens on a pipe port: a
    second user's controller may not trace where the first one does."""
    ctl.start(traced=False)
    deadline = time.monotonic() + timescale.scaled(controller.START_TIMEOUT)
    while not listening_ports(ctl.user) & PIPE_PORTS:
        if not ctl.running() or time.monotonic() > deadline:
            raise controller.ControllerError(f"{ctl.user}'s controller did not listen: {ctl.output()}")
        time.sleep(POLL_INTERVAL)


def parse_options(argv: list[str]):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in PROGRAMS:
        parser.add_argument(name.replace(".", "_"), type=Path, help=f"the built {name}")
    parser.add_argument("--minutes", type=float, default=60.0, help="how long to print (default 60)")
    parser.add_argument("--interval", type=float, default=60.0, help="seconds between samples (default 60)")
    parser.add_argument("--csv", type=Path, default=Path("soak.csv"), help="the samples' file (default soak.csv)")
    parser.add_argument("--document-bytes", type=int, default=20000, help="random bytes a document holds")
    parser.add_argument("--max-failures", type=int, default=20, help="stop after this many failed jobs")
    return parser.parse_args(argv)


def main(argv: list[str]) -> int:
    options = parse_options(argv[1:])
    programs = {name: getattr(options, name.replace(".", "_")).resolve() for name in PROGRAMS}
    options.csv = options.csv.resolve()
    scenario.in_private_network([argv[0], *argv[1:]])
    if reason := cupsharness.skip_reason():
        print(f"SKIP: {reason}")
        return cupsharness.SKIP_RETURN_CODE
    work = Path(tempfile.mkdtemp(prefix="zv-soak-", dir="/tmp"))
    os.chmod(work, 0o755)
    try:
        return Soak(options, programs, work).run()
    finally:
        if os.environ.get("ZV_E2E_KEEP") != "1":
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
