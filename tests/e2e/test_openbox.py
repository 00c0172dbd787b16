"""vostrel's window under the openbox window manager on a private Xvfb."""

import re
import subprocess
import unittest

from desktops.processes import need
from desktops.window_managers import OpenboxDesktop
from desktops.x_queries import xwininfo

from . import cases
from .test_desktop import DesktopTestCase


class Window(DesktopTestCase):
    desktop_class = OpenboxDesktop

    def test_framed_at_the_asked_place_and_focused_without_help(self):
        program = self.start()
        position = self.position
        env = self.desktop.x.env
        tree = subprocess.run([need("xwininfo"), "-id", program.window, "-tree"], env=env,
                              capture_output=True, text=True, timeout=10, check=True).stdout
        frame = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
        client, framed = xwininfo(env, program.window), xwininfo(env, frame)
        self.assertEqual((framed["x"], framed["y"]), (200, 200))
        self.assertEqual(client, {"title": "Vostrel", "x": 201, "y": 220, "width": 200,
                                  "height": 200})
        self.assertEqual(int(self.desktop.x.xdotool("getwindowfocus").strip()),
                         int(program.window))
        # Nothing was clicked: the keys reach it as they are.
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(1),
                         self.desktop.render(cases.pressed(b"g"), position))


if __name__ == "__main__":
    unittest.main()
