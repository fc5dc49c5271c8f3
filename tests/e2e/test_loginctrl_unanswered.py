#!/usr/bin/env python3
"""Prompts nobody answers, and job requests that hold the login
controller's places, under a private cupsd with the real controller (run as
an ordinary user with a scripted user who never answers) and zvtrans:

- Three jobs of a user who walks away, then another user's job on the same
  queue: the first job is prompted, and held once its backend has waited
  LoginAnswerTimeout, its prompt going with it; the user's two other jobs
  are then held at once with its line, never prompted, and the other
  user's job starts after about one wait.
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

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import heldqueue  # noqa: E402
import scenario  # noqa: E402
from timescale import scaled, script_seconds  # noqa: E402

# How much longer than the answer wait the controller lets a request hold
# its connection (the product's margin).
ANSWER_MARGIN = 10
# The backend's search for a controller that keeps turning it away: 31 scans
# two seconds apart, with room for a busy machine.
SEARCH = 90
TITLE = "Quarterly report"
# The user sees the first job's prompt come, and go by itself.
PROMPT_COMES_AND_GOES = f'wait "Sign in" {script_seconds(60)}\nwait-gone "Sign in" {script_seconds(60)}\n'


def unanswered(user: str, seconds: int, job: int) -> str:
    """The held job's line for a prompt left unanswered (the CUPS log shows
    quotes escaped)."""
    return (f"No answer from Login Controller of user \\'{user}\\': the print prompt went unanswered for {seconds} s. "
            f"The job is held: release it with \\'lp -i {job} -H resume\\' (or cancel it).")


class UnansweredPrompts(heldqueue.HeldQueueCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.work, 0o777)  # lp's holder writes its ready file here
        self.start_servers()

    def held(self, job: int, timeout: float) -> list[str]:
        self.wait_until_held(job, timeout)
        return self.server.backend_lines(job, "ERROR")

    # -- the scenarios --------------------------------------------------------

    def test_a_user_who_walks_away_is_prompted_once_and_the_later_jobs_are_held_at_once(self):
        wait = self.answer_wait(scaled(4))
        ctl = self.start_controller(PROMPT_COMES_AND_GOES)
        submitted = time.monotonic()
        jobs = [self.print_as_user(TITLE) for _ in range(3)]
        other = self.server.submit("vok", self.document, title="Other user's report")
        self.addCleanup(self.server.end_job, other)
        self.server.wait_for(lambda: self.server.job_state(other) != "pending", "the other user's job to start",
                             timeout=4 * wait + 30)
        started_after = time.monotonic() - submitted

        for job in jobs:
            self.assertEqual(self.held(job, 30), [unanswered(controller.USER, wait, job)], job)
        # One wait, spent on the prompt the user saw; the later jobs never
        # reached the controller.
        self.assertLess(started_after, 2 * wait, ctl.trace()[-3000:])
        self.assertEqual(ctl.trace().count("its prompt is withdrawn"), 1)
        self.assertEqual(ctl.trace().count("answered at once as unanswered"), 0)
        self.assertNotIn("headless user:", ctl.output())

    def test_requests_that_nobody_answers_free_the_places_in_bounded_time(self):
        wait = self.answer_wait(scaled(4))
        ctl = self.start_controller("")
        controller.hold_every_place(self, ctl, self.work, login=True)
        job = self.print_as_user(TITLE)
        # Turned away until the controller ends lp's requests; then answered
        # at once, as lp's first request still waits behind its open prompt.
        self.assertEqual(self.held(job, wait + ANSWER_MARGIN + 20), [unanswered(controller.USER, wait, job)])
        self.assertIn("waited past the answer wait for the user's answer - ended.", ctl.trace())

    def test_a_backend_the_full_controller_turns_away_is_held_with_that_cause(self):
        self.answer_wait(3600)
        ctl = self.start_controller("")
        holder = controller.hold_every_place(self, ctl, self.work, login=True)
        job = self.print_as_user(TITLE)
        self.assertEqual(self.held(job, SEARCH),
                         [f"Unable to connect to Login Controller of user \\'{controller.USER}\\': it refused the "
                          "connection: other connections hold all its places. The job is held: release it with "
                          f"\\'lp -i {job} -H resume\\' (or cancel it)."])
        self.assertIn("Too many pipe connections - refused.", ctl.trace())
        self.assertIsNone(holder.poll(), "the holder keeps its places")


if __name__ == "__main__":
    scenario.run(heldqueue.PROGRAMS)
