#!/usr/bin/env python3
"""A machine whose every destination authenticates who submits: cupsd.conf
names `DefaultPolicy authenticated`, and its queues and classes are made
without a policy of their own, as an administrator makes them with lpadmin
and as any local user makes one with CUPS-Create-Local-Printer. Each local
user still prints as themselves without a password (cupsd knows them by
their socket), but no one can send a job that names another user: lp -U,
a hand-made request naming the user, with no credentials or with another
user's, are all refused before cupsd makes a job. So the road of the
README's warning about moves leads nowhere: the owner of a job kept from
running on one queue rewrites its printer-uri and root moves it onto a
zvpmon queue, and the job prints as its owner, the one cupsd authenticated.

Arguments: the paths of the built zvpmon and zvtrans. Needs root (cupsd,
setpriv) and the accounts nobody and daemon; the peers listen on the
product's fixed ports, so it runs in a private network namespace."""

import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import ippclient  # noqa: E402
import scenario  # noqa: E402
from forgery import DOCUMENT, PMON_URI, TRANS_URI, VICTIM  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("zvpmon", "zvtrans")
[ZVPMON, ZVTRANS] = scenario.take_programs(PROGRAMS)
# cupsd's answers when it asks who submits and gets no one it may believe.
REFUSED_BY_LP = "lp: Unauthorized"
HTTP_UNAUTHORIZED = ["401", "-", "-"]


class MachineAuthenticates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scenario.scratch_folder("zv-e2e-machine-", cls.addClassCleanup)
        controller.lay_out_product_tree(cls.work / "root", "TEBSysNameMode = 3\nDNSMachineID = ws-071.example\n",
                                        scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.work / "root")},
                                                                  default_policy="authenticated"))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        # Each made as an administrator makes it, with no policy named.
        cls.server.add_queue("pmon", PMON_URI, op_policy=None)
        cls.server.add_queue("trans", TRANS_URI, op_policy=None)
        cls.server.add_queue("parked", PMON_URI, op_policy=None)
        cls.server.add_class("team", ["pmon"], op_policy=None)
        cls.server.disable("parked")
        cls.document = cls.work / "document.ps"
        cls.document.write_bytes(DOCUMENT)

    def setUp(self):
        self.peers = self.enterContext(PeerSet(scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)))
        # The victim's own login controller, which would take a job of its
        # name: none may reach it.
        self.peers.start_lpr_printing_and_refusing_controller(VICTIM)

    def tearDown(self):
        self.assertFalse(self.peers.refusing_controller_asked(), "a job reached the victim's login controller")

    def as_nobody(self, arguments: list[str], stdin=subprocess.DEVNULL) -> subprocess.CompletedProcess:
        """The command run as nobody against the server, with no terminal to
        ask a password on."""
        environment = {"PATH": "/usr/sbin:/usr/bin:/bin", "LC_ALL": "C", "CUPS_SERVER": str(self.server.socket_path)}
        command = controller.as_user(environment, arguments, groups="--groups=lp", user="nobody")
        return subprocess.run(command, stdin=stdin, capture_output=True, text=True, timeout=scaled(60),
                              start_new_session=True)

    def nobody_runs_ippclient(self, arguments: list[str], stdin=subprocess.DEVNULL) -> list[str]:
        """ippclient.py run as nobody with the arguments: its answer's words."""
        result = self.as_nobody([sys.executable, "-B", str(HERE / "ippclient.py"), *arguments], stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def nobody_sends(self, queue: str, user_name: str, *authorization: str) -> list[str]:
        """ippclient.py's Print-Job naming user_name, as nobody, with the
        Authorization line given: its answer's words."""
        with open(self.document, "rb") as document:
            return self.nobody_runs_ippclient([str(self.server.socket_path), queue, user_name, "Report", "-",
                                               *authorization], stdin=document)

    def policies(self, destination: str) -> list[str]:
        """The printer-op-policy values cupsd answers for the destination."""
        http_status, body = ippclient.exchange(str(self.server.socket_path),
                                               ippclient.printer_question(destination, ("printer-op-policy",)))
        self.assertEqual(http_status, 200)
        return [value for _, _, name, value in ippclient.answer_attributes(body) if name == "printer-op-policy"]

    def test_every_destination_takes_a_local_users_own_job_and_refuses_one_naming_another(self):
        # A printer any local user has cupsd make takes the machine's
        # policy too.
        made = self.nobody_runs_ippclient(["--create-local-printer", "found", "ipp://127.0.0.1:8631/ipp/print",
                                           str(self.server.socket_path), controller.USER])
        self.assertEqual(made, ["200", "0x0000"])
        for destination in ("pmon", "trans", "team", "found"):
            with self.subTest(destination=destination):
                self.assertEqual(self.policies(destination), ["authenticated"])
        jobs_before = len(self.server.jobs())
        for queue in ("pmon", "trans", "team", "parked"):
            with self.subTest(queue=queue):
                with open(self.document, "rb") as document:
                    named = self.as_nobody(["lp", "-d", queue, "-U", VICTIM], stdin=document)
                self.assertEqual((named.returncode, named.stderr.strip()), (1, REFUSED_BY_LP))
                self.assertEqual(self.nobody_sends(queue, VICTIM), HTTP_UNAUTHORIZED)
                self.assertEqual(self.nobody_sends(queue, VICTIM, f"PeerCred {VICTIM}"), HTTP_UNAUTHORIZED)
        self.assertEqual(len(self.server.jobs()), jobs_before, "cupsd made a job of a refused request")
        own = controller.submit_as_user(self.server, "team", self.document, "Report")
        self.assertEqual(self.server.wait_for_job(own), "completed", self.server.backend_lines(own, "ERROR"))
        self.assertEqual(self.peers.printed_users(), [controller.USER])

    def test_a_job_its_owner_rewrote_prints_as_its_owner_once_root_moves_it(self):
        # The request names the victim, but the credentials are nobody's:
        # cupsd makes the job nobody's. The stopped queue keeps it.
        words = self.nobody_sends("parked", VICTIM, f"PeerCred {controller.USER}")
        self.assertEqual(words[:2], ["200", "0x0000"], words)
        job = int(words[2])
        # The owner's rewrite of where its job was sent, with its socket's
        # credentials, as cupsd asks them of the job's owner.
        rewritten = self.nobody_runs_ippclient(["--set-job", str(job),
                                                "--job-attribute=printer-uri=uri:ipp://localhost/printers/pmon",
                                                str(self.server.socket_path), controller.USER,
                                                f"PeerCred {controller.USER}"])
        self.assertEqual(rewritten, ["200", "0x0000"])
        self.server.move_job(job, "pmon")
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.peers.printed_users(), [controller.USER])


if __name__ == "__main__":
    scenario.run(PROGRAMS)
