#!/usr/bin/env python3
"""The login controller ends while its user has not answered, under a private
cupsd with the real controller (run as an ordinary user with a scripted
user), zvtrans and a tracked zvpmon queue:

- The controller is ended by SIGTERM (as at logout) or by SIGKILL while a
  job's sign-in is open, round after round on each queue: every job is held
  with its release line, none ends as done, nothing reaches a server.
- The product tree is removed and laid out again, the client enrolled anew,
  while a controller that has already charged a job keeps running: it ends
  when the next job's backend asks it, takes no job, and the controller
  started next prompts that job and charges the account the user signs in
  to.

Arguments: the built ZarvelinLoginController, zvtrans, zvpmon and
VNT.SecClientConfig. The peers listen on the product's fixed ports, so the
scenario runs inside a private network namespace (tests/netns-run). Needs
root (cupsd, setpriv)."""

import json
import os
import shutil
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from promptstyle import accounting_script, settings_route, sign_in  # noqa: E402
from timescale import script_seconds  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "zvpmon", "VNT.SecClientConfig")
LOGINCTRL, ZVTRANS, ZVPMON, ENROL = scenario.take_programs(PROGRAMS)

ACCOUNTING = "127.0.0.2"  # the accounting server the servers name; port 2910
ROUTING = "127.0.0.2"     # the routing daemon holds port 2938 of 127.0.0.1
BADGE, PASSWORD, ACCOUNT = "918273", "pw-<Qz7>&x", "jdoe"
PREFS = "Feature Selection = 6\nIgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
QUEUES = {"vok": f"zvtrans://{ROUTING}/Floor%202", "tracked": "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0"}
# Rounds of each way of ending the controller, shared among the queues.
ROUNDS = 20
ACCOUNTING_SCRIPT = accounting_script(BADGE, PASSWORD, ACCOUNT, sign_in())
# The user sees the sign-in and leaves it open.
LEFT_OPEN = f'wait "Sign in" {script_seconds(60)}\ndump {{home}}/prompt.json\n'
SIGN_IN = (f'wait "Sign in" {script_seconds(60)}\nfill feature_logon.primaryID {BADGE}\n'
           f'fill feature_logon.secondaryID "{PASSWORD}"\npress ok_btn\n')


def no_answer_line(job: int) -> str:
    """The held job's line for a controller gone before its answer (the CUPS
    log shows quotes escaped)."""
    return (f"No answer from Login Controller of user \\'{controller.USER}\\'. The job is held: start the Login "
            f"Controller, then release it with \\'lp -i {job} -H resume\\' (or cancel it).")


class ControllerEnds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        cls.framework = cls.enterClassContext(PeerSet(scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)))
        controller.prepare_product_root(cls.root, cls.framework, ENROL, PREFS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        for name, uri in QUEUES.items():
            cls.server.add_queue(name, uri, op_policy="authenticated")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        self.store = self.work / "store"
        self.document = self.work / "report.ps"
        self.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(2000))
        self.start_servers()

    def start_servers(self):
        """The routing server (which keeps what it receives in self.store),
        the shared engine, the local routing daemon of the tracked queue and
        the accounting server that both name, whose prompt is a sign-in."""
        self.peers.start("routing", "routing_server.py", ["--host", ROUTING, "--store", str(self.store)])
        self.peers.start("shared_engine", "shared_engine.py", [])
        routes = [settings_route("GetYALName", {"YALName": ACCOUNTING, "YALIP": ACCOUNTING}),
                  settings_route("GetSiteName", {"SiteName": "Headquarters"})]
        (self.work / "jobs").mkdir()
        self.peers.start("daemon", "routing_daemon.py",
                         ["--script", str(self.write_json("daemon.json", {"routes": routes})),
                          "--jobs-dir", str(self.work / "jobs")])
        self.peers.start("accounting", "accounting_server.py",
                         ["--host", ACCOUNTING, "--script", str(self.write_json("accounting.json",
                                                                                 ACCOUNTING_SCRIPT))])

    def write_json(self, name: str, content) -> Path:
        path = self.work / name
        path.write_text(json.dumps(content))
        return path

    def print_as_user(self, queue: str) -> int:
        job = controller.submit_as_user(self.server, queue, self.document, "Quarterly report")
        self.addCleanup(self.server.end_job, job)
        return job

    def received(self) -> list[dict]:
        """What reached a server: the routing server's jobs and the routing
        daemon's registrations."""
        stored = [json.loads(p.read_text()) for p in sorted(self.store.glob("job-*/job.json"))]
        return stored + [r for r in self.peers.log("daemon") if r.get("event") == "job_registered"]

    def end_with_prompt_open(self, ending: signal.Signals, queue: str) -> tuple[int, str, list[str]]:
        """One round: a job on the queue, its sign-in open, the controller
        ended by `ending`. The job's id, state and "ERROR:" lines once its
        backend has ended."""
        with controller.LoginController(LOGINCTRL, self.root, LEFT_OPEN) as ctl:
            ctl.start()
            job = self.print_as_user(queue)
            self.server.wait_for((ctl.home / "prompt.json").exists, "the sign-in open", 60)
            os.kill(ctl.pid, ending)
            ctl.wait_for_end()
        state = self.server.wait_for_job(job, states=("pending-held", *cupsharness.FINAL_JOB_STATES))
        end = (job, state, self.server.backend_lines(job, "ERROR"))
        self.server.end_job(job)
        return end

    # -- the scenarios --------------------------------------------------------

    def test_a_controller_ended_while_a_prompt_is_open_leaves_every_job_held(self):
        for ending in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(ending=ending.name):
                ends = [self.end_with_prompt_open(ending, queue) for _ in range(ROUNDS // len(QUEUES))
                        for queue in QUEUES]
                self.assertEqual([end for end in ends if end[1:] != ("pending-held", [no_answer_line(end[0])])],
                                 [])
        self.assertEqual(self.received(), [])

    def test_a_controller_kept_across_a_new_product_tree_ends_and_the_next_one_charges_the_job(self):
        with controller.LoginController(LOGINCTRL, self.root, SIGN_IN) as kept:
            kept.start()
            first = self.print_as_user("vok")
            self.assertEqual(self.server.wait_for_job(first), "completed", self.server.backend_lines(first, "ERROR"))
            self.lay_out_the_tree_again()
            second = self.print_as_user("vok")
            # The next job's backend asks it, and it quits without an answer.
            self.assertEqual(kept.wait_for_end(), 0)
            self.assertIn("The installation this controller started from was removed or replaced", kept.trace())
        # The start the launch trigger asks for, as the user's path unit makes it.
        with controller.LoginController(LOGINCTRL, self.root, SIGN_IN) as fresh:
            fresh.start()
            self.assertEqual(self.server.wait_for_job(second), "completed",
                             self.server.backend_lines(second, "ERROR"))
            self.assertNotIn("headless user:", fresh.output())
        self.assertEqual([(job["SubmitAccount"], job["SubmitAccountType"]) for job in self.received()],
                         [(ACCOUNT, "usr")] * 2)

    def lay_out_the_tree_again(self):
        """As a purge and a new install with the client enrolled again: the
        whole tree goes, and comes back with a new enrolment."""
        shutil.rmtree(self.root / "Library")
        framework = self.enterContext(PeerSet(scenario.scratch_folder("zv-e2e-sf-", self.addCleanup)))
        controller.prepare_product_root(self.root, framework, ENROL, PREFS)


if __name__ == "__main__":
    scenario.run(PROGRAMS)
