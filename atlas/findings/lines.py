"""Findings on what vostrel writes on X: characters outside Latin-1, dead
keys and Compose, the keypad, control bytes, held keys."""

from atlas import rows as atlas_rows
from atlas.findings.common import (LEVELS, Gone, chars, columns_where, others, said, shown,
                                   sweep)
from atlas.data import cell as atlas_cell
from desktops.keymap import printable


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
