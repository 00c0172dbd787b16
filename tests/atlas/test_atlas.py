"""The atlas checked: the cells of docs/keys.json typed again on their
desktop (Replay, on the desktop VOSTREL_DESKTOP names), vostrel's cells
against what its handlers write for GLUT's calls (AgainstGlut),
docs/keys.json as build() keeps it (Build), and the pages, data files and
pictures exactly what the data draws (Render).

Replay types the named rows and the sweeps of the layouts every desktop
sweeps on every run; of the other sweeps, a part chosen by a seed: on x11
the same number of rows however many layouts there are, elsewhere rows of
a few layouts (where a dead key outlasts the markers, an unbroken run of
each, typed as it was measured). Into the
GLUT probe go a part of those rows, chosen by the same seed: some of the
US rows and some of one other start. The seed is printed;
VOSTREL_ATLAS_SEED=N types that part again, VOSTREL_ATLAS_REPLAY=all every
row into both programs (`sh scripts/atlas.sh replay`).

A twin check (VOSTREL_ATLAS_TWIN=LAYOUT) types the same cells into another
build of the column's GLUT, which the environment names (a 32-bit one):
every named row and the whole sweep of the layout, on every run."""

import ast
import dataclasses
import io
import json
import os
import random
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import unittest.mock

import atlas
from atlas import data as atlas_data
from atlas import (draw, findings, glut, gluts, markdown, measure, page, pictures, questions,
                   runner, text)
from atlas import rows as atlas_rows
from atlas.glut import without_release_masks
from desktops import DESKTOPS

from ..e2e import cases

PATH = os.path.join(atlas_data.DOCS, "keys.json")
# Rows of the other sweeps typed per run, shared out evenly between their
# layouts: with a start of vostrel for each layout, atlas.x11 then takes
# about what it took when it typed five whole sweeps (measured).
SAMPLED_ROWS = 500
# Elsewhere, where a start costs more: rows of a few of those layouts.
SAMPLED_LAYOUTS, SAMPLED_LAYOUT_ROWS = 3, 30
# Rows typed into the probe per run: of the US start, and of one other.
PROBED_US_ROWS, PROBED_OTHER_ROWS = 40, 20
# The columns whose every named row goes into the probe on every run as
# well: the findings about GLUT's calls are built from those rows. Those of
# x11 and of Wine, with every release (on Wine, where each start of the
# probe takes seconds, they add a minute).
# Named rows typed into vostrel per run on a release column.
RELEASE_NAMED_ROWS = 40
PROBED_NAMED = tuple(column for _, column in runner.columns()
                     if gluts.desktop_column(column) == "x11"
                     or gluts.glut_of(column).backend == gluts.WIN32)


def native(column):
    """Whether the column's programs are started natively on Wayland, which
    takes a start of each: every row is checked on every run."""
    return gluts.glut_of(column).backend == gluts.WAYLAND


def replayed(rows, seed, column="x11"):
    """The indices of the rows this run types again on the column: all of
    them when the seed is None."""
    if seed is None or native(column):
        return list(range(len(rows)))
    always, sweeps = [], {}
    # A release column samples the sweeps of us and de as well.
    every = () if column in gluts.release_columns() else atlas_rows.SWEPT_EVERYWHERE
    for index, row in enumerate(rows):
        if row["group"] != "sweep" or row["layout"] in every:
            always.append(index)
        elif not atlas_rows.left_out(row, column):
            sweeps.setdefault(row["layout"], []).append(index)
    chosen = random.Random(seed)
    share = SAMPLED_ROWS // max(1, len(sweeps))
    if column != "x11":
        # Each layout is a start of vostrel and of the desktop's way to set
        # a layout, which take seconds here.
        layouts = chosen.sample(sorted(sweeps), min(SAMPLED_LAYOUTS, len(sweeps)))
        sweeps, share = {layout: sweeps[layout] for layout in layouts}, SAMPLED_LAYOUT_ROWS
    for indices in sweeps.values():
        if column in atlas_rows.DEAD_KEYS_OUTLAST_MARKERS:
            always += unbroken_run(rows, indices, always, share, chosen)
        else:
            always += chosen.sample(indices, min(share, len(indices)))
    return sorted(always)


def unbroken_run(rows, indices, picked, length, chosen):
    """`length` rows of a sweep (its indices), one after another in the rows,
    for a column where a dead key's composition outlasts the markers and a
    row's cell depends on the row typed before it: none of the rows of its
    start from the last of `picked` before the run (typed before it in this
    run) to the run leaves a sequence waiting, so that the run's first row
    comes after such a row in this run as in the measure; nor does its last,
    which the next row of the start follows in this run."""
    key = runner.run_key(rows[indices[0]])
    keymap = runner.layout_keymap(rows[indices[0]]["layout"])
    start = [i for i in range(len(rows)) if runner.run_key(rows[i]) == key]
    dead = {i for i in start if runner.may_take_marker(rows[i]["keys"], keymap)}
    typed = [i for i in start if i in set(picked)]
    firsts = []
    for n in range(len(indices) - length + 1):
        first, last = indices[n], indices[n + length - 1]
        if last - first != length - 1 or last in dead:
            continue
        # The rows of the start from the one typed before it in this run (or
        # from the start's first) up to it.
        before = [i for i in typed if i < first][-1:]
        between = [i for i in start if (before or [-1])[0] <= i < first]
        if between == before or not dead.intersection(between):
            firsts.append(n)
    if not firsts:
        return []
    n = chosen.choice(firsts)
    return indices[n:n + length]


def written(rows, picked, seed, column="x11"):
    """The indices, among those picked, of the rows this run types into
    vostrel: all of them, but on a release column only a part of the named
    rows, whose every GLUT cell goes into the probe (vostrel's bytes follow
    from GLUT's calls, which AgainstGlut checks), of the US start and those
    that the sampled sweeps make anyway (a start under Wine takes seconds)."""
    if seed is None or column not in gluts.release_columns() or native(column):
        return list(picked)
    swept = {runner.run_key(rows[index]) for index in picked if rows[index]["group"] == "sweep"}
    swept.add(runner.run_key({"layout": "us"}))
    named = [index for index in picked if rows[index]["group"] != "sweep"
             and runner.run_key(rows[index]) in swept]
    chosen = random.Random(seed)
    kept = set(chosen.sample(named, min(RELEASE_NAMED_ROWS, len(named))))
    return [index for index in picked if rows[index]["group"] == "sweep" or index in kept]


def probed(rows, picked, seed, column="x11"):
    """The indices, among those picked, of the rows this run types into the
    probe as well: all of them when the seed is None; on the columns of
    PROBED_NAMED every named row and a part of the sweeps; everywhere the
    probe's own rows, which nothing else checks."""
    if seed is None or native(column):
        return list(picked)
    named = [index for index in picked if rows[index]["group"] != "sweep"]
    if column in PROBED_NAMED:
        picked = [index for index in picked if rows[index]["group"] == "sweep"]
    else:
        named = [index for index in named if runner.probe_own(rows[index])]
        picked = [index for index in picked if index not in named]
    starts = {}
    for index in picked:
        starts.setdefault(runner.run_key(rows[index]), []).append(index)
    us = runner.run_key({"layout": "us"})
    chosen = random.Random(seed)
    others = sorted(key for key in starts if key != us)
    out = chosen.sample(starts.get(us, []), min(PROBED_US_ROWS, len(starts.get(us, []))))
    if others:
        other = starts[chosen.choice(others)]
        out += chosen.sample(other, min(PROBED_OTHER_ROWS, len(other)))
    return sorted(out + named)


class ReleaseMasks(unittest.TestCase):
    """Where a modifier's release mask comes by chance, only that mask is
    left out of the comparison."""

    def test_only_a_modifier_s_release_loses_its_mask(self):
        for a, b, same in ((b"special 112 1 5 6\nspecialUp 112 1 5 6\n",
                            b"special 112 1 5 6\nspecialUp 112 0 5 6\n", True),
                           (b"special 112 1 5 6\n", b"special 112 0 5 6\n", False),
                           (b"specialUp 114 2 5 6\n", b"specialUp 116 2 5 6\n", False),
                           (b"keyboardUp 97 1 5 6\n", b"keyboardUp 97 0 5 6\n", False),
                           (b"specialUp 5 1 5 6\n", b"specialUp 5 0 5 6\n", False)):
            with self.subTest(a=a, b=b):
                self.assertEqual(glut.without_release_masks(a) == glut.without_release_masks(b),
                                 same)


class FormPattern(unittest.TestCase):
    """A held key's cell as a pattern: its repeated block any number of
    times from two, or from one where repeats come by chance."""

    def test_the_repeated_block_may_come_any_number_of_times_from_least(self):
        cell = "D\nP\nL\nP\nL\nP\nL\nE\n"
        for got, least, matches in (("D\nP\nL\nP\nL\nE\n", 2, True),
                                    ("D\n" + "P\nL\n" * 9 + "E\n", 2, True),
                                    ("D\nP\nL\nE\n", 2, False),
                                    ("D\nP\nL\nE\n", 1, True),
                                    ("D\nE\n", 1, False),
                                    ("D\nP\nL\nP\nE\n", 1, False)):
            with self.subTest(got=got, least=least):
                self.assertEqual(bool(re.fullmatch(runner.form_pattern(cell, least), got)),
                                 matches)


def twin_part(rows, layout, column):
    """The indices of the rows a twin check types (VOSTREL_ATLAS_TWIN=LAYOUT),
    into both programs of another build of the column's GLUT, on every run:
    every named row and the whole sweep of the layout, in the atlas's order,
    as they were measured. ValueError where the column does not type that
    sweep: its cells would all be null, and the check would check nothing."""
    sweep = [index for index, row in enumerate(rows)
             if row["group"] == "sweep" and row["layout"] == layout]
    if not sweep or any(atlas_rows.left_out(rows[index], column) for index in sweep):
        raise ValueError("%s does not type the sweep of %r: name a layout it types in "
                         "VOSTREL_ATLAS_TWIN" % (column, layout))
    return sorted(sweep + [index for index, row in enumerate(rows) if row["group"] != "sweep"])


def twin_builds(column):
    """The settings that name the builds a twin check types into, as they are."""
    names = (("VOSTREL_WINE", "VOSTREL_WINDOWS_DIR", "VOSTREL_GLUT_DLL_DIR")
             if gluts.glut_of(column).backend == gluts.WIN32 else
             ("VOSTREL_PROGRAM", "VOSTREL_PROBE"))
    return ", ".join("%s=%s" % (name, os.environ.get(name, "")) for name in names)


def replay_seed():
    """The seed of this run's part (None: every row), from the environment or new."""
    if os.environ.get("VOSTREL_ATLAS_REPLAY") == "all":
        return None
    return int(os.environ.get("VOSTREL_ATLAS_SEED") or random.SystemRandom().randrange(10 ** 6))


class Replay(unittest.TestCase):
    def test_every_cell(self):
        column = runner.column_of(os.environ.get("VOSTREL_ATLAS_COLUMN") or
                                  os.environ["VOSTREL_DESKTOP"])
        data = atlas_data.load(PATH)
        self.assertIn(column, data["desktops"],
                      "docs/keys.json has no column %s: run scripts/atlas.sh --desktop %s"
                      % (column, column))
        twin = os.environ.get("VOSTREL_ATLAS_TWIN")
        if twin:
            # Another build of the column's GLUT, which the environment names.
            rows = [data["rows"][index] for index in twin_part(data["rows"], twin, column)]
            into_probe = into_vostrel = range(len(rows))
            programs = {}
            part = ("every named row and the sweep of %s (%d rows) into both programs of "
                    "the twin build %s, against the cells of %s"
                    % (twin, len(rows), twin_builds(column), column))
        else:
            seed = replay_seed()
            picked = replayed(data["rows"], seed, column)
            rows = [data["rows"][index] for index in picked]
            into_probe = probed(rows, range(len(rows)), seed, column)
            into_vostrel = written(rows, range(len(rows)), seed, column)
            programs = None
            part = ("every row" if seed is None else
                    "%d of %d rows, %d into vostrel and %d into the probe, seed %d "
                    "(VOSTREL_ATLAS_SEED=%d types them again)"
                    % (len(picked), len(data["rows"]), len(into_vostrel), len(into_probe),
                       seed, seed))
        print("replaying %s" % part, file=sys.stderr, flush=True)
        recorded = data["positions"].get(column, "").encode("latin-1")

        def difference(index, got, position, probe=False):
            """What is wrong with a row's bytes (or calls) on this desktop, or
            None; position: where the program's lines put the pointer."""
            row = rows[index]
            want = (atlas_data.glut_cell if probe else atlas_data.cell)(data, row, column)
            where = "%s for row %r (%s, keys %r, locks %s) on %s" % (
                "GLUT's calls" if probe else "vostrel's bytes", row["name"], row["layout"],
                row["keys"], row["locks"], column)
            if isinstance(got, str):
                if want is not None:
                    return "%s: expected %s, but it is not typed now: %s" % (
                        where, text.escaped(want), got)
                # A native column's reason is what the program said as it ended.
                why = (atlas_data.glut_null_reason if probe else atlas_data.null_reason)(
                    data, row, column)
                if gluts.glut_of(column).backend == gluts.WAYLAND and got != why:
                    return "%s: null in the atlas because %s, now because %s" % (
                        where, why, got)
                return None
            if position and recorded:
                got = runner.moved(got, position, runner.probe_position(recorded)
                                   if probe else recorded, probe)
            got = got.decode("latin-1")
            if want is None:
                return "%s: null in the atlas, now %s" % (where, text.escaped(got))
            if row.get("by_form"):
                least = 1 if column in atlas_rows.REPEATS_BY_CHANCE else 2
                forms = [runner.form_pattern(want, least)]
                if least == 1 and len(want.splitlines()) == 2:
                    # A press and its release alone, measured with no
                    # repeat let through: as many as chance lets through.
                    forms.append(runner.form_pattern(want * 2, least))
                if not any(re.fullmatch(form, got) for form in forms):
                    return "%s: expected the form of %s, got %s" % (
                        where, text.escaped(want), text.escaped(got))
            elif probe and column in atlas_rows.RELEASE_MASKS_BY_CHANCE and (
                    without_release_masks(got.encode("latin-1")) ==
                    without_release_masks(want.encode("latin-1"))):
                return None
            elif got != want:
                return "%s: expected %s, got %s" % (where, text.escaped(want),
                                                    text.escaped(got))
            return None

        def check(index, got, position, probe):
            # A row that differs fails as soon as its bytes are in.
            failure = difference(index, got, position, probe)
            if failure:
                raise AssertionError("replaying %s:\n%s" % (part, failure))

        seen = {}
        results, glut, position = runner.measure(column, rows, runner.progress_to_stderr, check,
                                                 into_probe, into_vostrel, programs, seen)
        failures = [failure for probe, found in ((False, results), (True, glut))
                    for failure in (difference(index, got, runner.probe_position(position)
                                               if probe and position else position, probe)
                                    for index, got in sorted(found.items())) if failure]
        # What was seen around the programs: for the probe's own rows X's
        # auto repeat, the masks outside a callback and standard error; for
        # the others GLUT's lines on standard error, by program typed.
        for index, row in enumerate(rows):
            fields = [runner.STDERR_OF[probe] for probe, typed in ((False, results),
                                                                     (True, glut))
                      if isinstance(typed.get(index), bytes)]
            want = atlas_data.around_cell(data, row, column) or {}
            got = seen.get(index, {})
            if not runner.probe_own(row):
                want, got = ({k: v for k, v in cells.items() if k in fields}
                             for cells in (want, got))
            elif "stderr" not in fields:
                continue
            if got != want:
                failures.append("around the programs for row %r on %s: expected %r, got %r"
                                % (row["name"], column, want, got))
        self.assertEqual(failures, [], "replaying %s:\n%s" % (part, "\n".join(failures)))


def replay_calls(calls, switch=True):
    """What vostrel's handlers write for each of the lists of GLUT's calls
    (the probe's lines, bytes): one run of replay_calls for all, built as
    for a GLUT with the repeat switch or (switch false) without it."""
    given = b"".join(c + b"end\n" for c in calls)
    program = os.environ["VOSTREL_REPLAY_CALLS" if switch else
                         "VOSTREL_REPLAY_CALLS_NO_REPEAT_SWITCH"]
    out = subprocess.run([program], input=given, capture_output=True, timeout=120,
                         check=True).stdout
    written = [[]]
    for line in out.splitlines(keepends=True):
        if line == b"end\n":
            written.append([])
        else:
            written[-1].append(line)
    return [b"".join(lines) for lines in written[:-1]]


class AgainstGlut(unittest.TestCase):
    """Each row's GLUT calls replayed into vostrel's handlers write what
    vostrel wrote for the row on the same desktop: vostrel reports what
    GLUT hands it, on every desktop, for every key the atlas types."""

    # vostrel asks GLUT to drop the repeats of a held key and GLUT does; the
    # probe never asks, so its calls have them.
    @staticmethod
    def glut_drops_for_vostrel(row):
        return runner.repeat_switch_presses(row["keys"]) and "sleep" in row["keys"].split()

    def test_vostrel_writes_for_glut_s_calls_what_it_wrote(self):
        data = atlas_data.load(PATH)
        pairs, skipped = [], 0
        switches = {column: gluts.repeat_switch(atlas_data.glut_of(data, column)["release"])
                    for column in data["desktops"]}
        before = None
        for row in data["rows"]:
            after_dead = before is not None and before["layout"] == row["layout"] and \
                runner.may_take_marker(before["keys"], runner.layout_keymap(row["layout"]))
            before = row
            for column in data["desktops"]:
                calls = atlas_data.glut_cell(data, row, column)
                wrote = atlas_data.cell(data, row, column)
                if calls is None or wrote is None:
                    continue
                if after_dead and column in atlas_rows.DEAD_KEYS_OUTLAST_MARKERS:
                    skipped += 1
                    continue
                switch = switches[column]
                if switch and self.glut_drops_for_vostrel(row):
                    skipped += 1
                    continue
                calls = calls.encode("latin-1").replace(b"\r\n", b"\n")
                # The runner pressed F1 again after a row left the repeats off.
                again = runner.repeat_switch_presses(row["keys"]) % 2 if switch else 0
                pairs.append((row, column, calls, wrote.encode("latin-1").replace(b"\r\n", b"\n"),
                              again, switch))
        self.assertGreater(len(pairs), 0, "no row has both cells")
        written = {}
        for switch in (True, False):
            chosen = [i for i, pair in enumerate(pairs) if pair[5] == switch]
            replayed = replay_calls([pairs[i][2] + b"special 1 0 0 0\n" * pairs[i][4]
                                     for i in chosen], switch) if chosen else []
            written.update(zip(chosen, replayed))
        written = [written[i] for i in range(len(pairs))]
        failures = []
        for (row, column, calls, wrote, again, _), out in zip(pairs, written):
            if again:
                self.assertTrue(out.endswith(b"Repeats enabled\n"), escaped_row(row))
                out = out[:-len(b"Repeats enabled\n")]
            same = (re.fullmatch(runner.form_pattern(wrote.decode("latin-1")),
                                 out.decode("latin-1")) if row.get("by_form") else out == wrote)
            if not same:
                failures.append("%s on %s: GLUT called %s, for which vostrel writes %s, but it "
                                "wrote %s" % (escaped_row(row), column, *(
                                    text.escaped(b.decode("latin-1"))
                                    for b in (calls, out, wrote))))
        self.assertEqual(failures, [], "\n".join(failures))


def escaped_row(row):
    return "row %r (%s, keys %r, locks %s)" % (row["name"], row["layout"], row["keys"],
                                               row["locks"])


class ReplayPart(unittest.TestCase):
    """The part of the atlas a run replays, on the rows of docs/keys.json."""

    def setUp(self):
        self.rows = atlas_data.load(PATH)["rows"]

    def test_a_seed_gives_its_part_again_in_another_process(self):
        # Another process hashes strings otherwise: the part must not depend on it.
        script = ("from tests.atlas import test_atlas as t; "
                  "print(t.replayed(t.atlas_data.load(t.PATH)['rows'], %d))")
        parts = [subprocess.run([sys.executable, "-c", script % seed], capture_output=True,
                                text=True, check=True, timeout=60,
                                env=dict(os.environ, PYTHONHASHSEED=str(n))).stdout
                 for n, seed in ((1, 7), (2, 7), (1, 8))]
        self.assertEqual(parts[0], parts[1])
        self.assertNotEqual(parts[0], parts[2])

    def everywhere(self):
        return set(i for i, r in enumerate(self.rows) if r["group"] != "sweep"
                   or r["layout"] in atlas_rows.SWEPT_EVERYWHERE)

    def test_every_run_types_the_rows_every_desktop_types_and_some_of_each_sweep(self):
        picked = set(replayed(self.rows, 7))
        everywhere = self.everywhere()
        self.assertLessEqual(everywhere, picked)
        layouts = [set(self.rows[i]["layout"] for i in indices)
                   for indices in (picked - everywhere, set(range(len(self.rows))) - everywhere)]
        self.assertEqual(layouts[0], layouts[1])
        self.assertLessEqual(len(picked - everywhere), SAMPLED_ROWS)

    def test_elsewhere_a_run_types_a_few_layouts_that_the_desktop_types(self):
        everywhere = self.everywhere()
        for column in ("gnome-wayland", "wine", "wine-1252", "chromium"):
            parts = [set(replayed(self.rows, seed, column)) for seed in (7, 7, 8)]
            self.assertEqual(parts[0], parts[1])
            self.assertNotEqual(parts[0], parts[2])
            for part in parts:
                self.assertLessEqual(everywhere, part)
                sampled = [self.rows[i] for i in part - everywhere]
                self.assertEqual(len(set(r["layout"] for r in sampled)), SAMPLED_LAYOUTS, column)
                self.assertEqual(len(sampled), SAMPLED_LAYOUTS * SAMPLED_LAYOUT_ROWS, column)
                self.assertEqual([r["name"] for r in sampled
                                  if atlas_rows.left_out(r, column)], [], column)

    def test_where_a_dead_key_outlasts_the_markers_a_run_comes_after_what_it_came_after(self):
        # A start of fr's rows: "key 34" is its dead circumflex. (name, the
        # dead rows, the rows typed before the run in this run, the runs'
        # possible first rows)
        rows, length = 40, 30
        table = [("nothing typed before: after no dead row", {5}, [], set(range(6))),
                 ("the run does not end on a dead row", {29}, [], set(range(1, 11))),
                 ("after a dead row typed before, only at once", {0}, [0], {1}),
                 ("after a row typed before, none dead up to the run", {3}, [2], {3}),
                 ("no run fits", {0, 30}, [0], set())]
        for name, dead, picked, firsts in table:
            with self.subTest(name):
                sweep = [{"layout": "fr", "group": "sweep",
                          "keys": "key 34" if i in dead else "key 38"} for i in range(rows)]
                indices = [i for i in range(rows) if i not in picked]
                got = set()
                for seed in range(300):
                    run = unbroken_run(sweep, indices, picked, length, random.Random(seed))
                    if run:
                        self.assertEqual(run, list(range(run[0], run[0] + length)))
                        got.add(run[0])
                self.assertEqual(got, firsts)

    def test_the_probe_types_some_us_rows_and_some_of_one_other_start(self):
        picked = replayed(self.rows, 7, "openbox")
        rows = [self.rows[i] for i in picked]
        parts = [probed(rows, range(len(rows)), seed, "openbox") for seed in (7, 7, 8)]
        self.assertEqual(parts[0], parts[1])
        self.assertNotEqual(parts[0], parts[2])
        own = {i for i, row in enumerate(rows) if runner.probe_own(row)}
        self.assertTrue(own)
        for part in parts:
            # The probe's own rows every time, each a start of its own.
            self.assertLessEqual(own, set(part))
            starts = [runner.run_key(rows[i]) for i in part if i not in own]
            us = runner.run_key({"layout": "us"})
            self.assertEqual(starts.count(us), PROBED_US_ROWS)
            self.assertEqual(len(set(starts) - {us}), 1, "one start besides US")
            self.assertLessEqual(len(starts) - PROBED_US_ROWS, PROBED_OTHER_ROWS)

    def test_on_x11_the_probe_types_every_named_row_and_some_swept_ones(self):
        for column in PROBED_NAMED:
            picked = replayed(self.rows, 7, column)
            rows = [self.rows[i] for i in picked]
            named = {i for i, row in enumerate(rows) if row["group"] != "sweep"}
            self.assertTrue(named, column)
            for seed in (7, 8):
                with self.subTest(column=column, seed=seed):
                    part = set(probed(rows, range(len(rows)), seed, column))
                    self.assertLessEqual(named, part)
                    swept = [i for i in part - named]
                    self.assertTrue(swept, "some swept rows too")
                    self.assertLessEqual(len(swept), PROBED_US_ROWS + PROBED_OTHER_ROWS)

    def test_a_release_column_types_every_named_row_into_the_probe_and_some_into_vostrel(self):
        named_rows = sum(1 for r in self.rows if r["group"] != "sweep")
        for column in [c for c in gluts.release_columns() if not native(c)]:
            swept_layouts = {r["layout"] for r in self.rows
                             if r["group"] == "sweep" and not atlas_rows.left_out(r, column)}
            rows = [self.rows[i] for i in replayed(self.rows, 7, column)]
            named = {i for i, row in enumerate(rows) if row["group"] != "sweep"}
            swept = set(range(len(rows))) - named
            with self.subTest(column=column):
                self.assertEqual(len(named), named_rows)
                self.assertEqual(len(swept), min(SAMPLED_LAYOUTS, len(swept_layouts)) *
                                 SAMPLED_LAYOUT_ROWS)
                self.assertEqual([rows[i]["name"] for i in swept
                                  if atlas_rows.left_out(rows[i], column)], [])
                sweep_starts = {runner.run_key(rows[i]) for i in swept}
                sweep_starts.add(runner.run_key({"layout": "us"}))
                for seed in (7, 8):
                    into_vostrel = set(written(rows, range(len(rows)), seed, column))
                    self.assertEqual(len(into_vostrel & named), RELEASE_NAMED_ROWS)
                    self.assertLessEqual(swept, into_vostrel)
                    self.assertEqual({runner.run_key(rows[i]) for i in into_vostrel},
                                     sweep_starts)
                    self.assertLessEqual(named, set(probed(rows, range(len(rows)), seed, column)))

    def test_a_twin_check_types_every_named_row_and_one_whole_sweep(self):
        # Checked against the rows as atlas/rows.py defines them.
        defined = atlas_rows.all_rows()
        for column, layout in (("wine", "de"), ("wine", "ru"), ("wine-1252", "ru"),
                               ("wine-original", "de"), ("x11", "fr")):
            with self.subTest(column=column, layout=layout):
                part = twin_part(self.rows, layout, column)
                self.assertEqual(part, sorted(set(part)), "in the atlas's order, each once")
                self.assertEqual([atlas_data.identity(self.rows[i]) for i in part],
                                 [atlas_data.identity(row) for row in defined
                                  if row["group"] != "sweep" or row["layout"] == layout])

    def test_a_twin_check_refuses_a_sweep_its_column_does_not_type(self):
        # wine-1252 types de in wine's locale; a release column sweeps us and de.
        for column, layout in (("wine-1252", "de"), ("wine-original", "ru"),
                               ("x11-3.0.0", "fr"), ("wine", "no such layout")):
            with self.subTest(column=column, layout=layout):
                with self.assertRaisesRegex(ValueError, "does not type the sweep of"):
                    twin_part(self.rows, layout, column)

    def test_a_native_column_checks_every_row(self):
        for column in [c for c in gluts.release_columns() if native(c)]:
            every = list(range(len(self.rows)))
            self.assertEqual(replayed(self.rows, 7, column), every)
            self.assertEqual(written(self.rows, every, 7, column), every)
            self.assertEqual(probed(self.rows, every, 7, column), every)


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


class GlutWords(unittest.TestCase):
    """The probe's lines as the page and the tables say them."""

    def test_each_call_said_by_freeglut_s_names(self):
        for line, words in (
                ("special 112 1 50 60\n", "special GLUT_KEY_SHIFT_L, Shift"),
                ("specialUp 5 0 50 60\r\n", "specialUp GLUT_KEY_F5"),
                ("special 110 8 1 2\n", "special GLUT_KEY_BEGIN, Super"),
                ("keyboard 65 9 50 60\n", "keyboard 'A' 65, Shift|Super"),
                ("keyboardUp 1 2 50 60\n", "keyboardUp '\\x01' 1, Ctrl"),
                ("keyboard 39 0 50 60\n", "keyboard '\\'' 39"),
                ("keyboard 228 4 50 60\n", "keyboard '\xe4' 228, Alt"),
                ("keyboard 128 0 50 60\n", "keyboard '\\x80' 128"),
                ("special 200 22 -1 -5\n", "special 200, Ctrl|Alt|16")):
            with self.subTest(line):
                self.assertEqual([glut.said(c) for c in glut.calls(line)], [words])

    def test_what_a_key_reaches_and_its_label(self):
        for cell, kind, label in (
                ("keyboard 97 0 1 1\nkeyboardUp 97 0 1 1\n", "char", "a"),
                ("special 112 0 1 1\nkeyboard 65 1 1 1\n", "char", "A"),
                ("special 104 0 1 1\nspecialUp 104 0 1 1\n", "special", "PgUp"),
                ("special 112 0 1 1\nspecialUp 112 1 1 1\n", "nothing", "·"),
                ("keyboardUp 19 0 1 1\n", "nothing", "·"), ("", "nothing", "·"),
                ("keyboard 32 0 1 1\n", "char", "␣"), ("keyboard 27 0 1 1\n", "char", "^[")):
            with self.subTest(cell):
                self.assertEqual((glut.kind(cell), glut.label(cell)), (kind, label))
        self.assertEqual(glut.kind(None), "other")

    def test_a_byte_is_labelled_as_its_character_in_the_code_page(self):
        for cell, code_page, label in (
                ("keyboard 244 0 1 1\nkeyboardUp 244 0 1 1\n", 1251, "ф"),
                ("keyboard 244 0 1 1\n", None, "ô"),
                ("keyboard 63 0 1 1\n", 1252, "?"),
                ("keyboard 129 0 1 1\nkeyboardUp 129 0 1 1\nkeyboard 125 0 1 1\n", 932, "±"),
                ("keyboard 97 0 1 1\n", 1251, "a")):
            with self.subTest(cell=cell, code_page=code_page):
                self.assertEqual(glut.label(cell, code_page), label)

    def test_a_line_that_is_no_call_is_refused(self):
        for line in ("Pressed key : a at position : (50,60)\n", "keyboard 97 0 50\n",
                     "mouse 1 0 5 5\n"):
            with self.subTest(line):
                with self.assertRaises(ValueError):
                    glut.calls(line)


class LockToggles(unittest.TestCase):
    """A row that leaves a lock toggled through a desktop's own key (weston's
    Pause is Ctrl and NumLock) has it toggled back, for the rows after it."""

    def test_an_odd_number_of_presses_leaves_the_lock_toggled(self):
        weston = DESKTOPS["weston"]
        for keys, toggled in (("key Pause", [77]), ("key Pause key Pause", []),
                              ("keydown shift key 127 keyup shift", [77]), ("key 126", []),
                              ("key F9", [])):
            with self.subTest(keys):
                self.assertEqual(runner.locks_toggled(keys, weston), toggled)
        self.assertEqual(runner.locks_toggled("key Pause", DESKTOPS["x"]), [])

    def test_gnome_shell_s_caps_lock_key_toggles_caps_lock_on_japanese_alone(self):
        gnome = DESKTOPS["gnome-wayland"]
        for layout, toggled in (("jp -model jp106", [66]), ("us(colemak)", []), ("us", []),
                                ("jp", [66])):
            with self.subTest(layout):
                self.assertEqual(runner.locks_toggled("key 66", gnome,
                                                      atlas_rows.xkb_args(layout)), toggled)
        self.assertEqual(runner.locks_toggled("key 66", DESKTOPS["x"], "jp -model jp106"), [])


class ProbeSegments(unittest.TestCase):
    """The probe's lines cut into rows at its F9 marker."""

    F9 = b"special 9 0 50 60\nspecialUp 9 0 50 60\n"

    def cut(self, written, *segments):
        typist = runner.ProbeTypist(Typed(b""), "here", None)
        typist.program.data = written
        return [got for got, _ in typist.parse(list(segments))]

    def test_each_row_s_calls_end_at_its_marker(self):
        g = b"keyboard 103 0 50 60\nkeyboardUp 103 0 50 60\n"
        self.assertEqual(self.cut(g + self.F9 + self.F9, runner.Segment("key g", probe=True),
                                  runner.Segment("key Pause", probe=True)), [g, b""])

    def test_a_row_s_own_f9_stays_in_its_calls(self):
        for keys in ("key F9", "key 75", "key shift+F9"):
            with self.subTest(keys):
                self.assertEqual(self.cut(self.F9 + self.F9 + self.F9,
                                          runner.Segment(keys, probe=True)), [self.F9])

    def test_a_row_whose_marker_is_not_all_in_is_not_cut_yet(self):
        self.assertEqual(self.cut(self.F9[:18], runner.Segment("key g", probe=True)), [])

    def test_a_dead_key_that_takes_the_first_marker_makes_the_row_null(self):
        dead = runner.Segment("key 21", dead=True, probe=True)
        self.assertEqual(self.cut(self.F9 + self.F9, dead), [b""])
        taken = b"specialUp 9 0 50 60\n" + self.F9
        self.assertEqual(self.cut(taken, dead), [runner.PROBE_LOST_MARKER])

    def test_windows_line_ends(self):
        f9 = self.F9.replace(b"\n", b"\r\n")
        self.assertEqual(self.cut(b"special 5 0 50 60\r\n" + f9,
                                  runner.Segment("key F5", probe=True)),
                         [b"special 5 0 50 60\r\n"])


class Warned(Typed):
    """A desktop whose probe writes a key's calls, or F9's, for each key
    typed, and a GLUT warning on standard error for the keys of `warns`
    (and one as it starts)."""

    WARNING = b"GLUT: Warning in glut_probe: glutCurrentModifiers: do not call outside.\n"

    def __init__(self, warns):
        super().__init__(b"")
        self.warns, self.said = warns, b"freeglut (glut_probe): as it starts\n"

    def send(self, program, keys):
        words = keys.split()
        for key in words[1::2]:
            self.data += ProbeSegments.F9 if key == "F9" else b"keyboard 97 0 50 60\n"
            self.said += self.WARNING if key in self.warns else b""

    def stderr(self):
        return self.said


class StderrTied(unittest.TestCase):
    """GLUT's lines on standard error go to the row that wrote them: of a
    batch that wrote some, each row that can be typed again alone is."""

    def test_each_warning_goes_to_its_row(self):
        keys = ["key g", "key 91", "key 66", "key h", "key F1", "key 91 key 91"]
        # (keys that warn, {row: warnings}); CapsLock (66) and F1 are not
        # typed again, as that would change the state the next rows get.
        for warns, tied in (((), {}), (("91",), {1: 1, 5: 2}), (("66", "h"), {3: 1}),
                            (("F1",), {})):
            with self.subTest(warns=warns):
                typist = runner.ProbeTypist(Warned(warns), "here", None)
                typist.type([runner.Segment(k, i, probe=True) for i, k in enumerate(keys)])
                self.assertEqual(typist.stderr_of, {i: Warned.WARNING * n
                                                    for i, n in tied.items()})

    def test_a_row_typed_alone_that_cannot_be_typed_again_is_not_tied(self):
        typist = runner.ProbeTypist(Warned(("66",)), "here", None)
        typist.type([runner.Segment("key 66", 0, probe=True)])
        self.assertEqual(typist.stderr_of, {})

    def test_the_program_s_path_is_said_as_its_name(self):
        for said, text in ((b"freeglut (/tmp/x/glut_probe): w\n", "freeglut (<the program>): w\n"),
                           (b"freeglut (Z:\\b\\vostrel-freeglut\\vostrel.exe): w\r\n",
                            "freeglut (<the program>): w\r\n"),
                           (b"GLUT: Warning in glut_probe: w\n",
                            "GLUT: Warning in <the program>: w\n")):
            with self.subTest(said=said):
                self.assertEqual(runner.stderr_text(said), text)


class Build(unittest.TestCase):
    """docs/keys.json as build() writes it, read back by build() for the
    columns not measured again."""

    def setUp(self):
        self.data = atlas_data.load(PATH)

    def test_a_row_no_desktop_types_says_why_without_being_measured(self):
        # As when a layout's sweep is added and only x11 is measured.
        again = atlas_data.build(None, {}, self.data["desktops"], self.data["positions"])
        for row in again["rows"]:
            for column in again["desktops"]:
                if not atlas_rows.swept_on(row, column):
                    self.assertEqual(atlas_data.null_reason(again, row, column),
                                     atlas_rows.NOT_SWEPT,
                                     "%s on %s" % (row["name"], column))

    def test_the_atlas_rebuilt_from_itself_is_itself(self):
        again = atlas_data.build(self.data, {}, self.data["desktops"], self.data["positions"])
        self.assertTrue(again == self.data, "build() does not keep what docs/keys.json holds")

    def test_a_desktop_measured_in_parts_is_one_column_at_one_position(self):
        parts = [{"wrote": {"0": ["Pressed key : g at position : (1,2)\n"], "1": "a reason"},
                  "glut": {"0": ["keyboard 103 0 1 2\n"]}, "position": "(1,2)"},
                 {"wrote": {"2": ["Pressed key : h at position : (3,4)\nShift Held\n"]},
                  "glut": {"2": ["special 112 0 3 4\nkeyboard 72 1 3 4\n"]},
                  "position": "(3,4)"}]
        wrote, calls, position = measure.joined(parts)
        self.assertEqual(position, b"(1,2)")
        self.assertEqual(wrote, {0: b"Pressed key : g at position : (1,2)\n", 1: "a reason",
                                 2: b"Pressed key : h at position : (1,2)\nShift Held\n"})
        self.assertEqual(calls, {0: b"keyboard 103 0 1 2\n",
                                 2: b"special 112 0 1 2\nkeyboard 72 1 1 2\n"})

    def test_a_column_measured_again_keeps_every_other_cell_and_reason(self):
        rows = self.data["rows"]
        measured = {"x11": {i: b"x\n" if i else "gone now" for i in range(len(rows))}}
        again = atlas_data.build(self.data, measured, self.data["desktops"], self.data["positions"])
        for before, after in zip(rows, again["rows"]):
            for column in self.data["desktops"]:
                if column == "x11":
                    continue
                self.assertEqual((atlas_data.cell(again, after, column),
                                  atlas_data.null_reason(again, after, column)),
                                 (atlas_data.cell(self.data, before, column),
                                  atlas_data.null_reason(self.data, before, column)),
                                 "%s on %s" % (before["name"], column))
        self.assertEqual([atlas_data.cell(again, r, "x11") for r in again["rows"][1:]],
                         ["x\n"] * (len(rows) - 1))
        self.assertEqual((atlas_data.cell(again, again["rows"][0], "x11"),
                          atlas_data.null_reason(again, again["rows"][0], "x11")),
                         (None, "gone now"))


class HowCellsDiffer(unittest.TestCase):
    """How a desktop's sweep cell differs from x11's, as the findings count it."""

    KEYMAPS = {"us": {"38": ["a", "A", None, None]},
               "ru": {"38": ["Cyrillic_ef", "Cyrillic_EF", None, None]},
               "gr": {"38": ["Greek_alpha", "Greek_ALPHA", None, None]},
               "jp": {"38": ["plusminus", None, None, None]}}
    LOCALES = {"wine": {"ru": ["ru_RU.UTF-8", 1251], "gr": ["el_GR.UTF-8", 1253],
                        "jp": ["ja_JP.UTF-8", 932]},
               "wine-1252": {"ru": ["en_US.UTF-8", 1252], "gr": ["en_US.UTF-8", 1252]}}
    KEEPS = "gnome-wayland keeps key 38 for itself: its overview opens"

    @staticmethod
    def line(char, end="\n"):
        return "Pressed key : %s at position : (50,60)%s" % (char, end)

    def test_each_kind_of_difference(self):
        cases = [  # layout, level, x11's cell, the column, its cell, the kind
            ("ru", "alone", "", "wine", self.line("\xf4", "\r\n"), "in the code page"),
            ("ru", "alone", "", "wine-1252", self.line("?", "\r\n"), "as `?`"),
            ("gr", "alone", "", "wine-1252", self.line("a", "\r\n") + "a key lifted\r\n",
             "as a look-alike"),
            ("gr", "alone", "", "wine", self.line("\xe1", "\r\n"), "in the code page"),
            # Japanese's code page has two bytes for ±, each a line of its own.
            ("jp", "alone", self.line("\xb1"), "wine",
             self.line("\x81", "\r\n") + self.line("}", "\r\n"), "in the code page"),
            ("ru", "Ctrl", "", "gnome-wayland", self.line("\x01") + "Ctrl Held\n",
             "Ctrl types the US letter"),
            ("ru", "alone", "", "gnome-wayland", None, "kept by the desktop"),
            ("ru", "alone", "", "plasma-wayland", self.line("x"), "other"),
            ("ru", "alone", self.line("x"), "plasma-wayland", self.line("x"), None),
            ("ru", "alone", "", "wine", "", None),
        ]
        for layout, level, reference, column, mine, kind in cases:
            with self.subTest(layout=layout, level=level, column=column, mine=mine):
                row = {"group": "sweep", "layout": layout, "keycode": 38, "level": level,
                       "name": "keycode 38 " + level, "keys": "key 38", "locks": [],
                       "wrote": {"x11": reference, column: mine}}
                if mine is None:
                    row["null_because"] = {column: self.KEEPS}
                data = {"rows": [row], "nulls": [], "keymaps": self.KEYMAPS,
                        "locales": self.LOCALES, "positions": {}, "desktops": ["x11", column]}
                self.assertEqual(findings.desktops.how_it_differs(data, row, column), kind)


class FocusFinding(unittest.TestCase):
    """What the program got when the focus moved, as the finding says it,
    from the lines of each column, and why a column has none."""

    PRESS, RELEASE = "Pressed key : %s at position : (50,60)%s", "a key lifted%s"

    def test_what_each_cell_is_said_to_be(self):
        press, release = self.PRESS % ("a", "\n"), self.RELEASE % "\n"
        cases = [  # a cell, what got() says, what mask() says
            (press, "a press without its release", "no Shift in the mask (`a`)"),
            (release, "a release without its press", "`a key lifted\\n`"),
            ("", "nothing", "``"),
            (press + release, "the press and its release", "no Shift in the mask (`a`)"),
            (self.PRESS % ("a", "\r\n") + self.RELEASE % "\r\n", "the press and its release",
             "no Shift in the mask (`a`)"),
            (press + press, "`%s`" % text.escaped(press + press), "no Shift in the mask (`a`)"),
            (self.PRESS % ("A", "\n") + "Shift Held\n", "nothing",
             "Shift still in the mask (`A`, `Shift Held`)"),
            (self.PRESS % ("A", "\n"), "nothing", "`%s`" % text.escaped(self.PRESS % ("A", "\n"))),
        ]
        for value, got, mask in cases:
            with self.subTest(value):
                self.assertEqual(findings.focus.got(value), got)
                self.assertEqual(findings.focus.mask(value), mask)

    def atlas(self, cells, ways):
        """The focus rows, each with these cells ({column: cell or a reason});
        the columns as `ways` names them."""
        rows = []
        for name in findings.focus.ROWS + (findings.focus.SHIFT_ROW,):
            value = cells(name)
            rows.append({"group": "focus", "name": name, "layout": "us", "locks": [],
                         "keys": "focus other", "focus": ways,
                         "wrote": {c: v for c, (v, _) in value.items() if v is not None},
                         "null_because": {c: why for c, (v, why) in value.items() if v is None}})
        return {"rows": rows, "nulls": [], "desktops": list(ways)}

    def test_the_finding(self):
        press = self.PRESS % ("a", "\n")
        ways = {"x11": "a request", "i3": "a click", "wine": None}

        def cells(name):
            if name == findings.focus.SHIFT_ROW:
                return {"x11": (self.PRESS % ("A", "\n") + "Shift Held\n", None),
                        "i3": (None, "no click with Shift"), "wine": (None, "not yet")}
            return {"x11": (press, None), "i3": (press, None), "wine": (None, "not yet")}

        said = findings.focus.focus_moves(self.atlas(cells, ways))
        self.assertIn(": a press without its release on x11, i3.", said)
        self.assertIn("(`A`, `Shift Held`) on x11; null on i3: no click with Shift.", said)
        self.assertIn("How: x11: a request; i3: a click.", said)
        self.assertTrue(said.endswith(" No cells on wine: not yet."), said)
        self.assertEqual(said.count("not yet"), 1)

    def test_what_is_said_of_the_wayland_desktops(self):
        """The Wayland desktops' columns whose every focus row measured there
        gave what x11 gave, and those where one did not; an X desktop that
        differs (i3) is not one of them, and a column with no cell is not
        said."""
        press, release = self.PRESS % ("a", "\n"), self.RELEASE % "\n"
        every = "what x11 gave on every row measured there"
        cases = [  # sway's cell of the rows but Shift's, mutter's, what is said
            ("both as x11", press, press, " Through Xwayland, sway, mutter gave %s." % every),
            ("one of them not", press, release,
             " Through Xwayland, sway gave %s, mutter did not." % every),
            ("neither", release, release, " Through Xwayland, sway, mutter did not give %s."
             % every),
            ("one measured", None, press, " Through Xwayland, mutter gave %s." % every),
        ]
        ways = {"x11": "a request", "i3": "a click", "sway": "a command", "mutter": "a click"}
        for label, sway, mutter, words in cases:
            def cells(name, sway=sway, mutter=mutter):
                if name == findings.focus.SHIFT_ROW:
                    # Unlike x11's; not measured on the Wayland desktops.
                    return {"x11": (self.PRESS % ("A", "\n") + "Shift Held\n", None),
                            "i3": (press, None), "sway": (None, "no click with Shift"),
                            "mutter": (None, "no click with Shift")}
                return {"x11": (press, None), "i3": (release, None),
                        "sway": (sway, None if sway else "not yet"),
                        "mutter": (mutter, None if mutter else "not yet")}

            with self.subTest(label):
                said = findings.focus.focus_moves(self.atlas(cells, ways))
                self.assertIn(words + " How: ", said)
                self.assertEqual(said.count("Through Xwayland"), 1)

    def test_nothing_said_of_xwayland_where_no_wayland_desktop_has_a_cell(self):
        press = self.PRESS % ("a", "\n")
        ways = {"x11": "a request", "sway": "a command"}
        said = findings.focus.focus_moves(self.atlas(
            lambda name: {"x11": (press, None), "sway": (None, "not yet")}, ways))
        self.assertNotIn("Xwayland", said)
        self.assertIn("on x11. How: ", said)

    def test_gone_where_x11_has_no_cell(self):
        ways = {"x11": "a request"}
        data = self.atlas(lambda name: {"x11": (None, "not yet")}, ways)
        with self.assertRaises(findings.common.Gone):
            findings.focus.focus_moves(data)

    def test_no_desktop_s_way_holds_the_semicolon_put_between_ways(self):
        for name, cls in DESKTOPS.items():
            with self.subTest(name):
                self.assertNotIn(";", cls.focus_way or "")


class CellsCompared(unittest.TestCase):
    """Two columns' cells of a row, vostrel's and GLUT's, alike or not, line
    ends and pointer position aside."""

    PRESS = "Pressed key : a at position : %s%s"
    CALLS = "keyboard 97 %d %s%s" + "keyboardUp 97 %d %s%s"

    def test_what_differs_and_what_does_not(self):
        press, calls = self.PRESS, lambda mask, at, end: self.CALLS % (mask, at, end, mask, at, end)
        held = lambda n: "special 112 0 50 60\n" + "keyboard 97 1 50 60\n" * n
        cases = [  # the cell's field, held, x11's cell, its position, x11-2.8.1's, differs
            ("wrote", False, press % ("(50,60)", "\n"), "(50,60)", press % ("(50,60)", "\n"),
             False),
            ("wrote", False, press % ("(50,60)", "\r\n"), "(50,60)", press % ("(50,60)", "\n"),
             False),
            ("wrote", False, press % ("(638,333)", "\n"), "(638,333)",
             press % ("(50,60)", "\n"), False),
            ("wrote", False, press % ("(638,333)", "\n"), "(50,60)", press % ("(50,60)", "\n"),
             True),
            ("wrote", False, None, "(50,60)", press % ("(50,60)", "\n"), False),
            ("glut", False, calls(8, "50 60", "\n"), "(50,60)", calls(8, "50 60", "\n"), False),
            ("glut", False, calls(8, "50 60", "\n"), "(50,60)", calls(0, "50 60", "\n"), True),
            ("glut", False, calls(0, "50 60", "\r\n"), "(50,60)", calls(0, "50 60", "\n"),
             False),
            ("glut", False, calls(0, "638 333", "\n"), "(638,333)", calls(0, "50 60", "\n"),
             False),
            ("glut", False, calls(0, "638 333", "\n"), "(50,60)", calls(0, "50 60", "\n"),
             True),
            # Only the pointer's place is the position, not a key and mask alike.
            ("glut", False, "keyboard 99 1 99 1\n", "(99,1)", "keyboard 99 1 50 60\n", False),
            ("glut", False, "keyboard 99 1 99 1\n", "(99,1)", "keyboard 50 60 50 60\n", True),
            ("glut", False, calls(0, "50 60", "\n"), "(50,60)", None, False),
            ("glut", False, "", "(50,60)", calls(0, "50 60", "\n"), True),
            ("glut", True, held(3), "(50,60)", held(7), False),
            ("glut", True, held(3), "(50,60)", held(1), True),
        ]
        for field, by_form, mine, position, theirs, want in cases:
            with self.subTest(field=field, mine=mine, position=position, theirs=theirs):
                row = {"wrote": {}, "glut": {}}
                if by_form:
                    row["by_form"] = True
                row[field] = {"x11": mine, "x11-2.8.1": theirs}
                data = {"positions": {"x11": position, "x11-2.8.1": "(50,60)"},
                        "gluts": {"x11": {"desktop": "x11"}, "x11-2.8.1": {"desktop": "x11"}}}
                compare = (atlas_data.release_differs if field == "wrote"
                           else atlas_data.glut_differs)
                self.assertEqual(compare(data, row, "x11-2.8.1"), want)
                self.assertFalse(compare(data, row, "x11"), "a desktop differs from itself")
                if field == "wrote":
                    self.assertEqual(atlas_data.differs(data, row, "x11-2.8.1"), want)


class PagePrograms(unittest.TestCase):
    """The programs the page runs in the reader's browser are the web
    build's (VOSTREL_WEB_DIR) byte for byte, as a build from these sources
    links them, and stay small enough to load with the page."""

    def test_each_is_the_build_s_and_small(self):
        built = os.environ["VOSTREL_WEB_DIR"]
        for name, built_name in draw.PROGRAMS.items():
            with self.subTest(name):
                with open(os.path.join(atlas_data.DOCS, name), "rb") as f:
                    drawn = f.read()
                with open(os.path.join(built, built_name), "rb") as f:
                    self.assertTrue(drawn == f.read(), "docs/%s is not the web build's %s: run "
                                    "scripts/atlas.sh render" % (name, built_name))
                self.assertLessEqual(len(drawn), draw.MAX_PROGRAM, name)


class Render(unittest.TestCase):
    def setUp(self):
        self.data = atlas_data.load(PATH)

    def test_pages_data_and_pictures_are_what_the_data_draws(self):
        drawn = draw.outputs(self.data)
        for name, content in drawn.items():
            with self.subTest(name):
                with open(os.path.join(atlas_data.DOCS, name), encoding="utf-8") as f:
                    self.assertTrue(f.read() == content,
                                    "docs/%s is not what docs/keys.json draws: run "
                                    "scripts/atlas.sh render" % name)
        there = ["%s/%s" % (d, n) for d in draw.DRAWN_DIRECTORIES
                 for n in os.listdir(os.path.join(atlas_data.DOCS, d))]
        there += [n for n in os.listdir(atlas_data.DOCS) if re.fullmatch(r"keys-.*\.svg", n)]
        self.assertEqual(sorted(n for n in there if n not in drawn and n not in draw.PROGRAMS),
                         [], "files in docs/ that docs/keys.json no longer draws: run "
                         "scripts/atlas.sh render")

    def test_every_key_drawn_has_the_browser_code_that_presses_it(self):
        for layout in atlas_data.layouts(self.data):
            board, extra = pictures.keyboard_rows(self.data, layout)
            drawn = {key[0] for line in board + extra for key in line if key and key[0]}
            self.assertEqual(sorted(drawn - set(page.CODES.values()) - set(page.NO_CODE)), [],
                             "keys of %s the page cannot take from the keyboard" % layout)
        self.assertEqual(len(set(page.CODES.values())), len(page.CODES), "a keycode twice")

    def test_no_markdown_page_is_too_big_to_read(self):
        for directory, _, names in os.walk(atlas_data.DOCS):
            for name in names:
                if name.endswith(".md"):
                    size = os.path.getsize(os.path.join(directory, name))
                    self.assertLessEqual(size, draw.MAX_MARKDOWN, "%s is %d bytes" %
                                         (os.path.relpath(os.path.join(directory, name),
                                                          atlas_data.DOCS), size))

    def test_twice_the_desktops_keep_every_markdown_page_under_the_limit(self):
        # Every column again under a new name, as another GLUT release of
        # each desktop would be: the pages must not grow with the desktops.
        wider = json.loads(json.dumps(self.data))
        for column in self.data["desktops"]:
            again = column + "-again"
            wider["desktops"].append(again)
            for row in wider["rows"]:
                for by_column in row.values():
                    if isinstance(by_column, dict) and column in by_column:
                        by_column[again] = by_column[column]
            for rule in wider["nulls"]:
                if column in rule["columns"]:
                    rule["columns"].append(again)
            for field in ("positions", "locales", "gluts"):
                if column in wider.get(field, {}):
                    wider[field][again] = wider[field][column]
        pages = {"keys.md": markdown.markdown(wider)}
        for layout in atlas_data.layouts(wider):
            pages[layout + ".md"] = markdown.layout_markdown(wider, layout)
            pages[layout + "-glut.md"] = markdown.glut_markdown(wider, layout)
        for name, content in pages.items():
            with self.subTest(name):
                self.assertLessEqual(len(content.encode("utf-8")), draw.MAX_MARKDOWN)

    def test_rows_and_columns_are_the_defined_ones(self):
        defined = [atlas_data.identity(row) for row in atlas_rows.all_rows()]
        self.assertEqual([atlas_data.identity(row) for row in self.data["rows"]], defined,
                         "the rows of docs/keys.json are not those of atlas/rows.py: "
                         "run scripts/atlas.sh")
        self.assertEqual(self.data["desktops"], [c for _, c in runner.columns()],
                         "docs/keys.json's columns are not the desktops of the registry: run "
                         "scripts/atlas.sh --desktop NAME for a new one")
        self.assertEqual(self.data["gluts"], {c: gluts.glut_of(c).as_json()
                                              for c in self.data["desktops"]},
                         "docs/keys.json names another GLUT for a column than atlas/gluts.py: "
                         "run scripts/atlas.sh --desktop NAME for it")
        for row in self.data["rows"]:
            for column in self.data["desktops"]:
                self.assertTrue(atlas_data.cell(self.data, row, column) is not None or
                                atlas_data.null_reason(self.data, row, column),
                                "%s on %s: neither a cell nor a reason" % (row["name"], column))


class Twins(unittest.TestCase):
    """Where a GLUT's record names a twin build of a platform, its columns
    there say in the table of GLUTs and on the page that their cells hold
    for it, and which check says so; the others say nothing of it."""

    SAID = "its cells hold for its 32-bit build too, checked on every run by "

    def test_a_record_s_twin_is_said_of_its_columns_on_its_platform(self):
        data = atlas_data.load(PATH)
        debian = gluts.record(gluts.DEBIAN_RELEASE)
        twinned = tuple(dataclasses.replace(record, twins=((gluts.WIN32, "x86",
                                                            "its 32-bit build"),))
                        if record is debian else record for record in gluts.GLUTS)
        with unittest.mock.patch.object(gluts, "GLUTS", twinned):
            table = "\n".join(markdown.gluts_table(data))
            shown = json.loads(re.search(r"const ATLAS = (.*?);\n", page.index_html(data))[1])
        for column in ("wine", "wine-1252", "x11", "wine-3.8.0", "x11-original"):
            with self.subTest(column):
                said = column in ("wine", "wine-1252")
                line = next(line for line in table.splitlines()
                            if line.startswith("| `%s` |" % column))
                self.assertEqual(self.SAID + "`atlas.%s.x86`" % column in line, said, line)
                self.assertEqual(shown["gluts"][column]["source"].endswith(
                    self.SAID + "atlas.%s.x86" % column), said)
        self.assertNotIn(self.SAID, "\n".join(markdown.gluts_table(data)), "no twin, no word")


class Said(unittest.TestCase):
    """Rows named as people name their keys."""

    def test_a_swept_key_is_named_by_its_symbol_and_level(self):
        cases = [  # keycode, level, the keymap's symbols, layout, the name
            (48, "Shift", ["adiaeresis", "Adiaeresis", "dead_caron", None], "de",
             "Shift+ä (keycode 48, de)"),
            (48, "alone", ["adiaeresis", "Adiaeresis", "dead_caron", None], "de",
             "ä (keycode 48, de)"),
            (26, "AltGr", ["e", "E", "EuroSign", None], "de", "AltGr+e (keycode 26, de)"),
            (21, "alone", ["dead_acute", "dead_grave", None, None], "de",
             "dead acute (keycode 21, de)"),
            (36, "Ctrl", ["Return", None, None, None], "us", "Ctrl+Enter (keycode 36, us)"),
            (65, "alone", ["space", None, None, None], "us", "Space (keycode 65, us)"),
            # A keypad key by its digit, where NumLock gives one.
            (79, "Shift", ["KP_Home", "KP_7", None, None], "us",
             "Shift+keypad 7, NumLock off (keycode 79, us)"),
            (86, "alone", ["KP_Add", "KP_Add", None, None], "us", "keypad + (keycode 86, us)"),
            (112, "alone", ["Prior", None, None, None], "us", "Page Up (keycode 112, us)"),
            (124, "alone", ["XF86PowerOff", None, None, None], "us",
             "XF86PowerOff (keycode 124, us)"),
        ]
        for code, level, syms, layout, want in cases:
            with self.subTest(code=code, level=level, layout=layout):
                self.assertEqual(atlas_rows.sweep_said(code, level, syms, layout), want)

    def test_no_two_rows_of_a_start_read_the_same(self):
        seen = {}
        for row in atlas_rows.all_rows():
            key = (row["layout"], json.dumps(row.get("env")), tuple(row["locks"]), row["said"])
            self.assertNotIn(key, seen, "%r and %r are both said %r"
                             % (seen.get(key), row["name"], row["said"]))
            seen[key] = row["name"]

    def test_a_table_names_a_row_as_said_with_its_typing_words_and_the_bench_s_name(self):
        rows = [
            {"group": "US", "name": "Shift", "said": "Shift+G", "keys": "key shift+g",
             "layout": "us", "locks": []},
            {"group": "US", "name": "Shift+Tab", "said": "Shift+Tab", "keys": "key shift+23",
             "layout": "us", "locks": []},
            {"group": "sweep", "name": "keycode 48 Shift", "said": "Shift+' (keycode 48, us)",
             "keys": "keydown shift key 48 keyup shift", "layout": "us", "locks": [],
             "keycode": 48, "level": "Shift"},
        ]
        labels = []
        markdown.sections({"rows": rows}, "us", lambda atlas, some, label: labels.extend(
            [label(row) for row in some]) or [])
        self.assertEqual(labels, ["Shift+G", "Shift+Tab", "Shift+' (keycode 48, us)"])
        self.assertEqual([markdown.details(row) for row in rows],
                         ["<code>key shift+g</code><br>US: Shift", "<code>key shift+23</code>",
                          "<code>keydown shift key 48 keyup shift</code>"])

    def test_keys_json_keeps_said_beside_the_bench_s_name_and_words(self):
        data = atlas_data.load(PATH)
        defined = {atlas_data.identity(row): row for row in atlas_rows.all_rows()}
        for row in data["rows"]:
            self.assertEqual(row.get("said"), defined[atlas_data.identity(row)]["said"],
                             "%s: run scripts/atlas.sh --desktop NAME" % row["name"])


class GlutHeaders(unittest.TestCase):
    """Each GLUT's GLUT_KEY_ and GLUT_ACTIVE_ values, read from its headers."""

    HEADERS = {
        "freeglut_std.h": "#define GLUT_KEY_F1 0x0001\n#  define  GLUT_KEY_LEFT   100\n"
                          "#define GLUT_KEY_REPEAT_OFF 0x0000\n#define GLUT_ACTIVE_SHIFT 1\n"
                          "/* #define GLUT_KEY_F2 2 is no define */\n",
        "freeglut_ext.h": "#define GLUT_KEY_SHIFT_L            0x0070\n"
                          "#define GLUT_ACTIVE_SUPER           0x0008\n"
                          "#define GLUT_KEY_LEFT 999\n",
    }

    def test_values_come_from_a_glut_s_tarball_its_first_define_kept(self):
        with tempfile.TemporaryDirectory() as folder:
            with tarfile.open(os.path.join(folder, "freeglut-9.9.tar.xz"), "w:xz") as archive:
                for name, content in self.HEADERS.items():
                    member = tarfile.TarInfo("freeglut-9.9/include/GL/" + name)
                    member.size = len(content.encode())
                    archive.addfile(member, io.BytesIO(content.encode()))
            records = (gluts.freeglut("9.9", "0" * 64), gluts.freeglut("9.8", "0" * 64))
            with unittest.mock.patch.object(gluts, "GLUTS", records), \
                    unittest.mock.patch.dict(os.environ, {gluts.FREEGLUT_SOURCES: folder}):
                atlas_data.glut_headers.cache_clear()
                try:
                    found = atlas_data.glut_headers()
                finally:
                    atlas_data.glut_headers.cache_clear()
        # 9.8's tarball is not there: it is left out, not empty.
        self.assertEqual(list(found), ["9.9"])
        self.assertEqual(found["9.9"]["keys"], {"GLUT_KEY_F1": 1, "GLUT_KEY_LEFT": 100,
                                                "GLUT_KEY_SHIFT_L": 112})
        self.assertEqual(found["9.9"]["modifiers"], {"GLUT_ACTIVE_SHIFT": 1,
                                                     "GLUT_ACTIVE_SUPER": 8})
        self.assertIn("freeglut-9.9.tar.xz", found["9.9"]["from"])


class Questions(unittest.TestCase):
    """The questions, each answered from the cells that show it: a cell that
    stops showing it stops the rendering, naming the question."""

    @classmethod
    def setUpClass(cls):
        cls.data = atlas_data.load(PATH)

    def test_each_names_its_source_and_answers_from_rows_and_columns_there(self):
        names = {row["name"] for row in self.data["rows"]}
        found = questions.answered(self.data)
        self.assertEqual(len({q["id"] for q in found}), len(found), "an id twice")
        for question in found:
            with self.subTest(question["id"]):
                self.assertTrue(question["sources"], "no source")
                for source in question["sources"]:
                    self.assertTrue(source["title"])
                    self.assertRegex(source["url"], r"^https?://[^ ]+$")
                self.assertTrue(question["answer"] and question["words"])
                for entry in question["answer"]:
                    self.assertTrue(entry["text"])
                    self.assertEqual(sorted(set(entry["rows"]) - names), [])
                    self.assertEqual(sorted(set(entry["columns"]) - set(self.data["desktops"])),
                                     [])

    def changed(self, layout, name, column, field, value):
        """The atlas with one cell changed, as a context: put back after."""
        # The row without an environment, where there is one.
        row = min((r for r in self.data["rows"] if r["layout"] == layout and r["name"] == name),
                  key=lambda r: bool(r.get("env")))
        before = row[field].get(column)
        test = self

        class Changed:
            def __enter__(self):
                row[field][column] = value
                return test.data

            def __exit__(self, *_):
                row[field][column] = before
        return Changed()

    def test_a_changed_cell_stops_the_question_it_proves(self):
        press = "Pressed key : a at position : (50,60)\na key lifted\n"
        cases = [  # the question, the row's layout and name, the column, field, its new cell
            ("shift-tab", "us", "Shift+Tab", "x11", "glut",
             "special 112 0 50 60\nkeyboard 9 1 50 60\nspecialUp 112 1 50 60\n"),
            ("modifiers-when", "us", "Shift alone", "x11", "glut",
             "special 112 1 50 60\nspecialUp 112 0 50 60\n"),
            ("modifiers-when", "us", "Shift alone", "wine", "glut",
             "special 112 0 50 60\r\nspecialUp 112 1 50 60\r\n"),
            ("modifier-bits", "us", "CapsLock on: a letter", "x11", "glut",
             "keyboard 71 0 50 60\nkeyboardUp 71 0 50 60\n"),
            ("modifier-bits", "us", "NumLock on: a letter", "x11", "glut",
             "keyboard 103 0 50 60\nkeyboardUp 103 0 50 60\n"),
            ("ignore-key-repeat", "us", "a held, repeats ignored (F1 before and after)", "x11",
             "wrote", "Repeates disabled\n" + press * 2 + "Repeats enabled\n"),
            ("ignore-key-repeat", "us", "a held, repeats ignored (F1 before and after)",
             "x11-3.8.0", "wrote", "Repeates disabled\n" + press * 2 + "Repeats enabled\n"),
            ("ignore-key-repeat", "us", "a held, repeats reported", "x11", "glut",
             "keyboard 97 0 50 60\nkeyboard 97 0 50 60\nkeyboardUp 97 0 50 60\n"),
            ("ctrl-keys", "us", "Ctrl+A", "x11", "glut", "keyboard 97 2 50 60\n"),
            ("release-character", "us", "Shift then a pressed, Shift released first", "wine",
             "glut", "keyboard 65 1 50 60\r\nkeyboardUp 65 0 50 60\r\n"),
            ("altgr", "de", "AltGr+q: @", "x11", "glut", "keyboard 113 0 50 60\n"),
            ("altgr", "de", "AltGr+e: €", "x11", "glut", "keyboard 128 0 50 60\n"),
            ("dead-keys", "de", "dead acute, then e", "x11", "glut", "keyboard 233 0 50 60\n"),
            ("dead-keys", "de", "dead acute, then e", "wine", "glut",
             "keyboard 180 0 50 60\r\nkeyboard 101 0 50 60\r\n"),
            ("beyond-latin1", "ru", "a Cyrillic letter: ф", "x11", "glut",
             "keyboard 244 0 50 60\n"),
            ("beyond-latin1", "ru", "a Cyrillic letter: ф", "wine", "glut",
             "keyboard 63 0 50 60\r\n"),
            ("beyond-latin1", "ru", "Russian ф", "x11", "glut",
             "keyboard 209 0 50 60\nkeyboard 132 0 50 60\n"),
            ("compose", "us -option compose:ralt", "Compose ' e", "x11", "glut",
             "keyboard 233 0 50 60\n"),
            ("keypad", "us", "keypad 5, NumLock off", "x11", "glut", ""),
            ("keypad", "us", "keypad 7, NumLock off", "x11", "glut", "keyboard 55 0 50 60\n"),
            ("lone-modifiers", "us", "Ctrl alone", "x11", "glut", ""),
            ("never-delivered", "us", "Pause", "x11", "glut", "special 127 0 50 60\n"),
            ("focus", "us", "a pressed, the focus moved to another window, a released there",
             "x11", "glut", "keyboard 97 0 50 60\nkeyboardUp 97 0 50 60\n"),
            ("set-key-repeat", "us", "a held, glutSetKeyRepeat(GLUT_KEY_REPEAT_OFF)", "x11",
             "glut", "keyboard 97 0 50 60\nkeyboard 97 0 50 60\nkeyboardUp 97 0 50 60\n"),
            ("modifiers-outside", "us", "Shift+a, glutGetModifiers() also called before "
             "glutMainLoop and in the display callback", "x11", "around",
             {"outside": {"glutMainLoop": 1, "display": 0}, "stderr": ""}),
        ]
        questions.answered(self.data)
        for question, layout, name, column, field, value in cases:
            with self.subTest(question=question, row=name, column=column):
                with self.changed(layout, name, column, field, value) as changed:
                    with self.assertRaisesRegex(AssertionError, r"the question %s is no "
                                                % re.escape(question)):
                        questions.answered(changed)
                questions.answered(self.data)

    def test_headers_without_a_character_s_codes_stop_the_special_keys_question(self):
        wider = dict(self.data)
        wider["glut_headers"] = {release: dict(found, keys={
            name: value for name, value in found["keys"].items() if value < 0x20})
            for release, found in self.data["glut_headers"].items()}
        with self.assertRaisesRegex(AssertionError, "the question special-keys is no "):
            questions.answered(wider)

    def test_a_wine_column_is_said_with_wine_and_its_version_never_windows_alone(self):
        wider = dict(self.data, wine="wine-9.1 (Debian 9.1-1)")
        text = markdown.questions_markdown(wider)
        win32 = [c for c in wider["desktops"]
                 if atlas_data.glut_of(wider, c)["backend"] == gluts.WIN32]
        self.assertTrue(win32)
        for column in win32:
            for found in re.finditer(r"(?<![\w-])%s(?![\w-])" % re.escape(column), text):
                self.assertEqual(text[found.end():found.end() + 25], " (Windows under Wine 9.1)",
                                 text[found.start():found.end() + 25])
        for question in questions.answered(wider):
            for source in question["sources"]:
                text = text.replace(source["title"], "")
        # Where a report of real Windows differs from what Wine gave, it says so.
        rest = text.replace("Windows under Wine 9.1", "").replace("real Windows", "")
        self.assertNotIn("Windows", rest, rest[rest.find("Windows") - 200:][:300])


class Modules(unittest.TestCase):
    """The atlas's modules import one way, from what is typed to what is
    drawn (atlas.ORDER), and each imports alone."""

    def test_no_module_imports_one_after_it(self):
        here = os.path.dirname(atlas.__file__)

        def files(name):
            """A module's file, or every file of a package."""
            folder = os.path.join(here, name)
            if os.path.isdir(folder):
                return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".py")]
            return [folder + ".py"]

        modules = sorted(n[:-3] if n.endswith(".py") else n for n in os.listdir(here)
                         if n.endswith(".py") and n != "__init__.py"
                         or os.path.isfile(os.path.join(here, n, "__init__.py")))
        self.assertEqual(sorted(atlas.ORDER), modules, "atlas.ORDER does not list every module")
        for name in modules:
            trees = []
            for path in files(name):
                with open(path, encoding="utf-8") as f:
                    trees.append(ast.parse(f.read()))
            used = set()
            for node in (node for tree in trees for node in ast.walk(tree)):
                if isinstance(node, ast.ImportFrom) and node.module == "atlas":
                    used.update(alias.name for alias in node.names)
                elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("atlas."):
                    used.add(node.module.split(".")[1])
                elif isinstance(node, ast.Import):
                    used.update(a.name.split(".")[1] for a in node.names
                                if a.name.startswith("atlas."))
            # A package's modules import each other.
            above = [m for m in used - {name}
                     if atlas.ORDER.index(m) >= atlas.ORDER.index(name)]
            self.assertEqual(above, [], "atlas.%s imports what comes after it" % name)

    def test_each_imports_alone(self):
        for name in atlas.ORDER:
            if name != "__main__":
                with self.subTest(name):
                    subprocess.run([sys.executable, "-c", "import atlas." + name], check=True,
                                   timeout=60, capture_output=True)


if __name__ == "__main__":
    unittest.main()
