#!/usr/bin/env python3
"""The send backend zvtrans under a private cupsd, with the peers in place
of the outside services: the login controller of the job's user, the
shared-engine service with its relay, and the routing server. A job printed
with `lp` must arrive at the routing server byte for byte, with the account,
release key and job information that the login controller answered; a user
who cancels sends nothing; a relay that is down, or whose port another account
holds, is waited for inside the job, which then prints once. On a queue
with the error policy stop-printer, a cause that belongs to one user (no
login controller, a refused login) holds or cancels that user's job alone:
the queue stays enabled and the next job prints. Programs of one user that
take the connections on the pipe ports and never answer hold that user's
job within one search, and another user's job behind it then prints. A job
that cupsd runs again after a restart, or that was held when its relay was
lost and then released, is charged once, and a job given another user's
job-uuid cancels nothing of that user's job; nor does one for which code
running as lp left a note naming that user's server job. Under root's
TrustUnauthenticatedQueues, a job that names another user on a queue that
does not authenticate waits for that user's controller alone: it leaves no
note that holds the user's own jobs at once. The service and
the relay's keys file hold the site's own keys: the backend's token is
accepted, and none that an ordinary user mints from what it can read.

Arguments: the paths of the built zvtrans, zvpmon and login controller
(the last two only read, as an ordinary user reads programs). The peers listen on the product's
fixed ports, so the scenario runs inside a private network namespace
(tests/netns-run). cupsd needs root."""

import hashlib
import json
import math
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
import timescale  # noqa: E402
from peerset import PeerSet  # noqa: E402
from squatter import Squatter  # noqa: E402

PROGRAMS = ("zvtrans", "zvpmon", "ZarvelinLoginController")
[ZVTRANS, ZVPMON, CONTROLLER] = scenario.take_programs(PROGRAMS)
VERSION = scenario.product_version()
TRACE = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVTransport.log"
PREFS = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
QUEUE_URI = "zvtrans://127.0.0.1/Floor%202"
GUARDED = "guarded"  # a queue that a backend failure would stop for everyone
OTHER_QUEUE = "vok3"  # another printer of the same routing server
OPEN_QUEUE = "open"  # cupsd's default policy: any submitter may name any user
VICTIM = "daemon"  # the account a submitter names there
# The pipe client's search before it gives up: 31 scans, 2 s apart.
SEARCH_TIMEOUT = 240
# The whole of that search at most, whatever the ports do: the launch pad
# (7 s), 31 scan intervals of 2 s and one port name answer (30 s).
SEARCH_LIMIT = 99
# From a backend's end to its job's hold in cupsd, on a quiet machine.
HOLD_MARGIN = 3
JOB_INFO = {"Project": "R&D <2024>", "Billing": "4711"}
# Its middle, letters no number or job UUID holds, marks it in any encoding.
RELEASE_KEY = "rk-<zq9137>&secret"


def release(job: int, start: bool = False) -> str:
    """How a held job's line says to print it (the CUPS log shows quotes
    escaped); start: with the advice to start the controller first."""
    how = "start the Login Controller, then release it" if start else "release it"
    return f"The job is held: {how} with \\'lp -i {job} -H resume\\' (or cancel it)."


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def commands(peers: PeerSet, login: str = "login") -> list[tuple[str, dict]]:
    return [(r["command"], r.get("keys", {})) for r in peers.log(login) if r.get("event") == "request"]


class ZVTransQueue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        (cls.root / TRACE).parent.mkdir(parents=True)
        (cls.root / TRACE).touch(mode=0o600)  # as the manual page asks: not for every user to read
        (cls.root / PREFS).parent.mkdir(parents=True)  # the product's folder, as the package leaves it
        cls.engine_keys = scenario.install_package_keys(cls.root, scenario.SITE_ENGINE_KEYS) / "ZVSharedEngineKeys.cfg"
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.add_queue("vok", QUEUE_URI, op_policy="authenticated")
        cls.server.add_queue(GUARDED, QUEUE_URI, error_policy="stop-printer", op_policy="authenticated")
        cls.server.add_queue(OTHER_QUEUE, "zvtrans://127.0.0.1/Floor%203", op_policy="authenticated")
        cls.server.add_queue(OPEN_QUEUE, QUEUE_URI, op_policy=None)

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        self.store = self.work / "store"
        controller.forget_deadline_ends(self.root)

    def start_peers(self, login_answer: list[str], relay: bool = True, login_args: list[str] = ()):
        self.peers.start("routing", "routing_server.py", ["--store", str(self.store)])
        if relay:
            self.start_relay()
        self.start_login("login", login_answer, login_args)

    def start_relay(self):
        """The shared-engine service with the site's keys: those of the
        relay's keys file."""
        self.peers.start("shared_engine", "shared_engine.py", ["--keys", str(self.engine_keys)])

    def start_login(self, name: str, login_answer: list[str], login_args: list[str] = ()):
        answers = list(login_args)
        for answer in login_answer:
            answers += ["--answer", answer]
        self.peers.start(name, "login_controller.py", answers)

    def print_file(self, document: Path, queue: str = "vok") -> tuple[int, str]:
        job = self.server.submit(queue, document, title="Quarterly report")
        return job, self.server.wait_for_job(job)

    def assert_queue_goes_on(self):
        """The queue is still enabled and the next job, of another user
        (nobody) whose controller answers, prints: the held job's user may
        be held a while longer."""
        self.assertTrue(self.server.queue_enabled(GUARDED))
        self.start_other_login("next_login")
        job = controller.submit_as_user(self.server, GUARDED, Path(__file__), "Next report")
        state = self.server.wait_for_job(job)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual([r["sha256"] for r in self.received_jobs()], [sha256(Path(__file__))])

    def start_other_login(self, name: str, args: list[str] = ("--answer", "CancelType=0", "--answer",
                                                               "Account=mallory"), user: str = controller.USER):
        """The login controller of that name of user's (nobody's unless given),
        answering for the account mallory unless args say otherwise."""
        os.chmod(self.work, 0o777)  # the other controller writes its log and ready file there
        self.peers.start(name, "login_controller.py", list(args), user=user)

    def received_jobs(self) -> list[dict]:
        return [json.loads(p.read_text()) for p in sorted(self.store.glob("job-*/job.json"))]

    def start_slow_upload(self, delay: float, other_login: str | None = None) -> tuple[int, Path]:
        """Root's job of 3 MiB uploading slowly (each block from the fourth on
        waits delay seconds), and, given other_login, the user nobody's login
        controller of that name answering for the account mallory: the job and
        its document."""
        script = self.work / "routing.json"
        script.write_text(json.dumps({"faults": [{"on": "/System/VOK/JobSubmissionServices/WriteBinaryJobBuffer",
                                                  "nth": 4, "times": 1000, "action": "delay", "seconds": delay}]}))
        self.peers.start("routing", "routing_server.py", ["--store", str(self.store), "--script", str(script)])
        self.start_relay()
        self.start_login("login", ["CancelType=0", "Account=jdoe"])
        if other_login:
            self.start_other_login(other_login)
        document = self.work / "large.ps"
        document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(3 * 1024 * 1024))
        job = self.server.submit("vok", document, title="Quarterly report")
        blocks = lambda: [r for r in self.peers.log("routing") if r.get("op") == "WriteBinaryJobBuffer"]
        self.server.wait_for(lambda: len(blocks()) >= 10, "the upload under way")
        return job, document

    def test_a_job_cupsd_runs_again_after_a_restart_is_charged_once(self):
        # The server takes the data slowly, so that the restart meets the upload.
        job, document = self.start_slow_upload(0.05)
        self.server.restart()
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        held = [{key: record[key] for key in ("bytes", "ended", "cancelled", "SubmitAccount")}
                for record in self.received_jobs()]
        print(f"\nthe routing server after a cupsd restart mid-upload: {held}", file=sys.stderr)
        charged = [record for record in self.received_jobs() if not record["cancelled"]]
        self.assertEqual(len(charged), 1, held)
        self.assertEqual((charged[0]["sha256"], charged[0]["ended"]), (sha256(document), True))

    def test_a_job_held_when_its_relay_is_lost_is_charged_once_when_released(self):
        # The relay goes while the job uploads: the run can end nothing at
        # the server and holds the job. The run that the release starts ends
        # the server job the held run left, by the note that root kept.
        job, document = self.start_slow_upload(0.05)
        self.peers.stop("shared_engine")
        self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.start_relay()
        controller.release_as_user(self.server, job, user="root")
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        held = [(record["bytes"] == document.stat().st_size, record["ended"], record["cancelled"])
                for record in self.received_jobs()]
        self.assertEqual(sorted(held), [(False, True, True), (True, True, False)])

    def test_a_job_given_another_users_uuid_cancels_nothing_of_that_job(self):
        # Every user may read every job's job-uuid and give it to a job of
        # his own: the user nobody copies root's onto a job of another queue
        # of the same routing server while root's job is still uploading.
        job, document = self.start_slow_upload(timescale.scaled(0.1), "copier_login")
        uuid = self.server.job_uuid(job)
        copy = controller.submit_as_user(self.server, OTHER_QUEUE, Path(__file__), "Copy",
                                         options=(f"job-uuid={uuid}",))
        self.assertEqual(self.server.job_uuid(copy), uuid)
        self.assertEqual(self.server.wait_for_job(copy), "completed", self.server.backend_lines(copy, "ERROR"))
        accounts = lambda: {record["SubmitAccount"]: record for record in self.received_jobs()}
        self.assertLess(accounts()["jdoe"]["bytes"], document.stat().st_size, "root's upload was over")

        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        held = {account: (record["sha256"], record["ended"], record["cancelled"])
                for account, record in accounts().items()}
        self.assertEqual(held, {"jdoe": (sha256(document), True, False),
                                "mallory": (sha256(Path(__file__)), True, False)})

    def test_a_note_planted_as_lp_ends_no_server_job_of_another_user(self):
        # Code running as lp knows the next job's id, the queue and user of
        # the user nobody's coming job and the UUID he will give it: while
        # root's job uploads, it leaves that job a note naming root's server
        # job wherever it can, as a run that cupsd killed would leave it.
        job, document = self.start_slow_upload(timescale.scaled(0.1), "planter_login")
        [victim] = [record["job_id"] for record in self.received_jobs()]
        uuid = "0b1d9e6a-42c7-3a5e-7f10-9c2d4e8b6a31"
        planted = controller.plant_notes_as_lp(self.server, self.root, "zvtrans", OTHER_QUEUE, job + 1, victim, uuid)
        self.assertEqual(planted, {self.server.root / "cache": True, self.root / controller.NOTES: False})
        planter = controller.submit_as_user(self.server, OTHER_QUEUE, Path(__file__), "Copy",
                                            options=(f"job-uuid=urn:uuid:{uuid}",))
        self.assertEqual(planter, job + 1)
        self.assertEqual(self.server.wait_for_job(planter), "completed", self.server.backend_lines(planter, "ERROR"))
        [root_job] = [record for record in self.received_jobs() if record["SubmitAccount"] == "jdoe"]
        self.assertFalse(root_job["cancelled"], "the planted note cancelled root's server job")
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        held = {record["SubmitAccount"]: (record["sha256"], record["ended"], record["cancelled"])
                for record in self.received_jobs()}
        self.assertEqual(held, {"jdoe": (sha256(document), True, False),
                                "mallory": (sha256(Path(__file__)), True, False)})

    def test_a_large_job_arrives_intact_with_its_charging_details(self):
        self.start_peers(["CancelType=0", "Account=jdoe", "AccountType=Personal",
                          f"ReleaseKey={RELEASE_KEY}", f"CombinedJobInfo={json.dumps(JOB_INFO)}"])
        document = self.work / "large.ps"
        document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(5 * 1024 * 1024))
        job, state = self.print_file(document)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertIn("Print job sent", self.server.backend_lines(job, "INFO"))

        [received] = self.received_jobs()
        self.assertEqual(received["sha256"], sha256(document))
        self.assertEqual(received["bytes"], document.stat().st_size)
        self.assertEqual((received["SubmitAccount"], received["SubmitAccountType"], received["Printer"],
                          received["PrintServer"], received["DocumentName"]),
                         ("jdoe", "Personal", "Floor 2", "127.0.0.1", "Quarterly report"))
        self.assertEqual(received["release_key"], RELEASE_KEY)
        self.assertIn("<Project>R&amp;D &lt;2024&gt;</Project>", received["job_information"])
        self.assertIn("<Billing>4711</Billing>", received["job_information"])
        self.assertEqual((received["ended"], received["cancelled"]), (True, False))
        self.assertTrue(all(size <= 32768 for size in received["blocks"]))

        sent = commands(self.peers)
        self.assertEqual([c for c, _ in sent], ["Command_PortName", "Command_Login", "Command_JobID",
                                                "Command_JobDone"])
        self.assertEqual(sent[2][1]["JobID"], str(received["job_id"]))
        self.assertEqual(sent[1][1]["Printer"], "Floor 2")

        # Tracing is on because the trace file exists; secrets stay out of it.
        trace = (self.root / TRACE).read_text(errors="replace")
        self.assertIn(f"zvtrans V{VERSION} started", trace)
        self.assertIn("workstation = '127.0.0.1'.", trace)
        self.assertNotIn("zq9137", trace)

    def test_tokens_an_ordinary_user_mints_from_what_it_can_read_are_refused_and_the_backends_accepted(self):
        # The backend's token, made with the site's keys, is accepted...
        self.start_peers(["CancelType=0", "Account=jdoe"])
        job, state = self.print_file(Path(__file__))
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        relayed = self.peers.log("shared_engine")
        self.assertTrue(relayed and all(r["status"] == 200 and r["token_time"] for r in relayed), relayed)
        # ...and none that the user makes from the programs (as the package
        # installs them, every user may read them: the built files stand in
        # for the harness's root-only copies) and the product tree.
        programs = [str(p) for p in (ZVTRANS, ZVPMON, CONTROLLER) if p is not None]
        self.assertEqual(len(programs), 3, "the e2e test passes zvtrans, zvpmon and the login controller")
        minter = Path(__file__).resolve().parent / "token_minter.py"
        command = controller.as_user({"PATH": "/usr/bin:/bin"}, [sys.executable, "-B", str(minter), str(self.root),
                                                                 *programs])
        result = subprocess.run(command, capture_output=True, text=True, timeout=timescale.scaled(300))
        self.assertEqual(result.returncode, 0, result.stderr)
        minted = json.loads(result.stdout)
        print(f"\nan ordinary user's tokens: {minted}", file=sys.stderr)
        self.assertGreaterEqual(minted["keys"], 1, "the protocol keys file, every user's to read, holds one")
        self.assertGreaterEqual(minted["refused"], 1, "the relay's keys file is root's alone")
        self.assertEqual(minted["statuses"], {"403": minted["tokens"]})
        refused = [r for r in self.peers.log("shared_engine")[len(relayed):]]
        self.assertEqual(len(refused), minted["tokens"])
        self.assertTrue(all(r["token_error"] and r["token_time"] is None for r in refused))

    def test_a_user_cancel_sends_nothing_to_the_server(self):
        self.start_peers(["CancelType=1"])
        job, state = self.print_file(Path(__file__))
        self.assertEqual(state, "completed")
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertIn("Print job cancelled", self.server.backend_lines(job, "INFO"))
        self.assertEqual(self.received_jobs(), [])
        self.assertEqual(self.peers.log("routing"), [])
        self.assertEqual([c for c, _ in commands(self.peers)], ["Command_PortName", "Command_Login"])

    def waiting_lines(self, job: int) -> list[str]:
        return [line for line in self.server.backend_lines(job, "INFO")
                if line.startswith("Waiting for the local shared-engine service (")]

    def await_waiting(self, job: int, text: str = "") -> None:
        """Returns once the job's wait for the relay has said text; fails
        at once when its backend ended instead."""
        said = lambda: any(text in line for line in self.waiting_lines(job))
        self.server.wait_for(lambda: said() or self.server.backend_exit_status(job) is not None,
                             f"the job's wait for the relay to say '{text}'")
        self.assertTrue(said(), self.server.backend_lines(job, "ERROR"))

    def assert_printed_once(self, job: int, document: Path):
        """The job completed in one run of its backend, its data whole at
        the server, started there once, and no job of cupsd was aborted."""
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        runs = [line for line in self.server.log_lines() if line.job_id == job and
                line.text.startswith("Started backend ")]
        self.assertEqual(len(runs), 1, "cupsd ran the backend again")
        self.assertEqual([(r["sha256"], r["ended"], r["cancelled"]) for r in self.received_jobs()],
                         [(sha256(document), True, False)])
        self.assertEqual([j.state for j in self.server.jobs() if j.state == "aborted"], [])
        self.assertEqual([c for c, _ in commands(self.peers)], ["Command_PortName", "Command_Login", "Command_JobID",
                                                                "Command_JobDone"])

    def test_a_relay_down_longer_than_cupsds_retries_is_waited_for_and_the_job_prints_once(self):
        # Down past JobRetryLimit x JobRetryInterval (2 x 2 s): a job left to
        # cupsd's retries would be aborted by then.
        self.start_peers(["CancelType=0", "Account=jdoe"], relay=False)
        job = self.server.submit("vok", Path(__file__), title="Quarterly report")
        down = time.monotonic()
        self.await_waiting(job, "next try in 4 s")  # the third try
        time.sleep(max(0.0, 6 - (time.monotonic() - down)))
        self.start_relay()
        self.assert_printed_once(job, Path(__file__))
        self.assertIn("nothing answers at 127.0.0.1:4940", self.waiting_lines(job)[0])

    def test_a_relay_port_another_account_held_is_waited_for_and_the_job_prints_once(self):
        self.start_peers(["CancelType=0", "Account=jdoe"], relay=False)
        with Squatter(self.work, [4940], "record") as squatter:
            squatter.await_ports()
            job = self.server.submit("vok", Path(__file__), title="Quarterly report")
            self.await_waiting(job)
        self.assertEqual(squatter.received(), 0, "bytes reached another account's socket")
        self.start_relay()
        self.assert_printed_once(job, Path(__file__))
        self.assertIn("The local service at 127.0.0.1:4940 is held by uid 65534 (nobody)", self.waiting_lines(job)[0])

    def test_a_cancel_while_the_relay_is_waited_for_ends_the_job_at_once(self):
        self.start_peers(["CancelType=0", "Account=jdoe"], relay=False)
        job = self.server.submit("vok", Path(__file__), title="Quarterly report")
        self.await_waiting(job)
        cancelled = time.monotonic()
        self.server.cancel_job(job)
        self.server.wait_for(lambda: self.server.backend_exit_status(job) is not None, "the backend to end")
        ended = time.monotonic() - cancelled
        print(f"\nthe backend ended {ended:.3f} s after the cancel", file=sys.stderr)
        self.assertLess(ended, timescale.scaled(1), "the wait went on after the cancel")
        self.assertEqual(self.server.wait_for_job(job), "canceled")
        # Its own SIGTERM handler ended it (cupsd no longer logs its lines).
        self.assertEqual(self.server.backend_exit_status(job), 0)
        cancel = [keys for command, keys in commands(self.peers) if command == "Command_JobCancel"]
        self.assertEqual([(keys["ErrorCode"], keys["Message"]) for keys in cancel], [("0", "User cancelled print job")])
        # Only the connection that finds this machine's address reached it.
        self.assertEqual([r for r in self.peers.log("routing") if r.get("event") != "connection-without-request"], [])

    def test_a_user_without_a_login_controller_is_held_and_the_queue_goes_on(self):
        # The only controller is another user's: it answers "PortNameOK" with
        # FALSE, so the job's user has none.
        self.start_peers(["CancelType=0"], login_args=["--user", "someone-else"])
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        state = self.server.wait_for_job(job, timeout=SEARCH_TIMEOUT, states=("pending-held",))
        self.assertEqual(state, "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        # The CUPS log shows quotes escaped.
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["Unable to connect to Login Controller of user \\'root\\'. " + release(job, start=True)])
        self.assertEqual(self.peers.log("routing"), [])
        self.assert_queue_goes_on()

    def test_a_job_believed_only_by_the_single_user_key_leaves_no_note_that_holds_the_named_users_jobs(self):
        prefs = self.root / PREFS
        prefs.write_text("TrustUnauthenticatedQueues = true\n")
        self.addCleanup(prefs.unlink)
        self.start_peers(["CancelType=0"])
        # nobody names daemon, who has no controller, where cupsd checks no submitter.
        forged = controller.submit_as_user(self.server, OPEN_QUEUE, Path(__file__), "Forged", claimed_user=VICTIM)
        self.assertEqual(self.server.wait_for_job(forged, timeout=SEARCH_TIMEOUT, states=("pending-held",)),
                         "pending-held")
        self.assertEqual(self.server.backend_lines(forged, "ERROR"),
                         [f"Unable to connect to Login Controller of user \\'{VICTIM}\\'. " + release(forged, True)])

        # daemon's own job, once its controller runs, is asked for, not held at once.
        self.start_other_login("victim_login", ["--answer", "CancelType=0", "--answer", f"Account={VICTIM}"],
                               user=VICTIM)
        own = controller.submit_as_user(self.server, "vok", Path(__file__), "Own report", user=VICTIM)
        state = self.server.wait_for_job(own, states=("pending-held",) + cupsharness.FINAL_JOB_STATES)
        self.assertEqual(state, "completed", self.server.backend_lines(own, "ERROR"))
        self.assertEqual([(r["SubmitAccount"], r["sha256"]) for r in self.received_jobs()],
                         [(VICTIM, sha256(Path(__file__)))])

    def test_an_unanswered_prompt_holds_that_job_alone_and_the_queue_goes_on(self):
        prefs = self.root / PREFS
        prefs.parent.mkdir(parents=True, exist_ok=True)
        prefs.write_text("LoginAnswerTimeout = 2\n")
        self.addCleanup(prefs.unlink)
        # The user walked away from the prompt.
        self.start_peers(["CancelType=0"], login_args=["--delay", "600"])
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        state = self.server.wait_for_job(job, timeout=60, states=("pending-held",))
        self.assertEqual(state, "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["No answer from Login Controller of user \\'root\\': the print prompt went unanswered "
                          "for 2 s. " + release(job)])
        self.assertEqual(self.peers.log("routing"), [])
        self.assert_queue_goes_on()

    def test_a_controller_that_holds_the_job_holds_it_with_its_reason_and_the_queue_goes_on(self):
        # A cause the user can mend (a full home): held, not cancelled.
        self.start_peers(["CancelType=3", "Message=There is no space left in /home/root/.cache.\nFree some."])
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        state = self.server.wait_for_job(job, states=("pending-held",))
        self.assertEqual(state, "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["Login Controller of user \\'root\\' could not prepare the job: There is no space left in "
                          "/home/root/.cache. Free some. " + release(job)])
        [login] = [keys for command, keys in commands(self.peers) if command == "Command_Login"]
        self.assertEqual(login.get("CupsJobID"), str(job))
        self.assertEqual(self.peers.log("routing"), [])
        self.assert_queue_goes_on()

    def test_an_answer_that_trickles_in_holds_the_job_at_the_answer_limit(self):
        # The controller sends its answer a byte every half second, each
        # well within the limit: the whole answer must still come within it.
        limit = math.ceil(timescale.scaled(3))
        prefs = self.root / PREFS
        prefs.parent.mkdir(parents=True, exist_ok=True)
        prefs.write_text(f"LoginAnswerTimeout = {limit}\n")
        self.addCleanup(prefs.unlink)
        self.start_peers(["CancelType=0"], login_args=["--on-login", "trickle", "--trickle-interval", "0.5"])
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        self.server.wait_for(lambda: "Command_Login" in [c for c, _ in commands(self.peers)], "the job's request")
        asked = time.monotonic()
        state = self.server.wait_for_job(job, timeout=3 + HOLD_MARGIN, states=("pending-held",))
        waited = time.monotonic() - asked
        self.assertEqual(state, "pending-held")
        self.assertGreaterEqual(waited, limit - 0.5, "held before the limit")
        self.assertLessEqual(waited, limit + timescale.scaled(HOLD_MARGIN), "held long after the limit")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["No answer from Login Controller of user \\'root\\': the print prompt went unanswered "
                          f"for {limit} s. " + release(job)])
        trickled = lambda: [r for r in self.peers.log("login") if r.get("event") == "trickled"]
        self.server.wait_for(trickled, "the controller to find the backend gone")
        self.assertTrue(0 < trickled()[0]["bytes"] < trickled()[0]["of"], trickled())
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_an_answer_too_long_for_any_answer_holds_the_job_and_says_so(self):
        # The controller announces a body of over 1 MiB and sends none.
        self.start_peers(["CancelType=0"], login_args=["--on-login", "oversize"])
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        state = self.server.wait_for_job(job, states=("pending-held",))
        self.assertEqual(state, "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["No answer from Login Controller of user \\'root\\': its answer was refused as longer "
                          "than the 65536 bytes an answer may have. " + release(job)])
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_pipe_ports_held_by_another_account_hold_the_job_within_the_launch_wait(self):
        # nobody listens on every port a controller could take and never
        # accepts: a connect to any of them would wait for minutes.
        with Squatter(self.work, list(range(1950, 1961)), "hold") as squatter:
            squatter.await_ports()
            job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
            state = self.server.wait_for_job(job, timeout=45, states=("pending-held",))
        self.assertEqual(state, "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        [error] = self.server.backend_lines(job, "ERROR")
        self.assertIn("other accounts hold every port its controller could use (uid 65534 (nobody): 1950-1960)",
                      error)
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_silent_pipe_ports_of_one_user_delay_another_users_job_behind_by_one_search_at_most(self):
        # nobody takes every connection to the ports root's controller left
        # free, reads, and never answers: all that nobody's own jobs find.
        # Three of them come first; the first waits out its search, and the
        # other two are held at once with its line.
        self.start_peers(["CancelType=0", "Account=jdoe"])
        with Squatter(self.work, list(range(1951, 1961)), "record") as squatter:
            squatter.await_ports()
            submitted = time.monotonic()
            stalled = [controller.submit_as_user(self.server, GUARDED, Path(__file__), f"Stall {n}") for n in range(3)]
            job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
            state = self.server.wait_for_job(job, timeout=SEARCH_LIMIT + 30)
            waited = time.monotonic() - submitted
            self.assertGreater(squatter.received(), 0, "nobody's ports were not tried for nobody's job")
        print(f"\nroot's job behind three of nobody's jobs on silent pipe ports waited {waited:.1f} s", file=sys.stderr)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertLessEqual(waited, SEARCH_LIMIT + timescale.scaled(HOLD_MARGIN + 15))
        lines = self.held_lines(stalled)
        self.assertRegex(lines[0], r"^Unable to connect to Login Controller of user \\'nobody\\': a program of that "
                                   r"user took the connection on port 19[56]\d and did not answer in time\. ")
        self.assertEqual(lines, [lines[0]] * 3, "the later jobs are held with the line of the one that waited")
        connected = [r for r in self.peers.log("login") if r.get("event") == "connected"]
        self.assertEqual(len(connected), 1, "root's controller was asked for nobody's job")
        self.assertEqual([r["sha256"] for r in self.received_jobs()], [sha256(Path(__file__))])
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_a_controller_that_takes_a_users_jobs_and_never_answers_delays_another_users_job_by_one_wait(self):
        # nobody's controller takes each job and never answers: the first of
        # nobody's three jobs waits out the answer wait, the other two are
        # held at once with its line, and root's job behind them prints.
        limit = math.ceil(timescale.scaled(8))
        prefs = self.root / PREFS
        prefs.write_text(f"LoginAnswerTimeout = {limit}\n")
        self.addCleanup(prefs.unlink)
        self.start_peers(["CancelType=0", "Account=jdoe"])
        self.start_other_login("silent", ["--delay", "600"])
        submitted = time.monotonic()
        stalled = [controller.submit_as_user(self.server, GUARDED, Path(__file__), f"Stall {n}") for n in range(3)]
        job = self.server.submit(GUARDED, Path(__file__), title="Quarterly report")
        state = self.server.wait_for_job(job, timeout=3 * limit + 30)
        waited = time.monotonic() - submitted
        print(f"\nroot's job behind three of nobody's jobs whose controller never answers waited {waited:.1f} s",
              file=sys.stderr)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertLessEqual(waited, limit + timescale.scaled(HOLD_MARGIN + 5), "more than one answer wait")
        self.assertEqual(self.held_lines(stalled),
                         ["No answer from Login Controller of user \\'nobody\\': the print prompt went unanswered "
                          f"for {limit} s. " + release("ID")] * 3)
        asked = [keys for command, keys in commands(self.peers, "silent") if command == "Command_Login"]
        self.assertEqual([keys.get("CupsJobID") for keys in asked], [str(stalled[0])], "asked again for a later job")
        self.assertEqual([r["sha256"] for r in self.received_jobs()], [sha256(Path(__file__))])

    def held_lines(self, jobs: list[int]) -> list[str]:
        """Each held job's one ERROR line, its job id written as ID; a job
        held at once never said it was connecting."""
        lines = []
        for job in jobs:
            self.assertEqual(self.server.wait_for_job(job, timeout=30, states=("pending-held",)), "pending-held")
            self.assertEqual(self.server.backend_exit_status(job), 3)
            [error] = self.server.backend_lines(job, "ERROR")
            lines.append(error.replace(f"lp -i {job} ", "lp -i ID "))
        for job in jobs[1:]:
            self.assertNotIn("Connecting to Login Controller", self.server.backend_lines(job, "INFO"), job)
        return lines

    def test_a_refused_login_cancels_that_job_and_the_queue_goes_on(self):
        self.start_peers(["CancelType=99"])
        job, state = self.print_file(Path(__file__), GUARDED)
        self.assertEqual(state, "canceled")
        self.assertEqual(self.server.backend_exit_status(job), 5)
        self.assertIn("Print job cancelled because of error", self.server.backend_lines(job, "INFO"))
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        self.assertEqual(self.peers.log("routing"), [])
        self.assert_queue_goes_on()


if __name__ == "__main__":
    scenario.run(PROGRAMS)
