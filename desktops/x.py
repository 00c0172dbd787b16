"""A bare X server: a private Xvfb with no window manager, so that the
window is where the program asks. Keys go in through XTest on the server,
which is how an X desktop gets them from a keyboard."""

import dataclasses
import subprocess

from .base import CLOSING_KEY, MARKER_KEY, POINTER_IN_WINDOW, Desktop, closed_unless_ready
from .processes import need, run_steps, wait_until
from .programs import Program, Run
from .x_queries import xwininfo
from .xdotool_words import CHORD_PAUSE
from .xvfb import XServer


# The bench's other window: xev's, away from the program's (200x200 at
# 200,200), reporting its focus and keys on its standard output.
OTHER = Program("xev", None, "the bench's other window", rb"KeyPress event", b"")
OTHER_ARGS = ("-geometry", "200x150+600+400", "-event", "focus", "-event", "keyboard")
# Seconds a focus change may take.
FOCUS_TIMEOUT = 10


class XDesktop(Desktop):
    """A bare Xvfb: no window manager, so the window is where the program asks."""

    name, kind = "x", "x"

    # xdotool types a keysym that no key has (é on a US map) by mapping it
    # onto a spare key, typing it and mapping the key back at once. A client
    # that reads the first change late finds the key unmapped again, and
    # the key is lost (seen under kwin_x11 and Wine on a busy machine).
    # Such keysyms get a key of their own for good, on every layout set: é,
    # and the marker keys where a layout has no Latin letters (ru, gr).
    UNMAPPED_KEYSYMS = ["eacute", MARKER_KEY, CLOSING_KEY]
    switch_way = ("two XKB groups, us,de, and a group-switch key: Scroll Lock "
                  "(grp:sclk_toggle), pressed through XTest")
    # Keys through XTest alone while two groups are set (XDisplay.xtest says
    # why); xdotool's otherwise.
    two_groups = False
    # Seconds after a chord's release before the next key.
    chord_rest = CHORD_PAUSE
    focus_way = ("a focus request (XSetInputFocus) to the window, as a window manager makes, "
                 "with the pointer left over the program's window")
    other = None

    def __init__(self, program=None):
        super().__init__(program)
        self.x = XServer()
        self.bind_unmapped_keysyms()

    def bind_unmapped_keysyms(self):
        for keysym in self.UNMAPPED_KEYSYMS:
            self.x.bind_spare_key(keysym)

    def close(self):
        run_steps(lambda: self.other and self.other.close(), self.x.close)

    def open_other(self):
        if self.other is None:
            self.other = Run(self.x, dataclasses.replace(OTHER, path=need("xev")),
                             OTHER_ARGS + ("-name", OTHER.title), output="pipe")
            self.other.wait_for_window()

    def focus(self, program, target):
        """Moves the focus (move_focus) and waits until the server has given
        it to the window, and for the other window, until it said so."""
        run = self.other if target == "other" else program
        since = len(self.other.output())
        self.move_focus(run)
        wait_until(lambda: self.x.focus() == run.window, FOCUS_TIMEOUT,
                   "the focus on %s's window" % run.program.name)
        if target == "other":
            wait_until(lambda: b"FocusIn event" in self.other.output()[since:], FOCUS_TIMEOUT,
                       "the other window's report of its focus")

    def move_focus(self, run):
        self.x.set_focus(run.window)

    def point(self, program):
        left, top = self.client_origin(program)
        self.x.move_pointer(left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1])

    def set_layout(self, layout):
        """setxkbmap's arguments as one string ("de", "us -option compose:ralt",
        "br -model abnt2"). Options are cleared first: setxkbmap adds them to
        the ones set; and it keeps the model set before unless told one (and
        takes the first one told)."""
        words = layout.split()
        model = [] if "-model" in words else ["-model", "pc105"]
        done = subprocess.run([need("setxkbmap"), "-display", self.x.env["DISPLAY"], "-option", ""]
                              + model + words, env=self.x.env, capture_output=True, text=True,
                              timeout=30, check=False)
        if done.returncode != 0:
            raise RuntimeError("setxkbmap %s failed: %s" % (layout, done.stderr))
        self.bind_unmapped_keysyms()
        self.two_groups = False

    def set_switch_layouts(self):
        self.set_layout("-layout us,de -option grp:sclk_toggle")
        self.two_groups = True

    def switch_layout(self, program):
        """Scroll Lock, and a wait until the server has the other group. The
        keys after it go in order, in that group."""
        before = self.x.xkb_group()
        self.send(program, "key 78")
        wait_until(lambda: self.x.xkb_group() != before, 30,
                   "the X server to switch from group %d" % before)

    def launch(self, args=(), **kwargs):
        return Run(self.x, self.program, args, env=self.program_env, **kwargs)

    def start(self, args=(), **kwargs):
        """Starts the program, waits for its window, puts the pointer into it
        and returns the run and the position its lines report."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window()
            left, top = self.client_origin(program)
            self.x.move_pointer(left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1])
        return program, self.program.position(*POINTER_IN_WINDOW)

    def client_origin(self, program):
        info = xwininfo(self.x.env, program.window)
        return info["x"], info["y"]

    def send(self, program, keys):
        if self.two_groups:
            self.x.xtest(keys)
        else:
            self.x.type(keys, self.chord_rest)

