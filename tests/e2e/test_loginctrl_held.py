#!/usr/bin/env python3
"""Jobs the login controller holds for their user, under a private cupsd
with the real controller (run as an ordinary user with a scripted user) and
zvtrans:

- The user's cache lies on a full file system (a tiny tmpfs, filled): the
  controller cannot write the security framework's cache there. The job is
  held, not cancelled, with a reason naming the folder; the alert says the
  disk is full and names the folder, never that the client is not enrolled.
- Two jobs meet the full cache folder while the user leaves its alert
  open: the second is held at once with the same reason and shows no
  alert of its own; once room is made, both jobs, released, print.
- The user leaves the prompt of a job unanswered: once the backend has
  waited LoginAnswerTimeout and held the job, the prompt closes by itself
  and the controller's messages window shows a notice naming the job (its
  title and printer) and the command that releases it, with cupsd's job
  id. The user runs that command without touching anything else, once the
  answer wait has passed since the job was held (until then the user's
  jobs are held at once): a new prompt comes, the user signs in, and the
  job prints once.

Arguments: the built ZarvelinLoginController, zvtrans and
VNT.SecClientConfig. The peers listen on the product's fixed ports, so the
scenario runs inside a private network namespace (tests/netns-run). Needs
root (cupsd, setpriv, mount)."""

import errno
import hashlib
import json
import pwd
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import heldqueue  # noqa: E402
import scenario  # noqa: E402
from timescale import scaled, script_seconds  # noqa: E402

ALERT_ONLY = f"wait NSAlert {script_seconds(60)}\ndump {{home}}/alert.json\nanswer OK\n"
ALERT_LEFT_OPEN = f"wait NSAlert {script_seconds(60)}\ndump {{home}}/alert.json\n"
DISK_FULL = "There is no space left on your disk"
# The user sees the prompt and walks away; the prompt goes and the messages
# window opens meanwhile. Back, the user signs in at the released job's prompt.
WALKS_AWAY_THEN_SIGNS_IN = (f'wait "Sign in" {script_seconds(60)}\n'
                            f'wait-gone "Sign in" {script_seconds(90)}\n'
                            f"wait ZVMessageDlg {script_seconds(90)}\ndump {{home}}/windows.json\n"
                            f'wait "Sign in" {script_seconds(120)}\n'
                            f"fill feature_logon.primaryID {heldqueue.BADGE}\n"
                            f'fill feature_logon.secondaryID "{heldqueue.PASSWORD}"\npress ok_btn\n')
CACHE_FOLDER = "zarvelin/logincontroller"
TITLE = "Quarterly report"


def read_json(path: Path):
    """The file's JSON document; None while it is missing or not whole."""
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


def texts_of(views: list[dict]) -> list[str]:
    """The "text" of every view, and the cells of every table, at any depth."""
    texts = []
    for view in views:
        texts += [view["text"]] if "text" in view else []
        texts += [cell for row in view.get("rows", []) for cell in row]
        texts += texts_of(view.get("views", []))
    return texts


def full_tmpfs(folder: Path, owner: str) -> None:
    """A tiny tmpfs of owner's on folder, filled to its last block."""
    user = pwd.getpwnam(owner)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size=64k,mode=0700,uid={user.pw_uid},gid={user.pw_gid}",
                    "tmpfs", str(folder)], check=True, capture_output=True)
    block = b"\0" * 4096
    with open(folder / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(block)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise


class HeldForTheUser(heldqueue.HeldQueueCase):
    def held(self, job: int, timeout: float) -> list[str]:
        """The held job's status lines, once it is held."""
        self.wait_until_held(job, timeout)
        return self.server.backend_lines(job, "ERROR") + self.server.backend_lines(job, "INFO")

    def test_a_full_home_holds_the_job_and_names_the_folder(self):
        cache_home = scenario.scratch_folder("zv-e2e-full-", self.addCleanup)
        full_tmpfs(cache_home, controller.USER)
        self.addCleanup(subprocess.run, ["umount", "-l", str(cache_home)], capture_output=True)
        folder = f"{cache_home}/{CACHE_FOLDER}"
        ctl = self.start_controller(ALERT_ONLY, env={"XDG_CACHE_HOME": str(cache_home)})
        job = self.print_as_user(TITLE)

        lines = self.held(job, scaled(60))
        self.assertTrue(any(folder in line for line in lines), lines)
        self.assertNotEqual(self.server.backend_exit_status(job), 5, "cancelled, not held")
        alert = self.server.wait_for(lambda: read_json(ctl.home / "alert.json"), "the alert dumped", scaled(60))
        texts = texts_of(alert[-1]["views"])
        self.assertIn("There is no space left on your disk", texts)
        self.assertTrue(any(f"“{folder}”" in text and "Free some space on that disk" in text for text in texts), texts)
        # And how to release the job once room is made.
        self.assertTrue(any(text.endswith("lpstat\u00a0-o, then run:\nlp\u00a0-i\u00a0NUMBER\u00a0-H\u00a0resume") for text in texts),
                        texts)
        self.assertFalse([text for text in texts if "enrol" in text], texts)
        self.assertIn("errno=28", ctl.trace())

    def test_jobs_held_on_a_full_home_show_one_alert_left_open_and_print_once_room_is_made(self):
        cache_home = scenario.scratch_folder("zv-e2e-full-", self.addCleanup)
        full_tmpfs(cache_home, controller.USER)
        self.addCleanup(subprocess.run, ["umount", "-l", str(cache_home)], capture_output=True)
        self.set_prefs(features=heldqueue.NO_PROMPTS)
        self.start_servers()
        ctl = self.start_controller(ALERT_LEFT_OPEN, env={"XDG_CACHE_HOME": str(cache_home)})
        first = self.print_as_user(TITLE)
        self.held(first, scaled(60))
        self.server.wait_for(lambda: read_json(ctl.home / "alert.json"), "the alert dumped", scaled(60))

        # The alert stays open; the next job is still answered at once.
        second = self.print_as_user(TITLE)
        reasons = [self.without_job_ids(self.held(job, scaled(60))) for job in (first, second)]
        self.assertEqual(reasons[0], reasons[1])
        self.assertTrue(any(f"{cache_home}/{CACHE_FOLDER}" in line for line in reasons[1]), reasons[1])
        self.assertEqual(ctl.output().count(f"zvNSAlert: '{DISK_FULL}'"), 1, ctl.output())

        (cache_home / "filler").unlink()
        for job in (first, second):
            controller.release_as_user(self.server, job)
        for job in (first, second):
            self.assertEqual(self.server.wait_for_job(job, timeout=scaled(60)), "completed", self.server.jobs())
        received = [json.loads(path.read_text()) for path in sorted(self.work.glob("store/job-*/job.json"))]
        digest = hashlib.sha256(self.document.read_bytes()).hexdigest()
        self.assertEqual([(job["sha256"], job["ended"]) for job in received], [(digest, True)] * 2)
        self.assertEqual(ctl.output().count("zvNSAlert: '"), 1, ctl.output())
        self.assertNotIn("headless user:", ctl.output())

    @staticmethod
    def without_job_ids(lines: list[str]) -> list[str]:
        return [re.sub(r"lp -i \d+", "lp -i ID", line) for line in lines]

    def test_a_prompt_left_unanswered_goes_with_its_job_and_the_released_job_prompts_anew(self):
        # Long enough for the released job's sign-in at a busy machine's pace.
        wait = self.answer_wait(scaled(6))
        peers = self.start_servers()
        ctl = self.start_controller(WALKS_AWAY_THEN_SIGNS_IN)
        job = self.print_as_user(TITLE)

        self.held(job, wait + scaled(60))
        held_at = time.monotonic()
        windows = self.server.wait_for(lambda: read_json(ctl.home / "windows.json"), "the messages window dumped",
                                       scaled(90))
        self.assertNotIn("Sign in", [shown["title"] for shown in windows], "the held job's prompt stays open")
        [window] = [shown for shown in windows if shown["window"] == "ZVMessageDlg"]
        notices = [text for text in texts_of(window["views"]) if "is held" in text]
        self.assertEqual(len(notices), 1, texts_of(window["views"]))
        self.assertIn(f"Your print job “{TITLE}” on ", notices[0])
        self.assertIn(f"lp -i {job} -H resume", notices[0])

        # A job released sooner is held again at once, as for its own end.
        time.sleep(max(0.0, held_at + wait + 1 - time.monotonic()))
        controller.release_as_user(self.server, job)
        state = self.server.wait_for_job(job)
        self.assertEqual(state, "completed", f"{self.server.backend_lines(job, 'ERROR')}\n{ctl.output()}")
        received = [json.loads(path.read_text()) for path in self.store.glob("job-*/job.json")]
        document = self.document.read_bytes()
        self.assertEqual([(stored["sha256"], stored["bytes"], stored["ended"], stored["cancelled"])
                          for stored in received],
                         [(hashlib.sha256(document).hexdigest(), len(document), True, False)], "printed once, whole")
        logins = [record for record in peers.log("accounting")
                  if record.get("event") == "call" and record.get("op") == "getaccinfo"]
        self.assertEqual([call.get("errcode") for call in logins], [0], "one sign-in, at the new prompt")
        self.assertIn("its prompt is withdrawn", ctl.trace())
        self.assertNotIn("headless user:", ctl.output())


if __name__ == "__main__":
    scenario.run(heldqueue.PROGRAMS)
