#!/usr/bin/env python3
"""A queue that cupsd refuses is never told as added. The set-up utility
(the real program on the headless back end, its administrator scripted to
add a direct printer at the address "[::1", which cupsd refuses as a device
URI) and the setup helper (its add-queue request as the utility sends it,
run as root as pkexec would) each meet lpadmin's exit 1 after its notice
that printer drivers are deprecated: the utility's alert gives lpadmin's
own cause, in the user's language where CUPS has one, the helper ends with
that cause and a non-zero status, and cupsd has no such queue. A queue
cupsd takes is made with its device and policy.

Arguments: the paths of the built ZarvelinPrinterUtility and
ZarvelinSetupHelper. Needs root (cupsd, setpriv) and the account nobody."""

import grp
import json
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from timescale import scaled  # noqa: E402

PROGRAMS = ("ZarvelinPrinterUtility", "ZarvelinSetupHelper")
[UTILITY, HELPER] = scenario.take_programs(PROGRAMS)
GENERIC_PPD = HERE.parents[1] / "Macintosh/Client/ZarvelinPrinterUtility/Generic.ppd"
REFUSED_URI = "zvpmon://[::1:9100/Etage4/lpq"
ADD_ETAGE4 = """wait ZVPrinterUtility
press newIPPrinter
wait ZVNewIPPrinter
fill address [::1
fill port 9100
radio protocol 0
fill queue lpq
fill name Etage4
fill ppdPath "{ppd}"
press ok
wait NSAlert
dump "{dump}"
answer OK
press cancel
press quit
"""


def alert_texts(dump: Path) -> tuple[str, str]:
    """The message and informative text of the alert in a dump."""
    def find(node, key, value):
        if isinstance(node, dict):
            if node.get(key) == value:
                return node
            children = node.values()
        elif isinstance(node, list):
            children = node
        else:
            return None
        for child in children:
            if (found := find(child, key, value)) is not None:
                return found
        return None
    alert = find(json.loads(dump.read_text()), "window", "NSAlert")
    if alert is None:
        return "", ""
    return tuple((find(alert, "id", part) or {}).get("text", "") for part in ("message", "informative"))


class RefusedQueue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scenario.scratch_folder("zv-e2e-addqueue-", cls.addClassCleanup)
        cls.work.chmod(0o755)
        cls.server = cls.enterClassContext(cupsharness.CupsServer())
        cls.server.install_backend(Path("/bin/true"), "zvpmon")

    def devices(self) -> str:
        return subprocess.run(["lpstat", "-v"], env=self.server.client_env, capture_output=True, text=True,
                              timeout=scaled(30)).stdout

    def run_utility(self, language: str, locale: str) -> tuple[subprocess.CompletedProcess, Path]:
        """The utility as nobody, a member of lpadmin (who administers queues
        without a password), its administrator adding Etage4 at "[::1"."""
        folder = self.work / language
        folder.mkdir()
        (folder / "home").mkdir()
        dump = folder / "alert.json"
        (folder / "administrator.script").write_text(ADD_ETAGE4.format(ppd=GENERIC_PPD, dump=dump))
        for path in (folder, folder / "home"):
            path.chmod(0o777)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": locale, "LANGUAGE": language,
               "HOME": str(folder / "home"), "ZV_ROOT": str(folder / "root"),
               "CUPS_SERVER": str(self.server.socket_path), "ZV_APPKIT_BACKEND": "headless",
               "ZV_APPKIT_SCRIPT": str(folder / "administrator.script"),
               "ZV_APPKIT_IDLE_MS": str(int(scaled(10) * 1000))}
        groups = ",".join(str(grp.getgrnam(name).gr_gid) for name in ("lp", "lpadmin"))
        setpriv = ["/usr/bin/setpriv", "--reuid=nobody", f"--regid={grp.getgrnam('nogroup').gr_gid}",
                   f"--groups={groups}"]
        run = subprocess.run(["/usr/bin/env", "-i", *[f"{k}={v}" for k, v in env.items()], *setpriv, str(UTILITY)],
                             capture_output=True, text=True, timeout=scaled(60), stdin=subprocess.DEVNULL)
        return run, dump

    def test_the_utility_tells_lpadmins_cause_and_no_success(self):
        cases = (("en", "C.UTF-8", "Can't install printer",
                  f'The printing system did not accept the printer. It gave this reason: “lpadmin: Bad device-uri '
                  f'"{REFUSED_URI}///false".”'),
                 ("it", "it_IT.UTF-8", "Impossibile installare la stampante",
                  f'Il sistema di stampa non ha accettato la stampante. Motivo indicato: «lpadmin: Il device-uri '
                  f'"{REFUSED_URI}///false" non è valido.»'))
        for language, locale, message, informative in cases:
            with self.subTest(language=language):
                run, dump = self.run_utility(language, locale)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertNotIn("headless user:", run.stderr)
                self.assertEqual(alert_texts(dump), (message, informative), run.stderr)
                self.assertEqual(run.stderr.count("zvNSShowAlert:"), 1, run.stderr)
                self.assertNotIn("Etage4", self.devices())

    def test_the_helper_says_done_only_for_a_queue_cupsd_made(self):
        made = "zvpmon://127.0.0.1:9100/Etage5/lpq///false"
        cases = (("Etage4", REFUSED_URI, 1, f'lpadmin: Bad device-uri "{REFUSED_URI}".\n', ""),
                 ("Etage5", made, 0, "", f"device for Etage5: {made}\n"))
        env = {**self.server.client_env, "LANG": "C.UTF-8", "ZV_ROOT": str(self.work / "root")}
        for queue, uri, status, said, listed in cases:
            with self.subTest(queue=queue):
                run = subprocess.run([str(HELPER), "add-queue", queue, uri, queue], env=env,
                                     input=GENERIC_PPD.read_text(), capture_output=True, text=True,
                                     timeout=scaled(60))
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertEqual(run.stderr, said)
                devices = [line for line in self.devices().splitlines(keepends=True) if f" {queue}:" in line]
                self.assertEqual("".join(devices), listed)


if __name__ == "__main__":
    scenario.run(PROGRAMS)
