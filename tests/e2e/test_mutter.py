"""vostrel's window on a headless mutter (GNOME's compositor), through
Xwayland."""

import unittest

from desktop_base import xwininfo
from wayland_desktops import MutterDesktop
from test_desktop import DesktopTestCase


class Window(DesktopTestCase):
    desktop_class = MutterDesktop

    def test_shown_focused_and_placed_by_the_compositor(self):
        # start() waits for the window to be viewable on Xwayland and for a
        # key typed into mutter to reach it.
        program = self.start()
        position = self.position
        x = self.desktop.x
        self.assertEqual(int(x.xdotool("getwindowfocus").strip()), int(program.window))
        info = xwininfo(x.env, program.window)
        self.assertEqual((info["title"], info["width"], info["height"]), ("Vostrel", 200, 200))
        # The pointer stays where mutter put it; the lines give its place in
        # the window, wherever mutter placed that.
        pointer = dict(word.split(":") for word in x.xdotool("getmouselocation").split())
        self.assertEqual(position, b"(%d,%d)" % (int(pointer["x"]) - info["x"],
                                                 int(pointer["y"]) - info["y"]))
        self.assertEqual(program.stderr(), b"")


if __name__ == "__main__":
    unittest.main()
