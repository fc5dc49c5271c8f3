#!/usr/bin/env python3
"""The Debian package as an administrator gets it and a first user prints
with it: cpack builds it from the programs already built; lintian finds
nothing in it; what apt would add with it, recommended packages included,
holds no desktop; apt installs it on this machine as the README says
(less the recommended packages: the test's namespace reaches no archive); the
administrator does what the README's install section says (enrols the
login controller's client and the set-up utility's, adds queues with
`lpadmin` as the manual pages show); a user added for the test prints, with
only the installed programs (no ZV_ROOT, no folder made by the test), a
zvtrans job, a tracked zvpmon job and a passthrough zvpmon job, each of
which arrives byte for byte. postinst never follows what the CUPS user may
place as the launch trigger (a link, a folder), puts a sound trigger in its
place, and makes a missing one again. remove stops
the queues of the backends and keeps an administrator's global enable of
the launch trigger, which a reinstall brings back into force; purge then
deletes those queues, each class they leave empty and that enable, and
removes what the package and its programs made, and nothing else. Both name
every class that holds one of the queues, a purge only once (postrm's);
while cupsd does not answer, remove says so once and purge names only
what it leaves, with the command that deletes it. The README's install
command names the package cpack made, and the set-up utility's command is
on an ordinary user's PATH; the command
its damaged-install alert gives reinstalls the package from its file, run
as it reads in the file's folder. Until the
administrator sets the site's own keys, postinst says once that any local
user can mint the shared-engine relay's token with the keys it installed,
and so does each job's log; once the site's keys are in both keys files,
a later job says nothing of them.

The machine is the test's to change (CI's throw-away machine): it installs
and purges the package "zarvelin-client" and adds and removes a user. It
skips when the package is installed and this test did not install it.
Runs of it take turns (a lock file), as do the scenarios that share the
product's fixed ports: it runs inside a private network namespace. It
waits for dpkg's lock as long as another program (another clone's test,
an administrator's apt) holds it.

Arguments: the build folder's CPackConfig.cmake. Needs root, apt and
lintian (hardening-check when installed)."""

import fcntl
import grp
import hashlib
import json
import os
import plistlib
import pwd
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
from promptstyle import settings_route, sign_in_then_billing  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402

PROGRAMS = ("CPackConfig.cmake",)
[CPACK_CONFIG] = scenario.take_programs(PROGRAMS)

PACKAGE = "zarvelin-client"
BACKENDS = Path("/usr/lib/cups/backend")
LOGINCTRL = Path("/usr/lib/zarvelin/LoginController/ZarvelinLoginController")
UTILITY = Path("/usr/lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility")
SETUP_HELPER = Path("/usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper")
ENROL = Path("/usr/sbin/VNT.SecClientConfig")
INSTALLED = (BACKENDS / "zvpmon", BACKENDS / "zvtrans", LOGINCTRL, UTILITY, SETUP_HELPER, ENROL)
TREE = "Library/Application Support"
LOCK = Path("/run/lock/zv-package-test.lock")
# Made before the test installs the package: a later run may then purge
# what an interrupted one left.
MARK = Path("/run/zv-package-test.installed")
# Every apt-get waits while anyone else holds dpkg's lock; postinst, run
# here by itself, takes that lock as a front end does (DpkgLock).
LOCK_WAIT = 600
APT = ["apt-get", "-y", "-q", "-o", f"DPkg::Lock::Timeout={LOCK_WAIT}"]
DPKG_LOCKS = (Path("/var/lib/dpkg/lock-frontend"), Path("/var/lib/dpkg/lock"))
UNIT = "zarvelin-login-controller.path"
GLOBAL_ENABLE = Path("/etc/systemd/user/default.target.wants") / UNIT
# What a desktop brings, which the package must not pull in by itself.
DESKTOP = {"gdm3", "gnome-shell", "gnome-session", "sddm", "lightdm", "xserver-xorg-core", "xwayland",
           "network-manager", "plasma-workspace", "xfce4-session"}
USER = "zvfirst"
GROUP = "zvprinters"

ADMIN = ("admin", "s3cret")
ACCOUNTING = "127.0.0.2"
BADGE, PASSWORD, ACCOUNT, BILLING_CODE = "7310", "first-pass&word", "first-account", "4711"
ZVTRANS_URI = "zvtrans://127.0.0.1/Floor%202"
TRACKED_URI = "zvpmon://127.0.0.1:9100/Tracked%20Printer//HP/M1/0"
PASSTHROUGH_URI = "zvpmon://127.0.0.1:9100/Direct%20Printer//HP/M1/0"
# The queues of the package's backends and another, and classes of them.
QUEUES = {"held": ZVTRANS_URI, "direct": PASSTHROUGH_URI, "elsewhere": "socket://127.0.0.1"}
CLASSES = {"floors": ["held", "direct"], "mixed": ["held", "elsewhere"]}
# The keys an administrator sets for the site, as the README says: the
# servers' protocol keys and the shared-engine service's, apart.
SITE_PROTOCOL_KEYS = "ParameterKey = 3B9E50C7A1D2F4866E0B7C19D5A3F2E8\nSystemPassPhrase = our servers' phrase\n"
POPUP_STYLE = sign_in_then_billing()
ACCOUNTING_SCRIPT = {
    "logins": [{"primary": BADGE, "secondary": PASSWORD, "accounts": [{"name": ACCOUNT, "valtype": "usr"}]}],
    "settings": {"loginexpiry": 5, "popupstyle": POPUP_STYLE, "popupstyleid": "first", "defprocbtrackmode": "1",
                 "usecustomlogo": False},
    "tracking": {"trackingmode": 1, "popupstyle": POPUP_STYLE, "popupstyleid": "first"},
    "billing_codes": [{"name": BILLING_CODE, "description": "Research"}],
}
USER_SCRIPT = f"""wait "Sign in" 60
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{PASSWORD}"
press ok_btn
wait Billing
fill feature_client_billing.ct1 {BILLING_CODE}
press ok_btn
"""


def run(command: list[str], **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL,
                          **kwargs)


def checked(command: list[str], **kwargs) -> str:
    result = run(command, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def installed(package: str) -> bool:
    status = run(["dpkg-query", "-W", "-f=${Status}", package]).stdout
    return status.endswith(" installed") or "config-files" in status


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def reinstall_from_file_command(package: str) -> str:
    """The set-up utility's command that reinstalls the package from its
    file, the same in the six languages once the file's name is in it."""
    commands = set()
    for table in (SOURCE / "Macintosh/Client/ZarvelinPrinterUtility/Resources").glob("*.lproj/ZVPrinterUtility.strings"):
        with open(table, "rb") as file:
            text = plistlib.load(file)["Helper_NotStarted"]
        commands |= {line.replace("%@", package) for line in text.splitlines()
                     if line.startswith("sudo apt install --reinstall ./")}
    [command] = commands
    return command


def archive_modes(package: Path) -> dict[str, str]:
    """Each path of the archive (without "./" and a folder's final "/") and
    its mode text, as `dpkg-deb -c` shows them."""
    modes = {}
    for line in checked(["dpkg-deb", "-c", str(package)]).splitlines():
        words = line.split(maxsplit=5)
        modes[words[5].split(" -> ")[0].removeprefix("./").rstrip("/")] = words[0]
    return modes


def install(env: dict[str, str] | None = None) -> str:
    """As the README's command, less the recommended packages: the test's
    network namespace reaches no archive, and none of them runs here. What
    apt and the maintainer scripts said."""
    MARK.touch()
    result = run([*APT, "install", "--no-install-recommends", str(FirstUser.package)], env=env)
    said = result.stdout + result.stderr
    if result.returncode != 0:
        raise AssertionError(f"apt-get install exited with {result.returncode}:\n{said}")
    return said


def purge(env: dict[str, str] | None = None) -> str:
    """apt's purge; what it and the maintainer scripts said."""
    said = ""
    if installed(PACKAGE):
        result = run([*APT, "purge", PACKAGE], env=env)
        said = result.stdout + result.stderr
        if result.returncode != 0:
            raise AssertionError(f"apt-get purge exited with {result.returncode}:\n{said}")
    MARK.unlink(missing_ok=True)
    return said


class DpkgLock:
    """dpkg's locks, taken as a front end takes them (the front end's first),
    waiting up to LOCK_WAIT seconds for whoever holds them."""

    def __enter__(self):
        self.files = []
        deadline = time.monotonic() + LOCK_WAIT
        for path in DPKG_LOCKS:
            lock = open(path, "a")
            self.files.append(lock)
            while True:
                try:
                    fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        self.__exit__()
                        raise AssertionError(f"{path} stayed locked for {LOCK_WAIT} s")
                    time.sleep(1)
        return self

    def __exit__(self, *exc_info):
        for lock in reversed(self.files):
            lock.close()


def new_packages(simulation: str) -> set[str]:
    """The packages an `apt-get -s install` would add."""
    return {line.split()[1] for line in simulation.splitlines() if line.startswith("Inst ")}


def queue_states(cups) -> dict[str, str]:
    """Each queue of the private cupsd: "enabled", or "disabled: <reason>"."""
    states, queue = {}, None
    for line in checked(["lpstat", "-p"], env=cups.client_env).splitlines():
        if line.startswith("printer "):
            queue = line.split()[1]
            states[queue] = "disabled" if " disabled " in line else "enabled"
        elif queue and states[queue] == "disabled" and line.strip():
            states[queue] = f"disabled: {line.strip()}"
    return states


class FirstUser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lock = open(LOCK, "w")
        cls.addClassCleanup(cls.lock.close)
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        if installed(PACKAGE):
            if not MARK.exists():
                raise unittest.SkipTest(f"{PACKAGE} is installed, and not by this test")
            purge()
        scratch = scenario.scratch_folder("zv-e2e-package-", cls.addClassCleanup)
        built = run(["cpack", "--config", str(CPACK_CONFIG), "-B", str(scratch / "out")])
        assert built.returncode == 0, built.stdout + built.stderr
        [cls.package] = (scratch / "out").glob("*.deb")
        cls.archive = archive_modes(cls.package)
        [cls.root] = {"/" + path.split(TREE)[0].rstrip("/") for path in cls.archive if TREE in path}
        cls.tree = Path(cls.root, TREE)
        cls.root_existed = Path(cls.root).is_dir()
        cls.before = set(Path(cls.root).rglob("*"))
        # What the README's command would add to this machine, read before it runs.
        cls.would_add = new_packages(checked(["apt-get", "-s", "-q", "install", str(cls.package)]))
        # The README's command: apt installs the file and what it needs.
        cls.addClassCleanup(purge)
        cls.install_said = install()

    def test_the_package_holds_its_files_with_the_modes_they_need(self):
        tree = str(self.tree.relative_to("/"))
        expected = {"usr/lib/cups/backend/zvpmon": "-rwxr--r--", "usr/lib/cups/backend/zvtrans": "-rwxr--r--",
                    f"{tree}/Zarvelin/ZVProtocolKeys.cfg": None, f"{tree}/Zarvelin/ZVSharedEngineKeys.cfg": None,
                    "usr/share/zarvelin/keys/ZVProtocolKeys.cfg": "-rw-------",
                    "usr/share/zarvelin/keys/ZVSharedEngineKeys.cfg": "-rw-------",
                    f"{tree}/Zarvelin/login": "drwxrwsr-x",
                    f"{tree}/Zarvelin/login/zv_launch_loginctrl.txt": None,
                    "usr/lib/zarvelin/LoginController/Resources": "lrwxrwxrwx",
                    "usr/bin/ZarvelinPrinterUtility": "lrwxrwxrwx"}
        self.assertEqual({path: self.archive.get(path) for path in expected}, expected)
        # An ordinary user's login shell finds the utility (its PATH has no sbin).
        found = checked(["runuser", "-u", "nobody", "--", "env", "-i", "sh", "-lc",
                         "command -v ZarvelinPrinterUtility"], cwd="/")
        self.assertEqual(Path(found.strip()).resolve(), UTILITY)
        self.assertFalse([path for path, mode in self.archive.items() if mode.startswith("d") and mode[8] == "w"],
                         "no folder that every user may write")

        self.assertFalse([path for path in self.archive if path.startswith("usr/lib/") and
                          path.endswith((".png", ".strings"))], "images and tables belong under /usr/share")
        # The trigger is lp's group's once installed, and nobody else's to
        # write; postinst makes the keys files, the shared-engine service's
        # root's alone to read.
        for path, mode in ((self.tree / "Zarvelin/login", 0o2775),
                           (self.tree / "Zarvelin/login/zv_launch_loginctrl.txt", 0o664)):
            status = path.stat()
            self.assertEqual((status.st_uid, grp.getgrgid(status.st_gid).gr_name, status.st_mode & 0o7777),
                             (0, "lp", mode), path)
        for name, mode in (("ZVProtocolKeys.cfg", 0o644), ("ZVSharedEngineKeys.cfg", 0o600)):
            status = (self.tree / "Zarvelin" / name).stat()
            self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777), (0, 0, mode), name)

    def shipped_keys_warning(self) -> str:
        return (f"The shared-engine keys in {self.tree}/Zarvelin/ZVSharedEngineKeys.cfg are the ones the package "
                "ships, so any local user can mint the shared-engine relay's token: set the site's own keys there "
                "and in the shared-engine service, different from those in ZVProtocolKeys.cfg")

    def test_a_fresh_install_says_once_that_its_shared_engine_keys_let_any_user_mint_the_token(self):
        said = [line for line in self.install_said.splitlines() if "shared-engine" in line]
        self.assertEqual(said, [f"{PACKAGE}: {self.shipped_keys_warning()}"], self.install_said)

    def test_the_readme_names_the_package_cpack_made_not_a_pattern(self):
        # A pattern would match an earlier version's package beside it too.
        [command] = re.findall(r"^    (deb=.*)$", (SOURCE / "README.md").read_text(), re.MULTILINE)
        named = checked(["sh", "-c", f'{command}; printf %s "$deb"'], cwd=SOURCE)
        self.assertEqual(Path(named).name, self.package.name)

    def test_its_relations_pull_in_no_desktop_and_name_each_package_once(self):
        self.assertIn(PACKAGE, self.would_add)
        self.assertEqual(self.would_add & DESKTOP, set())
        for field in ("Depends", "Recommends", "Suggests"):
            with self.subTest(field=field):
                names = [entry.split()[0] for entry in
                         checked(["dpkg-deb", "-f", str(self.package), field]).replace("|", ",").split(",")
                         if entry.strip()]
                self.assertEqual(len(names), len(set(names)), names)

    def test_lintian_and_hardening_check_find_nothing(self):
        result = run(["lintian", "--fail-on", "error,warning", str(self.package)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        if shutil.which("hardening-check") is None:
            self.skipTest("hardening-check is not installed")
        # Control-flow protection is compiled in, but no program linked on
        # Debian 12 carries its mark: the C library's start files lack it
        # (the distribution's own backends show the same).
        for program in INSTALLED:
            with self.subTest(program=program.name):
                result = run(["hardening-check", "--nocfprotection", str(program)])
                self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_first_user_prints_three_jobs_that_arrive_byte_for_byte(self):
        work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        os.chmod(work, 0o755)
        (work / "jobs").mkdir()
        (work / "printed").mkdir()
        peers = self.enterContext(PeerSet(work))
        self.enrol(peers)
        self.add_user()
        script = work / "accounting.json"
        script.write_text(json.dumps(ACCOUNTING_SCRIPT))
        peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING, "--script", str(script)])
        cups = self.enterContext(cupsharness.CupsServer())
        for backend in ("zvtrans", "zvpmon"):
            # The backends as installed: their modes say whether cupsd runs them as root.
            cups.install_backend(BACKENDS / backend, backend,
                                 run_as_root=(BACKENDS / backend).stat().st_mode & 0o011 == 0)
        # As the manual pages' lpadmin lines make them.
        for queue, uri in (("held", ZVTRANS_URI), ("tracked", TRACKED_URI), ("direct", PASSTHROUGH_URI)):
            cups.add_queue(queue, uri, op_policy="authenticated")
        document = work / "report.ps"
        document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(300000))
        os.chmod(document, 0o644)

        store = work / "store"
        peers.start("routing", "routing_server.py", ["--store", str(store)])
        peers.start("shared_engine", "shared_engine.py", [])
        # Each server writes its record of a job once the job's connection has
        # ended, which may come after CUPS says "completed": the record is awaited.
        jobs = [self.prompted_job(cups, "held", document)]
        [received] = cups.wait_for(lambda: [json.loads(p.read_text()) for p in store.glob("job-*/job.json")],
                                   "the job at the routing server")
        self.assertEqual((received["sha256"], received["bytes"], received["SubmitAccount"]),
                         (digest(document.read_bytes()), document.stat().st_size, ACCOUNT))

        peers.stop("routing")  # the routing daemon takes its port
        daemon = self.start_daemon(peers, work, "Track")
        jobs.append(self.prompted_job(cups, "tracked", document))
        stored = cups.wait_for(lambda: [r for r in peers.log(daemon) if r.get("event") == "job_stored"],
                               "the job stored by the routing daemon")
        self.assertEqual([(r["sha256"], r["size"]) for r in stored],
                         [(digest(document.read_bytes()), document.stat().st_size)])
        peers.stop(daemon)

        daemon = self.start_daemon(peers, work, "Passthrough")
        peers.start("printer", "printer_peer.py", ["--mode", "raw", "--port", "9100", "--out", str(work / "printed")])
        jobs.append(self.passthrough_job(cups, document))
        files = cups.wait_for(lambda: [r for r in peers.log("printer") if r.get("event") == "file"],
                              "the job at the raw printer")
        self.assertEqual([(r["sha256"], r["bytes"]) for r in files],
                         [(digest(document.read_bytes()), document.stat().st_size)])
        # The keys postinst installed, which every copy of the package holds;
        # the set-up utility, which cannot read them, goes by root's notice.
        warning = self.shipped_keys_warning().replace("'", "\\'")  # as the CUPS log escapes quotes
        self.assertEqual([cups.backend_lines(job, "WARNING") for job in jobs], [[warning]] * len(jobs))
        notice = (self.tree / "Zarvelin/ZVSharedEngineKeys.notice").stat()
        self.assertEqual((notice.st_uid, notice.st_gid, notice.st_mode & 0o7777), (0, 0, 0o644))

        # The administrator sets the site's keys, as the README says; the
        # routing daemon is set up with the site's protocol keys.
        peers.stop(daemon)
        for name, keys in (("ZVProtocolKeys.cfg", SITE_PROTOCOL_KEYS),
                           ("ZVSharedEngineKeys.cfg", scenario.SITE_ENGINE_KEYS)):
            (self.tree / "Zarvelin" / name).write_text(keys)
        (work / "site-keys.cfg").write_text(SITE_PROTOCOL_KEYS)
        self.start_daemon(peers, work, "Passthrough", keys=work / "site-keys.cfg")
        later = self.passthrough_job(cups, document)
        self.assertEqual(cups.backend_lines(later, "WARNING"), [])
        self.assertFalse((self.tree / "Zarvelin/ZVSharedEngineKeys.notice").exists())
        cups.wait_for(lambda: len([r for r in peers.log("printer") if r.get("event") == "file"]) == 2,
                      "the later job at the raw printer")

    def enrol(self, peers: PeerSet) -> None:
        """The README's enrolment, against the security framework peer."""
        user, password = ADMIN
        peers.start("security", "security_framework.py",
                    ["--tls", "--port", "0", "--user", f"{user}:{password}", "--datacenter", "dc-1:first",
                     "--expiry", "0", "--cache-control", ""])
        port = int((peers.folder / "security.ready").read_text())
        checked(["groupadd", "-f", GROUP])
        self.addCleanup(run, ["groupdel", GROUP])
        for arguments in (["configure-bootstrap-url", "-d", "dc-1", "-r", f"https://127.0.0.1:{port}",
                           "-fingerprint", controller.security_fingerprint(peers)],
                          ["enroll-client", "-nn", "zvprintclient", "-groups", GROUP],
                          ["enroll-client", "-nn", "zvprintadmin", "-groups", "sudo"]):
            checked([str(ENROL), arguments[0], "-u", user, "-p", password, *arguments[1:]],
                    env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})

    def add_user(self) -> None:
        """A user of the machine, new to it, who prints."""
        run(["userdel", "-r", USER])
        checked(["useradd", "-m", "-g", GROUP, USER])
        self.addCleanup(run, ["userdel", "-r", USER])
        controller.USER, controller.GROUP = USER, GROUP

    def prompted_job(self, cups, queue: str, document: Path) -> int:
        """A job of the user's, whose own login controller asks for the
        login and billing code; it must complete."""
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, USER_SCRIPT, rooted=False))
        ctl.start(traced=False)
        job = controller.submit_as_user(cups, queue, document, f"First {queue}")
        state = cups.wait_for_job(job)
        if state != "completed":
            self.fail(f"{queue}: {state}: {cups.backend_lines(job, 'ERROR')}\n{ctl.output()}")
        ctl.stop()
        return job

    def passthrough_job(self, cups, document: Path) -> int:
        """A job of the user's that goes straight to the printer; it must complete."""
        job = controller.submit_as_user(cups, "direct", document, "Passthrough")
        self.assertEqual(cups.wait_for_job(job), "completed", cups.backend_lines(job, "ERROR"))
        return job

    @staticmethod
    def start_daemon(peers: PeerSet, work: Path, mode: str, keys: Path | None = None) -> str:
        """keys: the protocol keys it is set up with, when not the shipped ones."""
        name = f"daemon-{mode}" + ("-site" if keys else "")
        routes = [settings_route("GetYALName", {"YALName": ACCOUNTING, "YALIP": ACCOUNTING}),
                  settings_route("GetSiteName", {"SiteName": "Headquarters"})]
        script = work / f"{name}.json"
        script.write_text(json.dumps({"tracking": {"mode": mode}, "routes": routes}))
        site = ["--keys", str(keys)] if keys else []
        peers.start(name, "routing_daemon.py", ["--script", str(script), "--jobs-dir", str(work / "jobs"), *site])
        return name

    def test_postinst_never_follows_the_trigger_and_makes_a_missing_one_again(self):
        folder = self.tree / "Zarvelin/login"
        trigger = folder / "zv_launch_loginctrl.txt"
        victim = scenario.scratch_folder("zv-e2e-victim-", self.addCleanup) / "root-only"
        victim.write_text("root's own")
        os.chmod(victim, 0o600)
        before = victim.stat()
        beside = sorted(folder.parent.iterdir())
        # lp may write in the trigger's folder: what it puts in the trigger's place.
        as_lp = ["runuser", "-u", "lp", "--"]
        placed_by_lp = (
            ("a link to root's file", [["ln", "-sfn", str(victim), str(trigger)]]),
            ("a folder holding a link to it", [["rm", str(trigger)], ["mkdir", str(trigger)],
                                               ["ln", "-s", str(victim), str(trigger / "zv_launch_loginctrl.txt")]]),
            ("nothing", [["rm", str(trigger)]]),
        )
        for placed, commands in placed_by_lp:
            with self.subTest(placed=placed):
                for command in commands:
                    checked([*as_lp, *command])
                self.configure()
                after = victim.stat()
                self.assertEqual((after.st_uid, after.st_gid, after.st_mode & 0o7777, victim.read_text()),
                                 (before.st_uid, before.st_gid, 0o600, "root's own"))
                made = self.assert_sound_trigger(trigger)
                self.assertEqual(folder.stat().st_mode & 0o7777, 0o2775, "the folder is lp's group's to write again")
                self.assertEqual(sorted(folder.iterdir()), [trigger])
                self.assertEqual(sorted(folder.parent.iterdir()), beside, "what lp placed is gone")
        self.configure()
        self.assertEqual(self.assert_sound_trigger(trigger).st_ino, made.st_ino, "a sound trigger was replaced")

    def test_the_damaged_install_alerts_reinstall_runs_as_it_reads_and_leaves_a_sound_trigger_alone(self):
        # Any change to the trigger starts the controller in every session.
        trigger = self.tree / "Zarvelin/login/zv_launch_loginctrl.txt"
        before = self.assert_sound_trigger(trigger)
        command = reinstall_from_file_command(self.package.name)
        checked(["sh", "-c", command], cwd=self.package.parent)
        after = self.assert_sound_trigger(trigger)
        self.assertEqual((after.st_ino, after.st_ctime_ns, after.st_mtime_ns),
                         (before.st_ino, before.st_ctime_ns, before.st_mtime_ns))

    def configure(self) -> None:
        """postinst configure, run as dpkg runs it, under dpkg's lock."""
        version = checked(["dpkg-query", "-W", "-f=${Version}", PACKAGE])
        env = {**os.environ, "DPKG_MAINTSCRIPT_PACKAGE": PACKAGE, "DPKG_MAINTSCRIPT_NAME": "postinst"}
        with DpkgLock():
            checked([f"/var/lib/dpkg/info/{PACKAGE}.postinst", "configure", version], env=env)

    def assert_sound_trigger(self, trigger: Path) -> os.stat_result:
        status = trigger.lstat()
        self.assertEqual((stat.S_ISREG(status.st_mode), status.st_uid, grp.getgrgid(status.st_gid).gr_name,
                          status.st_mode & 0o7777), (True, 0, "lp", 0o664))
        return status

    # Last (unittest runs a class's tests in the order of their names).
    def test_y_remove_stops_the_queues_reinstall_keeps_the_enable_purge_deletes_queues_and_emptied_classes(self):
        cups = self.with_queues_and_classes()
        # The README's global enable of the launch trigger.
        checked(["systemctl", "--global", "enable", UNIT])
        self.addCleanup(GLOBAL_ENABLE.unlink, missing_ok=True)
        # The maintainer scripts reach the private cupsd as the tools do.
        env = cups.client_env

        result = run([*APT, "remove", PACKAGE], env=env)
        said = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, said)
        states = queue_states(cups)
        self.assertEqual({name: states.pop(name) for name in ("elsewhere", *CLASSES)},
                         {"elsewhere": "enabled", "floors": "enabled", "mixed": "enabled"})
        self.assertEqual(sorted(states), ["direct", "held"])
        for queue, state in states.items():
            self.assertRegex(state, f"^disabled: .*{PACKAGE}.* removed", queue)
        stopped = ["the class floors holds only stopped queues (held, direct): jobs sent to it wait until they are "
                   "started again; a purge deletes the class with its jobs",
                   "the class mixed holds stopped queues (held): it prints on its other members"]
        self.assertEqual(self.classes_named(said), stopped)
        self.assertTrue(GLOBAL_ENABLE.is_symlink(), "remove took the administrator's enable")

        install(env)
        enabled = run(["systemctl", "--global", "is-enabled", UNIT])
        self.assertEqual(enabled.stdout.strip(), "enabled", enabled.stderr)

        said = purge(env)
        self.assertEqual(sorted(queue_states(cups)), ["elsewhere", "mixed"])
        self.assertEqual(self.members(cups), {"mixed": ["elsewhere"]})
        # postrm alone: what a remove's prerm says of the stopped queues, the
        # purge makes moot.
        self.assertEqual(self.classes_named(said), [
            "the class floors held only queues of the removed backends (held, direct) and was deleted with its jobs",
            "the class mixed loses the queues of the removed backends (held) and keeps its other members"])
        self.assertFalse(GLOBAL_ENABLE.is_symlink(), "purge kept the enable")
        self.assertFalse(Path("/etc/systemd/user", UNIT).is_symlink(), "purge kept the mask")

    def test_z_purge_while_cupsd_does_not_answer_says_so_once_and_removes_only_what_it_made(self):
        install()
        cups = self.with_queues_and_classes()
        env = cups.client_env
        foreign = Path(self.root, "kept-by-the-administrator")
        foreign.write_text("not the package's")
        self.addCleanup(self.remove_foreign, foreign)
        # cupsd does not answer: the purge names each queue and class it
        # leaves, and the command it gives deletes it once cupsd runs; no
        # word of stopping the queues it deletes.
        cups.stop()
        stopped = {**env, "CUPS_SERVERROOT": str(cups.root / "conf")}
        # A remove alone (prerm as dpkg runs it for one) says so in one line
        # of its own, with the command that stops the queues later.
        removing = run([f"/var/lib/dpkg/info/{PACKAGE}.prerm", "remove"], env=stopped)
        self.assertEqual(removing.returncode, 0, removing.stderr)
        self.assertEqual(removing.stderr.splitlines(), [
            f"{PACKAGE}: cupsd does not answer, so the queues that print through the removed backends were not "
            "stopped (direct, held; in the classes floors, mixed); once cupsd runs, stop them: cupsdisable "
            "direct held"])
        said = purge(stopped)
        lines = said.splitlines()
        self.assertEqual([line for line in lines if line.startswith(("cupsdisable:", "lpadmin:"))], [])
        left = "was not deleted (cupsd did not answer); once cupsd runs, delete it: lpadmin -x"
        self.assertEqual(sorted(line for line in lines if line.startswith(f"{PACKAGE}: ")), [
            f"{PACKAGE}: the class floors holds only queues of the removed backends (held, direct) and {left} floors",
            f"{PACKAGE}: the class mixed loses the queues of the removed backends (held) and keeps its other members",
            f"{PACKAGE}: the queue direct prints through a removed backend and {left} direct",
            f"{PACKAGE}: the queue held prints through a removed backend and {left} held"])
        commands = re.findall(r"delete it: (lpadmin -x \S+)$", said, re.MULTILINE)
        self.assertEqual(sorted(commands), ["lpadmin -x direct", "lpadmin -x floors", "lpadmin -x held"], said)
        self.assertIn("the class mixed loses the queues of the removed backends (held)", said)
        cups.restart()
        for command in commands:
            checked(command.split(), env=env)
        self.assertEqual(sorted(queue_states(cups)), ["elsewhere", "mixed"])
        left = sorted(str(path) for path in Path(self.root).rglob("*") if path not in self.before)
        self.assertEqual(left, [str(foreign)])
        for path in INSTALLED:
            self.assertFalse(path.exists(), path)

    def with_queues_and_classes(self):
        """A private cupsd with QUEUES and CLASSES."""
        cups = self.enterContext(cupsharness.CupsServer())
        for backend in ("zvtrans", "zvpmon", "socket"):
            cups.install_backend(BACKENDS / backend, backend)
        for queue, uri in QUEUES.items():
            cups.add_queue(queue, uri)
        for name, members in CLASSES.items():
            cups.add_class(name, members)
        return cups

    @staticmethod
    def classes_named(said: str) -> list[str]:
        """The lines of the maintainer scripts that name a class."""
        return re.findall(rf"^{PACKAGE}: (the class .*)$", said, re.MULTILINE)

    @staticmethod
    def members(cups) -> dict[str, list[str]]:
        """Each class of the private cupsd and its members (`lpstat -c`)."""
        classes, name = {}, None
        for line in checked(["lpstat", "-c"], env=cups.client_env).splitlines():
            if line.startswith("members of class "):
                name = line.removeprefix("members of class ").removesuffix(":")
                classes[name] = []
            elif name:
                classes[name].append(line.strip())
        return classes

    def remove_foreign(self, foreign: Path) -> None:
        foreign.unlink(missing_ok=True)
        if not self.root_existed:
            Path(self.root).rmdir()


if __name__ == "__main__":
    if shutil.which("lintian") is None and os.geteuid() == 0:
        print("SKIP: lintian is not installed")
        sys.exit(cupsharness.SKIP_RETURN_CODE)
    scenario.run(PROGRAMS)
