#!/usr/bin/env python3
"""The real login controller and its two servers through a private cupsd,
on a zvtrans queue, with a scripted user: what the user sees and how jobs
are charged when the accounting server cannot be reached (the alert of a
style that refuses to print offline; the account of the cached login in a
new session), and the cost preview of a held job (polled until the routing
server knows its cost, shown with the balance, then released or cancelled
as the user chooses). No password reaches any trace.

Arguments: the paths of the built ZarvelinLoginController, zvtrans and
VNT.SecClientConfig. The peers listen on the product's fixed ports, so the
scenarios run inside a private network namespace (tests/netns-run); cupsd
needs root."""

import contextlib
import hashlib
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import script_seconds  # noqa: E402

PROGRAMS = ("ZarvelinLoginController", "zvtrans", "VNT.SecClientConfig")
LOGINCTRL, ZVTRANS, ENROL = scenario.take_programs(PROGRAMS)
VERSION = scenario.product_version()

# The login controller's cache under the user's XDG cache folder.
CACHE_FOLDER_NAME = "zarvelin/logincontroller"
QUEUE_URI = "zvtrans://127.0.0.1/Floor%202"
# Feature selection bits of the preferences.
BILLING, LOGIN, COST_PREVIEW = 0x02, 0x04, 0x08
LOGIN_ID, PASSWORD, ACCOUNT = "jdoe", "pw-<7731>&secret", "jdoe"
FIRST_JOB_ID = 700
# Job statuses: as the routing server lists them, and as its store keeps them.
COST_UNKNOWN, COST_KNOWN = "12", "13"
RELEASED, CANCELLED, PRINTED = 14, 15, 16


# --- The accounting server's popup style ---------------------------------------

def place(x: int, y: int, width: int, height: int) -> dict:
    return {"position_x": str(x), "position_y": str(y), "width": str(width), "height": str(height)}


def buttons(ok: str) -> dict:
    return {"ok_btn": dict(place(220, 120, 80, 24), text=ok),
            "cancel_btn": dict(place(120, 120, 80, 24), text="Cancel")}


def field(label: str, y: int, view_type: str, secure: bool = False, **attributes) -> dict:
    return {"active": "1", "labels": [dict(place(10, y, 90, 20), label_text=label)],
            "field_attributes": dict({"tab_order": "1", "required_field": "0"}, **attributes),
            "views": [{"view_appearance": place(110, y, 180, 22),
                       "view_attributes": {"type": view_type, "editable": "0" if view_type == "5" else "1",
                                           "security_mode": "1" if secure else "0"}}]}


def login_dialog() -> dict:
    return {"title": "Sign in", "width": "320", "height": "160", "buttons": buttons("OK"),
            "features": {"feature_logon": {"active": "1", "fields": {
                "primaryID": field("User", 20, "2"),
                "secondaryID": dict(field("Password", 60, "2", secure=True),
                                    field_attributes={"tab_order": "2", "required_field": "0"})}}}}


def billing_dialog(offline_mode: str) -> dict:
    code = field("Billing code", 20, "3")
    code["validation"] = {"table_validation": {"online_validation_mode": "1", "offline_validation_mode": offline_mode}}
    return {"title": "Billing", "width": "320", "height": "160", "buttons": buttons("OK"),
            "features": {"feature_client_billing": {"active": "1", "fields": {"ct1": code}}}}


def cost_dialog() -> dict:
    return {"title": "Cost", "width": "320", "height": "160", "buttons": buttons("Print"),
            "features": {"feature_costpreview": {"active": "1", "fields": {
                "jobcost": field("Cost", 20, "5"), "balance": field("Balance", 60, "5")}}}}


def accounting_script(before: list[dict], after: list[dict] = (), **extra) -> dict:
    style = {"popup_style_response": {"pre_print_cfg": {"dialogs": list(before)},
                                      "post_print_cfg": {"dialogs": list(after)}}}
    return dict({"settings": {"loginexpiry": 5, "popupstyle": style, "popupstyleid": "s1",
                              "defprocbtrackmode": "1", "usecustomlogo": False},
                 "tracking": {"trackingmode": 1, "popupstyle": style, "popupstyleid": "s1"},
                 "logins": [{"primary": LOGIN_ID, "secondary": PASSWORD,
                             "accounts": [{"name": ACCOUNT, "valtype": "usr"}]}],
                 # One code only: a user who must give one gets it without a prompt.
                 "billing_codes": [{"name": "4711", "description": "Research"}],
                 "currency": {"CurrencyISO4217": "EUR", "Precision": "2"}}, **extra)


# What the scripted user does at the login prompt.
LOG_IN = (f"wait \"Sign in\" {script_seconds(60)}\nfill feature_logon.primaryID {LOGIN_ID}\n"
          f"fill feature_logon.secondaryID \"{PASSWORD}\"\npress ok_btn\n")


# --- Helpers -------------------------------------------------------------------

def released(peers: PeerSet) -> list[str]:
    """The bodies of the routing server's ReleaseCostPreviewJob calls."""
    return [call["body"] for call in peers.log("routing") if call.get("op") == "ReleaseCostPreviewJob"]


def set_preferences(root: Path, values: dict[str, str]) -> None:
    """Sets keys of the shared preferences file, keeping the others."""
    path = root / controller.PREFS
    lines = path.read_text().splitlines() if path.exists() else []
    kept = [line for line in lines if line.partition("=")[0].strip() not in values]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("\n".join(kept + [f"{key} = {value}" for key, value in values.items()]) + "\n")
    path.chmod(0o644)


def user_folder(prefix: str) -> Path:
    """A folder that the controller's user owns (its HOME, its dumps)."""
    folder = Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))
    entry = pwd.getpwnam(controller.USER)
    os.chown(folder, entry.pw_uid, entry.pw_gid)
    return folder


def document(folder: Path, size: int) -> Path:
    path = folder / f"doc-{size}.ps"
    path.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(size - 15))
    return path


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def read_dump(path: Path) -> list[dict]:
    return json.loads(path.read_text())


def views(node) -> list[dict]:
    """Every view of a dump, depth first."""
    found = []
    for view in node.get("views", []) if isinstance(node, dict) else node:
        found.append(view)
        found += views(view)
    return found


def window(dump: list[dict], name: str) -> dict:
    shown = [w for w in dump if name in (w["window"], w["title"])]
    if len(shown) != 1:
        raise AssertionError(f"{len(shown)} windows {name} in {json.dumps(dump)[:2000]}")
    return shown[0]


def text_of(shown: dict, identifier: str) -> str:
    [view] = [v for v in views(shown) if v.get("id") == identifier]
    return view["text"]


def amount(value: float) -> str:
    """The server's euros as the controller's reader (en_US) writes them."""
    return f"€{value:,.2f}"


class LoginControllerServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scenario.scratch_folder("zv-e2e-root-", cls.addClassCleanup)
        framework = scenario.scratch_folder("zv-e2e-sf-", cls.addClassCleanup)
        controller.prepare_product_root(cls.root, cls.enterClassContext(PeerSet(framework)), ENROL)
        cls.server = cls.enterClassContext(cupsharness.CupsServer(env={"ZV_ROOT": str(cls.root)}))
        cls.server.install_backend(ZVTRANS, "zvtrans", run_as_root=True)
        cls.server.add_queue("vok", QUEUE_URI, op_policy="authenticated")

    def setUp(self):
        self.work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        self.dumps = user_folder("zv-e2e-dumps-")
        self.addCleanup(shutil.rmtree, self.dumps, ignore_errors=True)
        self.controllers: list[controller.LoginController] = []

    # -- the servers and the controller ----------------------------------------

    def start_servers(self, stack: contextlib.ExitStack, name: str, accounting: dict, routing: dict) -> PeerSet:
        folder = self.work / name
        folder.mkdir()
        peers = stack.enter_context(PeerSet(folder))
        for peer, script in (("accounting", accounting), ("routing", routing)):
            (folder / f"{peer}.json").write_text(json.dumps(script))
        self.store = folder / "store"
        peers.start("routing", "routing_server.py", ["--store", str(self.store), "--first-job-id",
                                                     str(FIRST_JOB_ID), "--script", str(folder / "routing.json")])
        peers.start("shared_engine", "shared_engine.py", [])
        peers.start("accounting", "accounting_server.py", ["--script", str(folder / "accounting.json")])
        return peers

    def start_controller(self, stack: contextlib.ExitStack, script: str, home: Path | None = None):
        env = {"HOME": str(home)} if home else None
        program = controller.LoginController(LOGINCTRL, self.root, script, env=env)
        self.controllers.append(program)
        stack.enter_context(program)
        program.start()
        return program

    # -- jobs --------------------------------------------------------------------

    def print_file(self, path: Path, state: str = "completed") -> int:
        job = controller.submit_as_user(self.server, "vok", path, "Quarterly report")
        self.assertEqual(self.server.wait_for_job(job), state, self.server.backend_lines(job, "INFO"))
        return job

    def received(self) -> dict[int, dict]:
        return {record["job_id"]: record for record in
                (json.loads(p.read_text()) for p in self.store.glob("job-*/job.json"))}

    def wait_for_status(self, job_id: int, statuses: set[int]) -> dict:
        def reached() -> dict | None:
            record = self.received().get(job_id, {})
            if record.get("status") in statuses:
                return record
            # A scripted user who could not do a step has ended the controller.
            if "headless user:" in self.outputs():
                raise AssertionError(f"job {job_id} never reached {statuses}: {record}\n{self.outputs()}")
            return None
        return self.server.wait_for(reached, f"job {job_id} to reach {statuses} at the routing server")

    def outputs(self) -> str:
        return "\n".join(program.output() for program in self.controllers)

    def assert_no_secret_in_traces(self):
        texts = [program.output() for program in self.controllers] + [program.trace() for program in self.controllers]
        texts += [path.read_text(errors="replace") for path in (self.root / controller.TRACE_FOLDER).iterdir()]
        texts.append(self.server.error_log_path.read_text(errors="replace"))
        # Tracing was on, so the check below looked at what was traced.
        self.assertIn(f"ZVLoginControllerApp V{VERSION} started", self.controllers[0].trace())
        self.assertEqual(controller.secrets_absent(texts, [PASSWORD]), [])

    # -- accounting server unreachable ---------------------------------------

    def test_a_style_that_refuses_offline_printing_stops_the_job_with_an_alert(self):
        set_preferences(self.root, {"Feature Selection": str(LOGIN | BILLING), "UseCachedLogin": "false"})
        alert = self.dumps / "alert.json"
        with contextlib.ExitStack() as stack:
            peers = self.start_servers(stack, "offline", accounting_script([login_dialog(), billing_dialog("4")]), {})
            self.start_controller(stack, LOG_IN + f"wait NSAlert {script_seconds(120)}\ndump {alert}\nanswer OK\n")
            documents = [document(self.work, size) for size in (40000, 50000)]
            self.print_file(documents[0])
            [first] = self.received().values()
            self.assertEqual((first["SubmitAccount"], first["status"]), (ACCOUNT, PRINTED))
            self.assertIn(">4711<", first["job_information"])

            # The style was kept when the server answered; without the server
            # it says that printing stops.
            peers.stop("accounting")
            job = self.print_file(documents[1], "canceled")
            self.assertIn("Print job cancelled because of error", self.server.backend_lines(job, "INFO"))
            self.assertEqual(list(self.received()), [first["job_id"]], "nothing more reaches the server")
        shown = window(read_dump(alert), "NSAlert")
        self.assertEqual((shown["title"], text_of(shown, "message"), text_of(shown, "informative")),
                         ("", "Unable to connect to the accounting server", "Please contact your administrator."))
        self.assert_no_secret_in_traces()

    def test_a_cache_folder_on_a_full_disk_is_named_as_the_cause_not_the_enrolment(self):
        # The user's cache on a file system with no room left (not one inode
        # free): the controller's first start cannot make its folder there.
        home = user_folder("zv-e2e-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        parent = home / ".cache"
        parent.mkdir()
        entry = pwd.getpwnam(controller.USER)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size=64k,nr_inodes=1,mode=0700,uid={entry.pw_uid}",
                        "zv-full", str(parent)], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(parent)], check=False)
        set_preferences(self.root, {"Feature Selection": str(LOGIN)})
        alert = self.dumps / "alert.json"
        with contextlib.ExitStack() as stack:
            self.start_servers(stack, "full", accounting_script([login_dialog()]), {})
            self.start_controller(stack, f"wait NSAlert {script_seconds(120)}\ndump {alert}\nanswer OK\n", home)
            # The user can mend it: the job waits for the user, held.
            job = controller.submit_as_user(self.server, "vok", document(self.work, 1000), "Quarterly report")
            self.assertEqual(self.server.wait_for_job(job, states=("pending-held",)), "pending-held")
            self.assertNotEqual(self.server.backend_exit_status(job), 5, "cancelled, not held")
        shown = window(read_dump(alert), "NSAlert")
        self.assertEqual(text_of(shown, "message"), "There is no space left on your disk")
        self.assertIn(f"{parent}/{CACHE_FOLDER_NAME}", text_of(shown, "informative"))
        self.assertNotIn("enrol", text_of(shown, "informative"))
        self.assertEqual(self.received(), {})

    def test_a_new_session_without_the_server_charges_the_cached_login_only_when_configured(self):
        cases = [
            # UseCachedLogin, the account charged while the server is down
            ("true", ACCOUNT),
            ("false", controller.USER),
        ]
        for use_cache, charged in cases:
            with self.subTest(UseCachedLogin=use_cache), contextlib.ExitStack() as stack:
                set_preferences(self.root, {"Feature Selection": str(LOGIN), "UseCachedLogin": use_cache})
                peers = self.start_servers(stack, f"cache-{use_cache}", accounting_script([login_dialog()]), {})
                home = user_folder("zv-e2e-home-")
                stack.callback(shutil.rmtree, home, ignore_errors=True)
                with contextlib.ExitStack() as session:
                    self.start_controller(session, LOG_IN, home)
                    self.print_file(document(self.work, 30000))
                peers.stop("accounting")
                # The next session of the same user, without a prompt to answer.
                with contextlib.ExitStack() as session:
                    self.start_controller(session, "", home)
                    self.print_file(document(self.work, 31000))
                accounts = [record["SubmitAccount"] for _, record in sorted(self.received().items())]
                self.assertEqual(accounts, [ACCOUNT, charged])
        self.assert_no_secret_in_traces()

    # -- cost preview -------------------------------------------------------------

    def test_the_cost_preview_is_polled_shown_and_releases_or_cancels_the_held_job(self):
        set_preferences(self.root, {"Feature Selection": str(LOGIN | COST_PREVIEW), "UseCachedLogin": "false"})
        balance = 17.5
        cases = [
            # document size, the button the user presses, the job's end status, Cancel sent
            (123456, "ok_btn", RELEASED, "0"),
            (234567, "cancel_btn", CANCELLED, "1"),
        ]
        # The first poll of the first job finds its cost not yet known.
        routing = {"rules": [{"op": "GetJobs", "nth": 1, "action": "fields", "fields": {
            "JobInformation": [{"VOKJobId": str(FIRST_JOB_ID), "JobStatus": COST_UNKNOWN}]}}],
            "balance": str(balance)}
        # The user looks at the first preview before its cost comes.
        before = self.dumps / "before.json"
        script = LOG_IN + f"wait Cost {script_seconds(120)}\ndump {before}\n"
        for size, press, _, _ in cases:
            script += (f"wait Cost {script_seconds(120)}\nwait-text feature_costpreview.jobcost "
                       f"\"{amount(size / 100000)}\" {script_seconds(60)}\n"
                       f"dump {self.dumps / f'shown-{size}.json'}\npress {press}\n")
        with contextlib.ExitStack() as stack:
            peers = self.start_servers(stack, "preview", accounting_script([login_dialog()], [cost_dialog()]),
                                       routing)
            self.start_controller(stack, script)
            for number, (size, _, status, cancel) in enumerate(cases):
                path = document(self.work, size)
                self.print_file(path)
                record = self.wait_for_status(FIRST_JOB_ID + number, {RELEASED, CANCELLED, PRINTED})
                self.assertEqual((record["status"], record["sha256"], record["SubmitAccount"], record["CostPreview"]),
                                 (status, sha256(path), ACCOUNT, "1"))
                # The peer logs a call once it has answered it, which may be
                # after the job's status was stored.
                releases = self.server.wait_for(lambda: released(peers)[number:] and released(peers),
                                                f"the release of job {FIRST_JOB_ID + number} logged")
                self.assertIn(f"<VOKJobId>{FIRST_JOB_ID + number}</VOKJobId><Cancel>{cancel}</Cancel>",
                              releases[-1])
                self.assertEqual(len(releases), number + 1)
            polls = [(re.search(r"<FilterValue>(\d+)</FilterValue>", call["body"]).group(1),
                      re.findall(r"<JobStatus>(\d+)</JobStatus>", call["answer"]))
                     for call in peers.log("routing") if call.get("op") == "GetJobs"]
        # Each job is polled until its cost is known, then no more.
        by_job: dict[str, list] = {}
        for job_id, statuses in polls:
            by_job.setdefault(job_id, []).append(statuses)
        self.assertEqual(by_job.pop(str(FIRST_JOB_ID)), [[COST_UNKNOWN], [COST_KNOWN]])
        [later] = by_job.values()
        self.assertEqual(later[-1], [COST_KNOWN])
        self.assertNotIn([COST_KNOWN], later[:-1])
        self.assertEqual(text_of(window(read_dump(before), "Cost"), "feature_costpreview.jobcost"), "")
        for size, _, _, _ in cases:
            cost = window(read_dump(self.dumps / f"shown-{size}.json"), "Cost")
            shown = (text_of(cost, "feature_costpreview.jobcost"), text_of(cost, "feature_costpreview.balance"))
            self.assertEqual(shown, (amount(size / 100000), amount(balance)))
        self.assert_no_secret_in_traces()


if __name__ == "__main__":
    scenario.run(PROGRAMS)
