"""Findings on the desktops against x11: Wine, the cells that differ, a
layout switch, the sweeps of every layout elsewhere, and the browsers."""

from atlas import rows as atlas_rows
from atlas.data import REFERENCE, differs, glut_cell, glut_of, locale, null_reason
from atlas.data import cell as atlas_cell
from atlas.findings.common import (LEVELS, Gone, calls_by_desktop, cell, chars, row_said, wine_said,
                                   said, said_calls, shown, some)
from atlas.text import layout_title, md_text
from desktops import DESKTOPS, of_kind
from desktops.keymap import printable


def wine(atlas):
    if "wine" not in atlas["desktops"] or "wine-1252" not in atlas["desktops"]:
        raise Gone("no Wine columns")

    def of(layout, name, column="wine"):
        return cell(atlas, layout, name, column)

    checks = [
        of("us", "Ctrl+Alt") == "",
        "Shift Held" not in of("us", "CapsLock on: a letter"),
        chars(of("de", "AltGr+e: €")) == "\x80",
        chars(of("ru", "a Cyrillic letter: ф")) == "\xf4",
        chars(of("ru", "a Cyrillic letter: ф", "wine-1252")) == "?",
        chars(of("gr", "a Greek letter: α")) == "\xe1",
        of("gr", "a Greek letter: α", "wine-1252").replace("\r\n", "\n").endswith(
            "a key lifted\n"),
        of("us", "keypad ., NumLock off") == "Pressed Delete\r\n",
        chars(of("us", "Shift+Tab")) == "\t",
    ]
    if not all(checks):
        raise Gone("Wine writes otherwise now: %s" % checks)
    return ("**Windows under %s differs:** characters come in the code page of the locale the "
            "program runs in (€ is `\\x80` in code page 1252): in a Russian locale ф is "
            "`\\xf4` (code page 1251), in a Greek one α is `\\xe1` (1253); with a US locale "
            "(`wine-1252`) a character the code page lacks comes as `?` (ф) or a look-alike "
            "(α as `a`, whose release then writes `a key lifted`). Dead keys and Compose "
            "combine; Ctrl+Alt with a letter writes nothing (Windows takes Ctrl+Alt for AltGr); "
            "CapsLock gives capitals but no `Shift Held`; Ctrl+Space is %s and Ctrl+2 writes "
            "nothing; Shift+Tab is a tab; keypad Delete with NumLock off writes `Pressed "
            "Delete`; lines end in `\\r\\n`." % (wine_said(atlas),
                                                 shown(chars(of("us", "Ctrl+Space")))))


def per_desktop(atlas):
    counts = []
    for column in atlas["desktops"][1:]:
        rows = [r for r in atlas["rows"] if differs(atlas, r, column)]
        nulls = sum(1 for r in atlas["rows"] if atlas_cell(atlas, r, column) is None)
        counts.append("%s %d (null: %d)" % (column, len(rows), nulls))
    text = ("**Cells that differ from x11** (other than line ends and pointer position), of "
            "%d rows: %s." % (len(atlas["rows"]), ", ".join(counts)))
    if "mutter" in atlas["desktops"] and cell(atlas, "de", "ß", "mutter") is None:
        text += " mutter on its own keeps a US keymap, so it has no cells for other layouts."
    return text


def layout_switch(atlas):
    rows = [r for r in atlas["rows"] if "started" in r]
    measured = [c for c in atlas["desktops"]
                if rows and all(atlas_cell(atlas, r, c) is not None for r in rows)]
    cells = {(r["started"], r["step"], r["keys"]): r for r in rows}
    same, kept = [], []
    for column in measured:
        differ = ["%s (switched %s)" % (r["name"].split(": ", 1)[1], r["step"]) for r in rows
                  if r["started"] == "before" and atlas_cell(atlas, r, column) !=
                  atlas_cell(atlas, cells[("after", r["step"], r["keys"])], column)]
        if differ:
            kept.append("on %s it differs for %s" % (column, ", ".join(differ)))
        else:
            same.append(column)
    by_way = {}
    for column in measured:
        by_way.setdefault(rows[0]["switch"][column], []).append(column)
    ways = "; ".join("%s: %s" % (", ".join(cols), way) for way, cols in by_way.items())
    unmeasured = {}
    for column in atlas["desktops"]:
        if column not in measured:
            why = null_reason(atlas, rows[0], column) or "only some of its cells are measured"
            unmeasured.setdefault(why, []).append(column)
    return ("**A layout switch while vostrel runs** (the rows of `us,de`: us active and de "
            "second, switched to de the desktop's way and back): a running vostrel writes "
            "what one started after the switch writes, key by key, on %s%s. How: %s.%s"
            % (said(same) if same else "no desktop", "".join("; " + k for k in kept), ways,
               "".join(" No cells on %s: %s." % (", ".join(cols), why)
                       for why, cols in unmeasured.items())))


# The desktops that sweep every layout besides x11, and what they are.
ELSEWHERE = {name: DESKTOPS[name].label for name in atlas_rows.SWEEPING}
# The web columns: Emscripten's GLUT in each browser.
WEB = of_kind("web")
# How a sweep cell differs from x11's, in the order they are said.
KINDS = ("Ctrl types the US letter", "in the code page", "as `?`", "as a look-alike",
         "as the US key's character", "nothing at all", "kept by the desktop", "other")


def code_page_text(char, code_page):
    """The character's bytes in the Windows code page (two in those of
    Japanese and Korean for most), as text, or None where it has none."""
    try:
        return char.encode("cp%d" % code_page).decode("latin-1")
    except (UnicodeEncodeError, LookupError):
        return None


def kept(atlas, row, column):
    """Whether the row's cell is null because the desktop keeps a key of it."""
    return atlas_cell(atlas, row, column) is None and \
        "keeps key" in (null_reason(atlas, row, column) or "")


def how_it_differs(atlas, row, column):
    """How the sweep row's cell on the column differs from x11's (one of
    KINDS), or None where it does not."""
    mine, reference = atlas_cell(atlas, row, column), atlas_cell(atlas, row, REFERENCE)
    if reference is None:
        return None
    if mine is None:
        return "kept by the desktop" if kept(atlas, row, column) else None
    if not differs(atlas, row, column):
        return None
    got = chars(mine)
    if row["level"] == "Ctrl":
        us = atlas["keymaps"]["us"][str(row["keycode"])][0]
        if len(us) == 1 and got == chr(ord(us) - 96):
            return "Ctrl types the US letter"
    sym = atlas["keymaps"][row["layout"]][str(row["keycode"])][LEVELS[row["level"]]]
    char = printable(sym) if sym else None
    typed_in = locale(atlas, row, column)
    if typed_in and char and typed_in[1]:
        if got == code_page_text(char, typed_in[1]):
            return "in the code page"
        if got == "?":
            return "as `?`"
        if len(got) == 1:
            return "as a look-alike"
    if not mine:
        return "nothing at all"
    us = atlas["keymaps"]["us"].get(str(row["keycode"]))
    if us and us[LEVELS[row["level"]]] and got == printable(us[LEVELS[row["level"]]]):
        return "as the US key's character"
    return "other"


def differences_by_layout(atlas):
    """{layout: {column: {kind: count}}} of the sweeps on the ELSEWHERE
    columns, and {layout: its sweep cells that x11 has, per column}."""
    found, cells = {}, {}
    columns = [c for c in ELSEWHERE if c in atlas["desktops"]]
    for row in atlas["rows"]:
        if row["group"] != "sweep" or atlas_cell(atlas, row, REFERENCE) is None:
            continue
        for column in columns:
            if atlas_cell(atlas, row, column) is None and not kept(atlas, row, column):
                continue
            cells.setdefault(row["layout"], {}).setdefault(column, 0)
            cells[row["layout"]][column] += 1
            kind = how_it_differs(atlas, row, column)
            if kind:
                counts = found.setdefault(row["layout"], {}).setdefault(column, {})
                counts[kind] = counts.get(kind, 0) + 1
    return found, cells


def differences_said(counts):
    return ", ".join("%d %s" % (counts[kind], kind) for kind in KINDS if kind in counts)


def elsewhere_table(atlas):
    """The table of keys.md: for each layout, how many of its sweep cells
    each ELSEWHERE desktop has and how many differ from x11, by kind."""
    found, cells = differences_by_layout(atlas)
    columns = [c for c in ELSEWHERE if c in atlas["desktops"]]
    out = ["| Layout | " + " | ".join(columns) + " |", "|---|" + "---|" * len(columns)]
    for layout in atlas["keymaps"]:
        row = []
        for column in columns:
            typed = cells.get(layout, {}).get(column)
            counts = found.get(layout, {}).get(column, {})
            if typed is None:
                row.append("—")
            elif not counts:
                row.append("same, %d cells" % typed)
            else:
                row.append("%d of %d: %s" % (sum(counts.values()), typed,
                                              differences_said(counts)))
        out.append("| %s | %s |" % (md_text(layout_title(layout, {})),
                                     " | ".join(row)))
    return out + [""]


def sweeps_elsewhere(atlas):
    found, cells = differences_by_layout(atlas)
    parts = []
    for column, name in ELSEWHERE.items():
        swept = [layout for layout in cells if column in cells[layout]]
        typed = [layout for layout in atlas["keymaps"]
                 if not atlas_rows.left_out({"group": "sweep", "layout": layout}, column)]
        if len(swept) < len(typed):
            raise Gone("%s sweeps only %d layouts of %d" % (column, len(swept), len(typed)))
        totals, layouts = {}, 0
        for layout in swept:
            counts = found.get(layout, {}).get(column, {})
            layouts += bool(counts)
            for kind, n in counts.items():
                totals[kind] = totals.get(kind, 0) + n
        parts.append("%s (`%s`): %d cells of %d layouts differ (%s), of %d"
                     % (name, column, sum(totals.values()), layouts,
                        differences_said(totals) or "none",
                        sum(cells[layout][column] for layout in swept)))
    return ("**Every layout on GNOME Shell, KDE Plasma on Wayland, Windows under %s and in "
            "the browsers, against x11** (each key alone, with Shift, with AltGr, and the keys "
            "of the US letters with Ctrl; the table *By layout* has each layout): "
            % wine_said(atlas) + "; ".join(parts) + ".")


def calls_among(atlas, layout, name, label, columns):
    """A row's calls on these columns only, in words."""
    groups = [(calls, [c for c in where if c in columns])
              for calls, where in calls_by_desktop(atlas, layout, name)]
    return "%s: %s" % (label, "; ".join("%s on %s" % (said_calls(calls), ", ".join(where))
                                        for calls, where in groups if where))


def swept_cells(atlas, column, test, level=None):
    """How many of the column's swept cells pass test(the key lines'
    characters), of how many it has."""
    cells = [atlas_cell(atlas, row, column) for row in atlas["rows"]
             if row["group"] == "sweep" and (level is None or row["level"] == level)]
    cells = [c for c in cells if c is not None]
    return sum(1 for c in cells if test(chars(c))), len(cells)


def web(atlas):
    """What Emscripten's GLUT gives in the three browsers, against x11."""
    missing = [c for c in WEB if c not in atlas["desktops"]]
    if missing:
        raise Gone("no column " + ", ".join(missing))
    here = list(WEB) + [REFERENCE]
    keys = [("Backspace", "Backspace"), ("Delete", "Delete"), ("Escape", "Escape"),
            ("Enter", "Enter"), ("Tab", "Tab"), ("Shift alone", "left Shift"),
            ("right Shift alone", "right Shift"), ("Ctrl alone", "left Ctrl"),
            ("Alt alone", "left Alt"), ("Super alone", "left Super"), ("Ctrl+A", "Ctrl+A"),
            ("Shift", "Shift+g"), ("Alt", "Alt+g"), ("CapsLock on: a letter", "CapsLock on, g"),
            ("NumLock on: a letter", "NumLock on, g"), ("a pressed and released", "a"),
            ("a held, repeats reported", "a held 1.5 s"), ("F1 twice: the repeat switch",
                                                             "F1 twice")]
    high = {c: swept_cells(atlas, c, lambda t: any(ord(ch) > 127 for ch in t)) for c in here}
    control = {c: swept_cells(atlas, c, lambda t: any(ord(ch) < 32 for ch in t), "Ctrl")
               for c in here}
    disagree = []
    for row in atlas["rows"]:
        if row["group"] == "sweep":
            continue
        found = {c: glut_cell(atlas, row, c) for c in WEB}
        if None not in found.values() and len(set(found.values())) > 1:
            disagree.append(row_said(row))
    swept_apart = sum(
        1 for row in atlas["rows"] if row["group"] == "sweep" and len(
            {atlas_cell(atlas, row, c) for c in WEB} - {None}) > 1)
    counts = lambda table: ", ".join("%s %d of %d" % (c, *table[c]) for c in here)
    return ("**GLUT on the web** (Emscripten %s's GLUT, JavaScript on the browser's key "
            "events, in %s; keys through XTest on the browser's X server): what each "
            "callback gets, against x11 — %s. Swept cells with a byte above 127: %s. Swept "
            "Ctrl cells with a control byte: %s. x and y are the pointer's on the canvas: %s. "
            "The three browsers' calls differ in %d named rows (%s), and vostrel's lines in "
            "%d swept cells." % (
                glut_of(atlas, WEB[0])["release"].split("-", 1)[1],
                ", ".join(glut_of(atlas, c).get("browser", c) for c in WEB),
                "; ".join(calls_among(atlas, "us", name, label, here) for name, label in keys),
                counts(high), counts(control),
                ", ".join("%s on %s" % (atlas["positions"][c], c) for c in WEB),
                len(disagree), some(disagree), swept_apart))
