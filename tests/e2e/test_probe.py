"""What GLUT's keyboard callbacks get on the desktop VOSTREL_DESKTOP names,
as the bench's probe writes it: every call, its key and modifier mask,
press and release, byte for byte."""

import unittest

import callbacks
from desktops.programs import PROBE
from test_desktop import DesktopTestCase


class Callbacks(DesktopTestCase):
    program = PROBE
    differs = callbacks.DIFFERS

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


if __name__ == "__main__":
    unittest.main()
