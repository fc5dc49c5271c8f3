#!/usr/bin/env python3
"""Print jobs end to end through both backends and the login controller.

Starts a private CUPS server (tests/e2e/cupsharness.py) with zvtrans and
zvpmon as its backends, the peers of the outside services (tests/peers: the
security framework the controller is enrolled with, the routing server, the
shared-engine service with its relay, the accounting server, the local
routing daemon and a raw TCP printer), and prints a file with `lp` as an
ordinary user three times:
  - on "zvtrans://127.0.0.1/Demo Printer", and shows what the routing server
    received;
  - on a zvpmon queue the daemon tracks, and shows what the daemon's upload
    stored;
  - on a zvpmon queue the daemon puts in passthrough mode, and shows what
    the raw printer received;
each beside the file's own size and checksum, once the server's record of
it is there. The first two jobs are answered by the real login controller
(tests/e2e/controller.py), run as that user with a scripted user who signs
in and picks a billing code; the demo shows the sign-in window as the user
filled it in and the job information the servers got, in words.

With --gtk FOLDER the controller shows its windows with the GTK back end on
a virtual X server (Xvfb) of the demo's own, the scripted user still
answering, and the picture of the sign-in window as the user filled it in
is kept in FOLDER as "login-window.png"; the demo checks that the picture
is not blank.

Everything else it started is stopped and removed on the way out
(ZV_E2E_KEEP=1 keeps its folder, /tmp/zv-demo-*: the peers' logs, the
product tree and its traces; and the CUPS server's, /tmp/zv-e2e-*).
ZV_TEST_TIME_SCALE=N lets every wait last N times longer on a slow machine.

Usage: demo.py [--gtk FOLDER] <ZarvelinLoginController> <VNT.SecClientConfig>
               <zvtrans> <zvpmon> [FILE]
Runs as root (cupsd and the user switch must), inside a private network
namespace of its own (it starts itself again through tests/netns-run),
because the peers listen on the product's fixed ports. Exits with 0 when
every server received the file byte for byte, 1 when one did not, 2 for a
bad command line or FILE (missing, not a file, empty), and 77 when it cannot
run here (no root, no CUPS, or no Xvfb for --gtk). scripts/demo.sh builds
the programs and runs it.
"""

import contextlib
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path
from xml.etree import ElementTree

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests" / "e2e"
sys.path.insert(0, str(E2E))
import controller  # noqa: E402
import cupsharness  # noqa: E402
import scenario  # noqa: E402
from promptstyle import settings_route, sign_in_then_billing  # noqa: E402
from peerset import PeerSet  # noqa: E402
from timescale import script_seconds  # noqa: E402

QUEUE_URI = "zvtrans://127.0.0.1/Demo%20Printer"
TRACKED_URI = "zvpmon://127.0.0.1:9100/Tracked%20Printer//HP/M1/0"
PASSTHROUGH_URI = "zvpmon://127.0.0.1:9100/Direct%20Printer//HP/M1/0"
WORKSTATION = "demo-workstation"
PREFS = f"Feature Selection = 6\nTEBSysNameMode = 3\nDNSMachineID = {WORKSTATION}\n"
ACCOUNTING = "127.0.0.2"  # the accounting server the routing services name
BADGE = "7310"
PASSWORD = "demo-pass&word"
ACCOUNT = "demo-account"
BILLING_CODE = "4711"


POPUP_STYLE = sign_in_then_billing()
ACCOUNTING_SCRIPT = {
    "logins": [{"primary": BADGE, "secondary": PASSWORD, "accounts": [{"name": ACCOUNT, "valtype": "usr"}]}],
    "settings": {"loginexpiry": 5, "popupstyle": POPUP_STYLE, "popupstyleid": "demo", "defprocbtrackmode": "1",
                 "usecustomlogo": False},
    "tracking": {"trackingmode": 1, "popupstyle": POPUP_STYLE, "popupstyleid": "demo"},
    "billing_codes": [{"name": BILLING_CODE, "description": "Research"}, {"name": "0815", "description": "Sales"}],
}
DUMPS = ("sign-in.json", "billing.json")
PROMPT = "ZVPopupDlg"  # the prompt window's identifier
PLACARD = ("documentName", "version")  # the prompt's texts that are no field's label
PICTURE = "sign-in.png"  # in the controller's HOME, which only its user may write
KEPT_PICTURE = "login-window.png"


def user_script(pictured: bool) -> str:
    """The scripted user: signs in and picks the billing code, dumping each
    window as filled in; with `pictured` (GTK) it also takes the sign-in
    window's picture then."""
    picture = f"picture {PROMPT} {{home}}/{PICTURE}\n" if pictured else ""
    return f"""wait "Sign in" {script_seconds(60)}
fill feature_logon.primaryID {BADGE}
fill feature_logon.secondaryID "{PASSWORD}"
dump {{home}}/{DUMPS[0]}
{picture}press ok_btn
wait Billing {script_seconds(30)}
fill feature_client_billing.ct1 {BILLING_CODE}
dump {{home}}/{DUMPS[1]}
press ok_btn
"""


def digest(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def demo_document(folder: Path) -> Path:
    document = folder / "demo.ps"
    pages = "".join(f"/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page {n}) show showpage\n"
                    for n in range(1, 1501))
    document.write_text("%!PS-Adobe-3.0\n%%Title: zvtrans demo\n" + pages)
    # The document goes to `lp` through its standard input: no folder needs
    # to be open to the user who prints.
    return document


def events(peers: PeerSet, name: str, event: str) -> list[dict]:
    return [r for r in peers.log(name) if r.get("event") == event]


# -- what the user saw ---------------------------------------------------------

def window_lines(window: dict) -> list[str]:
    """The window's fields as the user read them, top down: each with the
    label on its line (a secret field shows its mask), then the buttons."""
    labels, fields, buttons = [], [], []

    def walk(views: list[dict]) -> None:
        for view in views:
            if view.get("hidden"):
                continue
            if view["class"] in ("NSTextField", "NSSecureTextField", "NSComboBox") and view.get("editable"):
                fields.append(view)
            elif view["class"] == "NSTextField" and view.get("text") and view.get("id") not in PLACARD:
                labels.append(view)
            elif view["class"] == "NSButton" and view.get("title"):
                buttons.append(view["title"])
            walk(view.get("views", []))

    def middle(view: dict) -> float:
        _, y, _, height = view["frame"]
        return y + height / 2

    walk(window.get("views", []))
    lines = []
    for field in sorted(fields, key=middle, reverse=True):
        label = min(labels, key=lambda view: abs(middle(view) - middle(field)), default=None)
        lines.append(f"{label['text'] if label else field['id']}: [{field.get('text', '')}]")
    return lines + [f"buttons: {', '.join(buttons)}"]


def show_user(home: Path) -> None:
    """The prompt windows as the scripted user left them before pressing OK,
    from the dumps its script wrote."""
    shown = False
    for name in DUMPS:
        try:
            windows = json.loads((home / name).read_text())
        except (OSError, ValueError):
            continue
        for window in (w for w in windows if w.get("window") == PROMPT):
            print(f"the user saw:          window \"{window['title']}\", filled in as")
            for line in window_lines(window):
                print(f"                         {line}")
            shown = True
    if not shown:
        print("the user saw:          no prompt window")


# -- the GTK back end on a virtual X server -------------------------------------

class VirtualDisplay:
    """An Xvfb of the demo's own (it lives in the demo's network namespace,
    with the socket files of its own that tests/netns-run gives, and keeps
    no lock file, so that it never meets a server outside).
    Each controller gets a new one, as each session has its own: on one
    shared by two controllers in turn, the second was seen waiting for ever
    for its connection to be set up while the first ended (the sanitizers'
    exit takes many seconds under load)."""

    def __enter__(self) -> "VirtualDisplay":
        read, write = os.pipe()
        self._process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                          "-nolisten", "tcp", "-nolock"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        if not number:
            self._process.kill()
            self._process.wait()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        return self

    def __exit__(self, *exc_info) -> None:
        self._process.terminate()
        self._process.wait(10)


def png_colours(path: Path) -> int:
    """How many colours the picture holds (8-bit RGB or RGBA, not interlaced,
    as the window layer writes it)."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position, compressed, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError(f"{path}: a PNG form the check does not read")
    pixel = 3 if colour_type == 2 else 4
    rows = zlib.decompress(compressed)
    stride = width * pixel
    previous, colours = bytearray(stride), set()
    for y in range(height):
        start = y * (stride + 1)
        row = unfilter(rows[start], bytearray(rows[start + 1:start + 1 + stride]), previous, pixel)
        colours.update(bytes(row[x:x + pixel]) for x in range(0, stride, pixel))
        previous = row
    return len(colours)


def unfilter(kind: int, row: bytearray, previous: bytearray, pixel: int) -> bytearray:
    for x in range(len(row)):
        left = row[x - pixel] if x >= pixel else 0
        up = previous[x]
        corner = previous[x - pixel] if x >= pixel else 0
        if kind == 1:
            row[x] = (row[x] + left) & 0xFF
        elif kind == 2:
            row[x] = (row[x] + up) & 0xFF
        elif kind == 3:
            row[x] = (row[x] + (left + up) // 2) & 0xFF
        elif kind == 4:
            estimate = left + up - corner
            nearest = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                          (abs(estimate - corner), 2, corner))[2]
            row[x] = (row[x] + nearest) & 0xFF
    return row


def keep_picture(picture: Path, kept: Path) -> bool:
    """Keeps the sign-in window's picture; true when it shows something."""
    if not picture.is_file():
        print("RESULT: no picture of the sign-in window was written")
        return False
    colours = png_colours(picture)
    # Whole or not at all, whoever else keeps a picture there meanwhile.
    kept.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.NamedTemporaryFile(dir=kept.parent, prefix=f".{kept.name}.", delete=False) as copy:
        copy.write(picture.read_bytes())
    os.chmod(copy.name, 0o644)
    os.replace(copy.name, kept)
    print(f"sign-in window:        {kept} ({colours} colours)")
    # A drawn window has its background, text and the fields' frames.
    if colours <= 2:
        print("RESULT: the picture of the sign-in window is blank")
        return False
    return True


# -- the runs ------------------------------------------------------------------

class Demo:
    def __init__(self, programs: dict[str, Path], work: Path, document: Path, gtk: Path | None):
        self.programs, self.work, self.document, self.gtk = programs, work, document, gtk

    def signed_in_controller(self, display: str | None) -> controller.LoginController:
        """The user's login controller, with the scripted user who signs in;
        on the X display given, with the GTK back end."""
        # The prompt's texts in English, whatever the machine's language.
        env = {"LANG": "en_US.UTF-8"}
        if display is not None:
            env |= {"DISPLAY": display, "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"}
        return controller.LoginController(self.programs["loginctrl"], self.work, user_script(self.gtk is not None),
                                          backend="gtk" if self.gtk else "headless", env=env)

    def prompted_job(self, cups, queue: str, title: str, kept: Path | None = None) -> tuple[int, str, bool]:
        """Prints as the user, whose controller prompts; shows what the user
        saw. The job id, its state, and whether the sign-in window's picture
        is kept in `kept` (--gtk only) and not blank."""
        with contextlib.ExitStack() as stack:
            display = stack.enter_context(VirtualDisplay()).name if self.gtk is not None else None
            ctl = stack.enter_context(self.signed_in_controller(display))
            ctl.start()
            job_id = controller.submit_as_user(cups, queue, self.document, title)
            state = cups.wait_for_job(job_id)
            show_user(ctl.home)
            if ctl.output():
                print(f"login controller said: {ctl.output().strip()}")
            pictured = kept is None or self.gtk is None or keep_picture(ctl.home / PICTURE, kept)
        return job_id, state, pictured

    def through_zvtrans(self, cups, peers: PeerSet) -> bool:
        store = self.work / "store"
        peers.start("routing", "routing_server.py", ["--store", str(store)])
        peers.start("shared_engine", "shared_engine.py", [])
        cups.add_queue("demo", QUEUE_URI, op_policy="authenticated")
        print(f"printing {self.document} ({self.document.stat().st_size} bytes) as {controller.USER} "
              f"on queue demo -> {QUEUE_URI}")
        kept = self.gtk / KEPT_PICTURE if self.gtk is not None else None
        job_id, state, pictured = self.prompted_job(cups, "demo", "zvtrans demo", kept)

        def ended() -> list[dict]:
            jobs = [json.loads(p.read_text()) for p in sorted(store.glob("job-*/job.json"))]
            return [job for job in jobs if job["ended"] or job["cancelled"]]
        received = awaited(cups, state, ended, "the job's end at the routing server")
        if len(received) != 1:
            print(f"RESULT: the routing server holds {len(received)} jobs; CUPS says {state}:",
                  *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
            return False
        return show(received[0], self.document, state, cups.backend_lines(job_id, "INFO")) and pictured

    def start_daemon(self, peers: PeerSet, mode: str) -> str:
        """Starts the routing-daemon peer with every printer in this tracking
        mode, naming the accounting server; its name in the peer set (one per
        mode: each has its own ready file)."""
        name = f"daemon-{mode}"
        routes = [settings_route("GetYALName", {"YALName": ACCOUNTING, "YALIP": ACCOUNTING}),
                  settings_route("GetSiteName", {"SiteName": "Headquarters"})]
        script = self.work / f"{name}.json"
        script.write_text(json.dumps({"tracking": {"mode": mode}, "routes": routes}))
        peers.start(name, "routing_daemon.py", ["--script", str(script), "--jobs-dir", str(self.work / "jobs")])
        return name

    def tracked(self, cups, peers: PeerSet) -> bool:
        # The routing server and the routing daemon both take port 2938.
        peers.stop("routing")
        daemon = self.start_daemon(peers, "Track")
        cups.add_queue("tracked", TRACKED_URI, op_policy="authenticated")
        print(f"\nprinting {self.document.name} as {controller.USER} on queue tracked -> {TRACKED_URI} "
              "(the daemon tracks it)")
        job_id, state, _ = self.prompted_job(cups, "tracked", "zvpmon tracked demo")
        stored = awaited(cups, state, lambda: events(peers, daemon, "job_stored"), "the job stored by the daemon")
        [registered] = events(peers, daemon, "job_registered") or [{}]
        print(f"daemon job id:         {registered.get('vok_job_id')} (GUID {registered.get('guid')})")
        calls = {r["request"]: dict(r.get("parameters", [])) for r in events(peers, daemon, "rpc")}
        account = calls.get("RegisterJob", {})
        print(f"account:               {account.get('SubmitAccount')} ({account.get('SubmitAccountType')})")
        information = calls.get("AddJobInfo", {}).get("JobInformation", "")
        print(f"job information:       {in_words(information)}")
        peers.stop(daemon)
        if len(stored) != 1:
            print(f"RESULT: the daemon stored {len(stored)} jobs; CUPS says {state}:",
                  *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
            return False
        charged = account.get("SubmitAccount") == ACCOUNT and f">{BILLING_CODE}<" in information
        if not charged:
            print("RESULT: the daemon did not get the account and billing code the user gave")
        arrived = show_arrival("the routing daemon", state, stored[0]["size"], stored[0]["sha256"], self.document)
        return arrived and charged

    def passthrough(self, cups, peers: PeerSet) -> bool:
        self.start_daemon(peers, "Passthrough")
        peers.start("printer", "printer_peer.py",
                    ["--mode", "raw", "--port", "9100", "--out", str(self.work / "printed")])
        cups.add_queue("direct", PASSTHROUGH_URI, op_policy="authenticated")
        print(f"\nprinting {self.document.name} as {controller.USER} on queue direct -> {PASSTHROUGH_URI} "
              "(passthrough to the raw printer)")
        job_id = controller.submit_as_user(cups, "direct", self.document, "zvpmon passthrough demo")
        state = cups.wait_for_job(job_id)
        # The printer writes its record once the connection has ended, which
        # may be after the backend has.
        files = awaited(cups, state, lambda: events(peers, "printer", "file"), "the job at the raw printer")
        if len(files) != 1:
            print(f"RESULT: the printer received {len(files)} jobs; CUPS says {state}:",
                  *cups.backend_lines(job_id, "ERROR"), sep="\n  ")
            return False
        return show_arrival("the raw printer", state, files[0]["bytes"], files[0]["sha256"], self.document)

    def run(self) -> bool:
        (self.work / "printed").mkdir()
        (self.work / "jobs").mkdir()
        with PeerSet(self.work) as peers:
            controller.prepare_product_root(self.work, peers, self.programs["enrol"], PREFS)
            script = self.work / "accounting.json"
            script.write_text(json.dumps(ACCOUNTING_SCRIPT))
            peers.start("accounting", "accounting_server.py", ["--host", ACCOUNTING, "--script", str(script)])
            with cupsharness.CupsServer(env={"ZV_ROOT": str(self.work)}) as cups:
                cups.install_backend(self.programs["zvtrans"], "zvtrans", run_as_root=True)
                cups.install_backend(self.programs["zvpmon"], "zvpmon", run_as_root=True)
                results = [self.through_zvtrans(cups, peers), self.tracked(cups, peers),
                           self.passthrough(cups, peers)]
        return all(results)


def awaited(cups, state: str, records, what: str) -> list:
    """A server's records of the job, read by `records()`: awaited when CUPS
    says the job completed, since a server may write its record after the
    backend has ended; read once otherwise. Empty, with what each process
    was doing, when none came in time."""
    if state != "completed":
        return records()
    try:
        return cups.wait_for(records, what)
    except cupsharness.CupsError as timed_out:
        print(timed_out)
        return []


def in_words(document: str) -> str:
    """The job-information document in words: "<jobinfo>" holds one item per
    entry, each a "type" and a "name": "ct1" names the billing code, "ct2"
    says "true" when the job is billable. The text as it came when it is no
    such document."""
    try:
        items = [(item.findtext("type"), item.findtext("name"))
                 for item in sorted(ElementTree.fromstring(document), key=lambda item: item.tag)]
    except ElementTree.ParseError:
        return document or "none"
    descriptions = {code["name"]: code["description"] for code in ACCOUNTING_SCRIPT["billing_codes"]}
    words = []
    for kind, name in items:
        if kind == "ct1":
            words.append(f"billing code {name}" + (f" ({descriptions[name]})" if name in descriptions else ""))
        elif kind == "ct2":
            words.append("billable" if name == "true" else "not billable")
        else:
            words.append(f"{kind} {name}")
    return ", ".join(words) or "none"


def show(job: dict, document: Path, state: str, info_lines: list[str]) -> bool:
    size, checksum = document.stat().st_size, digest(document)
    print(f"CUPS job state:        {state} ({'; '.join(info_lines)})")
    print(f"routing-server job id: {job['job_id']}")
    print(f"printer:               {job['Printer']} on {job['PrintServer']}, "
          f"from workstation {job['ClientWorkstation']}")
    print(f"account:               {job['SubmitAccount']} ({job['SubmitAccountType']})")
    print(f"job information:       {in_words(job['job_information'])}")
    print(f"bytes received:        {job['bytes']} in {len(job['blocks'])} buffers (file: {size})")
    print(f"SHA-256 received:      {job['sha256']}")
    print(f"SHA-256 of the file:   {checksum}")
    same = job["bytes"] == size and job["sha256"] == checksum and job["ended"] and not job["cancelled"]
    charged = job["SubmitAccount"] == ACCOUNT and f">{BILLING_CODE}<" in job["job_information"]
    print("RESULT: the routing server holds the job, byte for byte, charged to the account and billing code"
          if same and charged else "RESULT: MISMATCH between the file or the user's answer and what the "
          "routing server received")
    return same and charged


def show_arrival(what: str, state: str, size: int, checksum: str, document: Path) -> bool:
    print(f"CUPS job state:        {state}")
    print(f"bytes received:        {size} (file: {document.stat().st_size})")
    print(f"SHA-256 received:      {checksum}")
    print(f"SHA-256 of the file:   {digest(document)}")
    same = state == "completed" and size == document.stat().st_size and checksum == digest(document)
    print(f"RESULT: {what} holds the job, byte for byte" if same
          else f"RESULT: MISMATCH between the file and what {what} received")
    return same


PROGRAMS = ("loginctrl", "enrol", "zvtrans", "zvpmon")


USAGE = __doc__[__doc__.index("Usage:"):]


class BadArguments(Exception):
    """A command line the demo cannot run with; `usage` says whether the
    usage text should follow the one-line message."""

    def __init__(self, message: str, usage: bool = True):
        super().__init__(message)
        self.usage = usage


def parse(argv: list[str]) -> tuple[Path | None, list[str], Path | None]:
    """The --gtk folder, the programs' paths and the file to print."""
    gtk = None
    if argv[:1] == ["--gtk"]:
        if len(argv) < 2:
            raise BadArguments("--gtk needs a folder")
        gtk, argv = Path(argv[1]).resolve(), argv[2:]
    if option := next((argument for argument in argv if argument.startswith("-")), None):
        raise BadArguments(f"unknown option {option}")
    if len(argv) not in (len(PROGRAMS), len(PROGRAMS) + 1):
        raise BadArguments(f"{len(PROGRAMS)} programs and at most one file, not {len(argv)} arguments")
    document = Path(argv[len(PROGRAMS)]) if len(argv) > len(PROGRAMS) else None
    if document is not None:
        check_document(document)
    return gtk, argv[:len(PROGRAMS)], document


def check_document(document: Path) -> None:
    if not document.exists():
        raise BadArguments(f"{document}: no such file", usage=False)
    if not document.is_file():
        raise BadArguments(f"{document}: not a regular file", usage=False)
    if not os.access(document, os.R_OK):
        raise BadArguments(f"{document}: cannot be read", usage=False)
    if document.stat().st_size == 0:
        raise BadArguments(f"{document}: the file is empty", usage=False)


def main(argv: list[str]) -> int:
    if "-h" in argv or "--help" in argv:
        print(__doc__)
        return 0
    try:
        gtk, arguments, document = parse(argv)
    except BadArguments as bad:
        print(f"demo.py: {bad}", file=sys.stderr)
        if bad.usage:
            print(USAGE, file=sys.stderr, end="")
        return 2
    scenario.in_private_network([str(Path(__file__).resolve()), *argv])
    if reason := cupsharness.skip_reason():
        print(f"SKIP: {reason}")
        return cupsharness.SKIP_RETURN_CODE
    if gtk is not None and shutil.which("Xvfb") is None:
        print("SKIP: --gtk needs Xvfb (scripts/install-deps.sh installs it)")
        return cupsharness.SKIP_RETURN_CODE
    programs = {name: Path(path).resolve() for name, path in zip(PROGRAMS, arguments)}
    work = Path(tempfile.mkdtemp(prefix="zv-demo-", dir="/tmp"))
    try:
        demo = Demo(programs, work, document.resolve() if document else demo_document(work), gtk)
        return 0 if demo.run() else 1
    finally:
        # As with the CUPS server's folder, ZV_E2E_KEEP keeps the peers'
        # logs and the product tree with its traces.
        if os.environ.get("ZV_E2E_KEEP"):
            print(f"kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
