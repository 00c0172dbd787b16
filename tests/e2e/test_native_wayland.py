"""The probe built against freeglut's own Wayland backend (FREEGLUT_WAYLAND,
no X11), started natively on the Wayland desktop VOSTREL_DESKTOP names, as
a client of the compositor itself: what came of it, and the globals of the
compositor's that freeglut looks for (Native; CTest sets VOSTREL_PROBE to
that build of the release VOSTREL_GLUT_RELEASE names). And, to show that
the desktop's keys do reach a native window, weston's event demo started
the same way (NativeClient)."""

import dataclasses
import os
import re
import unittest

from desktops import open_desktop
from desktops.native_wayland import NativeOutcome, globals_offered, native_outcome
from desktops.processes import need
from desktops.programs import PROBE

RELEASE = os.environ.get("VOSTREL_GLUT_RELEASE", "")
# The globals glutInit binds; it ends the process when one is missing.
NEEDED = {"wl_compositor", "wl_shell", "wl_seat", "wl_shm"}
# glutInit ends the process with status 1 before any window exists: the
# compositor offers no wl_shell, only its successor xdg_wm_base.
NO_WL_SHELL = (NativeOutcome(1, "freeglut (%(program)s): failed to discover all needed "
                                "compositor interfaces", False, b""), {"wl_shell"})
# What came of it on each desktop, and which of NEEDED the compositor does
# not offer (measured, with 3.8.0 and master alike); "DESKTOP RELEASE"
# ("sway master") would come before the desktop's own. The message is the
# last line of standard error, with the program's path for %(program)s.
OUTCOMES = {
    # sway 1.7 (wlroots 0.15) has no wl_shell.
    "sway": NO_WL_SHELL,
    # mutter 43 and GNOME Shell 43 on it have none any more.
    "mutter": NO_WL_SHELL,
    "gnome-wayland": NO_WL_SHELL,
    # Debian's weston 10 is built without it.
    "weston": NO_WL_SHELL,
    # KWin 5.27 has none any more.
    "plasma-wayland": NO_WL_SHELL,
}


class Native(unittest.TestCase):
    def test_started_natively(self):
        where = os.environ["VOSTREL_DESKTOP"]
        expected, missing = OUTCOMES.get("%s %s" % (where, RELEASE), OUTCOMES[where])
        desktop = open_desktop(PROBE)
        self.addCleanup(desktop.close)
        path = desktop.program.path
        offered = globals_offered(desktop)
        self.assertEqual(NEEDED - offered, missing)
        self.assertIn("xdg_wm_base", offered)
        self.assertEqual(native_outcome(desktop, path),
                         dataclasses.replace(expected, message=expected.message % {"program": path}))


# The keysyms of the desktops' marker keys (Desktop.marker_keys), as
# weston-eventdemo writes them.
MARKER_KEYSYMS = {"key z": ord("z"), "key y": ord("y"),
                  "key 63": 0xffaa, "key 106": 0xffaf}  # KP_Multiply, KP_Divide


# weston-eventdemo's lines for the keyboard's coming to its window and for
# a key pressed.
FOCUS = re.compile(rb"^focus x: -?\d+, y: -?\d+$", re.M)
PRESS = re.compile(rb"^key key: \d+, unicode: (\d+), state: pressed, modifiers: (0x[0-9a-f]+)$",
                   re.M)


class NativeClient(unittest.TestCase):
    def test_keys_reach_a_native_window(self):
        desktop = open_desktop()
        self.addCleanup(desktop.close)
        # mutter gives the window the keyboard only as the first key comes:
        # that key's press is lost, and its release can come (measured: the
        # focus line comes right after the first key typed, none in the 2 s
        # before). So the keys are typed until a press comes.
        # Its lines go out one by one only with stdout line-buffered.
        outcome = native_outcome(desktop, need("stdbuf"), 5,
                                 ["-oL", need("weston-eventdemo"), "--log-focus", "--log-key"],
                                 answered=PRESS.search)
        self.assertTrue(outcome.running, outcome)
        focus, press = FOCUS.search(outcome.output), PRESS.search(outcome.output)
        self.assertTrue(focus and press and focus.start() < press.start(), outcome)
        self.assertEqual(press.group(2), b"0x0", outcome)
        self.assertIn(int(press.group(1)), [MARKER_KEYSYMS[k] for k in desktop.marker_keys])


if __name__ == "__main__":
    unittest.main()
