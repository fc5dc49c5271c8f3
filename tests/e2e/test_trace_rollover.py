#!/usr/bin/env python3
"""Traces under load: jobs on zvtrans (as lp) and zvpmon (root, then lp)
queues side by side, with tracing on, in a product tree laid out as the
package lays it out, and a small roll-over limit (ZV_TRACE_MAX_BYTES, which
cupsd passes to the backends): every backend's trace rolls over as its own
writer, and no trace file, numbered ones included, passes its limit by more
than its last line (the writers take turns, line by line). In a trace folder that
only root may write (one an administrator made by hand), the writers that
run as lp cannot rename: their traces start again in place at the limit
and stay within it all the same.

The login controllers of two ordinary users (neither in lp), switched on
by the administrator's file in that folder, each roll their trace over in
the user's own state folder, which only that user may enter.

ZV_SOAK_JOBS (default 32) sets the number of jobs, spread over the queues
(a zvtrans queue, a zvpmon raw and a zvpmon LPR passthrough queue, a zvpmon
queue printing a printer-command job); a soak runs it with 1000.

Arguments: the built zvtrans, zvpmon and ZarvelinLoginController. The peers listen on the product's
fixed ports, so the scenario runs inside a private network namespace
(tests/netns-run). cupsd needs root."""

import grp
import json
import os
import pwd
import stat
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402

PROGRAMS = ("zvtrans", "zvpmon", "ZarvelinLoginController")
ZVTRANS, ZVPMON, LOGINCTRL = scenario.take_programs(PROGRAMS)
LIMIT = 32 * 1024
JOBS = int(os.environ.get("ZV_SOAK_JOBS", "32"))
PREFS = "IgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
ROUTING = "127.0.0.2"
QUEUES = (("vok", f"zvtrans://{ROUTING}/Floor%202", "Quarterly report"),
          ("raw", "zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "Quarterly report"),
          ("lpr", "zvpmon://127.0.0.1:515/Floor%203/lpq/HP/M1/0", "Quarterly report"),
          ("supplies", "zvpmon://127.0.0.1:9100/Floor%202//HP/M1/0", "Supplies Levels"))
BACKEND_TRACES = ("ZVTransport.log", "ZVPMon.log")


def bytes_before_last_line(path: Path) -> int:
    """The bytes of a trace's lines before its last one, line feeds and all:
    below the limit when the file passed it by at most that line."""
    lines = path.read_bytes().split(b"\n")[:-1]
    return sum(len(line) + 1 for line in lines[:-1])


class TracesUnderLoad(unittest.TestCase):
    def setUp(self):
        self.root = scenario.scratch_folder("zv-e2e-root-", self.addCleanup)
        controller.lay_out_product_tree(self.root, PREFS)
        self.traces = self.root / controller.TRACE_FOLDER
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.peers = self.enterContext(PeerSet(self.work))
        daemon = self.work / "daemon.json"
        daemon.write_text(json.dumps({"tracking": {"mode": "Passthrough"}}))
        self.peers.start("daemon", "routing_daemon.py", ["--script", str(daemon)])
        # The routing server on a host of its own: the daemon holds port 2938 of 127.0.0.1.
        self.peers.start("routing", "routing_server.py", ["--host", ROUTING, "--store", str(self.work / "store")])
        self.peers.start("shared_engine", "shared_engine.py", [])
        self.peers.start("login", "login_controller.py", ["--answer", "CancelType=0", "--answer", "Account=jdoe"])
        self.peers.start("raw", "printer_peer.py", ["--mode", "raw", "--port", "9100"])
        self.peers.start("lpr", "printer_peer.py", ["--mode", "lpr", "--port", "515"])
        self.server = self.enterContext(cupsharness.CupsServer(
            env={"ZV_ROOT": str(self.root), "ZV_TRACE_MAX_BYTES": str(LIMIT)}))
        self.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        self.server.install_backend(ZVPMON, "zvpmon", run_as_root=True)
        for queue, uri, _ in QUEUES:
            self.server.add_queue(queue, uri)
        self.document = self.work / "report.ps"
        self.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(20000))

    def trace_ends(self) -> str:
        return "\n".join(f"{name} (end):\n" + "\n".join(
            (self.traces / name).read_text(errors="replace").splitlines()[-60:]) for name in BACKEND_TRACES)

    def trace_files(self) -> dict[str, int]:
        return {path.name: path.stat().st_size for path in sorted(self.traces.iterdir())}

    def run_jobs(self):
        # Batches of one job a queue: cupsd runs each queue's job beside the
        # others'. One Get-Jobs a poll tells the batch's states, however long
        # the log has grown.
        for first in range(0, JOBS, len(QUEUES)):
            batch = {self.server.submit(queue, self.document, title=title): queue
                     for queue, _, title in QUEUES[:JOBS - first]}
            ended = self.server.wait_for(lambda: self.batch_ended(batch), f"jobs {sorted(batch)} to end")
            failed = {batch[job.job_id]: job for job in ended if job.state != "completed"}
            self.assertEqual(failed, {}, self.trace_ends())
        last = max(batch)
        self.server.wait_for_job(last)

    def batch_ended(self, batch: dict[int, str]) -> list | None:
        states = [job for job in self.server.jobs() if job.job_id in batch]
        done = len(states) == len(batch) and all(job.state in cupsharness.FINAL_JOB_STATES for job in states)
        return states if done else None

    def assert_within_the_limit(self) -> dict[str, int]:
        sizes = self.trace_files()
        oversized = {name: size for name, size in sizes.items()
                     if bytes_before_last_line(self.traces / name) >= LIMIT}
        self.assertEqual(oversized, {}, sizes)
        print(f"\n{JOBS} jobs, trace files and sizes: {sizes}", file=sys.stderr)
        return sizes

    def test_every_trace_rolls_over_as_its_writer_and_passes_its_limit_by_its_last_line_at_most(self):
        self.run_jobs()
        sizes = self.assert_within_the_limit()
        for name in BACKEND_TRACES:
            self.assertIn(f"{name}.1", sizes, f"{name} never rolled over: {sizes}")
        self.assertNotIn(f"{BACKEND_TRACES[0]}.13", sizes)
        for name in sizes:
            text = (self.traces / name).read_text(errors="replace")
            self.assertNotIn("could not roll over", text, name)
        # The file zvtrans made anew after its roll-over is lp's alone.
        made = (self.traces / "ZVTransport.log").stat()
        self.assertEqual((made.st_uid, made.st_mode & 0o7777), (pwd.getpwnam("lp").pw_uid, 0o600))

    def test_traces_in_a_folder_only_root_may_write_stay_within_the_limit(self):
        os.chown(self.traces, 0, 0)
        os.chmod(self.traces, 0o755)
        self.run_jobs()
        sizes = self.assert_within_the_limit()
        self.assertNotIn("ZVTransport.log.1", sizes)
        text = (self.traces / "ZVTransport.log").read_text(errors="replace")
        self.assertIn("The trace could not roll over (error 13): it starts again in place", text)


class ControllerTraces(unittest.TestCase):
    # Two ordinary accounts, neither in lp. Each controller's start-up alone
    # traces several times this limit: at the least some 1,700 bytes before
    # the line start() waits for, when its pipe server is up at the first look
    # and the server's own lines come after it.
    USERS = (controller.USER, "daemon")
    CONTROLLER_LIMIT = 512

    def test_each_users_controller_rolls_its_trace_over_in_its_own_folder(self):
        root = scenario.scratch_folder("zv-e2e-root-", self.addCleanup)
        controller.lay_out_product_tree(root)
        switch = root / controller.TRACE_FOLDER / "ZVController.log"
        for user in self.USERS:
            self.assertNotIn(user, grp.getgrnam("lp").gr_mem)
            ctl = self.enterContext(controller.LoginController(
                LOGINCTRL, root, user=user, env={"ZV_TRACE_MAX_BYTES": str(self.CONTROLLER_LIMIT)}))
            ctl.start()
            # Its files hold still once it has ended: it rolls them over while it runs.
            ctl.stop()
            folder = ctl.trace_path.parent
            files = sorted(path.name for path in folder.iterdir())
            self.assertIn("ZVController.log.1", files, f"{user}'s trace never rolled over: {files}")
            owner = pwd.getpwnam(user).pw_uid
            made = {name: ((folder / name).stat().st_uid, stat.S_IMODE((folder / name).stat().st_mode))
                    for name in files}
            self.assertEqual(made, dict.fromkeys(files, (owner, 0o600)))
            self.assertEqual((folder.stat().st_uid, stat.S_IMODE(folder.stat().st_mode)), (owner, 0o700))
            for name in files:
                text = (folder / name).read_text(errors="replace")
                self.assertNotIn("could not roll over", text, f"{user}: {name}")
                self.assertLess(bytes_before_last_line(folder / name), self.CONTROLLER_LIMIT, f"{user}: {name}")
        self.assertEqual(switch.stat().st_size, 0, "the administrator's switch is never written")
        self.assertEqual(sorted(path.name for path in switch.parent.iterdir()), sorted(controller.TRACE_NAMES))


if __name__ == "__main__":
    scenario.run(PROGRAMS)
