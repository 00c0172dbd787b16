"""vostrel built with Emscripten, in a browser's page (desktops/web.py):
what only the web desktops show."""

import dataclasses
import unittest

from desktops.base import AT, CLOSING_KEY, POINTER_IN_WINDOW

from . import cases
from .test_desktop import DesktopTestCase


class Page(DesktopTestCase):
    def test_a_page_without_its_program_does_not_start(self):
        # A page whose script is missing runs no program and writes no
        # line: the start says so, rather than waiting for lines that
        # never come.
        program = self.desktop.program
        self.desktop.use(dataclasses.replace(program, name="missing"))
        try:
            with self.assertRaisesRegex(RuntimeError, "the page aborted: no missing[.]js"):
                self.desktop.start()
        finally:
            self.desktop.use(program)

    def test_the_position_is_the_pointer_s_on_the_canvas(self):
        # In CSS pixels from the canvas's top left, as the page sees the
        # pointer, wherever on the canvas it is. Keys come in order: once
        # the closing key's line is in, so is all that g wrote.
        program = self.start()
        for x, y in [(0, 0), (199, 199), (7, 150), POINTER_IN_WINDOW]:
            with self.subTest(x=x, y=y):
                self.desktop.point_at_canvas(program, (x, y))
                since = len(program.output())
                self.desktop.send(program, "key g key " + CLOSING_KEY)
                want = (cases.pressed(b"g") + cases.pressed(CLOSING_KEY.encode())).replace(
                    AT, b"(%d,%d)" % (x, y))
                self.assertEqual(program.wait_for(want, since, still=0), want)


if __name__ == "__main__":
    unittest.main()
