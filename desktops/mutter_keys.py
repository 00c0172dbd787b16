"""Types keys into mutter through its RemoteDesktop D-Bus API, in one
session that stays open. Reads lines of xdotool words (key a+b, keydown a,
keyup a, sleep s; keys by name or by X keycode) on standard input and
answers each with "ok" once sent. Its own words move the pointer and click:
"motion DX,DY" moves it by DX, DY (without a screencast stream the session
moves it by steps alone), "click 1" presses and releases the first button.
Runs with Debian's python3, which has the gi module."""

import ctypes
import sys
import time

from gi.repository import Gio, GLib

MODIFIERS = {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}
# Linux's code of the first button.
BTN_LEFT = 0x110
SERVICE = "org.gnome.Mutter.RemoteDesktop"
# freeglut takes a press with the same X time (milliseconds) as the release
# before it for a repeat (seen once, on a loaded machine: F1 twice gave one
# line): a release and the next press are as far apart as xdotool puts keys.
RELEASE_TO_PRESS = 0.012

xkb = ctypes.CDLL("libxkbcommon.so.0")
xkb.xkb_keysym_from_name.restype = ctypes.c_uint32
xkb.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]


def keysym(name):
    value = xkb.xkb_keysym_from_name(MODIFIERS.get(name, name).encode(), 0)
    if value == 0:
        raise ValueError("no keysym named %r" % name)
    return value


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    desktop = Gio.DBusProxy.new_sync(bus, 0, None, SERVICE, "/org/gnome/Mutter/RemoteDesktop",
                                     SERVICE, None)
    path = desktop.call_sync("CreateSession", None, 0, -1, None).unpack()[0]
    session = Gio.DBusProxy.new_sync(bus, 0, None, SERVICE, path, SERVICE + ".Session", None)
    session.call_sync("Start", None, 0, -1, None)

    released = [0.0]

    def send(name, pressed):
        if pressed:
            time.sleep(max(0.0, released[0] + RELEASE_TO_PRESS - time.monotonic()))
        notify(name, pressed)
        if not pressed:
            released[0] = time.monotonic()

    def notify(name, pressed):
        # A number of two digits is an X keycode, as xdotool reads it (one
        # digit is the digit); mutter takes the Linux input code.
        if name.isdigit() and len(name) > 1 and int(name) >= 8:
            session.call_sync("NotifyKeyboardKeycode",
                              GLib.Variant("(ub)", (int(name) - 8, pressed)), 0, -1, None)
            return
        session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym(name), pressed)),
                          0, -1, None)

    print("ok", flush=True)
    for line in sys.stdin:
        words = line.split()
        for command, argument in zip(words[::2], words[1::2]):
            if command == "sleep":
                time.sleep(float(argument))
            elif command == "keydown":
                send(argument, True)
            elif command == "keyup":
                send(argument, False)
            elif command == "motion":
                step = tuple(float(n) for n in argument.split(","))
                session.call_sync("NotifyPointerMotionRelative", GLib.Variant("(dd)", step),
                                  0, -1, None)
            elif command == "click":
                for pressed in (True, False):
                    session.call_sync("NotifyPointerButton",
                                      GLib.Variant("(ib)", (BTN_LEFT + int(argument) - 1, pressed)),
                                      0, -1, None)
            elif command == "key":
                names = argument.split("+")
                for name in names:
                    send(name, True)
                for name in reversed(names):
                    send(name, False)
            else:
                raise ValueError("unknown command %r" % command)
        print("ok", flush=True)


if __name__ == "__main__":
    main()
