"""What every finding reads: a named row's cell, the columns where it
passes a test, the bytes of its key lines, GLUT's calls in words; and Gone,
which a finding raises when its rows no longer show it."""

from atlas import glut
from atlas import rows as atlas_rows
from atlas.data import REFERENCE, glut_cell
from atlas.data import cell as atlas_cell
from atlas.text import CHAR_LINE, escaped


class Gone(Exception):
    pass


def wine_said(atlas):
    """Wine as keys.json records it, "Wine 8.0": said wherever a column run
    under it stands for Windows."""
    version = atlas.get("wine")
    if not version:
        return "Wine (its version not recorded)"
    return "Wine " + version.split()[0].removeprefix("wine-")


def cell(atlas, layout, name, column, env=None):
    for row in atlas["rows"]:
        if row["layout"] == layout and row["name"] == name and row.get("env") == env:
            return atlas_cell(atlas, row, column)
    raise Gone("no row %r on %s" % (name, layout))


def columns_where(atlas, layout, name, test, env=None):
    found = []
    for column in atlas["desktops"]:
        value = cell(atlas, layout, name, column, env)
        if value is not None and test(value):
            found.append(column)
    return found


def chars(value):
    """The bytes of a cell's key lines, modifier lines left out."""
    return "".join(found.group("key") for found in CHAR_LINE.finditer(value))


def said(columns):
    if not columns:
        raise Gone("no desktop shows it")
    return ", ".join(columns)


def shown(text):
    if text == " ":
        return "a space"
    return "`%s`" % escaped(text) if text else "nothing"


def others(atlas, layout, name, columns, env=None):
    """What the desktops not in `columns` wrote, as words."""
    rest = []
    for column in atlas["desktops"]:
        value = cell(atlas, layout, name, column, env)
        if column not in columns and value is not None:
            rest.append("%s %s" % (column, shown(chars(value)) if chars(value) else
                                   "`%s`" % escaped(value.replace("\r\n", "\n"))
                                   if value else "nothing"))
    return ("; " + ", ".join(rest)) if rest else ""


LEVELS = atlas_rows.LEVEL_SYMS


def sweep(atlas, level=None):
    """(row, the symbol the keymap gives at its level, what x11 wrote) for
    the sweep rows, of one level if given."""
    for row in atlas["rows"]:
        if row["group"] == "sweep" and level in (None, row["level"]):
            syms = atlas["keymaps"][row["layout"]][str(row["keycode"])]
            yield row, syms[LEVELS[row["level"]]], atlas_cell(atlas, row, REFERENCE)


def named_row(atlas, layout, name):
    for row in atlas["rows"]:
        if row["layout"] == layout and row["name"] == name and not row.get("env"):
            return row
    raise Gone("no row %r on %s" % (name, layout))


def calls_by_desktop(atlas, layout, name):
    """GLUT's calls for a named row, said, with the desktops that made them:
    [(calls, [columns])], most desktops first; null cells left out."""
    row = named_row(atlas, layout, name)
    groups = {}
    for column in atlas["desktops"]:
        text = glut_cell(atlas, row, column)
        if text is not None:
            groups.setdefault(tuple(glut.said(c) for c in glut.calls(text)), []).append(column)
    if not groups:
        raise Gone("no desktop has GLUT's calls for %r" % name)
    return sorted(groups.items(), key=lambda item: -len(item[1]))


def said_calls(calls):
    return " ".join("`%s`" % c for c in calls) if calls else "no call"


def calls_of(atlas, layout, name, label=None):
    """A row's calls in words: "label: calls on desktops; other calls on ..."."""
    groups = calls_by_desktop(atlas, layout, name)
    return "%s: %s" % (label or name, "; ".join(
        "%s on %s" % (said_calls(calls), ", ".join(columns)) for calls, columns in groups))


def row_said(row):
    """A named row as a finding names it, as people name its keys: "Ctrl+A",
    "ä (de)", "ä (de, a UTF-8 charset)"."""
    where = [] if row["layout"] == "us" else [row["layout"]]
    if row.get("env", {}).get("_XKB_CHARSET") == "UTF-8":
        where.append("a UTF-8 charset")
    return row.get("said", row["name"]) + (" (%s)" % ", ".join(where) if where else "")


def some(names, shown=6):
    """The first names of a list (names may hold commas)."""
    return "; ".join(names[:shown]) + ("; ..." if len(names) > shown else "")
