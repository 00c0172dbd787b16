"""vostrel on a bare private X server: its window, the pointer position,
a flood of keys and how it writes. The key cases every desktop runs are in
test_desktop.py. VOSTREL_PROGRAM names the program under test."""

import os
import re
import subprocess
import tempfile
import unittest

from desktops.processes import need, settle, wait_until
from desktops.programs import escaped
from desktops.x import XDesktop
from desktops.x_queries import xwininfo

from . import cases
from .test_desktop import DesktopTestCase

# With no window manager the window is at (200, 200); start() puts the
# pointer at screen (250, 260), which is (50, 60) in it.
POINTER = (250, 260)


def pressed(byte):
    return cases.pressed(byte).replace(cases.AT, b"(50,60)")


MARKER_KEYS = "key " + cases.MARKER_KEY
MARKER = pressed(cases.MARKER_KEY.encode())


class XTestCase(DesktopTestCase):
    """The shared desktop test case on a bare X server, which the tests here
    also reach directly."""

    desktop_class = XDesktop

    @property
    def x(self):
        return self.desktop.x


class Window(XTestCase):
    def test_title_place_and_size(self):
        table = [
            ("no arguments", []),
            ("GLUT geometry and unknown words", ["-geometry", "300x300+10+10", "--bogus", "word"]),
        ]
        for name, args in table:
            with self.subTest(name):
                # Closed however the case ends: the next window would be
                # under this one and miss the keys.
                program = self.start(args)
                try:
                    self.assertEqual(xwininfo(self.x.env, program.window),
                                     {"title": "Vostrel", "x": 200, "y": 200, "width": 200,
                                      "height": 200})
                    self.send(program, "key g", pressed(b"g"))
                finally:
                    program.close()

    def test_closing_the_window_ends_the_program_with_status_0(self):
        program = self.start()
        end = self.send(program, "key g", pressed(b"g"))
        self.x.close_window(program.window)
        self.assertEqual(program.process.wait(10), 0)
        self.assertEqual(program.output()[end:], b"")
        self.assertEqual(program.stderr(), b"")

    def test_resizing_and_covering_write_nothing(self):
        program = self.start()
        self.x.xdotool("windowsize", "--sync", program.window, 300, 250)
        self.x.xdotool("windowunmap", "--sync", program.window)
        self.x.xdotool("windowmap", "--sync", program.window)
        self.x.move_pointer(*POINTER)
        self.send(program, MARKER_KEYS, MARKER)


class Pointer(XTestCase):
    def test_positions(self):
        program = self.start()
        self.x.xdotool("windowfocus", "--sync", program.window)
        cases = [
            ("inside, top left corner", (200, 200), b"(0,0)"),
            ("inside, bottom right corner", (399, 399), b"(199,199)"),
            ("above and left of the window", (150, 100), b"(-50,-100)"),
            ("right of and below the window", (1000, 700), b"(800,500)"),
        ]
        offset = 0
        for name, (x, y), position in cases:
            with self.subTest(name):
                self.x.move_pointer(x, y)
                offset = self.send(program, "key g",
                                   b"Pressed key : g at position : " + position + b"\n", offset)


class Flood(XTestCase):
    def test_thousands_of_keystrokes_all_reported_in_order(self):
        program = self.start()
        keys = list("abcdefghijklmnopqrstuvwxyz0123456789") * 30
        expected = b"".join(pressed(k.encode()) + (b"a key lifted\n" if k == "a" else b"")
                            for k in keys)
        self.x.xdotool("key", "--delay", "0", *keys, timeout=120)
        got = program.wait_for(expected, timeout=60)
        self.assertEqual(len(keys), 1080)
        if got != expected:
            first = next(i for i in range(min(len(got), len(expected)) + 1)
                         if got[i:i + 1] != expected[i:i + 1])
            self.fail("first difference at byte %d:\n  expected: %s\n  got:      %s"
                      % (first, escaped(expected[first:first + 80]), escaped(got[first:first + 80])))
        self.assertEqual(program.stderr(), b"")


def traced_writes(trace_path):
    """The write calls to descriptor 1 in an `strace -y -xx` log, as
    (what descriptor 1 is, bytes, result)."""
    pattern = re.compile(r'write\(1<([^>]*)>, "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, \d+\)\s+= (-?\d+)')
    unhex = lambda text: bytes.fromhex(text.replace("\\x", ""))
    with open(trace_path, encoding="ascii") as f:
        return [(unhex(m.group(1)).decode(), unhex(m.group(2)), int(m.group(3)))
                for m in pattern.finditer(f.read())]


class Output(XTestCase):
    KEYS = "key g keydown a keyup a key shift+h F1 F2"
    LINES = [pressed(b"g"), pressed(b"a"), b"a key lifted\n", pressed(b"H"), b"Shift Held\n",
             b"Repeates disabled\n", b"Pressed F2\n"]
    # The marker send() types after the keys writes its line the same way.
    MARKER_KEYS = "key shift+ctrl+alt+Insert"
    MARKER_LINE = b"Pressed Insert with Ctrl and Alt\n"

    def traced(self, close_stdout=False, **kwargs):
        """Starts vostrel under strace, which logs its writes to a file."""
        trace = tempfile.NamedTemporaryFile(prefix="vostrel-strace-", delete=False)
        trace.close()
        self.addCleanup(os.unlink, trace.name)
        # The reads show the program taking in X events even when it writes nothing.
        wrapper = [need("strace"), "-f", "-qq", "-y", "-xx", "-s", "4096", "-e",
                   "trace=write,read,recvmsg", "-o", trace.name]
        if close_stdout:
            wrapper = ["sh", "-c", 'exec "$@" >&-', "sh"] + wrapper
        return self.start(wrapper=wrapper, **kwargs), trace.name

    def wait_for_writes(self, trace, lines):
        """Waits until the writes to standard output are the lines, or have
        gone where the lines do not go, then until the program has been
        still for a short while, and returns all of its writes."""
        def decided():
            got = [data for _, data, _ in traced_writes(trace)]
            return len(got) >= len(lines) or got != lines[:len(got)]
        try:
            wait_until(decided, 15, "%d writes" % len(lines))
        except TimeoutError:
            pass  # the comparison that follows shows what came instead
        return self.settle_trace(trace)

    def settle_trace(self, trace):
        settle(lambda: os.path.getsize(trace))
        return traced_writes(trace)

    def test_one_write_per_report_line(self):
        for output in ["pipe", "file"]:
            with self.subTest(output):
                program, trace = self.traced(output=output)
                try:
                    self.send(program, self.KEYS, b"".join(self.LINES))
                    writes = self.wait_for_writes(trace, self.LINES + [self.MARKER_LINE])
                    self.assertEqual([data for _, data, _ in writes],
                                     self.LINES + [self.MARKER_LINE])
                    self.assertEqual(program.stderr(), b"")
                finally:
                    program.close()

    def test_full_output_fails_once_and_the_program_goes_on(self):
        with open("/dev/full", "wb") as full:
            program, trace = self.traced(stdout=full)
        self.x.xdotool(*self.KEYS.split())
        self.wait_for_writes(trace, self.LINES[:1])
        self.x.xdotool(*self.KEYS.split())
        writes = self.settle_trace(trace)
        # The first line fails; the stream stays failed and writes no more.
        self.assertEqual(writes, [("/dev/full", pressed(b"g"), -1)])
        self.assertTrue(program.alive())
        self.assertEqual(program.stderr(), b"")
        self.assertEqual(program.wait_for_window(), program.window)

    def test_closed_output_loses_the_lines_and_the_program_goes_on(self):
        program, trace = self.traced(close_stdout=True, stdout=subprocess.DEVNULL)
        self.x.xdotool(*("%s %s" % (self.KEYS, self.MARKER_KEYS)).split())
        lines = self.LINES + [self.MARKER_LINE]
        writes = self.wait_for_writes(trace, lines)
        # Every event is still answered, and its line goes nowhere: in
        # particular not into the X connection.
        self.assertEqual(writes, [("/dev/null", line, len(line)) for line in lines])
        self.assertTrue(program.alive())
        self.assertEqual(program.stderr(), b"")
        self.assertEqual(program.wait_for_window(), program.window)


if __name__ == "__main__":
    unittest.main()
