"""The findings at the top of docs/keys.md, in plain words, each built from
the rows of docs/keys.json that show it. A finding whose rows no longer
show it stops the rendering, so that its words are rewritten."""

import re

from atlas import glut
from atlas import rows as atlas_rows
from atlas.data import (REFERENCE, differs, glut_cell, glut_differs, glut_of, locale,
                        null_reason, release_differs)
from atlas.data import cell as atlas_cell
from atlas.gluts import ORIGINAL, release_key
from atlas.text import escaped, layout_title, md_text
from desktops import DESKTOPS, of_kind
from desktops.keymap import printable

LINE = re.compile(r"Pressed key : (.) at position : \(-?\d+,-?\d+\)\r?\n", re.S)


class Gone(Exception):
    pass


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
    return "".join(LINE.findall(value))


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


def outside_latin1(atlas):
    rows = [("ru", "a Cyrillic letter: ф"), ("gr", "a Greek letter: α"), ("de", "AltGr+e: €")]
    parts = []
    for layout, name in rows:
        empty = columns_where(atlas, layout, name, lambda v: v == "")
        parts.append("%s (%s) on %s%s" % (name.split(": ")[1], layout, said(empty),
                                          others(atlas, layout, name, empty)))
    return ("**Characters outside Latin-1 write nothing.** freeglut on X hands over one "
            "Latin-1 byte, and a key whose character has none calls no callback: "
            + "; ".join(parts) + ".")


LEVELS = atlas_rows.LEVEL_SYMS


def sweep(atlas, level=None):
    """(row, the symbol the keymap gives at its level, what x11 wrote) for
    the sweep rows, of one level if given."""
    for row in atlas["rows"]:
        if row["group"] == "sweep" and level in (None, row["level"]):
            syms = atlas["keymaps"][row["layout"]][str(row["keycode"])]
            yield row, syms[LEVELS[row["level"]]], atlas_cell(atlas, row, REFERENCE)


def silent_layouts(atlas):
    """Per layout, its character keys alone and those that write nothing."""
    keys, silent = {}, {}
    for row, sym, wrote in sweep(atlas, "alone"):
        char = printable(sym) if sym else None
        if char is not None and wrote is not None:
            keys[row["layout"]] = keys.get(row["layout"], 0) + 1
            if wrote == "":
                if ord(char) < 0x100:
                    raise Gone("%s on %s writes nothing, though Latin-1 has it" % (
                        row["name"], row["layout"]))
                silent.setdefault(row["layout"], []).append(char)
    most = sorted((layout for layout in silent if 2 * len(silent[layout]) > keys[layout]),
                  key=lambda layout: -len(silent[layout]))
    some = [layout for layout in silent if layout not in most]
    if not most or not some:
        raise Gone("no layout loses most of its keys, or none loses a few")
    return ("**On layouts whose letters are outside Latin-1 most keys write nothing on x11** "
            "(of the keys that type a character alone): %s. Others lose a few letters: %s. "
            "Every key that writes nothing there types a character Latin-1 lacks."
            % (", ".join("%s %d of %d" % (atlas_rows.TITLES[layout], len(silent[layout]),
                                          keys[layout]) for layout in most),
               "; ".join("%s %s" % (atlas_rows.TITLES[layout], " ".join(silent[layout]))
                         for layout in some)))


def dead_keys_by_layout(atlas):
    """Where each layout's dead keys sit, and what x11 writes for them."""
    where, accents, none = {}, set(), set()
    for row, sym, wrote in sweep(atlas):
        if sym and sym.startswith("dead_") and wrote is not None:
            levels = where.setdefault(row["layout"], {})
            levels.setdefault(row["level"], []).append(str(row["keycode"]))
            if chars(wrote):
                accents.add(chars(wrote))
            else:
                none.add(sym.replace("dead_", ""))
    if not where or not accents or not none:
        raise Gone("no dead keys, or none that write nothing")
    sits = ["%s: %s" % (layout, ", ".join(
        (" ".join(codes) if level == "alone" else "%s %s" % (level, " ".join(codes)))
        for level, codes in sorted(levels.items(), key=lambda item: LEVELS[item[0]])))
        for layout, levels in where.items()]
    return ("**Dead keys write their accent alone on x11**, the spacing form (%s), and "
            "nothing where Latin-1 has no such form (%s). Where they sit, by X keycode alone, "
            "with Shift and with AltGr: %s; none on %s."
            % (" ".join(sorted(accents)), ", ".join(sorted(none)), "; ".join(sits),
               ", ".join(layout for layout in atlas["keymaps"] if layout not in where)))


def model_keys(atlas):
    """What the keys of the ABNT2 and JIS keyboards write on x11."""
    def of(layout, code):
        found = {row["level"]: chars(wrote) for row, _, wrote in sweep(atlas)
                 if row["layout"] == layout and row["keycode"] == code}
        if not found:
            raise Gone("no sweep of keycode %d on %s" % (code, layout))
        return ", ".join("%s %s" % (level, shown(text)) for level, text in found.items())

    return ("**The keys of the Brazilian and Japanese keyboards** (on x11): on ABNT2 the key "
            "right of the slash, keycode 97, gives %s, and the keypad's extra key, 129, %s; "
            "on JIS the yen key, 132, gives %s and the ro key, 97, %s; Muhenkan (102), Henkan "
            "(100), Hiragana/Katakana (101) and Zenkaku/Hankaku (49) give %s."
            % (of("br", 97), of("br", 129), of("jp", 132), of("jp", 97),
               " / ".join(sorted(set(of("jp", code) for code in (102, 100, 101, 49))))))


def utf8(atlas):
    env = {"_XKB_CHARSET": "UTF-8"}
    parts = []
    for layout, name, first in (("de", "German ä", "\xc3"), ("ru", "Russian ф", "\xd1"),
                                ("de", "German AltGr+e: €", "\xe2")):
        where = columns_where(atlas, layout, name, lambda v: chars(v) == first, env)
        parts.append("%s gives %s on %s" % (name.split(" ", 1)[1], shown(first), said(where)))
    return ("**With Xlib's UTF-8 charset (`_XKB_CHARSET=UTF-8`) only the first byte of a "
            "character's UTF-8 form arrives**: " + "; ".join(parts) + ".")


def dead_keys(atlas):
    apart = columns_where(atlas, "de", "dead circumflex, then e", lambda v: chars(v) == "^e")
    joined = columns_where(atlas, "de", "dead circumflex, then e", lambda v: chars(v) == "\xea")
    acute = columns_where(atlas, "de", "dead acute, then e", lambda v: chars(v) == "\xb4e")
    return ("**Dead keys do not combine on X.** On German, dead circumflex then e writes `^` "
            "and `e`, two lines, on %s (dead acute gives `\\xb4`, the spacing accent, then e, "
            "on %s); %s combines them into `\\xea` (ê)." % (said(apart), said(acute),
                                                          said(joined)))


def compose(atlas):
    name = "Compose ' e"
    apart = columns_where(atlas, "us -option compose:ralt", name, lambda v: chars(v) == "'e")
    alone = columns_where(atlas, "us -option compose:ralt", "Compose alone, then g",
                          lambda v: chars(v) == "g")
    return ("**The Compose key composes nothing and writes nothing** (GLUT uses no input "
            "method): Compose ' e writes `'` and `e` on %s; Compose itself writes nothing on %s."
            % (said(apart), said(alone)))


def shift_tab(atlas):
    empty = columns_where(atlas, "us", "Shift+Tab", lambda v: v == "")
    return ("**Shift+Tab writes nothing** on %s: X makes it ISO_Left_Tab, which has no "
            "character%s." % (said(empty), others(atlas, "us", "Shift+Tab", empty)))


def keypad(atlas):
    silent, up = [], []
    for row in atlas["rows"]:
        if row["group"] == "keypad" and row["name"].endswith("NumLock off") and \
                not row["name"].startswith("Shift"):
            label = row["name"].split(",")[0].replace("keypad ", "")
            if atlas_cell(atlas, row, "x11") == "":
                silent.append(label)
            elif atlas_cell(atlas, row, "x11") == "Pressed Up\n":
                up.append(label)
    if not silent or not up:
        raise Gone("the keypad writes otherwise now")
    return ("**The keypad with NumLock off:** its %s key is Up and writes `Pressed Up`, while "
            "%s write nothing on x11 (they are the other arrows, Home, End, Page Up, Page Down, "
            "Insert and Delete: keypad Delete is not `Pressed Delete`). With NumLock on every "
            "keypad key writes its digit or sign." % (" and ".join(up), ", ".join(silent)))


def control_bytes(atlas):
    enter = columns_where(atlas, "us", "Ctrl+M", lambda v: v.startswith("Pressed Enter"))
    escape = columns_where(atlas, "us", "Ctrl+[", lambda v: v.startswith("Pressed Escape"))
    nul = columns_where(atlas, "us", "Ctrl+2", lambda v: chars(v) == "\x00")
    umlaut = columns_where(atlas, "de", "Ctrl and ä", lambda v: chars(v) == "\xe4")
    return ("**Ctrl makes control bytes, which some lines name:** Ctrl+M writes `Pressed "
            "Enter` (%s), Ctrl+[ `Pressed Escape` (%s), Ctrl+2 byte 0 (%s); Ctrl with a letter "
            "beyond ASCII gives the letter itself, with `Ctrl Held` (German ä: %s)."
            % (said(enter), said(escape), said(nul), said(umlaut)))


def held(atlas):
    pairs = columns_where(atlas, "us", "a held, repeats reported",
                          lambda v: v.replace("\r\n", "\n").count("a key lifted\n") >= 2)
    once = columns_where(atlas, "us", "a held, repeats reported",
                         lambda v: v.replace("\r\n", "\n").count("a key lifted\n") == 1)
    text = ("**A held key repeats as press and release:** holding `a` writes its press line "
            "and `a key lifted` again and again on %s (auto-repeat sends both)" % said(pairs))
    if once:
        text += "; on %s the presses repeat and `a key lifted` comes once" % said(once)
    return text + ". With repeats ignored (after F1) one press and one release come."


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
    return ("**Windows (Wine) differs:** characters come in the code page of the locale the "
            "program runs in (€ is `\\x80` in code page 1252): in a Russian locale ф is "
            "`\\xf4` (code page 1251), in a Greek one α is `\\xe1` (1253); with a US locale "
            "(`wine-1252`) a character the code page lacks comes as `?` (ф) or a look-alike "
            "(α as `a`, whose release then writes `a key lifted`). Dead keys and Compose "
            "combine; Ctrl+Alt with a letter writes nothing (Windows takes Ctrl+Alt for AltGr); "
            "CapsLock gives capitals but no `Shift Held`; Ctrl+Space is %s and Ctrl+2 writes "
            "nothing; Shift+Tab is a tab; keypad Delete with NumLock off writes `Pressed "
            "Delete`; lines end in `\\r\\n`." % shown(chars(of("us", "Ctrl+Space"))))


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


def glut_silent(atlas):
    keys = [("Pause", "Pause"), ("Print", "Print"), ("Menu", "Menu"),
            ("CapsLock twice", "CapsLock, twice"), ("ScrollLock twice", "Scroll Lock, twice")]
    return ("**Keys that reach no GLUT callback, by desktop** (each typed alone into the "
            "bench's GLUT probe): " + "; ".join(calls_of(atlas, "us", name, label)
                                                for name, label in keys) + ".")


def glut_releases(atlas):
    rows = [("Shift then a pressed, Shift released first", "Shift, a, Shift up, a up"),
            ("a released while Shift is held", "Shift, a, a up, Shift up"),
            ("a then Shift pressed, a released first", "a, Shift, a up, Shift up"),
            ("a released after Shift", "a, Shift, Shift up, a up")]
    # The claim, checked: Shift let go first, a's release is a.
    for calls, columns in calls_by_desktop(atlas, "us", rows[0][0]):
        if not calls or calls[-1] != "keyboardUp 'a' 97":
            raise Gone("a's release after Shift's is %r on %s" % (calls[-1:], columns))
    text = ("**A release's key is what the key gives at its release, not at its press:** "
            "GLUT's key-up callback gets the character of the modifiers held when the key "
            "comes up. " + "; ".join(calls_of(atlas, "us", name, label) for name, label in rows))
    text += ". With AltGr (German): " + "; ".join(
        calls_of(atlas, "de", name, label) for name, label in (
            ("AltGr then q pressed, AltGr released first", "AltGr, q, AltGr up, q up"),
            ("q then AltGr pressed, q released first", "q, AltGr, q up, AltGr up")))
    return text + "."


def glut_modifiers(atlas):
    rows = [("us", "Shift alone", "left Shift"), ("us", "right Shift alone", "right Shift"),
            ("us", "Ctrl alone", "left Ctrl"), ("us", "right Ctrl alone", "right Ctrl"),
            ("us", "Alt alone", "left Alt"), ("us", "right Alt alone", "right Alt (US)"),
            ("de", "AltGr alone", "AltGr (German)"), ("us", "Super alone", "left Super"),
            ("us", "right Super alone", "right Super")]
    return ("**Lone modifiers come as special keys** (freeglut's GLUT_KEY_SHIFT_L and the "
            "rest), where a desktop passes them on: " + "; ".join(
                calls_of(atlas, layout, name, label) for layout, name, label in rows) +
            ". Alt pressed while Shift is held is another key on X: X's keymaps give the Alt "
            "key Meta_L with Shift, and freeglut on X makes Meta_L GLUT_KEY_SUPER_L: "
            + calls_of(atlas, "us", "Shift+Alt", "Shift, Alt and g") + ".")


def named_releases(releases):
    """Releases as a sentence names them: "the original GLUT and freeglut
    2.8.1, 3.0.0 and 3.2.2"."""
    def listed(items):
        return " and ".join(", ".join(items).rsplit(", ", 1))
    freeglut = [r for r in releases if r != ORIGINAL]
    said = ["the original GLUT"] if ORIGINAL in releases else []
    if freeglut:
        said.append("freeglut " + listed(freeglut))
    return " and ".join(said)


def releases_where(atlas, layout, name, test, desktop="x11"):
    """The freeglut releases whose column of the desktop gives the named
    row calls that pass test(calls), and those whose do not."""
    row = named_row(atlas, layout, name)
    holds, fails = [], []
    for column in atlas["desktops"]:
        if glut_of(atlas, column)["desktop"] == desktop and glut_cell(atlas, row, column):
            calls = glut.calls(glut_cell(atlas, row, column))
            (holds if test(calls) else fails).append(glut_of(atlas, column)["release"])
    if not holds:
        raise Gone("no release of %s gives %r so" % (desktop, name))
    return sorted(holds, key=release_key), sorted(fails, key=release_key)


def glut_num_lock(atlas):
    super_bit = lambda calls: all(mask & 8 for _, _, mask in calls)
    holds, fails = releases_where(atlas, "us", "NumLock on: a letter", super_bit)
    return ("**NumLock and the mask, by release:** %s on X reads the X state's Mod2 "
            "bit as GLUT_ACTIVE_SUPER (8), and Mod2 is NumLock's; with %s NumLock adds no "
            "bit: " % (named_releases(holds), named_releases(fails) if fails
                       else "no other release") + "; ".join(
                calls_of(atlas, "us", name, label) for name, label in (
                    ("NumLock twice", "NumLock, twice"),
                    ("NumLock on: a letter", "g with NumLock on"),
                    ("Super alone", "Super alone, for its mask"))) + ".")


def glut_by_release(atlas):
    """The named rows whose calls differ from Debian's 3.4.0 on the same
    desktop, by release."""
    # The releases of a desktop whose rows differ alike, together.
    alike = {}
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["desktop"] == column:
            continue
        names = tuple("%s%s" % (r["name"], "" if r["layout"] == "us" else " (%s)" % r["layout"])
                      for r in atlas["rows"]
                      if r["group"] != "sweep" and glut_differs(atlas, r, column))
        alike.setdefault((own["desktop"], names), []).append(own["release"])
    if not alike:
        raise Gone("no release column")
    parts = ["%s on %s, %d of the named rows%s" % (
        named_releases(releases), desktop, len(names), ": " + "; ".join(names) if names else "")
        for (desktop, names), releases in alike.items()]
    swept = {}
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["desktop"] != column and own["backend"] != "Wayland":
            rows = [r for r in atlas["rows"] if r["group"] == "sweep"
                    and glut_cell(atlas, r, column) is not None]
            swept[column] = (len(rows), sum(1 for r in rows if glut_differs(atlas, r, column)))
    return ("**The named rows whose GLUT calls differ from Debian 12's freeglut 3.4.0 on the "
            "same desktop, by release** (each release built here, vostrel and the probe built "
            "against it; line ends and pointer position aside): " + ". ".join(parts) + ". Of "
            "the swept keys, GLUT's calls differ " + ", ".join(
                "in %d of %d on %s" % (differ, typed, column)
                for column, (typed, differ) in swept.items()) + ".")


MODIFIER_KEYS = range(112, 119)  # GLUT_KEY_SHIFT_L to GLUT_KEY_SUPER_L


def call_change(mine, theirs):
    """How a row's calls (glut.calls) differ from freeglut's, in words."""
    if not mine:
        return "nothing is called"
    keys = lambda calls: [(callback, key) for callback, key, _ in calls]
    if keys(mine) == keys(theirs):
        return "the same calls with another mask"
    left = [call for call in theirs if call not in mine]
    if all(call in theirs for call in mine) and left:
        if all(key in MODIFIER_KEYS and callback.startswith("special")
               for callback, key, _ in left):
            return "no calls for the modifiers"
        if all(callback.endswith("Up") for callback, _, _ in left):
            return "no key-up"
    return "other calls"


def row_said(row):
    """A named row as a finding names it: "Ctrl+A", "ä (de)", "German ä
    (de, a UTF-8 charset)"."""
    where = [] if row["layout"] == "us" else [row["layout"]]
    if row.get("env", {}).get("_XKB_CHARSET") == "UTF-8":
        where.append("a UTF-8 charset")
    return row["name"] + (" (%s)" % ", ".join(where) if where else "")


def some(names, shown=6):
    """The first names of a list (names may hold commas)."""
    return "; ".join(names[:shown]) + ("; ..." if len(names) > shown else "")


def original_glut(atlas):
    """How the original GLUT's calls, and vostrel's lines with it, differ
    from those with freeglut 3.4.0 on the same desktop."""
    parts = []
    for column, side in (("x11-original", "On X"), ("wine-original", "Under Wine")):
        if column not in atlas["desktops"]:
            raise Gone("no column " + column)
        desktop = glut_of(atlas, column)["desktop"]
        kinds, named = {}, 0
        for row in atlas["rows"]:
            if row["group"] == "sweep" or glut_cell(atlas, row, column) is None:
                continue
            named += 1
            if glut_differs(atlas, row, column):
                mine, theirs = (glut.calls(glut_cell(atlas, row, c)) for c in (column, desktop))
                kinds.setdefault(call_change(mine, theirs), []).append(row_said(row))
        swept = [r for r in atlas["rows"] if r["group"] == "sweep"
                 and glut_cell(atlas, r, column) is not None]
        swept_kinds = {}
        for row in swept:
            if glut_differs(atlas, row, column):
                kind = call_change(*(glut.calls(glut_cell(atlas, row, c))
                                     for c in (column, desktop)))
                swept_kinds[kind] = swept_kinds.get(kind, 0) + 1
        written = [r for r in atlas["rows"] if atlas_cell(atlas, r, column) is not None
                   and release_differs(atlas, r, column)]
        keycodes = {}
        for row in written:
            if row["group"] == "sweep":
                keycodes.setdefault(row["name"].split()[1], set()).add(row["layout"])
        parts.append(
            "%s (`%s`) %d of the %d named rows differ: %s. Of its %d swept keys %d differ "
            "(%s). vostrel's lines differ in %s" % (
                side, column, sum(map(len, kinds.values())), named, "; ".join(
                    "%s in %d [%s]" % (kind, len(names), some(names))
                    for kind, names in sorted(kinds.items(), key=lambda k: -len(k[1]))),
                len(swept), sum(swept_kinds.values()), ", ".join(
                    "%s in %d" % (kind, n)
                    for kind, n in sorted(swept_kinds.items(), key=lambda k: -k[1])),
                " and ".join(filter(None, (
                    "; ".join(row_said(r) for r in written if r["group"] != "sweep"),
                    ", ".join("the swept key of keycode %s in %d layouts" % (code, len(where))
                              for code, where in sorted(keycodes.items()))))) or "no cell"))
    return ("**The original GLUT against freeglut 3.4.0** (its author's last tree, built "
            "here, for X11 and as glut32.dll; each cell against the same desktop's with "
            "3.4.0): " + ". ".join(parts) + ".")


def glut_keypad(atlas):
    rows = [("keypad 5, NumLock off", "keypad 5, NumLock off"),
            ("keypad ., NumLock off", "keypad Delete, NumLock off"),
            ("keypad 7, NumLock off", "keypad Home, NumLock off"),
            ("keypad 1, NumLock on", "keypad 1, NumLock on")]
    return ("**The keypad:** with NumLock off its keys are special keys, keypad 5 "
            "GLUT_KEY_BEGIN: " + "; ".join(calls_of(atlas, "us", name, label)
                                           for name, label in rows) + ".")


def glut_held(atlas):
    return ("**What a held key's repeats look like to GLUT** (held 1.5 s, GLUT's default: "
            "repeats not ignored; the count is the desktop's): " + "; ".join(
                calls_of(atlas, "us", name, label) for name, label in (
                    ("a held, repeats reported", "a"),
                    ("F5 held, repeats reported", "F5"))) + ".")


def glut_dead_keys(atlas):
    return ("**A dead key, then a letter (German), as GLUT calls them:** " + "; ".join(
        calls_of(atlas, "de", name, label) for name, label in (
            ("dead acute, then e", "´ then e"),
            ("dead grave (Shift), then a", "Shift+` then a"))) + ".")


def native_wayland(atlas):
    """What freeglut's own Wayland backend does on each Wayland desktop."""
    row = named_row(atlas, "us", "a letter")
    ends, release = {}, None
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["backend"] != "Wayland":
            continue
        if atlas_cell(atlas, row, column) is not None or glut_cell(atlas, row, column):
            raise Gone("a program runs natively on %s" % column)
        release = own["release"]
        ends.setdefault(null_reason(atlas, row, column), []).append(own["desktop"])
    if not ends:
        raise Gone("no native column")
    return ("**freeglut's own Wayland backend** (%s built with FREEGLUT_WAYLAND; vostrel and "
            "the probe started on the compositor itself, without Xwayland): %s. freeglut asks "
            "the compositor for wl_shell, which none of these offers; each offers its "
            "successor xdg_wm_base (the bench's native-wayland tests check both). On these "
            "desktops a GLUT program reaches the keyboard through Xwayland only." % (
                release, "; ".join("on %s, %s" % (", ".join(desktops), why)
                                   for why, desktops in ends.items())))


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
    return ("**Every layout on GNOME Shell, KDE Plasma on Wayland, Windows and in the "
            "browsers, against x11** (each key alone, with Shift, with AltGr, and the keys of "
            "the US letters with Ctrl; the table *By layout* has each layout): "
            + "; ".join(parts) + ".")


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


FINDINGS = [outside_latin1, silent_layouts, utf8, dead_keys, dead_keys_by_layout, model_keys,
            compose, shift_tab, keypad, control_bytes, held, wine, sweeps_elsewhere, per_desktop,
            layout_switch,
            glut_silent, glut_releases, glut_modifiers, glut_num_lock, glut_keypad, glut_held,
            glut_dead_keys, glut_by_release, original_glut, native_wayland, web]


def statements(atlas):
    out = []
    for finding in FINDINGS:
        try:
            out.append(finding(atlas))
        except Gone as why:
            raise SystemExit("the finding %s no longer holds (%s): rewrite it in "
                             "atlas/findings.py" % (finding.__name__, why))
    return out
