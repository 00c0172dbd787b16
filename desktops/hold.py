"""Starts the desktop VOSTREL_DESKTOP names with vostrel on it and holds it,
for a contributor to look at by hand: prints its display, vostrel's window
and where the window is (xwininfo, and a window manager's frame extents),
then waits for Enter, or for the seconds given, and ends both.

    sh scripts/bench.sh VOSTREL_DESKTOP=xfce python3 -m desktops.hold [SECONDS]"""

import select
import subprocess
import sys

from desktops import open_desktop
from desktops.processes import need


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else None
    desktop = open_desktop()
    try:
        program, position = desktop.start()
        try:
            env = desktop.x.env
            print("DISPLAY=%s, vostrel's window %s, its lines' position %s"
                  % (env["DISPLAY"], program.window, position.decode()))
            for tool, args in (("xwininfo", ["-id", program.window]),
                               ("xprop", ["-id", program.window, "_NET_FRAME_EXTENTS"])):
                print(subprocess.run([need(tool)] + args, env=env, capture_output=True,
                                     text=True, timeout=10, check=False).stdout.strip())
            print("Type with: DISPLAY=%s xdotool key g; %s" % (
                env["DISPLAY"], "Enter here ends it" if seconds is None
                else "it ends in %g s" % seconds), flush=True)
            select.select([sys.stdin], [], [], seconds)
            print("vostrel wrote: %r" % program.output())
        finally:
            program.close()
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
