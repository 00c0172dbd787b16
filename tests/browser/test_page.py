"""The atlas's page, docs/index.html, opened as a file in headless Chromium:
what it shows for keys is what docs/keys.json holds, keys pressed through
the browser's own input select keys, the search and the URL fragment work,
and it logs no error, fetches nothing from the network and shows the
keyboard within a second."""

import json
import re
import sys
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from atlas import data as atlas_data
from atlas import glut
from atlas import rows as atlas_rows
from atlas import text as atlas_text
from desktops.keymap import printable

from . import browser

DATA = atlas_data.load(str(browser.DOCS / "keys.json"))
WAIT = 20
SHOWN_WITHIN_MS = 1000


def sweep(layout):
    """{keycode: {level: row}} of a layout's sweep."""
    return atlas_data.sweep_levels(DATA, layout)


def expected(row, column):
    """What the details show for a cell: its mark; vostrel's lines, nothing
    or why it is null; and GLUT's calls as a GLUT programmer reads them,
    none or why they are null (None where that is vostrel's reason too)."""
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
    return atlas_data.differs(DATA, row, column), shown, calls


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


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        profile = tempfile.TemporaryDirectory()
        cls.addClassCleanup(profile.cleanup)
        cls.driver = browser.start(profile.name, 1200, 800)
        cls.addClassCleanup(cls.driver.quit)

    def setUp(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def tearDown(self):
        errors = [entry["message"] for entry in self.driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], "the page logged errors")

    def wait(self, condition, what):
        return WebDriverWait(self.driver, WAIT).until(lambda d: condition(), what)

    def open(self, fragment):
        self.driver.get("about:blank")
        self.driver.get(browser.PAGE + fragment)
        self.wait(lambda: self.driver.find_elements(By.CSS_SELECTOR, "#keyboard .key"),
                  "the keyboard")

    def chosen(self):
        keys = self.driver.find_elements(By.CSS_SELECTOR, "#keyboard .key.chosen")
        return [int(k.get_attribute("data-code")) for k in keys]

    def hash(self):
        return self.driver.execute_script("return location.hash")

    def wait_chosen(self, code):
        self.wait(lambda: self.chosen() == [code], "keycode %d chosen" % code)

    def details(self):
        """{desktop: {level: (marked, lines or words)}} as the details table shows them."""
        return self.driver.execute_script("""
            const out = {};
            for (const tr of document.querySelectorAll("#detail-table tbody tr")) {
              const levels = out[tr.dataset.desktop] = {};
              const shown = box => {
                if (!box) return null;
                const lines = [...box.querySelectorAll("code")].map(c => c.textContent);
                return lines.length ? lines : box.querySelector(".why, em").textContent;
              };
              for (const td of tr.querySelectorAll("td")) {
                for (const level of td.dataset.level.split(" "))
                  levels[level] = [Boolean(td.querySelector(".mark")),
                                   shown(td.querySelector(".vostrel")),
                                   shown(td.querySelector(".glut"))];
              }
            }
            return out;""")

    def test_details_show_every_desktop_as_the_data_holds_it(self):
        for layout, desktop, code in chosen_keys():
            with self.subTest(layout=layout, desktop=desktop, code=code):
                self.open("#%s/%s/%d" % (layout, desktop, code))
                self.wait(lambda: self.driver.find_elements(By.ID, "detail-table"), "details")
                want = {c: {level: list(expected(row, c)) for level, row in
                            sweep(layout)[code].items()} for c in DATA["desktops"]}
                self.assertEqual(self.details(), want)
                marked = self.driver.find_element(
                    By.CSS_SELECTOR, '#keyboard .key[data-code="%d"]' % code)
                self.assertEqual("differs" in marked.get_attribute("class").split(),
                                 any(atlas_data.differs(DATA, row, desktop)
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
                self.assertEqual(said, {c: locales.get(c) for c in DATA["desktops"]})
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
        options = [o.text for o in Select(self.driver.find_element(By.ID, "desktop")).options]
        self.assertIn("wine, in the layout's own locale", options)
        self.assertIn("wine-1252, in en_US.UTF-8 (code page 1252)", options)
        self.assertIn("x11", options)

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

    def requests(self):
        return [json.loads(entry["message"])["message"]["params"]["request"]["url"]
                for entry in self.driver.get_log("performance")
                if '"Network.requestWillBeSent"' in entry["message"]]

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


if __name__ == "__main__":
    unittest.main()
