"""The atlas checked: the cells of docs/keys.json typed again on their
desktop (Replay, on the desktop VOSTREL_DESKTOP names), docs/keys.json as
build() keeps it (Build), and the pages, data files and pictures exactly
what the data draws (Render).

Replay types the named rows and the sweeps of the layouts every desktop
sweeps on every run; of the sweeps x11 alone types, a part chosen by a
seed, the same number of rows however many layouts there are. The seed is
printed; VOSTREL_ATLAS_SEED=N types that part again, VOSTREL_ATLAS_REPLAY=all
every row (`sh scripts/atlas.sh replay`)."""

import os
import random
import re
import subprocess
import sys
import time
import unittest

import atlas
import cases
import page
import render
import rows as atlas_rows
import runner

PATH = os.path.join(atlas.DOCS, "keys.json")
# Rows of the other sweeps typed per run, shared out evenly between their
# layouts: with a start of vostrel for each layout, atlas.x11 then takes
# about what it took when it typed five whole sweeps (measured).
SAMPLED_ROWS = 500


def replayed(rows, seed):
    """The indices of the rows this run types again: all of them when the
    seed is None."""
    if seed is None:
        return list(range(len(rows)))
    always, sweeps = [], {}
    for index, row in enumerate(rows):
        if row["group"] != "sweep" or row["layout"] in atlas_rows.SWEPT_EVERYWHERE:
            always.append(index)
        else:
            sweeps.setdefault(row["layout"], []).append(index)
    chosen = random.Random(seed)
    share = SAMPLED_ROWS // max(1, len(sweeps))
    for indices in sweeps.values():
        always += chosen.sample(indices, min(share, len(indices)))
    return sorted(always)


def replay_seed():
    """The seed of this run's part (None: every row), from the environment or new."""
    if os.environ.get("VOSTREL_ATLAS_REPLAY") == "all":
        return None
    return int(os.environ.get("VOSTREL_ATLAS_SEED") or random.SystemRandom().randrange(10 ** 6))


class Replay(unittest.TestCase):
    def test_every_cell(self):
        name = os.environ["VOSTREL_DESKTOP"]
        column = runner.column_of(name)
        data = atlas.load(PATH)
        self.assertIn(column, data["desktops"],
                      "docs/keys.json has no column for %s: run scripts/atlas.sh --desktop %s"
                      % (column, name))
        seed = replay_seed()
        picked = replayed(data["rows"], seed)
        part = ("every row" if seed is None else
                "%d of %d rows, seed %d (VOSTREL_ATLAS_SEED=%d types them again)"
                % (len(picked), len(data["rows"]), seed, seed))
        print("replaying %s" % part, file=sys.stderr, flush=True)
        rows = [data["rows"][index] for index in picked]
        recorded = data["positions"].get(column, "").encode("latin-1")

        def difference(index, got, position):
            """What is wrong with a row's bytes on this desktop, or None."""
            row = rows[index]
            want = atlas.cell(data, row, column)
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
                raise AssertionError("replaying %s:\n%s" % (part, failure))

        results, position = runner.measure(name, rows, runner.progress_to_stderr, check)
        failures = [failure for failure in (difference(index, got, position)
                                            for index, got in sorted(results.items()))
                    if failure]
        self.assertEqual(failures, [], "replaying %s:\n%s" % (part, "\n".join(failures)))


class ReplayPart(unittest.TestCase):
    """The part of the atlas a run replays, on the rows of docs/keys.json."""

    def setUp(self):
        self.rows = atlas.load(PATH)["rows"]

    def test_a_seed_gives_its_part_again_in_another_process(self):
        # Another process hashes strings otherwise: the part must not depend on it.
        script = "import test_atlas as t; print(t.replayed(t.atlas.load(t.PATH)['rows'], %d))"
        parts = [subprocess.run([sys.executable, "-c", script % seed], capture_output=True,
                                text=True, check=True, timeout=60,
                                env=dict(os.environ, PYTHONHASHSEED=str(n))).stdout
                 for n, seed in ((1, 7), (2, 7), (1, 8))]
        self.assertEqual(parts[0], parts[1])
        self.assertNotEqual(parts[0], parts[2])

    def test_every_run_types_the_rows_every_desktop_types_and_some_of_each_sweep(self):
        picked = set(replayed(self.rows, 7))
        everywhere = set(i for i, r in enumerate(self.rows) if r["group"] != "sweep"
                         or r["layout"] in atlas_rows.SWEPT_EVERYWHERE)
        self.assertLessEqual(everywhere, picked)
        layouts = [set(self.rows[i]["layout"] for i in indices)
                   for indices in (picked - everywhere, set(range(len(self.rows))) - everywhere)]
        self.assertEqual(layouts[0], layouts[1])
        self.assertLessEqual(len(picked - everywhere), SAMPLED_ROWS)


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


class Build(unittest.TestCase):
    """docs/keys.json as build() writes it, read back by build() for the
    columns not measured again."""

    def setUp(self):
        self.data = atlas.load(PATH)

    def test_a_row_no_desktop_types_says_why_without_being_measured(self):
        # As when a layout's sweep is added and only x11 is measured.
        again = atlas.build(None, {}, self.data["desktops"], self.data["positions"])
        for row in again["rows"]:
            for column in again["desktops"]:
                if not atlas_rows.swept_on(row, column):
                    self.assertEqual(atlas.null_reason(again, row, column), atlas_rows.NOT_SWEPT,
                                     "%s on %s" % (row["name"], column))

    def test_the_atlas_rebuilt_from_itself_is_itself(self):
        again = atlas.build(self.data, {}, self.data["desktops"], self.data["positions"])
        self.assertTrue(again == self.data, "build() does not keep what docs/keys.json holds")

    def test_a_column_measured_again_keeps_every_other_cell_and_reason(self):
        rows = self.data["rows"]
        measured = {"x11": {i: b"x\n" if i else "gone now" for i in range(len(rows))}}
        again = atlas.build(self.data, measured, self.data["desktops"], self.data["positions"])
        for before, after in zip(rows, again["rows"]):
            for column in self.data["desktops"]:
                if column == "x11":
                    continue
                self.assertEqual((atlas.cell(again, after, column),
                                  atlas.null_reason(again, after, column)),
                                 (atlas.cell(self.data, before, column),
                                  atlas.null_reason(self.data, before, column)),
                                 "%s on %s" % (before["name"], column))
        self.assertEqual([atlas.cell(again, r, "x11") for r in again["rows"][1:]],
                         ["x\n"] * (len(rows) - 1))
        self.assertEqual((atlas.cell(again, again["rows"][0], "x11"),
                          atlas.null_reason(again, again["rows"][0], "x11")), (None, "gone now"))


class Render(unittest.TestCase):
    def setUp(self):
        self.data = atlas.load(PATH)

    def test_pages_data_and_pictures_are_what_the_data_draws(self):
        drawn = render.outputs(self.data)
        for name, content in drawn.items():
            with self.subTest(name):
                with open(os.path.join(atlas.DOCS, name), encoding="utf-8") as f:
                    self.assertTrue(f.read() == content,
                                    "docs/%s is not what docs/keys.json draws: run "
                                    "scripts/atlas.sh render" % name)
        there = ["%s/%s" % (d, n) for d in render.DRAWN_DIRECTORIES
                 for n in os.listdir(os.path.join(atlas.DOCS, d))]
        there += [n for n in os.listdir(atlas.DOCS) if re.fullmatch(r"keys-.*\.svg", n)]
        self.assertEqual(sorted(n for n in there if n not in drawn), [],
                         "files in docs/ that docs/keys.json no longer draws: run "
                         "scripts/atlas.sh render")

    def test_every_key_drawn_has_the_browser_code_that_presses_it(self):
        for layout in render.layouts(self.data):
            board, extra = render.keyboard_rows(self.data, layout)
            drawn = {key[0] for line in board + extra for key in line if key and key[0]}
            self.assertEqual(sorted(drawn - set(page.CODES.values()) - set(page.NO_CODE)), [],
                             "keys of %s the page cannot take from the keyboard" % layout)
        self.assertEqual(len(set(page.CODES.values())), len(page.CODES), "a keycode twice")

    def test_no_markdown_page_is_too_big_to_read(self):
        for directory, _, names in os.walk(atlas.DOCS):
            for name in names:
                if name.endswith(".md"):
                    size = os.path.getsize(os.path.join(directory, name))
                    self.assertLessEqual(size, render.MAX_MARKDOWN, "%s is %d bytes" %
                                         (os.path.relpath(os.path.join(directory, name),
                                                          atlas.DOCS), size))

    def test_rows_and_columns_are_the_defined_ones(self):
        defined = [atlas.identity(row) for row in atlas_rows.all_rows()]
        self.assertEqual([atlas.identity(row) for row in self.data["rows"]], defined,
                         "the rows of docs/keys.json are not those of atlas/rows.py: "
                         "run scripts/atlas.sh")
        self.assertEqual(self.data["desktops"], [c for _, c in runner.columns()],
                         "docs/keys.json's columns are not the desktops of the registry: run "
                         "scripts/atlas.sh --desktop NAME for a new one")
        for row in self.data["rows"]:
            for column in self.data["desktops"]:
                self.assertTrue(atlas.cell(self.data, row, column) is not None or
                                atlas.null_reason(self.data, row, column),
                                "%s on %s: neither a cell nor a reason" % (row["name"], column))


if __name__ == "__main__":
    unittest.main()
