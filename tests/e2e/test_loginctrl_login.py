#!/usr/bin/env python3
"""Print jobs from `lp` through a backend to the real login controller and
on to the servers' peers, under a private cupsd: the controller runs as an
ordinary user with a scripted user of the headless window back end, and
the job's user is that same user.

- A wrong password, then the right one and a billing code: the job arrives
  byte for byte and charged to the account with its billing code, on a
  zvtrans queue and on a zvpmon queue in tracking mode.
- Two jobs sent at the same moment, while the sign-in of another job
  request is open until its backend leaves: the user signs in once and
  gives each its billing code; no second sign-in window opens, and both
  arrive charged to the account.
- The user cancels at the login prompt: nothing of the job reaches a server
  and the backend ends the job as cancelled.
- The user leaves the sign-in open and cancels the job through CUPS
  (`cancel`), on a zvtrans and on a tracked zvpmon queue: the backend ends
  by its own SIGTERM handler, nothing reaches a server, and the controller
  withdraws the prompt. A job whose request waits behind another job's open
  sign-in ends alone, that sign-in staying open.
- Release keys only: the user types a key, and the job arrives held under
  it for the user who printed.
- A folder another account planted under the old shared cache parent
  blocks nobody: the controller keeps its cache in the user's own home.
- A program of lp, the account every backend reaches the controller as,
  holds every place of the controller with answered frames and then idles:
  a backend's job still reaches the user's prompt.
- The accounting server shows another certificate than the one pinned on
  first use: the sign-in ends with an alert that names the administrator's
  command and the one that releases the job, which is held (3), not
  cancelled; once the administrator has run the first and the user the
  second, the user signs in again and the job prints once.
- No controller runs: the backend's touch of the launch trigger starts one
  (through the inotify stand-in for the path unit), the job completes, and
  a server message for the account shows in the messages window.
- The client is enrolled for a group the user is not in: the alert says
  so, names the group and tells what the administrator does.
- Another account holds the routing daemon's port on this machine: the
  controller sends it nothing, the user is told, and the trace names the
  holder.
No password, PIN or release key appears in any trace.

Arguments: the built ZarvelinLoginController, zvtrans, zvpmon,
VNT.SecClientConfig and ZarvelinPrinterUtility. The peers listen on the product's fixed ports, so the
scenario runs inside a private network namespace (tests/netns-run). Needs
root (cupsd, setpriv)."""

import contextlib
import hashlib
import json
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
from promptstyle import field, ok_cancel, settings_route  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from squatter import Squatter  # noqa: E402
from timescale import scaled, script_seconds  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "zvpmon", "VNT.SecClientConfig", "ZarvelinPrinterUtility")
LOGINCTRL, ZVTRANS, ZVPMON, ENROL, UTILITY = scenario.take_programs(PROGRAMS)
VERSION = scenario.product_version()
LAUNCH_WATCH = HERE.parents[1] / "scripts" / "launch-watch.py"

ACCOUNTING = "127.0.0.2"  # the accounting server the routing server names; port 2910
BADGE = "918273"          # the user's identification (PIN)
PASSWORD = "pw-<Qz7>&x"
WRONG_PASSWORD = "pw-wrong-5531"
ACCOUNT = "jdoe"
BILLING_CODE = "4711"
TRACKED_QUEUE_URI = "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0"
RELEASE_KEY = "rk-<8841>&k"
PREFS = "Feature Selection = {}\nIgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
LOGIN_AND_BILLING, RELEASE_KEYS_ONLY = 6, 0x20
# Where earlier packages shipped a cache parent that every user could add to.
OLD_CACHE_PARENT = "Library/Application Support/Zarvelin/cache/logincontroller"
OTHER_ACCOUNT = "daemon"
ACCEPT_COMMAND = "sudo ZarvelinPrinterUtility --accept-accounting-certificate"
CERTIFICATE_CHANGED = "The accounting server's certificate has changed"
SIGN_IN_TO_A_CHANGED_CERTIFICATE = f"""wait "Sign in" {script_seconds(60)}
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{PASSWORD}"
press ok_btn
wait NSAlert {script_seconds(30)}
dump {{home}}/alert.json
answer OK
"""


BUTTONS = ok_cancel(200)
# Sign-in, then billing, before printing; nothing after.
POPUP_STYLE = {"popup_style_response": {
    "pre_print_cfg": {"dialogs": {
        "item0": {"title": "Sign in", "width": "420", "height": "260", "buttons": BUTTONS, "features": {
            "feature_logon": {"active": "1", "fields": {"primaryID": field(1, 40),
                                                        "secondaryID": field(2, 70, secure=True)}}}},
        "item1": {"title": "Billing", "width": "400", "height": "260", "buttons": BUTTONS, "features": {
            "feature_client_billing": {"active": "1", "fields": {"ct1": field(1, 40, validation={
                "table_validation": {"online_validation_mode": "1", "offline_validation_mode": "2"}})}}}}}},
    "post_print_cfg": {"dialogs": {}}}}
ACCOUNTING_SCRIPT = {
    "logins": [{"primary": BADGE, "secondary": PASSWORD, "accounts": [{"name": ACCOUNT, "valtype": "usr"}]}],
    "settings": {"loginexpiry": 5, "popupstyle": POPUP_STYLE, "popupstyleid": "s1", "defprocbtrackmode": "1",
                 "usecustomlogo": False},
    "tracking": {"trackingmode": 1, "popupstyle": POPUP_STYLE, "popupstyleid": "s1"},
    "billing_codes": [{"name": BILLING_CODE, "description": "Research"}, {"name": "C2", "description": "Other"}],
}
RELEASE_STYLE = {"popup_style_response": {
    "pre_print_cfg": {"dialogs": {
        "item0": {"title": "Release", "width": "420", "height": "200", "buttons": BUTTONS, "features": {
            "feature_release_key": {"active": "1", "fields": {"release_key": field(1, 40, secure=True)}}}}}},
    "post_print_cfg": {"dialogs": {}}}}
RELEASE_SCRIPT = {**ACCOUNTING_SCRIPT,
                  "settings": {**ACCOUNTING_SCRIPT["settings"], "popupstyle": RELEASE_STYLE},
                  "tracking": {**ACCOUNTING_SCRIPT["tracking"], "popupstyle": RELEASE_STYLE}}

SIGN_IN = f"""wait "Sign in" {script_seconds(60)}
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{WRONG_PASSWORD}"
press ok_btn
wait NSAlert {script_seconds(30)}
dump {{home}}/alert.json
answer OK
fill feature_logon.secondaryID "{PASSWORD}"
press ok_btn
wait Billing {script_seconds(30)}
fill feature_client_billing.ct1 {BILLING_CODE}
press ok_btn
"""
# A sign-in that goes with its backend, then one sign-in and one billing
# window for each of two jobs.
SIGN_IN_ONCE_FOR_TWO = f"""wait "Sign in" {script_seconds(60)}
dump {{home}}/first-prompt.json
wait-gone "Sign in" {script_seconds(60)}
wait "Sign in" {script_seconds(60)}
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{PASSWORD}"
press ok_btn
wait Billing {script_seconds(30)}
fill feature_client_billing.ct1 {BILLING_CODE}
press ok_btn
wait Billing {script_seconds(30)}
fill feature_client_billing.ct1 {BILLING_CODE}
press ok_btn
"""
CANCEL_AT_SIGN_IN = f"wait \"Sign in\" {script_seconds(60)}\nfill feature_logon.primaryID {BADGE}\nkey escape\n"
# The right password at once, then the billing code.
SIGN_IN_AND_BILL = f"""wait "Sign in" {script_seconds(60)}
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{PASSWORD}"
press ok_btn
wait Billing {script_seconds(30)}
fill feature_client_billing.ct1 {BILLING_CODE}
press ok_btn
"""
# The user leaves the sign-in open; once the job is cancelled through CUPS
# it goes by itself, and what stays open is dumped.
LEFT_OPEN_UNTIL_CANCELLED = (f'wait "Sign in" {script_seconds(60)}\ndump {{home}}/prompt.json\n'
                             f'wait-gone "Sign in" {script_seconds(60)}\ndump {{home}}/after.json\n')
# cupsd's JobKillDelay: how long after its SIGTERM a backend still runs
# before cupsd kills it.
KILL_DELAY = 30
ENTER_RELEASE_KEY = (f"wait Release {script_seconds(60)}\n"
                     f"fill feature_release_key.release_key \"{RELEASE_KEY}\"\npress ok_btn\n")
SECRETS = (PASSWORD, WRONG_PASSWORD, BADGE, RELEASE_KEY)
# The refusal's alert: its title, and its text.
LOGIN_REFUSED = ("The system could not log you on", "Please verify that the ID and Password fields are correct.")
ALERT_ONLY = f"wait NSAlert {script_seconds(60)}\ndump {{home}}/alert.json\nanswer OK\n"


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class LoginControllerJobs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        framework = scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)
        cls.framework = cls.enterClassContext(PeerSet(framework))
        controller.prepare_product_root(cls.root, cls.framework, ENROL, PREFS.format(LOGIN_AND_BILLING))
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.server.add_queue("vok", "zvtrans://127.0.0.1/Floor%202", op_policy="authenticated")
        cls.server.add_queue("vok-annex", "zvtrans://127.0.0.1/Annex", op_policy="authenticated")
        cls.server.add_queue("tracked", TRACKED_QUEUE_URI, op_policy="authenticated")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        # Each scenario reads the traces of its own run only.
        for trace in (self.root / controller.TRACE_FOLDER).iterdir():
            trace.write_text("")
        self.store = self.work / "store"
        self.document = self.work / "report.ps"
        self.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(300000))

    # -- the parts of a run ---------------------------------------------------

    def script_file(self, name: str, content) -> Path:
        path = self.work / name
        path.write_text(json.dumps(content))
        return path

    def start_accounting(self, content: dict = ACCOUNTING_SCRIPT):
        script = self.script_file("accounting.json", content)
        self.peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING, "--script", str(script)])

    def start_routing_server(self):
        self.peers.start("routing", "routing_server.py", ["--store", str(self.store)])
        self.peers.start("shared_engine", "shared_engine.py", [])

    def start_routing_daemon(self):
        # The controller asks the local daemon for the accounting server, as
        # it asks the routing server on a zvtrans queue.
        routes = [settings_route("GetYALName", {"YALName": ACCOUNTING, "YALIP": ACCOUNTING}),
                  settings_route("GetSiteName", {"SiteName": "Headquarters"})]
        self.jobs = self.work / "jobs"
        self.jobs.mkdir()
        self.peers.start("daemon", "routing_daemon.py",
                         ["--script", str(self.script_file("daemon.json", {"routes": routes})),
                          "--jobs-dir", str(self.jobs)])

    def start_controller(self, script: str) -> controller.LoginController:
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, script))
        ctl.start()
        return ctl

    def print_as_user(self, queue: str) -> tuple[int, str]:
        job = controller.submit_as_user(self.server, queue, self.document, "Quarterly report")
        return job, self.server.wait_for_job(job)

    def events(self, peer: str, event: str) -> list[dict]:
        return [r for r in self.peers.log(peer) if r.get("event") == event]

    def received_jobs(self) -> list[dict]:
        return [json.loads(p.read_text()) for p in sorted(self.store.glob("job-*/job.json"))]

    def accounting_calls(self) -> list[dict]:
        return self.events("accounting", "call")

    def diagnosis(self, job: int, ctl: controller.LoginController) -> str:
        """What a failed job leaves to look at: the backend's errors, the
        scripted user's complaints and the end of the controller's trace."""
        tail = "\n".join(ctl.trace().splitlines()[-60:])
        return f"backend: {self.server.backend_lines(job, 'ERROR')}\noutput: {ctl.output()}\ntrace:\n{tail}"

    def assert_no_secret_traced(self, ctl: controller.LoginController):
        texts = [ctl.trace(), self.server.error_log_path.read_text(errors="replace")]
        texts += [p.read_text(errors="replace") for p in (self.root / controller.TRACE_FOLDER).iterdir()]
        self.assertIn(f"ZVLoginControllerApp V{VERSION} started", ctl.trace())
        self.assertEqual(controller.secrets_absent(texts, list(SECRETS)), [])

    def assert_signed_in_after_one_refusal(self, ctl: controller.LoginController):
        logins = [c for c in self.accounting_calls() if c.get("op") == "getaccinfo"]
        self.assertEqual([c.get("errcode") for c in logins], [510, 0])
        [alert] = json.loads((ctl.home / "alert.json").read_text())[-1:]
        for text in LOGIN_REFUSED:
            self.assertIn(text, texts_of(alert["views"]))
        self.assert_script_done(ctl)

    def assert_script_done(self, ctl: controller.LoginController):
        """The scripted user did every step it meant to."""
        self.assertNotIn("headless user:", ctl.output())

    # -- the scenarios --------------------------------------------------------

    def test_a_zvtrans_job_is_charged_after_a_wrong_then_the_right_password(self):
        self.start_routing_server()
        self.start_accounting()
        ctl = self.start_controller(SIGN_IN)
        job, state = self.print_as_user("vok")
        self.assertEqual(state, "completed", self.diagnosis(job, ctl))
        self.assertIn("Print job sent", self.server.backend_lines(job, "INFO"), self.diagnosis(job, ctl))

        [received] = self.received_jobs()
        self.assertEqual((received["sha256"], received["bytes"]),
                         (sha256(self.document.read_bytes()), self.document.stat().st_size))
        self.assertEqual((received["SubmitAccount"], received["SubmitAccountType"], received["Printer"]),
                         (ACCOUNT, "usr", "Floor 2"))
        self.assertIn(f">{BILLING_CODE}<", received["job_information"])
        self.assertEqual((received["ended"], received["cancelled"]), (True, False))
        self.assert_signed_in_after_one_refusal(ctl)
        self.assert_no_secret_traced(ctl)

    def test_a_tracked_zvpmon_job_is_charged_after_a_wrong_then_the_right_password(self):
        self.start_routing_daemon()
        self.start_accounting()
        ctl = self.start_controller(SIGN_IN)
        job, state = self.print_as_user("tracked")
        self.assertEqual(state, "completed", self.diagnosis(job, ctl))

        [registered] = self.events("daemon", "job_registered")
        self.assertEqual(registered["printer"], "Floor 3")
        [info] = self.events("daemon", "job_info_added")
        self.assertEqual(info["vok_job_id"], registered["vok_job_id"])
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual((stored["guid"], stored["size"], stored["sha256"]),
                         (registered["guid"], self.document.stat().st_size, sha256(self.document.read_bytes())))
        self.assertEqual((self.jobs / f"{stored['guid']}.job").read_bytes(), self.document.read_bytes())
        calls = {r["request"]: dict(r["parameters"]) for r in self.events("daemon", "rpc")}
        self.assertEqual((calls["RegisterJob"]["SubmitAccount"], calls["RegisterJob"]["SubmitAccountType"]),
                         (ACCOUNT, "usr"))
        self.assertIn(f">{BILLING_CODE}<", calls["AddJobInfo"]["JobInformation"])
        self.assert_signed_in_after_one_refusal(ctl)
        self.assert_no_secret_traced(ctl)

    def test_two_jobs_sent_together_while_a_prompt_is_open_ask_for_one_sign_in(self):
        self.start_routing_server()
        self.start_accounting()
        ctl = self.start_controller(SIGN_IN_ONCE_FOR_TWO)
        # A program of lp asks as a backend does: its job shows the first sign-in.
        os.chmod(self.work, 0o777)
        first = controller.hold_places(self, ctl, self.work, 1, login=True)
        self.server.wait_for(lambda: read_json(ctl.home / "first-prompt.json"), "the first sign-in shown", 60)
        with ThreadPoolExecutor(2) as submitting:
            jobs = list(submitting.map(lambda queue: controller.submit_as_user(
                self.server, queue, self.document, "Quarterly report"), ("vok", "vok-annex")))
        # Both requests reach the controller before the open sign-in goes
        # with its backend.
        self.server.wait_for(lambda: self.job_requests_sent() == 2, "the two jobs' requests sent", 60)
        time.sleep(scaled(0.5))
        first.kill()
        for job in jobs:
            self.assertEqual(self.server.wait_for_job(job), "completed", self.diagnosis(job, ctl))
        # A second sign-in window would have kept the user from the second
        # billing window.
        self.assert_script_done(ctl)
        logins = [c for c in self.accounting_calls() if c.get("op") == "getaccinfo"]
        self.assertEqual([c.get("errcode") for c in logins], [0])
        received = self.received_jobs()
        self.assertEqual(sorted(r["Printer"] for r in received), ["Annex", "Floor 2"])
        for job in received:
            self.assertEqual((job["sha256"], job["SubmitAccount"], job["ended"]),
                             (sha256(self.document.read_bytes()), ACCOUNT, True))
            self.assertIn(f">{BILLING_CODE}<", job["job_information"])

    def job_requests_sent(self) -> int:
        """The job requests zvtrans has sent to the controller."""
        return (self.root / controller.TRACE_FOLDER / "ZVTransport.log").read_text(errors="replace").count(
            "SendJobInfo(")

    @contextlib.contextmanager
    def routed_queue(self, queue: str):
        """The zvtrans ("vok") or tracked zvpmon ("tracked") queue with its own
        routing and accounting peers started; gives what reads the job
        requests its routing peer got."""
        start_routing, job_requests = {
            "vok": (self.start_routing_server, self.job_requests_at_routing_server),
            "tracked": (self.start_routing_daemon, self.job_requests_at_routing_daemon)}[queue]
        with PeerSet(self.work / queue) as self.peers:
            self.peers.folder.mkdir()
            start_routing()
            self.start_accounting()
            yield job_requests

    def test_a_cancel_at_the_login_prompt_sends_nothing_and_ends_the_job(self):
        for queue in ("vok", "tracked"):
            with (self.subTest(queue=queue), self.routed_queue(queue) as job_requests,
                  controller.LoginController(LOGINCTRL, self.root, CANCEL_AT_SIGN_IN) as ctl):
                ctl.start()
                job, state = self.print_as_user(queue)
                self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
                self.assertEqual(self.server.backend_exit_status(job), 0)
                self.assertEqual(self.server.backend_lines(job, "INFO")[-1], "Print job cancelled")
                self.assertEqual(job_requests(), [])
                # The user's cancel is the answer, and it ends the connection.
                self.assertIn("Job canceled. Setting state to quit. mCancelType = 1", ctl.trace())
                self.assertEqual([c for c in self.accounting_calls() if c.get("op") == "getaccinfo"], [])
                self.assert_script_done(ctl)
                self.assert_no_secret_traced(ctl)
                # The controller outlives the job and still ends cleanly.
                self.assertEqual(ctl.stop(), 0, ctl.output())

    def test_a_cups_cancel_at_an_open_sign_in_ends_the_backend_and_withdraws_the_prompt(self):
        for queue in ("vok", "tracked"):
            with (self.subTest(queue=queue), self.routed_queue(queue) as job_requests,
                  controller.LoginController(LOGINCTRL, self.root, LEFT_OPEN_UNTIL_CANCELLED) as ctl):
                ctl.start()
                job = controller.submit_as_user(self.server, queue, self.document, "Quarterly report")
                self.server.wait_for(lambda: read_json(ctl.home / "prompt.json"), "the sign-in shown", 60)
                controller.cancel_as_user(self.server, job)
                self.assert_ended_by_the_cancel(job)
                self.assert_sign_in_gone(ctl)
                self.assertIn(f"The backend of the job {job} no longer waits for its answer: its prompt is "
                              "withdrawn.", ctl.trace())
                self.assertEqual(job_requests(), [])
                self.assertEqual([c for c in self.accounting_calls() if c.get("op") == "getaccinfo"], [])
                self.assert_script_done(ctl)

    def test_a_cups_cancel_of_a_job_waiting_behind_another_jobs_sign_in_ends_that_job_alone(self):
        self.start_routing_server()
        self.start_accounting()
        ctl = self.start_controller(LEFT_OPEN_UNTIL_CANCELLED)
        first = controller.submit_as_user(self.server, "vok", self.document, "Quarterly report")
        self.server.wait_for(lambda: read_json(ctl.home / "prompt.json"), "the first sign-in shown", 60)
        # Another queue: cupsd runs one job of a queue at a time.
        second = controller.submit_as_user(self.server, "vok-annex", self.document, "Annual report")
        self.server.wait_for(lambda: self.job_requests_sent() == 2, "the second job's request sent", 60)
        controller.cancel_as_user(self.server, second)
        self.assert_ended_by_the_cancel(second)
        ctl.wait_for_trace(f"The backend of the job {second} no longer waits for its answer")
        self.assertEqual(self.server.job_state(first), "processing", "the first job waits for its sign-in")
        self.assertFalse((ctl.home / "after.json").exists(), "the first job's sign-in stays open")

        controller.cancel_as_user(self.server, first)
        self.assert_ended_by_the_cancel(first)
        self.assert_sign_in_gone(ctl)
        self.assertEqual(self.job_requests_at_routing_server(), [])
        self.assert_script_done(ctl)

    def assert_sign_in_gone(self, ctl: controller.LoginController):
        """The scripted user saw the sign-in go, and none open after it."""
        after = ctl.home / "after.json"
        self.server.wait_for(lambda: read_json(after) is not None, "the sign-in gone", 60)
        self.assertNotIn("Sign in", [shown["title"] for shown in read_json(after)])

    def assert_ended_by_the_cancel(self, job: int):
        """The job's backend ended by its own SIGTERM handler (status 0),
        not by cupsd's kill after KILL_DELAY, and the job is cancelled."""
        self.server.wait_for(lambda: self.server.backend_exit_status(job) is not None,
                             f"the backend of job {job} to end after its cancel", KILL_DELAY / 3)
        self.assertEqual(self.server.backend_exit_status(job), 0, "cupsd had to kill it")
        self.assertEqual(self.server.wait_for_job(job), "canceled")

    def test_a_folder_another_account_planted_in_the_old_shared_cache_parent_blocks_nobody(self):
        # Another account made a folder of the user's name first, in the
        # sticky parent earlier packages shipped; the user could not remove it.
        parent = self.root / OLD_CACHE_PARENT
        parent.mkdir(parents=True)
        self.addCleanup(shutil.rmtree, parent)
        os.chmod(parent, 0o1733)
        planted = parent / controller.USER
        planted.mkdir(mode=0o700)
        other = pwd.getpwnam(OTHER_ACCOUNT)
        os.chown(planted, other.pw_uid, other.pw_gid)
        self.start_routing_server()
        self.start_accounting()
        with controller.LoginController(LOGINCTRL, self.root, CANCEL_AT_SIGN_IN) as ctl:
            ctl.start()
            job, state = self.print_as_user("vok")
            self.assertEqual(self.server.backend_lines(job, "INFO")[-1], "Print job cancelled",
                             self.diagnosis(job, ctl))
            self.assert_script_done(ctl)
            cache = (ctl.home / ".cache/zarvelin/logincontroller").lstat()
            self.assertEqual((cache.st_uid, stat.S_ISDIR(cache.st_mode), stat.S_IMODE(cache.st_mode)),
                             (pwd.getpwnam(controller.USER).pw_uid, True, 0o700))
            self.assertTrue(list((ctl.home / ".cache/zarvelin/logincontroller").iterdir()),
                            "the framework client keeps its caches there")
        self.assertEqual(planted.stat().st_uid, other.pw_uid, "the planted folder is never touched")

    def test_an_idle_program_of_lp_holding_every_place_keeps_no_backend_out(self):
        # zvpmon gives up root for lp before it reaches the controller.
        self.start_routing_daemon()
        self.start_accounting()
        with controller.LoginController(LOGINCTRL, self.root, CANCEL_AT_SIGN_IN) as ctl:
            ctl.start()
            os.chmod(self.work, 0o777)
            holder = controller.hold_every_place(self, ctl, self.work)
            job, state = self.print_as_user("tracked")
            self.assertEqual(self.server.backend_lines(job, "INFO")[-1], "Print job cancelled",
                             self.diagnosis(job, ctl))
            self.assert_script_done(ctl)
            self.assertNotIn("Too many pipe connections", ctl.trace())
            self.assertIsNone(holder.poll(), "the holder keeps its other places")

    def start_accounting_with(self, name: str, certificates: Path, kind: str):
        self.peers.start(name, "accounting_server.py",
                         ["--host", ACCOUNTING, "--script", str(self.script_file("accounting.json", ACCOUNTING_SCRIPT)),
                          "--cert-dir", str(certificates), "--cert", kind])

    def test_a_changed_accounting_certificate_holds_the_job_until_the_administrator_accepts_it(self):
        certificates = self.work / "certificates"
        subprocess.run([sys.executable, "-B", str(HERE.parent / "peers" / "tls_peer.py"), "--make-certs",
                        str(certificates)], check=True)
        self.start_routing_server()
        self.addCleanup(self.clear_accepted_certificates)
        # One user throughout: the first job pins the certificate, the second
        # meets another one and is held; released after the administrator's
        # command, it is signed in for anew.
        script = CANCEL_AT_SIGN_IN + SIGN_IN_TO_A_CHANGED_CERTIFICATE + SIGN_IN_AND_BILL
        with controller.LoginController(LOGINCTRL, self.root, script) as ctl:
            ctl.start()
            self.start_accounting_with("accounting-first", certificates, "trusted")
            job, _ = self.print_as_user("vok")
            self.assertEqual(self.server.backend_lines(job, "INFO")[-1], "Print job cancelled",
                             self.diagnosis(job, ctl))
            self.peers.stop("accounting-first")

            self.start_accounting_with("accounting-changed", certificates, "otherkey")
            job = controller.submit_as_user(self.server, "vok", self.document, "Quarterly report")
            self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held",
                             self.diagnosis(job, ctl))
            self.assertEqual(self.server.backend_exit_status(job), 3, "held, not cancelled")
            [held] = self.server.backend_lines(job, "ERROR")[-1:]
            # cupsd's log writes the line's quotes escaped.
            self.assertIn("certificate has changed. The job is held: release it with ", held)
            self.assertIn(f"lp -i {job} -H resume", held)
            self.assertEqual(self.received_jobs(), [])
            [alert] = json.loads((ctl.home / "alert.json").read_text())[-1:]
            texts = texts_of(alert["views"])
            self.assertIn(CERTIFICATE_CHANGED, texts)
            # Each command stays on one line: no-break spaces join its words.
            for command in (f"{ACCEPT_COMMAND} {ACCOUNTING}", f"lp -i {job} -H resume"):
                self.assertTrue([t for t in texts if command.replace(" ", "\u00a0") in t], texts)
            self.assertEqual(self.accounting_calls_of("accounting-changed"), [],
                             "nothing reached the server with the changed certificate")

            accepted = subprocess.run([str(UTILITY), "--accept-accounting-certificate", ACCOUNTING],
                                      env={"PATH": "/usr/bin:/bin", "ZV_ROOT": str(self.root)},
                                      capture_output=True, text=True, timeout=scaled(60))
            self.assertEqual(accepted.returncode, 0, accepted.stderr)
            self.assertIn(f"Accepted the certificate of {ACCOUNTING}:2910: SHA-256 ", accepted.stdout)
            controller.release_as_user(self.server, job)
            self.assertEqual(self.server.wait_for_job(job), "completed", self.diagnosis(job, ctl))
            [received] = self.received_jobs()
            self.assertEqual((received["sha256"], received["bytes"], received["ended"], received["cancelled"]),
                             (sha256(self.document.read_bytes()), self.document.stat().st_size, True, False))
            self.assertEqual(received["SubmitAccount"], ACCOUNT)
            self.assertEqual(self.server.backend_runs(job), 2)
            self.assert_script_done(ctl)
            self.assert_no_secret_traced(ctl)

    def accounting_calls_of(self, name: str) -> list[dict]:
        return [r for r in self.peers.log(name) if r.get("event") == "call"]

    def clear_accepted_certificates(self):
        prefs = self.root / controller.PREFS
        kept = [line for line in prefs.read_text().splitlines(keepends=True)
                if not line.startswith("AccountingServerCertificate.")]
        prefs.write_text("".join(kept))

    def test_a_release_key_job_arrives_held_under_the_key_the_user_typed(self):
        prefs = self.root / controller.PREFS
        prefs.write_text(PREFS.format(RELEASE_KEYS_ONLY))
        self.addCleanup(prefs.write_text, PREFS.format(LOGIN_AND_BILLING))
        self.start_routing_server()
        self.start_accounting(RELEASE_SCRIPT)
        ctl = self.start_controller(ENTER_RELEASE_KEY)
        job, state = self.print_as_user("vok")
        self.assertEqual(state, "completed", self.diagnosis(job, ctl))

        [received] = self.received_jobs()
        self.assertEqual((received["sha256"], received["release_key"], received["SubmitAccount"]),
                         (sha256(self.document.read_bytes()), RELEASE_KEY, controller.USER))
        # Without a login the accounting server is not asked to sign anyone in.
        self.assertEqual([c for c in self.accounting_calls() if c.get("op") == "getaccinfo"], [])
        self.assert_script_done(ctl)
        self.assert_no_secret_traced(ctl)

    def job_requests_at_routing_server(self) -> list[str]:
        job_ops = ("StartJob", "SetReleaseKey", "AddJobInfo", "WriteBinaryJobBuffer", "EndJob")
        return [c["op"] for c in self.events("routing", "call") if c["op"] in job_ops] + \
            [p.name for p in self.store.glob("job-*")]

    def job_requests_at_routing_daemon(self) -> list[str]:
        return [r["request"] for r in self.events("daemon", "rpc")] + \
            [e["event"] for e in self.peers.log("daemon") if e.get("event") in ("metadata", "piece", "job_stored")]

    def test_the_trigger_starts_the_controller_which_shows_a_server_message_for_the_account(self):
        self.start_routing_server()
        self.start_accounting()
        message = "Balance low: 3 pages left"
        script = SIGN_IN + f"wait ZVMessageDlg {script_seconds(90)}\ndump {{home}}/windows.json\n"
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, script))
        ready = self.work / "watch.ready"
        watch_output = self.work / "watch.out"
        with open(watch_output, "wb") as out:
            watch = subprocess.Popen([sys.executable, "-B", str(LAUNCH_WATCH), "--ready-file", str(ready),
                                      str(self.root / controller.TRIGGER), "--", *ctl.launcher_command()],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, watch)
        self.server.wait_for(ready.exists, "the launch watch in place", 20)
        self.assertEqual(ctl.trace(), "", "no controller before the job")

        job, state = self.print_as_user("vok")
        self.assertEqual(state, "completed", self.diagnosis(job, ctl))
        [received] = self.received_jobs()
        self.assertEqual((received["sha256"], received["SubmitAccount"]),
                         (sha256(self.document.read_bytes()), ACCOUNT))

        # The message stream comes up only now, when the controller knows the
        # account: its client finds it on its next connection attempt.
        self.peers.start("messages", "message_stream.py",
                         ["--script", str(self.script_file("messages.json",
                                                           [[{"usr": "someone-else", "msg": "Not yours"},
                                                             {"usr": ACCOUNT, "msg": message}]]))])
        # The file is there before the scripted user has written it whole.
        windows = self.server.wait_for(lambda: read_json(ctl.home / "windows.json"), "the messages window dumped", 60)
        [window] = [w for w in windows if w["window"] == "ZVMessageDlg"]
        # Only the message for the signed-in account, once.
        self.assertEqual((window["title"], table_rows(window["views"])), ("Server Messages", [[message]]))
        # The watch's output is the controller's.
        self.assertNotIn("headless user:", watch_output.read_text(errors="replace"))
        self.assert_no_secret_traced(ctl)

        # One controller for the session: the watch started exactly one.
        self.assertEqual(ctl.trace().count(f"ZVLoginControllerApp V{VERSION} started"), 1)
        watch.send_signal(signal.SIGTERM)
        self.assertEqual(watch.wait(scaled(30)), 0)
        self.assertIn("Signal SIGTERM - will shutdown.", ctl.trace())

    def test_a_routing_daemon_port_held_by_another_account_hears_nothing_from_the_controller(self):
        # The queue names this machine as its routing server, so the
        # controller's first call is to the local routing daemon's port,
        # which any account may take while the daemon is down; zvtrans
        # itself asks nothing there before the controller has answered.
        with Squatter(self.work, [2938], "record") as squatter:
            squatter.await_ports()
            ctl = self.start_controller(ALERT_ONLY)
            job, _ = self.print_as_user("vok")
            [alert] = self.server.wait_for(lambda: read_json(ctl.home / "alert.json"), "the alert dumped", 60)[-1:]
            self.assertEqual(squatter.received(), 0, "bytes reached another account's socket")
        self.assertEqual(self.server.backend_lines(job, "INFO")[-1], "Print job cancelled because of error",
                         self.diagnosis(job, ctl))
        self.assertEqual(texts_of(alert["views"])[-2:],
                         ["Unable to connect to the print server",
                          "Another account of this computer holds the print server's port, so nothing was sent to "
                          "it. Please contact your administrator."])
        self.assertIn("The local service at 127.0.0.1:2938 is held by uid 65534 (nobody)", ctl.trace())
        self.assert_script_done(ctl)


class OutsideTheEnrolmentGroup(unittest.TestCase):
    """The client is enrolled for a group the user is not in: the user is
    told so, with the group, and what the administrator does about it,
    never that the client is not enrolled."""

    # A group every Debian machine has and USER is not in: the scenario
    # leaves the machine's groups as they are.
    GROUP = "adm"

    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        framework = scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)
        peers = cls.enterClassContext(PeerSet(framework))
        controller.prepare_product_root(cls.root, peers, ENROL, PREFS.format(LOGIN_AND_BILLING), groups=cls.GROUP)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.add_queue("vok", "zvtrans://127.0.0.1/Floor%202")

    def test_a_user_outside_the_group_is_told_to_ask_for_it_and_log_in_again(self):
        work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        document = work / "report.ps"
        document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(1000))
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, ALERT_ONLY))
        ctl.start()
        job = controller.submit_as_user(self.server, "vok", document, "Quarterly report")
        self.server.wait_for_job(job)
        [alert] = self.server.wait_for(lambda: read_json(ctl.home / "alert.json"), "the alert dumped", 60)[-1:]
        texts = texts_of(alert["views"])
        self.assertIn("Your account is not in the group that may print from this computer", texts)
        self.assertIn(f"This computer's print client lets the members of {self.GROUP} print. Ask your "
                      "administrator to add your account to that group; then log out and log in again.", texts)
        self.assertNotIn("Security environment is not configured", texts)


def read_json(path: Path):
    """The file's JSON document; None while it is missing or not whole."""
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


def texts_of(views: list[dict]) -> list[str]:
    """The "text" of every view, at any depth."""
    texts = []
    for view in views:
        texts += [view["text"]] if "text" in view else []
        texts += texts_of(view.get("views", []))
    return texts


def table_rows(views: list[dict]) -> list[list[str]]:
    """The rows of every table among the views, at any depth."""
    rows = []
    for view in views:
        rows += view.get("rows", [])
        rows += table_rows(view.get("views", []))
    return rows


def stop_process(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(scaled(30))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


if __name__ == "__main__":
    scenario.run(PROGRAMS)
