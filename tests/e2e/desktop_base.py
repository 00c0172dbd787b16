"""What every desktop shares: the program under test, where the pointer
goes, the line ends, and how a desktop says where its bytes differ."""

import contextlib
import os
import re
import subprocess
import time

import cases
from cases import AT
from xsession import escaped, make_x_socket_dir, need, wait_until

PRESS_LINE = rb"Pressed key : [^\r\n]+ at position : \(-?\d+,-?\d+\)\r?\n"
PROGRAM = os.environ.get("VOSTREL_PROGRAM", "vostrel")
# The pointer is put here in the client area before the keys are sent.
POINTER_IN_WINDOW = (50, 60)


def xwininfo(env, window):
    info = subprocess.run([need("xwininfo"), "-id", str(window)], env=env, capture_output=True,
                          text=True, timeout=10, check=True).stdout
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    title = re.search(r'Window id: \S+ "?([^"\n]*)"?', info).group(1)
    return {"title": title, "x": field("Absolute upper-left X"),
            "y": field("Absolute upper-left Y"), "width": field("Width"),
            "height": field("Height")}


class Desktop:
    """What every desktop shares: how the lines end, the cases whose bytes
    differ there (by their keys), what standard error may hold, and the X
    socket directory made at its start on a machine that has none yet."""

    newline = b"\n"
    differs = {}
    # Variables set in vostrel's environment on top of the desktop's.
    program_env = {}
    # The key sent until one reaches a new window, and the one after it
    # (first_marker_lines); two keys whose lines differ.
    marker_keys = ("key " + cases.MARKER_KEY, "key " + cases.CLOSING_KEY)
    # How the desktop switches between two layouts, us and de, while a
    # program runs, in words; None where the bench does not.
    switch_way = None

    def set_switch_layouts(self):
        """Sets us and de, us active, with the desktop's way to switch."""
        raise NotImplementedError(self.switch_way)

    def switch_layout(self, program):
        """Switches to the other layout the desktop's way (program: the
        running vostrel, or None)."""
        raise NotImplementedError(self.switch_way)

    def __new__(cls, *args, **kwargs):
        # Every desktop's start comes through here, whatever its __init__.
        make_x_socket_dir()
        return super().__new__(cls)

    def render(self, expected, position):
        return expected.replace(AT, position).replace(b"\n", self.newline)

    def check_stderr(self, testcase, stderr):
        testcase.assertEqual(stderr, b"")


@contextlib.contextmanager
def closed_unless_ready(program):
    """For a desktop's start(): the program is closed if it does not get
    ready, so that its window takes no keys from the next test's."""
    try:
        yield
    except BaseException:
        program.close()
        raise


def keyboard_state(desktop, program):
    """For a wait on keys that gave up: whether vostrel runs, which X window
    has the focus, and the desktop's last words."""
    words = ["vostrel %s" % ("runs" if program.alive() else "has ended"),
             "its window %s" % getattr(program, "window", None)]
    x = getattr(desktop, "x", None)
    if x is not None:
        focus = subprocess.run([need("xdotool"), "getwindowfocus"], env=x.env,
                               capture_output=True, text=True, timeout=10, check=False)
        words.append("the X focus %s" % (focus.stdout.strip() or focus.stderr.strip()))
    if hasattr(desktop, "status"):
        words.append("the desktop said: %s" % desktop.status()[-1500:])
    return "; ".join(words)


def first_marker_lines(desktop, program, where, deadline=60):
    """Sends the marker key until its line arrives, for desktops where the
    first key after a window shows can be lost, then the closing key, and
    waits for its line: keys arrive in order, so a marker that was late
    has come by then. Returns what came, the closing line last."""
    marker, closing = desktop.marker_keys
    give_up = time.monotonic() + deadline
    while not program.output():
        if time.monotonic() > give_up:
            raise TimeoutError("no key reached vostrel %s in %d s; %s"
                               % (where, deadline, keyboard_state(desktop, program)))
        desktop.send(program, marker)
        try:
            program.wait_for_output(1, timeout=3, still=0)
        except TimeoutError:
            continue
    first = program.output().splitlines(keepends=True)[0]
    desktop.send(program, closing)
    wait_until(lambda: closing_line_in(program.output(), first, where), 30,
               "the closing key's line after the marker")
    return program.settle()


def closing_line_in(output, first, where):
    """Whether the closing key's line, a press line other than the first
    marker's, has come last; a line that is no press line fails at once."""
    lines = output.splitlines(keepends=True)
    for line in lines:
        if line.endswith(b"\n") and not re.fullmatch(PRESS_LINE, line):
            raise AssertionError("vostrel %s wrote %s for the marker keys" % (
                where, escaped(output)))
    return lines[-1] != first and re.fullmatch(PRESS_LINE, lines[-1])
