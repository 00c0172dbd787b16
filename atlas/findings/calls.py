"""Findings on what GLUT itself calls, by desktop: keys that call nothing,
releases, lone modifiers, the keypad, held and dead keys."""

from atlas.findings.common import Gone, calls_by_desktop, calls_of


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
