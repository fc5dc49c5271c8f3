#!/usr/bin/env python3
"""Every command that the two programs' string tables and the README give
runs when it is copied into a shell, as the one who should run it, against
the test peers; a table or README that gains a command that does not run
fails here.

Where the commands are found, by their form:
- in the string tables (six languages of each program), once the test has
  filled in the placeholders the program fills in (TABLE_VALUES): a line of
  a text, or what follows a colon in it, that begins with `sudo ` or with a
  program on the PATH below, with the lines it continues with a backslash. A text that names sudo before a command word,
  or one of the product's programs, anywhere else fails: a command stands
  where a reader copies it from, whole. A usage text (a key ending in
  "Usage") is a synopsis, its values the reader's to put in ("SERVER"), and
  no command.
- in the README: each line of an indented code block that begins with
  `sudo `, a program on the PATH, a path, a shell assignment or a subshell
  (a line continued with a backslash or an open quotation joined to the
  next); its placeholders (`<admin>`, `<datacenter>`...) get the test's
  values (README_VALUES), an unknown one fails. A certificate's fingerprint
  is the one the peer shows, in groups of four as the programs show it, so
  that a command that names one trusts only that peer's certificate.

Who runs it, each in `sh -c` on a terminal of its own, where the test
types the user name and password the enrolment tool asks for (the password
only once the terminal has stopped echoing):
- a command that begins with `sudo`: root, through sudo itself;
- the README's other commands: root, the administrator its install section
  speaks to (an assignment earlier in the same code block is run before
  each later command of the block, as one shell session would keep it);
- the tables' other commands: the user who printed (nobody), with the group
  lp, which the private cupsd's socket asks for.

What the commands meet: the programs as `cmake --install` places them
under a scratch prefix, with their product tree there (ZV_ROOT); in the
test's private mount namespace a copy of /etc, in which a sudoers file
keeps ZV_ROOT and finds the installed programs first (as it finds the
package's in /usr/sbin and /usr/bin), CUPS's clients find the private cupsd
(client.conf) and the README's group is the README's to make; the security
framework peer, the accounting server peer and a held job of nobody's. The
README's paths of the package's tree ("/var/lib/zarvelin") name the
scratch tree.

LEFT_OUT lists the commands that cannot run here, each with why; the test
prints them, and fails when one of them is no longer given.

Argument: the build folder's cmake_install.cmake. Needs root.
"""

import os
import hashlib
import plistlib
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import termios
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(HERE))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
import timescale  # noqa: E402
from peerset import PeerSet  # noqa: E402

PROGRAMS = ("cmake_install.cmake",)
[INSTALL_SCRIPT] = scenario.take_programs(PROGRAMS)

README = SOURCE / "README.md"
TABLES = {"ZVLoginCtrl": SOURCE / "Macintosh/Client/ZarvelinLoginController/Resources",
          "ZVPrinterUtility": SOURCE / "Macintosh/Client/ZarvelinPrinterUtility/Resources"}
LANGUAGES = ("en", "de", "fr", "it", "es", "zh-Hans")
SINK = HERE / "testbackends" / "zvsink"
ADMIN, PASSWORD = "admin", "s3cret"
ACCOUNTING, ACCOUNTING_PORT = "127.0.0.2", 2910
USER = "nobody"
QUEUE, DOCUMENT = "held", "Notice"
PACKAGE_ROOT = "/var/lib/zarvelin"
TREE = "Library/Application Support"
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
USER_PATH = "/usr/local/bin:/usr/bin:/bin"
COMMAND_TIMEOUT = 60.0
# The table's own numbered "%0", and printf's "%@" (positional or not).
PLACEHOLDER = re.compile(r"%(?:\d+\$)?@|%\d")
# "<server>[:<port>]" is one value.
README_PLACEHOLDER = re.compile(r"<[^<>\n]+>(?:\[:<[^<>\n]+>\])?")
# Where a command may start in a table's text: after a colon, on its line
# or at the start of the next. It runs to the line's end, without a final
# sentence mark (copied, that would go with it): a text that goes on as a
# sentence after a colon is prose.
COLON = re.compile(r"[:：][ \u00a0]*")
SENTENCE_END = (".", "。", "!", "！", "?", "？")
# What names a command outside the form: sudo before a command word, or a
# program of the product.
NAMED_COMMAND = re.compile(r"\bsudo (?=[A-Za-z./])|\b(?:VNT\.SecClientConfig|Zarvelin(?:PrinterUtility|SetupHelper|"
                           r"LoginController))\b")
# The keys of the usage texts, which give a synopsis.
SYNOPSIS_KEY = re.compile(r"Usage$")
# What the enrolment tool asks, and how the answer goes in.
PROMPTS = ((re.compile(r"User name: $"), ADMIN, False),
           (re.compile(rf"Password for {ADMIN}: $"), PASSWORD, True))

ACCEPT = "sudo ZarvelinPrinterUtility --accept-accounting-certificate"
# The package's file as cpack names it, which the set-up utility names.
PACKAGE_FILE = (f"zarvelin-client_{scenario.product_version()}_"
                f"{subprocess.check_output(['dpkg', '--print-architecture'], text=True).strip()}.deb")
ARCHIVE = "installs from the Debian archive, which the test's private network does not reach"
LEFT_OUT = {
    "scripts/test.sh": "the whole test run, of which this test is a part",
    "scripts/fuzz.sh 30": "builds every fuzz target with clang and runs each for 30 s: CI's fuzz step",
    "scripts/demo.sh": "installs, builds and runs the demo: e2e_demo runs it on this build",
    "scripts/demo.sh --gtk": "installs, builds and runs the demo: e2e_demo_gtk runs it on this build",
    "sudo scripts/install-deps.sh --build-only": ARCHIVE,
    "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF":
        "a second build of the programs, for the package; e2e_debian_package packs this build's",
    "cmake --build build --target zv_package": "as the configure step above",
    "(cd build && cpack -G DEB)": "as the configure step above",
    "deb=./build/package/zarvelin-client_$(dpkg-parsechangelog -l packaging/changelog -S Version)_$(dpkg "
    "--print-architecture).deb": "names the package the configure steps above build; e2e_debian_package checks "
                                 "that it names the package cpack made",
    'sudo apt install "$deb"': "installs the package on this machine: e2e_debian_package installs it so",
    "sudo systemctl --global enable zarvelin-login-controller.path":
        "needs systemd's user units of the installed package: e2e_debian_package runs it",
    "sh -c '(sleep 1; exec ZarvelinPrinterUtility \"$@\") & utility=$! pkttyagent --process $utility & wait "
    "$utility; status=$?; kill $!; exit $status' \\ sh --accept-accounting-certificate <server>":
        "needs polkitd on a system bus and a password typed at its agent: ZVSetupHelperPolkitTest runs the "
        "set-up helper under pkttyagent so; the utility's command itself runs here as root",
    "sudo apt remove zarvelin-client": "removes the installed package: e2e_debian_package removes it so",
    "sudo apt purge zarvelin-client": "purges the installed package: e2e_debian_package purges it so",
    'scripts/launch-watch.py "/Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt" -- \\ '
    "build/Macintosh/Client/ZarvelinLoginController/ZVLoginController/ZarvelinLoginController":
        "a watcher that runs until it is stopped: the login controller's tests run it",
    "build/Macintosh/Client/ZarvelinLoginController/ZVLoginController/ZarvelinLoginController":
        "runs until its user quits it: the login controller's scenarios run it",
    "sudo apt install --reinstall zarvelin-client": ARCHIVE,
    f"sudo apt install --reinstall ./{PACKAGE_FILE}": "reinstalls the installed package from its file: "
                                                       "e2e_debian_package runs it so, in the package's folder",
    "sudo apt install pkexec": ARCHIVE,
    "sudo systemctl start polkit": "starts polkit's service through systemd, which the test's private namespace "
                                   "does not run: ZVSetupHelperPolkitTest starts polkitd on a system bus of its own",
    "sudo systemctl start cups": "starts cupsd through systemd, which the test's private namespace does not run: "
                                 "every scenario starts a cupsd of its own (cupsharness)",
}


def normalized(command: str) -> str:
    return " ".join(command.split())


def first_word(command: str) -> str:
    words = command.split()
    return words[0] if words else ""


class Commands:
    """The commands found, each with where it was found and who runs it."""

    def __init__(self, path: str):
        self.path = path
        self.found: dict[str, dict] = {}  # command -> {"where": [...], "user": ..., "prelude": ...}

    def is_program(self, word: str) -> bool:
        return shutil.which(word, path=self.path) is not None

    def add(self, command: str, where: str, user: str, prelude: str = "") -> None:
        entry = self.found.setdefault(command, {"where": [], "user": user, "prelude": prelude})
        entry["where"].append(where)

    # -- the tables

    def table_text_commands(self, text: str) -> list[tuple[int, int]]:
        """The spans of the commands in a table's text."""
        spans, offset, after_colon, continued = [], 0, False, False
        for line in text.split("\n"):
            if continued:  # the shell joins it to the command above
                spans[-1] = (spans[-1][0], offset + len(line))
            else:
                starts = ([0] if after_colon else []) + [colon.end() for colon in COLON.finditer(line)]
                for start in starts:
                    tail = line[start:].rstrip()
                    word = first_word(tail)
                    if tail and not tail.endswith(SENTENCE_END) and (word == "sudo" or self.is_program(word)):
                        spans.append((offset + start, offset + len(line)))
                        break
            ends_a_command = bool(spans) and spans[-1][1] == offset + len(line)
            continued = ends_a_command and line.rstrip().endswith("\\")
            after_colon = line.rstrip().endswith((":", "："))
            offset += len(line) + 1
        return spans

    def add_tables(self, values: dict) -> list[str]:
        """Adds every table's commands; returns what breaks the form."""
        faults = []
        for table, folder in TABLES.items():
            for language in LANGUAGES:
                with open(folder / f"{language}.lproj" / f"{table}.strings", "rb") as file:
                    texts = plistlib.load(file)
                for key, text in texts.items():
                    if SYNOPSIS_KEY.search(key):
                        continue
                    for placeholder, value in values.get((table, key), {}).items():
                        text = text.replace(placeholder, value)
                    spans = self.table_text_commands(text)
                    where = f"{table}/{language}/{key}"
                    for start, end in spans:
                        command = text[start:end].strip()
                        if PLACEHOLDER.search(command):
                            faults.append(f"{where}: no test value for {PLACEHOLDER.findall(command)} in {command!r}")
                        self.add(command, where, "root" if first_word(command) == "sudo" else USER)
                    for named in NAMED_COMMAND.finditer(text):
                        if not any(start <= named.start() < end for start, end in spans):
                            faults.append(f"{where}: a command outside the form: {text!r}")
        return faults

    # -- the README

    def readme_commands(self, lines: list[str]) -> list[str]:
        """A code block's commands, continued lines joined."""
        commands, pending = [], ""
        for line in lines:
            pending = f"{pending}\n{line}" if pending else line
            try:
                shlex.split(pending)
            except ValueError:
                continue
            if pending.endswith("\\"):
                continue
            if self.is_readme_command(pending):
                commands.append(pending)
            pending = ""
        return commands

    def is_readme_command(self, command: str) -> bool:
        word = first_word(command)
        return (word == "sudo" or "/" in word or word.startswith("(") or re.match(r"\w+=", word) is not None
                or self.is_program(word))

    def add_readme(self, values: dict[str, str]) -> list[str]:
        faults = []
        for number, block in enumerate(readme_blocks(README.read_text(encoding="utf-8")), 1):
            prelude = ""
            for command in self.readme_commands(block):
                if normalized(command) in LEFT_OUT:
                    self.add(normalized(command), f"README code block {number}", "root")
                    continue
                filled = README_PLACEHOLDER.sub(lambda match: values.get(match.group(0), match.group(0)), command)
                filled = filled.replace(PACKAGE_ROOT, values[PACKAGE_ROOT])
                unknown = README_PLACEHOLDER.findall(filled)
                if unknown:
                    faults.append(f"README code block {number}: no test value for {unknown} in {command!r}")
                self.add(filled, f"README code block {number}", "root", prelude)
                if re.fullmatch(r"\w+=\S+|\w+=\"[^\"]*\"", filled):
                    prelude += filled + "\n"
        return faults


def readme_blocks(text: str) -> list[list[str]]:
    """The README's indented code blocks, each a list of its lines without
    the indentation."""
    blocks, current, after_blank = [], None, True
    for line in text.splitlines():
        if line.startswith("    ") and (current is not None or after_blank):
            if current is None:
                current = []
                blocks.append(current)
            current.append(line[4:])
        else:
            current = None
        after_blank = not line.strip()
    return blocks


def shown_fingerprint(host: str, port: int) -> str:
    """The SHA-256 fingerprint of the certificate the TLS server at host:port
    shows, in groups of four."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection((host, port), timeout=timescale.scaled(COMMAND_TIMEOUT)) as raw:
        with context.wrap_socket(raw) as tls:
            digest = hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest().upper()
    return " ".join(digest[at:at + 4] for at in range(0, len(digest), 4))


def on_terminal(argv: list[str]) -> tuple[int | None, str]:
    """Runs argv on a terminal of its own, answering the enrolment tool's
    prompts; its exit status (minus the signal that ended it; None when it
    had not ended in time and was killed) and everything it showed."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    shown, answered, ended = "", 0, False
    deadline = time.monotonic() + timescale.scaled(COMMAND_TIMEOUT)
    while not ended and time.monotonic() < deadline:
        if select.select([terminal], [], [], 0.05)[0]:
            try:
                data = os.read(terminal, 4096)
            except OSError:  # EIO: the program's side of the terminal is closed
                data = b""
            ended = not data
            shown += data.decode("utf-8", "replace")
        for prompt, answer, hidden in PROMPTS:
            if prompt.search(shown[answered:]) and (not hidden or not termios.tcgetattr(terminal)[3] & termios.ECHO):
                os.write(terminal, f"{answer}\n".encode())
                answered = len(shown)
    if not ended:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return (os.waitstatus_to_exitcode(status) if ended else None), shown


class EveryCommandRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("sudo") is None:
            raise AssertionError("sudo is not installed: scripts/install-deps.sh installs it")
        cls.prefix = scenario.scratch_folder("zv-e2e-commands-", cls.addClassCleanup)
        os.chmod(cls.prefix, 0o755)
        installed = subprocess.run(["cmake", "--install", str(INSTALL_SCRIPT.parent), "--prefix", str(cls.prefix)],
                                   capture_output=True, text=True)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        [zarvelin] = cls.prefix.glob(f"**/{TREE}/Zarvelin")
        cls.tree = zarvelin.parent.parent.parent
        cls.path = f"{cls.prefix}/usr/sbin:{cls.prefix}/usr/bin:{SYSTEM_PATH}"
        cls.work = scenario.scratch_folder("zv-e2e-commands-work-", cls.addClassCleanup)
        os.chmod(cls.work, 0o755)
        cls.peers = cls.enterClassContext(PeerSet(cls.work))
        cls.peers.start("security", "security_framework.py",
                        ["--tls", "--port", "0", "--user", f"{ADMIN}:{PASSWORD}", "--datacenter", "dc-1:first",
                         "--expiry", "0", "--cache-control", ""])
        cls.peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING])
        cls.cups = cls.enterClassContext(cupsharness.CupsServer())
        cls.cups.install_backend(SINK, "zvsink")
        cls.cups.install_backend(cls.prefix / "usr/lib/cups/backend/zvtrans", "zvtrans", run_as_root=True)
        printed = cls.cups.writable_dir("printed")
        cls.cups.add_queue(QUEUE, f"zvsink://{printed}/notice")
        cls.make_private_etc()
        document = cls.work / "notice.txt"
        document.write_text("held until its user releases it\n")
        cls.job = controller.submit_as_user(cls.cups, QUEUE, document, DOCUMENT,
                                            options=("job-hold-until=indefinite",), user=USER)
        assert cls.cups.wait_for_job(cls.job, states=("pending-held",)) == "pending-held"

    @classmethod
    def make_private_etc(cls):
        """A copy of /etc in place of it, for this namespace alone: sudo
        keeps ZV_ROOT and finds the installed programs first, CUPS's clients
        find the private cupsd, and the README's group is the README's to
        make."""
        if os.environ.get("ZV_E2E_NETNS") != "1":
            raise AssertionError("the copy of /etc needs the private mount namespace of tests/netns-run")
        etc = cls.work / "etc"
        etc.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "zv-etc", str(etc)], check=True)
        subprocess.run(["cp", "-a", "/etc/.", str(etc)], check=True)
        subprocess.run(["mount", "--bind", str(etc), "/etc"], check=True)
        sudoers = Path("/etc/sudoers.d/zv-commands-test")
        sudoers.write_text(f'Defaults env_keep += "ZV_ROOT"\nDefaults secure_path = "{cls.path}"\n')
        os.chmod(sudoers, 0o440)
        Path("/etc/cups").mkdir(exist_ok=True)
        Path("/etc/cups/client.conf").write_text(f"ServerName {cls.cups.socket_path}\n")
        subprocess.run(["groupdel", "zvprinters"], capture_output=True)

    def argv(self, command: str, user: str) -> list[str]:
        if user == USER:
            environment = {"PATH": f"{self.prefix}/usr/bin:{USER_PATH}", "HOME": "/nonexistent", "LC_ALL": "C"}
            return controller.as_user(environment, ["/bin/sh", "-c", command], groups="--groups=lp", user=USER)
        environment = {"PATH": self.path, "HOME": "/root", "LC_ALL": "C", "TERM": "dumb", "ZV_ROOT": str(self.prefix),
                       "SF_PASSWORD": PASSWORD}
        return ["/usr/bin/env", "-i", *(f"{name}={value}" for name, value in environment.items()), "/bin/sh", "-c",
                command]

    def commands(self) -> tuple[Commands, list[str]]:
        port = int((self.peers.folder / "security.ready").read_text())
        accounting = shown_fingerprint(ACCOUNTING, ACCOUNTING_PORT)
        found = Commands(self.path)
        faults = found.add_readme({"<admin>": ADMIN, "<datacenter>": "dc-1",
                                   "<security service>": f"127.0.0.1:{port}",
                                   "<service fingerprint>": shown_fingerprint("127.0.0.1", port), "<user>": USER,
                                   "<server>[:<port>]": ACCOUNTING, "<server fingerprint>": accounting,
                                   PACKAGE_ROOT: str(self.tree)})
        faults += found.add_tables({
            ("ZVLoginCtrl", "AccountingCertificateHint"): {"%0": ACCOUNTING, "%1": accounting, "%2": ACCEPT},
            ("ZVLoginCtrl", "HeldJobNotice"): {"%0": DOCUMENT, "%1": QUEUE, "%2": str(self.job)},
            ("ZVLoginCtrl", "HeldJobRelease"): {"%0": str(self.job)},
            ("ZVLoginCtrl", "HeldJobFindAndRelease"): {"%0": str(self.job)},
            # The set-up utility's users: this system's administrators.
            ("ZVPrinterUtility", "SecEnvHint"): {"%@": "sudo"},
            ("ZVPrinterUtility", "Helper_NotStarted"): {"%@": PACKAGE_FILE},
        })
        return found, faults

    def test_every_command_the_tables_and_the_readme_give_runs(self):
        found, faults = self.commands()
        self.assertEqual(faults, [])
        print("Left out:", *(f"  {command}\n    ({LEFT_OUT[command]})" for command in found.found
                            if command in LEFT_OUT), sep="\n")
        self.assertEqual(sorted(set(LEFT_OUT) - set(found.found)), [], "left out, but no longer given")
        ran = []
        for command, entry in found.found.items():
            if command in LEFT_OUT:
                continue
            with self.subTest(command=command, where=entry["where"][0], user=entry["user"]):
                status, shown = on_terminal(self.argv(entry["prelude"] + command, entry["user"]))
                self.assertEqual(status, 0, f"{entry['where']}\n{shown}")
                ran.append(command)
        # What they did: the enrolments, the certificate, the held job.
        security = self.tree / TREE / "Merux/VNTSecurity/Components"
        for client in ("zvprintclient", "zvprintadmin"):
            self.assertTrue((security / client / "vntcomponent.config").is_file(), client)
        prefs = (self.tree / controller.PREFS).read_text()
        self.assertIn(f"AccountingServerCertificate.{ACCOUNTING}", prefs)
        self.assertEqual(self.cups.wait_for_job(self.job), "completed")
        self.assertIn(f"lp -i {self.job} -H resume", ran)


if __name__ == "__main__":
    scenario.run(PROGRAMS)
