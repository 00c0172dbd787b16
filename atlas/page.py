"""docs/index.html, the atlas as a page: the page itself (page/page.html,
page/page.css and page/page.js, put together with the list of layouts and
the findings), one data file for each layout (docs/atlas/LAYOUT.js, loaded
when the layout is picked) and a small search index (docs/atlas/search.js,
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
from atlas.gluts import DEBIAN_RELEASE, implementation, release_key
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


def search_terms(atlas, layout, code, level, row):
    """What finds a key at a level: its symbol's name and character, the
    characters it writes and the named lines it writes on any desktop, and
    the callbacks and special keys' names of GLUT's calls for it."""
    terms = []
    syms = atlas["keymaps"].get(layout, {}).get(str(code), [])
    # Ctrl with a key does not type the key's symbol.
    sym = syms[LEVELS[level]] if syms and level != "Ctrl" else None
    if sym:
        terms.append(sym)
        if printable(sym):
            terms.append(printable(sym))
    for column in atlas["desktops"]:
        text = cell(atlas, row, column)
        for line in (text or "").replace("\r\n", "\n").splitlines(keepends=True):
            found = CHAR_LINE.fullmatch(line)
            if found:
                terms.append(found.group(1))
            elif line not in MODIFIER_LINES:
                terms.append(line.rstrip("\n"))
        for callback, key, _ in glut.calls(glut_cell(atlas, row, column) or ""):
            terms.append(callback)
            if callback.startswith("special") and key not in glut.MODIFIER_KEYS:
                terms.append(glut.key_name(callback, key))
    return list(dict.fromkeys(t for t in terms if t))


def search_index(atlas):
    index = {}
    for layout in layouts(atlas):
        entries = []
        for code, levels in sweep_levels(atlas, layout).items():
            for level, row in levels.items():
                entries.append([code, level] + search_terms(atlas, layout, code, level, row))
        index[layout] = entries
    return index


def source(name):
    with open(os.path.join(SOURCES, name), encoding="utf-8") as f:
        return f.read()


def column_name(atlas, column):
    """A column as the page names it: its desktop and its GLUT, and the
    backend where it is not the desktop's own, and the browser of a web
    column: "x11 with freeglut 2.8.1", "wine with the original GLUT",
    "firefox (Firefox ESR 153.9.0) with Emscripten 3.1.6's GLUT"."""
    glut = glut_of(atlas, column)
    backend = glut_of(atlas, glut["desktop"])["backend"]
    browser = " (%s)" % glut["browser"] if glut.get("browser") else ""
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
            "maskBits": glut.MASK_BITS}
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
