"""The key cases on the desktop VOSTREL_DESKTOP names (x by default): what
vostrel writes for real key events, byte for byte."""

import os
import unittest

from desktops import open_desktop
from desktops.programs import escaped

from . import cases


class DesktopTestCase(unittest.TestCase):
    """One desktop for the class (desktop_class, or the one VOSTREL_DESKTOP
    names); a fresh run of the program (vostrel unless `program` says
    another) for each test. `differs` has the cases that differ there."""

    desktop_class = None
    program = None
    differs = cases.DIFFERS

    @classmethod
    def setUpClass(cls):
        cls.desktop = (cls.desktop_class(cls.program) if cls.desktop_class else
                       open_desktop(cls.program))
        cls.where = os.environ.get("VOSTREL_DESKTOP", "x")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, *args, **kwargs):
        program, self.position = self.desktop.start(*args, **kwargs)
        self.addCleanup(program.close)
        return program

    def send(self, program, keys, expected, since=0):
        """Sends the keys, waits for the output and compares the bytes that
        came out after `since` with the rendered expectation. Returns where
        the next case's output starts."""
        expected = self.desktop.render(expected, self.position)
        self.desktop.send(program, keys)
        try:
            got = program.wait_for(expected, since)
        except TimeoutError:
            got = program.output()[since:]
        self.assertEqual(got, expected, "\n  on:       %s\n  keys:     %s\n  expected: %s"
                         "\n  got:      %s" % (self.where, keys, escaped(expected),
                                               escaped(got)))
        return since + len(got)

    def expected_here(self, keys, expected):
        """A case's bytes on this desktop: the table's, unless `differs`
        has others for its keys here."""
        return self.differs.get(self.where, {}).get(keys, expected)

    def run_table(self, table):
        program = self.start()
        for name, keys, expected in table:
            expected = self.expected_here(keys, expected)
            kept = self.desktop.kept_key(keys)
            if kept:
                with self.subTest(name):
                    self.skipTest("%s keeps key %s: %s" % (self.where, *kept))
                continue
            since = len(program.output())
            with self.subTest(name):
                # Each case starts where the last one's output ended, even
                # when that was not what it should have been.
                self.send(program, keys, expected, since)
            if expected and len(program.output()) == since:
                # Nothing came at all: the cases after it would only wait too.
                self.fail("no output on %s since %r; the cases after it were not typed"
                          % (self.where, name))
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
    def presses_of_r(self, program, since):
        """Holds r; returns how many press lines came, and the new offset."""
        self.desktop.send(program, cases.HOLD_R)
        got = program.settle(0.5)[since:]
        line = self.desktop.render(cases.pressed(b"r"), self.position)
        count, rest = got.count(line), got.replace(line, b"")
        self.assertEqual(rest, b"", "got: %s" % escaped(got))
        return count, since + len(got)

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


class NumLock(DesktopTestCase):
    def test_lines_are_those_without_it(self):
        self.run_table(cases.NUM_LOCK)


class CapsLock(DesktopTestCase):
    def test_counts_as_shift(self):
        self.run_table(cases.CAPS_LOCK)


if __name__ == "__main__":
    unittest.main()
