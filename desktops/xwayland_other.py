"""The bench's other window on a Wayland desktop: xev, an X client on the
compositor's Xwayland, whose report of its own focus events is what a move
of the focus there is waited on."""

import re

from .processes import wait_until

TITLE = "vostrel-other"
# The X focus events xev reports for its window. Those with detail
# NotifyPointer are of the window under the pointer, not of the focus.
FOCUS_EVENT = re.compile(rb"(FocusIn|FocusOut) event, .*\n\s+mode \w+, detail (\w+)")


def xev_command(geometry):
    return ["xev", "-name", TITLE, "-geometry", geometry, "-event", "focus"]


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
