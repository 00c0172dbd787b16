"""An X display that keys and requests are sent to: xdotool, and Xlib's
XTest and XKB through ctypes."""

import contextlib
import ctypes
import ctypes.util
import re
import subprocess
import time

from .processes import need, wait_until
from .xdotool_words import CHORD_PAUSE, in_hand_order


class XDisplay:
    """An X display that keys and requests are sent to, as `env` names it."""

    def __init__(self, env):
        self.env = env

    def type(self, keys, rest=CHORD_PAUSE):
        """Types xdotool's key words as a hand does: the keys of a chord
        ("key shift+g") pressed in order and released the other way round,
        then `rest` seconds before the next key. xdotool's own key command
        releases them in the order they were pressed, Shift before g
        (measured with the bench's GLUT probe)."""
        self.xdotool(*in_hand_order(keys, rest))

    def xdotool(self, *words, timeout=30):
        done = subprocess.run([need("xdotool")] + [str(w) for w in words], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              check=False)
        if done.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s\n%s" % (" ".join(map(str, words)),
                                                          done.stderr.decode(errors="replace"),
                                                          self.status()))
        return done.stdout.decode()

    def focus(self):
        """The window with the X focus, as xdotool names windows, or "" while
        none has it."""
        done = subprocess.run([need("xdotool"), "getwindowfocus"], env=self.env,
                              capture_output=True, text=True, timeout=30, check=False)
        return done.stdout.strip() if done.returncode == 0 else ""

    def status(self):
        return "X display %s" % self.env.get("DISPLAY")

    def bind_spare_key(self, keysym):
        """Puts keysym, for good, on the first key of the keyboard that has
        none, unless a key has it. (Wine gives nothing for the keys past a
        real keyboard's, such as the spare keycodes near 255.)"""
        table = subprocess.run([need("xmodmap"), "-pke"], env=self.env, capture_output=True,
                               text=True, timeout=30, check=True).stdout
        if re.search(r"^keycode\s+\d+ =.* %s( |$)" % re.escape(keysym), table, re.M):
            return
        spare = [int(n) for n in re.findall(r"^keycode\s+(\d+) =\s*$", table, re.M)]
        key = min(n for n in spare if n > 8)
        subprocess.run([need("xmodmap"), "-e", "keycode %d = %s %s" % (key, keysym, keysym)],
                       env=self.env, capture_output=True, timeout=30, check=True)

    def move_pointer(self, x, y):
        # Not `mousemove --sync`: that waits for a motion that never comes
        # when the pointer is already there.
        self.xdotool("mousemove", x, y)
        wait_until(lambda: self.xdotool("getmouselocation").startswith("x:%d y:%d " % (x, y)), 5,
                   "the pointer at %d,%d" % (x, y))

    def set_focus(self, window):
        """Gives the window the focus, as a window manager does, reverting to
        the pointer's window when it goes: the focus the server starts with."""
        with self.xlib() as (xlib, display):
            xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_ulong]
            xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            xlib.XSetInputFocus(display, int(window), 1, 0)  # RevertToPointerRoot, CurrentTime
            xlib.XSync(display, 0)

    def click(self, x, y):
        """A click of the first button with the pointer at x, y."""
        self.move_pointer(x, y)
        self.xdotool("click", "1")

    @contextlib.contextmanager
    def xlib(self):
        """Xlib, and a connection of its own to the display, closed after."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.env["DISPLAY"])
        try:
            yield xlib, display
        finally:
            xlib.XCloseDisplay(display)

    def xtest(self, keys):
        """Types xdotool's words (key a+b, keydown a, keyup a, sleep s; a
        key by X keycode, by keysym name, or shift, ctrl, alt) with XTest
        alone. xdotool types each key in the group it finds it in and then
        locks the group back: after a group switch its keys still come as
        in the first group, and a group-switch key it types is undone
        (measured)."""
        xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        with self.xlib() as (xlib, display):
            xlib.XStringToKeysym.restype = ctypes.c_ulong
            xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
            xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
            xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

            def code(name):
                if name.isdigit() and len(name) > 1:
                    return int(name)
                found = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(
                    {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}.get(name, name)
                    .encode()))
                if not found:
                    raise ValueError("no key gives %r" % name)
                return found

            words = keys.split()
            for command, argument in zip(words[::2], words[1::2]):
                if command == "sleep":
                    xlib.XSync(display, 0)
                    time.sleep(float(argument))
                    continue
                codes = [code(name) for name in argument.split("+")]
                if command in ("key", "keydown"):
                    for key in codes:
                        xtst.XTestFakeKeyEvent(display, key, 1, 0)
                if command in ("key", "keyup"):
                    for key in reversed(codes):
                        xtst.XTestFakeKeyEvent(display, key, 0, 0)
            xlib.XSync(display, 0)

    def xkb_group(self):
        """The keyboard's effective XKB group (0 for the first layout)."""
        class State(ctypes.Structure):  # XkbStateRec
            _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte),
                        ("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort),
                        ("mods", ctypes.c_ubyte * 9), ("ptr_buttons", ctypes.c_ushort)]

        with self.xlib() as (xlib, display):
            xlib.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
            state = State()
            if xlib.XkbGetState(display, 0x100, ctypes.byref(state)) != 0:  # XkbUseCoreKbd
                raise RuntimeError("XkbGetState failed on %s" % self.env["DISPLAY"])
            return state.group

    def close_window(self, window):
        """Asks a window to close, as a window manager's close button does:
        a WM_DELETE_WINDOW message (xdotool has no command for it)."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_char * 96)]  # the rest of the XEvent union

        with self.xlib() as (xlib, display):
            xlib.XInternAtom.restype = ctypes.c_ulong
            xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
            xlib.XFlush.argtypes = [ctypes.c_void_p]
            event = ClientMessage(type=33, window=int(window), format=32)  # 33: ClientMessage
            event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
            xlib.XFlush(display)
