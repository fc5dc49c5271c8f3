"""The set-up the scenarios of held jobs share: a private cupsd with one
zvtrans queue "vok" (authenticated, so cupsd vouches for the job's user), a
product root enrolled against the framework peer, and the real login
controller run as the scripted user. The scenario module passes its own
command line's programs through PROGRAMS; the peers listen on the product's
fixed ports, so the scenario runs inside a private network namespace."""

import json
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from promptstyle import accounting_script, sign_in  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "VNT.SecClientConfig")
LOGINCTRL, ZVTRANS, ENROL = scenario.take_programs(PROGRAMS)

ACCOUNTING = "127.0.0.2"  # the accounting server the routing server names; port 2910
BADGE, PASSWORD = "918273", "pw-<Qz7>&x"  # the one login the accounting server knows
PREFS = ("Feature Selection = {features}\nIgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\n"
         "DNSMachineID = ws-042.example\nLoginAnswerTimeout = {wait}\n")
SIGN_IN = 6     # the features: the accounting server's sign-in prompt
NO_PROMPTS = 0  # none: the controller answers each job without a window
# The answer wait while a test sets none: longer than any scenario.
LONG_WAIT = 300
ACCOUNTING_SCRIPT = accounting_script(BADGE, PASSWORD, "jdoe", sign_in())


class HeldQueueCase(unittest.TestCase):
    """One cupsd and product root for the class; a scratch folder with a
    document for each test."""

    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        framework = scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)
        cls.framework = cls.enterClassContext(PeerSet(framework))
        controller.prepare_product_root(cls.root, cls.framework, ENROL, PREFS.format(features=SIGN_IN, wait=LONG_WAIT))
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.add_queue("vok", "zvtrans://127.0.0.1/Floor%202", op_policy="authenticated")

    def setUp(self):
        controller.forget_deadline_ends(self.root)
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.store = self.work / "store"
        self.document = self.work / "report.ps"
        self.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(1000))

    def start_servers(self) -> PeerSet:
        """The routing server (which keeps the jobs it receives in
        self.store), the shared engine and the accounting server, whose
        prompt asks for a name and a password."""
        peers = self.enterContext(PeerSet(self.work))
        peers.start("routing", "routing_server.py", ["--store", str(self.store)])
        peers.start("shared_engine", "shared_engine.py", [])
        script = self.work / "accounting.json"
        script.write_text(json.dumps(ACCOUNTING_SCRIPT))
        peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING, "--script", str(script)])
        return peers

    def set_prefs(self, features: int = SIGN_IN, wait: int = LONG_WAIT):
        """The preferences for this test, which the backends and the
        controller read as each job comes; the class's come back after it."""
        (self.root / controller.PREFS).write_text(PREFS.format(features=features, wait=wait))
        self.addCleanup((self.root / controller.PREFS).write_text, PREFS.format(features=SIGN_IN, wait=LONG_WAIT))

    def answer_wait(self, seconds: float) -> int:
        """Sets LoginAnswerTimeout; returns it in whole seconds."""
        wait = max(1, round(seconds))
        self.set_prefs(wait=wait)
        return wait

    def start_controller(self, script: str, env: dict[str, str] | None = None) -> controller.LoginController:
        ctl = self.enterContext(controller.LoginController(LOGINCTRL, self.root, script, env=env))
        ctl.start()
        return ctl

    def print_as_user(self, title: str) -> int:
        job = controller.submit_as_user(self.server, "vok", self.document, title)
        self.addCleanup(self.server.end_job, job)
        return job

    def wait_until_held(self, job: int, timeout: float):
        self.assertEqual(self.server.wait_for_job(job, timeout=timeout, states=("pending-held",)), "pending-held",
                         self.server.jobs())
