"""The atlas checked: the cells of docs/keys.json typed again on their
desktop (Replay, on the desktop VOSTREL_DESKTOP names), and the page and
pictures exactly what the data draws (Render).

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
import unittest

import atlas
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
        results, position = runner.measure(name, rows, runner.progress_to_stderr)
        recorded = data["positions"].get(column, "").encode("latin-1")
        failures = []
        for index, row in enumerate(rows):
            want, got = row["wrote"][column], results[index]
            where = "row %r (%s, keys %r, locks %s) on %s" % (row["name"], row["layout"],
                                                            row["keys"], row["locks"], column)
            if isinstance(got, str):
                if want is not None:
                    failures.append("%s: expected %s, but it is not typed now: %s"
                                    % (where, render.escaped(want), got))
                continue
            if position and recorded:
                got = got.replace(b" at position : " + position, b" at position : " + recorded)
            got = got.decode("latin-1")
            if want is None:
                failures.append("%s: null in the atlas, now it writes %s"
                                % (where, render.escaped(got)))
            elif row.get("by_form"):
                if not re.fullmatch(runner.form_pattern(want), got):
                    failures.append("%s: expected the form of %s, got %s"
                                    % (where, render.escaped(want), render.escaped(got)))
            elif got != want:
                failures.append("%s: expected %s, got %s" % (where, render.escaped(want),
                                                             render.escaped(got)))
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
