"""The questions GLUT programmers ask about the keyboard, each with the
public report where it was asked, answered by desktop and GLUT from the
cells of docs/keys.json that show it. An answer the cells no longer give
stops the rendering with an AssertionError that names its question, as a
finding that no longer holds does: its words are then rewritten here.

questions.answered(atlas) is the list docs/questions.md and the page draw:
{"id", "question", "sources": [{"title", "url"}], "words": [search words],
"answer": [{"text", "rows": [row names], "columns": [columns]}]}."""

import re

from atlas import glut
from atlas.data import cell, glut_cell, glut_of
from atlas.findings import focus as focus_finding
from atlas.findings import modes
from atlas.findings.common import Gone, wine_said
from atlas.gluts import WIN32, implementation, repeat_switch
from atlas.rows import REPEATS_BY_CHANCE
from atlas.text import escaped

PRESS = re.compile(r"Pressed key : ")


def column_said(atlas, column):
    """A column as the answers name it: a Win32 column is Windows under Wine
    and its version, never Windows alone."""
    if glut_of(atlas, column)["backend"] == WIN32:
        return "%s (Windows under %s)" % (column, wine_said(atlas))
    return column


def where(atlas, columns):
    if not columns:
        return "no desktop"
    return ", ".join(column_said(atlas, column) for column in columns)


def find(atlas, layout, name):
    for row in atlas["rows"]:
        if row["layout"] == layout and row["name"] == name and not row.get("env"):
            return row
    raise Gone("no row %r on %s" % (name, layout))


def expect(holds, why):
    if not holds:
        raise AssertionError(why)


def calls(atlas, row, column):
    """GLUT's calls for the row on the column, each said, or None where the
    cell is null; lines that are no call of the probe's as they are."""
    text = glut_cell(atlas, row, column)
    if text is None:
        return None
    try:
        return tuple(glut.said(call) for call in glut.calls(text))
    except ValueError:
        return tuple(escaped(line) for line in text.splitlines())


def raw_calls(atlas, row, column):
    text = glut_cell(atlas, row, column)
    return None if text is None else glut.calls(text)


def grouped(atlas, row, read):
    """{what read gives: [columns]} over the columns where it is not None,
    most columns first."""
    groups = {}
    for column in atlas["desktops"]:
        value = read(atlas, row, column)
        if value is not None:
            groups.setdefault(value, []).append(column)
    return dict(sorted(groups.items(), key=lambda item: -len(item[1])))


def columns_where(atlas, row, test, read=raw_calls):
    return [column for column in atlas["desktops"]
            if read(atlas, row, column) is not None and test(read(atlas, row, column))]


def answer(text, rows, columns):
    return {"text": text, "rows": [row["name"] for row in rows], "columns": list(columns)}


def label(row):
    """A row as an answer names it: its said, and what it sets."""
    env = ", ".join("%s=%s" % item for item in sorted(row.get("env", {}).items()))
    return row["said"] + (" (%s)" % env if env else "")


def measured(finding, atlas, rows):
    """A finding as the first answer to its question, over the columns
    where its rows have GLUT's calls: it checks what it says, and raises
    Gone when the cells no longer show it."""
    columns = [c for c in atlas["desktops"] if any(glut_cell(atlas, r, c) is not None
                                                   for r in rows)]
    text = finding(atlas).replace("**", "")
    # The finding names columns bare: here a Win32 one says it ran under Wine.
    win32 = sorted((c for c in atlas["desktops"] if glut_of(atlas, c)["backend"] == WIN32),
                   key=len, reverse=True)
    if win32:
        text = re.sub(r"(?<![\w-])(%s)(?![\w-])" % "|".join(map(re.escape, win32)),
                      lambda found: column_said(atlas, found.group(1)), text)
    return answer(text, rows, columns)


def by_calls(atlas, rows):
    """What GLUT called for each row, the columns that called the same
    together."""
    out = []
    for row in rows:
        for said, columns in grouped(atlas, row, calls).items():
            out.append(answer("%s: %s on %s." % (
                label(row), " ".join("`%s`" % c for c in said) or "no call",
                where(atlas, columns)), [row], columns))
    return out


def pressed(callback, key=None):
    """A test of a cell's calls: a press of that callback (with that key)."""
    return lambda made: any(c == callback and key in (None, k) for c, k, _ in made)


def source(title, url):
    return {"title": title, "url": url}


def rows_where(atlas, test):
    return [row for row in atlas["rows"] if test(row)]


KEY_AND_CHARACTER = source("glutKeyboardUpFunc conflating key and character events (freeglut's "
                  "tracker)", "https://github.com/freeglut/freeglut/issues/64")
KEYBOARD_FUNC_KEYS = source("Scroll Lock and other keys not triggering for glutKeyboardFunc "
                   "(freeglut's tracker)", "https://github.com/freeglut/freeglut/issues/115")
MODIFIERS_DOC = source("docs: document modifier keys as special-key callbacks (freeglut "
                       "extension) (freeglut's tracker)",
                       "https://github.com/freeglut/freeglut/pull/283")
GET_MODIFIERS = source("glutGetModifiers(3GLUT), GLUT's manual page",
                       "https://gsp.com/cgi-bin/man.cgi?section=3GLUT&topic=glutGetModifiers")
OUTSIDE = source("freeglut glutGetModifiers() called outside an input callback (openantz's "
                 "tracker)", "https://github.com/openantz/antz/issues/17")


def special_keys(atlas):
    headers = atlas.get("glut_headers")
    expect(headers, "keys.json has no GLUT headers' values: measure again")
    by_set = {}
    for release, found in headers.items():
        by_set.setdefault(tuple(sorted(found["keys"].items(), key=lambda kv: kv[1])),
                          []).append(release)
    out = []
    for keys, releases in by_set.items():
        columns = [c for c in atlas["desktops"] if glut_of(atlas, c)["release"] in releases]
        out.append(answer("%s: %s (from %s)." % (
            ", ".join(implementation(r) for r in releases), ", ".join("%s %d" % kv for kv in keys),
            "; ".join(headers[r]["from"] for r in releases)), [], columns))
    every = {}
    for found in headers.values():
        every.update(found["keys"])
    control = sorted((v, n) for n, v in every.items() if v < 0x20)
    printable = sorted((v, n) for n, v in every.items() if 0x20 < v < 0x7f)
    expect(control and printable, "no GLUT's special key has a character's byte any longer")
    lead = ("The special callback's codes and the keyboard callback's bytes overlap: %s %d to "
            "%s %d are the bytes of Ctrl+%s to Ctrl+%s; %s %d to %s %d are %s to %s. A program "
            "that keeps both callbacks' keys in one variable cannot tell them apart. Each "
            "GLUT's headers, as the atlas read them:" % (
                control[0][1], control[0][0], control[-1][1], control[-1][0],
                chr(control[0][0] + 64), chr(control[-1][0] + 64), printable[0][1],
                printable[0][0], printable[-1][1], printable[-1][0],
                glut.character(printable[0][0]), glut.character(printable[-1][0])))
    # The codes a program keeping both callbacks' keys in one variable
    # cannot tell apart, as x11 called them.
    keyboard, special = {}, {}
    for row in atlas["rows"]:
        if row["layout"] != "us" or row.get("env"):
            continue
        for callback, key, _ in raw_calls(atlas, row, "x11") or ():
            into = keyboard if callback == "keyboard" else special if callback == "special" \
                else None
            if into is not None:
                into.setdefault(key, row)
    both = sorted(set(keyboard) & set(special))
    expect(112 in both, "on x11 no character has GLUT_KEY_SHIFT_L's 112 any longer")
    out.append(answer("On x11 these came through both callbacks: %s." % "; ".join(
        "%d, %s for %s and %s for %s" % (key, glut.key_name("special", key), special[key]["said"],
                                         glut.character(key), keyboard[key]["said"])
        for key in both), [r for key in both for r in (special[key], keyboard[key])], ["x11"]))
    return {
        "id": "special-keys",
        "question": "Which GLUT_KEY_ codes does each GLUT define, and which of them equal a "
                    "character's byte?",
        "sources": [source("Glut Keys? (OpenGL.org discussion boards)",
                           "https://www.opengl.org/discussion_boards/archive/index.php/"
                           "t-126694.html?s=9d4dbf6ae26f4116ba6b67cd452c6002"), KEYBOARD_FUNC_KEYS],
        "words": ["glut_key", "special key", "glutspecialfunc", "key code", "GLUT_KEY_SHIFT_L",
                  "112", "ascii"],
        "answer": [answer(lead, [], [])] + out}


def modifier_bits(atlas):
    headers = atlas.get("glut_headers", {})
    expect(headers, "keys.json has no GLUT headers' values: measure again")
    by_bits = {}
    for release, found in headers.items():
        by_bits.setdefault(tuple(sorted(found["modifiers"].items(), key=lambda kv: kv[1])),
                           []).append(release)
    out = [answer("%s: %s." % (", ".join(implementation(r) for r in releases),
                               ", ".join("%s %d" % kv for kv in bits)), [],
                  [c for c in atlas["desktops"] if glut_of(atlas, c)["release"] in releases])
           for bits, releases in by_bits.items()]
    caps = find(atlas, "us", "CapsLock on: a letter")
    num = find(atlas, "us", "NumLock on: a letter")
    shift = columns_where(atlas, caps, lambda made: made and made[0][2] & 1)
    super_ = columns_where(atlas, num, lambda made: made and made[0][2] & 8)
    expect("x11" in shift, "on x11 Caps Lock no longer sets GLUT_ACTIVE_SHIFT")
    expect("x11" in super_, "on x11 NumLock no longer sets bit 8")
    lead = [answer("Caps Lock sets GLUT_ACTIVE_SHIFT, as GLUT's manual says, on %s; not on the "
                   "others." % where(atlas, shift), [caps], shift),
            answer("NumLock sets 8, freeglut's GLUT_ACTIVE_SUPER, on %s: freeglut on X reads "
                   "X's Mod2, NumLock's modifier, as Super." % where(atlas, super_), [num],
                   super_)]
    return {
        "id": "modifier-bits",
        "question": "Which bits can glutGetModifiers return, and do Caps Lock or NumLock set "
                    "any?",
        "sources": [GET_MODIFIERS,
                    source("add CapsLock detection (qooxdoo's tracker: a lock in the "
                           "modifiers breaks a check that none is held)",
                           "https://github.com/qooxdoo/qooxdoo/pull/9706")],
        "words": ["glutgetmodifiers", "GLUT_ACTIVE_SHIFT", "GLUT_ACTIVE_SUPER", "caps lock",
                  "numlock", "mask"],
        "answer": lead + out + by_calls(atlas, [caps, num])}


def modifiers_when(atlas):
    row = find(atlas, "us", "Shift alone")

    def masks(atlas, row, column):
        made = raw_calls(atlas, row, column)
        return tuple(mask for _, _, mask in made) if made and len(made) == 2 else None

    groups = grouped(atlas, row, masks)
    before = groups.get((0, 1), [])
    after = groups.get((1, 0), [])
    expect("x11" in before, "on x11 Shift's own press and release masks are not 0 and 1")
    expect("wine" in after, "on wine Shift's own press and release masks are not 1 and 0")
    lead = [answer("The state before the event on %s: Shift's own press has no Shift bit, its "
                   "release has it (X gives a key's event the state from before it)."
                   % where(atlas, before), [row], before),
            answer("The state after the event on %s: Shift's press has the bit, its release "
                   "not." % where(atlas, after), [row], after)]
    rows = [row, find(atlas, "us", "a released after Shift"),
            find(atlas, "us", "Shift then a pressed, Shift released first")]
    return {
        "id": "modifiers-when",
        "question": "Is glutGetModifiers the state before a key's event or after it?",
        "sources": [GET_MODIFIERS, KEY_AND_CHARACTER],
        "words": ["glutgetmodifiers", "before", "after", "shift release", "modifier state"],
        "answer": lead + by_calls(atlas, rows)}


def release_character(atlas):
    rows = [find(atlas, "us", name) for name in (
        "Shift then a pressed, Shift released first", "a then Shift pressed, a released first")]
    rows.append(find(atlas, "de", "AltGr then q pressed, AltGr released first"))

    def typed(made):
        return [(c, k) for c, k, _ in made if c.startswith("keyboard")]

    changed = columns_where(atlas, rows[0], lambda made: typed(made) == [
        ("keyboard", 65), ("keyboardUp", 97)])
    expect("x11" in changed and "wine" in changed,
           "on x11 or wine A's release after Shift's is no longer 'a'")
    return {
        "id": "release-character",
        "question": "Why does the key-up callback get another character than the key's press "
                    "('A' pressed, 'a' released)?",
        "sources": [KEY_AND_CHARACTER,
                    source("glutKeyboardUpFunc(3GLUT), GLUT's manual page",
                           "https://gsp.com/cgi-bin/man.cgi?section=3GLUT&topic="
                           "glutKeyboardUpFunc")],
        "words": ["glutkeyboardupfunc", "keyboardup", "release", "shift released", "uppercase"],
        "answer": [answer("A release's character is what the key gives when it comes up: with "
                          "Shift let go first, 'A' is pressed and 'a' released, on %s. A "
                          "program that counts keys held by their character loses that one."
                          % where(atlas, changed), rows[:1], changed)]
        + by_calls(atlas, rows)}


def modifiers_outside(atlas):
    rows = rows_where(atlas, lambda r: "outside" in r["name"] and "callback" in r["name"]
                      or "VOSTREL_PROBE_OUTSIDE" in r.get("env", {}))
    out = [measured(modes.modifiers_outside, atlas, rows)] + by_calls(atlas, rows)
    return {
        "id": "modifiers-outside",
        "question": "What does glutGetModifiers give when called outside a keyboard, special "
                    "or mouse callback?",
        "sources": [OUTSIDE, GET_MODIFIERS],
        "words": ["glutgetmodifiers", "outside", "input callback", "warning"],
        "answer": out}


def ignore_key_repeat(atlas):
    reported = find(atlas, "us", "a held, repeats reported")
    ignored = find(atlas, "us", "a held, repeats ignored (F1 before and after)")

    def presses(atlas, row, column):
        text = cell(atlas, row, column)
        return None if text is None else len(PRESS.findall(text))

    once = columns_where(atlas, ignored, lambda n: n == 1, presses)
    again = columns_where(atlas, ignored, lambda n: n > 1, presses)
    lifts = columns_where(atlas, reported, lambda made: sum(
        c == "keyboardUp" for c, _, _ in made) > 1)
    expect("x11" in once and "wine" in once, "a held a no longer comes once on x11 and wine "
           "with repeats ignored")
    expect("x11" in lifts, "on x11 the repeats no longer come as releases and presses")
    none = [c for c in again if not repeat_switch(glut_of(atlas, c)["release"])]
    chance = [c for c in again if c not in none]
    expect(all(c in REPEATS_BY_CHANCE for c in chance),
           "repeats come through glutIgnoreKeyRepeat on %s, not by chance" % chance)
    return {
        "id": "ignore-key-repeat",
        "question": "Does glutIgnoreKeyRepeat stop a held key's repeats, and how do repeats "
                    "look without it?",
        "sources": [source("GLUT.perWindowKeyRepeat $= GLUT.PerWindowKeyRepeatOff (the "
                           "Haskell GLUT binding's tracker: keys still repeat)",
                           "https://github.com/haskell-opengl/GLUT/issues/8"),
                    source("make x11 keyboard repeat detectable (glutin's tracker: X sends a "
                           "release before each repeated press)",
                           "https://github.com/rust-windowing/glutin/pull/35"),
                    source("glutIgnoreKeyRepeat(3GLUT), GLUT's manual page",
                           "https://gsp.com/cgi-bin/man.cgi?section=3GLUT&topic="
                           "glutIgnoreKeyRepeat")],
        "words": ["glutignorekeyrepeat", "repeat", "held", "auto repeat", "keyboardup"],
        "answer": [
            answer("With repeats ignored (vostrel's F1 calls glutIgnoreKeyRepeat), a held a "
                   "comes once on %s." % where(atlas, once), [ignored], once),
            answer("Its repeats still come on %s: Emscripten's GLUT has no "
                   "glutIgnoreKeyRepeat." % where(atlas, none), [ignored], none),
            answer("Some of them come on %s: the original GLUT on X drops a repeat only when "
                   "the repeat's press is queued already, so how many come is a matter of "
                   "timing." % where(atlas, chance), [ignored], chance),
            answer("Not ignored, each repeat comes as a release and a press (keyboardUp, "
                   "then keyboard) on %s; elsewhere as presses alone, one release at the end."
                   % where(atlas, lifts), [reported], lifts)] + by_calls(atlas, [reported])}


def set_key_repeat(atlas):
    rows = rows_where(atlas, lambda r: "glutSetKeyRepeat" in r["name"]
                      or "VOSTREL_PROBE_KEY_REPEAT" in r.get("env", {}))
    out = [measured(modes.repeat_modes, atlas, rows)] + by_calls(atlas, rows)
    return {
        "id": "set-key-repeat",
        "question": "What does glutSetKeyRepeat(GLUT_KEY_REPEAT_OFF) do, to the program and to "
                    "the desktop around it?",
        "sources": [source("mlx_do_key_autorepeatoff persists on machine (minilibx's tracker: "
                           "X's auto-repeat switched off outlives the program)",
                           "https://github.com/42paris/minilibx-linux/issues/49"),
                    source("glutSetKeyRepeat(3GLUT), GLUT's manual page",
                           "http://www.dei.isep.ipp.pt/~matos/cg/docs/manual/"
                           "glutSetKeyRepeat.3GLUT.html")],
        "words": ["glutsetkeyrepeat", "GLUT_KEY_REPEAT_OFF", "xautorepeatoff", "repeat"],
        "answer": out}


def shift_tab(atlas):
    row = find(atlas, "us", "Shift+Tab")
    tab = columns_where(atlas, row, pressed("keyboard", 9))
    silent = columns_where(atlas, row, lambda made: not pressed("keyboard")(made))
    expect("x11" in silent, "on x11 Shift+Tab now calls the keyboard callback")
    return {
        "id": "shift-tab",
        "question": "Why does Shift+Tab never reach the keyboard callback?",
        "sources": [source("KeyPressed event not fired with Shift + Tab (SFML's tracker: the "
                           "same X keysym)", "https://github.com/SFML/SFML/issues/826"),
                    source("Added missing Return and Tab keycode support to library_glut.js "
                           "(Emscripten's tracker)",
                           "https://github.com/emscripten-core/emscripten/pull/1982")],
        "words": ["shift+tab", "iso_left_tab", "tab", "backtab"],
        "answer": [answer("It does not on %s: X makes Shift+Tab ISO_Left_Tab, which has no "
                          "character, so only Shift's special key comes." % where(atlas, silent),
                          [row], silent),
                   answer("Tab comes as '\\t' 9 with Shift in the mask on %s." % where(atlas, tab),
                          [row], tab)] + by_calls(atlas, [row])}


def ctrl_keys(atlas):
    names = ["Ctrl+A", "Ctrl+M", "Ctrl+J: a line feed", "Ctrl+2", "Ctrl+[", "Ctrl+Space",
             "Ctrl+Backspace"]
    rows = [find(atlas, "us", name) for name in names]
    control = columns_where(atlas, rows[0], pressed("keyboard", 1))
    expect("x11" in control, "on x11 Ctrl+A no longer gives 1")
    return {
        "id": "ctrl-keys",
        "question": "What does the keyboard callback get for Ctrl with a letter or a digit?",
        "sources": [KEY_AND_CHARACTER],
        "words": ["ctrl", "control", "ctrl+a", "ctrl+s", "\\x13", "control character"],
        "answer": [answer("The letter's control byte (Ctrl+A is 1, Ctrl+S 19) on %s: a program "
                          "that wants the letter adds 96." % where(atlas, control), rows[:1],
                          control)] + by_calls(atlas, rows)}


def altgr(atlas):
    rows = [find(atlas, "de", name) for name in ("AltGr+q: @", "AltGr+e: €", "AltGr alone")]
    at = columns_where(atlas, rows[0], pressed("keyboard", 64))
    euro = columns_where(atlas, rows[1], lambda made: not pressed("keyboard")(made))
    expect("x11" in at, "on x11 German AltGr+q no longer gives '@'")
    expect("x11" in euro, "on x11 German AltGr+e now calls the keyboard callback")
    return {
        "id": "altgr",
        "question": "Do AltGr's characters (German AltGr+q, @) reach the keyboard callback?",
        "sources": [KEY_AND_CHARACTER,
                    source("Characters requiring Alt do not work (GLVis's tracker)",
                           "https://github.com/GLVis/glvis/issues/311")],
        "words": ["altgr", "alt gr", "iso_level3_shift", "@", "euro", "german"],
        "answer": [answer("AltGr+q gives '@' 64 on %s." % where(atlas, at), rows[:1], at),
                   answer("AltGr+e, €, calls nothing on %s: € is beyond Latin-1."
                          % where(atlas, euro), rows[1:2], euro)] + by_calls(atlas, rows)}


def dead_keys(atlas):
    rows = [find(atlas, "de", name) for name in ("dead acute, then e", "dead circumflex, then e",
                                                 "dead circumflex twice")]
    apart = columns_where(atlas, rows[0], lambda made: pressed("keyboard", 180)(made)
                          and pressed("keyboard", 101)(made))
    composed = columns_where(atlas, rows[0], pressed("keyboard", 233))
    expect("x11" in apart, "on x11 a dead acute then e no longer gives ´ then e")
    expect("wine" in composed, "on wine a dead acute then e no longer gives é")
    return {
        "id": "dead-keys",
        "question": "Do dead keys compose (´ then e gives é) in the keyboard callback?",
        "sources": [KEY_AND_CHARACTER],
        "words": ["dead key", "dead_acute", "accent", "compose", "é"],
        "answer": [
            answer("No on %s: the dead key comes as its own character (´ 180), then e."
                   % where(atlas, apart), rows[:1], apart),
            answer("Yes on %s: é 233 comes. On real Windows it does not, says the report "
                   "\"%s\": freeglut's ToAscii in WM_KEYDOWN stops the system's own dead-key "
                   "processing, so no é comes there; %s did not do so."
                   % (where(atlas, composed), KEY_AND_CHARACTER["title"], wine_said(atlas)),
                   rows[:1], composed)]
        + by_calls(atlas, rows)}


def compose(atlas):
    rows = [r for r in atlas["rows"] if r["group"] == "Compose"]
    expect(rows, "no Compose rows")
    first = find(atlas, "us -option compose:ralt", "Compose ' e")
    apart = columns_where(atlas, first, lambda made: pressed("keyboard", 39)(made)
                          and pressed("keyboard", 101)(made))
    composed = columns_where(atlas, first, pressed("keyboard", 233))
    expect("x11" in apart, "on x11 Compose ' e no longer gives ' then e")
    return {
        "id": "compose",
        "question": "Does the Compose key (Compose ' e) give é to a GLUT program?",
        "sources": [KEY_AND_CHARACTER],
        "words": ["compose", "multi_key", "é"],
        "answer": [answer("No on %s: ' and e come as they are." % where(atlas, apart), [first],
                          apart),
                   answer("Yes on %s: é 233 comes." % where(atlas, composed), [first], composed)]
        + by_calls(atlas, rows)}


def beyond_latin1(atlas):
    rows = [find(atlas, "ru", "a Cyrillic letter: ф"), find(atlas, "gr", "a Greek letter: α")]
    rows += rows_where(atlas, lambda r: r["name"] in ("Russian ф", "German AltGr+e: €")
                       and r.get("env"))
    silent = columns_where(atlas, rows[0], lambda made: not pressed("keyboard")(made))
    expect("x11" in silent, "on x11 ф now calls the keyboard callback")
    expect("wine" in columns_where(atlas, rows[0], pressed("keyboard", 0xf4)),
           "on wine ф no longer comes as 0xf4, its byte in code page 1251")
    utf8 = [r for r in rows if r["name"] == "Russian ф"]
    expect(utf8, "no row of ф in a UTF-8 charset")
    first = columns_where(atlas, utf8[0], lambda made: [k for c, k, _ in made
                                                        if c == "keyboard"] == [0xd1])
    expect("x11" in first, "on x11 ф in a UTF-8 charset no longer comes as its first byte")
    return {
        "id": "beyond-latin1",
        "question": "Can a GLUT program get characters beyond Latin-1 (Cyrillic, Greek, €)?",
        "sources": [source("FTGLDemo crashes as soon as I enter ü (FTGL's tracker: Latin-1, "
                           "a limit of glutKeyboardFunc)",
                           "https://github.com/frankheckenbach/ftgl/issues/15"),
                    source("Unicode (freeglut's tracker)",
                           "https://github.com/freeglut/freeglut/pull/62")],
        "words": ["unicode", "utf-8", "cyrillic", "greek", "latin-1", "non-ascii"],
        "answer": [answer("The keyboard callback takes one byte: ф calls nothing on %s; under "
                          "Wine the byte of the locale's code page comes (ф is 0xf4 in 1251)."
                          % where(atlas, silent), rows[:1], silent),
                   answer("With X's charset UTF-8 (_XKB_CHARSET=UTF-8) ф comes as the first "
                          "of its two UTF-8 bytes, 0xd1 ('Ñ'), and the second is lost, on %s."
                          % where(atlas, first), utf8, first)] + by_calls(atlas, rows)}


def keypad(atlas):
    rows = [find(atlas, "us", name) for name in (
        "keypad 5, NumLock off", "keypad 7, NumLock off", "keypad ., NumLock off",
        "keypad 5, NumLock on", "keypad Enter")]
    begin = columns_where(atlas, rows[0], pressed("special", 110))
    expect("x11" in begin, "on x11 keypad 5 with NumLock off is no longer GLUT_KEY_BEGIN")
    expect("x11" in columns_where(atlas, rows[1], pressed("special", 106)),
           "on x11 keypad 7 with NumLock off is no longer GLUT_KEY_HOME")
    return {
        "id": "keypad",
        "question": "What do the keypad's keys give, with NumLock off and on?",
        "sources": [KEYBOARD_FUNC_KEYS],
        "words": ["keypad", "numpad", "numlock", "num lock", "GLUT_KEY_BEGIN", "kp_5"],
        "answer": [answer("With NumLock off keypad 5 is GLUT_KEY_BEGIN on %s; the other keys "
                          "are the arrows, Home, End, Page Up and Down, Insert and Delete."
                          % where(atlas, begin), rows[:1], begin)] + by_calls(atlas, rows)}


def lone_modifiers(atlas):
    rows = [find(atlas, layout, name) for layout, name in (
        ("us", "Shift alone"), ("us", "right Shift alone"), ("us", "Ctrl alone"),
        ("us", "Alt alone"), ("de", "AltGr alone"), ("us", "Super alone"))]
    special = columns_where(atlas, rows[2], pressed("special", 114))
    nothing = columns_where(atlas, rows[2], lambda made: not made)
    expect("x11" in special, "on x11 Ctrl alone no longer calls GLUT_KEY_CTRL_L")
    return {
        "id": "lone-modifiers",
        "question": "Does pressing Shift, Ctrl or Alt alone call any callback?",
        "sources": [MODIFIERS_DOC, OUTSIDE],
        "words": ["shift", "ctrl", "alt", "modifier", "GLUT_KEY_SHIFT_L", "GLUT_KEY_CTRL_L",
                  "alone"],
        "answer": [answer("The special callback, with freeglut's GLUT_KEY_CTRL_L and the rest "
                          "(Ctrl alone), on %s." % where(atlas, special), rows[2:3], special),
                   answer("No callback on %s." % where(atlas, nothing), rows[2:3], nothing)]
        + by_calls(atlas, rows)}


def never_delivered(atlas):
    rows = [find(atlas, "us", name) for name in ("Pause", "Print", "Menu", "CapsLock twice",
                                                  "ScrollLock twice")]
    none = columns_where(atlas, rows[0], lambda made: not made)
    expect("x11" in none, "on x11 Pause now calls GLUT")
    named = [name for found in atlas.get("glut_headers", {}).values() for name in found["keys"]
             if re.search("PAUSE|PRINT|MENU|CAPS|SCROLL", name)]
    expect(not named, "a GLUT's headers name %s now" % named)
    return {
        "id": "never-delivered",
        "question": "Which keys does GLUT never deliver?",
        "sources": [KEYBOARD_FUNC_KEYS],
        "words": ["pause", "print screen", "menu", "caps lock", "scroll lock", "missing key"],
        "answer": [answer("Pause calls nothing on %s: no GLUT's headers have a code for Pause, "
                          "Print Screen, Menu, Caps Lock or Scroll Lock (freeglut has "
                          "GLUT_KEY_NUM_LOCK)." % where(atlas, none), rows[:1], none)]
        + by_calls(atlas, rows)}


def focus(atlas):
    rows = [r for r in atlas["rows"] if r["group"] == "focus"]
    away = find(atlas, "us", "a pressed, the focus moved to another window, a released there")
    stuck = columns_where(atlas, away, lambda made: pressed("keyboard", 97)(made)
                          and not pressed("keyboardUp")(made))
    expect("x11" in stuck, "on x11 a released after the focus left now reaches the program")
    out = [answer("The stuck key: a key pressed in the window and released after the focus "
                  "has gone calls the keyboard callback and never keyboardUp on %s, so the "
                  "program takes it as still held." % where(atlas, stuck), [away], stuck),
           measured(focus_finding.focus_moves, atlas, rows)] + by_calls(atlas, rows)
    return {
        "id": "focus",
        "question": "What does a program get for a key held while the focus moves away or "
                    "comes back?",
        "sources": [source("A Wine merge request on key releases a program missed while X "
                           "had its window's focus grabbed (the wine-gitlab list)",
                           "https://list.winehq.org/mailman3/hyperkitty/list/"
                           "wine-gitlab@winehq.org/message/V65MZGCNQQHGYVVGSP6QXFHMAH4VICAY")],
        "words": ["focus", "stuck key", "key release", "alt+tab", "lost"],
        "answer": out}


QUESTIONS = [special_keys, modifier_bits, modifiers_when, release_character, modifiers_outside,
             ignore_key_repeat, set_key_repeat, shift_tab, ctrl_keys, altgr, dead_keys, compose,
             beyond_latin1, keypad, lone_modifiers, never_delivered, focus]


def answered(atlas):
    out = []
    for question in QUESTIONS:
        try:
            found = question(atlas)
        except (AssertionError, Gone) as why:
            raise AssertionError("the question %s is no longer answered so (%s): rewrite it in "
                                 "atlas/questions.py" % (question.__name__.replace("_", "-"),
                                                         why)) from None
        found["words"] = [word.lower() for word in found["words"]]
        # An answer about rows that holds on no column says nothing.
        found["answer"] = [a for a in found["answer"] if a["columns"] or not a["rows"]]
        out.append(found)
    return out
