#!/usr/bin/env python3
"""One print job end to end through the send backend zvtrans.

Starts a private CUPS server (tests/e2e/cupsharness.py) with zvtrans as its
backend and a queue "zvtrans://127.0.0.1/Demo Printer", the peers of the
outside services (tests/peers: the routing server, the shared-engine service
with its relay, and the login controller answering for the user who prints),
prints a file with `lp`, waits for the job to end and shows what the routing
server received beside the file's own size and checksum. Everything it
started is stopped and removed on the way out.

Usage: demo.py <path of the built zvtrans> [file to print]
Runs as root (cupsd must), inside a private network namespace, because the
peers listen on the product's fixed ports (scripts/demo.sh sees to both).
"""

import hashlib
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import cupsharness  # noqa: E402
from peerset import PeerSet  # noqa: E402

QUEUE_URI = "zvtrans://127.0.0.1/Demo%20Printer"
TRACE = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVTransport.log"
ANSWER = {"CancelType": "0", "Account": "demo-account", "AccountType": "Personal",
          "ReleaseKey": "4711"}
JOB_INFO = {"Project": "Demo & Test", "CostCentre": "42"}


def digest(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def demo_document(folder: Path) -> Path:
    document = folder / "demo.ps"
    pages = "".join(f"/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page {n}) show showpage\n"
                    for n in range(1, 1501))
    document.write_text("%!PS-Adobe-3.0\n%%Title: zvtrans demo\n" + pages)
    return document


def start_peers(peers: PeerSet, store: Path) -> None:
    peers.start("routing", "routing_server.py", ["--store", str(store)])
    peers.start("shared_engine", "shared_engine.py", [])
    answers = [item for key, value in ANSWER.items() for item in ("--answer", f"{key}={value}")]
    # The peer answers for the user it runs as, who is the one who prints.
    answers += ["--answer", "CombinedJobInfo=" + json.dumps(JOB_INFO)]
    peers.start("login", "login_controller.py", answers)


def show(job: dict, document: Path, state: str, info_lines: list[str]) -> bool:
    size, checksum = document.stat().st_size, digest(document)
    print(f"CUPS job state:        {state} ({'; '.join(info_lines)})")
    print(f"routing-server job id: {job['job_id']}")
    print(f"printer:               {job['Printer']} on {job['PrintServer']}, "
          f"from workstation {job['ClientWorkstation']}")
    print(f"account:               {job['SubmitAccount']} ({job['SubmitAccountType']})")
    print(f"release key:           {job['release_key']}")
    print(f"job information:       {job['job_information']}")
    print(f"bytes received:        {job['bytes']} in {len(job['blocks'])} buffers (file: {size})")
    print(f"SHA-256 received:      {job['sha256']}")
    print(f"SHA-256 of the file:   {checksum}")
    same = job["bytes"] == size and job["sha256"] == checksum and job["ended"] and not job["cancelled"]
    print("RESULT: the routing server holds the job, byte for byte" if same
          else "RESULT: MISMATCH between the file and what the routing server received")
    return same


def main(argv: list[str]) -> int:
    if len(argv) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    if reason := cupsharness.skip_reason():
        print(f"demo: {reason}", file=sys.stderr)
        return 1
    zvtrans = Path(argv[0]).resolve()
    work = Path(tempfile.mkdtemp(prefix="zv-demo-", dir="/tmp"))
    try:
        (work / TRACE).parent.mkdir(parents=True)
        (work / TRACE).touch()
        document = Path(argv[1]).resolve() if len(argv) == 2 else demo_document(work)
        store = work / "store"
        with PeerSet(work) as peers, cupsharness.CupsServer(env={"ZV_ROOT": str(work)}) as cups:
            start_peers(peers, store)
            cups.install_backend(zvtrans, "zvtrans", run_as_root=True)
            cups.add_queue("demo", QUEUE_URI)
            print(f"printing {document} ({document.stat().st_size} bytes) on queue demo -> {QUEUE_URI}")
            job_id = cups.submit("demo", document, title="zvtrans demo")
            state = cups.wait_for_job(job_id)
            received = [json.loads(p.read_text()) for p in sorted(store.glob("job-*/job.json"))]
            if len(received) != 1:
                print(f"RESULT: the routing server holds {len(received)} jobs; CUPS says {state}:",
                      *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
                return 1
            return 0 if show(received[0], document, state, cups.backend_lines(job_id, "INFO")) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
