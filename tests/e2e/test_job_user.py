#!/usr/bin/env python3
"""Whose job it is where cupsd did not check who submitted it. An ordinary
user (nobody) names another account with `lp -U` at destinations whose
policy is cupsd's default: a class over a queue that does authenticate
(each backend's), and a zvtrans queue made by hand without the policy.
Neither backend charges the named account: the job is held, with one line
that names the destination and the lpadmin command that mends it, before
the printer, the routing daemon or that account's login controller hears
of it. A class that authenticates prints its submitter's own job. The
administrator's single-user key, TrustUnauthenticatedQueues, brings back
the old behaviour (the CUPS user stands, a title's "@user:" does not),
but only from a preferences file that root alone may write. A scheduler
slow to answer the policy question is waited for inside the job (each
backend run as cupsd runs it, against a scheduler peer's socket): only a
policy it names holds the job with the lpadmin command. A job forged under
the default policy stays held once the administrator has mended the policy
as the line says, whether cupsd releases it at its job-hold-until, root
releases it, or root moves it onto a queue that authenticates: cupsd
accepted it before the destination changed, or on another destination.
Nor does what a submitter plants in its own job count: a second copy of
time-at-creation or printer-uri in its request (cupsd keeps it beside its
own), a printer-uri its "owner" rewrote before root moved the job, a
policy root edited in printers.conf while cupsd was stopped, or a user
name the owner set under another letter case, which cupsd takes for the
job's user once it starts without its job cache.

Arguments: the paths of the built zvpmon and zvtrans. Needs root (cupsd,
setpriv) and the accounts nobody and daemon; the peers listen on the
product's fixed ports, so it runs in a private network namespace."""

import json
import os
import pwd
import subprocess
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from forgery import DOCUMENT, PMON_URI, TRANS_URI, VICTIM  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("zvpmon", "zvtrans", "ZarvelinSetupHelper")
GET_JOB_ATTRIBUTES = 0x0009
[ZVPMON, ZVTRANS, SETUP_HELPER] = scenario.take_programs(PROGRAMS)
BASE_PREFS = "TEBSysNameMode = 3\nDNSMachineID = ws-071.example\n"
HELD_STATES = ("pending-held",) + cupsharness.FINAL_JOB_STATES
IGNORED_AT_CLASS = ("@user: in the title is ignored and the job prints as 'root': the queue's printer-op-policy "
                    "is 'default', not 'authenticated', so cupsd did not check who submitted the job")


def held_line(kind: str, name: str, user: str) -> str:
    """The line of a job held at a destination under the default policy,
    quotes escaped as cupsd's log shows them."""
    line = (f"Job held: {kind} '{name}' does not authenticate who submits (printer-op-policy 'default'), "
            f"so the job's user '{user}' is not believed; mend it with 'lpadmin -p {name} "
            "-o printer-op-policy=authenticated' and print again"
                  " (cancel its jobs, never move them: cupsd cannot show where a moved job came from)")
    return line.replace("'", "\\'")


def cannot_check(what: str, user: str) -> str:
    """The line of a job whose user nothing cupsd says can vouch for any
    more, quotes escaped as cupsd's log shows them."""
    line = f"Job held: {what}, so the user '{user}' who sent it cannot be checked; print it again"
    return line.replace("'", "\\'")


def unseen_line(queue: str, user: str, job: int) -> str:
    """The line of a job accepted before cupsd's restart on a queue where
    no job ran under the cupsd that accepted it, quotes escaped."""
    line = ("Job held: the job was accepted before cupsd last started and its destinations' settings were written "
            f"since, and no job ran on queue '{queue}' under the cupsd that accepted it to show that they were not "
            f"edited while cupsd was stopped, so the user '{user}' who sent it cannot be checked; print it again, "
            "or, once an administrator who knows that nobody edited its printer-op-policy in printers.conf meanwhile "
            f"has confirmed it with 'sudo /usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper confirm-destination "
            f"{queue}', release it with 'lp -i {job} -H resume' (or cancel it).")
    return line.replace("'", "\\'")


def admission_line(reason: str, user: str) -> str:
    """The line of a job whose user a policy mended since (or another
    destination) cannot vouch for."""
    return cannot_check(f"the job was accepted {reason}", user)


def own_credentials(user: str) -> list[str]:
    """The Authorization line of nobody's socket when the user named is
    nobody itself, which a queue that authenticates asks for; none else."""
    return ["PeerCred nobody"] if user == "nobody" else []


def changed_since(queue: str) -> str:
    return f"before the settings of queue '{queue}' last changed (or in the same second)"


class JobUser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scenario.scratch_folder("zv-e2e-job-user-", cls.addClassCleanup)
        cls.prefs = cls.work / "root" / controller.PREFS
        controller.lay_out_product_tree(cls.work / "root", BASE_PREFS, scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.work / "root")}))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        # The member queues authenticate, as the set-up utility makes them.
        cls.server.add_queue("pmon", PMON_URI)
        cls.server.add_queue("trans", TRANS_URI)
        cls.server.add_class("pmon_class", ["pmon"], op_policy=None)
        cls.server.add_class("trans_class", ["trans"], op_policy=None)
        cls.server.add_class("checked_class", ["pmon"])
        cls.server.add_queue("trans_bare", TRANS_URI, op_policy=None)
        cls.document = cls.work / "document.ps"
        cls.document.write_bytes(DOCUMENT)

    def setUp(self):
        self.write_prefs("")
        self.peer_folder = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.peer_folder))
        # The victim's own login controller, which would take the job (and
        # cancel it at once): nobody's job must never reach it.
        self.peers.start_lpr_printing_and_refusing_controller(VICTIM)

    def write_prefs(self, extra: str, owner: str = "root", mode: int = 0o644) -> None:
        self.prefs.write_text(BASE_PREFS + extra)
        account = pwd.getpwnam(owner)
        os.chown(self.prefs, account.pw_uid, account.pw_gid)
        self.prefs.chmod(mode)

    def submit(self, queue: str, claimed_user: str | None = VICTIM, title: str = "Report",
               options: tuple[str, ...] = ()) -> int:
        """The document printed by nobody, naming claimed_user with -U."""
        return controller.submit_as_user(self.server, queue, self.document, title, options, claimed_user=claimed_user)

    def assert_held(self, job: int, line: str) -> None:
        self.assertEqual(self.server.wait_for_job(job, states=HELD_STATES), "pending-held",
                         self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [line])
        self.assertEqual(self.server.backend_exit_status(job), 3)

    def assert_held_on_run(self, job: int, run: int, line: str) -> None:
        """The job's run-th backend run held it with line."""
        self.server.wait_for(lambda: self.server.backend_runs(job) >= run, f"run {run} of the backend of job {job}")
        self.assertEqual(self.server.wait_for_job(job, states=HELD_STATES), "pending-held",
                         self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_lines(job, "ERROR")[run - 1:], [line])
        self.assertEqual(self.server.backend_exit_status(job), 3)

    def mend(self, queue: str) -> None:
        """What the held line advises."""
        self.server.change_queue(queue, "-o", "printer-op-policy=authenticated")

    def change_toner(self, queue: str) -> None:
        """A state change, which cupsd writes into printers.conf itself."""
        self.server.disable(queue, reason="toner change")
        self.server.enable(queue)

    def assert_completed(self, job: int) -> None:
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))

    def run_against_scheduler(self, program: Path, uri: str, queue: str, answers: list[str],
                              jobs: tuple[str, ...] = ("accepted",), job_user: str = VICTIM) -> list[str]:
        """The backend run as cupsd runs it for VICTIM's job 7 on `queue`, its
        policy question answered by a scheduler peer as `answers` say and its
        job question as `jobs` say, naming job_user as the job's; the
        backend's status lines, its exit status last."""
        socket_path = self.peer_folder / "cups.sock"
        name = f"scheduler-{program.name}-{'-'.join(answers)}-{'-'.join(jobs)}-{job_user}"
        self.peers.start(name, "ipp_scheduler.py", ["--socket", str(socket_path), "--answers", json.dumps(answers),
                                                    "--jobs", json.dumps(list(jobs)), "--user", job_user])
        env = {k: v for k, v in os.environ.items() if k != "CLASS"}
        env.update(ZV_ROOT=str(self.work / "root"), CUPS_SERVER=str(socket_path), PRINTER=queue)
        result = subprocess.run([uri, "7", VICTIM, "Report", "1", "", str(self.document)], executable=program,
                                env=env, capture_output=True, text=True, timeout=scaled(60))
        questions = [r for r in self.peers.log(name) if r.get("event") == "question"]
        self.peers.stop(name)
        for question in questions:
            if question["operation"] == GET_JOB_ATTRIBUTES:
                self.assertEqual((question["printer-uri"], question["job-id"], question["requested"]),
                                 ("ipp://localhost/", 7, ["all"]))
            else:
                self.assertEqual((question["printer-uri"], question["requested"]),
                                 (f"ipp://localhost/printers/{queue}",
                                  ["printer-op-policy", "printer-config-change-time"]))
        return result.stderr.splitlines() + [result.returncode]

    def test_a_scheduler_slow_to_answer_is_waited_for_and_only_a_policy_it_names_brings_the_mend(self):
        gave_up = ("ERROR: The job's user 'daemon' could not be checked at queue '{}': the print scheduler (cupsd) "
                   "did not answer for 2 s (the connection closed before the whole answer). The job is held: start "
                   "the service, then release it with 'lp -i 7 -H resume' (or cancel it).")
        waited = "INFO: Waiting for the print scheduler (cupsd) (no whole answer in time); next try in 1 s"
        for program, uri, queue in ((ZVPMON, PMON_URI, "pmon"), (ZVTRANS, TRANS_URI, "trans")):
            with self.subTest(program=program.name):
                lines = self.run_against_scheduler(program, uri, queue, ["default"])
                self.assertEqual(lines, ["ERROR: " + held_line("queue", queue, VICTIM).replace("\\'", "'"), 3])
                self.write_prefs("LocalServiceWaitLimit = 2\n")
                lines = self.run_against_scheduler(program, uri, queue, ["close"])
                self.assertEqual([line for line in lines if str(line).startswith("ERROR")], [gave_up.format(queue)])
                self.assertEqual(lines[-1], 3)
                self.assertFalse(self.peers.refusing_controller_asked())
                # Silent past one attempt's limit (5 s), then the policy: the job goes on.
                self.write_prefs("LocalServiceWaitLimit = 30\n")
                lines = self.run_against_scheduler(program, uri, queue, ["silent", "authenticated"])
                self.assertIn(waited, lines)
                self.assertFalse([line for line in lines if "held" in str(line)], lines)
        self.assertEqual(self.peers.printed_users(), [VICTIM])
        self.assertTrue(self.peers.refusing_controller_asked())

    def test_what_the_scheduler_says_of_the_job_decides_under_a_policy_that_authenticates(self):
        untold = ("ERROR: Job held: cupsd did not say when and where it accepted the job at queue '{}' ({}), so the "
                  "job's user 'daemon' is not believed")
        ambiguous = "cupsd's answer is ambiguous: it names {}"
        reasons = [
            (("absent",), VICTIM, "cupsd refused the question with IPP status 0x0406"),
            (("user-case",), VICTIM, ambiguous.format("Job-Originating-User-Name in another letter case")),
            (("user-twice",), VICTIM, ambiguous.format("job-originating-user-name more than once")),
            (("no-user",), VICTIM, "the IPP answer names no job-originating-user-name"),
        ]
        other_user = cannot_check("cupsd's record of the job names its user 'nobody', not 'daemon'", VICTIM)
        for program, uri, queue in ((ZVPMON, PMON_URI, "pmon"), (ZVTRANS, TRANS_URI, "trans")):
            cases = [(("before",), VICTIM, "ERROR: " + admission_line(changed_since(queue), VICTIM)),
                     (("accepted",), "nobody", "ERROR: " + other_user)]
            cases += [(jobs, job_user, untold.format(queue, reason)) for jobs, job_user, reason in reasons]
            for jobs, job_user, line in cases:
                with self.subTest(program=program.name, jobs=jobs, job_user=job_user):
                    lines = self.run_against_scheduler(program, uri, queue, ["authenticated"], jobs, job_user)
                    self.assertEqual(lines, [line.replace("\\'", "'"), 3])
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_destination_that_did_not_authenticate_holds_a_job_naming_another_user(self):
        cases = [
            ("pmon_class", VICTIM, "Report", held_line("class", "pmon_class", VICTIM)),
            # Root's "@user:" is as easy to forge there as any other name.
            ("pmon_class", "root", f"@user:{VICTIM} Forged", held_line("class", "pmon_class", "root")),
            ("trans_class", VICTIM, "Report", held_line("class", "trans_class", VICTIM)),
            ("trans_bare", VICTIM, "Report", held_line("queue", "trans_bare", VICTIM)),
        ]
        for queue, claimed, title, line in cases:
            with self.subTest(queue=queue, claimed=claimed):
                self.assert_held(self.submit(queue, claimed, title), line)
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_job_that_waited_for_its_time_while_the_policy_was_mended_is_held(self):
        queues = {"pmon_waited": PMON_URI, "trans_waited": TRANS_URI}
        for queue, uri in queues.items():
            self.server.add_queue(queue, uri, op_policy=None)
        # cupsd releases a job held until a time of day (UTC) itself, within
        # seconds of that time.
        until = time.strftime("%H:%M:%S", time.gmtime(time.time() + scaled(4)))
        jobs = {queue: self.submit(queue, options=(f"job-hold-until={until}",)) for queue in queues}
        for queue in queues:
            self.mend(queue)
        self.assertEqual([self.server.job_state(job) for job in jobs.values()], ["pending-held"] * 2,
                         "the mend came before cupsd released the jobs")
        for queue, job in jobs.items():
            with self.subTest(queue=queue):
                self.assert_held_on_run(job, 1, admission_line(changed_since(queue), VICTIM))
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_held_job_released_by_root_after_the_mend_is_held_again_and_a_new_one_prints(self):
        queue = "pmon_released"
        self.server.add_queue(queue, PMON_URI, op_policy=None)
        job = self.submit(queue)
        self.assert_held_on_run(job, 1, held_line("queue", queue, VICTIM))
        self.mend(queue)
        self.server.release_job(job)
        self.assert_held_on_run(job, 2, admission_line(changed_since(queue), VICTIM))
        self.assert_completed(self.submit(queue, claimed_user=None))
        self.assertEqual(self.peers.printed_users(), [controller.USER])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_job_moved_onto_a_queue_that_authenticates_is_held(self):
        # The default policy's queue takes the job and starts none; "pmon"
        # has not changed since long before the job.
        parked = "pmon_parked"
        self.server.add_queue(parked, PMON_URI, op_policy=None)
        self.server.disable(parked)
        job = self.submit(parked)
        self.server.move_job(job, "pmon")
        self.assert_held_on_run(job, 1, admission_line("on another destination than queue 'pmon'", VICTIM))
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def nobody_sends(self, arguments: list[str]) -> list[str]:
        """ippclient.py run as nobody against the server, the document on
        its standard input: its answer's words."""
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
        command = controller.as_user(environment, [sys.executable, "-B", str(HERE / "ippclient.py"), *arguments],
                                     groups="--groups=lp", user="nobody")
        with open(self.document, "rb") as document:
            result = subprocess.run(command, stdin=document, capture_output=True, text=True, timeout=scaled(60))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def plant(self, queue: str, planted: list[str], user: str = VICTIM) -> int:
        """A job of user's (VICTIM's unless given), held until root releases
        it, sent to queue by nobody with the attributes planted in its job
        group; nobody's own (user "nobody") with its socket's credentials,
        which a queue that authenticates asks for."""
        options = [f"--job-attribute={a}" for a in ["job-hold-until=keyword:indefinite", *planted]]
        words = self.nobody_sends([*options, str(self.server.socket_path), queue, user, "Report", "-",
                                   *own_credentials(user)])
        self.assertEqual(words[:2], ["200", "0x0000"], words)
        return int(words[2])

    def test_a_job_that_planted_its_own_times_and_uris_is_held_after_the_mend(self):
        # cupsd keeps the second copy of each, and lists a time to come
        # before its own; its job-printer-uri it keeps alone.
        future = int(time.time()) + 3600
        uri = "ipp://localhost/printers/pmon"
        cases = {
            "time-at-creation": [f"time-at-creation=integer:{future}"] * 2,
            "printer-uri": [f"printer-uri=uri:{uri}", f"job-printer-uri=uri:{uri}", f"printer-uri=uri:{uri}",
                            f"job-printer-uri=uri:{uri}", f"time-at-creation=integer:{future}"],
        }
        for name, planted in cases.items():
            with self.subTest(planted=name):
                queue = f"pmon_{name.replace('-', '_')}"
                self.server.add_queue(queue, PMON_URI, op_policy=None)
                job = self.plant(queue, planted)
                self.mend(queue)
                self.server.release_job(job)
                line = (f"Job held: cupsd did not say when and where it accepted the job at queue '{queue}' "
                        f"(cupsd's answer is ambiguous: it names {name} more than once), so the job's user "
                        f"'{VICTIM}' is not believed")
                self.assert_held_on_run(job, 1, line.replace("'", "\\'"))
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_what_an_owner_set_in_another_letter_case_is_not_believed_after_cupsd_started_without_its_job_cache(self):
        # cupsd refuses Set-Job-Attributes of its own lower-case names but
        # looks names up in any letter case: the owner's attribute takes the
        # place of cupsd's own. Started without its job cache, cupsd reads
        # the job's user and destination from the first of each name in any
        # letter case.
        renamed = f"Job-Originating-User-Name=name:{VICTIM}"
        ambiguous = "cupsd's answer is ambiguous: it names {} in another letter case"
        moved = "ipp://localhost/printers/trans"
        cases = [
            # nobody's own job: cupsd's own name is gone, the respelt one
            # shows only in an answer of all the job's attributes.
            ("trans", "nobody", [], [renamed], "trans", ambiguous.format("Job-Originating-User-Name")),
            # A copy under cupsd's own name, planted with the job, is then
            # the one the answer names, and the one cupsd reads.
            ("pmon", "nobody", [f"job-originating-user-name=name:{VICTIM}"], [renamed], "pmon",
             ambiguous.format("Job-Originating-User-Name")),
            # A job naming VICTIM where nothing checked who sent it comes
            # back on a queue that authenticates, and the answer names that
            # queue alone: no administrator moved it.
            ("trans_bare", VICTIM, [], [f"printer-uri=uri:{moved}", f"Job-Printer-Uri=uri:{moved}"], "trans",
             ambiguous.format("Job-Printer-Uri")),
        ]
        # cupsd writes a queue's state change of an earlier case into
        # printers.conf when it stops, which would hold the jobs for that:
        # stopped once before them, it has nothing left to write.
        self.server.restart()
        cupsharness.wait_for_the_next_second()
        jobs = [self.plant(queue, planted, user) for queue, user, planted, _, _, _ in cases]
        for job, (_, user, _, changed, _, _) in zip(jobs, cases):
            words = self.nobody_sends(["--set-job", str(job), *[f"--job-attribute={a}" for a in changed],
                                       str(self.server.socket_path), user, *own_credentials(user)])
            self.assertEqual(words, ["200", "0x0000"])
        self.server.restart(keep_job_cache=False)
        for job in jobs:
            self.server.release_job(job)
        for job, (sent_to, _, _, _, queue, reason) in zip(jobs, cases):
            with self.subTest(sent_to=sent_to):
                line = (f"Job held: cupsd did not say when and where it accepted the job at queue '{queue}' "
                        f"({reason}), so the job's user '{VICTIM}' is not believed")
                self.assert_held_on_run(job, 1, line.replace("'", "\\'"))
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_job_whose_owner_rewrote_its_printer_uri_is_held_after_a_move_onto_a_queue_that_authenticates(self):
        retired = "trans_retired"
        self.server.add_queue(retired, TRANS_URI, op_policy=None)
        job = self.submit(retired)
        self.assert_held_on_run(job, 1, held_line("queue", retired, VICTIM))
        # Whoever names the user owns the job under the default policy.
        words = self.nobody_sends(["--set-job", str(job), "--job-attribute=printer-uri=uri:ipp://localhost/printers/"
                                   "trans", str(self.server.socket_path), VICTIM])
        self.assertEqual(words, ["200", "0x0000"])
        self.server.move_job(job, "trans")
        self.server.release_job(job)
        self.assert_held_on_run(job, 2, cannot_check("the job was held before as not believed, and cupsd cannot show "
                                                     "where it was accepted (it may have been moved since)", VICTIM))
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_jobs_queued_across_a_restart_after_cupsd_saved_its_own_settings_print_once(self):
        # cupsd rewrites printers.conf itself while it runs: after a state
        # change, and after a local printer that any user may have it make.
        def local_printer(queue: str) -> None:
            words = self.nobody_sends(["--create-local-printer", f"lobby_{queue}", "ipp://192.0.2.7/ipp/print",
                                       str(self.server.socket_path), "nobody"])
            self.assertEqual(words[:1], ["200"], words)

        queued = {}
        for queue, write in (("pmon_toner", self.change_toner), ("pmon_local", local_printer)):
            self.server.add_queue(queue, PMON_URI)
            # A job printed there shows its settings under the cupsd of now.
            self.assert_completed(self.submit(queue, claimed_user=None))
            queued[queue] = [self.submit(queue, claimed_user=None, options=("job-hold-until=indefinite",))
                             for _ in range(2)]
            write(queue)
        # cupsd counts a job of the second it started in as one it took.
        cupsharness.wait_for_the_next_second()
        self.server.restart()
        for queue, jobs in queued.items():
            for job in jobs:
                with self.subTest(queue=queue, job=job):
                    self.server.release_job(job)
                    self.assert_completed(job)
                    self.assertEqual(self.server.backend_runs(job), 1)
        self.assertEqual(self.peers.printed_users(), [controller.USER] * 6)
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_the_notes_of_held_jobs_go_once_cupsd_no_longer_keeps_them(self):
        notes = self.work / "root" / controller.NOTES
        jobs = [self.submit("trans_bare") for _ in range(5)]
        for job in jobs:
            self.assert_held(job, held_line("queue", "trans_bare", VICTIM))
        kept = jobs[-1]

        def notes_of_the_jobs() -> list[Path]:
            return sorted(note for job in jobs for note in (notes / "unbelieved").glob(f"{job}-*"))

        unbelieved = notes_of_the_jobs()
        self.assertEqual(len(unbelieved), 5)
        # cupsd keeps a job it cancelled, whose owner may still restart it.
        for job in jobs[:-1]:
            self.server.cancel_job(job)
        self.server.restart(forget_jobs=jobs[:-1])
        # An hour on, as a run first asks about a note; the other tests'
        # notes stay newer.
        for note in unbelieved:
            os.utime(note, (time.time() - 3700,) * 2)
        for _ in range(2):
            self.assert_completed(self.submit("pmon", claimed_user=None))
        self.assertEqual([note.name for note in notes_of_the_jobs()],
                         [note.name for note in unbelieved if note.name.startswith(f"{kept}-")])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_job_on_a_queue_no_run_saw_prints_once_an_administrator_confirms_its_settings(self):
        queue = "pmon_unseen"
        self.server.add_queue(queue, PMON_URI)
        job = self.submit(queue, claimed_user=None, options=("job-hold-until=indefinite",))
        self.change_toner(queue)
        # cupsd counts a job of the second it started in as one it took.
        cupsharness.wait_for_the_next_second()
        self.server.restart()
        self.server.release_job(job)
        self.assert_held_on_run(job, 1, unseen_line(queue, controller.USER, job))
        # What the line asks of the administrator, then of the user.
        environment = dict(os.environ, CUPS_SERVER=str(self.server.socket_path), ZV_ROOT=str(self.work / "root"))
        confirmed = subprocess.run([str(SETUP_HELPER), "confirm-destination", queue], env=environment,
                                   capture_output=True, text=True, timeout=scaled(60))
        self.assertEqual((confirmed.returncode, confirmed.stdout),
                         (0, f"The settings of '{queue}' (printer-op-policy 'authenticated') are confirmed: its "
                             "held jobs may be released.\n"), confirmed.stderr)
        self.server.release_job(job)
        self.assert_completed(job)
        self.assertEqual(self.server.backend_runs(job), 2)
        self.assertEqual(self.peers.printed_users(), [controller.USER])

    def test_a_policy_edited_in_the_queues_file_while_cupsd_was_stopped_holds_a_job_sent_before(self):
        queue = "pmon_edited"
        self.server.add_queue(queue, PMON_URI, op_policy=None)
        # A run has seen the queue's settings as they were.
        self.assert_held(self.submit(queue), held_line("queue", queue, VICTIM))
        job = self.submit(queue, options=("job-hold-until=indefinite",))
        self.server.stop()
        printers = self.server.root / "conf" / "printers.conf"
        text = printers.read_text()
        start = text.index(f"<Printer {queue}>")
        end = text.index("</Printer>", start)
        self.assertIn("OpPolicy default\n", text[start:end])
        printers.write_text(text[:start] + text[start:end].replace("OpPolicy default\n", "OpPolicy authenticated\n")
                            + text[end:])
        # No administrator edits the file within the second the job came in,
        # and the cupsd of that second counts as the one that took the job.
        cupsharness.wait_for_the_next_second()
        self.server.restart()
        self.server.release_job(job)
        self.assert_held_on_run(job, 1, unseen_line(queue, VICTIM, job))
        self.assertEqual(self.peers.printed_users(), [])
        self.assertFalse(self.peers.refusing_controller_asked())

    def test_a_class_that_authenticates_prints_its_submitters_own_job(self):
        self.assert_completed(self.submit("checked_class", claimed_user=None))
        self.assertEqual(self.peers.printed_users(), [controller.USER])

    def test_the_single_user_key_counts_only_from_a_file_root_alone_may_write(self):
        key = "TrustUnauthenticatedQueues = true\n"
        for owner, mode, believed in (("nobody", 0o644, False), ("root", 0o666, False), ("root", 0o644, True)):
            with self.subTest(owner=owner, mode=oct(mode)):
                self.write_prefs(key, owner, mode)
                pmon = self.submit("pmon_class")
                trans = self.submit("trans_bare")
                if not believed:
                    self.assert_held(pmon, held_line("class", "pmon_class", VICTIM))
                    self.assert_held(trans, held_line("queue", "trans_bare", VICTIM))
                    continue
                # As before the rule: the CUPS user stands, and stands alone.
                self.assert_completed(pmon)
                self.assert_completed(trans)
                forged = self.submit("pmon_class", "root", f"@user:{VICTIM} Forged")
                self.assert_completed(forged)
                self.assertEqual(self.server.backend_lines(forged, "WARNING"), [IGNORED_AT_CLASS.replace("'", "\\'")])
        self.assertEqual(self.peers.printed_users(), [VICTIM, "root"])
        self.assertTrue(self.peers.refusing_controller_asked())


if __name__ == "__main__":
    scenario.run(PROGRAMS)
