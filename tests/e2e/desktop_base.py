"""What every desktop shares: the program under test, where the pointer
goes, the line ends, and how a desktop says where its bytes differ."""

import contextlib
import os
import re
import subprocess
import time

import cases
from cases import AT
from xsession import escaped, need, wait_until

CLOSING_LINE = rb"Pressed key : %s at position : \(-?\d+,-?\d+\)\r?\n$" % cases.CLOSING_KEY.encode()
MARKER_OR_CLOSING_LINE = re.compile(rb"Pressed key : [%s%s] at position : \(-?\d+,-?\d+\)\r?\n" % (
    cases.MARKER_KEY.encode(), cases.CLOSING_KEY.encode()))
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
    differ there (by their keys), and what standard error may hold."""

    newline = b"\n"
    differs = {}
    # Variables set in vostrel's environment on top of the desktop's.
    program_env = {}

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


def first_marker_lines(desktop, program, where, deadline=60):
    """Sends the marker key until its line arrives, for desktops where the
    first key after a window shows can be lost, then the closing key, and
    waits for its line: keys arrive in order, so a marker that was late
    has come by then. Returns what came, the closing line last."""
    give_up = time.monotonic() + deadline
    while not program.output():
        if time.monotonic() > give_up:
            raise TimeoutError("no key reached vostrel %s in %d s" % (where, deadline))
        desktop.send(program, "key " + cases.MARKER_KEY)
        try:
            program.wait_for_output(1, timeout=3, still=0)
        except TimeoutError:
            continue
    desktop.send(program, "key " + cases.CLOSING_KEY)
    wait_until(lambda: closing_line_in(program.output(), where), 30,
               "the closing key's line after the marker")
    return program.settle()


def closing_line_in(output, where):
    """Whether the closing key's line has come; a line that is neither a
    marker's nor the closing key's fails at once."""
    for line in output.splitlines(keepends=True):
        if line.endswith(b"\n") and not MARKER_OR_CLOSING_LINE.fullmatch(line):
            raise AssertionError("vostrel %s wrote %s for the marker keys %s and %s" % (
                where, escaped(output), cases.MARKER_KEY, cases.CLOSING_KEY))
    return re.search(CLOSING_LINE, output)
