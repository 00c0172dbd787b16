"""vostrel's window on Wayland compositors, through Xwayland: where and how
big the compositor made it, and that it has the focus."""

import re
import subprocess
import unittest

import cases
from desktop_base import xwininfo
from test_desktop import DesktopTestCase
from wayland_desktops import WestonDesktop
from xsession import need


class WestonWindow(DesktopTestCase):
    desktop_class = WestonDesktop

    def test_framed_at_the_asked_place_focused_and_under_the_pointer(self):
        # start() puts weston's pointer at (50,60) of the window by moving
        # the RDP client's pointer over its view of weston's output.
        program = self.start()
        env = self.desktop.x.env
        # weston's own X window manager frames it, in an X window with a
        # shadow margin of 32 all round: the frame itself, 212x233, is where
        # vostrel asked to be, the client area inside it below the title bar.
        tree = subprocess.run([need("xwininfo"), "-id", program.window, "-tree"], env=env,
                              capture_output=True, text=True, timeout=10, check=True).stdout
        frame = xwininfo(env, re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1))
        client = xwininfo(env, program.window)
        self.assertEqual(client, {"title": "Vostrel", "x": 206, "y": 227, "width": 200,
                                  "height": 200})
        self.assertEqual((frame["x"], frame["y"], frame["width"], frame["height"]),
                         (200 - 32, 200 - 32, 212 + 2 * 32, 233 + 2 * 32))
        self.assertEqual(self.desktop.focus(), program.window)
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(1),
                         self.desktop.render(cases.pressed(b"g"), b"(50,60)"))
        self.assertEqual(program.stderr(), b"")


class WestonLayout(DesktopTestCase):
    """The layout goes to weston from the RDP client."""

    desktop_class = WestonDesktop
    # Keys by number are the same keys on every layout; keys by keysym are
    # found on the client's keymap, which has to be weston's.
    GERMAN = [
        ("the key of Latin y on us", "key 29", cases.pressed(b"z")),
        ("the key of minus on us", "key 20", cases.pressed(b"\xdf")),
        ("Shift on it", "key shift+20", cases.pressed(b"?") + b"Shift Held\n"),
        ("z by keysym", "key z", cases.pressed(b"z")),
        ("an umlaut by keysym", "key odiaeresis", cases.pressed(b"\xf6")),
    ]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desktop.set_layout("de")

    def test_german(self):
        self.run_table(self.GERMAN)


if __name__ == "__main__":
    unittest.main()
