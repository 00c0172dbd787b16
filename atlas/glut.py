"""GLUT's calls as the probe writes them ("special 112 1 50 60"), read back
and said as a GLUT programmer reads them: the callback, the key by
freeglut's name or as the character, the mask by names."""

import re

# freeglut's names of the special keys (freeglut_std.h and freeglut_ext.h).
SPECIAL_KEYS = dict(
    [(n, "GLUT_KEY_F%d" % n) for n in range(1, 13)] +
    [(100, "GLUT_KEY_LEFT"), (101, "GLUT_KEY_UP"), (102, "GLUT_KEY_RIGHT"),
     (103, "GLUT_KEY_DOWN"), (104, "GLUT_KEY_PAGE_UP"), (105, "GLUT_KEY_PAGE_DOWN"),
     (106, "GLUT_KEY_HOME"), (107, "GLUT_KEY_END"), (108, "GLUT_KEY_INSERT"),
     (109, "GLUT_KEY_NUM_LOCK"), (110, "GLUT_KEY_BEGIN"), (111, "GLUT_KEY_DELETE"),
     (112, "GLUT_KEY_SHIFT_L"), (113, "GLUT_KEY_SHIFT_R"), (114, "GLUT_KEY_CTRL_L"),
     (115, "GLUT_KEY_CTRL_R"), (116, "GLUT_KEY_ALT_L"), (117, "GLUT_KEY_ALT_R"),
     (118, "GLUT_KEY_SUPER_L"), (119, "GLUT_KEY_SUPER_R")])
# The bits of glutGetModifiers(): GLUT_ACTIVE_SHIFT, _CTRL, _ALT, and
# freeglut's GLUT_ACTIVE_SUPER.
MASK_BITS = ((1, "Shift"), (2, "Ctrl"), (4, "Alt"), (8, "Super"))
MODIFIER_KEYS = range(112, 120)
CALL = re.compile(r"(keyboard|keyboardUp|special|specialUp) (\d+) (\d+) (-?\d+) (-?\d+)\r?\n")


# A modifier's own release, its mask the second number.
MODIFIER_RELEASE = re.compile(rb"^(specialUp 11[2-9]) \d+ ", re.M)


def without_release_masks(calls_text):
    """The probe's lines (bytes) with the mask of every modifier's release
    left out, for a browser where that mask comes by chance."""
    return MODIFIER_RELEASE.sub(rb"\1 ? ", calls_text)


def calls(cell):
    """The calls of a cell: (callback, key, mask) in order."""
    found = []
    for line in cell.splitlines(keepends=True):
        match = CALL.fullmatch(line)
        if not match:
            raise ValueError("not a call of the probe's: %r" % line)
        found.append((match.group(1), int(match.group(2)), int(match.group(3))))
    return found


def character(key):
    """A character callback's key: the character (escaped where it does not
    show) and its number, as 'A' 65."""
    ch = chr(key)
    if ch == "'" or ch == "\\":
        shown = "\\" + ch
    elif 0x20 <= key < 0x7f or key >= 0xa0:
        shown = ch
    else:
        shown = {9: "\\t", 10: "\\n", 13: "\\r"}.get(key, "\\x%02x" % key)
    return "'%s' %d" % (shown, key)


def key_name(callback, key):
    if callback.startswith("keyboard"):
        return character(key)
    return SPECIAL_KEYS.get(key, str(key))


def mask_names(mask):
    """Shift|Ctrl, and Super for freeglut's 8; bits GLUT has no name for as
    numbers."""
    names = [name for bit, name in MASK_BITS if mask & bit]
    rest = mask & ~sum(bit for bit, _ in MASK_BITS)
    return "|".join(names + ([str(rest)] if rest else []))


def said(call):
    """A call as a line for people: keyboard 'A' 65, Shift."""
    callback, key, mask = call
    text = "%s %s" % (callback, key_name(callback, key))
    return text + (", " + mask_names(mask) if mask else "")


def kind(cell):
    """What a key reaches, for the keyboard's colours: "char" where a
    character callback is called on its press, "special" where a special
    key's is (beside the modifiers'), "nothing" where neither is, "other"
    for a null cell."""
    if cell is None:
        return "other"
    made = calls(cell)
    if any(callback == "keyboard" for callback, _, _ in made):
        return "char"
    if any(callback == "special" and key not in MODIFIER_KEYS for callback, key, _ in made):
        return "special"
    return "nothing"


SHORT = {"LEFT": "←", "UP": "↑", "RIGHT": "→", "DOWN": "↓", "PAGE_UP": "PgUp",
         "PAGE_DOWN": "PgDn", "HOME": "Home", "END": "End", "INSERT": "Ins", "DELETE": "Del",
         "BEGIN": "Begin", "NUM_LOCK": "Num"}


def label(cell, code_page=None):
    """A short label of what the key's press calls: the character (a control
    byte as ^X), or the special key's name, short. With a Windows code page,
    a byte is labelled as its character there, and so are the two bytes,
    each a call of its own, of one character in the code pages that have
    such (Japanese ± is 0x81 0x7d in code page 932)."""
    typed = [key for callback, key, _ in calls(cell or "") if callback == "keyboard"]
    if code_page and typed and max(typed) >= 0x80 and len(typed) <= 2:
        one = bytes(typed).decode("cp%d" % code_page, errors="ignore")
        if len(one) == 1 and ord(one) >= 0x80:
            return one
    for callback, key, _ in calls(cell or ""):
        if callback == "keyboard":
            if key == 0x20:
                return "␣"
            if key < 0x20:
                return "^" + chr(key + 64)
            return chr(key) if 0x20 < key < 0x7f or key >= 0xa0 else "\\x%02x" % key
    for callback, key, _ in calls(cell or ""):
        if callback == "special" and key not in MODIFIER_KEYS:
            name = SPECIAL_KEYS.get(key, str(key)).replace("GLUT_KEY_", "")
            return SHORT.get(name, name)
    return "·"

# Said where a mask is shown.
MASK_WORD = ("The mask is glutGetModifiers() at the call: Shift, Ctrl and Alt are GLUT's "
             "GLUT_ACTIVE_ bits 1, 2 and 4; Super is freeglut's GLUT_ACTIVE_SUPER, 8. "
             "freeglut on X sets 8 from the X state's Mod2 bit, and Mod2 is NumLock's "
             "modifier in X's keymaps (Super's is Mod4): so on X desktops every call has 8 "
             "while NumLock is on, and none while Super is held. freeglut for Windows sets "
             "it while a Windows key is down.")
