"""vostrel's window on a headless sway, through Xwayland."""

import unittest

from desktops.sway import SwayDesktop

from .test_desktop import DesktopTestCase


class Window(DesktopTestCase):
    desktop_class = SwayDesktop

    def test_shown_focused_and_placed_by_the_compositor(self):
        # start() waits for the window in the compositor's tree, focused,
        # and reads the position from the lines of the marker keys.
        program = self.start()
        position = self.position
        node = self.desktop.window_node()
        self.assertTrue(node["visible"])
        self.assertTrue(node["focused"])
        # Tiled: sway gives it the whole output, whatever size it asked for.
        width, height = node["window_rect"]["width"], node["window_rect"]["height"]
        self.assertGreater(width, 200)
        self.assertGreater(height, 200)
        x, y = (int(n) for n in position.strip(b"()").split(b","))
        self.assertTrue(0 <= x < width and 0 <= y < height, "position %s" % position)
        self.assertEqual(program.stderr(), b"")


if __name__ == "__main__":
    unittest.main()
