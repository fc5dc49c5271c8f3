#!/usr/bin/env python3
"""The capture backend zvpmon under a private cupsd: its discovery line, the
printer-command filter, a device URI it cannot parse, a job without a
routing daemon, and, with the peers in place of the outside services (the
local routing daemon on 127.0.0.1:2938, the login controller of the job's
user, a raw TCP and an LPR printer), the tracked job and the passthrough
jobs with their faults. Every failure gives CUPS one "ERROR:" line that
names its cause; a cancel is reported as a cancel; on a queue with the
error policy stop-printer, a cause that belongs to one user (a login
controller that fails, a refused login) holds or cancels that job alone. A
routing daemon that is down, or whose port another account holds, is
waited for inside the job's one run, which a cancel ends at once and which
holds the job at the wait's limit. A job that cupsd runs again ends its
earlier run's registration, a run killed mid-upload (which cupsd counts as
printed) has its registration ended by the next job, and a note that code
running as lp leaves for its own next job ends none of another user's.

Argument: the path of the built zvpmon. It runs as root (mode 0700), with
ZV_ROOT pointing at a product tree of the test's own that holds the
preferences and the trace file (whose presence switches tracing on). The
peers listen on the product's fixed ports, so the scenario runs inside a
private network namespace (tests/netns-run). cupsd needs root."""

import hashlib
import json
import os
import pwd
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from squatter import Squatter  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("zvpmon",)
[ZVPMON] = scenario.take_programs(PROGRAMS)
GOOD_URI = "zvpmon://127.0.0.1:9100/P1//HP/M1/0"
UNABLE = "Unable to print job to printer"
URI_FORM = ("The device URI does not have the form "
            "zvpmon://address:port/printer/queue/manufacturer/model/hold-port-open")
GUARDED = "guarded"  # a queue that a backend failure would stop for everyone
OTHER_QUEUE = "raw3"  # another printer of the same daemon
WORKSTATION = "ws-042.example"
CAP_NET_BIND_SERVICE = 10  # the kernel's capability number
PREFS_TEXT = f"IgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = {WORKSTATION}\n"
SHORT_WAIT = 2  # seconds: LocalServiceWaitLimit where a job's wait is meant to end
WAITING = "Waiting for the local print routing service"
NO_CONNECTION = "no connection on 127.0.0.1:2938"
# Longer than cupsd's retries of a job that asks for them would last
# (JobRetryLimit x JobRetryInterval of the harness: 2 x 2 s): real seconds,
# since they are measured against cupsd's own clock.
DAEMON_DOWN = 10.0
PORT_TAKEN = 6.0
HOLDER = "The local service at 127.0.0.1:2938 is held by uid 65534 (nobody)"


class ZVPMonQueues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        # No routing daemon ever answers here: a job's wait for it is short.
        controller.lay_out_backend_tree(cls.root, PREFS_TEXT + f"LocalServiceWaitLimit = {SHORT_WAIT}\n",
                                        scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.document = cls.root / "document.ps"
        cls.document.write_bytes(b"%!PS-Adobe-3.0\nshowpage\n")

    def trace(self) -> str:
        return (self.root / controller.ZVPMON_TRACE).read_text(errors="replace")

    def run_job(self, queue: str, uri: str, title: str) -> tuple[int, str]:
        self.server.add_queue(queue, uri)
        job = self.server.submit(queue, self.document, title=title)
        return job, self.server.wait_for_job(job)

    def test_discovery_lists_the_zvpmon_scheme(self):
        devices = {d.uri: d for d in self.server.devices()}
        self.assertIn("zvpmon", devices)
        found = devices["zvpmon"]
        self.assertEqual((found.device_class, found.make_and_model, found.info),
                         ("network", "Unknown", "Zarvelin Document Accounting"))

    def test_printer_command_job_completes_without_error(self):
        job, state = self.run_job("commands", GOOD_URI, "Supplies Levels")
        self.assertEqual(state, "completed")
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        self.assertIn("'Ignoring Printer Command print job.'", self.trace())

    def test_job_on_a_malformed_device_uri_is_aborted_with_the_cause(self):
        # No field after the model, or nothing of the form at all.
        for queue, uri, reason in (("malformed", "zvpmon://10.0.0.5:515/P1/lpq/HP/M1", "Can't get Model"),
                                   ("nonsense", "zvpmon://nonsense", "Can't get Printer IP")):
            job, state = self.run_job(queue, uri, "Report")
            self.assertEqual(state, "aborted", uri)
            self.assertEqual(self.server.backend_exit_status(job), 1, uri)
            self.assertEqual(self.server.backend_lines(job, "ERROR"), [URI_FORM], uri)
            self.assertIn(f"'{reason} - exiting.'", self.trace())

    def test_ordinary_job_without_a_routing_daemon_waits_for_it_and_is_held_at_the_limit(self):
        self.server.add_queue("ordinary", GOOD_URI)
        job = self.server.submit("ordinary", self.document, title="Quarterly report")
        self.addCleanup(self.server.cancel_job, job)
        self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held")
        # One run: the wait was inside the job, not in cupsd's retries.
        self.assertEqual(self.server.backend_exit_status(job), 3)
        # cupsd logs the queue's reason among the INFO lines: cleared last.
        info = self.server.backend_lines(job, "INFO")
        self.assertIn(f"{WAITING} ({NO_CONNECTION}); next try in 1 s", info)
        self.assertEqual(info[-1:], ["STATE: -connecting-to-device"])
        # The CUPS log shows quotes escaped.
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         [f"{UNABLE}: the local print routing service did not answer for {SHORT_WAIT} s "
                          f"({NO_CONNECTION}). The job is held: start the service, then release it with "
                          f"\\'lp -i {job} -H resume\\' (or cancel it)."])
        self.assertIn("'Can't connect to TEB.'", self.trace())
        self.assertRegex(self.trace(), r"m_ulLastErrorCode = \d+")

    def test_password_of_the_device_uri_never_reaches_the_trace(self):
        # cupsd hands the full URI to the backend in DEVICE_URI; the password
        # stands where the port belongs, so the URI is refused at once.
        _, state = self.run_job("secret", "zvpmon://jdoe:s3cr3tpw@127.0.0.1:9100/P1//HP/M1/0", "Report")
        self.assertEqual(state, "aborted")
        trace = self.trace()
        self.assertIn("DEVICE_URI=zvpmon://jdoe:***@127.0.0.1:9100/P1//HP/M1/0", trace)
        self.assertNotIn("s3cr3tpw", trace)


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def spooled_in(pid: int, folder: Path) -> int:
    """The bytes of the file the process holds open in the folder, named or
    not; 0 while it holds none."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(f"{folder}/"):
                return os.stat(f"/proc/{pid}/fd/{fd}").st_size
    except OSError:
        pass
    return 0


def lpr_text(text: str, limit: int) -> str:
    """A title as an LPR control-file line carries it: without control
    characters, cut to the line's limit in bytes."""
    clean = re.sub(r"[\x00-\x1f\x7f]", "", text).encode()
    return clean[:limit].decode(errors="ignore")


class ZVPMonJobs(unittest.TestCase):
    """Jobs through the routing-daemon, login-controller and printer peers."""

    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        controller.lay_out_backend_tree(cls.root, PREFS_TEXT, scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.server.add_queue("raw", "zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", op_policy="authenticated")
        cls.server.add_queue("lpr", "zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0", op_policy="authenticated")
        cls.server.add_queue(GUARDED, "zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", error_policy="stop-printer",
                             op_policy="authenticated")
        cls.server.add_queue(OTHER_QUEUE, "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0", op_policy="authenticated")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        self.jobs = self.work / "jobs"
        self.printed = self.work / "printed"
        self.jobs.mkdir()
        self.printed.mkdir()

    def start_daemon(self, script: dict):
        path = self.work / "daemon.json"
        path.write_text(json.dumps(script))
        self.peers.start("daemon", "routing_daemon.py", ["--script", str(path), "--jobs-dir", str(self.jobs)])

    def start_login(self, answers: list[str], args: list[str] = (), name: str = "login"):
        args = list(args)
        for answer in answers:
            args += ["--answer", answer]
        self.peers.start(name, "login_controller.py", args)

    def start_printer(self, mode: str, port: int, script: dict | None = None):
        args = ["--mode", mode, "--port", str(port), "--out", str(self.printed)]
        if script is not None:
            path = self.work / "printer.json"
            path.write_text(json.dumps(script))
            args += ["--script", str(path)]
        self.peers.start("printer", "printer_peer.py", args)

    def events(self, peer: str, event: str) -> list[dict]:
        return [r for r in self.peers.log(peer) if r.get("event") == event]

    def login_commands(self) -> list[tuple[str, dict]]:
        return [(r["command"], r.get("keys", {})) for r in self.events("login", "request")]

    def document(self, size: int) -> Path:
        path = self.work / "job.bin"
        path.write_bytes(os.urandom(size))
        return path

    def print_file(self, queue: str, document: Path, title: str = "Quarterly report") -> tuple[int, str]:
        job = self.server.submit(queue, document, title=title)
        return job, self.server.wait_for_job(job)

    def trace(self) -> str:
        return (self.root / controller.ZVPMON_TRACE).read_text(errors="replace")

    def assert_nothing_tracked(self):
        for event in ("job_registered", "metadata", "piece", "job_stored"):
            self.assertEqual(self.events("daemon", event), [], event)
        self.assertEqual(self.login_commands(), [])

    def waiting_lines(self, job: int) -> list[str]:
        return [line for line in self.server.backend_lines(job, "INFO") if line.startswith(WAITING)]

    def await_waiting(self, job: int, text: str = WAITING) -> None:
        """Until the job says that it waits for the daemon, with `text` in
        the line, in its first run (a run that ended fails at once)."""
        self.server.wait_for(lambda: any(text in line for line in self.waiting_lines(job)) or
                             self.server.backend_exit_status(job) is not None, "the job's wait for the daemon")
        self.assertIsNone(self.server.backend_exit_status(job), self.server.backend_lines(job, "ERROR"))

    def test_an_account_that_takes_the_daemons_port_hears_nothing_and_the_job_prints_once_the_daemon_is_back(self):
        # The daemon answers "not ready" long enough to be stopped between two
        # of the backend's requests; nobody, spinning on its port, takes it at
        # once, and would answer that the printer takes jobs directly.
        self.start_daemon({"tracking": {"not_ready": 100}})
        self.start_login(["CancelType=0", "Account=jdoe"])
        self.start_printer("raw", 9100)
        document = self.document(4096)
        job = self.server.submit("raw", document)
        self.server.wait_for(lambda: self.events("daemon", "tracking"), "the daemon's first not-ready answer")
        with Squatter(self.work, [2938], "record") as squatter:
            self.peers.stop("daemon")
            squatter.await_ports()
            taken = time.monotonic()
            # The job waits for the daemon, as for one that is down, naming
            # the holder, in its first run.
            self.await_waiting(job, HOLDER)
            time.sleep(max(0.0, taken + PORT_TAKEN - time.monotonic()))
            self.assertIsNone(self.server.backend_exit_status(job), self.server.backend_lines(job, "ERROR"))
            self.assertEqual(squatter.received(), 0, "bytes reached another account's socket")
        self.start_daemon({})
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual(stored["sha256"], sha256(document.read_bytes()))
        self.assertEqual(list(self.printed.iterdir()), [], "the job went to the printer unaccounted")

    def test_a_tracked_job_is_registered_charged_and_uploaded_whole(self):
        self.start_daemon({})
        self.start_login(["CancelType=0", "Account=jdoe", "AccountType=Personal", "ReleaseKey=rk-4711",
                          'CombinedJobInfo={"Project": "R&D"}', "Document=Board minutes"])
        document = self.document(600000)
        job, state = self.print_file("raw", document)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "INFO")[-4:],
                         ["Connecting to Login Controller", "Registering print job", "Print job registered",
                          "Sending job data"])

        [registered] = self.events("daemon", "job_registered")
        self.assertEqual(registered["printer"], "Floor 2")
        [key] = self.events("daemon", "release_key_set")
        self.assertEqual((key["vok_job_id"], key["length"]), (registered["vok_job_id"], len("rk-4711")))
        [info] = self.events("daemon", "job_info_added")
        self.assertEqual(info["vok_job_id"], registered["vok_job_id"])
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual((stored["guid"], stored["size"], stored["sha256"]),
                         (registered["guid"], 600000, sha256(document.read_bytes())))
        pieces = [p["length"] for p in self.events("daemon", "piece")]
        self.assertEqual(pieces, [262144, 262144, 75712, 0])  # the last one the end mark
        [metadata] = self.events("daemon", "metadata")
        self.assertEqual((metadata["fields"]["documentname"], metadata["fields"]["printeruri"],
                          metadata["fields"]["printserver"]),
                         ("Board minutes", "socket://127.0.0.1:9100", WORKSTATION))

        sent = self.server.wait_for(lambda: len(self.login_commands()) >= 4 and self.login_commands(),
                                    "the login controller's four commands")
        self.assertEqual([c for c, _ in sent], ["Command_PortName", "Command_Login", "Command_JobID",
                                                "Command_JobDone"])
        self.assertEqual(sent[1][1]["Server"], "127.0.0.1")
        self.assertEqual(sent[2][1]["JobID"], str(registered["vok_job_id"]))
        self.assertEqual(self.events("printer", "connected"), [])
        self.assertNotIn("rk-4711", self.trace())

    def test_a_refused_registration_cancels_the_job_with_the_daemons_code(self):
        self.start_daemon({"rpc": {"RegisterJob": {"values": {"RetVal": 7, "Message": "Quota spent"}}}})
        self.start_login(["CancelType=0", "Account=jdoe"])
        job, state = self.print_file(GUARDED, self.document(1000))
        self.assertEqual(state, "canceled")
        self.assertEqual(self.server.backend_exit_status(job), 5)
        line = "can't register print job. errCode = 7 errMsg = 'Quota spent'."
        # The CUPS log shows quotes escaped.
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [line.replace("'", "\\'")])
        sent = self.login_commands()
        self.assertEqual([c for c, _ in sent], ["Command_PortName", "Command_Login", "Command_JobCancel"])
        self.assertEqual((sent[2][1]["ErrorCode"], sent[2][1]["Message"]), ("7", f"ERROR: {line}\n"))
        self.assertEqual(self.events("daemon", "piece"), [])
        # One user's spent quota stops nobody else's jobs.
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_passthrough_raw_sends_the_job_byte_identical(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_login(["CancelType=0"])
        self.start_printer("raw", 9100)
        document = self.document(5 * 1024 * 1024)
        job, state = self.print_file("raw", document)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_exit_status(job), 0)
        # A raw printer acknowledges nothing: the job may be done at CUPS
        # before the peer has stored the last bytes it read.
        [received] = self.server.wait_for(lambda: self.events("printer", "file"), "the job at the printer")
        self.assertEqual((received["bytes"], received["sha256"]),
                         (document.stat().st_size, sha256(document.read_bytes())))
        self.assertEqual(Path(received["path"]).read_bytes(), document.read_bytes())
        self.assert_nothing_tracked()
        self.assertEqual(self.notes(), [])

    def test_passthrough_lpr_sends_the_exact_control_file_and_the_data(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_login(["CancelType=0"])
        self.start_printer("lpr", 515)
        title = "Quarterly report " + "x" * 200
        document = self.document(5 * 1024 * 1024)
        job, state = self.print_file("lpr", document, title=title)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        self.assert_lpr_job(document, title)
        self.assert_nothing_tracked()
        self.assertEqual(list((self.server.root / "spool/tmp").glob("zvpmon-*")), [])

    def test_passthrough_lpr_cleans_and_cuts_a_hostile_title(self):
        # cupsd itself does not pass line feeds in a title: the backend is
        # started as cupsd starts it, with the title in argv.
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515)
        title = ("Evil\nHroot\nPmallory\x7f\r\n" + "x" * 300)[:300]
        document = self.document(100000)
        result = self.run_directly("zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0", title, document)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assert_lpr_job(document, title)

    def cupsd_env(self, queue: str, **extra: str) -> dict[str, str]:
        """The environment cupsd gives the backend of a job on `queue`: its
        socket and the queue's name, which the backend asks for the queue's
        policy (an authenticating one here)."""
        return dict(os.environ, ZV_ROOT=str(self.root), CUPS_SERVER=str(self.server.socket_path), PRINTER=queue,
                    **extra)

    def cupsd_job(self, queue: str) -> str:
        """The id of a job of root's that cupsd holds on `queue` and never
        starts: a backend run by hand for it asks cupsd when and where that
        job was accepted, as it would for the job cupsd started it for."""
        held = self.work / "held.ps"
        held.write_bytes(b"%!PS\n")
        return str(self.server.submit(queue, held, options=["job-hold-until=indefinite"]))

    def run_directly(self, uri: str, title: str, document: Path) -> subprocess.CompletedProcess:
        queue = "lpr" if "/lpq/" in uri else "raw"
        return subprocess.run([uri, self.cupsd_job(queue), "root", title, "1", "", str(document)], executable=ZVPMON,
                              env=self.cupsd_env(queue), capture_output=True, text=True, timeout=scaled(60))

    def assert_lpr_job(self, document: Path, title: str):
        files = {f["kind"]: f for f in self.events("printer", "file")}
        self.assertEqual((files["data"]["bytes"], files["data"]["sha256"]),
                         (document.stat().st_size, sha256(document.read_bytes())))
        data_name = files["data"]["name"]
        control = Path(files["control"]["path"]).read_text()
        self.assertEqual(control, f"H{WORKSTATION}\nProot\nJ{lpr_text(title, 99)}\nl{data_name}\n"
                                  f"U{data_name}\nN{lpr_text(title, 132)}\n")
        [command] = [c for c in self.events("printer", "command") if c["step"] == "receive-job"]
        self.assertEqual(command["queue"], "lpq")

    def test_an_lpr_acknowledgement_of_one_aborts_the_job(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515, {"otherwise": {"acks": {"receive-job": 1}}})
        job, state = self.print_file("lpr", self.document(1000))
        self.assertEqual(state, "aborted")
        self.assertEqual(self.server.backend_exit_status(job), 1)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         [f"{UNABLE}: the printer at 127.0.0.1 did not take the job"])
        self.assertEqual([f for f in self.events("printer", "file") if f["kind"] == "data"], [])
        self.assertEqual(list((self.server.root / "spool/tmp").glob("zvpmon-*")), [])

    def test_sigterm_in_the_middle_of_a_passthrough_job_ends_it(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515, {"otherwise": {"acks": {"data-file": "silence"}}})
        job = self.server.submit("lpr", self.document(1024 * 1024), title="Report")
        self.server.wait_for(lambda: self.events("printer", "file"), "the control file at the printer")
        self.server.cancel_job(job)
        self.assertEqual(self.server.wait_for_job(job), "canceled")
        spool = self.server.root / "spool/tmp"
        # The silent printer would hold the job for minutes: only SIGTERM
        # ends the wait this soon.
        self.server.wait_for(lambda: not list(spool.glob("zvpmon-*")), "the spool folder removed", timeout=10)

    def test_a_cancel_at_every_stage_of_an_lpr_job_leaves_nothing_in_the_printer_s_spool(self):
        # One connection a stage, each held there until the cancel: the
        # acknowledgement of the receive-job line or of the control file
        # not yet given, the data file half read by a printer that stalls,
        # the data file whole (the job handed to the socket) and its
        # acknowledgement not yet given.
        hold = {"hold": scaled(120)}
        # Between two steps of a job the printer accepted the backend sends
        # LPR's abort; before the printer accepted the receive-job line, where
        # the abort would be a command of its own, and in the middle of the
        # data file it resets the connection.
        stages = [("before the control file", {"acks": {"receive-job": hold}}, "ack", False),
                  ("after the control file", {"acks": {"control-file": hold}}, "ack", True),
                  ("in the data file", {"stall_data_after": 65536, "read_size": 65536}, "stalled", False),
                  ("after the data file", {"acks": {"data-file": hold}}, "ack", True)]
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        spool = self.work / "printer-spool"
        spool.mkdir()
        script = self.work / "printer.json"
        script.write_text(json.dumps([rule for _, rule, _, _ in stages]))
        self.peers.start("printer", "printer_peer.py", ["--mode", "lpr", "--port", "515", "--out", str(self.printed),
                                                        "--spool", str(spool), "--receive-buffer", "65536",
                                                        "--script", str(script)])
        document = self.document(8 * 1024 * 1024)
        for number, (stage, rule, held, aborted) in enumerate(stages, start=1):
            with self.subTest(stage=stage):
                job = self.server.submit("lpr", document, title="Report")
                self.server.wait_for(lambda: [r for r in self.events("printer", held) if r["job"] == number and
                                              (held != "ack" or isinstance(r["answer"], dict))],
                                     f"the printer held {stage}")
                self.server.cancel_job(job)
                self.assertEqual(self.server.wait_for_job(job), "canceled")
                [ended] = self.server.wait_for(lambda: [r for r in self.events("printer", "job") if r["job"] == number],
                                               f"the printer's end of the job cancelled {stage}")
                self.assertEqual((ended["spooled"], ended["aborted"]), (False, aborted), ended)
                self.assertEqual(list(spool.iterdir()), [])

    # cupsd runs zvpmon as root: the daemon peer notes who the backend is
    # while it waits for the first answer it will parse.
    def test_a_tracked_job_reads_its_first_answer_as_lp_without_capabilities(self):
        self.assert_first_answer_read_as_lp("raw", {}, None, 0)

    def test_a_raw_passthrough_job_reads_its_first_answer_as_lp_without_capabilities(self):
        self.assert_first_answer_read_as_lp("raw", {"tracking": {"mode": "Passthrough"}}, ("raw", 9100), 0)

    def test_an_lpr_job_reads_its_first_answer_as_lp_keeping_only_the_reserved_ports(self):
        self.assert_first_answer_read_as_lp("lpr", {"tracking": {"mode": "Passthrough"}}, ("lpr", 515),
                                            1 << CAP_NET_BIND_SERVICE)

    def test_a_tracked_job_on_an_lpr_queue_gives_up_the_reserved_ports_before_the_login_controller(self):
        self.assert_first_answer_read_as_lp("lpr", {}, None, 1 << CAP_NET_BIND_SERVICE)
        [client] = self.events("login", "client")
        lp = pwd.getpwnam("lp").pw_uid
        self.assertEqual(client["rights"], {"uid": [lp] * 4, "cap_eff": f"{0:016x}"})

    def assert_first_answer_read_as_lp(self, queue: str, script: dict, printer: tuple | None, capabilities: int):
        self.start_daemon(script)
        self.start_login(["CancelType=0", "Account=jdoe"])
        if printer:
            self.start_printer(*printer)
        job, state = self.print_file(queue, self.document(1000))
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        first = self.events("daemon", "client")[0]
        lp = pwd.getpwnam("lp").pw_uid
        self.assertEqual(first["rights"], {"uid": [lp] * 4, "cap_eff": f"{capabilities:016x}"})

    def test_a_cancel_stops_the_lpr_spool_of_endless_data_at_once_and_leaves_no_file(self):
        # Started as cupsd starts it, with data that never ends: /dev/zero,
        # and a pipe that gives some and then stalls without closing.
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        for source in ("zeros", "stalling pipe"):
            for signal_number in (signal.SIGTERM, signal.SIGKILL):
                with self.subTest(source=source, signal=signal_number.name):
                    self.assert_cancelled_spool_leaves_nothing(source, signal_number)

    def assert_cancelled_spool_leaves_nothing(self, source: str, signal_number: int):
        spool = self.server.root / "spool/tmp"
        before = set(spool.iterdir())
        data = "/dev/zero"
        if source != "zeros":
            data = str(self.work / f"pipe-{signal_number}")
            os.mkfifo(data)
            # Read and write: opening never waits, and the pipe never ends.
            writer = os.open(data, os.O_RDWR)
            self.addCleanup(os.close, writer)
            threading.Thread(target=os.write, args=(writer, b"%" * 300000), daemon=True).start()
        env = self.cupsd_env("lpr", TMPDIR=str(spool))
        backend = subprocess.Popen(["zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0", self.cupsd_job("lpr"), "root",
                                    "Report", "1", "", data], executable=ZVPMON, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(backend.kill)
        # Signalled once data flows, long before endless zeros reach the
        # spool's limit, however fast the machine.
        self.server.wait_for(lambda: spooled_in(backend.pid, spool) > 0, "data in the spool")
        backend.send_signal(signal_number)
        sent = time.monotonic()
        try:
            _, err = backend.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail("the backend went on after the signal")
        self.assertLess(time.monotonic() - sent, 1.0)
        if signal_number == signal.SIGTERM:
            self.assertEqual((backend.returncode, err), (0, "INFO: Print job cancelled\n"))
        self.assertEqual(set(spool.iterdir()), before)

    def with_prefs(self, extra: str, base: str = PREFS_TEXT):
        """The shared preferences `base` with `extra` added, for this test only."""
        prefs = self.root / controller.PREFS
        self.addCleanup(prefs.write_text, PREFS_TEXT)
        prefs.write_text(base + extra)

    def run_lpr_backend(self, data: str, tmpdir: str, tmpfs_mib: int = 0) -> subprocess.CompletedProcess:
        """zvpmon on the LPR queue as cupsd starts it, its data from `data`;
        with tmpfs_mib, TMPDIR is a file system of that size of its own."""
        uri = "zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0"
        command = [uri, self.cupsd_job("lpr"), "root", "Report", "1", "", data]
        env = self.cupsd_env("lpr", TMPDIR=tmpdir)
        if tmpfs_mib:
            lp = pwd.getpwnam("lp").pw_uid
            script = f'mount -t tmpfs -o size={tmpfs_mib}m,uid={lp},mode=0700 tmpfs "$TMPDIR" && exec -a "$0" "$@"'
            return subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c", script, uri,
                                   ZVPMON, *command[1:]], env=env, capture_output=True, text=True, timeout=scaled(60))
        return subprocess.run(command, executable=ZVPMON, env=env, capture_output=True, text=True,
                              timeout=scaled(60))

    def test_an_lpr_job_beyond_the_spool_s_bound_ends_with_one_error_naming_it(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515)
        # zvpmon spools as lp, after it gave up root.
        spool = scenario.scratch_folder("zv-e2e-spool-", self.addCleanup)
        os.chown(spool, pwd.getpwnam("lp").pw_uid, -1)
        # Data that never ends, from a character device as from a pipe.
        # A job beyond the limit can never print as it is: cancelled, not
        # tried again by a retry-job policy.
        cases = [("the preference's limit", 2, 0, "the job is larger than the 2 MiB that LPR jobs from a pipe may "
                                                   "spool (preference LPRSpoolLimitMB)", 5),
                 ("the free space", 500, 70, f"not enough free space in {spool} to spool the job (", 1)]
        for name, limit, tmpfs_mib, cause, status in cases:
            with self.subTest(bound=name):
                self.with_prefs(f"LPRSpoolLimitMB = {limit}\n")
                result = self.run_lpr_backend("/dev/zero", str(spool), tmpfs_mib)
                errors = [line for line in result.stderr.splitlines() if line.startswith("ERROR:")]
                self.assertEqual(len(errors), 1, result.stderr)
                self.assertTrue(errors[0].startswith(f"ERROR: {UNABLE}: {cause}"), errors[0])
                self.assertEqual(result.returncode, status, errors[0])
        self.assertEqual(self.events("printer", "connected"), [])
        self.assertEqual(list(spool.iterdir()), [])

    def test_an_lpr_job_from_a_file_argument_goes_without_a_spool(self):
        # A file of five times the spool's limit, and no folder to spool in.
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515)
        self.with_prefs("LPRSpoolLimitMB = 1\n")
        document = self.document(5 * 1024 * 1024)
        result = self.run_lpr_backend(str(document), str(self.work / "no-such-folder"))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        [data] = [f for f in self.events("printer", "file") if f["kind"] == "data"]
        self.assertEqual((data["bytes"], data["sha256"]), (document.stat().st_size, sha256(document.read_bytes())))

    def test_the_workstation_s_name_is_looked_up_only_after_root_was_given_up(self):
        # No DNSMachineID: the name is the host's canonical one. In a host
        # and mount namespace of its own, the host is "zvprobe", its hosts
        # file names it, and a stand-in for /bin/hostname notes who ran it.
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("lpr", 515)
        self.with_prefs("", base="IgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\n")
        probe = scenario.scratch_folder("zv-e2e-probe-", self.addCleanup)
        probe.chmod(0o1777)
        record = probe / "ran-as"
        stand_in = probe / "hostname"
        stand_in.write_text(f"#!/bin/sh\nid -u >> {record}\necho stand-in.example\n")
        stand_in.chmod(0o755)
        uri = "zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0"
        script = ('hostname zvprobe && mount --bind "$1" /etc/hosts && mount --bind "$2" /bin/hostname && '
                  'shift 2 && exec -a "$0" "$@"')
        document = self.document(1000)
        # Where the hosts file does not name the host, its name is the host
        # name itself.
        for lines, name in (("127.0.1.1 zvprobe.example.test zvprobe\n", "zvprobe.example.test"), ("", "zvprobe")):
            with self.subTest(name=name):
                hosts = probe / "hosts"
                hosts.write_text("127.0.0.1 localhost\n" + lines)
                hosts.chmod(0o644)
                result = subprocess.run(["unshare", "--uts", "--mount", "--propagation", "private", "bash", "-c",
                                         script, uri, str(hosts), str(stand_in), ZVPMON, self.cupsd_job("lpr"), "root",
                                         "Report", "1", "", str(document)],
                                        env=self.cupsd_env("lpr"), capture_output=True, text=True,
                                        timeout=scaled(60))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                ran_as = record.read_text().split() if record.exists() else []
                self.assertNotIn("0", ran_as)
                [*_, control] = [f for f in self.events("printer", "file") if f["kind"] == "control"]
                self.assertTrue(Path(control["path"]).read_text().startswith(f"H{name}\n"))

    def test_passthrough_raw_takes_its_port_from_the_device_uri(self):
        # Started as cupsd starts it: lpadmin refuses an empty port.
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("raw", 9100)
        self.peers.start("printer9101", "printer_peer.py", ["--mode", "raw", "--port", "9101"])
        document = self.document(1000)
        for port_text, printer, jobs in (("", "printer", 1), ("9101", "printer9101", 1),
                                         ("9101tail", "printer9101", 2)):
            uri = f"zvpmon://127.0.0.1:{port_text}/Floor%202//HP/M1/0"
            result = self.run_directly(uri, "Report", document)
            self.assertEqual((result.returncode, result.stderr), (0, ""), uri)
            files = self.server.wait_for(lambda: len(self.events(printer, "file")) == jobs and
                                         self.events(printer, "file"), f"job {jobs} at {printer}")
            self.assertEqual(files[-1]["sha256"], sha256(document.read_bytes()), uri)

    def notes(self) -> list[Path]:
        """The notes the runs left: a run whose registration ended, or that
        registered nothing, removes its note at its end."""
        return list((self.root / controller.NOTES).glob("zvpmon-attempt-*"))

    def test_a_cancel_in_the_middle_of_an_upload_ends_the_job_at_the_daemon(self):
        # The daemon takes the data slowly, so that the cancel meets the
        # upload: the rest is not sent, and the daemon keeps no half job.
        self.start_daemon({"faults": [{"on": "content", "nth": 2, "times": 100, "action": "delay", "seconds": 0.5}]})
        self.start_login(["CancelType=0", "Account=jdoe"])
        job = self.server.submit("raw", self.document(8 * 262144), title="Report")
        self.server.wait_for(lambda: self.events("daemon", "piece"), "the first piece at the daemon")
        self.server.cancel_job(job)
        self.assertEqual(self.server.wait_for_job(job), "canceled")
        [registered] = self.events("daemon", "job_registered")
        ended = [(e["vok_job_id"], e["disposition"]) for e in self.events("daemon", "job_ended")]
        self.assertEqual(ended, [(registered["vok_job_id"], 1)])
        self.assertEqual(self.events("daemon", "job_stored"), [])
        self.assertLess(len(self.events("daemon", "piece")), 8)
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.notes(), [])
        # The peer may log the last command after the backend has ended.
        sent = self.server.wait_for(lambda: [c for c, _ in self.login_commands()][-1:] == ["Command_JobCancel"]
                                    and self.login_commands(), "Command_JobCancel at the login controller")
        self.assertEqual([c for c, _ in sent], ["Command_PortName", "Command_Login", "Command_JobID",
                                                "Command_JobCancel"])
        self.assertEqual(sent[-1][1].get("ErrorCode", "0"), "0")

    def test_a_job_cupsd_runs_again_after_a_restart_keeps_one_record_at_the_daemon(self):
        # The daemon takes the data slowly, so that the restart meets the
        # upload, and never answers the first end request: the run that
        # cupsd stops cannot end its registration, as one that is killed.
        self.start_daemon({"faults": [{"on": "content", "nth": 2, "times": 1000, "action": "delay", "seconds": 0.2}]})
        self.start_login(["CancelType=0", "Account=jdoe"])
        document = self.document(12 * 262144)
        job = self.server.submit("raw", document, title="Report")
        self.server.wait_for(lambda: len(self.events("daemon", "piece")) >= 3, "the upload under way")
        self.server.restart()
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        first, again = self.events("daemon", "job_registered")
        ended = [(e["vok_job_id"], e["disposition"]) for e in self.events("daemon", "job_ended")]
        print(f"\nthe daemon after a cupsd restart mid-upload: registered {first['vok_job_id']} and "
              f"{again['vok_job_id']}, ended {ended}", file=sys.stderr)
        self.assertEqual(ended, [(first["vok_job_id"], 1)])
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual((stored["guid"], stored["sha256"]), (again["guid"], sha256(document.read_bytes())))
        # The earlier registration ended before the job was registered again.
        order = [r.get("event") for r in self.peers.log("daemon") if r.get("event") in ("job_registered", "job_ended")]
        self.assertEqual(order, ["job_registered", "job_ended", "job_registered"])
        self.assertEqual(self.notes(), [])

    def test_a_run_killed_mid_upload_is_ended_at_the_daemon_by_the_next_job(self):
        # As the machine's operator or the kernel's out-of-memory killer ends it.
        self.assert_killed_run_ended_by_the_next_job(lambda pid: os.kill(pid, signal.SIGKILL))

    def test_a_run_killed_with_its_process_group_is_ended_at_the_daemon_by_the_next_job(self):
        # As cupsd ends a job's processes that a cancel did not stop.
        self.assert_killed_run_ended_by_the_next_job(lambda pid: os.killpg(pid, signal.SIGKILL))

    def assert_killed_run_ended_by_the_next_job(self, kill):
        """cupsd counts a run that SIGKILL ended as a job printed and never
        runs it again: the registration it left open, with part of the data,
        is ended by the next job, on another queue, and its notes go."""
        self.start_daemon({"faults": [{"on": "content", "nth": 2, "times": 1000, "action": "delay",
                                       "seconds": scaled(0.2)}]})
        self.start_login(["CancelType=0", "Account=jdoe"])
        job = self.server.submit("raw", self.document(12 * 262144), title="Report")
        self.server.wait_for(lambda: len(self.events("daemon", "piece")) >= 3, "the upload under way")
        kill(self.server.backend_pid(job))
        self.assertEqual(self.server.wait_for_job(job), "completed")
        self.assertEqual(self.server.backend_exit_status(job), -signal.SIGKILL)
        [killed] = self.events("daemon", "job_registered")
        self.assertEqual((self.events("daemon", "job_ended"), self.events("daemon", "job_stored")), ([], []))
        notes = self.root / controller.NOTES
        name = f"zvpmon-attempt-raw-{job}"
        self.assertIn(notes / name, self.notes())

        document = self.document(4096)
        following, state = self.print_file(OTHER_QUEUE, document)
        self.assertEqual(state, "completed", self.server.backend_lines(following, "ERROR"))
        ended = [(e["vok_job_id"], e["disposition"]) for e in self.events("daemon", "job_ended")]
        self.assertEqual(ended, [(killed["vok_job_id"], 1)])
        stored = {e["guid"]: e["sha256"] for e in self.events("daemon", "job_stored")}
        left_open = [r["vok_job_id"] for r in self.events("daemon", "job_registered")
                     if r["guid"] not in stored and r["vok_job_id"] != killed["vok_job_id"]]
        self.assertEqual(left_open, [])
        self.assertEqual(list(stored.values()), [sha256(document.read_bytes())])
        self.assertEqual([path.name for path in (notes / name, notes / "outlived" / name) if path.exists()], [])
        self.assertEqual(list(notes.glob(f"believed-{job}-*")), [])

    def test_a_note_planted_as_lp_ends_no_registration_of_another_user(self):
        # Code running as lp knows the next job's id, the queue and user of
        # the user nobody's coming job and the UUID he will give it: while
        # root's job uploads, it leaves that job a note naming root's
        # registration wherever it can, as a run that cupsd killed would.
        self.start_daemon({"faults": [{"on": "content", "nth": 2, "times": 1000, "action": "delay",
                                       "seconds": scaled(0.2)}]})
        self.start_login(["CancelType=0", "Account=jdoe"])
        os.chmod(self.work, 0o777)  # the planter's controller writes its log and ready file there
        self.peers.start("planter_login", "login_controller.py", ["--answer", "CancelType=0", "--answer",
                                                                   "Account=mallory"], user=controller.USER)
        document = self.document(12 * 262144)
        job = self.server.submit("raw", document, title="Report")
        self.server.wait_for(lambda: self.events("daemon", "piece"), "the upload under way")
        [victim] = [event["vok_job_id"] for event in self.events("daemon", "job_registered")]
        uuid = "0b1d9e6a-42c7-3a5e-7f10-9c2d4e8b6a31"
        planted = controller.plant_notes_as_lp(self.server, self.root, "zvpmon", OTHER_QUEUE, job + 1, victim, uuid)
        self.assertEqual(planted, {self.server.root / "cache": True, self.root / controller.NOTES: False})
        planter = controller.submit_as_user(self.server, OTHER_QUEUE, Path(__file__), "Copy",
                                            options=(f"job-uuid=urn:uuid:{uuid}",))
        self.assertEqual(planter, job + 1)
        self.assertEqual(self.server.wait_for_job(planter), "completed", self.server.backend_lines(planter, "ERROR"))
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.events("daemon", "job_ended"), [], "the planted note ended root's registration")
        stored = {event["guid"]: event["sha256"] for event in self.events("daemon", "job_stored")}
        registered = {event["vok_job_id"]: stored.get(event["guid"]) for event in self.events("daemon",
                                                                                          "job_registered")}
        self.assertEqual(sorted(registered.values()), sorted([sha256(document.read_bytes()),
                                                              sha256(Path(__file__).read_bytes())]))
        self.assertEqual(registered[victim], sha256(document.read_bytes()))

    def test_a_tracked_print_file_that_cannot_be_read_is_cancelled_at_the_login_controller(self):
        self.start_daemon({})
        self.start_login(["CancelType=0", "Account=jdoe"])
        unreadable = self.work / "a-folder"
        unreadable.mkdir()
        result = self.run_directly("zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "Report", unreadable)
        self.assertEqual(result.returncode, 1, result.stderr)
        line = "Can't read the print data: Is a directory"
        self.assertEqual(result.stderr.splitlines()[-1:], [f"ERROR: {line}"])
        self.assertEqual(result.stderr.count("ERROR:"), 1, result.stderr)
        # No end mark: the daemon never takes the job as whole.
        self.assertEqual(self.events("daemon", "job_stored"), [])
        # The controller hears of the failure, not of a job done. The peer
        # may log the last command after the backend has ended.
        sent = self.server.wait_for(lambda: [c for c, _ in self.login_commands()][-1:] == ["Command_JobCancel"]
                                    and self.login_commands(), "Command_JobCancel at the login controller")
        self.assertEqual([c for c, _ in sent], ["Command_PortName", "Command_Login", "Command_JobID",
                                                "Command_JobCancel"])
        self.assertEqual((sent[-1][1]["ErrorCode"], sent[-1][1]["Message"]), ("21", f"ERROR: {line}\n"))

    def test_a_print_file_that_cannot_be_read_fails_with_status_1(self):
        self.start_daemon({"tracking": {"mode": "Passthrough"}})
        self.start_printer("raw", 9100)
        unreadable = self.work / "a-folder"
        unreadable.mkdir()
        result = self.run_directly("zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "Report", unreadable)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, "ERROR: Can't read the print data: Is a directory\n")
        self.assertEqual(sum(f["bytes"] for f in self.events("printer", "file")), 0)

    def assert_queue_goes_on(self):
        """The queue is still enabled and the next job, whose user's
        controller answers, is tracked and stored whole."""
        self.assertTrue(self.server.queue_enabled(GUARDED))
        self.peers.stop("login")
        self.start_login(["CancelType=0", "Account=jdoe"], name="next_login")
        document = self.document(1000)
        job, state = self.print_file(GUARDED, document)
        self.assertEqual(state, "completed", self.server.backend_lines(job, "ERROR"))
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual(stored["sha256"], sha256(document.read_bytes()))

    def test_a_login_controller_that_fails_holds_that_job_and_the_queue_goes_on(self):
        self.start_daemon({})
        self.start_login([], ["--on-login", "close"])
        job = self.server.submit(GUARDED, self.document(1000), title="Report")
        self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        # The CUPS log shows quotes escaped.
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["No answer from Login Controller of user \\'root\\'. The job is held: start the Login "
                          f"Controller, then release it with \\'lp -i {job} -H resume\\' (or cancel it)."])
        self.assertEqual(self.events("daemon", "job_registered"), [])
        self.assert_queue_goes_on()

    def test_a_login_controller_that_holds_the_job_holds_it_with_its_reason_and_the_queue_goes_on(self):
        self.start_daemon({})
        self.start_login(["CancelType=3", "Message=There is no space left in /home/root/.cache."])
        job = self.server.submit(GUARDED, self.document(1000), title="Report")
        self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held")
        self.assertEqual(self.server.backend_exit_status(job), 3)
        self.assertEqual(self.server.backend_lines(job, "ERROR"),
                         ["Login Controller of user \\'root\\' could not prepare the job: There is no space left in "
                          f"/home/root/.cache. The job is held: release it with \\'lp -i {job} -H resume\\' (or "
                          "cancel it)."])
        self.assertEqual(self.events("daemon", "job_registered"), [])
        self.assert_queue_goes_on()

    def test_a_job_while_the_routing_daemon_is_down_waits_for_it_and_prints_once_when_it_is_back(self):
        document = self.document(300000)
        submitted = time.monotonic()
        job = self.server.submit(GUARDED, document, title="Report")
        self.await_waiting(job)
        self.assertEqual(self.waiting_lines(job)[0], f"{WAITING} ({NO_CONNECTION}); next try in 1 s")
        time.sleep(max(0.0, submitted + DAEMON_DOWN - time.monotonic()))
        # Still in its first run: cupsd has nothing to count against it.
        self.assertIsNone(self.server.backend_exit_status(job), self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.job_state(job), "processing")
        self.start_daemon({})
        self.start_login(["CancelType=0", "Account=jdoe"])
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        [registered] = self.events("daemon", "job_registered")
        [stored] = self.events("daemon", "job_stored")
        self.assertEqual((stored["guid"], stored["sha256"]), (registered["guid"], sha256(document.read_bytes())))
        self.assertTrue(self.server.queue_enabled(GUARDED))

    def test_a_cancel_during_the_wait_for_the_daemon_ends_the_job_at_once_with_nothing_registered(self):
        # A daemon that never takes the printer keeps the job waiting.
        self.start_daemon({"faults": [{"on": "register", "times": 1000, "action": "refuse", "status": 500}]})
        self.start_login(["CancelType=0", "Account=jdoe"])
        job = self.server.submit("raw", self.document(1000), title="Report")
        self.await_waiting(job)
        self.server.cancel_job(job)
        self.assertEqual(self.server.wait_for_job(job, timeout=1.0), "canceled")
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        for event in ("job_registered", "metadata"):
            self.assertEqual(self.events("daemon", event), [], event)
        self.assertEqual(self.login_commands(), [])

    def test_a_refused_login_cancels_that_job_and_the_queue_goes_on(self):
        self.start_daemon({})
        self.start_login(["CancelType=99"])
        job, state = self.print_file(GUARDED, self.document(1000))
        self.assertEqual(state, "canceled")
        self.assertEqual(self.server.backend_exit_status(job), 5)
        self.assertIn("Print job cancelled because of error", self.server.backend_lines(job, "INFO"))
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])
        self.assertEqual(self.events("daemon", "job_registered"), [])
        self.assert_queue_goes_on()

    def test_a_cancel_while_the_daemon_never_answers_is_reported_as_a_cancel(self):
        # A daemon that takes the connection and never says a word.
        silent = socket.create_server(("127.0.0.1", 2938))
        silent.setblocking(False)
        self.addCleanup(silent.close)
        connections = []

        def accepted():
            try:
                connection, _ = silent.accept()
                self.addCleanup(connection.close)
                connections.append(connection)
            except BlockingIOError:
                pass
            return connections

        job = self.server.submit("raw", self.document(1000), title="Report")
        self.server.wait_for(accepted, "the backend at the daemon")
        self.server.cancel_job(job)
        self.assertEqual(self.server.wait_for_job(job), "canceled")
        # The exit status tells a cancel from a failure here (it was 255,
        # with an ERROR line): cupsd does not always log the status lines a
        # cancelled job's backend writes on its way out, so the closing INFO
        # line is not awaited (the backend's own tests read it).
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertEqual(self.server.backend_lines(job, "ERROR"), [])


if __name__ == "__main__":
    scenario.run(PROGRAMS)
