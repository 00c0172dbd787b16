"""vostrel's window under X window managers other than openbox, each on a
private Xvfb: where the manager put the frame and the client area, how big
it made them, that the window has the focus without help, and that a
layout set on the desktop's X server is the one keys come in."""

import re
import subprocess
import unittest

from desktops.processes import need
from desktops.window_managers import I3Desktop, KWinDesktop, MutterX11Desktop, XfwmDesktop
from desktops.x_queries import xwininfo

from . import cases
from .test_desktop import DesktopTestCase


class Placement:
    """The frame (the manager's top-level window) and client area as
    (x, y, width, height), as measured; `asked` is where vostrel asks for
    its window, which a manager that keeps it puts the outside of its
    visible frame at (by the frame extents it publishes)."""

    frame = client = asked = None

    def extents(self, window):
        done = subprocess.run([need("xprop"), "-id", window, "_NET_FRAME_EXTENTS"],
                              env=self.desktop.x.env, capture_output=True, text=True, timeout=10,
                              check=True).stdout
        return tuple(int(n) for n in re.findall(r"\d+", done.split("=", 1)[1]))

    def test_placed_sized_and_focused_without_help(self):
        program = self.start()
        env = self.desktop.x.env
        client, frame = xwininfo(env, program.window), xwininfo(env, self.desktop.frame(program))
        self.assertEqual(client["title"], "Vostrel")
        self.assertEqual(tuple(frame[k] for k in ("x", "y", "width", "height")), self.frame)
        self.assertEqual(tuple(client[k] for k in ("x", "y", "width", "height")), self.client)
        if self.asked:
            left, _, top, _ = self.extents(program.window)
            self.assertEqual((client["x"] - left, client["y"] - top), self.asked)
        self.assertEqual(int(self.desktop.x.xdotool("getwindowfocus").strip()),
                         int(program.window))
        # Nothing was clicked: the keys reach it as they are.
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(1),
                         self.desktop.render(cases.pressed(b"g"), self.position))
        self.assertEqual(program.stderr(), b"")

    def test_keys_follow_the_layout_set_on_the_server(self):
        self.desktop.set_layout("de")
        self.addCleanup(self.desktop.set_layout, "us")
        program = self.start()
        # X keycodes: 29 is y on us and z on de, 20 is minus on us and sharp
        # s on de; 40 is d on both.
        since = 0
        for keys, expected in [("key 29", cases.pressed(b"z")), ("key 20", cases.pressed(b"\xdf")),
                               ("key shift+40", cases.pressed(b"D") + b"Shift Held\n")]:
            with self.subTest(keys):
                since = self.send(program, keys, expected, since)


class KWinWindow(Placement, DesktopTestCase):
    # Breeze's title bar, 41 pixels high, and no side borders.
    desktop_class = KWinDesktop
    frame, client, asked = (200, 200, 200, 241), (200, 241, 200, 200), (200, 200)


class XfwmWindow(Placement, DesktopTestCase):
    # The Default theme: 5-pixel borders and a 29-pixel title bar.
    desktop_class = XfwmDesktop
    frame, client, asked = (200, 200, 210, 234), (205, 229, 200, 200), (200, 200)


class I3Window(Placement, DesktopTestCase):
    # Tiled: the container is the whole 1024x768 screen (there is no bar),
    # and the window fills it inside a 2-pixel border and an 18-pixel title.
    desktop_class = I3Desktop
    frame, client = (0, 0, 1024, 768), (2, 18, 1020, 748)


class MutterX11Window(Placement, DesktopTestCase):
    # A 37-pixel title bar above the client area; the frame window reaches
    # 10 pixels further on each side and 8 above for the resize edges.
    desktop_class = MutterX11Desktop
    frame, client, asked = (190, 192, 220, 255), (200, 237, 200, 200), (200, 200)


if __name__ == "__main__":
    unittest.main()
