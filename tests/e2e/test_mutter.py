"""vostrel's window on mutter's Wayland compositors, the one VOSTREL_DESKTOP
names (bare mutter, or GNOME Shell), through Xwayland: where the compositor
put and sized it, that it has the focus, and the pointer's place in it."""

import os
import unittest

from desktops.x_queries import xwininfo

from .test_desktop import DesktopTestCase
from .test_wayland_compositors import frame_extents

# Measured: both keep the place and size vostrel asks for and put a title
# bar of 37 pixels above the client area, the frame's borders being (left,
# right, top, bottom).
PLACES = {
    "mutter": {"frame": (200, 200), "borders": (0, 0, 37, 0)},
    "gnome-wayland": {"frame": (200, 200), "borders": (0, 0, 37, 0)},
}


class Window(DesktopTestCase):
    def test_shown_focused_and_placed_by_the_compositor(self):
        # start() waits for the window to be viewable on Xwayland and for a
        # key typed into the compositor to reach it.
        program = self.start()
        place = PLACES[os.environ["VOSTREL_DESKTOP"]]
        x = self.desktop.x
        window = int(program.window)
        self.assertEqual(int(x.xdotool("getwindowfocus")), window)
        self.assertEqual(int(x.xdotool("getactivewindow")), window)
        info = xwininfo(x.env, program.window)
        self.assertEqual((info["title"], info["width"], info["height"]), ("Vostrel", 200, 200))
        borders = frame_extents(x.env, program.window)
        self.assertEqual(borders, place["borders"])
        self.assertEqual((info["x"] - borders[0], info["y"] - borders[2]), place["frame"])
        # The pointer stays where the compositor put it; the lines give its
        # place against the window, wherever that is.
        pointer = dict(word.split(":") for word in x.xdotool("getmouselocation").split())
        self.assertEqual(self.position, b"(%d,%d)" % (int(pointer["x"]) - info["x"],
                                                      int(pointer["y"]) - info["y"]))
        self.assertEqual(program.stderr(), b"")


if __name__ == "__main__":
    unittest.main()
