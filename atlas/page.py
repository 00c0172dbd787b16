"""docs/index.html, the atlas as a page: the page itself (page/page.html,
page/page.css and page/page.js, put together with the list of layouts and
the findings), one data file for each layout (docs/atlas/LAYOUT.js, loaded
when the layout is picked) and the search's index (docs/atlas/search.js,
loaded when a search is typed). Script files, not JSON: a page opened as a
file may load scripts but not fetch files."""

import html
import json
import os
import re

from atlas import findings, glut, questions
from atlas import rows as atlas_rows
from atlas.data import (REFERENCE, cell, differs, glut_cell, glut_differs, glut_null_reason,
                        glut_of, layouts, locale, null_reason, release_differs, sweep_levels)
from atlas.findings.common import wine_said
from atlas.gluts import DEBIAN_RELEASE, WIN32, implementation, release_key
from atlas.pictures import keyboard_rows
from atlas.text import (CHAR_LINE, MODIFIER_LINES, SHORT_NAMES, escaped, from_said,
                        kind_and_label, layout_title, locale_said, locales_of, page_name)
from desktops import DESKTOPS, of_kind
from desktops.keymap import printable

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
LEVELS = atlas_rows.LEVEL_SYMS

# KeyboardEvent.code to X keycode, for every key of the pictures.
CODES = dict(
    [("Escape", 9)] + [("Digit%d" % ((n + 1) % 10), 10 + n) for n in range(10)] +
    [("Minus", 20), ("Equal", 21), ("Backspace", 22), ("Tab", 23)] +
    [("Key" + c, 24 + n) for n, c in enumerate("QWERTYUIOP")] +
    [("BracketLeft", 34), ("BracketRight", 35), ("Enter", 36), ("ControlLeft", 37)] +
    [("Key" + c, 38 + n) for n, c in enumerate("ASDFGHJKL")] +
    [("Semicolon", 47), ("Quote", 48), ("Backquote", 49), ("ShiftLeft", 50), ("Backslash", 51)] +
    [("Key" + c, 52 + n) for n, c in enumerate("ZXCVBNM")] +
    [("Comma", 59), ("Period", 60), ("Slash", 61), ("ShiftRight", 62), ("NumpadMultiply", 63),
     ("AltLeft", 64), ("Space", 65), ("CapsLock", 66)] +
    [("F%d" % (n + 1), 67 + n) for n in range(10)] +
    [("NumLock", 77), ("ScrollLock", 78), ("Numpad7", 79), ("Numpad8", 80), ("Numpad9", 81),
     ("NumpadSubtract", 82), ("Numpad4", 83), ("Numpad5", 84), ("Numpad6", 85),
     ("NumpadAdd", 86), ("Numpad1", 87), ("Numpad2", 88), ("Numpad3", 89), ("Numpad0", 90),
     ("NumpadDecimal", 91), ("Lang5", 93), ("IntlBackslash", 94), ("F11", 95), ("F12", 96),
     ("IntlRo", 97), ("Lang3", 98), ("Lang4", 99), ("Convert", 100), ("KanaMode", 101),
     ("NonConvert", 102), ("NumpadEnter", 104), ("ControlRight", 105), ("NumpadDivide", 106),
     ("PrintScreen", 107), ("AltRight", 108), ("Home", 110), ("ArrowUp", 111), ("PageUp", 112),
     ("ArrowLeft", 113), ("ArrowRight", 114), ("End", 115), ("ArrowDown", 116),
     ("PageDown", 117), ("Insert", 118), ("Delete", 119), ("AudioVolumeMute", 121),
     ("AudioVolumeDown", 122), ("AudioVolumeUp", 123), ("Power", 124), ("NumpadEqual", 125),
     ("Pause", 127), ("NumpadComma", 129), ("Lang1", 130), ("Lang2", 131), ("IntlYen", 132),
     ("MetaLeft", 133), ("MetaRight", 134), ("ContextMenu", 135)])
# Keys that no KeyboardEvent.code names: the level 3 shift of some layouts,
# keypad comma of JIS, Linefeed, Macro, keypad plus-minus and Scale.
NO_CODE = (92, 103, 109, 120, 126, 128)


def script(call, data):
    return "%s(%s);\n" % (call, json.dumps(data, ensure_ascii=True, separators=(",", ":")))


def headline(text):
    """A finding as its words in bold, and the rest."""
    found = re.match(r"\*\*(.+?)\*\*:?\s*(.*)", text, re.S)
    return [inline_html(found.group(1)), inline_html(found.group(2))]


def inline_html(text):
    """A finding's words as HTML: `code` and **bold** as marked."""
    text = html.escape(text)
    text = re.sub(r"`([^`]*)`", r"<code>\1</code>", text)
    return re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", text)


def shown(atlas, row, column):
    """A cell as the page shows it: [kind, key label, lines in the readable
    form of keys.md] or, null, ["null", "null", why]."""
    text = cell(atlas, row, column)
    if text is None:
        return ["null", "null", null_reason(atlas, row, column)]
    kind, label = kind_and_label(text, (locale(atlas, row, column) or [None, None])[1])
    return [kind, label, [escaped(line) for line in re.findall(r"[^\n]*\n|[^\n]+$", text)]]


def shown_calls(atlas, row, column):
    """GLUT's calls as the page shows them: [kind, key label, the calls said
    as a GLUT programmer reads them] or ["null", "null", why]."""
    text = glut_cell(atlas, row, column)
    if text is None:
        return ["null", "null", glut_null_reason(atlas, row, column)]
    code_page = (locale(atlas, row, column) or [None, None])[1]
    return [glut.kind(text), glut.label(text, code_page),
            [glut.said(c) for c in glut.calls(text)]]


class Values:
    """Each distinct shown cell once; cells name them by index."""

    def __init__(self):
        self.list, self.index = [], {}

    def of(self, value):
        key = json.dumps(value)
        if key not in self.index:
            self.index[key] = len(self.list)
            self.list.append(value)
        return self.index[key]


def compared_with(atlas, column):
    """The column whose cells a column's are marked against: a release
    column's desktop with Debian's 3.4.0, and x11 for those desktops."""
    desktop = glut_of(atlas, column)["desktop"]
    return desktop if desktop != column else REFERENCE


def marked(atlas, row, column):
    """Where the row's cells on the column differ from those it is compared
    with: 1 vostrel's, 2 GLUT's calls (of a release column only: a
    desktop's calls differ from x11's in masks and order by their nature)."""
    if glut_of(atlas, column)["desktop"] == column:
        return 1 if differs(atlas, row, column) else 0
    return ((1 if release_differs(atlas, row, column) else 0) |
            (2 if glut_differs(atlas, row, column) else 0))


def cells(atlas, row, values):
    """The row on every column: value indexes, and where each differs from
    the column it is compared with."""
    desktops = atlas["desktops"]
    found = {"v": [values.of(shown(atlas, row, c)) for c in desktops],
             "g": [values.of(shown_calls(atlas, row, c)) for c in desktops]}
    marks = [marked(atlas, row, c) for c in desktops]
    if any(marks):
        found["d"] = marks
    return found


def short_name(sym):
    name = re.sub(r"_[LR]$", "", sym or "")
    return SHORT_NAMES.get(name, name)


def layout_data(atlas, layout):
    values = Values()
    board, extra = keyboard_rows(atlas, layout)
    keymap = atlas["keymaps"].get(layout, {})
    keys = {}
    for code, levels in sweep_levels(atlas, layout).items():
        keys[str(code)] = {level: cells(atlas, row, values) for level, row in levels.items()}
    named = [[r["group"] + ("" if not r.get("env") else " (%s)" % ", ".join(
        "%s=%s" % item for item in sorted(r["env"].items()))), r["name"], r["keys"],
        ", ".join(r["locks"]), cells(atlas, r, values), r["said"]]
        for r in atlas["rows"] if r["layout"] == layout and r["group"] != "sweep"]
    return {"layout": layout, "title": layout_title(layout, {}),
            "board": board, "extra": extra, "keys": keys,
            "syms": {code: [s or "" for s in syms] for code, syms in keymap.items()},
            "names": {code: short_name(syms[0]) for code, syms in keymap.items() if syms[0]},
            "chars": {code: [printable(s) or "" if s else "" for s in syms[:3]]
                      for code, syms in keymap.items() if any(s and printable(s) for s in syms)},
            "rows": named, "values": values.list, "tables": "keys/%s.md" % page_name(layout),
            "locales": locales_of(atlas, layout)}


# Names people and programs give one key: X's keysym first, then GLUT's
# constant and the usual spellings. A query of any of them finds the others.
SYNONYMS = [
    ["Escape", "Esc"], ["BackSpace", "Bksp"], ["Return", "Enter"],
    ["Prior", "Page_Up", "PgUp", "GLUT_KEY_PAGE_UP"],
    ["Next", "Page_Down", "PgDn", "PgDown", "GLUT_KEY_PAGE_DOWN"],
    ["Delete", "Del", "GLUT_KEY_DELETE"], ["Insert", "Ins", "GLUT_KEY_INSERT"],
    ["Home", "GLUT_KEY_HOME"], ["End", "GLUT_KEY_END"], ["KP_Begin", "GLUT_KEY_BEGIN"],
    ["Up", "Arrow Up", "Up Arrow", "GLUT_KEY_UP"],
    ["Down", "Arrow Down", "Down Arrow", "GLUT_KEY_DOWN"],
    ["Left", "Arrow Left", "Left Arrow", "GLUT_KEY_LEFT"],
    ["Right", "Arrow Right", "Right Arrow", "GLUT_KEY_RIGHT"],
    ["Print", "Print Screen", "PrtSc", "PrtScn", "Sys_Req", "SysRq"],
    ["Scroll_Lock", "ScrLk"], ["Num_Lock", "GLUT_KEY_NUM_LOCK"], ["Caps_Lock"],
    ["Pause", "Break"], ["Menu", "Context Menu", "Apps"], ["Multi_key", "Compose"],
    ["space", "Spacebar"], ["Tab"], ["ISO_Left_Tab", "Backtab"],
    ["Shift_L", "Shift", "left Shift", "GLUT_KEY_SHIFT_L"],
    ["Shift_R", "right Shift", "GLUT_KEY_SHIFT_R"],
    ["Control_L", "Ctrl", "Control", "left Ctrl", "left Control", "GLUT_KEY_CTRL_L"],
    ["Control_R", "right Ctrl", "right Control", "GLUT_KEY_CTRL_R"],
    ["Alt_L", "Alt", "left Alt", "GLUT_KEY_ALT_L"], ["Alt_R", "right Alt", "GLUT_KEY_ALT_R"],
    ["ISO_Level3_Shift", "AltGr", "Alt Gr", "AltGraph"],
    ["Super_L", "Super", "Windows", "Win", "left Super", "GLUT_KEY_SUPER_L"],
    ["Super_R", "right Super", "right Windows", "GLUT_KEY_SUPER_R"],
    ["KP_Enter", "keypad Enter", "Numpad Enter"],
    ["keyboard", "glutKeyboardFunc"], ["keyboardUp", "glutKeyboardUpFunc"],
    ["special", "glutSpecialFunc"], ["specialUp", "glutSpecialUpFunc"]] + [
    ["F%d" % n, "GLUT_KEY_F%d" % n] for n in range(1, 13)] + [
    ["KP_%d" % n, "keypad %d" % n, "Numpad%d" % n] for n in range(10)] + [
    ["KP_" + name, "keypad " + char, "keypad " + said]
    for name, char, said in (("Add", "+", "plus"), ("Subtract", "-", "minus"),
                             ("Multiply", "*", "times"), ("Divide", "/", "divide"),
                             ("Decimal", ".", "point"), ("Equal", "=", "equals"))]
# A chord's modifiers as people write them, and the word the index has.
MODIFIER_WORDS = {"shift": "shift", "ctrl": "ctrl", "control": "ctrl", "ctl": "ctrl",
                  "alt": "alt", "altgr": "altgr", "altgraph": "altgr", "super": "super",
                  "win": "super", "windows": "super", "meta": "super"}
MODIFIER_ORDER = ("shift", "ctrl", "alt", "altgr", "super")
SWEEP_MODIFIERS = {"alone": (), "Shift": ("shift",), "Ctrl": ("ctrl",), "AltGr": ("altgr",)}
# GLUT's own names, said: [sentence, index terms they find, words of named
# rows they find].
REPEAT = ["repeat", "F1 twice"]
GLUT_NAMES = dict(
    [("glutKeyboardFunc", ["sets the callback of a key press that gives a character, or "
                           "a control byte: keyboard(key, x, y), key the byte.",
                           ["keyboard"], []]),
     ("glutKeyboardUpFunc", ["sets the callback of the release of such a key: "
                             "keyboardUp(key, x, y).", ["keyboardup"], []]),
     ("glutSpecialFunc", ["sets the callback of a key press that gives no character (F1 "
                          "to F12, arrows, Home, ...; in freeglut the modifiers too): "
                          "special(key, x, y), key a GLUT_KEY_ constant.", ["special"], []]),
     ("glutSpecialUpFunc", ["sets the callback of the release of such a key: "
                            "specialUp(key, x, y).", ["specialup"], []]),
     ("glutGetModifiers", ["in a keyboard or special callback, the modifiers held: the "
                           "mask of the calls below.",
                           ["glutactive" + w.lower() for _, w in glut.MASK_BITS], []]),
     ("glutIgnoreKeyRepeat", ["glutIgnoreKeyRepeat(1) drops a held key's repeated calls for "
                              "the window; vostrel's F1 switches it.", [], REPEAT]),
     ("glutSetKeyRepeat", ["glutSetKeyRepeat(GLUT_KEY_REPEAT_OFF) stops the repeat of "
                           "every key, _ON or _DEFAULT gives it back.", [], REPEAT])] +
    [("GLUT_KEY_REPEAT_%s" % mode, ["glutSetKeyRepeat's %d." % n, [], REPEAT])
     for n, mode in enumerate(("OFF", "ON", "DEFAULT"))] +
    [("GLUT_ACTIVE_" + word.upper(), ["glutGetModifiers()'s bit %d%s." % (
        bit, ", freeglut's" if bit == 8 else ""), ["glutactive" + word.lower()], []])
     for bit, word in glut.MASK_BITS] +
    [(name, ["the special callbacks' key %d%s." % (key, ", freeglut's" if key >= 109 else ""),
             [], []]) for key, name in glut.SPECIAL_KEYS.items()])


def normal(name):
    """A name as the index holds it, as the page makes a query's: no case,
    spaces, underscores or dashes."""
    return re.sub(r"[\s_-]+", "", name.lower())


# The key of a chord ends before a word's colon or comma: "AltGr+e: €".
CHORD = re.compile(r"((?:[A-Za-z]+\+)+)(\S+?)[:,]?(?=\s|$)")
# A modifier's keysym as the chords' word.
MODIFIER_SYMS = {"Shift_L": "shift", "Shift_R": "shift", "Control_L": "ctrl",
                 "Control_R": "ctrl", "Alt_L": "alt", "Alt_R": "alt",
                 "ISO_Level3_Shift": "altgr", "Super_L": "super", "Super_R": "super"}


def chords(text):
    """The chords written in a text (Shift+Tab, ctrl+alt+Insert), as the
    index holds them, the key by the name given."""
    found = []
    for mods, key in CHORD.findall(text):
        words = {MODIFIER_WORDS.get(m.lower()) for m in mods.split("+")[:-1]}
        if None not in words:
            found.append("+".join(m for m in MODIFIER_ORDER if m in words) + "+" + normal(key))
    return found


def cell_terms(atlas, row, modifiers):
    """What finds a row by its cells on any desktop: the characters it
    writes ("=a"), its lines, the callbacks GLUT calls, the special keys'
    names and numbers ("#s113") and the bytes' numbers ("#k113"); with
    `modifiers`, the modifiers' own special keys and the masks too."""
    terms = []
    for column in atlas["desktops"]:
        text = cell(atlas, row, column)
        for line in (text or "").replace("\r\n", "\n").splitlines(keepends=True):
            found = CHAR_LINE.fullmatch(line)
            if found:
                # The line's words, and its character as it is (a tab too).
                terms += ["=" + found.group(1),
                          normal(line[:found.start(1)]) + found.group(1).lower()]
            elif modifiers or line not in MODIFIER_LINES:
                terms.append(normal(line))
        for callback, key, mask in glut.calls(glut_cell(atlas, row, column) or ""):
            terms.append(normal(callback))
            if callback.startswith("keyboard"):
                terms.append("#k%d" % key)
            elif modifiers or key not in glut.MODIFIER_KEYS:
                terms += [normal(glut.key_name(callback, key)), "#s%d" % key]
            if modifiers and callback in ("keyboard", "special"):
                terms += ["glutactive" + w.lower() for bit, w in glut.MASK_BITS if mask & bit]
    return terms


def search_terms(atlas, layout, code, level, row):
    """What finds a key at a level: its symbol's name and character, the
    chord of the level and the key, and its cells' terms."""
    syms = atlas["keymaps"].get(layout, {}).get(str(code), [])
    # Ctrl with a key does not type the key's symbol.
    sym = syms[LEVELS[level]] if syms and level != "Ctrl" else None
    terms = []
    if sym:
        terms += [normal(sym)] + dead([sym])
        if printable(sym):
            terms.append("=" + printable(sym))
    if SWEEP_MODIFIERS[level] and syms and syms[0]:
        names = [syms[0]] + ([printable(syms[0])] if printable(syms[0]) else [])
        terms += ["+".join(SWEEP_MODIFIERS[level]) + "+" + normal(n) for n in names]
    terms += cell_terms(atlas, row, False)
    return list(dict.fromkeys(t for t in terms if t))


def pressed_keys(atlas, row):
    """The keys a named row presses, by name, and its chords: a keycode by
    its symbol on the layout."""
    keymap = atlas["keymaps"].get(row["layout"], {})
    names, found = [], []
    for word in re.findall(r"(?:key|keydown|keyup) (\S+)", row["keys"]):
        parts = [keymap.get(p, [p])[0] or p if p.isdigit() else p for p in word.split("+")]
        parts = [MODIFIER_SYMS.get(p, p) for p in parts[:-1]] + parts[-1:]
        names.append(parts[-1])
        if len(parts) > 1:
            found += chords("+".join(parts))
    return [normal(n) for n in names] + found + dead(names)


def dead(syms):
    return ["deadkey"] if any(s.startswith("dead_") for s in syms) else []


def row_terms(atlas, row):
    said = row.get("said", "")
    text = "%s: %s%s" % (row["group"], row["name"], " (%s)" % said if said else "")
    terms = chords(row["name"] + " " + said) + pressed_keys(atlas, row) + cell_terms(atlas, row, True)
    return [text] + list(dict.fromkeys(t for t in terms if t))


def search_index(atlas):
    """For each layout, [keycode, level, terms...] of its sweep and [row,
    text, terms...] of its named rows, by their place in the layout's
    data."""
    index = {}
    for layout in layouts(atlas):
        entries = []
        for code, levels in sweep_levels(atlas, layout).items():
            for level, row in levels.items():
                entries.append([code, level] + search_terms(atlas, layout, code, level, row))
        named = [r for r in atlas["rows"] if r["layout"] == layout and r["group"] != "sweep"]
        index[layout] = {"keys": entries,
                         "rows": [[n] + row_terms(atlas, r) for n, r in enumerate(named)]}
    return index


def search_data():
    """The tables the page's search reads a query with."""
    return {"synonyms": [[normal(name) for name in group] for group in SYNONYMS],
            "modifiers": MODIFIER_WORDS, "order": MODIFIER_ORDER,
            "glut": {normal(name): [name] + said for name, said in GLUT_NAMES.items()}}


def source(name):
    with open(os.path.join(SOURCES, name), encoding="utf-8") as f:
        return f.read()


def column_name(atlas, column):
    """A column as the page names it: its desktop and its GLUT, and the
    backend where it is not the desktop's own, and the browser of a web
    column: "x11 with freeglut 2.8.1", "wine with the original GLUT",
    "firefox (Firefox ESR 153.9.0) with Emscripten 3.1.6's GLUT"; a Win32
    column says the Wine it ran under: "wine (Windows under Wine 8.0) with
    freeglut 3.4.0"."""
    glut = glut_of(atlas, column)
    backend = glut_of(atlas, glut["desktop"])["backend"]
    browser = " (%s)" % glut["browser"] if glut.get("browser") else ""
    if glut["backend"] == WIN32:
        browser = " (Windows under %s)" % wine_said(atlas)
    return "%s%s with %s%s" % (glut["desktop"], browser, implementation(glut["release"]),
                               "" if glut["backend"] == backend else " on " + glut["backend"])


def desktop_titles(atlas):
    """The columns as the desktop picker names them: with the locale where
    the desktop types in one of its own."""
    titles = {}
    for column in atlas["desktops"]:
        locales = {tuple(typed) for typed in atlas.get("locales", {}).get(column, {}).values()}
        titles[column] = column_name(atlas, column)
        if len(locales) == 1:
            titles[column] += ", in %s" % locale_said(locales.pop())
        elif locales:
            titles[column] += ", in the layout's own locale"
    return titles


def releases(atlas):
    """[release, as the picker names it] of every GLUT a column runs:
    Debian's freeglut first, then the original GLUT, then freeglut's
    releases by number, master last."""
    found = {glut_of(atlas, column)["release"] for column in atlas["desktops"]}
    return [[release, ("Debian 12's " if release == DEBIAN_RELEASE else "")
             + implementation(release)]
            for release in sorted(found, key=lambda r: (r != DEBIAN_RELEASE, release_key(r)))]


def live_fields(atlas, column):
    """What the live panel needs of a browser's column, to compare what the
    reader's browser delivers with it: the browser, the place of the
    pointer in its cells, and whether a modifier's release mask there comes
    by chance."""
    browser = glut_of(atlas, column).get("browser")
    if not browser:
        return {}
    return {"browser": browser, "position": atlas["positions"].get(column, ""),
            "releaseMasksByChance": column in atlas_rows.RELEASE_MASKS_BY_CHANCE}


def index_html(atlas):
    data = {"desktops": atlas["desktops"], "titles": desktop_titles(atlas),
            "gluts": {column: {"release": glut_of(atlas, column)["release"],
                               "glut": implementation(glut_of(atlas, column)["release"]),
                               "desktop": glut_of(atlas, column)["desktop"],
                               "source": from_said(column, glut_of(atlas, column)),
                               "name": column_name(atlas, column),
                               "against": compared_with(atlas, column),
                               **live_fields(atlas, column)}
                      for column in atlas["desktops"]},
            "releases": releases(atlas), "reference": REFERENCE, "codes": CODES,
            # How the live panel knows the bench's browsers (desktops/).
            "agents": [[name, DESKTOPS[name].agent] for name in of_kind("web")],
            "layouts": [[layout, layout_title(layout, {}),
                         "atlas/%s.js" % page_name(layout)]
                        for layout in layouts(atlas)],
            "findings": [headline(text) for text in findings.statements(atlas)],
            "questions": questions.answered(atlas),
            "masks": glut.MASK_WORD, "special": glut.SPECIAL_KEYS,
            "maskBits": glut.MASK_BITS, "search": search_data()}
    return (source("page.html")
            .replace("/*STYLE*/", source("page.css").rstrip("\n"))
            .replace("/*DATA*/", "const ATLAS = %s;" % json.dumps(
                data, ensure_ascii=True, separators=(",", ":")))
            .replace("/*SCRIPT*/", source("page.js").rstrip("\n"))
            .replace("/*LIVE*/", source("live.js").rstrip("\n")))


def outputs(atlas):
    found = {"index.html": index_html(atlas), "live/frame.html": source("live.html"),
             "atlas/search.js": script("vostrelSearch", search_index(atlas))}
    for layout in layouts(atlas):
        found["atlas/%s.js" % page_name(layout)] = script("vostrelLayout",
                                                                 layout_data(atlas, layout))
    return found
