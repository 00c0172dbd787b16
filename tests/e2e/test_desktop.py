"""The key cases on the desktop VOSTREL_DESKTOP names (x by default): what
vostrel writes for real key events, byte for byte."""

import os
import re
import unittest

from desktops import open_desktop
from desktops.processes import wait_until
from desktops.programs import escaped

from . import cases

# Typed after each case's keys, with the lines it writes: keys arrive in
# order, so once the marker's lines are in, every line of the case's keys
# is in too, and a line that has not come by then does not come. vostrel's
# is the atlas's: Insert with three modifiers writes no modifier line,
# CapsLock and NumLock leave its line as it is, and every desktop and
# layout has the keys and gives the line (measured: the table's Insert
# cases). A case that types the first marker's keys, or whose bytes hold
# its line, gets the next one. The probe's is F9, its press and release,
# with whatever mask the locks give.
MARKERS = {
    "vostrel": [("key shift+ctrl+alt+Insert", [rb"Pressed Insert with Ctrl and Alt\r?\n"]),
                ("key ctrl+alt+Insert", [rb"Pressed Insert with only Ctrl and Alt\r?\n"])],
    "glut_probe": [("key F9", [rb"special 9 \d+ -?\d+ -?\d+\r?\n",
                               rb"specialUp 9 \d+ -?\d+ -?\d+\r?\n"])],
}
# How the marker's last line starts, in whatever form a faulty program
# writes it: where a case that has gone astray ends.
MARKER_ENDS = {"vostrel": rb"Pressed Insert\b", "glut_probe": rb"specialUp 9 "}
# Seconds for the marker's lines to come after the keys are typed: for a
# program that writes nothing at all, or stops short.
MARKER_DEADLINE = 30


class DesktopTestCase(unittest.TestCase):
    """One desktop for the class (desktop_class, or the one VOSTREL_DESKTOP
    names); a fresh run of the program (vostrel unless `program` says
    another) for each test. `differs` has the cases that differ there."""

    desktop_class = None
    program = None
    differs = cases.DIFFERS
    # Why the program is taken for silent in this run of the tests, once a
    # marker's lines did not come, or no key reached it as it started: the
    # keys and the starts after that would only wait too.
    silent = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = (cls.desktop_class(cls.program) if cls.desktop_class else
                       open_desktop(cls.program))
        cls.where = os.environ.get("VOSTREL_DESKTOP", "x")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, *args, **kwargs):
        if self.silent:
            self.fail("not started on %s: %s" % (self.where, self.silent))
        try:
            program, self.position = self.desktop.start(*args, **kwargs)
        except TimeoutError as error:
            type(self).silent = "an earlier start gave up: %s" % error
            raise
        self.addCleanup(program.close)
        return program

    def marker_for(self, keys, expected):
        """The marker keys to type after the keys, and its lines' patterns."""
        for marker, lines in MARKERS[self.desktop.program.name]:
            if marker.split()[1] not in keys.split() and not re.search(b"".join(lines), expected):
                return marker, lines
        raise AssertionError("no marker for %r" % keys)

    def typed(self, program, keys, since=0, expected=b"", repeated=False):
        """Types the keys and a marker after them, and waits until the
        marker's lines are in, or a whole line has come that can be neither
        the expected bytes' (`repeated`: that line any number of times) nor
        the marker's. Returns the output after `since` up to the marker's
        lines, where the next case's starts, and whether the marker's lines
        came; or what came and None when nothing decided it by the deadline."""
        if self.silent:
            self.fail("%r not typed on %s: %s" % (keys, self.where, self.silent))
        marker, lines = self.marker_for(keys, expected)
        pattern = re.compile(b"^" + b"".join(lines), re.M)

        def marker_may_follow(rest):
            rest = rest.splitlines(keepends=True)
            return len(rest) <= len(lines) and all(
                re.fullmatch(line, got) for line, got in zip(lines, rest))

        def astray(whole):
            if repeated:
                while whole.startswith(expected):
                    whole = whole[len(expected):]
            elif not whole.startswith(expected):
                return not expected.startswith(whole)
            else:
                whole = whole[len(expected):]
            return not marker_may_follow(whole)

        def decided():
            got = program.output()[since:]
            whole = got[:got.rfind(b"\n") + 1]
            return pattern.search(whole) or astray(whole)

        self.desktop.send(program, "%s %s" % (keys, marker))
        try:
            wait_until(decided, MARKER_DEADLINE, "the marker's lines")
        except TimeoutError:
            type(self).silent = "%s wrote nothing for the marker after %r in %d s" % (
                self.desktop.program.name, keys, MARKER_DEADLINE)
            return program.output()[since:], None, False
        got = program.output()[since:]
        found = pattern.search(got)
        if found:
            return got[:found.start()], since + found.end(), True
        # Gone astray: the rest of the case's lines come, and the marker's
        # last line in whatever form; or, if it writes none, the output is
        # still for a while.
        ends = re.compile(b"^" + MARKER_ENDS[self.desktop.program.name] + rb"[^\n]*\n", re.M)
        count = len(ends.findall(expected)) + 1

        def ended():
            return len(ends.findall(program.output()[since:])) >= count
        try:
            wait_until(ended, 1, "the marker's last line")
            got = program.output()[since:]
            got = got[:list(ends.finditer(got))[count - 1].end()]
        except TimeoutError:
            got = program.settle()[since:]
        found = pattern.search(got)
        if found and found.end() == len(got):
            return got[:found.start()], since + len(got), True
        return got, since + len(got), False

    def send(self, program, keys, expected, since=0):
        """Sends the keys and compares the bytes that came out after `since`,
        up to the marker's lines, with the rendered expectation. Returns where
        the next case's output starts."""
        expected = self.desktop.render(expected, self.position)
        got, end, marked = self.typed(program, keys, since, expected)
        self.check(keys, expected, got, end, marked)
        return end

    def check(self, keys, expected, got, end, marked):
        message = "\n  on:       %s\n  keys:     %s\n  expected: %s\n  got:      %s" % (
            self.where, keys, escaped(expected), escaped(got))
        if end is None:
            self.fail("no line for the marker typed after the keys in %d s:%s"
                      % (MARKER_DEADLINE, message))
        if not marked:
            message += "\n  (and not the marker's lines after it)"
        self.assertEqual(got, expected, message)

    def expected_here(self, keys, expected):
        """A case's bytes on this desktop: the table's, unless `differs`
        has others for its keys here."""
        return self.differs.get(self.where, {}).get(keys, expected)

    def run_table(self, table):
        program = self.start()
        since = len(program.output())
        for index, (name, keys, expected) in enumerate(table):
            expected = self.expected_here(keys, expected)
            kept = self.desktop.kept_key(keys)
            if kept:
                with self.subTest(name):
                    self.skipTest("%s keeps key %s: %s" % (self.where, *kept))
                continue
            expected = self.desktop.render(expected, self.position)
            # Each case starts where the last one's marker ended, even when
            # its bytes were not what they should have been.
            got, since, marked = self.typed(program, keys, since, expected)
            with self.subTest(name):
                self.check(keys, expected, got, since, marked)
            if since is None:
                # Nothing came at all: the cases after it would only wait too.
                self.fail("no line on %s for the marker after %r; the cases after it were "
                          "not run: %s" % (self.where, name,
                                           ", ".join(repr(case[0]) for case in table[index + 1:])
                                           or "none"))
        self.assertEqual(program.settle()[since:], b"", "output after the last marker")
        self.desktop.check_stderr(self, program.stderr())
        self.assertTrue(program.alive())


class Presses(DesktopTestCase):
    def test_character_keys(self):
        self.run_table(cases.CHARACTER_KEYS)

    def test_control_bytes(self):
        self.run_table(cases.CONTROL_BYTES)

    def test_modifiers(self):
        self.run_table(cases.MODIFIERS)


class SpecialKeys(DesktopTestCase):
    def test_reported_keys(self):
        self.run_table(cases.REPORTED_SPECIAL_KEYS)

    def test_silent_keys(self):
        self.run_table(cases.SILENT_SPECIAL_KEYS)


class Releases(DesktopTestCase):
    def test_only_lower_case_a_is_reported(self):
        self.run_table(cases.RELEASES)


class RepeatSwitch(DesktopTestCase):
    def presses_of_r(self, program, since, keys=cases.HOLD_R):
        """Holds r; returns how many press lines came, and the new offset."""
        line = self.desktop.render(cases.pressed(b"r"), self.position)
        got, end, marked = self.typed(program, keys, since, line, repeated=True)
        self.assertIsNotNone(end, "no line for the marker after the keys in %d s; got: %s"
                             % (MARKER_DEADLINE, escaped(got)))
        count, rest = got.count(line), got.replace(line, b"")
        self.assertEqual(rest, b"", "got: %s" % escaped(got))
        self.assertTrue(marked, "got: %s" % escaped(got))
        return count, end

    def test_held_key_repeats_until_F1_and_again_after_it(self):
        program = self.start()
        offset = len(program.output())
        count, offset = self.presses_of_r(program, offset)
        self.assertGreaterEqual(count, 3, "repeats are delivered at start")
        offset = self.send(program, "key F1", b"Repeates disabled\n", offset)
        count, offset = self.presses_of_r(program, offset)
        self.assertEqual(count, 1, "one press line once repeats are ignored")
        offset = self.send(program, "key F1", b"Repeats enabled\n", offset)
        count, offset = self.presses_of_r(program, offset)
        self.assertGreaterEqual(count, 3, "repeats are delivered again")

    def test_F1_alternates(self):
        self.run_table(cases.F1_PRESSES)

    def test_F1_held(self):
        self.run_table(cases.F1_HELD)


class RepeatsWithoutSwitch(RepeatSwitch):
    """A GLUT without glutIgnoreKeyRepeat (Emscripten's): F1 writes nothing,
    pressed or held, and a held key repeats before and after it."""

    def test_held_key_repeats_until_F1_and_again_after_it(self):
        # Once F1 is pressed, and again once it is held: a switch would have
        # turned repeats off after one of them.
        program = self.start()
        offset = len(program.output())
        for keys in ("key F1", cases.HOLD_F1):
            offset = self.send(program, keys, b"", offset)
            count, offset = self.presses_of_r(program, offset)
            self.assertGreaterEqual(count, 3, "a held key repeats after %r" % keys)

    test_F1_alternates = test_F1_held = None


class NumLock(DesktopTestCase):
    def test_lines_are_those_without_it(self):
        self.run_table(cases.NUM_LOCK)


class CapsLock(DesktopTestCase):
    def test_counts_as_shift(self):
        self.run_table(cases.CAPS_LOCK)


if __name__ == "__main__":
    unittest.main()
