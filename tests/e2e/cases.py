"""The key cases every desktop runs: keys as xdotool words, and the bytes
vostrel must write for them as on Linux, with AT where the pointer position
goes. A desktop renders them (its position, its line ends) and sends the
keys its own way; DIFFERS names by their keys the cases whose bytes differ
on a desktop."""

from desktops import of_kind
from desktops.base import AT, MARKER_KEY


def pressed(byte):
    return b"Pressed key : " + byte + b" at position : " + AT + b"\n"


MARKER = pressed(MARKER_KEY.encode())

CHARACTER_KEYS = [
    ("letter", "key g", pressed(b"g")),
    ("digit", "key 7", pressed(b"7")),
    ("space", "key space", pressed(b" ")),
    ("Tab is raw", "key Tab", pressed(b"\t")),
    ("Latin-1 byte above 127", "key eacute", pressed(b"\xe9")),
    ("Backspace", "key BackSpace", b"Pressed Backspace\n"),
    ("Enter", "key Return", b"Pressed Enter\n"),
    ("keypad Enter", "key KP_Enter", b"Pressed Enter\n"),
    ("Delete", "key Delete", b"Pressed Delete\n"),
    ("Escape, and the program goes on", "key Escape key g", b"Pressed Escape\n" + pressed(b"g")),
]

CONTROL_BYTES = [
    ("Ctrl+A gives 1", "keydown ctrl key a keyup ctrl", pressed(b"\x01") + b"Ctrl Held\n"),
    ("Ctrl+J: a line feed splits the line", "key ctrl+j",
     b"Pressed key : \n at position : " + AT + b"\nCtrl Held\n"),
    ("Ctrl+Space gives NUL", "key ctrl+space", pressed(b"\x00") + b"Ctrl Held\n"),
    ("Ctrl+Backspace", "key ctrl+BackSpace", b"Pressed Backspace\nCtrl Held\n"),
]

MODIFIERS = [
    ("Shift", "key shift+g", pressed(b"G") + b"Shift Held\n"),
    ("Ctrl", "key ctrl+g", pressed(b"\x07") + b"Ctrl Held\n"),
    ("Alt", "key alt+g", pressed(b"g") + b"Alt Held\n"),
    ("Shift and Ctrl", "key shift+ctrl+g", pressed(b"\x07")),
    ("Shift and Alt", "key shift+alt+g", pressed(b"G")),
    ("Ctrl and Alt", "key ctrl+alt+g", pressed(b"\x07")),
    ("all three", "key shift+ctrl+alt+g", pressed(b"\x07")),
    ("Shift on a named key", "key shift+Escape", b"Pressed Escape\nShift Held\n"),
]

INSERT_LINES = [
    ("Insert with Ctrl and Alt", "key ctrl+alt+Insert", b"Pressed Insert with only Ctrl and Alt\n"),
    ("Insert with Shift, Ctrl and Alt", "key shift+ctrl+alt+Insert",
     b"Pressed Insert with Ctrl and Alt\n"),
]

REPORTED_SPECIAL_KEYS = [
    ("F2", "key F2", b"Pressed F2\n"),
    ("F2 with Shift: no modifier line", "key shift+F2", b"Pressed F2\n"),
    ("Up", "key Up", b"Pressed Up\n"),
    ("Up with Ctrl", "key ctrl+Up", b"Pressed Up\n"),
] + INSERT_LINES

# The marker after each key shows it was handled, and silently.
SILENT_SPECIAL_KEYS = [
    (k, "key %s key %s" % (k, MARKER_KEY), MARKER)
    for k in ["Insert", "shift+Insert", "ctrl+Insert", "alt+Insert", "shift+ctrl+Insert",
              "shift+alt+Insert", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
              "Left", "Right", "Down", "Home", "End", "Prior", "Next"]
]

RELEASES = [
    ("a", "keydown a keyup a", pressed(b"a") + b"a key lifted\n"),
    ("a released after Shift", "keydown a keydown shift keyup shift keyup a",
     pressed(b"a") + b"a key lifted\n"),
    ("A released while Shift is held", "keydown shift keydown a keyup a keyup shift",
     pressed(b"A") + b"Shift Held\n"),
    ("another letter", "keydown b keyup b", pressed(b"b")),
    ("a named key", "keydown Escape keyup Escape", b"Pressed Escape\n"),
    ("a special key", "keydown F2 keyup F2", b"Pressed F2\n"),
]

F1_PRESSES = [("press %d" % n, "key F1", line)
              for n, line in enumerate([b"Repeates disabled\n", b"Repeats enabled\n"] * 3, 1)]

# Every desktop repeats a held key after REPEAT_DELAY ms, then every
# REPEAT_INTERVAL ms (desktops/repeat.py says why these).
HOLD_R = "keydown r sleep 1.5 keyup r"
HOLD_F1 = "keydown F1 sleep 1.5 keyup F1"

F1_HELD = [
    # Its own repeats are ignored as soon as it has acted once.
    ("held while repeats are delivered", HOLD_F1, b"Repeates disabled\n"),
    # Its press enables repeats, and its first repeat disables them.
    ("held while repeats are ignored", HOLD_F1, b"Repeats enabled\nRepeates disabled\n"),
    ("a held key after that", HOLD_R, pressed(b"r")),
]

# NumLock on: GLUT sets a bit of its own, which changes no line. The first
# case turns it on, the last one off again.
NUM_LOCK = [
    ("NumLock on", "key Num_Lock key g", pressed(b"g")),
    ("Shift", "key shift+g", pressed(b"G") + b"Shift Held\n"),
    ("Ctrl", "key ctrl+g", pressed(b"\x07") + b"Ctrl Held\n"),
    ("Alt", "key alt+g", pressed(b"g") + b"Alt Held\n"),
    ("Ctrl+H", "key ctrl+h", b"Pressed Backspace\nCtrl Held\n"),
    ("Shift and Ctrl", "key shift+ctrl+g", pressed(b"\x07")),
] + INSERT_LINES + [
    ("NumLock off", "key Num_Lock key shift+g", pressed(b"G") + b"Shift Held\n"),
]

# CapsLock counts as Shift, as GLUT defines it. (Keys that no other table
# uses, so that a desktop can say where its bytes differ.)
CAPS_LOCK = [
    ("CapsLock on: a letter", "key Caps_Lock key g", pressed(b"G") + b"Shift Held\n"),
    ("Shift and a letter", "key shift+c", pressed(b"c") + b"Shift Held\n"),
    ("a digit", "key 8", pressed(b"8") + b"Shift Held\n"),
    ("Ctrl: two modifiers give none", "key ctrl+c", pressed(b"\x03")),
    ("CapsLock off", "key Caps_Lock key h", pressed(b"h")),
]

# Super held over a letter: its bit, which some freeglut releases set, is no
# modifier of vostrel's (typed by the tests of each freeglut release).
SUPER_AND_A = [
    ("Super down, a, Super up", "keydown 133 key a keyup 133", pressed(b"a") + b"a key lifted\n"),
]

# The cases whose bytes differ on a desktop (by its name in the registry),
# by their keys. Every other case gives the table's bytes there (measured).
# The compositors type a keysym only where their keymap (US) has a key for
# it: é has none on mutter and GNOME Shell (mutter types a keysym only
# where its keymap has it) and on KWin (kwin_keys types key codes through
# KWin's keymap), and nothing reaches the window. Under weston, xdotool
# types it on keycode 8 of the RDP client's Xvfb, which is no key of a
# keyboard: xfreerdp sends nothing for it, and Xwayland sees no key press.
NO_EACUTE = {"key eacute": b""}
DIFFERS = {
    "mutter": NO_EACUTE, "gnome-wayland": NO_EACUTE, "plasma-wayland": NO_EACUTE,
    "weston": NO_EACUTE,
    # Windows gives Ctrl+Space as a space, where X gives NUL; and it takes
    # Ctrl+Alt for AltGr, which gives no character for these keys, so GLUT
    # calls no handler.
    "wine": {"key ctrl+space": pressed(b" ") + b"Ctrl Held\n",
             "key ctrl+alt+g": b"", "key shift+ctrl+alt+g": b"",
             # freeglut on Windows asks Windows for the Shift key alone:
             # CapsLock changes the letter but is no Shift.
             "key Caps_Lock key g": pressed(b"G"),
             "key 8": pressed(b"8"),
             "key ctrl+c": pressed(b"\x03") + b"Ctrl Held\n"},
}
# The original GLUT for Win32 gives a letter's release as the small letter
# unless Shift is held (callbacks.py says why): Ctrl+a's release is a's.
DIFFERS["wine original"] = {
    "keydown ctrl key a keyup ctrl": pressed(b"\x01") + b"Ctrl Held\na key lifted\n"}

# Emscripten's GLUT in a browser (desktops/web.py) makes a key's number from
# the browser's keyCode alone: a letter, a digit, the keypad's, Tab, Enter,
# Escape, space and a few punctuation keys, the letter's case from Shift
# alone (not CapsLock), and nothing at all while Ctrl or Alt is held.
# Backspace and Delete are special keys there (120 and 111, which vostrel
# does not name), and a key with no keyCode of those (é) calls nothing. The
# mask is the event's Shift, Ctrl and Alt. F1 writes nothing: that GLUT has
# no glutIgnoreKeyRepeat (test_desktop.RepeatsWithoutSwitch). Measured in
# Chromium, Firefox and WebKitGTK alike.
WEB = {
    "key eacute": b"", "key BackSpace": b"", "key Delete": b"",
    "keydown ctrl key a keyup ctrl": b"", "key ctrl+j": b"", "key ctrl+space": b"",
    "key ctrl+BackSpace": b"", "key ctrl+g": b"", "key alt+g": b"", "key shift+ctrl+g": b"",
    "key shift+alt+g": b"", "key ctrl+alt+g": b"", "key shift+ctrl+alt+g": b"",
    "key ctrl+h": b"", "key ctrl+c": b"",
    "key Caps_Lock key g": pressed(b"g"),
    "key shift+c": pressed(b"C") + b"Shift Held\n",
    "key 8": pressed(b"8"),
}
DIFFERS.update({browser: WEB for browser in of_kind("web")})
