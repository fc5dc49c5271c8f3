#!/usr/bin/python3
"""Test peer: the status-notifier watcher of a desktop session, with or
without a host that shows the items.

Owns "org.kde.StatusNotifierWatcher" on the session bus
(DBUS_SESSION_BUS_ADDRESS) and serves the object /StatusNotifierWatcher,
interface org.kde.StatusNotifierWatcher:

  RegisterStatusNotifierItem(s service)
                      an item announces itself: service is a bus name, or
                      an object path on the caller's connection. Answered
                      with nothing, or with an error under --refuse.
  RegisterStatusNotifierHost(s service)
                      accepted; the host counts as registered from then on.
  property RegisteredStatusNotifierItems (as)
  property IsStatusNotifierHostRegistered (b)   --host-registered yes|no
  property ProtocolVersion (i)                  0
  signals StatusNotifierItemRegistered(s), StatusNotifierHostRegistered()

Faults: --delay S takes the name only S seconds after the start (a session
whose desktop comes up after the program); --refuse answers every item's
registration with an error.

Request log (--log): one JSON object a line, flushed at once:
  {"event": "watching", "host": true|false}   once the name is owned
  {"event": "item", "service": S, "sender": B}
  {"event": "shown", "title": T, "accessible": A}   the item's Title and
                      IconAccessibleDesc (org.kde.StatusNotifierItem), as a
                      host reads them to show and speak the item
  {"event": "refused", "service": S, "sender": B}
The ready file receives 0 once the name is owned.

Needs the GObject introspection bindings (Debian's python3-gi) and so the
system's interpreter; otherwise standard library only.
"""

import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, options, log):
        self.options = options
        self.log = log
        self.items = []
        self.host = options.host_registered == "yes"
        self.info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def acquired(self, connection, name):
        self.log.write(event="watching", host=self.host)
        peerkit.announce(0, self.options.ready_file)

    def exported(self, connection, name):
        connection.register_object(WATCHER_PATH, self.info, self.call, self.get_property, None)

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        (service,) = parameters.unpack()
        if method == "RegisterStatusNotifierHost":
            self.host = True
            connection.emit_signal(None, WATCHER_PATH, interface, "StatusNotifierHostRegistered", None)
            invocation.return_value(None)
            return
        if self.options.refuse:
            self.log.write(event="refused", service=service, sender=sender)
            invocation.return_dbus_error("org.kde.StatusNotifierWatcher.Error.Refused", "items are refused")
            return
        item = sender + service if service.startswith("/") else service
        self.items.append(item)
        self.log.write(event="item", service=service, sender=sender)
        connection.emit_signal(None, WATCHER_PATH, interface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        invocation.return_value(None)
        self.read_item(connection, sender, service if service.startswith("/") else "/StatusNotifierItem")

    def read_item(self, connection, sender, path):
        def answered(bus, result):
            try:
                (properties,) = bus.call_finish(result).unpack()
            except GLib.Error as error:
                self.log.write(event="unreadable", error=error.message)
                return
            self.log.write(event="shown", title=properties.get("Title", ""),
                           accessible=properties.get("IconAccessibleDesc", ""))

        connection.call(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                        GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), GLib.VariantType("(a{sv})"),
                        Gio.DBusCallFlags.NONE, -1, None, answered)

    def get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host)
        return GLib.Variant("i", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    peerkit.add_common_arguments(parser)
    parser.add_argument("--host-registered", choices=("yes", "no"), default="yes")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--refuse", action="store_true")
    options = parser.parse_args()

    log = peerkit.RequestLog(options.log)
    watcher = Watcher(options, log)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)

    def own():
        Gio.bus_own_name(Gio.BusType.SESSION, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE,
                         watcher.exported, watcher.acquired, lambda *_: loop.quit())
        return False

    GLib.timeout_add(int(options.delay * 1000), own)
    loop.run()


if __name__ == "__main__":
    main()
