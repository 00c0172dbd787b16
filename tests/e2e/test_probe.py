"""What GLUT's keyboard callbacks get on the desktop VOSTREL_DESKTOP names,
as the bench's probe writes it: every call, its key and modifier mask,
press and release, byte for byte."""

import os
import re
import subprocess
import unittest
import unittest.mock

from atlas import glut, runner
from atlas import rows as atlas_rows
from desktops.base import AT
from desktops.processes import wait_until
from desktops.programs import PROBE, VOSTREL, escaped

from . import callbacks, cases
from .test_desktop import DesktopTestCase

# Typed after each case's keys, to tell when all its calls are in; its two
# calls are then taken off.
MARKER = "F9"


class Callbacks(DesktopTestCase):
    program = PROBE
    differs = callbacks.DIFFERS

    def check(self, keys, expected, got, end, marked):
        if getattr(self.desktop, "release_masks_by_chance", False):
            expected, got = glut.without_release_masks(expected), glut.without_release_masks(got)
        super().check(keys, expected, got, end, marked)

    def test_special_keys(self):
        self.run_table(callbacks.SPECIAL_KEYS)

    def test_lone_modifiers(self):
        self.run_table(callbacks.LONE_MODIFIERS)

    def test_releases_take_the_modifiers_of_their_time(self):
        self.run_table(callbacks.SHIFT_AND_A)

    def test_keys_that_call_nothing(self):
        # Each silent key is followed by a that writes; so a call that
        # comes late shows up in the next case.
        self.run_table([(name, keys + " key a", callbacks.typed(ord("a")))
                        for name, keys, _ in callbacks.SILENT_KEYS])

    def test_locks(self):
        self.run_table(callbacks.LOCKS)


class AgainstVostrel(DesktopTestCase):
    """vostrel's key cases typed into the probe, and the calls GLUT made
    replayed into vostrel's own handlers (replay_calls): they write what
    vostrel writes on this desktop, so vostrel reports exactly what GLUT
    hands it. (Not the repeat switch: GLUT itself drops the repeats
    vostrel asks it to ignore.)"""

    program = PROBE
    TABLES = ("CHARACTER_KEYS", "CONTROL_BYTES", "MODIFIERS", "REPORTED_SPECIAL_KEYS",
              "SILENT_SPECIAL_KEYS", "RELEASES", "NUM_LOCK", "CAPS_LOCK")

    def calls(self, program, keys):
        """The probe's lines for the keys, the marker's taken off."""
        since = len(program.output())
        markers = 1 + sum(word.split("+")[-1] == MARKER for word in keys.split())
        self.desktop.send(program, "%s key %s" % (keys, MARKER))
        marker_up = re.compile(rb"specialUp 9 \d+ -?\d+ -?\d+\r?$", re.M)
        try:
            wait_until(lambda: len(marker_up.findall(program.output(), since)) == markers, 30,
                       "the probe's calls for %r on %s" % (keys, self.where))
        except TimeoutError:
            type(self).silent = "the probe wrote nothing for the marker after %r in 30 s" % keys
            raise
        lines = program.output()[since:].replace(b"\r\n", b"\n").splitlines(keepends=True)
        self.assertRegex(lines[-2], rb"^special 9 ", "the marker's press came last but one")
        return b"".join(lines[:-2])

    def replay(self, calls):
        return subprocess.run([os.environ["VOSTREL_REPLAY_CALLS"]], input=calls,
                              capture_output=True, timeout=30, check=True).stdout

    def test_the_handlers_write_for_glut_s_calls_what_vostrel_writes(self):
        program = self.start()
        x, y = re.fullmatch(rb"(-?\d+) (-?\d+)", self.position).groups()
        at = VOSTREL.position(x, y)
        table = [("%s: %s" % (group, name), keys, self.expected_here(keys, expected))
                 for group in self.TABLES for name, keys, expected in getattr(cases, group)
                 if not self.desktop.kept_key(keys)]
        for index, (name, keys, expected) in enumerate(table):
            with self.subTest(name):
                calls = self.calls(program, keys)
                self.assertEqual(self.replay(calls), expected.replace(AT, at),
                                 "\n  on:    %s\n  keys:  %s\n  calls: %s" % (
                                     self.where, keys, escaped(calls)))
            if self.silent:
                # Its marker did not come: the cases after it would only wait too.
                self.fail("no marker from the probe on %s after %r; the cases after it were "
                          "not run: %s" % (self.where, name,
                                           ", ".join(repr(case[0]) for case in table[index + 1:])))
        self.desktop.check_stderr(self, program.stderr())


if __name__ == "__main__":
    unittest.main()


class RepeatModes(DesktopTestCase):
    """A program that leaves X's auto repeat changed, as the original GLUT's
    glutSetKeyRepeat does (the server's setting outlives the client): the
    atlas's runner sees the change and puts the server back as it was
    before the next row."""

    program = PROBE
    row = next(r for r in atlas_rows.probe_own_rows()
               if r["env"].get("VOSTREL_PROBE_KEY_REPEAT") == "off")

    def set_auto_repeat(self, state):
        subprocess.run(["xset", "r", state], env=self.desktop.x.env, check=True, timeout=30)

    def test_the_runner_puts_back_the_auto_repeat_a_program_changed(self):
        self.desktop.program_env = dict(self.row["env"])
        self.addCleanup(setattr, self.desktop, "program_env", {})
        # (the state before the row, the state the program leaves, whether
        # the next program started gets the held key's repeats)
        for before, left, repeats in (("on", "off", False), ("off", "on", True)):
            with self.subTest(before=before, left=left):
                self.set_auto_repeat(before)
                self.addCleanup(self.set_auto_repeat, "on")
                start = self.desktop.start

                def start_and_change(*args, **kwargs):
                    started = start(*args, **kwargs)
                    self.set_auto_repeat(left)
                    return started

                with unittest.mock.patch.object(self.desktop, "start", start_and_change):
                    got, _, seen = runner.type_own(self.desktop, "the test", [(0, self.row)])
                self.assertEqual(seen[0]["auto repeat"], [before, left, left])
                presses = [call for call in glut.calls(seen[0]["next program's calls"])
                           if call[0] == "keyboard"]
                self.assertEqual(len(presses) > 1, repeats, seen[0])
                self.assertEqual(runner.auto_repeat(self.desktop), before)
                # Held past the repeat delay: the row's calls alone, one
                # press, whether the server repeats or freeglut drops them.
                self.assertEqual(glut.calls(got[0].decode("latin-1")),
                                 [("keyboard", 97, 0), ("keyboardUp", 97, 0)])
