#!/usr/bin/env python3
"""Root's notes of held jobs, by number, under a private cupsd with
zvtrans: an ordinary user (nobody) prints 500 jobs, as many as cupsd keeps
at once by default (MaxJobs), on queues made without the policy that
authenticates, and the backend holds each job as not believed, with a note
of it in root's notes folder.

- While cupsd keeps the held jobs, every one of their notes stays, 100
  beyond the held kind's limit of 400: only cupsd's word lets such a note
  go, since a later run of a job whose note went would believe a user
  nobody vouched for. cupsd's MaxJobs is what bounds them then.
- Once the jobs are cancelled and purged, each later job's run asks cupsd
  about the oldest notes beyond the limit (32 at most) and removes those it
  no longer keeps, until the folder holds the limit's newest notes; the
  later jobs' own notes, whose jobs cupsd keeps, all stay.
- The folder as a whole stays within root's bound of 1,000 notes.

Argument: the path of the built zvtrans. Needs root (cupsd, setpriv) and
the account nobody; it runs in a private network namespace as the other
scenarios do."""

import os
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402

PROGRAMS = ("zvtrans",)
[ZVTRANS] = scenario.take_programs(PROGRAMS)
PREFS = "TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n"
# Queues that take anyone's word for the user, as an administrator's lpadmin
# makes them: cupsd runs one job of each at a time.
QUEUES = tuple(f"open{n}" for n in range(1, 6))
URI = "zvtrans://127.0.0.1/Floor%202"
HELD_JOBS = 500      # cupsd's MaxJobs: it keeps no more jobs at once
HELD_LIMIT = 400     # the held kind's limit of root's notes
ROOT_NOTES_BOUND = 1000
SWEPT_PER_RUN = 32   # the most notes beyond the limit one run asks cupsd about
SUBMITTERS = 8       # lp commands at once
# Later jobs at the most until the notes beyond the limit are gone: four
# runs take them when every question reaches cupsd in time.
LATER_RUNS = 12
# Seconds on a quiet machine for every job of a batch to be held.
ALL_HELD_TIMEOUT = 300.0


def held_notes(root: Path) -> dict[int, int]:
    """The held jobs' notes ("<job id>-<time-at-creation>"): each job's
    time-at-creation by its id."""
    notes = {}
    for note in (root / controller.NOTES / "unbelieved").iterdir():
        job, created = note.name.split("-")
        notes[int(job)] = int(created)
    return notes


def root_notes(root: Path) -> int:
    """How many notes the whole notes folder holds, in its folders too."""
    return sum(len(files) for _, _, files in os.walk(root / controller.NOTES))


class HeldNotesBound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        controller.lay_out_product_tree(cls.root, PREFS, scenario.SITE_ENGINE_KEYS)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        for queue in QUEUES:
            cls.server.add_queue(queue, URI, op_policy=None)
        cls.document = scenario.scratch_folder("zv-e2e-doc-", cls.addClassCleanup) / "report.ps"
        cls.document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(1000))

    def print_held(self, count: int) -> list[int]:
        """count jobs of the user, spread over the queues and sent a few at
        once; returns their ids once cupsd holds every one."""
        def submit(number: int) -> int:
            return controller.submit_as_user(self.server, QUEUES[number % len(QUEUES)], self.document,
                                             f"Report {number}")
        with ThreadPoolExecutor(SUBMITTERS) as submitters:
            jobs = list(submitters.map(submit, range(count)))
        self.server.wait_for(lambda: self.held(jobs) == set(jobs), f"{count} jobs held", ALL_HELD_TIMEOUT)
        return jobs

    def held(self, jobs: list[int]) -> set[int]:
        wanted = set(jobs)
        return {job.job_id for job in self.server.jobs() if job.job_id in wanted and job.state == "pending-held"}

    def test_held_notes_stay_while_cupsd_keeps_their_jobs_and_go_oldest_first_once_it_does_not(self):
        jobs = self.print_held(HELD_JOBS)
        first = held_notes(self.root)
        self.assertEqual(sorted(first), sorted(jobs), "a held job without its note, or a note of no job")
        self.assertLessEqual(root_notes(self.root), ROOT_NOTES_BOUND)

        self.server.purge_jobs()
        self.assertEqual(self.server.jobs(), [])
        later, removed = [], []
        while len(held_notes(self.root)) > HELD_LIMIT and len(later) < LATER_RUNS:
            before = len(held_notes(self.root))
            later += self.print_held(1)
            # The run notes its own job, and removes 32 at the most.
            removed.append(before + 1 - len(held_notes(self.root)))
            self.assertIn(removed[-1], range(0, SWEPT_PER_RUN + 1), later)
            self.assertLessEqual(root_notes(self.root), ROOT_NOTES_BOUND)
        self.assertEqual(max(removed), SWEPT_PER_RUN, removed)

        kept = held_notes(self.root)
        self.assertEqual(len(kept), HELD_LIMIT)
        self.assertTrue(set(later) <= set(kept), "a note of a job cupsd keeps went")
        gone = [first[job] for job in first if job not in kept]
        self.assertLessEqual(max(gone), min(first[job] for job in first if job in kept),
                             "a note went before an older one")


if __name__ == "__main__":
    scenario.run(PROGRAMS)
