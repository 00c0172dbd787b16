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
import unittest

from desktops import open_desktop
from desktops.programs import VOSTREL

from . import callbacks, cases, test_desktop, test_probe

RELEASE = os.environ.get("VOSTREL_GLUT_RELEASE", "")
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
            SHARED.update(program=self.desktop.program, run=run, position=position)
        self.position = SHARED["position"]
        return SHARED["run"]

    def expected_here(self, keys, expected):
        release = self.differs.get("%s %s" % (self.where, RELEASE), {})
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


class RepeatSwitch(OnTheRelease, test_desktop.RepeatSwitch):
    fresh_runs = True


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
