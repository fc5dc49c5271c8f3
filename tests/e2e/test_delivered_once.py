#!/usr/bin/env python3
"""A job that reached its peer whole is never sent again by cupsd's run of
it after a restart, on each kind of queue of the capture backend zvpmon (a
tracked job, a raw and an LPR passthrough job) and of the send backend
zvtrans: cupsd stops after the job's
run delivered it and before it saved the job done, and at its start runs
the job again; that run ends the job as done, saying so, with nothing
registered, uploaded or printed again. A job restarted on purpose once it
completed (lp -H restart, its files kept) prints again. The registration
of a tracked run that was killed is ended once, however many runs start
together after it.

Arguments: the paths of the built zvpmon and zvtrans. cupsd needs root; the peers listen
on the product's fixed ports, so the scenario runs in a private network
namespace."""

import hashlib
import json
import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("zvpmon", "zvtrans")
[ZVPMON, ZVTRANS] = scenario.take_programs(PROGRAMS)
PREFS_TEXT = "TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
DELIVERED_BEFORE = "The job was delivered before cupsd restarted: it is not sent again"


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class DeliveredOnce(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        keys = controller.lay_out_backend_tree(cls.root, PREFS_TEXT, scenario.SITE_ENGINE_KEYS)
        cls.engine_keys = keys / "ZVSharedEngineKeys.cfg"
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)},
                                                                  saves_at_once=True))
        cls.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.add_queue("vok", "zvtrans://127.0.0.1/Floor%202")
        cls.server.add_queue("raw", "zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0")
        cls.server.add_queue("lpr", "zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0")
        cls.server.add_queue("raw3", "zvpmon://127.0.0.1:9100/Floor%203//HP/M1/0")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        self.document = self.work / "job.bin"
        self.document.write_bytes(os.urandom(300000))

    def start_login(self):
        self.peers.start("login", "login_controller.py", ["--answer", "CancelType=0", "--answer", "Account=jdoe"])

    def start_daemon(self, tracking: dict):
        script = self.work / "daemon.json"
        script.write_text(json.dumps({"tracking": tracking}))
        self.peers.start("daemon", "routing_daemon.py", ["--script", str(script)])

    def start_printer(self, mode: str):
        self.peers.start("printer", "printer_peer.py", ["--mode", mode, "--port", {"raw": "9100", "lpr": "515"}[mode]])

    def events(self, peer: str, event: str) -> list[dict]:
        return [r for r in self.peers.log(peer) if r.get("event") == event]

    def delivered(self, printer: str | None) -> list[str]:
        """The copies of the job the peer holds whole, by their hash: the
        routing daemon's, the routing server's ("server") or the printer's."""
        if printer == "server":
            jobs = [json.loads(p.read_text()) for p in sorted((self.work / "store").glob("job-*/job.json"))]
            return [job["sha256"] for job in jobs if job["ended"] and not job["cancelled"]]
        if printer is None:
            return [e["sha256"] for e in self.events("daemon", "job_stored")]
        return [f["sha256"] for f in self.events("printer", "file") if f["kind"] in ("raw", "data")]

    def print_delivered_then_run_again(self, queue: str, printer: str | None, start_held_back) -> int:
        """The job printed once: its run waits for the service that
        start_held_back starts, while cupsd saves it as running; cupsd,
        stopped before it saved the job done, runs it again at its start,
        and that run ends the job as done."""
        job = self.server.submit(queue, self.document, title="Report")
        self.server.wait_for(lambda: any(line.startswith("Waiting for") for line in
                                         self.server.backend_lines(job, "INFO")), "the job's wait for its service")
        unfinished = self.server.job_control_file(job)
        start_held_back()
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        copy = sha256(self.document.read_bytes())
        self.server.wait_for(lambda: self.delivered(printer) == [copy], "the job whole at its peer")
        self.server.restart_losing_the_end(job, unfinished)
        self.server.wait_for(lambda: self.server.backend_runs(job) == 2, "cupsd's second run of the job")
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.delivered(printer), [copy], "the job was sent again")
        self.assertEqual(self.server.backend_exit_status(job), 0)
        self.assertIn(DELIVERED_BEFORE, self.server.backend_lines(job, "INFO"))
        return job

    def assert_printed_again_on_purpose(self, job: int, printer: str | None):
        copy = sha256(self.document.read_bytes())
        self.server.restart_job(job)
        self.server.wait_for(lambda: self.server.backend_runs(job) == 3, "the run of the job restarted on purpose")
        self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        self.assertEqual(self.server.backend_lines(job, "INFO").count(DELIVERED_BEFORE), 1)
        self.server.wait_for(lambda: self.delivered(printer) == [copy, copy], "the second copy at the peer")

    def test_a_tracked_job_is_registered_and_stored_once_and_prints_again_when_restarted_on_purpose(self):
        self.start_login()
        job = self.print_delivered_then_run_again("raw", None, lambda: self.start_daemon({}))
        [registered] = self.events("daemon", "job_registered")
        self.assertEqual(self.events("daemon", "job_ended"), [], "a registration stored whole was ended")
        login = [r["command"] for r in self.peers.log("login") if r.get("event") == "request"]
        self.assertEqual(login.count("Command_Login"), 1, "the user was asked again")
        self.assertEqual(list((self.root / controller.NOTES).glob("zvpmon-attempt-*")), [])
        self.assert_printed_again_on_purpose(job, None)
        self.assertEqual(len(self.events("daemon", "job_registered")), 2)
        self.assertEqual(self.events("daemon", "job_ended"), [])
        self.assertNotEqual(registered["guid"], self.events("daemon", "job_registered")[1]["guid"])

    def test_a_raw_passthrough_job_is_sent_once(self):
        self.start_printer("raw")
        self.print_delivered_then_run_again("raw", "raw", lambda: self.start_daemon({"mode": "Passthrough"}))

    def test_an_lpr_passthrough_job_is_sent_once_and_prints_again_when_restarted_on_purpose(self):
        self.start_printer("lpr")
        job = self.print_delivered_then_run_again("lpr", "lpr", lambda: self.start_daemon({"mode": "Passthrough"}))
        self.assert_printed_again_on_purpose(job, "lpr")

    def test_a_zvtrans_job_is_charged_once_and_prints_again_when_restarted_on_purpose(self):
        self.peers.start("routing", "routing_server.py", ["--store", str(self.work / "store")])
        self.start_login()
        job = self.print_delivered_then_run_again(
            "vok", "server", lambda: self.peers.start("shared_engine", "shared_engine.py", ["--keys", str(self.engine_keys)]))
        self.assert_printed_again_on_purpose(job, "server")

    def test_two_runs_that_start_together_after_a_killed_run_end_its_registration_once(self):
        # The killed run's upload is slow; the two runs after it each wait
        # for the daemon's first answer, by then both past their look at
        # the killed run's note.
        pause = scaled(3)
        script = self.work / "daemon.json"
        script.write_text(json.dumps({"faults": [
            {"on": "content", "nth": 2, "times": 1000, "action": "delay", "seconds": scaled(0.2)},
            {"on": "tracking", "nth": 2, "times": 2, "action": "delay", "seconds": pause}]}))
        self.peers.start("daemon", "routing_daemon.py", ["--script", str(script)])
        self.start_login()
        self.document.write_bytes(os.urandom(12 * 262144))
        killed_job = self.server.submit("raw", self.document, title="Report")
        self.server.wait_for(lambda: len(self.events("daemon", "piece")) >= 3, "the upload under way")
        os.kill(self.server.backend_pid(killed_job), signal.SIGKILL)
        self.assertEqual(self.server.wait_for_job(killed_job), "completed")
        [killed] = self.events("daemon", "job_registered")
        small = self.work / "small.bin"
        small.write_bytes(os.urandom(4096))
        jobs = [self.server.submit(queue, small, title="Memo") for queue in ("raw", "raw3")]
        for job in jobs:
            self.assertEqual(self.server.wait_for_job(job), "completed", self.server.backend_lines(job, "ERROR"))
        ended = [(e["vok_job_id"], e["disposition"]) for e in self.events("daemon", "job_ended")]
        self.assertEqual(ended, [(killed["vok_job_id"], 1)])
        self.assertEqual([e["sha256"] for e in self.events("daemon", "job_stored")], [sha256(small.read_bytes())] * 2)


if __name__ == "__main__":
    scenario.run(PROGRAMS)
