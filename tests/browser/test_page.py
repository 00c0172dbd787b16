"""The atlas's page, docs/index.html, opened as a file in headless Chromium:
what it shows for keys is what docs/keys.json holds, keys pressed through
the browser's own input select keys, a freeglut release picked shows its
columns' cells, marked where they differ from Debian's 3.4.0, the search and
the URL fragment work, and it logs no error, fetches nothing from the network and shows the
keyboard within a second."""

import functools
import http.server
import json
import os
import re
import sys
import tempfile
import threading
import unittest
import urllib.parse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from atlas import data as atlas_data
from atlas import findings
from atlas import glut, gluts, page
from atlas import rows as atlas_rows
from atlas import text as atlas_text
from desktops.keymap import printable
from desktops.xvfb import XServer

from . import browser

DATA = atlas_data.load(str(browser.DOCS / "keys.json"))
WAIT = 20
# How often a wait looks: a page answers in milliseconds.
POLL = 0.05
SHOWN_WITHIN_MS = 1000
SEARCH_WITHIN_MS = 100
# A key's line in the live panel against a bare page's, which runs the
# panel's frame (the programs) and only shows vostrel's line.
LINE_WITHIN_BARE = 3
LINE_WITHIN_MS = 16
BARE_PAGE = """<!DOCTYPE html><html><body><iframe id="live-frame" src="%s" width="200"
height="200"></iframe><table><tbody id="log"></tbody></table><script>
let since = null;
window.ready = 0;
addEventListener("message", ({data}) => {
  if (data.ready) window.ready++;
  if (data.event === "keydown") since = data.time - performance.timeOrigin;
  if (data.program !== "vostrel" || data.stream !== "stdout" || since === null) return;
  const row = document.createElement("tr"), cell = document.createElement("td");
  cell.append(Object.assign(document.createElement("code"),
                            {textContent: String.fromCharCode(...data.bytes)}));
  row.append(cell);
  document.getElementById("log").append(row);
  performance.measure("bare-line", {start: since, end: performance.now()});
  since = null;
});
</script></body></html>"""


@functools.lru_cache(maxsize=None)
def sweep(layout):
    """{keycode: {level: row}} of a layout's sweep (read, not changed)."""
    return atlas_data.sweep_levels(DATA, layout)


def glut_of(column):
    return atlas_data.glut_of(DATA, column)


def releases():
    """Every release some column runs."""
    return {glut_of(column)["release"] for column in DATA["desktops"]}


def listed(column):
    """The columns the details list with the column chosen: those of its
    release, each release column followed by its desktop with Debian's
    3.4.0."""
    out = []
    for other in DATA["desktops"]:
        if glut_of(other)["release"] == glut_of(column)["release"]:
            out += [c for c in (other, glut_of(other)["desktop"]) if c not in out]
    return out


def name(column):
    """A column as the page names it: its desktop and GLUT, and the
    backend where it is not its desktop's (freeglut's own on Wayland); a
    Win32 column, the Wine it ran under, as keys.json records it."""
    glut = glut_of(column)
    backend = glut_of(glut["desktop"])["backend"]
    wine = (" (Windows under Wine %s)" % DATA["wine"].split()[0].split("-")[1]
            if glut["backend"] == gluts.WIN32 else "")
    return "%s%s with %s%s" % (glut["desktop"], wine, gluts.implementation(glut["release"]),
                               "" if glut["backend"] == backend else " on Wayland")


def marks(row, column):
    """Whether the page marks vostrel's cell and GLUT's calls as differing:
    a desktop's vostrel cell from x11's, a release column's cells from its
    desktop's with Debian's 3.4.0."""
    if glut_of(column)["desktop"] == column:
        return atlas_data.differs(DATA, row, column), False
    return (atlas_data.release_differs(DATA, row, column),
            atlas_data.glut_differs(DATA, row, column))


def expected(row, column, marked=True):
    """What the page shows for a cell: whether vostrel's lines are marked;
    vostrel's lines, nothing or why it is null; whether GLUT's calls are
    marked; and GLUT's calls as a GLUT programmer reads them, none or why
    they are null (None where that is vostrel's reason too)."""
    text = atlas_data.cell(DATA, row, column)
    if text is None:
        shown = "null: " + atlas_data.null_reason(DATA, row, column)
    elif text == "":
        shown = "nothing"
    else:
        shown = [atlas_text.escaped(line) for line in text.splitlines(keepends=True)]
    made = atlas_data.glut_cell(DATA, row, column)
    if made is None:
        calls = "null: " + atlas_data.glut_null_reason(DATA, row, column)
        if calls == shown:
            calls = None
    else:
        calls = [glut.said(call) for call in glut.calls(made)] or "nothing"
    mine, theirs = marks(row, column) if marked else (False, False)
    return [mine, shown, theirs and calls is not None, calls]


def chosen_keys():
    """(layout, desktop, keycode) to look at: on every swept layout a key
    with a character, one where some desktop differs from x11 and one with a
    null cell, each on another desktop."""
    desktops = DATA["desktops"]
    found = []
    for n, layout in enumerate(DATA["keymaps"]):
        keys = sweep(layout)
        codes = [min(keys)]
        for test in (lambda row, c: atlas_data.differs(DATA, row, c),
                     lambda row, c: atlas_data.cell(DATA, row, c) is None):
            codes += [code for code, levels in sorted(keys.items())
                      if any(test(row, c) for row in levels.values() for c in desktops)][:1]
        for m, code in enumerate(dict.fromkeys(codes)):
            found.append((layout, desktops[(3 * n + m) % len(desktops)], code))
    return found


# What a search finds, said of a row (sweep or named) from docs/keys.json.
def level_sym(row):
    """The keysym a sweep row's key types at its level (none with Ctrl)."""
    if row["group"] != "sweep" or row["level"] == "Ctrl":
        return None
    return DATA["keymaps"][row["layout"]][str(row["keycode"])][atlas_rows.LEVEL_SYMS[row["level"]]]


def alone_sym(row):
    return DATA["keymaps"][row["layout"]][str(row["keycode"])][0]


def strokes(row):
    """A named row's strokes: [modifier keysyms..., key keysym], a keycode
    by the layout's first keysym of it."""
    keymap = DATA["keymaps"].get(row["layout"], {})
    return [[keymap[p][0] if p.isdigit() and p in keymap else p for p in word.split("+")]
            for word in re.findall(r"(?:key|keydown|keyup) (\S+)", row["keys"])]


def all_calls(row):
    return [call for c in DATA["desktops"]
            for call in glut.calls(atlas_data.glut_cell(DATA, row, c) or "")]


def all_lines(row):
    return [line for c in DATA["desktops"]
            for line in (atlas_data.cell(DATA, row, c) or "").replace("\r\n", "\n").splitlines()]


def in_name(words, whole=True):
    """A named row whose name (or people's name of it) holds the words."""
    return lambda row: row["group"] != "sweep" and re.search(
        r"(^|[^\w])%s%s" % (re.escape(words), r"(?!\w)" if whole else ""),
        row["name"] + " " + row.get("said", ""), re.I)


def key_named(syms, special=None, words=None):
    """A key of these keysyms typed, or GLUT's special key of that name
    called (a sweep's modifiers aside), or the row's name says it."""
    def gives(row):
        if row["group"] == "sweep":
            return level_sym(row) in syms or any(
                callback.startswith("special") and key not in glut.MODIFIER_KEYS and
                glut.key_name(callback, key) == special for callback, key, _ in all_calls(row))
        return (any(stroke[-1] in syms for stroke in strokes(row)) or
                any(callback.startswith("special") and glut.key_name(callback, key) == special
                    for callback, key, _ in all_calls(row)) or
                bool(words and in_name(words)(row)))
    return gives


MODIFIER_SYM = {"Shift": ("Shift_L", "Shift_R"), "Ctrl": ("Control_L", "Control_R"),
                "AltGr": ("ISO_Level3_Shift",)}


def chord(modifier, key):
    """The key typed with the modifier: the sweep's level of it, a named
    row typing it or saying it."""
    def gives(row):
        if row["group"] == "sweep":
            return row["level"] == modifier and alone_sym(row).lower() == key.lower()
        return bool(in_name("%s+%s" % (modifier, key))(row)) or any(
            stroke[-1].lower() == key.lower() and len(stroke) == 2 and
            (stroke[0].lower() == modifier.lower() or stroke[0] in MODIFIER_SYM[modifier])
            for stroke in strokes(row))
    return gives


def char_is(char):
    return lambda row: printable(level_sym(row) or "") == char or any(
        (atlas_text.CHAR_LINE.fullmatch(line + "\n") or [None, None])[1] == char
        for line in all_lines(row))


def number(n):
    """A sweep's keycode n, or a call of the byte n or of the special key n
    (a sweep's modifiers aside)."""
    return lambda row: row["group"] == "sweep" and row["keycode"] == n or any(
        key == n and (callback.startswith("keyboard") or row["group"] != "sweep" or
                      key not in glut.MODIFIER_KEYS) for callback, key, _ in all_calls(row))


def calls_back(name):
    return lambda row: any(callback == name for callback, _, _ in all_calls(row))


def active(bits):
    """A named row whose press calls have some of the mask's bits."""
    return lambda row: row["group"] != "sweep" and any(
        mask & bits for callback, _, mask in all_calls(row) if callback in ("keyboard", "special"))


def writes(line):
    return lambda row: any(re.sub(r"[\s_-]", "", text.lower()) ==
                           re.sub(r"[\s_-]", "", line.lower()) for text in all_lines(row))


def line_begins(words):
    return lambda row: any(re.sub(r"[\s_-]", "", text.lower()).startswith(words)
                           for text in all_lines(row))


def dead(row):
    if row["group"] == "sweep":
        return (level_sym(row) or "").startswith("dead_")
    return any(stroke[-1].startswith("dead_") for stroke in strokes(row)) or \
        bool(in_name("dead key", whole=False)(row))


def page_text(finding):
    """A finding's headline and rest as the page's words: no marks."""
    found = re.match(r"\*\*(.+?)\*\*:?\s*(.*)", finding, re.S)
    return [re.sub(r"\*\*|`", "", part) for part in found.groups()]


def either(*tests):
    return lambda row: any(test(row) for test in tests)


def swept_as(layout, sym):
    """The sweep's rows whose key types the keysym at their level, or with
    SYM@LEVEL, those of the key of that keysym at the level."""
    alone, _, level = sym.partition("@")
    return [row for levels in sweep(layout).values() for row in levels.values()
            if (alone_sym(row) == alone and row["level"] == level if level
                else level_sym(row) == sym)]


def named_row(layout, name):
    found = [r for r in DATA["rows"] if r["layout"] == layout and r["name"] == name]
    assert found, "no row %r on %s" % (name, layout)
    return found[0]


ONE_SPECIAL = {name: key for key, name in glut.SPECIAL_KEYS.items()}
BIT = {"GLUT_ACTIVE_" + word.upper(): bit for bit, word in glut.MASK_BITS}
# The rows of GLUT's repeat modes, which the probe alone types, too.
REPEAT = either(in_name("repeat", whole=False), in_name("F1 twice"),
                lambda row: "VOSTREL_PROBE_KEY_REPEAT" in row.get("env", {}))
# A query, the layout and column it is typed on, what every answer shown
# gives, the keys' sweep rows (by keysym) and named rows that must be among
# them, and words the answer's sentence must hold.
SEARCHES = [
    ("Scroll Lock", "us", "x11", key_named({"Scroll_Lock"}, words="Scroll Lock"),
     [], ["ScrollLock twice"], []),
    ("ScrollLock", "us", "openbox", key_named({"Scroll_Lock"}, words="ScrollLock"),
     [], ["ScrollLock twice"], []),
    ("right shift", "us", "x11", key_named({"Shift_R"}, "GLUT_KEY_SHIFT_R", "right shift"),
     [], ["right Shift alone"], []),
    ("Backspace", "us", "wine", key_named({"BackSpace"}, words="Backspace"),
     ["BackSpace"], ["Backspace", "Ctrl+Backspace"], []),
    ("Esc", "us", "sway", key_named({"Escape"}), ["Escape"], ["Escape"], []),
    # Typed wrong, by a letter: the keys of the name it is off.
    ("Backspase", "us", "x11", key_named({"BackSpace"}), ["BackSpace"],
     ["Backspace", "Ctrl+Backspace"], ["backspace"]),
    # Typed in part: the keys whose names it begins.
    ("Backsp", "us", "x11", key_named({"BackSpace"}, words="Backsp"), ["BackSpace"],
     ["Backspace"], []),
    ("PgUp", "us", "x11", key_named({"Prior"}, "GLUT_KEY_PAGE_UP"), ["Prior"], ["Prior"], []),
    ("keypad 5", "us", "x11", key_named({"KP_5"}, words="keypad 5"), ["KP_5"],
     ["keypad 5, NumLock off"], []),
    ("Print Screen", "us", "x11", key_named({"Print", "Sys_Req"}), ["Print"], ["Print"], []),
    ("Shift+Tab", "us", "x11", chord("Shift", "Tab"), ["ISO_Left_Tab"], ["Shift+Tab"], []),
    ("ctrl+s", "us", "x11", chord("Ctrl", "s"), ["s@Ctrl"], [], []),
    ("Ctrl-S", "us", "wine", chord("Ctrl", "s"), ["s@Ctrl"], [], []),
    ("AltGr+e", "de", "x11", chord("AltGr", "e"), ["EuroSign"], ["AltGr+e: €"], []),
    ("ä", "de", "x11", char_is("ä"), ["adiaeresis"], ["ä"], []),
    ("ISO_Left_Tab", "us", "mutter", key_named({"ISO_Left_Tab"}), ["ISO_Left_Tab"], [], []),
    ("GLUT_KEY_F5", "fr", "x11", key_named({"F5"}, "GLUT_KEY_F5"), ["F5"], [],
     ["key %d" % ONE_SPECIAL["GLUT_KEY_F5"]]),
    ("GLUT_KEY_SHIFT_R", "us", "x11", key_named({"Shift_R"}, "GLUT_KEY_SHIFT_R"), [],
     ["right Shift alone"], ["key %d" % ONE_SPECIAL["GLUT_KEY_SHIFT_R"]]),
    ("GLUT_ACTIVE_CTRL", "us", "x11", active(BIT["GLUT_ACTIVE_CTRL"]), [], ["Ctrl"],
     ["bit %d" % BIT["GLUT_ACTIVE_CTRL"]]),
    ("glutGetModifiers", "us", "x11", active(sum(BIT.values())), [], ["Shift"],
     ["glutGetModifiers"]),
    ("glutSpecialUpFunc", "us", "x11", calls_back("specialUp"), [], [], ["specialUp("]),
    ("glutKeyboardFunc", "de", "x11", calls_back("keyboard"), [], [], ["keyboard("]),
    ("glutIgnoreKeyRepeat", "us", "x11", REPEAT, [],
     ["a held, repeats ignored (F1 before and after)"], ["glutIgnoreKeyRepeat("]),
    ("glutSetKeyRepeat", "us", "x11", REPEAT, [], ["a held, repeats reported"],
     ["GLUT_KEY_REPEAT_OFF"]),
    ("113", "us", "x11", number(113), ["q"], ["right Shift alone"],
     [glut.character(113), glut.SPECIAL_KEYS[113]]),
    ("0x71", "us", "wine", number(0x71), ["q"], [],
     [glut.character(0x71), glut.SPECIAL_KEYS[0x71]]),
    ("9", "us", "x11", either(char_is("9"), number(9)), ["Escape", "9"], [],
     [glut.character(9), glut.SPECIAL_KEYS[9]]),
    ("Pressed Up", "us", "x11", writes("Pressed Up"), ["Up"], ["Up"], []),
    # No key's name: the rows saying it and, as typed in part, the lines it begins.
    ("repeat", "us", "x11", either(in_name("repeat", whole=False), line_begins("repeat")), [],
     ["a held, repeats reported"], []),
    ("dead key", "de", "x11", dead, ["dead_acute"], ["dead acute, then e"], []),
]


class InChromium(unittest.TestCase):
    """One headless Chromium for the class, its window SIZE."""

    SIZE = (1200, 800)

    @classmethod
    def setUpClass(cls):
        profile = tempfile.TemporaryDirectory()
        cls.addClassCleanup(profile.cleanup)
        cls.driver = browser.start(profile.name, *cls.SIZE)
        cls.addClassCleanup(cls.driver.quit)

    def wait(self, condition, what):
        return WebDriverWait(self.driver, WAIT, poll_frequency=POLL).until(
            lambda d: condition(), what)

    def requests(self):
        """The URLs the browser requested since the last call."""
        return [json.loads(entry["message"])["message"]["params"]["request"]["url"]
                for entry in self.driver.get_log("performance")
                if '"Network.requestWillBeSent"' in entry["message"]]


class Page(InChromium):
    def setUp(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def tearDown(self):
        errors = [entry["message"] for entry in self.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], "the page logged errors")

    def open(self, fragment):
        self.driver.get("about:blank")
        self.driver.get(browser.PAGE + fragment)
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, "#keyboard .key"),
                  "the keyboard")

    def codes(self, selector):
        """The keycodes of the keys the selector finds, read in one script:
        the page may draw the keyboard again between two calls of WebDriver,
        and an element read after that is gone."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map(k => +k.dataset.code)",
            selector)

    def chosen(self):
        return self.codes("#keyboard .key.chosen")

    def hash(self):
        return self.driver.execute_script("return location.hash")

    def wait_chosen(self, code):
        self.wait(lambda: self.chosen() == [code], "keycode %d chosen" % code)

    # A cell of the page's tables as expected() has it.
    CELL = """
        const shown = box => {
          if (!box) return null;
          const lines = [...box.querySelectorAll("code")].map(c => c.textContent);
          return lines.length ? lines : box.querySelector(".why, em").textContent;
        };
        const cell = td => [Boolean(td.querySelector(".vostrel .mark")),
                            shown(td.querySelector(".vostrel")),
                            Boolean(td.querySelector(".glut .mark")),
                            shown(td.querySelector(".glut"))];"""

    def details(self):
        """{column: {level: cell}} as the details table shows them."""
        return self.driver.execute_script(self.CELL + """
            const out = {};
            for (const tr of document.querySelectorAll("#detail-table tbody tr")) {
              const levels = out[tr.dataset.desktop] = {};
              for (const td of tr.querySelectorAll("td")) {
                for (const level of td.dataset.level.split(" ")) levels[level] = cell(td);
              }
            }
            return out;""")

    def named_rows(self):
        """[row, the chosen column's cell, the compared column's cell or None]
        as the named rows' table shows them, and its head."""
        return self.driver.execute_script(self.CELL + """
            const head = [...document.querySelectorAll("#rows-table thead th")]
                .map(th => th.textContent);
            const rows = [...document.querySelectorAll("#rows-table tbody tr")].map(tr => {
              const tds = tr.querySelectorAll("td");
              return [tds[0].textContent, cell(tds[3]), tds[4] ? cell(tds[4]) : null];
            });
            return [head, rows];""")

    def selected(self, name):
        return Select(self.driver.find_element(By.ID, name)).first_selected_option \
            .get_attribute("value")

    def offered(self):
        """The desktop picker's [value, text, title] of each column."""
        return [[o.get_attribute("value"), o.text, o.get_attribute("title")]
                for o in Select(self.driver.find_element(By.ID, "desktop")).options]

    def keys_marked(self):
        return sorted(self.codes("#keyboard .key.differs"))

    def test_details_show_every_desktop_as_the_data_holds_it(self):
        for layout, desktop, code in chosen_keys():
            with self.subTest(layout=layout, desktop=desktop, code=code):
                self.open("#%s/%s/%d" % (layout, desktop, code))
                self.wait(lambda: self.driver.find_elements(By.ID, "detail-table"), "details")
                want = {c: {level: expected(row, c) for level, row in
                            sweep(layout)[code].items()} for c in listed(desktop)}
                self.assertEqual(self.details(), want)
                self.assertEqual(self.driver.execute_script("""
                    return [...document.querySelectorAll("#detail-table tbody tr")]
                        .map(tr => tr.dataset.desktop);"""), list(want), "the columns' order")
                marked = self.driver.find_element(
                    By.CSS_SELECTOR, '#keyboard .key[data-code="%d"]' % code)
                self.assertEqual("differs" in marked.get_attribute("class").split(),
                                 any(any(marks(row, desktop))
                                     for row in sweep(layout)[code].values()))

    def test_the_keyboard_coloured_by_the_callback_glut_calls(self):
        for layout, desktop in (("us", "x11"), ("de", "wine")):
            with self.subTest(layout=layout, desktop=desktop):
                self.open("#%s/%s" % (layout, desktop))
                Select(self.driver.find_element(By.ID, "colour")).select_by_value("glut")
                want = {}
                for code, levels in sweep(layout).items():
                    kind = glut.kind(atlas_data.glut_cell(DATA, levels["alone"], desktop))
                    want.setdefault("null" if kind == "other" else kind, []).append(code)
                self.assertTrue(want.get("special") and want.get("char"),
                                "the data has special and character keys on %s" % desktop)
                got = lambda: self.driver.execute_script("""
                    const out = {};
                    for (const key of document.querySelectorAll("#keyboard .key")) {
                      for (const kind of ["char", "special", "nothing", "null"])
                        if (key.classList.contains(kind))
                          (out[kind] = out[kind] || []).push(Number(key.dataset.code));
                    }
                    return out;""")
                self.wait(lambda: {k: sorted(v) for k, v in got().items()} ==
                          {k: sorted(v) for k, v in want.items()},
                          "the keys coloured by GLUT's callback")
                legend = self.driver.find_element(By.ID, "legend").text
                self.assertIn("the special callback", legend)
                self.assertNotIn("a named line", legend)

    def test_the_locale_a_desktop_typed_a_layout_in_is_said(self):
        for layout in ("ru", "us"):
            with self.subTest(layout=layout):
                locales = atlas_text.locales_of(DATA, layout)
                self.assertIn("wine", locales, "the data says wine's locale for %s" % layout)
                self.open("#%s/wine/38" % layout)
                self.wait(lambda: self.driver.find_elements(By.ID, "detail-table"), "details")
                said = self.driver.execute_script("""
                    const out = {};
                    for (const tr of document.querySelectorAll("#detail-table tbody tr")) {
                      const locale = tr.querySelector("th .locale");
                      out[tr.dataset.desktop] = locale ? locale.textContent : null;
                    }
                    return out;""")
                self.assertEqual(said, {c: locales.get(c) for c in listed("wine")})
                note = self.driver.find_element(By.ID, "note").text
                self.assertIn(locales["wine"], note)
                rows = self.driver.find_element(By.CSS_SELECTOR, "#rows h2").text
                self.assertIn(locales["wine"], rows)
        self.assertEqual(atlas_text.locales_of(DATA, "ru")["wine"], "ru_RU.UTF-8 (code page 1251)")
        # The key's label is its byte as a character of the locale's code
        # page, coloured by vostrel's lines or by GLUT's calls alike.
        for desktop in ("wine", "wine-1252"):
            text = atlas_data.cell(DATA, sweep("ru")[38]["alone"], desktop)
            byte = atlas_text.CHAR_LINE.match(text.replace("\r\n", "\n")).group(1)
            calls = glut.calls(atlas_data.glut_cell(DATA, sweep("ru")[38]["alone"], desktop))
            self.assertIn(("keyboard", ord(byte), 0), calls)
            locale = DATA["locales"][desktop]["ru"]
            for colour in ("vostrel", "glut"):
                with self.subTest(desktop=desktop, colour=colour):
                    self.open("#ru/%s" % desktop)
                    Select(self.driver.find_element(By.ID, "colour")).select_by_value(colour)
                    top = lambda: self.driver.find_element(
                        By.CSS_SELECTOR, '#keyboard .key[data-code="38"] .top').text
                    want = byte.encode("latin-1").decode("cp%d" % locale[1])
                    self.wait(lambda: top() == want, "key 38 labelled %s" % want)
        self.assertEqual(want, "?", "a US locale has no ф")
        # Code page 932's ± is two bytes, two presses: one character on the key.
        self.assertEqual(DATA["locales"]["wine"]["jp"][1], 932)
        lines = atlas_data.cell(DATA, sweep("jp")[126]["alone"], "wine").splitlines()
        self.assertEqual([atlas_text.CHAR_LINE.match(line + "\n").group(1) for line in lines],
                         ["\x81", "}"])
        self.open("#jp/wine")
        key = self.driver.find_element(By.CSS_SELECTOR, '#keyboard .key[data-code="126"]')
        self.assertEqual(key.find_element(By.CSS_SELECTOR, ".top").text, "±")
        self.assertIn("char", key.get_attribute("class").split())
        options = [text for _, text, _ in self.offered()]
        self.assertIn(name("wine") + ", in the layout's own locale", options)
        self.assertIn(name("wine-1252") + ", in en_US.UTF-8 (code page 1252)", options)
        self.assertIn("x11 with freeglut 3.4.0", options)

    def pick_release(self, release):
        Select(self.driver.find_element(By.ID, "release")).select_by_value(release)

    def test_a_release_picked_shows_its_columns_cells_marked_against_debian_s(self):
        self.open("#us/x11")
        values = [o.get_attribute("value") for o in
                  Select(self.driver.find_element(By.ID, "release")).options]
        self.assertEqual(values[0], gluts.DEBIAN_RELEASE)
        self.assertEqual(sorted(values), sorted(releases()))
        titles = self.driver.find_element(By.ID, "release").text.splitlines()
        self.assertEqual(titles[:2], ["Debian 12's freeglut 3.4.0", "the original GLUT"])
        self.assertEqual(values[1], gluts.ORIGINAL)
        # NumLock on, a keypad key: freeglut 3.4.0 on X gives mask 8 (Mod2),
        # 2.8.1 none (measured).
        row = next(r for r in DATA["rows"] if r["layout"] == "us"
                   and r["name"] == "keypad 7, NumLock on")
        masks = {c: {mask for _, _, mask in glut.calls(atlas_data.glut_cell(DATA, row, c))}
                 for c in ("x11", "x11-2.8.1")}
        self.assertEqual(masks, {"x11": {8}, "x11-2.8.1": {0}})
        self.assertEqual(glut_of("x11-2.8.1")["source"],
                         "Debian 11's source package 2.8.1-6, built here")
        named = [r for r in DATA["rows"] if r["layout"] == "us" and r["group"] != "sweep"]
        swept = sweep("us")
        for column in [c for c in DATA["desktops"] if glut_of(c)["desktop"] != c]:
            release, desktop = glut_of(column)["release"], glut_of(column)["desktop"]
            with self.subTest(column=column):
                self.open("#us/%s" % desktop)
                self.pick_release(release)
                self.wait(lambda: self.hash() == "#us/" + column, "the column in the fragment")
                self.assertEqual([self.selected("release"), self.selected("desktop")],
                                 [release, column])
                # Named with the release, and where the column has a locale, that.
                self.assertEqual([[value, re.sub(r", in .*", "", text), title]
                                  for value, text, title in self.offered()],
                                 [[c, name(c), "%s (%s)" % (name(c),
                                                            atlas_text.from_said(c, glut_of(c)))]
                                  for c in DATA["desktops"] if glut_of(c)["release"] == release])
                self.wait(lambda: self.driver.find_element(By.ID, "keyboard")
                          .get_attribute("data-desktop") == column, "the column's keyboard")
                self.assertEqual(self.keys_marked(), sorted(
                    code for code, levels in swept.items()
                    if any(any(marks(r, column)) for r in levels.values())))
                self.assertEqual(self.driver.find_element(By.ID, "differs-from").text,
                                 "differs from %s (vostrel's lines or GLUT's calls)" % name(desktop))
                head, rows = self.named_rows()
                self.assertEqual(head[3:], [name(column), name(desktop)])
                self.assertEqual([[re.sub(r" \(.*\)(?=: )", "", label), mine, theirs]
                                  for label, mine, theirs in rows],
                                 [[r["group"] + ": " + r["name"], expected(r, column),
                                   expected(r, desktop, marked=False)] for r in named])
                numlock = rows[named.index(row)]
                if column == "x11-2.8.1":
                    self.assertEqual(numlock[1][2:], [True, [glut.said(call) for call in glut.calls(
                        atlas_data.glut_cell(DATA, row, column))]])
                    self.assertEqual(numlock[2][3], [glut.said(call) for call in glut.calls(
                        atlas_data.glut_cell(DATA, row, "x11"))])
                    title = self.driver.find_element(
                        By.CSS_SELECTOR, "#rows-table tbody tr:nth-child(%d) td:nth-child(4) "
                        ".glut .mark" % (named.index(row) + 1)).get_attribute("title")
                    self.assertEqual(title, "differs from x11 with freeglut 3.4.0")

    def test_a_release_a_desktop_has_no_column_of_offers_the_desktops_that_have_it(self):
        # A release that sway lacks, and one that x11 and wine both have.
        lacking = sorted(r for r in releases() if not any(
            glut_of(c) == dict(glut_of(c), desktop="sway", release=r) for c in DATA["desktops"]))
        shared = [r for r in sorted(releases()) if r != gluts.DEBIAN_RELEASE and {
            glut_of(c)["desktop"] for c in DATA["desktops"] if glut_of(c)["release"] == r}
            >= {"x11", "wine"}]
        self.assertTrue(lacking and shared, "the data has such releases")
        self.open("#de/sway/38")
        self.wait_chosen(38)
        self.pick_release(lacking[0])
        first = next(c for c in DATA["desktops"] if glut_of(c)["release"] == lacking[0])
        self.wait(lambda: self.hash() == "#de/%s/38" % first, "the release's first column")
        self.wait_chosen(38)
        self.assertEqual([value for value, _, _ in self.offered()],
                         [c for c in DATA["desktops"] if glut_of(c)["release"] == lacking[0]])
        note = self.driver.find_element(By.ID, "note").text
        self.assertIn("sway has no column with %s" % gluts.implementation(lacking[0]), note)
        # The same desktop with another release, then another desktop of it.
        self.pick_release(shared[0])
        self.wait(lambda: self.hash().startswith("#de/%s-%s/" % (glut_of(first)["desktop"],
                                                                  shared[0])), "the same desktop")
        self.assertNotIn("has no column", self.driver.find_element(By.ID, "note").text)
        Select(self.driver.find_element(By.ID, "desktop")).select_by_value("wine-" + shared[0])
        self.wait(lambda: self.hash() == "#de/wine-%s/38" % shared[0], "wine with the release")
        self.pick_release(gluts.DEBIAN_RELEASE)
        self.wait(lambda: self.hash() == "#de/wine/38", "wine with Debian's 3.4.0")
        self.assertEqual([value for value, _, _ in self.offered()],
                         [c for c in DATA["desktops"]
                          if glut_of(c)["release"] == gluts.DEBIAN_RELEASE])

    def test_the_fragment_names_the_release_by_its_column(self):
        column = next(c for c in DATA["desktops"] if glut_of(c)["desktop"] == "wine" != c)
        for how in ("opened", "followed"):
            with self.subTest(how):
                if how == "opened":
                    self.open("#us/%s/38" % column)
                else:
                    self.open("#de/x11/24")
                    self.wait_chosen(24)
                    self.driver.execute_script("location.hash = '#us/%s/38'" % column)
                self.wait_chosen(38)
                self.wait(lambda: self.driver.find_elements(By.ID, "detail-table"), "details")
                self.assertEqual([self.selected(n) for n in ("layout", "release", "desktop")],
                                 ["us", glut_of(column)["release"], column])
                heads = self.driver.execute_script("""
                    return [...document.querySelectorAll("#detail-table tbody th")]
                        .map(th => [th.parentNode.dataset.desktop, th.firstChild.textContent,
                                    th.querySelector(".source").textContent]);""")
                self.assertEqual(heads, [[c, name(c),
                                          "(%s)" % atlas_text.from_said(c, glut_of(c))]
                                         for c in listed(column)])
                self.assertIn(name(column), self.driver.find_element(By.CSS_SELECTOR,
                                                                     "#rows h2").text)
                self.assertEqual(self.hash(), "#us/%s/38" % column)

    def press(self, code, key="", modifiers=0):
        """A key pressed and released through Chromium's own input, by its code."""
        for kind in ("rawKeyDown", "keyUp"):
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": kind, "code": code, "key": key, "modifiers": modifiers})

    def test_keys_pressed_select_their_keys_and_do_nothing_else(self):
        self.open("#us/x11")
        self.driver.execute_script("""
            window.notReloaded = true;
            window.addEventListener("keydown", e => { window.taken = e.defaultPrevented; });""")
        ActionChains(self.driver).send_keys("q").perform()
        self.wait_chosen(24)
        cases = [("IntlBackslash", "\\", 94), ("NumpadEnter", "Enter", 104),
                 ("Numpad7", "Home", 79), ("Space", " ", 65), ("ArrowDown", "ArrowDown", 116),
                 ("PageDown", "PageDown", 117), ("F5", "F5", 71), ("Backspace", "Backspace", 22),
                 ("Quote", "'", 48), ("ContextMenu", "ContextMenu", 135)]
        for name, key, code in cases:
            with self.subTest(name):
                self.press(name, key)
                self.wait_chosen(code)
                self.assertTrue(self.driver.execute_script("return window.taken"))
                self.assertTrue(self.hash().endswith("/%d" % code), self.hash())
        self.assertEqual(self.driver.execute_script("return [window.notReloaded, scrollY]"),
                         [True, 0], "a key pressed reloaded or scrolled the page")
        # Ctrl+L is the browser's, not a key of the page.
        self.press("KeyL", "l", modifiers=2)
        self.assertEqual(self.chosen(), [cases[-1][2]])
        self.assertFalse(self.driver.execute_script("return window.taken"))

    def test_keys_chosen_by_tab_and_enter(self):
        self.open("#de/x11")
        self.driver.find_element(By.ID, "search").click()
        # The keys come after the search box, Esc first, then F1.
        for code in (9, 67):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            self.assertEqual(self.driver.switch_to.active_element.get_attribute("data-code"),
                             str(code))
            ActionChains(self.driver).send_keys(Keys.ENTER).perform()
            self.wait_chosen(code)

    def lit(self):
        keys = self.driver.find_elements(By.CSS_SELECTOR, "#keyboard .key.found")
        return sorted(int(k.get_attribute("data-code")) for k in keys)

    def test_search_lights_up_the_keys_that_give_it(self):
        def sym(layout, code, level):
            # Ctrl with a key types no symbol of the key.
            if level == "Ctrl":
                return None
            return DATA["keymaps"][layout][str(code)][atlas_rows.LEVEL_SYMS[level]]

        def char_is(char):
            # The key's symbol types it, or some desktop writes it as a byte.
            return lambda layout, code, level, row: printable(sym(layout, code, level) or "") \
                == char or writes("Pressed key : %s" % char, True)(layout, code, level, row)

        def writes(line, start=False):
            return lambda layout, code, level, row: any(
                text == line or start and text.startswith(line + " at position")
                for c in DATA["desktops"]
                for text in (atlas_data.cell(DATA, row, c) or "").replace("\r\n", "\n")
                .splitlines())

        def named(name):
            return lambda layout, code, level, row: sym(layout, code, level) == name

        def calls(name):
            # Some desktop calls the callback, or the special key of this name.
            return lambda layout, code, level, row: any(
                name in (callback, glut.key_name(callback, key))
                and (callback == name or key not in glut.MODIFIER_KEYS)
                for c in DATA["desktops"]
                for callback, key, _ in glut.calls(atlas_data.glut_cell(DATA, row, c) or ""))

        cases = [("ä", "de", char_is("ä")), ("€", "de", char_is("€")),
                 ("ф", "ru", char_is("ф")), ("KP_Enter", "us", named("KP_Enter")),
                 ("F5", "fr", named("F5")), ("Pressed Up", "us", writes("Pressed Up")),
                 ("GLUT_KEY_HOME", "us", calls("GLUT_KEY_HOME")),
                 ("specialUp", "de", calls("specialUp"))]
        for query, layout, gives in cases:
            with self.subTest(query):
                want = {other: sorted({code for code, levels in sweep(other).items()
                                       for level, row in levels.items()
                                       if gives(other, code, level, row)})
                        for other in DATA["keymaps"]}
                self.assertTrue(want[layout], "the data has no key for %r" % query)
                self.open("#%s/x11" % layout)
                box = self.driver.find_element(By.ID, "search")
                box.send_keys(query)
                self.wait(lambda: self.lit() == want[layout], "the keys of %r lit" % query)
                listed = self.driver.execute_script("""
                    const out = {};
                    for (const a of document.querySelectorAll("#results a")) {
                      const [layout, , code] = a.hash.slice(1).split("/").map(decodeURIComponent);
                      (out[layout] = out[layout] || []).push(Number(code));
                    }
                    return out;""")
                self.assertEqual({k: sorted(set(v)) for k, v in listed.items()},
                                 {k: v for k, v in want.items() if v})

    def answers(self):
        """The search's answer: [its sentences, [keycode, level, named row's
        place, cell] of each key and row shown on the chosen column, the
        findings shown, and what it says of the rest]."""
        return self.driver.execute_script(self.CELL + """
            const answers = document.getElementById("answers");
            const text = selector => [...answers.querySelectorAll(selector)]
                .map(e => e.textContent);
            const items = [...answers.querySelectorAll("#answer-table tbody tr[data-level], " +
                                                        "#answer-table tbody tr[data-row]")]
                .map(tr => [tr.dataset.code ? Number(tr.dataset.code) : null,
                            tr.dataset.level || null,
                            tr.dataset.row ? Number(tr.dataset.row) : null,
                            cell(tr.querySelector("td"))]);
            return [text(".said"), items, text(".finding"), text("#answer-table + p")];""")

    def answered(self, query):
        """Waits for the answer to the query, read when its layout's keys
        are lit too."""
        self.wait(lambda: self.driver.execute_script(
            "return document.getElementById('answers').dataset.query") == query,
            "the answer to %r" % query)
        return self.answers()

    def test_search_answers_with_the_chosen_column_s_cells_and_links_them(self):
        self.open("#us/x11")
        for query, layout, desktop, gives, syms, rows, said in SEARCHES:
            with self.subTest(query):
                named = [r for r in DATA["rows"] if r["layout"] == layout and r["group"] != "sweep"]
                # The choice followed from the address, the last query with it.
                self.driver.execute_script("location.hash = arguments[0]",
                                           "#%s/%s" % (layout, desktop))
                self.answered("")
                self.wait(lambda: self.driver.find_element(By.ID, "keyboard")
                          .get_attribute("data-desktop") == desktop, "the column's keyboard")
                self.driver.find_element(By.ID, "search").send_keys(query)
                sentences, shown, shown_findings, rest = self.answered(query)
                self.assertTrue(shown, "no key or row shown for %r" % query)
                for code, level, n, got in shown:
                    row = sweep(layout)[code][level] if n is None else named[n]
                    self.assertTrue(gives(row), "%r found %s: %s" % (query, row["name"], got))
                    self.assertEqual(got, expected(row, desktop), row["name"])
                found = [sweep(layout)[code][level] if n is None else named[n]
                         for code, level, n, _ in shown]
                want = [r for sym in syms for r in swept_as(layout, sym)[:1]] + \
                    [named_row(layout, name) for name in rows]
                for row in want:
                    self.assertIn(row, found, "%r: %s not shown" % (query, row["name"]))
                for words in said:
                    self.assertTrue(any(words in sentence for sentence in sentences),
                                    "%r: %r not in %s" % (query, words, sentences))
                # Found by the query's words, or by those GLUT's name stands for.
                words = [query] + page.GLUT_NAMES.get(query, [None, [], []])[2]
                for text in shown_findings:
                    self.assertTrue(any(w.lower() in text.lower() for w in words), text)
                # The address holds the query, and opened shows the same answer.
                address = self.hash()
                self.assertEqual(address.split("/")[:2], ["#" + layout, desktop])
                self.assertEqual(address.split("/")[-1],
                                 "q=" + urllib.parse.quote(query, safe="-_.!~*'()"))
                answer = [sentences, shown, shown_findings, rest]
                self.driver.refresh()
                self.assertEqual(self.answered(query), answer)
                self.assertEqual(self.driver.find_element(By.ID, "search").get_attribute("value"),
                                 query)

    def test_findings_and_named_rows_found_by_their_words(self):
        for query, layout in (("dead key", "de"), ("repeat", "us")):
            with self.subTest(query):
                self.open("#%s/x11/q=%s" % (layout, urllib.parse.quote(query)))
                _, shown, found, _ = self.answered(query)
                with_words = [headline for headline, rest in
                              (page_text(h) for h in findings.statements(DATA))
                              if re.search(r"\b" + query, headline + " " + rest, re.I)]
                self.assertTrue(with_words, "no finding has %r" % query)
                self.assertEqual([f for f in found if any(f.startswith("A finding: " + h)
                                                          for h in with_words)], found)
                self.assertEqual(len(found), len(with_words))

    def test_an_answer_leads_on_to_every_desktop_s_cells(self):
        row = named_row("de", "AltGr+e: €")
        key = swept_as("de", "EuroSign")[0]
        for desktop in ("x11", "wine-3.8.0"):
            with self.subTest(desktop):
                self.open("#de/%s/q=AltGr%%2Be" % desktop)
                self.answered("AltGr+e")
                # A named row's expander: every listed column's cells under it.
                self.driver.find_element(
                    By.CSS_SELECTOR, "#answer-table tr[data-row] details.every summary").click()
                cells = lambda: self.driver.execute_script(self.CELL + """
                    const out = {};
                    for (const tr of document.querySelectorAll(".every-table tr"))
                      out[tr.dataset.desktop] = cell(tr.querySelector("td"));
                    return out;""")
                self.wait(lambda: cells(), "every desktop's cells")
                self.assertEqual(cells(), {c: expected(row, c) for c in listed(desktop)})
                # A key's button: its details, every desktop's, as choosing it does.
                self.driver.find_element(
                    By.CSS_SELECTOR, '#answer-table tr[data-code="%d"] button' % key["keycode"]
                ).click()
                self.wait_chosen(key["keycode"])
                self.assertEqual(self.details()[desktop]["AltGr"], expected(key, desktop))
                self.assertTrue(self.hash().endswith("/%d/q=AltGr%%2Be" % key["keycode"]),
                                self.hash())

    def test_questions_found_by_their_words_show_their_answer(self):
        # A question as atlas.questions gives them, its answer a row's cell.
        row = named_row("us", "Shift+Tab")
        cell = atlas_data.cell(DATA, row, "x11")
        question = {"id": "shift-tab", "question": "What does Shift+Tab give on X?",
                    "sources": [{"title": "xev", "url": "https://example.org/xev"}],
                    "words": ["shift+tab", "iso_left_tab"],
                    "answer": [{"text": "vostrel writes %r." % cell, "rows": [row["name"]],
                                "columns": ["x11"]}]}
        # "shift tab" is one sign off Shift+Tab, a word of the question.
        for query, shows in (("Shift+Tab", True), ("ISO_Left_Tab", True),
                             ("shift tab", True), ("ctrl+s", False), ("Escape", False)):
            with self.subTest(query):
                self.open("#us/x11")
                self.driver.execute_script("ATLAS.questions = [arguments[0]]", question)
                self.driver.find_element(By.ID, "search").send_keys(query)
                self.answered(query)
                shown = self.driver.execute_script("""
                    return [...document.querySelectorAll("#answers .question")].map(q =>
                        [q.querySelector("h3").textContent, q.querySelector("p").textContent,
                         [...q.querySelectorAll("a")].map(a => a.href)]);""")
                self.assertEqual(shown, [[question["question"],
                                          "vostrel writes %r. Rows: %s; on x11." % (
                                              cell, row["name"]),
                                          ["https://example.org/xev"]]] if shows else [])

    def test_search_answers_within_a_tenth_of_a_second_of_the_keystroke(self):
        # Few hits and the most: every key of every layout calls keyboard.
        times = {}
        self.open("#de/x11")
        box = self.driver.find_element(By.ID, "search")
        # The index loaded by a first search, then each query typed.
        box.send_keys("x")
        self.answered("x")
        for query in ("Shift+Tab", "113", "dead key", "glutKeyboardFunc", "Backspase"):
            with self.subTest(query):
                # Emptied as a user does, by an input event.
                self.driver.execute_script(
                    "arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", box)
                self.answered("")
                self.driver.execute_script("performance.clearMeasures('search-answer')")
                box.send_keys(query)
                self.answered(query)
                times[query] = self.driver.execute_script(
                    "return performance.getEntriesByName('search-answer').map(m => m.duration)")
                self.assertEqual(len(times[query]), len(query), "one answer a keystroke")
                self.assertLess(times[query][-1], SEARCH_WITHIN_MS)
        print("search answered after %s ms" % "; ".join(
            "%s: %.0f" % (q, t[-1]) for q, t in times.items()), file=sys.stderr)

    def test_the_fragment_opens_a_choice_and_follows_every_one(self):
        self.open("#fr/sway/24")
        self.wait_chosen(24)
        self.assertEqual([Select(self.driver.find_element(By.ID, name)).first_selected_option
                          .get_attribute("value") for name in ("layout", "desktop")],
                         ["fr", "sway"])
        self.assertIn("Keycode 24", self.driver.find_element(By.CSS_SELECTOR, "#details h2").text)
        Select(self.driver.find_element(By.ID, "desktop")).select_by_value("wine")
        self.wait(lambda: self.hash() == "#fr/wine/24", "the desktop in the fragment")
        self.driver.find_element(By.CSS_SELECTOR, '#keyboard .key[data-code="38"]').click()
        self.wait(lambda: self.hash() == "#fr/wine/38", "the key in the fragment")
        Select(self.driver.find_element(By.ID, "layout")).select_by_value("us(dvorak)"
                                                                          if "us(dvorak)" in
                                                                          DATA["keymaps"] else "gr")
        self.wait(lambda: re.fullmatch(r"#(us\(dvorak\)|gr)/wine", self.hash()),
                  "the layout in the fragment")
        self.driver.execute_script("location.hash = '#de/x11/48'")
        self.wait_chosen(48)
        self.assertEqual(Select(self.driver.find_element(By.ID, "layout"))
                         .first_selected_option.get_attribute("value"), "de")

    def test_every_layout_loads_and_nothing_leaves_the_machine(self):
        self.open("#us/x11/24")
        for layout in atlas_data.layouts(DATA):
            Select(self.driver.find_element(By.ID, "layout")).select_by_value(layout)
            self.wait(lambda: self.driver.find_element(By.ID, "keyboard")
                      .get_attribute("data-layout") == layout, layout)
        self.driver.find_element(By.ID, "search").send_keys("a")
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, "#results li"), "results")
        urls = self.requests()
        self.assertTrue(any(url.endswith("/atlas/search.js") for url in urls), urls)
        self.assertEqual([u for u in urls if not u.startswith(("file:", "data:", "about:"))], [])

    def test_the_keyboard_shows_within_a_second_with_only_its_layout_loaded(self):
        times = []
        for _ in range(3):
            self.requests()
            self.open("#de/x11")
            times.append(self.driver.execute_script(
                "return performance.getEntriesByName('keyboard-shown')[0].startTime"))
            self.assertEqual([u for u in self.requests() if "/atlas/" in u and
                              not u.endswith("/atlas/de.js")], [], "more than de's data loaded")
        print("keyboard shown after %s ms" % ", ".join("%.0f" % t for t in times),
              file=sys.stderr)
        self.assertLess(min(times), SHOWN_WITHIN_MS)


# Keys typed into the live panel, as WebDriver types them (a US keyboard):
# the layout picked, the modifier held around the key, the key, and the
# keycode and sweep level the panel compares them as.
LIVE_KEYS = [
    ("us", None, "a", 38, "alone"),
    ("us", Keys.SHIFT, "a", 38, "Shift"),
    ("us", Keys.CONTROL, "a", 38, "Ctrl"),
    ("us", None, Keys.ESCAPE, 9, "alone"),
    ("us", None, Keys.BACKSPACE, 22, "alone"),
    ("us", None, Keys.TAB, 23, "alone"),
    ("us", None, Keys.ARROW_UP, 111, "alone"),
    ("us", None, Keys.F1, 67, "alone"),
    ("us", Keys.SHIFT, "1", 10, "Shift"),
    # Where the layout picked is not the keyboard's, the lines differ.
    ("de", None, "y", 29, "alone"),
]


class LivePanel(InChromium):
    """The page's live panel runs vostrel and the probe in this browser:
    keys typed into it show the lines and calls the atlas's column of the
    browser holds for them, the key is chosen on the keyboard, and the
    panel says whether they agree; from a file and from a web server.
    Chromium here; WebKit below."""

    LIVE_COLUMN = "chromium"
    SIZE = (1200, 900)

    @staticmethod
    def release_masks_aside(calls):
        """GLUT's calls as said, the way they are compared with the atlas's:
        as they are here."""
        return calls

    def centered(self, element_id):
        """The element, scrolled to the middle of the window."""
        element = self.driver.find_element(By.ID, element_id)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        return element

    def click_frame(self):
        ActionChains(self.driver).move_to_element(self.centered("live-frame")).click().perform()

    def start_panel(self, page, fragment):
        self.driver.get("about:blank")
        self.requests()
        self.driver.get(page + fragment)
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, "#keyboard .key"),
                  "the keyboard")
        self.centered("live-start").click()
        state = self.driver.find_element(By.ID, "live-state")
        self.wait(lambda: "click their canvas" in state.text, "the programs to run")
        self.click_frame()
        self.wait(lambda: "Keys go to vostrel" in state.text, "the canvas to take the keys")

    def pick_layout(self, layout):
        Select(self.driver.find_element(By.ID, "layout")).select_by_value(layout)
        self.wait(lambda: self.driver.execute_script(
            "return document.getElementById('keyboard').dataset.layout") == layout, layout)
        # The picker took the focus: the keys go to the canvas again.
        self.click_frame()

    def type_stroke(self, modifier, key):
        """Types the key (with the modifier held around it); returns what
        the log shows for the stroke, [event, vostrel's lines, GLUT's calls]
        a row, and the panel's verdict."""
        before = self.driver.execute_script(
            "return document.querySelectorAll('#live-log tbody tr').length")
        actions = ActionChains(self.driver)
        if modifier:
            actions.key_down(modifier).send_keys(key).key_up(modifier)
        else:
            actions.send_keys(key)
        actions.perform()
        self.wait(lambda: self.driver.execute_script(
            "return document.querySelector('#live-log tbody tr:last-child.stroke-end') !== null"
            " && document.querySelectorAll('#live-log tbody tr').length > arguments[0]",
            before), "the stroke in the log")
        agree = self.driver.find_element(By.ID, "live-agree")
        self.wait(lambda: agree.find_elements(By.CSS_SELECTOR, "[data-agrees]"), "a verdict")
        rows = self.driver.execute_script("""
            return [...document.querySelectorAll('#live-log tbody tr')].slice(arguments[0])
                .map(tr => [...tr.cells].map(td => [...td.querySelectorAll('code')]
                    .map(c => c.textContent)));""", before)
        verdict = [span.get_attribute("data-agrees")
                   for span in agree.find_elements(By.CSS_SELECTOR, "[data-agrees]")]
        return rows, verdict, agree.text

    def expected(self, layout, code, level):
        """vostrel's lines and GLUT's calls as the page shows them for the
        atlas's cell, the pointer's place in vostrel's lines left as a
        pattern."""
        row = sweep(layout)[code][level]
        wrote = atlas_data.cell(DATA, row, self.LIVE_COLUMN)
        made = atlas_data.glut_cell(DATA, row, self.LIVE_COLUMN)
        lines = [re.escape(atlas_text.escaped(line)).replace(
            re.escape(DATA["positions"][self.LIVE_COLUMN]), r"\(\d+,\d+\)")
            for line in wrote.splitlines(keepends=True)]
        return lines, [glut.said(call) for call in glut.calls(made)]

    def check_strokes(self, page, keys):
        self.start_panel(page, "#us/x11")
        layout = "us"
        for typed_layout, modifier, key, code, level in keys:
            with self.subTest(layout=typed_layout, key=key, level=level):
                if typed_layout != layout:
                    self.pick_layout(typed_layout)
                    layout = typed_layout
                rows, verdict, said = self.type_stroke(modifier, key)
                wrote = [line for row in rows for line in row[1]]
                made = [line for row in rows for line in row[2]]
                lines, calls = self.expected(layout, code, level)
                agrees = layout == "us"
                self.assertEqual(len(wrote) == len(lines) and all(
                    re.fullmatch(want, got) for want, got in zip(lines, wrote)), agrees,
                    "vostrel's lines %s, the atlas's %s" % (wrote, lines))
                same_calls = made == calls
                self.assertEqual(self.release_masks_aside(made) ==
                                 self.release_masks_aside(calls), agrees,
                                 "GLUT's calls %s, the atlas's %s" % (made, calls))
                self.assertEqual(verdict, [str(agrees).lower(), str(same_calls).lower()], said)
                self.assertIn("Keycode %d %s on" % (code, level), said)
                if not agrees:
                    self.assertIn("pick your layout", said)
                self.assertEqual(self.driver.execute_script(
                    "return [...document.querySelectorAll('#keyboard .key.chosen')]"
                    ".map(k => +k.dataset.code)"), [code])

    def test_keys_typed_show_and_agree_with_the_browser_s_column_from_a_file(self):
        self.check_strokes(browser.PAGE, LIVE_KEYS)
        fetched = self.requests()
        with self.subTest("nothing fetched from elsewhere"):
            if fetched is None:
                self.skipTest(self.no_request_log)
            # The programs' WebAssembly is in their scripts, as a data: URL.
            self.assertEqual([url[:80] for url in fetched if not url.startswith(
                (browser.DOCS.as_uri(), "data:application/octet-stream;base64,"))], [],
                "fetched from elsewhere")
            self.assertIn(browser.DOCS.as_uri() + "/live/vostrel.js", fetched)

    def test_from_a_web_server_too(self):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler,
                                    directory=str(browser.DOCS))
        handler.log_message = lambda *args: None
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 10)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.check_strokes("http://127.0.0.1:%d/index.html" % server.server_address[1],
                           LIVE_KEYS[:2])

    MEASURED = "measured in Chromium"

    def line_times(self, measure, typed, chosen):
        """The measure's durations for each key typed, one at a time: the
        next once the last is over (chosen(key) true) and painted, as when
        keys are typed by a person, whose keys come tens of milliseconds
        apart."""
        for n, key in enumerate(typed):
            ActionChains(self.driver).send_keys(key).perform()
            self.wait(lambda: self.driver.execute_script(
                "return performance.getEntriesByName(arguments[0]).length", measure) > n
                and chosen(key), "the line of %r" % key)
            self.driver.execute_async_script(
                "requestAnimationFrame(() => setTimeout(arguments[arguments.length - 1]))")
        return self.driver.execute_script(
            "return performance.getEntriesByName(arguments[0]).map(m => m.duration)", measure)

    def test_a_key_s_line_shows_as_soon_as_on_a_bare_page(self):
        if self.MEASURED != "measured in Chromium":
            self.skipTest(self.MEASURED)
        # Timed with nothing else running (browser.timing): beside a busy
        # suite on two cores the panel's heavier page, not its order, made
        # the line 5 to 20 ms late while the bare page's stayed near 1 ms.
        if os.environ.get("VOSTREL_TIMED_ALONE") != "1":
            self.skipTest("timed alone, by browser.timing")
        # Timed with nothing else running (browser.timing): beside a busy
        # suite on two cores the panel's heavier page, not its order, made
        # the line 5 to 20 ms late while the bare page's stayed near 1 ms.
        if os.environ.get("VOSTREL_TIMED_ALONE") != "1":
            self.skipTest("timed alone, by browser.timing")
        # The first key of each, as the programs warm up, is not counted.
        typed = "qwertyuiopasdfg"
        bare = tempfile.TemporaryDirectory()
        self.addCleanup(bare.cleanup)
        with open("%s/index.html" % bare.name, "w", encoding="utf-8") as f:
            f.write(BARE_PAGE % (browser.DOCS / "live" / "frame.html").as_uri())
        codes = {key: code for code, levels in sweep("us").items()
                 for key in [printable(level_sym(levels["alone"]) or "") or ""]
                 if key and key in typed}
        median = lambda times: sorted(times[1:])[len(times) // 2]
        # Rounds of the bare page then the panel, back to back: on a machine
        # that other work keeps busy, one round's pages can get less of it
        # than the other's. Drawing the details before the line costs the
        # panel its bound in every round; so a round that keeps both bounds
        # passes.
        rounds = []
        for _ in range(3):
            self.driver.get("file://%s/index.html" % bare.name)
            self.wait(lambda: self.driver.execute_script("return window.ready") == 2,
                      "the programs to run")
            self.click_frame()
            bare_times = self.line_times("bare-line", typed, lambda key: True)
            self.start_panel(browser.PAGE, "#us/x11")
            # A key is over once it is chosen and its stroke, ended by its
            # release, is compared: the work its release brings comes before
            # the next key, as with a person's keys.
            panel_times = self.line_times("live-line", typed, lambda key: (
                self.driver.execute_script(
                    "return [...document.querySelectorAll('#keyboard .key.chosen')]"
                    ".map(k => +k.dataset.code)") == [codes[key]]
                and self.driver.execute_script(
                    "const rows = document.querySelectorAll('#live-log tbody tr');"
                    "return rows.length > 0 && "
                    "rows[rows.length - 1].classList.contains('stroke-end')")))
            self.assertEqual([len(bare_times), len(panel_times)], [len(typed)] * 2)
            rounds.append((median(panel_times), median(bare_times)))
            print("a key's line after %.2f ms in the panel, %.2f ms on a bare page (medians)"
                  % rounds[-1], file=sys.stderr)
            if rounds[-1][0] < min(LINE_WITHIN_BARE * rounds[-1][1], LINE_WITHIN_MS):
                return
        self.fail("in no round did the panel's line show within %d times the bare page's and "
                  "%d ms: %s" % (LINE_WITHIN_BARE, LINE_WITHIN_MS, ", ".join(
                      "%.2f ms against %.2f ms" % r for r in rounds)))

    def test_the_panel_says_what_it_runs_and_what_f1_does_there(self):
        # F1's own lines (none) are in LIVE_KEYS.
        self.start_panel(browser.PAGE, "#us/x11")
        about = self.driver.find_element(By.ID, "live-about").get_attribute("textContent")
        self.assertIn("built with %s" % gluts.implementation(glut_of(self.LIVE_COLUMN)["release"]),
                      about)
        self.assertIn("F1 switches nothing here", about)
        self.assertIn("compared with the atlas's column of this browser, %s (%s)" % (
            self.LIVE_COLUMN, glut_of(self.LIVE_COLUMN)["browser"]), about)


class LivePanelWebKit(LivePanel):
    """The same in WebKit (MiniBrowser, the WebKitGTK of GNOME Web),
    against the webkit column."""

    LIVE_COLUMN = "webkit"

    @staticmethod
    def release_masks_aside(calls):
        # A modifier's release typed by WebKitWebDriver comes without the
        # modifier's bit, where the X server's has it (Shift+a: the atlas
        # has specialUp GLUT_KEY_SHIFT_L, Shift; WebDriver's gives no mask):
        # the panel says GLUT's calls differ, and they are compared here
        # with that mask left out.
        return [re.sub(r"^(specialUp GLUT_KEY_(SHIFT|CTRL|ALT|SUPER)_[LR]), .*$", r"\1", c)
                for c in calls]

    no_request_log = "WebKitWebDriver keeps no log of requests; Chromium's test checks them"
    MEASURED = "the line's time is measured in Chromium, as the bare page's"

    @classmethod
    def setUpClass(cls):
        if browser.minibrowser() is None:
            raise unittest.SkipTest("no MiniBrowser: libwebkit2gtk-4.1-0 is not installed")
        cls.x = XServer()
        cls.addClassCleanup(cls.x.close)
        cls.driver = browser.start_webkit(cls.x.env)
        cls.addClassCleanup(cls.driver.quit)
        cls.driver.set_window_size(1200, 900)

    def requests(self):
        return None  # no_request_log


if __name__ == "__main__":
    unittest.main()
