#!/usr/bin/env python3
"""Starts the login controller when the launch trigger file changes, where
no systemd user manager runs (CI, containers, the demo): the same rule as
the path unit, which reacts to the backends' touch (attribute change) as
well as to the file being created, written or moved into place.

    launch-watch.py [--ready-file FILE] TRIGGER -- PROGRAM [ARGUMENT...]

The program is started again on a later change only once the one started
before has ended, as systemd leaves a running service alone. The folder of
TRIGGER must exist. SIGTERM stops the watch and the program (SIGTERM, then
a wait). The ready file is written once the watch is in place.

Standard library only (inotify through ctypes).
"""

import argparse
import ctypes
import os
import signal
import struct
import subprocess
import sys

IN_ATTRIB = 0x00000004
IN_CLOSE_WRITE = 0x00000008
IN_MOVED_TO = 0x00000080
IN_CREATE = 0x00000100
IN_CLOEXEC = 0o2000000
CHANGED = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE
EVENT_HEADER = struct.Struct("iIII")


def watch_folder(folder):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(IN_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(folder), CHANGED) < 0:
        error = ctypes.get_errno()
        raise OSError(error, "inotify on " + folder + ": " + os.strerror(error))
    return fd


def changed_names(fd):
    data = os.read(fd, 65536)
    offset = 0
    while offset < len(data):
        _, mask, _, length = EVENT_HEADER.unpack_from(data, offset)
        offset += EVENT_HEADER.size
        name = data[offset:offset + length].rstrip(b"\0")
        offset += length
        if mask & CHANGED:
            yield os.fsdecode(name)


def announce(path):
    if path:
        with open(path + ".tmp", "w", encoding="utf-8") as ready:
            ready.write(str(os.getpid()) + "\n")
        os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(
        usage="%(prog)s [--ready-file FILE] TRIGGER -- PROGRAM [ARGUMENT...]",
        description="Starts PROGRAM whenever TRIGGER is created, written or touched.")
    parser.add_argument("--ready-file")
    parser.add_argument("trigger")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    # Up to "--" every option is this script's: one it does not know is
    # named, not taken for the trigger or the program.
    own = sys.argv[1:sys.argv.index("--")] if "--" in sys.argv else sys.argv[1:]
    for previous, word in zip([None, *own], own):
        if word.startswith("-") and word not in ("-h", "--help", "--ready-file") and previous != "--ready-file":
            parser.error("unrecognized arguments: " + word)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no program to start")
    folder, name = os.path.split(os.path.abspath(options.trigger))
    if not os.path.isdir(folder):
        parser.error("the trigger's folder " + folder + " does not exist")
    try:
        fd = watch_folder(folder)
    except OSError as error:
        parser.error(error.strerror)
    child = None

    def stop(_signal, _frame):
        if child is not None and child.poll() is None:
            child.terminate()
            child.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    announce(options.ready_file)
    while True:
        if name in changed_names(fd) and (child is None or child.poll() is not None):
            child = subprocess.Popen(command)


if __name__ == "__main__":
    main()
