"""vostrel on a private X server with real key events: what it writes,
byte for byte. VOSTREL_PROGRAM names the program under test."""

import os
import re
import subprocess
import tempfile
import unittest

from xsession import Vostrel, XServer, escaped, need, settle, wait_until

PROGRAM = os.environ.get("VOSTREL_PROGRAM", "vostrel")

# With no window manager the window is at (200, 200); the pointer at screen
# (250, 260) is at (50, 60) in it.
POINTER = (250, 260)
AT = b" at position : (50,60)\n"


def pressed(byte):
    return b"Pressed key : " + byte + AT


MARKER_KEY = "z"
MARKER_KEYS = "key " + MARKER_KEY
MARKER = pressed(MARKER_KEY.encode())


class XTestCase(unittest.TestCase):
    """One X server for the class; a fresh vostrel for each test."""

    @classmethod
    def setUpClass(cls):
        cls.x = XServer()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def start(self, args=(), pointer=POINTER, **kwargs):
        program = Vostrel(self.x, PROGRAM, args, **kwargs)
        self.addCleanup(program.close)
        program.wait_for_window()
        self.x.move_pointer(*pointer)
        return program

    def send(self, program, keys, expected, since=0):
        """Sends xdotool words, waits for the output and compares the bytes
        that came out after `since`."""
        self.x.xdotool(*keys.split())
        got = program.wait_for_output(since + len(expected))[since:]
        self.assertEqual(got, expected, "\n  keys:     %s\n  expected: %s\n  got:      %s"
                         % (keys, escaped(expected), escaped(got)))
        return since + len(got)

    def run_table(self, cases, program=None):
        program = program or self.start()
        offset = 0
        for name, keys, expected in cases:
            with self.subTest(name):
                offset = self.send(program, keys, expected, offset)
        self.assertEqual(program.stderr(), b"")
        self.assertTrue(program.alive())


class Window(XTestCase):
    def geometry(self, window):
        info = subprocess.run([need("xwininfo"), "-id", window], env=self.x.env, capture_output=True,
                              text=True, timeout=10, check=True).stdout
        field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        title = re.search(r'Window id: \S+ "(.*)"', info).group(1)
        return (title, field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def test_title_place_and_size(self):
        cases = [
            ("no arguments", []),
            ("GLUT geometry and unknown words", ["-geometry", "300x300+10+10", "--bogus", "word"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                program = self.start(args)
                self.assertEqual(self.geometry(program.window), ("Vostrel", 200, 200, 200, 200))
                self.send(program, "key g", pressed(b"g"))
                program.close()

    def test_closing_the_window_ends_the_program_with_status_0(self):
        program = self.start()
        self.send(program, "key g", pressed(b"g"))
        self.x.close_window(program.window)
        self.assertEqual(program.process.wait(10), 0)
        self.assertEqual(program.output(), pressed(b"g"))
        self.assertEqual(program.stderr(), b"")

    def test_resizing_and_covering_write_nothing(self):
        program = self.start()
        self.x.xdotool("windowsize", "--sync", program.window, 300, 250)
        self.x.xdotool("windowunmap", "--sync", program.window)
        self.x.xdotool("windowmap", "--sync", program.window)
        self.x.move_pointer(*POINTER)
        self.send(program, MARKER_KEYS, MARKER)


class Presses(XTestCase):
    def test_character_keys(self):
        self.run_table([
            ("letter", "key g", pressed(b"g")),
            ("digit", "key 7", pressed(b"7")),
            ("space", "key space", pressed(b" ")),
            ("Tab is raw", "key Tab", pressed(b"\t")),
            ("Latin-1 byte above 127", "key eacute", pressed(b"\xe9")),
            ("Backspace", "key BackSpace", b"Pressed Backspace\n"),
            ("Enter", "key Return", b"Pressed Enter\n"),
            ("keypad Enter", "key KP_Enter", b"Pressed Enter\n"),
            ("Delete", "key Delete", b"Pressed Delete\n"),
            ("Escape, and the program goes on", "key Escape key g",
             b"Pressed Escape\n" + pressed(b"g")),
        ])

    def test_control_bytes(self):
        self.run_table([
            ("Ctrl+A gives 1", "keydown ctrl key a keyup ctrl", pressed(b"\x01") + b"Ctrl Held\n"),
            ("Ctrl+J: a line feed splits the line", "key ctrl+j",
             b"Pressed key : \n at position : (50,60)\nCtrl Held\n"),
            ("Ctrl+Space gives NUL", "key ctrl+space", pressed(b"\x00") + b"Ctrl Held\n"),
            ("Ctrl+Backspace", "key ctrl+BackSpace", b"Pressed Backspace\nCtrl Held\n"),
        ])

    def test_modifiers(self):
        self.run_table([
            ("Shift", "key shift+g", pressed(b"G") + b"Shift Held\n"),
            ("Ctrl", "key ctrl+g", pressed(b"\x07") + b"Ctrl Held\n"),
            ("Alt", "key alt+g", pressed(b"g") + b"Alt Held\n"),
            ("Shift and Ctrl", "key shift+ctrl+g", pressed(b"\x07")),
            ("Shift and Alt", "key shift+alt+g", pressed(b"G")),
            ("Ctrl and Alt", "key ctrl+alt+g", pressed(b"\x07")),
            ("all three", "key shift+ctrl+alt+g", pressed(b"\x07")),
            ("Shift on a named key", "key shift+Escape", b"Pressed Escape\nShift Held\n"),
        ])


class SpecialKeys(XTestCase):
    def test_reported_keys(self):
        self.run_table([
            ("F2", "key F2", b"Pressed F2\n"),
            ("F2 with Shift: no modifier line", "key shift+F2", b"Pressed F2\n"),
            ("Up", "key Up", b"Pressed Up\n"),
            ("Up with Ctrl", "key ctrl+Up", b"Pressed Up\n"),
            ("Insert with Ctrl and Alt", "key ctrl+alt+Insert",
             b"Pressed Insert with only Ctrl and Alt\n"),
            ("Insert with Shift, Ctrl and Alt", "key shift+ctrl+alt+Insert",
             b"Pressed Insert with Ctrl and Alt\n"),
        ])

    def test_silent_keys(self):
        silent = ["Insert", "shift+Insert", "ctrl+Insert", "alt+Insert", "shift+ctrl+Insert",
                  "shift+alt+Insert", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
                  "Left", "Right", "Down", "Home", "End", "Prior", "Next"]
        # The marker after each key shows it was handled, and silently.
        self.run_table([(k, "key %s %s" % (k, MARKER_KEY), MARKER) for k in silent])


class Releases(XTestCase):
    def test_only_lower_case_a_is_reported(self):
        self.run_table([
            ("a", "keydown a keyup a", pressed(b"a") + b"a key lifted\n"),
            ("a released after Shift", "keydown a keydown shift keyup shift keyup a",
             pressed(b"a") + b"a key lifted\n"),
            ("A released while Shift is held", "keydown shift keydown a keyup a keyup shift",
             pressed(b"A") + b"Shift Held\n"),
            ("another letter", "keydown b keyup b", pressed(b"b")),
            ("a named key", "keydown Escape keyup Escape", b"Pressed Escape\n"),
            ("a special key", "keydown F2 keyup F2", b"Pressed F2\n"),
        ])


class RepeatSwitch(XTestCase):
    # Xvfb repeats a held key after about 0.66 s, then about 25 times a second.
    HOLD_R = "keydown r sleep 1.2 keyup r"
    HOLD_F1 = "keydown F1 sleep 1.2 keyup F1"

    def presses_of_r(self, program, keys, since):
        self.x.xdotool(*keys.split())
        got = program.settle(0.5)[since:]
        count, rest = got.count(pressed(b"r")), got.replace(pressed(b"r"), b"")
        self.assertEqual(rest, b"", "keys: %s, got: %s" % (keys, escaped(got)))
        return count, since + len(got)

    def test_held_key_repeats_until_F1_and_again_after_it(self):
        program = self.start()
        count, offset = self.presses_of_r(program, self.HOLD_R, 0)
        self.assertGreaterEqual(count, 3, "repeats are delivered at start")
        offset = self.send(program, "key F1", b"Repeates disabled\n", offset)
        count, offset = self.presses_of_r(program, self.HOLD_R, offset)
        self.assertEqual(count, 1, "one press line once repeats are ignored")
        offset = self.send(program, "key F1", b"Repeats enabled\n", offset)
        count, offset = self.presses_of_r(program, self.HOLD_R, offset)
        self.assertGreaterEqual(count, 3, "repeats are delivered again")

    def test_F1_alternates(self):
        self.run_table([("press %d" % n, "key F1", line) for n, line in
                        enumerate([b"Repeates disabled\n", b"Repeats enabled\n"] * 3, 1)])

    def test_F1_held(self):
        self.run_table([
            # Its own repeats are ignored as soon as it has acted once.
            ("held while repeats are delivered", self.HOLD_F1, b"Repeates disabled\n"),
            # Its press enables repeats, and its first repeat disables them.
            ("held while repeats are ignored", self.HOLD_F1,
             b"Repeats enabled\nRepeates disabled\n"),
            ("a held key after that", self.HOLD_R, pressed(b"r")),
        ])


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
        got = program.wait_for_output(len(expected), timeout=60)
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

    def wait_for_writes(self, trace, count):
        """Waits for `count` writes to standard output, then until the program
        has been still for a short while, and returns all of its writes."""
        try:
            wait_until(lambda: len(traced_writes(trace)) >= count, 15, "%d writes" % count)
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
                self.send(program, self.KEYS, b"".join(self.LINES))
                writes = self.wait_for_writes(trace, len(self.LINES))
                self.assertEqual([data for _, data, _ in writes], self.LINES)
                self.assertEqual(program.stderr(), b"")
                program.close()

    def test_full_output_fails_once_and_the_program_goes_on(self):
        with open("/dev/full", "wb") as full:
            program, trace = self.traced(stdout=full)
        self.x.xdotool(*self.KEYS.split())
        self.wait_for_writes(trace, 1)
        self.x.xdotool(*self.KEYS.split())
        writes = self.settle_trace(trace)
        # The first line fails; the stream stays failed and writes no more.
        self.assertEqual(writes, [("/dev/full", pressed(b"g"), -1)])
        self.assertTrue(program.alive())
        self.assertEqual(program.stderr(), b"")
        self.assertEqual(program.wait_for_window(), program.window)

    def test_closed_output_loses_the_lines_and_the_program_goes_on(self):
        program, trace = self.traced(close_stdout=True, stdout=subprocess.DEVNULL)
        self.x.xdotool(*self.KEYS.split())
        writes = self.wait_for_writes(trace, len(self.LINES))
        # Every event is still answered, and its line goes nowhere: in
        # particular not into the X connection.
        self.assertEqual(writes, [("/dev/null", line, len(line)) for line in self.LINES])
        self.assertTrue(program.alive())
        self.assertEqual(program.stderr(), b"")
        self.assertEqual(program.wait_for_window(), program.window)


if __name__ == "__main__":
    unittest.main()
