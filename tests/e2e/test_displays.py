"""An Xvfb of the bench and the Xwayland of the Wayland desktop
VOSTREL_DESKTOP names, side by side: the compositor picks another display
and leaves the Xvfb's lock file and socket file as they are. (KWin's
Xwayland took the next number and removed the socket file of a running
Xvfb that held no lock file, measured.)"""

import os
import socket
import unittest

from desktops import open_desktop
from desktops.x_locks import X_LOCK, X_SOCKET, take_free_display, x_lock_owner
from desktops.xvfb import XServer


def hold_free_displays_below(number):
    """Locks the free display numbers below `number` (in this process's
    name), so that a server that picks the lowest free one comes to it."""
    held = []
    while True:
        free = take_free_display()
        if free >= number:
            os.unlink(X_LOCK % free)
            return held
        held.append(free)


class SharedDisplays(unittest.TestCase):
    def test_the_compositor_passes_a_running_xvfb_by(self):
        server = XServer()
        self.addCleanup(server.close)
        held = hold_free_displays_below(server.number)
        try:
            desktop = open_desktop()
        finally:
            for number in held:
                os.unlink(X_LOCK % number)
        self.addCleanup(desktop.close)
        self.assertNotEqual(desktop.x.env["DISPLAY"], server.display)
        with socket.socket(socket.AF_UNIX) as client:
            client.connect(X_SOCKET % server.number)
        self.assertEqual(x_lock_owner(server.number), server.process.pid)
        self.assertTrue(server._reachable())


if __name__ == "__main__":
    unittest.main()
