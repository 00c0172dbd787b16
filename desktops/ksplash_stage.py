"""Stands in for Plasma's splash screen on the session bus, and runs a
command once it has the name: kwin calls the splash screen's setStage("wm")
when its start-up is over. Each stage is written to the file given, one a
line. Usage: ksplash_stage.py FILE COMMAND... Ends with the command, with
its status. Runs with Debian's python3, which has the gi module."""

import os
import subprocess
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.KSplash"
INTERFACE = Gio.DBusNodeInfo.new_for_xml(
    '<node><interface name="org.kde.KSplash"><method name="setStage">'
    '<arg type="s" name="stage" direction="in"/></method></interface></node>').interfaces[0]


def main():
    stages, command = sys.argv[1], sys.argv[2:]
    loop = GLib.MainLoop()
    status = [1]  # the command's, once it ends

    def called(connection, sender, path, interface, method, arguments, invocation):
        with open(stages, "a", encoding="utf-8") as f:
            f.write(arguments.unpack()[0] + "\n")
        invocation.return_value(None)

    def ended(pid, wait_status):
        status[0] = os.waitstatus_to_exitcode(wait_status)
        loop.quit()

    def acquired(connection, name):
        child = subprocess.Popen(command)
        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)

    def lost(connection, name):
        sys.exit("%s: could not own %s" % (sys.argv[0], NAME))

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/KSplash", INTERFACE, called, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return status[0]


if __name__ == "__main__":
    sys.exit(main())
