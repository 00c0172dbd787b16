"""The bench's other window on a Wayland desktop: xev, an X client on the
compositor's Xwayland, whose report of its own focus events is what a move
of the focus there is waited on."""

import os
import re
import subprocess

from .base import POINTER_IN_WINDOW
from .processes import need, stop, wait_until
from .x_queries import xwininfo

TITLE = "vostrel-other"
# Its size and place, asked of the compositor: away from the place in the
# program's window where the pointer is put.
OTHER_GEOMETRY = "120x90+800+600"
# The X focus events xev reports for its window. Those with detail
# NotifyPointer are of the window under the pointer, not of the focus.
FOCUS_EVENT = re.compile(rb"(FocusIn|FocusOut) event, .*\n\s+mode \w+, detail (\w+)")


def xev_command(geometry=OTHER_GEOMETRY):
    return [need("xev"), "-name", TITLE, "-geometry", geometry, "-event", "focus"]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class OtherWindow:
    """xev's window, its report read from the file `read` returns."""

    def __init__(self, read):
        self.read = read
        self.window = None

    def focused(self):
        """Whether xev's last focus event gave it the focus."""
        events = [kind for kind, detail in FOCUS_EVENT.findall(self.read())
                  if detail != b"NotifyPointer"]
        return bool(events) and events[-1] == b"FocusIn"

    def wait_focused(self, focused, what, said=None):
        wait_until(lambda: self.focused() == focused, 30, what, said)


class ClickToFocus:
    """The focus hooks of a compositor whose windows take the focus on a
    click, as a user gives it: a click on xev's window, or on the program's
    where its lines say the pointer is, so that the lines after it say the
    same. The class says how its pointer moves and clicks, in Xwayland's
    coordinates (pointer_to, click), and sets self.other = None at its start."""

    def open_other(self):
        if self.other is not None:
            return
        path = os.path.join(self.home, "other.out")
        with open(path, "wb") as out:
            process = subprocess.Popen(xev_command(),
                                       env=self.x.env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.other = OtherWindow(lambda: read_file(path))
        self.other.process = process
        self.other.window = self.x.xdotool("search", "--sync", "--onlyvisible", "--name",
                                           "^%s$" % TITLE, timeout=60).split()[0]

    def send_steps(self, program, keys):
        """The other window opened before the keys: the compositor may give
        a new window the focus, which goes back to the program's first."""
        if self.other is None:
            self.open_other()
            self.focus(program, "program")
        super().send_steps(program, keys)

    def close_other(self):
        if self.other is not None:
            stop(self.other.process)
            self.other = None

    def focus(self, program, target):
        """A click on the window, and a wait until xev has had its focus
        event and the X focus is on the window."""
        self.open_other()
        if target == "other":
            window, (x, y) = self.other.window, (10, 10)
        else:
            window, (x, y) = program.window, self.pointer_in(program)
        shown = xwininfo(self.x.env, window)
        self.click(program, shown["x"] + x, shown["y"] + y)
        self.other.wait_focused(target == "other", "xev's focus event", said=self.status)
        wait_until(lambda: self.x.focus() == window, 30, "the X focus on the %s window" % target,
                   said=self.status)

    def point(self, program):
        left, top = self.client_origin(program)
        x, y = self.pointer_in(program)
        self.pointer_to(program, left + x, top + y)

    def pointer_in(self, program):
        """Where the program's lines say the pointer is, in its window."""
        return POINTER_IN_WINDOW
