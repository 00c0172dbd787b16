"""One desktop's column measured: every row typed into vostrel and into the
probe, in parts that run side by side, and the parts joined again."""

import re

from atlas import rows as atlas_rows
from atlas import runner
from atlas.data import text


def measured_column(name, part=0, parts=1, names=None, around=None):
    """Types every row on one desktop, into vostrel and into the probe:
    ({index: bytes or reason}, the same for the probe, position or None).
    With parts, only part `part` of its starts (layouts and environments),
    dealt out in turn; with `names` (a pattern), only the rows whose name it
    finds. What was seen around the probe's own rows goes into `around`."""
    defined = atlas_rows.all_rows()
    starts = list(dict.fromkeys(runner.run_key(row) for row in defined))
    mine = set(starts[part::parts])
    indices = [i for i, row in enumerate(defined) if runner.run_key(row) in mine
               and (names is None or re.search(names, row["name"]))]
    seen = {}
    results, glut, position = runner.measure(name, [defined[i] for i in indices],
                                             runner.progress_to_stderr, probed=runner.ALL,
                                             around=seen)
    if around is not None:
        around.update({indices[i]: v for i, v in seen.items()})
    return ({indices[i]: v for i, v in results.items()},
            {indices[i]: v for i, v in glut.items()}, position)


def as_json(cells):
    """Cells of measure() as JSON: bytes as text in a list, reasons as text."""
    return {str(i): [text(v)] if isinstance(v, bytes) else v for i, v in cells.items()}


def from_json(cells):
    return {int(i): v[0].encode("latin-1") if isinstance(v, list) else v
            for i, v in cells.items()}


def around_of(parts):
    """What was seen around the probe's own rows, of all the parts."""
    return {int(i): seen for got in parts for i, seen in got.get("around", {}).items()}


def joined(parts):
    """The parts of a desktop's cells (as column_command writes them) as
    one, at the first part's position."""
    wrote, calls, position = {}, {}, None
    for got in parts:
        at = got["position"] and got["position"].encode("latin-1")
        position = position or at
        for into, cells, probe in ((wrote, got["wrote"], False), (calls, got["glut"], True)):
            for index, value in from_json(cells).items():
                into[index] = value if not at else runner.moved(
                    value, runner.probe_position(at) if probe else at,
                    runner.probe_position(position) if probe else position, probe)
    return wrote, calls, position
