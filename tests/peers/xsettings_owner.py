#!/usr/bin/env python3
"""A desktop session's settings manager on an X display: it owns the
XSETTINGS selection of screen 0 and publishes string settings on its
window, as the settings daemon of a user's session does, so that tests can
see what a GTK program on that display takes from them.

Protocol (X11 core requests over the display's local socket, authorised by
the MIT-MAGIC-COOKIE-1 entry of $XAUTHORITY for the display, if any):
InternAtom "_XSETTINGS_S0" and "_XSETTINGS_SETTINGS"; CreateWindow (an
input-only child of the root window); SetSelectionOwner of "_XSETTINGS_S0"
to it; ChangeProperty "_XSETTINGS_SETTINGS" (type "_XSETTINGS_SETTINGS",
format 8) with the settings in the XSETTINGS layout: byte order (0,
least significant byte first), 3 unused bytes, serial, count, then per
setting: type 1 (string), 1 unused byte, name length, name padded to 4,
last-change serial, value length, value padded to 4. A GetInputFocus
round trip makes sure the server took all of it before the peer says it
is ready. It then holds the selection until SIGTERM.

Usage: xsettings_owner.py --display :N --set Gtk/Modules=/path/mod.so
[--set NAME=VALUE ...] --ready-file FILE

No request log: the display is what the test looks at. Faults: none.
"""

import argparse
import os
import signal
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402

COOKIE = b"MIT-MAGIC-COOKIE-1"


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise SystemExit("the X server closed the connection")
        data += piece
    return data


def counted(data, offset):
    """A 16-bit big-endian length and that many bytes, as Xauthority keeps them."""
    (length,) = struct.unpack_from(">H", data, offset)
    return data[offset + 2 : offset + 2 + length], offset + 2 + length


def cookie_for(number):
    """The MIT-MAGIC-COOKIE-1 data for the display number, or None."""
    path = os.environ.get("XAUTHORITY")
    if not path or not os.path.exists(path):
        return None
    with open(path, "rb") as source:
        data = source.read()
    offset = 0
    while offset + 2 <= len(data):
        offset += 2  # family
        _, offset = counted(data, offset)  # address
        display, offset = counted(data, offset)
        name, offset = counted(data, offset)
        secret, offset = counted(data, offset)
        if name == COOKIE and display in (number.encode(), b""):
            return secret
    return None


class Display:
    def __init__(self, name):
        number = name.split(":", 1)[1].split(".", 1)[0]
        self.conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.conn.connect("/tmp/.X11-unix/X" + number)
        secret = cookie_for(number)
        auth_name, auth_data = (COOKIE, secret) if secret else (b"", b"")
        self.conn.sendall(
            struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(auth_name), len(auth_data)) + pad(auth_name) + pad(auth_data)
        )
        status, _, _, _, extra = struct.unpack("<BBHHH", read_exactly(self.conn, 8))
        setup = read_exactly(self.conn, extra * 4)
        if status != 1:
            raise SystemExit("the X server refused the connection: %r" % setup)
        self.id_base, self.id_mask = struct.unpack_from("<II", setup, 4)
        vendor_length, _, _, formats = struct.unpack_from("<HHBB", setup, 16)
        (self.root,) = struct.unpack_from("<I", setup, 32 + len(pad(b"x" * vendor_length)) + 8 * formats)
        self.next_id = 1

    def request(self, opcode, data, detail=0):
        self.conn.sendall(struct.pack("<BBH", opcode, detail, 1 + len(data) // 4) + data)

    def reply(self):
        head = read_exactly(self.conn, 32)
        if head[0] == 0:
            raise SystemExit("X error %d for request %d" % (head[1], head[10]))
        (extra,) = struct.unpack_from("<I", head, 4)
        return head + read_exactly(self.conn, extra * 4)

    def atom(self, name):
        encoded = name.encode()
        self.request(16, pad(struct.pack("<Hxx", len(encoded)) + encoded))
        return struct.unpack_from("<I", self.reply(), 8)[0]

    def new_id(self):
        value = self.id_base | (self.next_id & self.id_mask)
        self.next_id += 1
        return value

    def input_only_window(self):
        window = self.new_id()
        # depth, wid, parent, x, y, width, height, border, class InputOnly,
        # visual CopyFromParent, no values.
        self.request(1, struct.pack("<IIhhHHHHII", window, self.root, 0, 0, 1, 1, 0, 2, 0, 0))
        return window

    def own(self, selection, window):
        self.request(22, struct.pack("<III", window, selection, 0))

    def set_property(self, window, name, kind, data):
        self.request(18, struct.pack("<IIIBxxxI", window, name, kind, 8, len(data)) + pad(data))

    def sync(self):
        self.request(43, b"")
        self.reply()


def settings_blob(settings):
    blob = struct.pack("<BxxxII", 0, 1, len(settings))
    for name, value in settings:
        name_bytes, value_bytes = name.encode(), value.encode()
        blob += struct.pack("<BxH", 1, len(name_bytes)) + pad(name_bytes)
        blob += struct.pack("<II", 0, len(value_bytes)) + pad(value_bytes)
    return blob


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--display", default=os.environ.get("DISPLAY", ""))
    parser.add_argument("--set", action="append", default=[], help="NAME=VALUE, a string setting")
    parser.add_argument("--ready-file")
    options = parser.parse_args()
    settings = [tuple(item.split("=", 1)) for item in options.set]
    peerkit.exit_on_sigterm()
    display = Display(options.display)
    selection = display.atom("_XSETTINGS_S0")
    property_name = display.atom("_XSETTINGS_SETTINGS")
    window = display.input_only_window()
    display.set_property(window, property_name, property_name, settings_blob(settings))
    display.own(selection, window)
    display.sync()
    peerkit.announce(window, options.ready_file)
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
