"""Findings on GLUT's modes, from the probe's own rows: a held key under
each repeat mode with what it does to X's auto repeat, and glutGetModifiers
called outside a callback."""

from atlas import glut, gluts
from atlas import rows as atlas_rows
from atlas.data import around_cell, glut_cell
from atlas.findings.common import Gone, row_said


def own_row(atlas, name):
    for row in atlas["rows"]:
        if row["name"] == name and row["group"] == atlas_rows.probe_own_rows()[0]["group"]:
            return row
    raise Gone("no row %r" % name)


def grouped(found):
    """{words: [columns]} as "words on columns", most columns first."""
    return "; ".join("%s on %s" % (words, ", ".join(columns)) for words, columns in
                     sorted(found.items(), key=lambda item: -len(item[1])))


def presses(text):
    return sum(1 for callback, _, _ in glut.calls(text) if callback == "keyboard")


def repeat_modes(atlas):
    by_column, server, after = {}, {}, {}
    for mode, call in atlas_rows.REPEAT_MODES:
        row = own_row(atlas, "a held, %s" % call)
        for column in atlas["desktops"]:
            calls = glut_cell(atlas, row, column)
            if calls is None:
                continue
            by_column.setdefault(column, []).append(
                "%s %s" % (call, "repeats" if presses(calls) > 1 else "no repeat"))
            seen = around_cell(atlas, row, column) or {}
            states = seen.get("auto repeat")
            if states and states[0] != states[1]:
                nexts = seen.get("next program's calls")
                server.setdefault(atlas["gluts"][column]["release"], []).append(
                    "%s on %s turned it %s while the program ran, and it stayed %s after it "
                    "ended (%s for the held key of the program started next)" % (
                        call, column, states[1], states[2], "not typed" if nexts is None else
                        "repeats" if presses(nexts) > 1 else "no repeat"))
    found = {}
    for column, said in by_column.items():
        found.setdefault(", ".join(said), []).append(column)
    # The claims, checked: freeglut drops the repeats it is told to, and
    # only one GLUT changes X's own setting.
    for column, said in by_column.items():
        glut_ = atlas["gluts"][column]
        dropped = [s.endswith("no repeat") for s in said]
        if glut_["release"] != gluts.ORIGINAL and dropped != [True, False, False, True]:
            raise Gone("freeglut on %s: %s" % (column, ", ".join(said)))
        if glut_["release"] == gluts.ORIGINAL and glut_["backend"] == gluts.WIN32 and dropped[0]:
            raise Gone("the original GLUT for Win32 drops repeats with GLUT_KEY_REPEAT_OFF")
    if not found:
        raise Gone("no desktop has GLUT's calls for a held key in GLUT's modes")
    if len(server) != 1:
        raise Gone("X's auto repeat changed by the GLUTs %s" % sorted(server))
    (release, changed), = server.items()
    return ("**glutSetKeyRepeat and glutIgnoreKeyRepeat, a held (1 s) into the probe:** "
            + grouped(found) + ". freeglut keeps the mode to itself and drops the repeats it "
            "is told to; only %s changes X's own auto repeat (`xset q`), which is the "
            "server's, for every program on the display: " % gluts.implementation(release)
            + "; ".join(changed) + ". Its Win32 build's glutSetKeyRepeat does nothing. The "
            "bench puts X's auto repeat back after each row.")


def modifiers_outside(atlas):
    row = own_row(atlas, "Shift+a, glutGetModifiers() also called before glutMainLoop and in "
                         "the display callback")
    found = {}
    for column in atlas["desktops"]:
        seen = around_cell(atlas, row, column)
        if seen is None or "outside" not in seen:
            continue
        masks = seen["outside"]
        if any(masks.values()):
            raise Gone("glutGetModifiers() outside a callback is %s on %s" % (masks, column))
        lines = seen["stderr"].splitlines()
        warnings = sorted(set(line for line in lines if "Modifiers" in line))
        count = sum(line in warnings for line in lines)
        said = ("with `%s` on standard error, %s" % (
            "`, `".join(warnings), "once for each call" if count == len(masks)
            else "%d times for its %d calls" % (count, len(masks)))
                if warnings else "with nothing on standard error")
        found.setdefault(said, []).append(column)
    if not found:
        raise Gone("no desktop has the probe's calls of glutGetModifiers outside a callback")
    # Where GLUT warned so for a key, a callback it made was one where
    # glutGetModifiers is not to be called.
    named, swept = {}, {}
    for other in atlas["rows"]:
        for column, seen in other.get("around", {}).items():
            if other is not row and any("Modifiers" in seen.get(field, "")
                                        for field in ("stderr", "vostrel's stderr")):
                if other["group"] == "sweep":
                    swept.setdefault(column, {}).setdefault(other["keycode"], []).append(other)
                else:
                    named.setdefault(column, []).append(row_said(other))
    warned = ["%s on %s" % (", ".join(named.get(column, []) + [
        "swept keycode %d (%d rows)" % (code, len(rows))
        for code, rows in sorted(swept.get(column, {}).items())]), column)
        for column in atlas["desktops"] if column in named or column in swept]
    return ("**glutGetModifiers() outside an input callback** (before glutMainLoop and in the "
            "display callback, as a program might by mistake) returns 0 on every desktop: "
            + grouped(found) + ". The same warning comes, on vostrel's standard error and the "
            "probe's, for a key whose callback GLUT calls without the modifiers set: "
            + ("; ".join(warned) or "for no key") + ".")
