"""The entry of a scenario file that runs built programs through the private
cupsd and the peers.

    PROGRAMS = ("zvtrans",)
    [ZVTRANS] = scenario.take_programs(PROGRAMS)   # at import: off sys.argv
    ...
    if __name__ == "__main__":
        scenario.run(PROGRAMS)

`run` starts the file again inside a private network namespace, once and as
root, because the peers listen on the product's fixed ports; then skips with
cupsharness.SKIP_RETURN_CODE where cupsd cannot run; then runs its unittest
cases, or stops with a usage line when a program is missing.
"""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

import cupsharness

NETNS_RUN = Path(__file__).resolve().parents[1] / "netns-run"
PACKAGING = Path(__file__).resolve().parents[2] / "packaging"
KEYS_FOLDER = "Library/Application Support/Zarvelin"
# The keys files as the package installs them: every user may read the
# protocol keys, root alone the shared-engine service's.
PACKAGE_KEYS = {"ZVProtocolKeys.cfg": 0o644, "ZVSharedEngineKeys.cfg": 0o600}
# The site's own keys of the shared-engine service, as the administrator
# sets them in the service and in the relay's keys file: a job then says
# nothing of them (with the shipped keys each job warns that every local
# user can know them).
SITE_ENGINE_KEYS = "ParameterKey = 5C0E19A7D2B84F6310E9C7A5B3D1F086\nSystemPassPhrase = our site's relay phrase\n"
_taken: list[Path | None] = []


def install_package_keys(root: Path, engine_keys: str | None = None) -> Path:
    """The keys files the package ships, put in the product tree under root
    as the package installs them (root's, with the package's modes);
    engine_keys, when given, is what the administrator writes in the
    shared-engine keys file: the site's own keys. Returns their folder."""
    folder = Path(root) / KEYS_FOLDER
    folder.mkdir(parents=True, exist_ok=True)
    # Every user may walk the package's folders down to the files.
    walked = Path(root)
    os.chmod(walked, 0o755)
    for part in Path(KEYS_FOLDER).parts:
        walked /= part
        os.chmod(walked, 0o755)
    for name, mode in PACKAGE_KEYS.items():
        shutil.copyfile(PACKAGING / name, folder / name)
        os.chown(folder / name, 0, 0)
        os.chmod(folder / name, mode)
    if engine_keys is not None:
        (folder / "ZVSharedEngineKeys.cfg").write_text(engine_keys)
    return folder


def take_programs(names: tuple[str, ...]) -> list[Path | None]:
    """The paths of the built programs, the file's first arguments, taken off
    sys.argv so that unittest sees only its own; None for one not given."""
    given = [Path(argument) for argument in sys.argv[1:1 + len(names)]]
    del sys.argv[1:1 + len(names)]
    _taken[:] = given + [None] * (len(names) - len(given))
    return list(_taken)


def product_version() -> str:
    """The version the programs were built with (the build passes it in
    ZV_VERSION, from project() in the top CMakeLists.txt)."""
    version = os.environ.get("ZV_VERSION")
    if not version:
        sys.exit("ZV_VERSION is not set: run the test through ctest, or set it to the built version")
    return version


def scratch_folder(prefix: str, add_cleanup) -> Path:
    """A new folder under /tmp, removed with what is in it by the test's
    cleanup (`add_cleanup` is a case's addCleanup or addClassCleanup)."""
    folder = Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))
    add_cleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


def in_private_network(argv: list[str]) -> None:
    """Runs the Python script argv[0] with its arguments again inside a private
    network namespace (as root only; without root the caller skips)."""
    if os.geteuid() == 0 and os.environ.get("ZV_E2E_NETNS") != "1":
        os.environ["ZV_E2E_NETNS"] = "1"
        os.execv(str(NETNS_RUN), [str(NETNS_RUN), sys.executable, "-B", *argv])


def run(names: tuple[str, ...]) -> None:
    if all(program is not None for program in _taken):
        in_private_network([sys.argv[0], *map(str, _taken), *sys.argv[1:]])
    if reason := cupsharness.skip_reason():
        print(f"SKIP: {reason}")
        sys.exit(cupsharness.SKIP_RETURN_CODE)
    if not all(program is not None and program.is_file() for program in _taken):
        sys.exit(f"usage: {sys.argv[0]} " + " ".join(f"<path of the built {name}>" for name in names))
    unittest.main()
