"""Findings on the keyboard focus moving between the program's window and
the bench's other window, the desktop's own way: what the program got of a
key pressed on one side and released on the other, of a key typed with the
pointer over its window, and of a Shift held while the focus was away."""

import re

from atlas.data import REFERENCE, null_reason
from atlas.data import cell as atlas_cell
from atlas.findings.common import Gone, named_row, said
from atlas.text import escaped
from desktops import of_kind

# The rows, in the order they are said; the last one's cell is read for the mask.
ROWS = ("a pressed, the focus moved to another window, a released there",
        "a pressed in another window, the focus moved back, a released here",
        "a typed with the pointer here and the focus in another window")
SHIFT_ROW = "Shift held while the focus leaves and comes back, then a"
# What the program got of a, by how many press and release lines of it came.
PRESS = re.compile(r"^Pressed key : a at ", re.M)
RELEASE = re.compile(r"^a key lifted\r?$", re.M)
GOT = {(1, 0): "a press without its release", (0, 1): "a release without its press",
       (0, 0): "nothing", (1, 1): "the press and its release"}
# The Wayland desktops' columns: their programs run on Xwayland.
XWAYLAND = of_kind("wayland")
MASK = {("Pressed key : A at ", True): "Shift still in the mask (`A`, `Shift Held`)",
        ("Pressed key : a at ", False): "no Shift in the mask (`a`)"}


def as_written(value):
    return "`%s`" % escaped(value.replace("\r\n", "\n"))


def got(value):
    return GOT.get((len(PRESS.findall(value)), len(RELEASE.findall(value))), as_written(value))


def mask(value):
    for (press, held), words in MASK.items():
        if press in value and ("Shift Held" in value) == held:
            return words
    return as_written(value)


def by_kind(atlas, row, kind):
    """{what the program got: [columns]} of the columns where the row is
    measured, and {reason: [columns]} of the others."""
    kinds, nulls = {}, {}
    for column in atlas["desktops"]:
        value = atlas_cell(atlas, row, column)
        if value is None:
            nulls.setdefault(null_reason(atlas, row, column), []).append(column)
        else:
            kinds.setdefault(kind(value), []).append(column)
    if atlas_cell(atlas, row, REFERENCE) is None:
        raise Gone("%r is not measured on %s" % (row["name"], REFERENCE))
    return kinds, nulls


def through_xwayland(found):
    """The XWAYLAND columns where a focus row is measured, as two lists:
    those where every such row gave what x11 gave, and the others. `found`:
    (row, kinds, nulls) of each row, as focus_moves has them."""
    same, other = [], []
    for column in XWAYLAND:
        measured = [kinds for _, kinds, _ in found
                    if any(column in columns for columns in kinds.values())]
        if measured:
            agree = all(any(column in columns and REFERENCE in columns
                            for columns in kinds.values()) for kinds in measured)
            (same if agree else other).append(column)
    return same, other


def xwayland_said(found):
    same, other = through_xwayland(found)
    if not same and not other:
        return ""
    every = "what x11 gave on every row measured there"
    if not other:
        return " Through Xwayland, %s gave %s." % (said(same), every)
    if not same:
        return " Through Xwayland, %s did not give %s." % (said(other), every)
    return " Through Xwayland, %s gave %s, %s did not." % (said(same), every, said(other))


def focus_moves(atlas):
    rows = [(named_row(atlas, "us", name), got) for name in ROWS]
    rows.append((named_row(atlas, "us", SHIFT_ROW), mask))
    found = [(row,) + by_kind(atlas, row, kind) for row, kind in rows]
    # A reason every row has on a column is said once, at the end.
    everywhere = {}
    for why, columns in found[0][2].items():
        for column in columns:
            if all(column in nulls.get(why, ()) for _, _, nulls in found):
                everywhere.setdefault(why, []).append(column)
    sentences = []
    for row, kinds, nulls in found:
        own = ["null on %s: %s" % (", ".join(c for c in columns
                                             if c not in everywhere.get(why, ())), why)
               for why, columns in nulls.items()
               if set(columns) - set(everywhere.get(why, ()))]
        sentences.append("*%s*: %s" % (row["name"], "; ".join(
            ["%s on %s" % (words, said(columns)) for words, columns in kinds.items()] + own)))
    ways = {}
    for column in atlas["desktops"]:
        if any(column in columns for _, kinds, _ in found for columns in kinds.values()):
            ways.setdefault(found[0][0]["focus"][column], []).append(column)
    return ("**The focus moved to another window and back** (the bench's other window, an "
            "X client unless its way names another, and the desktop's own way of moving the "
            "focus, as a user does): %s.%s "
            "How: %s.%s" % (". ".join(sentences), xwayland_said(found),
                            "; ".join("%s: %s" % (", ".join(cols), way)
                                      for way, cols in ways.items()),
                            "".join(" No cells on %s: %s." % (", ".join(cols), why)
                                    for why, cols in everywhere.items())))
