"""The focus hooks of the compositors where a click moves the focus between
the program's window and the bench's other window, both on Xwayland."""

from .base import POINTER_IN_WINDOW
from .x_queries import xwininfo


class ClickToFocus:
    """The focus hooks of a compositor whose windows take the focus on a
    click, as a user gives it, for XDesktop's focus(): a click on the other
    window (XDesktop's, xev), or on the program's at POINTER_IN_WINDOW, where
    point() puts the pointer too (and start() on the compositors whose
    pointer the bench places), so that the lines after it say the same. The
    class says how its pointer moves and clicks, in Xwayland's coordinates
    (pointer_to, click)."""

    def move_focus(self, run):
        shown = xwininfo(self.x.env, run.window)
        x, y = (10, 10) if run is self.other else POINTER_IN_WINDOW
        self.click(run, shown["x"] + x, shown["y"] + y)

    def point(self, program):
        left, top = self.client_origin(program)
        self.pointer_to(program, left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1])

    def close_other(self):
        if self.other is not None:
            self.other.close()
            self.other = None
