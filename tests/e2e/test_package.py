#!/usr/bin/env python3
"""The Debian package, as an administrator gets it: cpack builds it from the
programs already built, lintian finds no error in it, dpkg-deb unpacks it
into a scratch root, and a job printed through the private cupsd with the
backend, login controller and enrolment tool of that unpacked tree arrives
intact at the routing server, held under the release key the user typed.

Arguments: the build folder's CPackConfig.cmake. The peers listen on the
product's fixed ports, so the scenario runs inside a private network
namespace (tests/netns-run). Needs root (cupsd, setpriv) and lintian."""

import hashlib
import json
import os
import pwd
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
from promptstyle import field, ok_cancel  # noqa: E402
import scenario  # noqa: E402
from peerset import PeerSet  # noqa: E402

PROGRAMS = ("CPackConfig.cmake",)
[CPACK_CONFIG] = scenario.take_programs(PROGRAMS)

BACKENDS = "usr/lib/cups/backend"
LOGINCTRL = "usr/lib/zarvelin/LoginController/ZarvelinLoginController"
ENROL = "usr/sbin/VNT.SecClientConfig"
RELEASE_KEY = "rk-<5521>&p"
PREFS = "Feature Selection = 32\nIgnoreSuppliesLevelJob = true\n"
BUTTONS = ok_cancel(200)
RELEASE_STYLE = {"popup_style_response": {
    "pre_print_cfg": {"dialogs": {
        "item0": {"title": "Release", "width": "420", "height": "200", "buttons": BUTTONS, "features": {
            "feature_release_key": {"active": "1", "fields": {"release_key": field(1, 40, secure=True)}}}}}},
    "post_print_cfg": {"dialogs": {}}}}
ACCOUNTING_SCRIPT = {
    "logins": [],
    "settings": {"loginexpiry": 5, "popupstyle": RELEASE_STYLE, "popupstyleid": "s1", "defprocbtrackmode": "1",
                 "usecustomlogo": False},
    "tracking": {"trackingmode": 1, "popupstyle": RELEASE_STYLE, "popupstyleid": "s1"},
    "billing_codes": [],
}
ENTER_RELEASE_KEY = f"wait Release 60\nfill feature_release_key.release_key \"{RELEASE_KEY}\"\npress ok_btn\n"


def run(command: list[str], **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch = scenario.scratch_folder("zv-e2e-package-", cls.addClassCleanup)
        os.chmod(scratch, 0o755)  # the controller's user runs it from the tree
        built = run(["cpack", "--config", str(CPACK_CONFIG), "-B", str(scratch / "out")])
        assert built.returncode == 0, built.stdout + built.stderr
        [cls.package] = (scratch / "out").glob("*.deb")
        cls.tree = scratch / "tree"
        unpacked = run(["dpkg-deb", "-x", str(cls.package), str(cls.tree)])
        assert unpacked.returncode == 0, unpacked.stderr
        [zarvelin] = cls.tree.glob("**/Library/Application Support/Zarvelin")
        cls.root = zarvelin.parents[2]

    def test_lintian_reports_no_error(self):
        result = run(["lintian", "--fail-on", "error", str(self.package)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("\nE: ", "\n" + result.stdout)

    def test_every_program_is_in_its_place_with_the_mode_cupsd_needs(self):
        modes = {f"{BACKENDS}/zvpmon": 0o700, f"{BACKENDS}/zvtrans": 0o755, LOGINCTRL: 0o755, ENROL: 0o755,
                 "usr/lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility": 0o755}
        for path, mode in modes.items():
            with self.subTest(path=path):
                self.assertEqual((self.tree / path).stat().st_mode & 0o7777, mode)
                described = run(["file", "-b", str(self.tree / path)]).stdout
                self.assertIn("ELF", described)
                self.assertIn("stripped", described.replace("not stripped", "UNSTRIPPED"))
        self.assertEqual(os.readlink(self.tree / "usr/sbin/ZarvelinPrinterUtility"),
                         "../lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility")
        self.assertTrue((self.root / "Library/Application Support/Zarvelin/PrinterUtility/Generic.ppd").is_file())

    def test_a_job_through_the_unpacked_programs_arrives_held_under_the_typed_key(self):
        framework = scenario.scratch_folder("zv-e2e-sf-", self.addCleanup)
        work = scenario.scratch_folder("zv-e2e-peers-", self.addCleanup)
        security = self.enterContext(PeerSet(framework))
        controller.prepare_product_root(self.root, security, self.tree / ENROL, PREFS)
        # zvtrans runs as lp (mode 0755): lp writes its trace.
        trace = self.root / controller.TRACE_FOLDER / "ZVTransport.log"
        lp = pwd.getpwnam("lp")
        os.chown(trace, lp.pw_uid, lp.pw_gid)
        server = self.enterContext(cupsharness.CupsServer(env={"ZV_ROOT": str(self.root)}))
        zvtrans = self.tree / BACKENDS / "zvtrans"
        server.install_backend(zvtrans, "zvtrans", run_as_root=zvtrans.stat().st_mode & 0o077 == 0)
        server.add_queue("held", "zvtrans://127.0.0.1/Floor%202")

        peers = self.enterContext(PeerSet(work))
        store = work / "store"
        peers.start("routing", "routing_server.py", ["--store", str(store)])
        peers.start("shared_engine", "shared_engine.py", [])
        script = work / "accounting.json"
        script.write_text(json.dumps(ACCOUNTING_SCRIPT))
        peers.start("accounting", "accounting_server.py", ["--host", "127.0.0.2", "--script", str(script)])
        ctl = self.enterContext(controller.LoginController(self.tree / LOGINCTRL, self.root, ENTER_RELEASE_KEY))
        ctl.start()
        document = work / "report.ps"
        document.write_bytes(b"%!PS-Adobe-3.0\n" + os.urandom(200000))
        job = controller.submit_as_user(server, "held", document, "Packaged")
        self.assertEqual(server.wait_for_job(job), "completed", server.backend_lines(job, "ERROR"))

        [received] = [json.loads(p.read_text()) for p in store.glob("job-*/job.json")]
        self.assertEqual((received["sha256"], received["release_key"], received["SubmitAccount"]),
                         (hashlib.sha256(document.read_bytes()).hexdigest(), RELEASE_KEY, controller.USER))
        # The backend's load path is the folder it is installed in.
        self.assertIn(f"g_lpszLoadPath='/{BACKENDS}'", trace.read_text())
        self.assertEqual(controller.secrets_absent([ctl.trace(), trace.read_text()], [RELEASE_KEY]), [])


if __name__ == "__main__":
    if shutil.which("lintian") is None and os.geteuid() == 0:
        print("SKIP: lintian is not installed")
        sys.exit(cupsharness.SKIP_RETURN_CODE)
    scenario.run(PROGRAMS)
