"""The focus hooks of the compositors where a click moves the focus between
the program's window and the bench's other window, both on Xwayland."""

from .base import POINTER_IN_WINDOW
from .x_queries import xwininfo


class ClickToFocus:
    """The focus hooks of a compositor whose windows take the focus on a
    click, as a user gives it, for XDesktop's focus(): a click on the other
    window (XDesktop's, xev), or on the program's where its lines say the
    pointer is, so that the lines after it say the same. The class says how
    its pointer moves and clicks, in Xwayland's coordinates (pointer_to,
    click)."""

    def move_focus(self, run):
        shown = xwininfo(self.x.env, run.window)
        x, y = self.pointer_in(run) if run is not self.other else (10, 10)
        self.click(run, shown["x"] + x, shown["y"] + y)

    def point(self, program):
        left, top = self.client_origin(program)
        x, y = self.pointer_in(program)
        self.pointer_to(program, left + x, top + y)

    def pointer_in(self, program):
        """Where the program's lines say the pointer is, in its window."""
        return POINTER_IN_WINDOW

    def close_other(self):
        if self.other is not None:
            self.other.close()
            self.other = None
