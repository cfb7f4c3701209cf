#!/usr/bin/python3
"""Stand-ins for the desktop's session services on the run's private bus: the notification server
(org.freedesktop.Notifications) and the file manager (org.freedesktop.FileManager1). Every method call is appended
to the record file as one JSON line {"t": monotonic seconds, "method": name, "args": [...]} (a Notify call also
with the "id" it was given); "ready" is printed once
the names are owned. Needs Debian's python3-gi (run with /usr/bin/python3). The notification server also
serves org.nubo.e2e.Clicks at /org/nubo/e2e on its name: Click(id, action, token) plays the user clicking a
notification (ActivationToken when a token is given, then ActionInvoked), Dismiss(id) the user closing it.

Usage: desktop_mocks.py --record FILE [--notifications] [--file-manager] [--capabilities "body body-markup"]"""
import argparse
import functools
import json
import sys
import time

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
</interface></node>"""

CLICKS_XML = """<node><interface name="org.nubo.e2e.Clicks">
  <method name="Click">
    <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
  </method>
  <method name="Dismiss"><arg type="u" direction="in"/></method>
</interface></node>"""

FILE_MANAGER_XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


class Mocks:
    def __init__(self, record, capabilities):
        self.record = open(record, "a", buffering=1)
        self.capabilities = capabilities
        self.next_id = 1

    def write(self, method, args, **extra):
        self.record.write(json.dumps({"t": time.monotonic(), "method": method, "args": args, **extra}) + "\n")

    def notifications(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method == "Notify":
            given = args[1]
            if not given:
                given, self.next_id = self.next_id, self.next_id + 1
            self.write(method, list(args), id=given)
            invocation.return_value(GLib.Variant("(u)", (given,)))
            return
        self.write(method, list(args))
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("nubo-e2e", "NUBO", "1.0", "1.2")))
        else:
            invocation.return_value(None)

    def clicks(self, connection, sender, path, interface, method, parameters, invocation):
        """The signals go out from the server's own connection, as a real server's do."""
        args = parameters.unpack()
        emit = functools.partial(connection.emit_signal, None, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications")
        if method == "Click":
            notification, action, token = args
            if token:
                emit("ActivationToken", GLib.Variant("(us)", (notification, token)))
            emit("ActionInvoked", GLib.Variant("(us)", (notification, action)))
        else:
            emit("NotificationClosed", GLib.Variant("(uu)", (args[0], 2)))
        invocation.return_value(None)

    def file_manager(self, connection, sender, path, interface, method, parameters, invocation):
        self.write(method, list(parameters.unpack()))
        invocation.return_value(None)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--record", required=True)
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--file-manager", action="store_true")
    parser.add_argument("--capabilities", default="body body-markup")
    args = parser.parse_args()
    mocks = Mocks(args.record, args.capabilities.split())
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    services = []
    if args.notifications:
        services.append(("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NOTIFICATIONS_XML,
                         mocks.notifications))
    if args.file_manager:
        services.append(("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", FILE_MANAGER_XML,
                         mocks.file_manager))
    loop = GLib.MainLoop()
    pending = {name for name, *_ in services}

    def acquired(_connection, name):
        pending.discard(name)
        if not pending:
            print("ready", flush=True)

    def lost(_connection, name):
        print(f"lost {name}", file=sys.stderr, flush=True)
        loop.quit()

    if args.notifications:
        info = Gio.DBusNodeInfo.new_for_xml(CLICKS_XML).interfaces[0]
        bus.register_object("/org/nubo/e2e", info, mocks.clicks, None, None)
    for name, path, xml, handler in services:
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        bus.register_object(path, info, handler, None, None)
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    # The bus going away ends the connection, and with it this process.
    loop.run()


if __name__ == "__main__":
    main()
