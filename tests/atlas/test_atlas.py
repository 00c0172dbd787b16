"""The atlas checked: every cell of docs/keys.json typed again on its
desktop (Replay, on the desktop VOSTREL_DESKTOP names), and the page and
pictures exactly what the data draws (Render)."""

import os
import re
import time
import unittest

import atlas
import cases
import render
import rows as atlas_rows
import runner

PATH = os.path.join(atlas.DOCS, "keys.json")


class Replay(unittest.TestCase):
    def test_every_cell(self):
        name = os.environ["VOSTREL_DESKTOP"]
        column = runner.column_of(name)
        data = atlas.load(PATH)
        self.assertIn(column, data["desktops"],
                      "docs/keys.json has no column for %s: run scripts/atlas.sh --desktop %s"
                      % (column, name))
        rows = data["rows"]
        recorded = data["positions"].get(column, "").encode("latin-1")

        def difference(index, got, position):
            """What is wrong with a row's bytes on this desktop, or None."""
            row = rows[index]
            want = row["wrote"][column]
            where = "row %r (%s, keys %r, locks %s) on %s" % (row["name"], row["layout"],
                                                            row["keys"], row["locks"], column)
            if isinstance(got, str):
                if want is not None:
                    return "%s: expected %s, but it is not typed now: %s" % (
                        where, render.escaped(want), got)
                return None
            if position and recorded:
                got = got.replace(b" at position : " + position, b" at position : " + recorded)
            got = got.decode("latin-1")
            if want is None:
                return "%s: null in the atlas, now it writes %s" % (where, render.escaped(got))
            if row.get("by_form"):
                if not re.fullmatch(runner.form_pattern(want), got):
                    return "%s: expected the form of %s, got %s" % (
                        where, render.escaped(want), render.escaped(got))
            elif got != want:
                return "%s: expected %s, got %s" % (where, render.escaped(want),
                                                    render.escaped(got))
            return None

        def check(index, got, position):
            # A row that differs fails as soon as its bytes are in.
            failure = difference(index, got, position)
            if failure:
                raise AssertionError(failure)

        results, position = runner.measure(name, rows, runner.progress_to_stderr, check)
        failures = [failure for failure in (difference(index, got, position)
                                            for index, got in sorted(results.items()))
                    if failure]
        self.assertEqual(failures, [], "\n" + "\n".join(failures))


class Typed:
    """A desktop that writes the given bytes whatever is typed, and a
    program that never ends."""

    def __init__(self, reply):
        self.reply, self.data = reply, b""

    def start(self):
        return self, b"(50,60)"

    def render(self, expected, position):
        return expected.replace(cases.AT, position)

    def send(self, program, keys):
        self.data += self.reply

    def output(self):
        return self.data


class RowsFailAsTheyCome(unittest.TestCase):
    def test_a_row_that_differs_stops_the_run_before_the_rest_are_in(self):
        # Row 0 and its marker are in; row 1's marker never comes.
        marker = runner.MARKERS[0][1]
        desktop = Typed(b"Pressed key : g at position: (50,60)\n" + marker)
        typist = runner.Typist(desktop, "here", None)
        seen = []

        def check(segment, got):
            seen.append(segment.index)
            if got != cases.pressed(b"g").replace(cases.AT, b"(50,60)"):
                raise AssertionError("row %d wrote %r" % (segment.index, got))

        started = time.monotonic()
        with self.assertRaisesRegex(AssertionError, "row 0 wrote .*position: "):
            typist.type([runner.Segment("key g", 0), runner.Segment("key h", 1)], check)
        self.assertEqual(seen, [0])
        self.assertLess(time.monotonic() - started, 5)


class Render(unittest.TestCase):
    def setUp(self):
        self.data = atlas.load(PATH)

    def test_page_and_pictures_are_what_the_data_draws(self):
        for name, content in render.outputs(self.data).items():
            with self.subTest(name):
                with open(os.path.join(atlas.DOCS, name), encoding="utf-8") as f:
                    self.assertTrue(f.read() == content,
                                    "docs/%s is not what docs/keys.json draws: run "
                                    "scripts/atlas.sh render" % name)

    def test_rows_and_columns_are_the_defined_ones(self):
        defined = [atlas.identity(row) for row in atlas_rows.all_rows()]
        self.assertEqual([atlas.identity(row) for row in self.data["rows"]], defined,
                         "the rows of docs/keys.json are not those of tests/atlas/rows.py: "
                         "run scripts/atlas.sh")
        self.assertEqual(self.data["desktops"], [c for _, c in runner.columns()],
                         "docs/keys.json's columns are not the desktops of the registry: run "
                         "scripts/atlas.sh --desktop NAME for a new one")
        for row in self.data["rows"]:
            self.assertEqual(set(row["wrote"]), set(self.data["desktops"]), row["name"])


if __name__ == "__main__":
    unittest.main()
