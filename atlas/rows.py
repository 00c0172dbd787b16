"""The atlas's rows: a table of named rows, and the sweep of every key of a
pc105 keyboard that a layout maps to a symbol. A row is what is typed; what
each desktop wrote for it is measured (runner.py) into docs/keys.json."""

from atlas.gluts import desktop_column, release_columns, repeats_by_chance, sweeping_columns
from desktops import DESKTOPS, of_kind
from desktops.keymap import LOCKS, MODIFIER_KEYCODES, MODIFIER_OF, Keymap, printable

ALTGR = 108  # the right Alt key: AltGr on layouts that have one
LOCK_KEYCODES = {"CapsLock": 66, "NumLock": 77}
UTF8 = {"_XKB_CHARSET": "UTF-8"}
HOLD = "sleep 1.5"
# The columns where how many of a held key's repeats come through while
# repeats are ignored is a matter of timing (atlas/gluts.py, measured): the
# original GLUT's X11 library drops a repeat only when the repeat's press is
# queued already, with its release's time. Their by-form cells may hold a
# repeated block once.
REPEATS_BY_CHANCE = tuple(column for column, glut in release_columns().items()
                          if repeats_by_chance(glut.release, glut.backend))
# Columns where a dead key's composition outlasts the markers typed after
# its row into vostrel (not the probe's F9), and the next key ends it with no
# call: there a row's cell depends on the row before it. Their checks type
# the sweeps' rows as they were measured, in unbroken runs, and compare no
# such row with its calls. And columns where a modifier's release has its
# own bit in the mask by chance: the check leaves those masks out. Their
# desktops' classes say so, as measured; these are desktops named as their
# columns.
DEAD_KEYS_OUTLAST_MARKERS = tuple(name for name, desktop in DESKTOPS.items()
                                  if desktop.dead_keys_outlast_markers)
RELEASE_MASKS_BY_CHANCE = tuple(name for name, desktop in DESKTOPS.items()
                                if desktop.release_masks_by_chance)
BY_FORM = ("held: how many repeats come depends on timing, so the check takes the "
           "form of the cell (the repeated line at least twice), not its count")

# The layouts of the atlas: its name for each (setxkbmap's layout, a
# variant in brackets), the keyboard model it is typed on, what xkb calls
# it, which desktops sweep its keys (none: only named rows use it), and the
# locale a user of the layout has, with the code page Windows gives that
# locale for programs that are not Unicode (None: Windows has none for it).
EVERYWHERE = "every desktop"
# The columns that sweep every layout: the others sweep those of EVERYWHERE.
# They are x11, which the others are compared with, the desktops whose
# classes say so, the releases' whose records say so, then the browsers'.
SWEEPING_RELEASES = sweeping_columns()
SWEEPING = [name for name, desktop in DESKTOPS.items() if desktop.sweeps_every_layout]
SWEEPERS = tuple(["x11"] + [name for name in SWEEPING if name not in of_kind("web")]
                 + list(SWEEPING_RELEASES) + [name for name in SWEEPING if name in of_kind("web")])
LAYOUTS = [
    ("us", "pc105", "English (US)", EVERYWHERE, "en_US", 1252),
    ("gb", "pc105", "English (UK)", SWEEPERS, "en_GB", 1252),
    ("us(intl)", "pc105", "English (US, intl., with dead keys)", SWEEPERS, "en_US", 1252),
    ("us(dvorak)", "pc105", "English (Dvorak)", SWEEPERS, "en_US", 1252),
    ("us(colemak)", "pc105", "English (Colemak)", SWEEPERS, "en_US", 1252),
    ("de", "pc105", "German", EVERYWHERE, "de_DE", 1252),
    ("ch", "pc105", "German (Switzerland)", SWEEPERS, "de_CH", 1252),
    ("fr", "pc105", "French", SWEEPERS, "fr_FR", 1252),
    ("be", "pc105", "Belgian", SWEEPERS, "fr_BE", 1252),
    ("ca", "pc105", "French (Canada)", SWEEPERS, "fr_CA", 1252),
    ("es", "pc105", "Spanish", SWEEPERS, "es_ES", 1252),
    ("latam", "pc105", "Spanish (Latin American)", SWEEPERS, "es_MX", 1252),
    ("pt", "pc105", "Portuguese", SWEEPERS, "pt_PT", 1252),
    ("br", "abnt2", "Portuguese (Brazil, ABNT2)", SWEEPERS, "pt_BR", 1252),
    ("it", "pc105", "Italian", SWEEPERS, "it_IT", 1252),
    ("nl", "pc105", "Dutch", SWEEPERS, "nl_NL", 1252),
    ("se", "pc105", "Swedish", SWEEPERS, "sv_SE", 1252),
    ("no", "pc105", "Norwegian", SWEEPERS, "nb_NO", 1252),
    ("dk", "pc105", "Danish", SWEEPERS, "da_DK", 1252),
    ("fi", "pc105", "Finnish", SWEEPERS, "fi_FI", 1252),
    ("pl", "pc105", "Polish", SWEEPERS, "pl_PL", 1250),
    ("cz", "pc105", "Czech", SWEEPERS, "cs_CZ", 1250),
    ("hu", "pc105", "Hungarian", SWEEPERS, "hu_HU", 1250),
    ("ro", "pc105", "Romanian", SWEEPERS, "ro_RO", 1250),
    ("tr", "pc105", "Turkish", SWEEPERS, "tr_TR", 1254),
    ("ru", "pc105", "Russian", SWEEPERS, "ru_RU", 1251),
    ("ua", "pc105", "Ukrainian", SWEEPERS, "uk_UA", 1251),
    ("bg", "pc105", "Bulgarian", SWEEPERS, "bg_BG", 1251),
    ("gr", "pc105", "Greek", SWEEPERS, "el_GR", 1253),
    ("il", "pc105", "Hebrew", SWEEPERS, "he_IL", 1255),
    ("ara", "pc105", "Arabic", SWEEPERS, "ar_SA", 1256),
    ("in", "pc105", "Indian", SWEEPERS, "hi_IN", None),
    ("th", "pc105", "Thai", SWEEPERS, "th_TH", 874),
    ("jp", "jp106", "Japanese (JIS, jp106)", SWEEPERS, "ja_JP", 932),
    ("kr", "pc105", "Korean", SWEEPERS, "ko_KR", 949),
    ("us -option compose:ralt", "pc105", "English (US) with Compose on right Alt", None,
     "en_US", 1252),
    ("us,de", "pc105", "English (US) and German, switched the desktop's way", None,
     "en_US", 1252),
]
MODELS = {name: model for name, model, *_ in LAYOUTS}
TITLES = {name: title for name, _, title, *_ in LAYOUTS}
LOCALES = {name: (locale, code_page) for name, _, _, _, locale, code_page in LAYOUTS}
SWEPT_EVERYWHERE = tuple(name for name, _, _, where, *_ in LAYOUTS if where == EVERYWHERE)
WESTERN = 1252
ALTGR_SYM = "ISO_Level3_Shift"
SWEEP_KEYCODES = range(9, 136)
# The keys of the US letters, swept with Ctrl too: a shortcut's keys.
CTRL_KEYCODES = tuple(range(24, 34)) + tuple(range(38, 47)) + tuple(range(52, 59))
# The level of a key's symbols that each level of the sweep types.
LEVEL_SYMS = {"alone": 0, "Shift": 1, "AltGr": 2, "Ctrl": 0}


def xkb_args(layout):
    """setxkbmap's arguments for a layout the atlas names: "us(dvorak)" is
    "us -variant dvorak"; a model other than pc105 is said."""
    words = layout.split()
    name, _, variant = words[0].partition("(")
    args = [name] + (["-variant", variant.rstrip(")")] if variant else []) + words[1:]
    if MODELS.get(layout, "pc105") != "pc105":
        args += ["-model", MODELS[layout]]
    return " ".join(args)


def row(group, name, keys, layout="us", locks=(), env=None, note=None, by_form=False, said=None):
    """A row: `said` is its keys as people name them (Shift+Tab, Ctrl+S), its
    name where that is how they do."""
    found = {"group": group, "name": name, "keys": keys, "layout": layout, "locks": list(locks),
             "said": said or name}
    if env:
        found["env"] = dict(env)
    if note:
        found["note"] = note
    if by_form:
        found["by_form"] = True
    return found


# X's names of keys, as people name the keys.
PEOPLE = {"space": "Space", "BackSpace": "Backspace", "Return": "Enter", "Prior": "Page Up",
          "Next": "Page Down", "Print": "Print Screen", "Add": "+", "Subtract": "-",
          "Multiply": "*", "Divide": "/", "Decimal": ".", "Separator": ",", "Equal": "="}


def sym_said(sym):
    """A key's symbol as people name the key: ä, Enter, keypad 5, dead acute."""
    if sym.startswith("KP_"):
        return "keypad " + PEOPLE.get(sym[3:], sym[3:])
    if sym.startswith("dead_"):
        return "dead " + sym[5:].replace("_", " ")
    if sym in PEOPLE:
        return PEOPLE[sym]
    return printable(sym) or sym


def sweep_said(code, level, syms, layout):
    """A sweep row as people name it: "Shift+ä (keycode 48, de)"; a keypad
    key by its digit, "keypad 8, NumLock off (keycode 80, us)"."""
    key, lock = sym_said(syms[0]), ""
    if syms[0].startswith("KP_") and (syms[1] or "").startswith("KP_") and syms[1] != syms[0]:
        key, lock = sym_said(syms[1]), ", NumLock off"
    return "%s%s%s (keycode %d, %s)" % ("" if level == "alone" else level + "+", key, lock, code,
                                         layout)


KEYPAD = [(79, "7"), (80, "8"), (81, "9"), (83, "4"), (84, "5"), (85, "6"), (87, "1"), (88, "2"),
          (89, "3"), (90, "0"), (91, "."), (106, "/"), (63, "*"), (82, "-"), (86, "+"),
          (104, "Enter")]


def named_rows():
    us = "US"
    rows = [
        row(us, "a letter", "key g", said="g"),
        row(us, "a digit", "key 7", said="7"),
        row(us, "punctuation", "key comma", said=","),
        row(us, "Shift and a digit", "key shift+10", said="Shift+1"),
        row(us, "space", "key space", said="Space"),
        row(us, "Shift", "key shift+g", said="Shift+G"),
        row(us, "Ctrl", "key ctrl+g", said="Ctrl+G"),
        row(us, "Alt", "key alt+g", said="Alt+G"),
        row(us, "Ctrl+Alt", "key ctrl+alt+g", said="Ctrl+Alt+G"),
        row(us, "Shift+Ctrl", "key shift+ctrl+g", said="Shift+Ctrl+G"),
        row(us, "Shift+Alt", "key shift+alt+g", said="Shift+Alt+G"),
        row(us, "Shift+Ctrl+Alt", "key shift+ctrl+alt+g",
            said="Shift+Ctrl+Alt+G"),
        row(us, "Ctrl+A", "keydown ctrl key a keyup ctrl"),
        row(us, "Ctrl+A, Ctrl released first", "keydown ctrl keydown a keyup ctrl keyup a"),
        row(us, "Ctrl+J: a line feed", "key ctrl+j", said="Ctrl+J"),
        row(us, "Ctrl+M", "key ctrl+m"),
        row(us, "Ctrl+Space", "key ctrl+space"),
        row(us, "Ctrl+2", "key ctrl+2"),
        row(us, "Ctrl+[", "key ctrl+bracketleft"),
        row(us, "Ctrl+Alt+Insert", "key ctrl+alt+Insert"),
        row(us, "Shift+Ctrl+Alt+Insert", "key shift+ctrl+alt+Insert"),
        row(us, "Backspace", "key BackSpace"),
        row(us, "Ctrl+Backspace", "key ctrl+BackSpace"),
        row(us, "Delete", "key Delete"),
        row(us, "Escape", "key Escape"),
        row(us, "Shift+Escape", "key shift+Escape"),
        row(us, "Tab", "key Tab"),
        row(us, "Shift+Tab", "key shift+23"),
        row(us, "Enter", "key Return"),
        row(us, "Alt+Enter", "key alt+Return"),
        row(us, "keypad Enter", "key KP_Enter"),
        row(us, "F1 twice: the repeat switch", "key F1 key F1", said="F1 twice"),
        row(us, "F2", "key F2"),
        row(us, "Shift+F2", "key shift+F2"),
        row(us, "Up", "key Up"),
        row(us, "Ctrl+Up", "key ctrl+Up"),
    ] + [row(us, name, "key " + name, said=PEOPLE.get(name)) for name in (
        "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Down", "Left", "Right",
        "Home", "End", "Prior", "Next", "Insert", "Pause", "Print", "Menu")] + [
        row(us, "a pressed and released", "keydown a keyup a", said="a"),
        row(us, "a released after Shift", "keydown a keydown shift keyup shift keyup a"),
        row(us, "a released while Shift is held", "keydown shift keydown a keyup a keyup shift"),
        row(us, "Shift then a pressed, Shift released first",
            "keydown shift keydown a keyup shift keyup a"),
        row(us, "a then Shift pressed, a released first",
            "keydown a keydown shift keyup a keyup shift"),
        row(us, "b pressed and released", "keydown b keyup b", said="b"),
        row(us, "Shift alone", "key 50"),
        row(us, "Ctrl alone", "key 37"),
        row(us, "Alt alone", "key 64"),
        row(us, "right Alt alone", "key %d" % ALTGR),
        row(us, "Super alone", "key 133"),
        row(us, "right Shift alone", "key 62"),
        row(us, "right Ctrl alone", "key 105"),
        row(us, "right Super alone", "key 134"),
        row(us, "CapsLock twice", "key 66 key 66"),
        row(us, "NumLock twice", "key 77 key 77"),
        row(us, "ScrollLock twice", "key 78 key 78"),
        row(us, "a held, repeats reported", "keydown a %s keyup a" % HOLD, note=BY_FORM,
            by_form=True),
        row(us, "F5 held, repeats reported", "keydown F5 %s keyup F5" % HOLD, note=BY_FORM,
            by_form=True),
        # The original GLUT on X lets some repeats through while they are
        # ignored (REPEATS_BY_CHANCE).
        row(us, "a held, repeats ignored (F1 before and after)",
            "key F1 keydown a %s keyup a key F1" % HOLD, note=BY_FORM, by_form=True),
        row(us, "CapsLock on: a letter", "key 42", locks=["CapsLock"], said="g, CapsLock on"),
        row(us, "CapsLock on: Shift and a letter", "key shift+42", locks=["CapsLock"],
            said="Shift+G, CapsLock on"),
        row(us, "CapsLock on: a digit", "key 17", locks=["CapsLock"], said="8, CapsLock on"),
        row(us, "CapsLock on: Ctrl and a letter", "key ctrl+54", locks=["CapsLock"],
            said="Ctrl+C, CapsLock on"),
        row(us, "NumLock on: a letter", "key 42", locks=["NumLock"], said="g, NumLock on"),
        row(us, "NumLock on: Shift and a letter", "key shift+42", locks=["NumLock"],
            said="Shift+G, NumLock on"),
        row(us, "NumLock on: Ctrl and a letter", "key ctrl+42", locks=["NumLock"],
            said="Ctrl+G, NumLock on"),
        row(us, "NumLock on: Alt and a letter", "key alt+42", locks=["NumLock"],
            said="Alt+G, NumLock on"),
        row(us, "NumLock on: Ctrl+Alt+Insert", "key ctrl+alt+Insert", locks=["NumLock"],
            said="Ctrl+Alt+Insert, NumLock on"),
        row(us, "both locks on: a letter", "key 42", locks=["CapsLock", "NumLock"],
            said="g, CapsLock and NumLock on"),
        row(us, "both locks on: keypad 1", "key 87", locks=["CapsLock", "NumLock"],
            said="keypad 1, CapsLock and NumLock on"),
    ]
    for locks in ([], ["NumLock"]):
        state = "on" if locks else "off"
        rows += [row("keypad", "keypad %s, NumLock %s" % (label, state), "key %d" % code,
                     locks=locks) for code, label in KEYPAD]
        rows.append(row("keypad", "Shift and keypad 1, NumLock %s" % state, "key shift+87",
                        locks=locks, said="Shift+keypad 1, NumLock %s" % state))
    de = "German"
    rows += [
        row(de, "ö", "key 47", "de"),
        row(de, "ä", "key 48", "de"),
        row(de, "ü", "key 34", "de"),
        row(de, "Ä (Shift)", "key shift+48", "de", said="Shift+ä"),
        row(de, "Ctrl and ä", "key ctrl+48", "de", said="Ctrl+ä"),
        row(de, "ß", "key 20", "de"),
        row(de, "y and z swapped: the key of US y", "key 29", "de", said="z (the key of US y)"),
        row(de, "AltGr+q: @", "key %d+24" % ALTGR, "de", said="AltGr+q"),
        row(de, "AltGr+e: €", "key %d+26" % ALTGR, "de", said="AltGr+e"),
        row(de, "AltGr alone", "key %d" % ALTGR, "de"),
        row(de, "AltGr then q pressed, AltGr released first",
            "keydown %d keydown 24 keyup %d keyup 24" % (ALTGR, ALTGR), "de"),
        row(de, "q then AltGr pressed, q released first",
            "keydown 24 keydown %d keyup 24 keyup %d" % (ALTGR, ALTGR), "de"),
        row(de, "dead acute, then e", "key 21 key 26", "de", said="´ (dead acute), then e"),
        row(de, "dead circumflex, then e", "key 49 key 26", "de",
            said="^ (dead circumflex), then e"),
        row(de, "dead grave (Shift), then a", "key shift+21 key 38", "de",
            said="Shift+´ (dead grave), then a"),
        row(de, "dead circumflex twice", "key 49 key 49", "de",
            said="^ (dead circumflex) twice"),
    ]
    fr = "French"
    rows += [
        row(fr, "the AZERTY letters: a z q m", "key 24 key 25 key 38 key 47", "fr"),
        row(fr, "the digit row", " ".join("key %d" % c for c in range(10, 20)), "fr"),
        row(fr, "the digit row with Shift", " ".join("key shift+%d" % c for c in range(10, 20)),
            "fr"),
        row(fr, "AltGr+0: @", "key %d+19" % ALTGR, "fr", said="AltGr+0"),
        row(fr, "dead circumflex, then e", "key 34 key 26", "fr",
            said="^ (dead circumflex), then e"),
    ]
    ru = "Russian"
    rows += [
        row(ru, "a Cyrillic letter: ф", "key 38", "ru", said="ф"),
        row(ru, "Shift and ф", "key shift+38", "ru", said="Shift+ф"),
        row(ru, "Ctrl and ф", "key ctrl+38", "ru", said="Ctrl+ф"),
        row(ru, "a digit", "key 10", "ru", said="1"),
    ]
    gr = "Greek"
    rows += [
        row(gr, "a Greek letter: α", "key 38", "gr", said="α"),
        row(gr, "Shift and α", "key shift+38", "gr", said="Shift+α"),
        row(gr, "Ctrl and α", "key ctrl+38", "gr", said="Ctrl+α"),
    ]
    compose = "us -option compose:ralt"
    rows += [
        row("Compose", "Compose ' e", "key %d key 48 key 26" % ALTGR, compose),
        row("Compose", "Compose \" o", "key %d key shift+48 key 32" % ALTGR, compose),
        row("Compose", "Compose alone, then g", "key %d key 42" % ALTGR, compose),
    ]
    u = "UTF-8 charset"
    rows += [
        row(u, "German ä", "key 48", "de", env=UTF8, said="ä"),
        row(u, "German Ä", "key shift+48", "de", env=UTF8, said="Shift+ä"),
        row(u, "German ß", "key 20", "de", env=UTF8, said="ß"),
        row(u, "German AltGr+e: €", "key %d+26" % ALTGR, "de", env=UTF8, said="AltGr+e"),
        row(u, "Russian ф", "key 38", "ru", env=UTF8, said="ф"),
        row(u, "Russian Shift and ф", "key shift+38", "ru", env=UTF8, said="Shift+ф"),
        row(u, "Russian Ctrl and ф", "key ctrl+38", "ru", env=UTF8, said="Ctrl+ф"),
        row(u, "a letter", "key g", "us", env=UTF8, said="g"),
    ]
    # The focus words (desktops.base.FOCUS_WORDS) move the keyboard focus
    # the desktop's way; each row leaves it back on the program's window.
    f = "focus"
    rows += [
        row(f, "a pressed, the focus moved to another window, a released there",
            "keydown a focus other keyup a focus program"),
        row(f, "a pressed in another window, the focus moved back, a released here",
            "focus other keydown a focus program keyup a"),
        row(f, "a typed with the pointer here and the focus in another window",
            "focus other pointer program key a focus program"),
        row(f, "Shift held while the focus leaves and comes back, then a",
            "keydown shift focus other focus program key a keyup shift"),
    ]
    return rows + probe_own_rows()


# A hold past the desktops' repeat delay (desktops/repeat.py) with two
# repeats in it, short: each row is a start of the probe of its own.
SHORT_HOLD = "sleep 1"
REPEAT_MODES = [("off", "glutSetKeyRepeat(GLUT_KEY_REPEAT_OFF)"),
                ("on", "glutSetKeyRepeat(GLUT_KEY_REPEAT_ON)"),
                ("default", "glutSetKeyRepeat(GLUT_KEY_REPEAT_DEFAULT)"),
                ("ignore", "glutIgnoreKeyRepeat(1)")]


def probe_own_rows():
    """Rows only the probe types (atlas/runner.py's type_own): a held key
    under each of GLUT's repeat modes, and glutGetModifiers called outside
    a callback."""
    rows = [row("GLUT's modes", "a held, %s" % call,
                "keydown a %s keyup a" % SHORT_HOLD, env={"VOSTREL_PROBE_KEY_REPEAT": mode},
                note=BY_FORM, by_form=True) for mode, call in REPEAT_MODES]
    rows.append(row("GLUT's modes", "Shift+a, glutGetModifiers() also called before "
                    "glutMainLoop and in the display callback", "key shift+a",
                    env={"VOSTREL_PROBE_OUTSIDE": "1"}))
    return rows


def swept(syms):
    """A key is swept if its first level has a symbol that is no modifier or lock."""
    first = syms[0]
    return first is not None and first not in MODIFIER_OF and first not in LOCKS


def sweep_layouts():
    return tuple(name for name, _, _, where, *_ in LAYOUTS if where)



def keymap_table(layout):
    """Each keycode's symbols at its first four levels, as xkbcommon gives them."""
    keymap = Keymap(xkb_args(layout))
    return {code: keymap.level_syms(code) for code in SWEEP_KEYCODES}


def has_altgr(table):
    """Whether the layout has a third level: the right Alt key is AltGr."""
    return table[ALTGR][0] == ALTGR_SYM


def sweep_rows(layout):
    keymap = Keymap(xkb_args(layout))
    table = {code: keymap.level_syms(code) for code in SWEEP_KEYCODES}
    # The key is released before the modifier, as a hand does.
    levels = [("alone", (), "key %d"), ("Shift", (MODIFIER_KEYCODES["shift"],),
                                         "keydown shift key %d keyup shift")]
    if has_altgr(table):
        levels.append(("AltGr", (ALTGR,), "keydown %d key %%d keyup %d" % (ALTGR, ALTGR)))
    ctrl = ("Ctrl", (MODIFIER_KEYCODES["ctrl"],), "keydown ctrl key %d keyup ctrl")
    rows = []
    for code in SWEEP_KEYCODES:
        if not swept(table[code]):
            continue
        # xdotool reads one digit as the digit: such a key goes by its symbol.
        word = str(code) if code >= 10 else table[code][0]
        for level, held, keys in levels + ([ctrl] if code in CTRL_KEYCODES else []):
            # A key that leaves a lock on would change the rows after it.
            if keymap.leaves_state(code, held):
                continue
            found = row("sweep", "keycode %d %s" % (code, level),
                        keys.replace("%d", "%s", 1) % word if "%d" in keys else keys, layout,
                        said=sweep_said(code, level, table[code], layout))
            found["keycode"], found["level"] = code, level
            rows.append(found)
    return rows


# The layout-switch rows: vostrel runs with us active and de second, the
# desktop switches to de its own way, the keys where us and de differ are
# typed, it switches back and they are typed again; then the same with
# vostrel started after the switch to de.
SWITCH_LAYOUTS = "us,de"
SWITCH_KEYS = [("the key of US y", "key 29"), ("the key of US z", "key 52"),
               ("ä's key", "key 48"), ("ö's key", "key 47"), ("ü's key", "key 34"),
               ("ß's key", "key 20"), ("de's dead acute, then e", "key 21 key 26"),
               ("AltGr+q", "key %d+24" % ALTGR)]
SWITCH_STEPS = [("before", "to de"), ("before", "back to us"), ("after", "to de"),
                ("after", "back to us")]


def switch_rows():
    rows = []
    for started, step in SWITCH_STEPS:
        for name, keys in SWITCH_KEYS:
            found = row("layout switch", "vostrel started %s the switch, switched %s: %s"
                        % (started, step, name), keys, SWITCH_LAYOUTS)
            found["started"], found["step"] = started, step
            rows.append(found)
    return rows


def all_rows():
    rows = named_rows() + switch_rows()
    for layout in sweep_layouts():
        rows += sweep_rows(layout)
    return rows


def swept_on(row_, column):
    """Whether a sweep row is typed on the desktop of this atlas column."""
    return row_["group"] != "sweep" or column in SWEEPERS or row_["layout"] in SWEPT_EVERYWHERE


NOT_SWEPT = "the sweep of this layout runs on %s only" % ", ".join(SWEEPERS)

# Windows programs take their code page from the locale they start in. The
# wine column types each layout in the locale of a user of it, wine-1252 in
# a US one those whose locale has another code page: a user with a US
# Windows and such a keyboard.
WESTERN_LOCALE = "en_US"
OWN_LOCALE_TOO = ("the locale of a user of this layout has code page 1252 as well: the wine "
                  "column is typed in it")


def typed_locale(layout, column):
    """The locale (glibc's name, in UTF-8) the rows of the layout are typed
    in on the column, with its Windows code page, or None where the column
    sets none or does not type the layout."""
    locale, code_page = LOCALES[layout]
    if desktop_column(column) == "wine":
        return locale + ".UTF-8", code_page
    if column == "wine-1252" and code_page != WESTERN:
        return WESTERN_LOCALE + ".UTF-8", WESTERN
    return None


def left_out(row_, column):
    """Why the row is not typed on the column, or None where it is."""
    if not swept_on(row_, column):
        return NOT_SWEPT
    if column == "wine-1252" and LOCALES[row_["layout"]][1] == WESTERN:
        return OWN_LOCALE_TOO
    return None
