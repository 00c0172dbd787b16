"""vostrel's key table and GLUT's calls on the desktop VOSTREL_DESKTOP names,
with the programs built against the freeglut release VOSTREL_GLUT_RELEASE
names (CTest sets VOSTREL_PROGRAM and VOSTREL_PROBE, or VOSTREL_WINDOWS_DIR,
to that release's builds). Every group of test_desktop and test_probe runs
in this one process, on one start of the desktop, and the groups of one
program on one run of it (but the repeat switch's, whose F1 presses each
leave repeats as they please): a start under Wine takes seconds.

Where a release's bytes differ from the table's, DIFFERS of cases.py (the
lines) and of callbacks.py (the calls) name the cases under "DESKTOP
RELEASE" ("x 2.8.1"): those come first, then the desktop's own."""

import os
import re
import unittest

from atlas import gluts
from desktops import open_desktop
from desktops.processes import wait_until
from desktops.programs import PROBE, VOSTREL

from . import callbacks, cases, test_desktop, test_probe

RELEASE = os.environ.get("VOSTREL_GLUT_RELEASE", "")
# This run's desktop and release, as DIFFERS and the tables below name them.
HERE = "%s %s" % (os.environ.get("VOSTREL_DESKTOP", "x"), RELEASE)
DESKTOP = None
# The run the groups share: its program, the run and its position. One
# window at a time: the desktops find a window by its title.
SHARED = {}


def close_shared():
    if SHARED:
        SHARED.pop("run").close()
        SHARED.clear()


def setUpModule():
    global DESKTOP
    DESKTOP = open_desktop()


def tearDownModule():
    close_shared()
    DESKTOP.close()


# What GLUT itself writes to standard error, by the keys that make it
# write (measured): the original GLUT's X11 library calls the keyboard
# callback for keypad Delete, pressed and released, with no modifiers set
# (glut_event.c; Delete's own calls have them), and warns when the callback
# asks for them. vostrel asks on a press, the probe on both.
GLUT_WARNING = (b"GLUT: Warning in %s: glutCurrentModifiers: do not call outside core input "
                b"callback.\n")
GLUT_WRITES = {"x original": {"key 91": {"vostrel": 1, "glut_probe": 2}}}
WRITES_NOTHING = ("key g", "key Delete", "key Insert", "key shift+g")


def without_glut_lines(stderr, name):
    """Standard error with GLUT's own lines of this release taken off."""
    if HERE in GLUT_WRITES:
        return stderr.replace(GLUT_WARNING % name.encode(), b"")
    return stderr


class OnTheRelease:
    """A group on the module's desktop, which runs the group's program, on
    the run of it the groups share unless `fresh_runs`."""

    fresh_runs = False

    @classmethod
    def setUpClass(cls):
        cls.desktop = DESKTOP
        cls.desktop.use(cls.program or VOSTREL)
        cls.where = os.environ.get("VOSTREL_DESKTOP", "x")

    @classmethod
    def tearDownClass(cls):
        pass

    def start(self, *args, **kwargs):
        if self.fresh_runs or args or kwargs:
            close_shared()
            return super().start(*args, **kwargs)
        if SHARED.get("program") != self.desktop.program or not SHARED["run"].alive():
            close_shared()
            run, position = self.desktop.start()
            # GLUT's own lines are checked by GlutWrites; the rest is vostrel's
            # or the probe's, and none may come.
            stderr, name = run.stderr, self.desktop.program.name
            run.stderr = lambda: without_glut_lines(stderr(), name)
            SHARED.update(program=self.desktop.program, run=run, position=position)
        self.position = SHARED["position"]
        return SHARED["run"]

    def up_to_marker(self, run, keys, offset):
        """Types the keys and a marker after them; returns the output from
        `offset` up to the marker's lines, whatever it is, and where the
        next keys' output starts."""
        marker, lines = self.marker_for(keys, b"")
        pattern = re.compile(b"^" + b"".join(lines), re.M)
        self.desktop.send(run, "%s %s" % (keys, marker))
        wait_until(lambda: pattern.search(run.output(), offset), test_desktop.MARKER_DEADLINE,
                   "the marker's lines")
        found = pattern.search(run.output(), offset)
        return run.output()[offset:found.start()], found.end()

    def expected_here(self, keys, expected):
        release = self.differs.get(HERE, {})
        if keys in release:
            return release[keys]
        return super().expected_here(keys, expected)


class Presses(OnTheRelease, test_desktop.Presses):
    def test_super_held_over_a_letter(self):
        self.run_table(cases.SUPER_AND_A)


class SpecialKeys(OnTheRelease, test_desktop.SpecialKeys):
    pass


class Releases(OnTheRelease, test_desktop.Releases):
    pass


# Where how many repeats come through while they are ignored is a matter of
# timing (atlas/gluts.py), each F1 repeat that comes through switching again.
REPEATS_COME_THROUGH = bool(RELEASE) and gluts.repeats_by_chance(
    RELEASE, gluts.WIN32 if os.environ.get("VOSTREL_DESKTOP") == "wine" else gluts.X11)


class RepeatSwitch(OnTheRelease, test_desktop.RepeatSwitch):
    fresh_runs = True

    def setUp(self):
        self.repeats_come_through = REPEATS_COME_THROUGH

    def test_held_key_repeats_until_F1_and_again_after_it(self):
        if not self.repeats_come_through:
            super().test_held_key_repeats_until_F1_and_again_after_it()
            return
        program = self.start()
        delivered, offset = self.presses_of_r(program, len(program.output()))
        offset = self.send(program, "key F1", b"Repeates disabled\n", offset)
        ignored, offset = self.presses_of_r(program, offset)
        self.assertGreaterEqual(delivered, 3, "repeats are delivered at start")
        self.assertTrue(1 <= ignored <= delivered, "presses while repeats are ignored")
        offset = self.send(program, "key F1", b"Repeats enabled\n", offset)
        again, offset = self.presses_of_r(program, offset)
        self.assertGreaterEqual(again, 3, "repeats are delivered again")

    def test_F1_held(self):
        if not self.repeats_come_through:
            super().test_F1_held()
            return
        # F1's press and each repeat that comes through switch: the lines
        # alternate from the switch's state.
        program = self.start()
        offset = len(program.output())
        lines = [b"Repeates disabled\n", b"Repeats enabled\n"]
        for first in (0, 1):
            with self.subTest(first=lines[first]):
                got, offset = self.up_to_marker(program, cases.HOLD_F1, offset)
                got = got.splitlines(keepends=True)
                self.assertEqual(got, [lines[(first + n) % 2] for n in range(len(got))])
                self.assertGreaterEqual(len(got), 1)
                if len(got) % 2 == 0:  # back where it began: one more press
                    offset = self.send(program, "key F1", lines[first], offset)


class GlutWrites(OnTheRelease, test_desktop.DesktopTestCase):
    fresh_runs = True

    def test_what_glut_writes_to_standard_error_for_a_key(self):
        writes = GLUT_WRITES.get(HERE, {})
        for program in (VOSTREL, PROBE):
            self.desktop.use(program)
            run = self.start()
            warning = GLUT_WARNING % program.name.encode()
            offset = len(run.output())
            for keys in WRITES_NOTHING + tuple(writes):
                with self.subTest(program=program.name, keys=keys):
                    before = run.stderr()
                    _, offset = self.up_to_marker(run, keys, offset)
                    self.assertEqual(run.stderr()[len(before):],
                                     warning * writes.get(keys, {}).get(program.name, 0))
            run.close()


class NumLock(OnTheRelease, test_desktop.NumLock):
    pass


class CapsLock(OnTheRelease, test_desktop.CapsLock):
    pass


class Callbacks(OnTheRelease, test_probe.Callbacks):
    def test_super_held_over_a_letter(self):
        self.run_table(callbacks.SUPER_AND_A)


class AgainstVostrel(OnTheRelease, test_probe.AgainstVostrel):
    TABLES = test_probe.AgainstVostrel.TABLES + ("SUPER_AND_A",)


if __name__ == "__main__":
    unittest.main()
