#!/usr/bin/env python3
"""Prompts nobody answers, and job requests that hold the login
controller's places, under a private cupsd with the real controller (run as
an ordinary user with a scripted user who never answers) and zvtrans:

- Four jobs of the user whose first prompt is never answered, then another
  user's job on the same queue: the first job is held once its backend has
  waited LoginAnswerTimeout, the other three at once with the same words,
  and the other user's job starts after about one wait, not four.
- A program of lp, the account every backend reaches the controller as,
  makes a job request on every place of the controller and never reads an
  answer: the controller ends those requests once the wait and its margin
  are over, so the user's job gets an answer in bounded time.
- While such requests still hold every place, the user's job is held with
  the real cause, not with the advice to start the controller.

Arguments: the built ZarvelinLoginController, zvtrans and
VNT.SecClientConfig. The peers listen on the product's fixed ports, so the
scenario runs inside a private network namespace (tests/netns-run). Needs
root (cupsd, setpriv)."""

import json
import os
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from promptstyle import field, ok_cancel  # noqa: E402
from timescale import scaled, script_seconds  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "VNT.SecClientConfig")
LOGINCTRL, ZVTRANS, ENROL = scenario.take_programs(PROGRAMS)

ACCOUNTING = "127.0.0.2"  # the accounting server the routing server names; port 2910
PREFS = ("Feature Selection = 6\nIgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\n"
         "DNSMachineID = ws-042.example\nLoginAnswerTimeout = {}\n")
# How much longer than the answer wait the controller lets a request hold
# its connection (the product's margin).
ANSWER_MARGIN = 10
# The backend's search for a controller that keeps turning it away: 31 scans
# two seconds apart, with room for a busy machine.
SEARCH = 90
POPUP_STYLE = {"popup_style_response": {
    "pre_print_cfg": {"dialogs": {
        "item0": {"title": "Sign in", "width": "420", "height": "260", "buttons": ok_cancel(200), "features": {
            "feature_logon": {"active": "1", "fields": {"primaryID": field(1, 40),
                                                        "secondaryID": field(2, 70, secure=True)}}}}}},
    "post_print_cfg": {"dialogs": {}}}}
ACCOUNTING_SCRIPT = {
    "logins": [],
    "settings": {"loginexpiry": 5, "popupstyle": POPUP_STYLE, "popupstyleid": "s1", "defprocbtrackmode": "1",
                 "usecustomlogo": False},
}
# The user sees the prompt and walks away.
WALKS_AWAY = f'wait "Sign in" {script_seconds(60)}\n'


def unanswered(user: str, seconds: int, job: int) -> str:
    """The held job's line for a prompt left unanswered (the CUPS log shows
    quotes escaped)."""
    return (f"No answer from Login Controller of user \\'{user}\\': the print prompt went unanswered for {seconds} s. "
            f"The job is held: release it with \\'lp -i {job} -H resume\\' (or cancel it).")


class UnansweredPrompts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        framework = scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)
        cls.framework = cls.enterClassContext(PeerSet(framework))
        controller.prepare_product_root(cls.root, cls.framework, ENROL, PREFS.format(300))
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans")
        cls.server.add_queue("vok", "zvtrans://127.0.0.1/Floor%202", op_policy="authenticated")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        os.chmod(self.work, 0o777)  # lp's holder writes its ready file here
        self.peers = self.enterContext(PeerSet(self.work))
        self.peers.start("routing", "routing_server.py", ["--store", str(self.work / "store")])
        self.peers.start("shared_engine", "shared_engine.py", [])
        script = self.work / "accounting.json"
        script.write_text(json.dumps(ACCOUNTING_SCRIPT))
        self.peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING, "--script", str(script)])
        self.document = self.work / "report.ps"
        self.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(1000))

    def answer_wait(self, seconds: float) -> int:
        """Sets LoginAnswerTimeout, which the backends and the controller read
        as each job comes; returns it in whole seconds."""
        wait = max(1, round(seconds))
        (self.root / controller.PREFS).write_text(PREFS.format(wait))
        self.addCleanup((self.root / controller.PREFS).write_text, PREFS.format(300))
        return wait

    def start_controller(self, script: str) -> controller.LoginController:
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, script))
        ctl.start()
        return ctl

    def print_as_user(self) -> int:
        job = controller.submit_as_user(self.server, "vok", self.document, "Quarterly report")
        self.addCleanup(self.forget, job)
        return job

    def forget(self, job: int):
        if self.server.job_state(job) not in cupsharness.FINAL_JOB_STATES:
            self.server.cancel_job(job)
            self.server.wait_for_job(job)

    def held(self, job: int, timeout: float) -> list[str]:
        self.assertEqual(self.server.wait_for_job(job, timeout=timeout, states=("pending-held",)), "pending-held")
        return self.server.backend_lines(job, "ERROR")

    # -- the scenarios --------------------------------------------------------

    def test_one_users_unanswered_prompts_delay_another_users_job_once(self):
        wait = self.answer_wait(scaled(8))
        ctl = self.start_controller(WALKS_AWAY)
        submitted = time.monotonic()
        jobs = [self.print_as_user() for _ in range(4)]
        other = self.server.submit("vok", self.document, title="Other user's report")
        self.addCleanup(self.forget, other)
        self.server.wait_for(lambda: self.server.job_state(other) != "pending", "the other user's job to start",
                             timeout=4 * wait + 30)
        started_after = time.monotonic() - submitted

        for job in jobs:
            self.assertEqual(self.held(job, 30), [unanswered(controller.USER, wait, job)], job)
        # About one wait: the three later jobs are held at once, not after a wait each.
        self.assertLess(started_after, 2 * wait, ctl.trace()[-3000:])
        self.assertEqual(ctl.trace().count("answered at once as unanswered"), 3)
        self.assertNotIn("headless user:", ctl.output())

    def test_requests_that_nobody_answers_free_the_places_in_bounded_time(self):
        wait = self.answer_wait(scaled(4))
        ctl = self.start_controller("")
        controller.hold_every_place(self, ctl, self.work, login=True)
        job = self.print_as_user()
        # Turned away until the controller ends lp's requests; then answered
        # at once, as lp's first request still waits behind its open prompt.
        self.assertEqual(self.held(job, wait + ANSWER_MARGIN + 20), [unanswered(controller.USER, wait, job)])
        self.assertIn("waited past the answer wait for the user's answer - ended.", ctl.trace())

    def test_a_backend_the_full_controller_turns_away_is_held_with_that_cause(self):
        self.answer_wait(3600)
        ctl = self.start_controller("")
        holder = controller.hold_every_place(self, ctl, self.work, login=True)
        job = self.print_as_user()
        self.assertEqual(self.held(job, SEARCH),
                         [f"Unable to connect to Login Controller of user \\'{controller.USER}\\': it refused the "
                          "connection: other connections hold all its places. The job is held: release it with "
                          f"\\'lp -i {job} -H resume\\' (or cancel it)."])
        self.assertIn("Too many pipe connections - refused.", ctl.trace())
        self.assertIsNone(holder.poll(), "the holder keeps its places")


if __name__ == "__main__":
    scenario.run(PROGRAMS)
