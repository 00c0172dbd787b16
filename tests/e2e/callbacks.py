"""What GLUT's four keyboard callbacks get for real keys, as the bench's
probe (tests/probe) writes it: one line per call, "callback key mask AT",
with AT where the pointer position goes. Keys as xdotool words, on the us
layout with no lock on; DIFFERS names by their keys the cases whose calls
differ on a desktop."""

from desktops import DESKTOPS, of_kind
from desktops.base import AT

# freeglut's key numbers for its special keys (GL/freeglut_std.h and
# freeglut_ext.h), and glutGetModifiers' bits.
F5, F6, F12, LEFT, UP, HOME, INSERT, NUM_LOCK, DELETE = 5, 6, 12, 100, 101, 106, 108, 109, 111
SHIFT_L, SHIFT_R, CTRL_L, CTRL_R, ALT_L, ALT_R, SUPER_L = 112, 113, 114, 115, 116, 117, 118
SHIFT, CTRL, ALT, SUPER = 1, 2, 4, 8


def call(callback, key, mask=0):
    return b"%s %d %d %s\n" % (callback.encode(), key, mask, AT)


def typed(key, mask=0, up_mask=None):
    """A character key's press and release."""
    return call("keyboard", key, mask) + call("keyboardUp", key, mask if up_mask is None else
                                              up_mask)


def special(key, mask=0, up_mask=None):
    """A special key's press and release."""
    return call("special", key, mask) + call("specialUp", key, mask if up_mask is None else
                                             up_mask)


SPECIAL_KEYS = [
    ("F5", "key F5", special(F5)),
    ("F12", "key F12", special(F12)),
    ("Left", "key Left", special(LEFT)),
    ("Home", "key Home", special(HOME)),
    ("Insert", "key Insert", special(INSERT)),
    # With NumLock off the keypad's keys are the cursor keys (keycodes:
    # xdotool would switch NumLock to type a keypad keysym).
    ("keypad 8", "key 80", special(UP)),
    ("keypad Delete", "key 91", special(DELETE)),
    ("Ctrl+Alt+Insert", "keydown ctrl keydown alt keydown Insert keyup Insert keyup alt keyup ctrl",
     call("special", CTRL_L) + call("special", ALT_L, CTRL) + special(INSERT, CTRL | ALT)
     + call("specialUp", ALT_L, CTRL | ALT) + call("specialUp", CTRL_L, CTRL)),
]

# A modifier alone is a special key, and the mask of its own release has
# it. By keycode: xdotool presses left Shift and Ctrl with a right one's
# keysym.
LONE_MODIFIERS = [
    ("left Shift", "key 50", special(SHIFT_L, 0, SHIFT)),
    ("right Shift", "key 62", special(SHIFT_R, 0, SHIFT)),
    ("left Ctrl", "key 37", special(CTRL_L, 0, CTRL)),
    ("right Ctrl", "key 105", special(CTRL_R, 0, CTRL)),
    ("left Alt", "key 64", special(ALT_L, 0, ALT)),
    ("right Alt", "key 108", special(ALT_R, 0, ALT)),
    ("left Super", "key 133", special(SUPER_L)),
]

# The four orders of Shift and a letter: a release gets the key as the
# modifiers are at the release, not as they were at the press.
SHIFT_AND_A = [
    ("Shift down, a down, a up, Shift up", "keydown shift keydown a keyup a keyup shift",
     call("special", SHIFT_L) + typed(ord("A"), SHIFT) + call("specialUp", SHIFT_L, SHIFT)),
    ("Shift down, a down, Shift up, a up", "keydown shift keydown a keyup shift keyup a",
     call("special", SHIFT_L) + call("keyboard", ord("A"), SHIFT)
     + call("specialUp", SHIFT_L, SHIFT) + call("keyboardUp", ord("a"))),
    ("a down, Shift down, a up, Shift up", "keydown a keydown shift keyup a keyup shift",
     call("keyboard", ord("a")) + call("special", SHIFT_L) + call("keyboardUp", ord("A"), SHIFT)
     + call("specialUp", SHIFT_L, SHIFT)),
    ("a down, Shift down, Shift up, a up", "keydown a keydown shift keyup shift keyup a",
     call("keyboard", ord("a")) + special(SHIFT_L, 0, SHIFT) + call("keyboardUp", ord("a"))),
    ("Ctrl down, a down, a up, Ctrl up", "keydown ctrl keydown a keyup a keyup ctrl",
     call("special", CTRL_L) + typed(1, CTRL) + call("specialUp", CTRL_L, CTRL)),
]

# Keys that reach no callback at all. Each twice, to leave the locks as
# they were: CapsLock's, and weston's NumLock, which Pause toggles there.
SILENT_KEYS = [(name, "key %s key %s" % (name, name), b"")
               for name in ("Scroll_Lock", "Print", "Pause", "Menu", "Caps_Lock")]

# NumLock is a special key, and while it is on every call's mask has 8
# (GLUT_ACTIVE_SUPER); CapsLock calls nothing but gives Shift's bit.
LOCKS = [
    ("NumLock on", "key Num_Lock", special(NUM_LOCK, 0, SUPER)),
    ("a with NumLock on", "key a", typed(ord("a"), SUPER)),
    ("F6 with NumLock on", "key F6", special(F6, SUPER)),
    ("keypad 1 with NumLock on", "key 87", typed(ord("1"), SUPER)),
    ("NumLock off", "key Num_Lock", special(NUM_LOCK, SUPER)),
    ("a with NumLock off", "key a", typed(ord("a"))),
    ("a with CapsLock on", "key Caps_Lock key a key Caps_Lock", typed(ord("A"), SHIFT)),
]

# Super held over a letter (typed by the tests of each freeglut release).
SUPER_AND_A = [
    ("Super down, a, Super up", "keydown 133 key a keyup 133",
     call("special", SUPER_L) + typed(ord("a")) + call("specialUp", SUPER_L)),
]


def lone(key, mask):
    """A modifier alone under Windows: its own bit is in the mask of its
    press and gone from its release's."""
    return call("special", key, mask) + call("specialUp", key)


def released_only(vk, times=1):
    """What freeglut for Windows calls for a key it has no special key for:
    no press, and keyboardUp with the key's Windows virtual-key code."""
    return call("keyboardUp", vk) * times


# What other freeglut releases than Debian 12's 3.4.0 call on X (measured
# on the bare server, each built from its source; tests/releases). 3.4.0
# alone reads Mod2, NumLock's modifier, as GLUT_ACTIVE_SUPER; before and
# after it NumLock puts no bit in the mask (upstream made it Mod4, the
# Super key's, in 2023, released in 3.6.0). NumLock's own calls stay.
NUM_LOCK_WITHOUT_SUPER = {
    "key Num_Lock": special(NUM_LOCK), "key a": typed(ord("a")), "key F6": special(F6),
    "key 87": typed(ord("1")),
}
# Before 3.4.0 the Super key is no special key: nothing is called for it.
BEFORE_SUPER_KEYS = dict(NUM_LOCK_WITHOUT_SUPER, **{
    "key 133": b"", "keydown 133 key a keyup 133": typed(ord("a")),
})
# From 3.6.0 Super has its own bit: its release has it, as a modifier's
# release has its own, and a key pressed under it has it.
SUPER_IS_A_MODIFIER = dict(NUM_LOCK_WITHOUT_SUPER, **{
    "key 133": special(SUPER_L, 0, SUPER),
    "keydown 133 key a keyup 133": call("special", SUPER_L) + typed(ord("a"), SUPER)
    + call("specialUp", SUPER_L, SUPER),
})
RELEASES_ON_X = {"2.8.1": BEFORE_SUPER_KEYS, "3.0.0": BEFORE_SUPER_KEYS,
                 "3.2.2": BEFORE_SUPER_KEYS, "3.6.0": SUPER_IS_A_MODIFIER,
                 "3.8.0": SUPER_IS_A_MODIFIER, "master": SUPER_IS_A_MODIFIER}

# The cases whose calls differ on a desktop (by its name in the registry),
# by their keys; every other case gives the table's calls there (measured).
# A release's own are under "DESKTOP RELEASE" (test_releases.py).
DIFFERS = {
    # mutter keeps Super for itself, as GNOME's overlay key: nothing reaches
    # the window, and the keys after it do.
    "mutter": {"key 133": b""},
    "gnome-x11": {"key 133": b""},
    # The RDP client sends Pause as Ctrl and NumLock, and weston toggles
    # NumLock with it.
    "weston": {"key Pause key Pause key a":
               call("special", CTRL_L) + call("special", NUM_LOCK, CTRL)
               + call("specialUp", CTRL_L, CTRL | SUPER) + call("specialUp", NUM_LOCK, SUPER)
               + call("special", CTRL_L, SUPER) + call("special", NUM_LOCK, CTRL | SUPER)
               + call("specialUp", CTRL_L, CTRL | SUPER) + call("specialUp", NUM_LOCK, SUPER)
               + typed(ord("a"))},
    "wine": {
        # A modifier's mask is the state after the event, not before it.
        "key 50": lone(SHIFT_L, SHIFT), "key 62": lone(SHIFT_R, SHIFT),
        "key 37": lone(CTRL_L, CTRL), "key 105": lone(CTRL_R, CTRL),
        "key 64": lone(ALT_L, ALT), "key 108": lone(ALT_R, ALT),
        "key 133": lone(SUPER_L, SUPER),
        "keydown ctrl keydown alt keydown Insert keyup Insert keyup alt keyup ctrl":
            call("special", CTRL_L, CTRL) + call("special", ALT_L, CTRL | ALT)
            + special(INSERT, CTRL | ALT) + call("specialUp", ALT_L, CTRL)
            + call("specialUp", CTRL_L),
        "keydown shift keydown a keyup a keyup shift":
            call("special", SHIFT_L, SHIFT) + typed(ord("A"), SHIFT) + call("specialUp", SHIFT_L),
        "keydown shift keydown a keyup shift keyup a":
            call("special", SHIFT_L, SHIFT) + call("keyboard", ord("A"), SHIFT)
            + call("specialUp", SHIFT_L) + call("keyboardUp", ord("a")),
        "keydown a keydown shift keyup a keyup shift":
            call("keyboard", ord("a")) + call("special", SHIFT_L, SHIFT)
            + call("keyboardUp", ord("A"), SHIFT) + call("specialUp", SHIFT_L),
        "keydown a keydown shift keyup shift keyup a":
            call("keyboard", ord("a")) + lone(SHIFT_L, SHIFT) + call("keyboardUp", ord("a")),
        "keydown ctrl keydown a keyup a keyup ctrl":
            call("special", CTRL_L, CTRL) + typed(1, CTRL) + call("specialUp", CTRL_L),
        # Keypad Delete with NumLock off is the Delete character.
        "key 91": typed(127),
        # Scroll Lock, Print, Pause, Menu, CapsLock and NumLock (virtual-key
        # codes 145, 44, 19, 93, 20, 144) reach only the key-up callback.
        "key Scroll_Lock key Scroll_Lock key a": released_only(145, 2) + typed(ord("a")),
        "key Print key Print key a": released_only(44, 2) + typed(ord("a")),
        "key Pause key Pause key a": released_only(19, 2) + typed(ord("a")),
        "key Menu key Menu key a": released_only(93, 2) + typed(ord("a")),
        "key Caps_Lock key Caps_Lock key a": released_only(20, 2) + typed(ord("a")),
        "key Num_Lock": released_only(144),
        # NumLock puts no bit in the mask: the keypad gives its digits with 0.
        "key a": typed(ord("a")), "key F6": special(F6), "key 87": typed(ord("1")),
        # CapsLock is no Shift there.
        "key Caps_Lock key a key Caps_Lock": released_only(20) + typed(ord("A"))
        + released_only(20),
    },
}
DIFFERS.update({"x " + release: differs for release, differs in RELEASES_ON_X.items()})
# sway, through Xwayland, calls what the bare server does (measured with 3.8.0).
DIFFERS["sway 3.8.0"] = SUPER_IS_A_MODIFIER
# Under Wine, 3.0.0 has no special key for the Windows key: only its release
# calls, keyboardUp with its virtual-key code (91). 3.8.0 calls it Super, its
# press with the bit, as Wine's 3.4.0 does, and a key under it has the bit.
DIFFERS["wine 3.0.0"] = {"key 133": released_only(91),
                         "keydown 133 key a keyup 133": typed(ord("a")) + released_only(91)}
DIFFERS["wine 3.8.0"] = {"keydown 133 key a keyup 133":
                         call("special", SUPER_L, SUPER) + typed(ord("a"), SUPER)
                         + call("specialUp", SUPER_L)}

# The original GLUT (its author's last tree, tests/releases/original), on
# the bare X server: no special key for a modifier or NumLock, so nothing is
# called for one alone, and no bit for NumLock; keypad Delete is the Delete
# character, as Delete is (glut_event.c; measured).
DIFFERS["x original"] = {
    "key 50": b"", "key 62": b"", "key 37": b"", "key 105": b"", "key 64": b"",
    "key 108": b"", "key 133": b"",
    "keydown shift keydown a keyup a keyup shift": typed(ord("A"), SHIFT),
    "keydown shift keydown a keyup shift keyup a":
        call("keyboard", ord("A"), SHIFT) + call("keyboardUp", ord("a")),
    "keydown a keydown shift keyup a keyup shift":
        call("keyboard", ord("a")) + call("keyboardUp", ord("A"), SHIFT),
    "keydown a keydown shift keyup shift keyup a": typed(ord("a")),
    "keydown ctrl keydown a keyup a keyup ctrl": typed(1, CTRL),
    "keydown ctrl keydown alt keydown Insert keyup Insert keyup alt keyup ctrl":
        special(INSERT, CTRL | ALT),
    "keydown 133 key a keyup 133": typed(ord("a")),
    "key 91": typed(127),
    "key Num_Lock": b"", "key a": typed(ord("a")), "key F6": special(F6),
    "key 87": typed(ord("1")),
}
# The original GLUT for Win32 under Wine: keys without a GLUT key number or
# a character call nothing, neither pressed nor released (the modifiers,
# the locks, Print, Pause, Menu, Super). A release's character is the key's
# letter (MapVirtualKey), small unless Shift is held: Ctrl+a comes up as a.
# Its key-up handler reads Shift for the Ctrl bit too (win32_winproc.c), so
# Shift's release mask is 3 and Ctrl's gives none. Keypad 1 with NumLock is
# no letter: its release calls nothing. (Measured.)
DIFFERS["wine original"] = {
    "key 50": b"", "key 62": b"", "key 37": b"", "key 105": b"", "key 64": b"",
    "key 108": b"", "key 133": b"", "key Num_Lock": b"",
    "key Scroll_Lock key Scroll_Lock key a": typed(ord("a")),
    "key Print key Print key a": typed(ord("a")),
    "key Pause key Pause key a": typed(ord("a")),
    "key Menu key Menu key a": typed(ord("a")),
    "key Caps_Lock key Caps_Lock key a": typed(ord("a")),
    "key Caps_Lock key a key Caps_Lock": call("keyboard", ord("A")) + call("keyboardUp", ord("a")),
    "key 87": call("keyboard", ord("1")),
    "keydown shift keydown a keyup a keyup shift": typed(ord("A"), SHIFT, SHIFT | CTRL),
    "keydown shift keydown a keyup shift keyup a":
        call("keyboard", ord("A"), SHIFT) + call("keyboardUp", ord("a")),
    "keydown a keydown shift keyup a keyup shift":
        call("keyboard", ord("a")) + call("keyboardUp", ord("A"), SHIFT | CTRL),
    "keydown a keydown shift keyup shift keyup a": typed(ord("a")),
    "keydown ctrl keydown a keyup a keyup ctrl": call("keyboard", 1, CTRL)
    + call("keyboardUp", ord("a")),
    "keydown ctrl keydown alt keydown Insert keyup Insert keyup alt keyup ctrl":
        special(INSERT, CTRL | ALT, ALT),
    "keydown 133 key a keyup 133": typed(ord("a")),
}

# Emscripten's GLUT in a browser (cases.WEB says how it makes a key's
# number): Shift, Ctrl and Alt are special keys whichever side they are on
# (112, 114, 116: the browser's keyCode has no side), their own bit is in
# the mask of their press and gone from their release's, but where the
# browser's class says it keeps it (WebKitGTK) or has it by chance (Firefox:
# the probe's check leaves it out); Super and NumLock call nothing, NumLock
# puts no bit in the mask, and CapsLock none either (the case is Shift's
# alone). Nothing is called for a character key while Ctrl is held.
# (Measured.)


def web_modifier(key, bit, up_mask):
    return call("special", key, bit) + call("specialUp", key, up_mask)


def web_differs(keeps_own_bit):
    """The web's calls; keeps_own_bit: whether a modifier's release still
    has its own bit (WebKitGTK's key-up event says the key is held)."""
    up = lambda bit: bit if keeps_own_bit else 0
    return {
        "key Num_Lock": b"", "key a": typed(ord("a")), "key F6": special(F6),
        "key 87": typed(ord("1")), "key 133": b"",
        "key Caps_Lock key a key Caps_Lock": typed(ord("a")),
        "key 50": web_modifier(SHIFT_L, SHIFT, up(SHIFT)),
        "key 62": web_modifier(SHIFT_L, SHIFT, up(SHIFT)),
        "key 37": web_modifier(CTRL_L, CTRL, up(CTRL)),
        "key 105": web_modifier(CTRL_L, CTRL, up(CTRL)),
        "key 64": web_modifier(ALT_L, ALT, up(ALT)),
        "key 108": web_modifier(ALT_L, ALT, up(ALT)),
        "keydown shift keydown a keyup a keyup shift":
            call("special", SHIFT_L, SHIFT) + typed(ord("A"), SHIFT)
            + call("specialUp", SHIFT_L, up(SHIFT)),
        "keydown shift keydown a keyup shift keyup a":
            call("special", SHIFT_L, SHIFT) + call("keyboard", ord("A"), SHIFT)
            + call("specialUp", SHIFT_L, up(SHIFT)) + call("keyboardUp", ord("a")),
        "keydown a keydown shift keyup a keyup shift":
            call("keyboard", ord("a")) + call("special", SHIFT_L, SHIFT)
            + call("keyboardUp", ord("A"), SHIFT) + call("specialUp", SHIFT_L, up(SHIFT)),
        "keydown a keydown shift keyup shift keyup a":
            call("keyboard", ord("a")) + web_modifier(SHIFT_L, SHIFT, up(SHIFT))
            + call("keyboardUp", ord("a")),
        "keydown ctrl keydown a keyup a keyup ctrl": web_modifier(CTRL_L, CTRL, up(CTRL)),
        "keydown ctrl keydown alt keydown Insert keyup Insert keyup alt keyup ctrl":
            call("special", CTRL_L, CTRL) + call("special", ALT_L, CTRL | ALT)
            + special(INSERT, CTRL | ALT) + call("specialUp", ALT_L, CTRL | up(ALT))
            + call("specialUp", CTRL_L, up(CTRL)),
    }


DIFFERS.update({browser: web_differs(DESKTOPS[browser].release_keeps_modifier_bit)
                for browser in of_kind("web")})
