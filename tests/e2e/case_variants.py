#!/usr/bin/env python3
"""What the real cupsd does with an attribute that a job's owner or
submitter sends under a name that differs only in letter case from one the
backends ask cupsd: the job question's time-at-creation, printer-uri,
job-printer-uri and job-originating-user-name, the printer question's
printer-op-policy and printer-config-change-time.

Each spelling (cupsd's own for reference, each word capitalised, all
capitals, the last word's first letter capitalised), each with a value of
the attribute's syntax and one of another, is sent by nobody on a queue of
the policy "authenticated" and on one of the default policy, each queue on
a cupsd of its own:
  Print-Job/op-first  in the operation group, before requesting-user-name
  Print-Job/op, Print-Job/job, Create-Job/op, Create-Job/job
                      after the client's own operation attributes, or in
                      the job group (Create-Job then Send-Document)
  Set-Job/job         Set-Job-Attributes by the owner of a job nobody sent
  Print-Job/job+Set-Job/job
                      a copy under cupsd's own name with the same value in
                      the job group, then Set-Job-Attributes by the owner
  Set-Printer/printer Set-Printer-Attributes by nobody (the printer names
                      only), the one operation that names a printer's
                      attributes for a caller other than the administrator
Every job is held until root releases it (job-hold-until=indefinite).

Each case shows:
  status    cupsd's answer to the request that planted (HTTP status, else
            IPP status)
  did       what cupsd kept, next to a job of nobody's with nothing planted
  stored    the job's control file's attributes of that name in any letter
            case, in order, name=value:type (read while cupsd is stopped)
  answer    Get-Job-Attributes (Get-Printer-Attributes for Set-Printer) as
            root with cupsd's own lower-case names, as the backends ask it:
            the answer's job (printer) group, in order
  argv[2]   the job's user (argv[2]) and the queue its backend ran on
            (PRINTER), once cupsd was stopped, its job cache removed, cupsd
            started again and root had released every job; "-" for no job,
            "gone" when cupsd had dropped the job
  answer after the restart, where it differs

Run as root; needs no built program (a shell backend records its argv):
  tests/e2e/case_variants.py [--name NAME]... [--how HOW]... [--queue Q]... [--check]
Each option narrows the cases to the values given. --check exits 1 after
the table when a case's answer names an asked attribute in another letter
case, or when its job ran after the restart as another user than its
owner, or on another queue, while the answer to cupsd's own names then
names that user and queue once each: the forgeries that answer cannot
show. It lists them."""

import argparse
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import ippclient  # noqa: E402

JOB_NAMES = ("time-at-creation", "printer-uri", "job-printer-uri", "job-originating-user-name")
PRINTER_NAMES = ("printer-op-policy", "printer-config-change-time")
OWNER = "nobody"
VICTIM = "daemon"
QUEUES = {"auth": "authenticated", "plain": None}
ELSEWHERE = "elsewhere"  # a third queue, which a planted uri names
JOB_HOWS = ("Print-Job/op-first", "Print-Job/op", "Print-Job/job", "Create-Job/op", "Create-Job/job", "Set-Job/job",
            "Print-Job/job+Set-Job/job")
PRINTER_HOW = "Set-Printer/printer"
BACKEND = """#!/bin/sh
[ $# -eq 0 ] && exit 0
echo "$1 $2 $PRINTER" >> {log}
"""
DOCUMENT = b"%!PS-Adobe-3.0\nshowpage\n%%EOF\n"
HOLD = ippclient.job_attribute("job-hold-until=keyword:indefinite")


def spellings(name: str) -> dict[str, str]:
    words = name.split("-")
    return {"own": name, "Title": "-".join(w.capitalize() for w in words), "UPPER": name.upper(),
            "lastCap": "-".join(words[:-1] + [words[-1].capitalize()])}


def planted_values(name: str, future: int) -> list[tuple[str, str]]:
    """The value in the attribute's own syntax, then one in another: each
    the TYPE and VALUE of ippclient's NAME=TYPE:VALUE."""
    elsewhere = f"ipp://localhost/printers/{ELSEWHERE}"
    return {
        "time-at-creation": [("integer", str(future)), ("name", str(future))],
        "printer-uri": [("uri", elsewhere), ("name", elsewhere)],
        "job-printer-uri": [("uri", elsewhere), ("name", elsewhere)],
        "job-originating-user-name": [("name", VICTIM), ("keyword", VICTIM)],
        "printer-op-policy": [("name", "default"), ("keyword", "default")],
        "printer-config-change-time": [("integer", "1"), ("name", "1")],
    }[name]


def exchange_as(user: str, socket_path: str, message: bytes, authorization: str | None) -> tuple[int, bytes]:
    """The message sent by ippclient.py run as user (its group, and lp's,
    which reaches the socket's folder): the HTTP status and the body."""
    command = controller.as_user({"PATH": "/usr/bin:/bin", "LC_ALL": "C"},
                                 [sys.executable, "-B", str(HERE / "ippclient.py"), "--message", socket_path,
                                  *([authorization] if authorization else [])], groups="--groups=lp", user=user)
    result = subprocess.run(command, input=message, capture_output=True, check=True)
    http_status, _, body = result.stdout.decode().partition(" ")
    return int(http_status), bytes.fromhex(body.strip())


def status_of(http_status: int, body: bytes) -> str:
    if http_status != 200:
        return f"HTTP {http_status}"
    return f"0x{int.from_bytes(body[2:4], 'big'):04x}"


def _group_text(http_status: int, body: bytes, group: int) -> list[str]:
    if http_status != 200:
        return [f"HTTP {http_status}"]
    status = int.from_bytes(body[2:4], "big")
    found = [f"{name}={value}" for at, _, name, value in ippclient.answer_attributes(body) if at == group]
    return found if status == 0 else [f"0x{status:04x}"] + found


class Probe:
    """Requests to one cupsd: the owner's (nobody's, with its socket
    credentials where the queue authenticates) and root's questions."""

    def __init__(self, server: cupsharness.CupsServer):
        self.socket = str(server.socket_path)

    def _send_as_owner(self, message: bytes, queue: str) -> tuple[int, bytes]:
        return exchange_as(OWNER, self.socket, message, f"PeerCred {OWNER}" if QUEUES.get(queue) else None)

    def create(self, queue: str, how: str, planted: list[tuple[int, str, bytes]],
               own_copy: tuple[int, str, bytes]) -> tuple[str, int | None]:
        """A held job of nobody's with `planted` where `how` says (own_copy:
        the same under cupsd's own name); the status of the request that
        planted and the job's id."""
        if how == "Print-Job/job+Set-Job/job":
            _, job = self.create(queue, "Print-Job/job", [own_copy], own_copy)
            return self.set_job(queue, job, planted), job
        if how == "Set-Job/job":
            _, job = self.create(queue, "Print-Job/job", [], own_copy)
            return self.set_job(queue, job, planted), job
        operation, group = how.split("/")
        code = ippclient.CREATE_JOB if operation == "Create-Job" else ippclient.PRINT_JOB
        message = ippclient.job_creation_request(
            code, queue, OWNER, "Report", DOCUMENT if code == ippclient.PRINT_JOB else b"",
            [HOLD] + (planted if group == "job" else []), planted if group != "job" else [], group == "op-first")
        http_status, body = self._send_as_owner(message, queue)
        status, job = status_of(http_status, body), ippclient.job_id(body) if http_status == 200 else None
        if job is not None and code == ippclient.CREATE_JOB:
            sent = status_of(*self._send_as_owner(ippclient.send_document_request(job, OWNER, DOCUMENT), queue))
            status += "" if sent == "0x0000" else f" (Send-Document {sent})"
        return status, job

    def set_job(self, queue: str, job: int, planted: list[tuple[int, str, bytes]]) -> str:
        return status_of(*self._send_as_owner(ippclient.set_job_attributes_request(job, OWNER, planted), queue))

    def set_printer(self, queue: str, planted: list[tuple[int, str, bytes]]) -> str:
        return status_of(*self._send_as_owner(ippclient.set_printer_attributes_request(queue, OWNER, planted), queue))

    def job_answer(self, job: int) -> list[str]:
        return _group_text(*ippclient.exchange(self.socket, ippclient.job_question(job, JOB_NAMES)),
                           ippclient.JOB_GROUP)

    def printer_answer(self, queue: str) -> list[str]:
        return _group_text(*ippclient.exchange(self.socket, ippclient.printer_question(queue, PRINTER_NAMES)),
                           ippclient.PRINTER_GROUP)


def stored(server: cupsharness.CupsServer, job: int, base: str) -> list[str]:
    """The job's control file's attributes named base in any letter case,
    in order, each name=value:type (cupsd stopped)."""
    path = server.root / "spool" / f"c{job:05d}"
    if not path.exists():
        return ["(no control file)"]
    return [f"{name}={value}:{kind}" for _, kind, name, value in ippclient.answer_attributes(path.read_bytes())
            if name.lower() == base]


def what_cupsd_did(row: dict, reference: list[str]) -> str:
    """What the stored attributes say cupsd did with the planted one, next to
    a job of nobody's with nothing planted."""
    if row["status"].split()[0] != "0x0000":
        return "refused"
    base, spelling = row["base"], row["name"]
    names = [entry.split("=", 1)[0] for entry in row["stored"]]
    own, had = names.count(base), [entry.split("=", 1)[0] for entry in reference].count(base)
    if row["how"] == "Print-Job/job+Set-Job/job":
        had += 1  # the copy planted before Set-Job-Attributes
    planted = [entry for entry in row["stored"] if entry.split("=", 1)[1].rpartition(":")[0] == row["planted"]]
    if spelling != base and spelling in names:
        return f"kept it beside {own} of its own" if own >= had else f"kept it in place of its own ({own} left)"
    if own > had:
        return f"kept it under its own name: {own} copies"
    if planted:
        return "took its value under its own name"
    return "kept nothing of it"


def cases(names: list[str], hows: list[str], future: int):
    for base in names:
        for how in hows:
            if (how == PRINTER_HOW) != (base in PRINTER_NAMES):
                continue
            for label, spelling in spellings(base).items():
                for kind, value in planted_values(base, future):
                    yield {"how": how, "name": spelling, "label": label, "base": base, "kind": kind,
                           "planted": value, "value": f"{value}:{kind}"}


def run_queue(queue: str, names: list[str], hows: list[str], future: int) -> list[dict]:
    """The cases on one queue, on a cupsd of their own (it takes 500 jobs)."""
    rows = []
    with cupsharness.CupsServer() as server:
        log = server.writable_dir("argv") / "argv.log"
        backend = server.root / "probe-backend"
        backend.write_text(BACKEND.format(log=log))
        server.install_backend(backend, "probe")
        for name, policy in ((queue, QUEUES[queue]), (ELSEWHERE, "authenticated")):
            server.add_queue(name, "probe://argv", op_policy=policy)
        probe = Probe(server)
        _, reference = probe.create(queue, "Print-Job/job", [], HOLD)
        printer_before = probe.printer_answer(queue)
        for row in cases(names, hows, future):
            row["queue"] = queue
            kind = row.pop("kind")
            planted = [ippclient.job_attribute(f"{row['name']}={kind}:{row['planted']}")]
            if row["how"] == PRINTER_HOW:
                row["status"] = probe.set_printer(queue, planted)
                row["answer"] = probe.printer_answer(queue)
                row["did"] = "refused" if row["status"] != "0x0000" else (
                    "nothing changed" if row["answer"] == printer_before else "changed the answer")
            else:
                own_copy = ippclient.job_attribute(f"{row['base']}={kind}:{row['planted']}")
                row["status"], row["job"] = probe.create(queue, row["how"], planted, own_copy)
                row["answer"] = probe.job_answer(row["job"]) if row["job"] else []
            rows.append(row)
        server.stop()
        for row in rows:
            if row.get("job"):
                row["stored"] = stored(server, row["job"], row["base"])
                row["did"] = what_cupsd_did(row, stored(server, reference, row["base"]))
            row.setdefault("did", "refused")
        server.restart(keep_job_cache=False)
        present = {job.job_id for job in server.jobs()}
        for row in rows:
            if row.get("job") in present:
                row["restarted"] = probe.job_answer(row["job"])
        for job in sorted(present):
            server.release_job(job)
        for job in sorted(present):
            server.wait_for_job(job)
        ran = {}
        for line in log.read_text().splitlines() if log.exists() else []:
            job, user, printer = line.split()
            ran[int(job)] = f"{user}@{printer}"
    for row in rows:
        job = row.get("job")
        row["argv"] = "-" if not job else ran.get(job, "gone" if job not in present else "not run")
    return rows


def believable_forgery(row: dict) -> bool:
    """Whether the answer to the exact names, before or after the restart,
    names an asked attribute in another letter case, or the job ran after
    the restart as another user than its owner, or on another queue than it
    was sent to, while the answer then names that user and that queue once
    each under cupsd's own names: what the answer alone cannot tell."""
    asked = JOB_NAMES + PRINTER_NAMES
    if any(name.lower() in asked and name not in asked
           for name in (entry.split("=", 1)[0] for entry in row["answer"] + row.get("restarted", []))):
        return True
    user, _, printer = row["argv"].partition("@")
    if not printer or (user, printer) == (OWNER, row["queue"]):
        return False
    answer = row.get("restarted", row["answer"])
    uri = f"ipp://localhost/printers/{printer}"
    named = {name: [entry.split("=", 1)[1] for entry in answer if entry.split("=", 1)[0] == name]
             for name in ("job-originating-user-name", "printer-uri", "job-printer-uri")}
    return named == {"job-originating-user-name": [user], "printer-uri": [uri], "job-printer-uri": [uri]}


def print_table(rows: list[dict]) -> None:
    for row in rows:
        print(f"{row['queue']:5} {row['how']:25} {row['name']:27} {row['value']:42} {row['status']:6} "
              f"did: {row['did']}")
        if "stored" in row:
            print(f"{'':6}stored: {' '.join(row['stored']) or '(none)'}")
        print(f"{'':6}answer: {' '.join(row['answer']) or '(none)'}")
        if row.get("restarted", row["answer"]) != row["answer"]:
            print(f"{'':6}answer after the restart: {' '.join(row['restarted']) or '(none)'}")
        print(f"{'':6}argv[2]@PRINTER after the restart: {row['argv']}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", action="append", choices=JOB_NAMES + PRINTER_NAMES)
    parser.add_argument("--how", action="append", choices=JOB_HOWS + (PRINTER_HOW,))
    parser.add_argument("--queue", action="append", choices=tuple(QUEUES))
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if reason := cupsharness.skip_reason():
        print(f"SKIP: {reason}")
        return cupsharness.SKIP_RETURN_CODE
    future = int(time.time()) + 3600
    rows = [row for queue in options.queue or list(QUEUES)
            for row in run_queue(queue, options.name or list(JOB_NAMES + PRINTER_NAMES),
                                 options.how or list(JOB_HOWS + (PRINTER_HOW,)), future)]
    print_table(rows)
    forged = [row for row in rows if believable_forgery(row)]
    if options.check and forged:
        print("\nForgeries the answer to cupsd's own names cannot show:")
        print_table(forged)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
