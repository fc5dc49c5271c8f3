#!/usr/bin/env python3
"""Print jobs end to end through both backends.

Starts a private CUPS server (tests/e2e/cupsharness.py) with zvtrans and
zvpmon as its backends, the peers of the outside services (tests/peers: the
routing server, the shared-engine service with its relay, the local routing
daemon, a raw TCP printer and the login controller answering for the user
who prints), and prints a file with `lp` three times:
  - on "zvtrans://127.0.0.1/Demo Printer", and shows what the routing server
    received;
  - on a zvpmon queue the daemon tracks, and shows what the daemon's upload
    stored;
  - on a zvpmon queue the daemon puts in passthrough mode, and shows what
    the raw printer received;
each beside the file's own size and checksum. Everything it started is
stopped and removed on the way out.

Usage: demo.py <path of the built zvtrans> <path of the built zvpmon> [file to print]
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
TRACKED_URI = "zvpmon://127.0.0.1:9100/Tracked%20Printer//HP/M1/0"
PASSTHROUGH_URI = "zvpmon://127.0.0.1:9100/Direct%20Printer//HP/M1/0"
TRACE = "Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVTransport.log"
PREFS = "Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
WORKSTATION = "demo-workstation"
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


def events(peers: PeerSet, name: str, event: str) -> list[dict]:
    return [r for r in peers.log(name) if r.get("event") == event]


def show_arrival(what: str, state: str, size: int, checksum: str, document: Path) -> bool:
    print(f"CUPS job state:        {state}")
    print(f"bytes received:        {size} (file: {document.stat().st_size})")
    print(f"SHA-256 received:      {checksum}")
    print(f"SHA-256 of the file:   {digest(document)}")
    same = state == "completed" and size == document.stat().st_size and checksum == digest(document)
    print(f"RESULT: {what} holds the job, byte for byte" if same
          else f"RESULT: MISMATCH between the file and what {what} received")
    return same


def print_through_zvtrans(cups, peers: PeerSet, work: Path, document: Path) -> bool:
    store = work / "store"
    start_peers(peers, store)
    cups.add_queue("demo", QUEUE_URI)
    print(f"printing {document} ({document.stat().st_size} bytes) on queue demo -> {QUEUE_URI}")
    job_id = cups.submit("demo", document, title="zvtrans demo")
    state = cups.wait_for_job(job_id)
    received = [json.loads(p.read_text()) for p in sorted(store.glob("job-*/job.json"))]
    if len(received) != 1:
        print(f"RESULT: the routing server holds {len(received)} jobs; CUPS says {state}:",
              *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
        return False
    return show(received[0], document, state, cups.backend_lines(job_id, "INFO"))


def start_daemon(peers: PeerSet, work: Path, mode: str) -> str:
    """Starts the routing-daemon peer with every printer in this tracking
    mode; its name in the peer set (one per mode: each has its own ready
    file)."""
    name = f"daemon-{mode}"
    script = work / f"{name}.json"
    script.write_text(json.dumps({"tracking": {"mode": mode}}))
    peers.start(name, "routing_daemon.py", ["--script", str(script), "--jobs-dir", str(work / "jobs")])
    return name


def print_tracked(cups, peers: PeerSet, work: Path, document: Path) -> bool:
    # The routing server and the routing daemon both take port 2938.
    peers.stop("routing")
    daemon = start_daemon(peers, work, "Track")
    cups.add_queue("tracked", TRACKED_URI)
    print(f"\nprinting {document.name} on queue tracked -> {TRACKED_URI} (the daemon tracks it)")
    job_id = cups.submit("tracked", document, title="zvpmon tracked demo")
    state = cups.wait_for_job(job_id)
    stored = events(peers, daemon, "job_stored")
    [registered] = events(peers, daemon, "job_registered") or [{}]
    print(f"daemon job id:         {registered.get('vok_job_id')} (GUID {registered.get('guid')})")
    peers.stop(daemon)
    if len(stored) != 1:
        print(f"RESULT: the daemon stored {len(stored)} jobs; CUPS says {state}:",
              *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
        return False
    return show_arrival("the routing daemon", state, stored[0]["size"], stored[0]["sha256"], document)


def print_passthrough(cups, peers: PeerSet, work: Path, document: Path) -> bool:
    start_daemon(peers, work, "Passthrough")
    peers.start("printer", "printer_peer.py", ["--mode", "raw", "--port", "9100", "--out", str(work / "printed")])
    cups.add_queue("direct", PASSTHROUGH_URI)
    print(f"\nprinting {document.name} on queue direct -> {PASSTHROUGH_URI} (passthrough to the raw printer)")
    job_id = cups.submit("direct", document, title="zvpmon passthrough demo")
    state = cups.wait_for_job(job_id)
    files = events(peers, "printer", "file")
    if len(files) != 1:
        print(f"RESULT: the printer received {len(files)} jobs; CUPS says {state}:",
              *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
        return False
    return show_arrival("the raw printer", state, files[0]["bytes"], files[0]["sha256"], document)


def lay_out_tree(work: Path) -> None:
    (work / TRACE).parent.mkdir(parents=True)
    (work / TRACE).touch()
    (work / PREFS).parent.mkdir(parents=True)
    (work / PREFS).write_text(f"TEBSysNameMode = 3\nDNSMachineID = {WORKSTATION}\n")
    (work / "printed").mkdir()
    (work / "jobs").mkdir()


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if reason := cupsharness.skip_reason():
        print(f"demo: {reason}", file=sys.stderr)
        return 1
    zvtrans, zvpmon = Path(argv[0]).resolve(), Path(argv[1]).resolve()
    work = Path(tempfile.mkdtemp(prefix="zv-demo-", dir="/tmp"))
    try:
        lay_out_tree(work)
        document = Path(argv[2]).resolve() if len(argv) == 3 else demo_document(work)
        with PeerSet(work) as peers, cupsharness.CupsServer(env={"ZV_ROOT": str(work)}) as cups:
            cups.install_backend(zvtrans, "zvtrans", run_as_root=True)
            cups.install_backend(zvpmon, "zvpmon", run_as_root=True)
            results = [print_through_zvtrans(cups, peers, work, document),
                       print_tracked(cups, peers, work, document),
                       print_passthrough(cups, peers, work, document)]
            return 0 if all(results) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
