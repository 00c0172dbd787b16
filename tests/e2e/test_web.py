"""vostrel built with Emscripten, in a browser's page (desktops/web.py):
what only the web desktops show."""

import dataclasses
import unittest

from atlas import glut, runner
from atlas import rows as atlas_rows
from desktops.base import AT, CLOSING_KEY, POINTER_IN_WINDOW
from desktops.programs import PROBE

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

    def test_the_page_gives_its_program_the_bench_s_environment(self):
        # Emscripten's getenv reads what the page's query gave: the probe,
        # told to call glutGetModifiers outside a callback, says what it
        # got before glutMainLoop and in the display callback, and then
        # takes its row's keys as any start does.
        row = next(r for r in atlas_rows.probe_own_rows() if "VOSTREL_PROBE_OUTSIDE" in r["env"])
        program = self.desktop.program
        self.desktop.use(PROBE)
        self.addCleanup(self.desktop.use, program)
        self.desktop.program_env = dict(row["env"])
        self.addCleanup(setattr, self.desktop, "program_env", {})
        got, _, seen = runner.type_own(self.desktop, "the test", [(0, row)])
        self.assertEqual(set(seen[0]["outside"]), {"glutMainLoop", "display"})
        self.assertEqual([call[:2] for call in glut.calls(got[0].decode("latin-1"))
                          if call[0] == "keyboard"], [("keyboard", ord("A"))])


if __name__ == "__main__":
    unittest.main()
