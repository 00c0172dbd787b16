"""X desktops: a bare Xvfb, and Xvfb with a window manager. Keys go in
through XTest on the desktop's own X server, which is how an X desktop gets
them from a keyboard."""

import subprocess
import tempfile

from desktop_base import POINTER_IN_WINDOW, PROGRAM, Desktop, xwininfo
from xsession import Vostrel, XServer, need, stop, wait_until


class XDesktop(Desktop):
    """A bare Xvfb: no window manager, so the window is where vostrel asks."""

    def __init__(self):
        self.x = XServer()

    def close(self):
        self.x.close()

    def set_layout(self, layout):
        """setxkbmap's arguments as one string ("de", "us -option compose:ralt").
        Options are cleared first: setxkbmap adds them to the ones set."""
        done = subprocess.run([need("setxkbmap"), "-display", self.x.env["DISPLAY"], "-option", ""]
                              + layout.split(), env=self.x.env, capture_output=True, text=True,
                              timeout=30, check=False)
        if done.returncode != 0:
            raise RuntimeError("setxkbmap %s failed: %s" % (layout, done.stderr))

    def launch(self, args=(), **kwargs):
        return Vostrel(self.x, PROGRAM, args, env=self.program_env, **kwargs)

    def start(self, args=(), **kwargs):
        """Starts vostrel, waits for its window, puts the pointer into it and
        returns the program and the position its lines report."""
        program = self.launch(args, **kwargs)
        program.wait_for_window()
        left, top = self.client_origin(program)
        self.x.move_pointer(left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1])
        return program, b"(%d,%d)" % POINTER_IN_WINDOW

    def client_origin(self, program):
        info = xwininfo(self.x.env, program.window)
        return info["x"], info["y"]

    def send(self, program, keys):
        self.x.xdotool(*keys.split())


class OpenboxDesktop(XDesktop):
    """Xvfb with openbox, which frames, places and focuses the window."""

    def __init__(self):
        super().__init__()
        self.log = tempfile.TemporaryFile()
        self.wm = subprocess.Popen([need("openbox"), "--sm-disable"], env=self.x.env,
                                   stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                   start_new_session=True)
        # openbox owns the screen's window-manager selection once it manages.
        wait_until(lambda: self.wm.poll() is not None or self.managed(), 15, "openbox to start")
        if self.wm.poll() is not None:
            self.log.seek(0)
            raise RuntimeError("openbox ended: %s" % self.log.read().decode(errors="replace"))

    def managed(self):
        done = subprocess.run([need("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x.env,
                              capture_output=True, text=True, timeout=10, check=False)
        return "window id" in done.stdout

    def close(self):
        stop(self.wm)
        self.log.close()
        super().close()


