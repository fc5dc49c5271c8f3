#!/usr/bin/env python3
"""Who a job runs as, tried by a hostile local user on a queue that the
set-up utility made (the real program on the headless back end, its
administrator scripted to add a direct LPR printer): `nobody` cannot make a
job run as another account. `lp -U` is refused ("Unauthorized"); a
hand-made IPP Print-Job that names root as its requesting user is refused
until it gives nobody's own socket credentials, and then runs as nobody;
"@user:" in nobody's title is ignored, with one WARNING line that says why.
Root's "@user:" still names the job's user there, while a queue without
the authenticating policy (made by hand) holds the job, with one line that
names the queue and the command that mends it.

The job's user is read where the job leaves the machine: the "P" line of
the LPR control file at the printer peer, the routing-daemon peer
answering passthrough.

Arguments: the paths of the built ZarvelinPrinterUtility and zvpmon. Needs
root (cupsd, setpriv) and the accounts nobody and daemon; the peers listen
on the product's fixed ports, so it runs in a private network namespace."""

import grp
import re
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("ZarvelinPrinterUtility", "zvpmon")
[UTILITY, ZVPMON] = scenario.take_programs(PROGRAMS)
PREFS = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
TRACE = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVPMon.log"
GENERIC_PPD = HERE.parents[1] / "Macintosh/Client/ZarvelinPrinterUtility/Generic.ppd"
WORKSTATION = "ws-062.example"
QUEUE = "Floor3"          # the set-up utility's queue
UNCHECKED = "unchecked"   # the same printer under the default policy
OTHER = "daemon"          # the account nobody tries to print as
IGNORED = "@user: in the title is ignored and the job prints as '{user}': "
NOT_LISTED = "only root and the submitters listed in TitleUserSubmitters may name the job's user"
UNCHECKED_HELD = (f"Job held: queue '{UNCHECKED}' does not authenticate who submits (printer-op-policy "
                  f"'default'), so the job's user 'root' is not believed; mend it with 'lpadmin -p {UNCHECKED} "
                  "-o printer-op-policy=authenticated' and print again"
                  " (cancel its jobs, never move them: cupsd cannot show where a moved job came from)")
REQUEST_ID = re.compile(r"request id is \S+-(\d+) \(")
ADMINISTRATOR = f"""wait ZVPrinterUtility
press newIPPrinter
wait ZVNewIPPrinter
fill address 127.0.0.1
fill port 515
radio protocol 0
fill queue lpq
fill name {QUEUE}
fill ppdPath "{GENERIC_PPD}"
press ok
wait NSAlert
answer OK
press quit
"""


def logged(line: str) -> str:
    """A status line as cupsd's log shows it, quotes escaped."""
    return line.replace("'", "\\'")


def make_queue_with_the_utility(server: cupsharness.CupsServer, work: Path) -> subprocess.CompletedProcess:
    """The set-up utility run by a scripted administrator who adds the LPR
    printer as QUEUE; lpadmin reaches the private cupsd through CUPS_SERVER.
    The utility runs as its user (nobody, reaching cupsd's socket through
    group lp), a member of lpadmin, who administers queues without a
    password."""
    (work / "administrator.script").write_text(ADMINISTRATOR)
    (work / "home").mkdir()
    work.chmod(0o755)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C", "HOME": str(work / "home"),
           "ZV_ROOT": str(work / "root"), "CUPS_SERVER": str(server.socket_path),
           "ZV_APPKIT_BACKEND": "headless", "ZV_APPKIT_SCRIPT": str(work / "administrator.script"),
           "ZV_APPKIT_IDLE_MS": str(int(scaled(10) * 1000))}
    groups = ",".join(str(grp.getgrnam(name).gr_gid) for name in ("lp", "lpadmin"))
    setpriv = ["/usr/bin/setpriv", "--reuid=nobody", f"--regid={grp.getgrnam('nogroup').gr_gid}",
               f"--groups={groups}"]
    return subprocess.run([*setpriv, str(UTILITY)], env=env, capture_output=True, text=True, timeout=scaled(60),
                          stdin=subprocess.DEVNULL)


def as_nobody(server: cupsharness.CupsServer, command: list[str], **kwargs) -> subprocess.CompletedProcess:
    """command run as nobody, who reaches cupsd's socket through group lp,
    in a session of its own (no terminal to ask a password on)."""
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "CUPS_SERVER": str(server.socket_path)}
    pairs = [f"{name}={value}" for name, value in env.items()]
    setpriv = ["/usr/bin/setpriv", "--reuid=nobody", f"--regid={grp.getgrnam('nogroup').gr_gid}",
               f"--groups={grp.getgrnam('lp').gr_gid}"]
    return subprocess.run(["/usr/bin/env", "-i", *pairs, *setpriv, *command], capture_output=True, text=True,
                          timeout=scaled(60), start_new_session=True, **kwargs)


class AuthenticatedSubmitter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scenario.scratch_folder("zv-e2e-submitter-", cls.addClassCleanup)
        cls.root = cls.work / "root"
        (cls.root / PREFS).parent.mkdir(parents=True)
        (cls.root / PREFS).write_text(f"TEBSysNameMode = 3\nDNSMachineID = {WORKSTATION}\n")
        (cls.root / TRACE).parent.mkdir(parents=True)
        (cls.root / TRACE).touch(mode=0o600)  # as the manual page asks: not for every user to read
        scenario.install_package_keys(cls.root, scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        made = make_queue_with_the_utility(cls.server, cls.work)
        if made.returncode != 0 or "headless user:" in made.stderr:
            raise AssertionError(f"the set-up utility failed ({made.returncode}):\n{made.stdout}{made.stderr}")
        cls.server.add_queue(UNCHECKED, f"zvpmon://127.0.0.1:515/{QUEUE}/lpq///false", op_policy=None)
        cls.document = cls.work / "document.ps"
        cls.document.write_bytes(b"%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n")
        cls.document.chmod(0o644)
        cls.work.chmod(0o755)

    def setUp(self):
        peers = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(peers))
        self.peers.start_lpr_printing()

    def control_lines(self, count: int) -> list[dict[str, str]]:
        """The first lines of each of the first count LPR control files, by
        their letter ("P" the user, "J" the title)."""
        def controls():
            found = [r for r in self.peers.log("printer") if r.get("event") == "file" and r["kind"] == "control"]
            return found if len(found) >= count else None
        return [{line[:1]: line[1:] for line in Path(r["path"]).read_text().splitlines()}
                for r in self.server.wait_for(controls, f"{count} control files at the printer")[:count]]

    def finished(self, job: int) -> None:
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))

    def nobody_submits(self, *options: str) -> subprocess.CompletedProcess:
        with open(self.document, "rb") as data:
            return as_nobody(self.server, ["lp", "-d", QUEUE, *options], stdin=data)

    def submitted(self, run: subprocess.CompletedProcess) -> int:
        """The id of the job that lp reports."""
        match = REQUEST_ID.search(run.stdout)
        self.assertTrue(run.returncode == 0 and match, f"lp exited with {run.returncode}: {run.stdout}{run.stderr}")
        return int(match.group(1))

    def test_nobody_cannot_name_another_user_with_lp(self):
        before = self.server.jobs()
        refused = self.nobody_submits("-U", OTHER, "-t", "Report")
        self.assertNotEqual(refused.returncode, 0, refused.stdout)
        self.assertIn("Unauthorized", refused.stderr)
        self.assertEqual(self.server.jobs(), before)
        # nobody's own jobs are taken, as nobody's.
        job = self.submitted(self.nobody_submits("-t", "Report"))
        self.finished(job)
        [control] = self.control_lines(1)
        self.assertEqual((control["P"], control["J"]), ("nobody", "Report"))

    def test_a_hand_made_request_naming_root_runs_as_nobody(self):
        title = f"@user:{OTHER} Forged"
        client = [sys.executable, "-B", str(HERE / "ippclient.py"), str(self.server.socket_path), QUEUE, "root",
                  title, str(self.document)]
        answers = [as_nobody(self.server, client + authorization).stdout.split()
                   for authorization in ([], ["PeerCred root"], ["PeerCred nobody"])]
        self.assertEqual([a[0] for a in answers], ["401", "401", "200"], answers)
        self.assertEqual(answers[2][1], "0x0000")
        job = int(answers[2][2])
        self.finished(job)
        [control] = self.control_lines(1)
        self.assertEqual((control["P"], control["J"]), ("nobody", title))
        self.assertEqual(self.server.backend_lines(job, "WARNING"),
                         [logged(IGNORED.format(user="nobody") + NOT_LISTED)])

    def test_at_user_from_nobody_is_ignored_and_said_once(self):
        job = self.submitted(self.nobody_submits("-t", f"@user:{OTHER} Report"))
        self.finished(job)
        [control] = self.control_lines(1)
        self.assertEqual((control["P"], control["J"]), ("nobody", f"@user:{OTHER} Report"))
        self.assertEqual(self.server.backend_lines(job, "WARNING"),
                         [logged(IGNORED.format(user="nobody") + NOT_LISTED)])

    def test_root_names_the_user_only_where_cupsd_checked_the_submitter(self):
        unchecked = self.server.submit(UNCHECKED, self.document, title=f"@user:{OTHER} Report")
        self.assertEqual(self.server.wait_for_job(unchecked, states=("pending-held",)), "pending-held")
        self.assertEqual(self.server.backend_lines(unchecked, "ERROR"), [logged(UNCHECKED_HELD)])
        self.assertEqual(self.server.backend_lines(unchecked, "WARNING"), [])
        checked = self.server.submit(QUEUE, self.document, title=f"@user:{OTHER} Report")
        self.finished(checked)
        [control] = self.control_lines(1)
        self.assertEqual((control["P"], control["J"]), (OTHER, "Report"))
        self.assertEqual(self.server.backend_lines(checked, "WARNING"), [])
        self.assertEqual(self.server.backend_exit_status(unchecked), 3)


if __name__ == "__main__":
    scenario.run(PROGRAMS)
