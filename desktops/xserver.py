"""X displays: the lock files and sockets of X servers, a display that keys
and requests are sent to (xdotool, XTest, XKB), a private Xvfb, and what
xwininfo and xmodmap say of a display."""

import contextlib
import ctypes
import ctypes.util
import os
import re
import subprocess
import tempfile
import time

from .processes import group_members, need, process_exists, read_line, stop, wait_until
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL

X_LOCK = "/tmp/.X%d-lock"
X_SOCKET_DIR = "/tmp/.X11-unix"
X_SOCKET = X_SOCKET_DIR + "/X%d"


def make_x_socket_dir():
    """Makes the directory of X sockets, open to all and sticky as a booted
    system has it, where nothing has made it yet: Xvfb makes it itself,
    KWin's Xwayland ends without it."""
    try:
        os.mkdir(X_SOCKET_DIR)
    except FileExistsError:
        return
    os.chmod(X_SOCKET_DIR, 0o1777)  # not in mkdir's mode, which the umask cuts


def x_lock_owner(number):
    """The process id an X display's lock file names, or None."""
    try:
        with open(X_LOCK % number, "rb") as f:
            return int(f.read().strip() or b"x")
    except (OSError, ValueError):
        return None


def clear_stale_x_locks():
    """Removes the lock files (and sockets) of X displays whose server is
    gone. A server killed outright leaves them, and so does mutter for its
    Xwayland; an unprivileged compositor cannot remove root's, and runs out
    of display numbers when they pile up. A lock that names no process id
    yet (one being written) is left alone."""
    for name in os.listdir("/tmp"):
        found = re.fullmatch(r"\.X(\d+)-lock", name)
        if not found:
            continue
        number = int(found.group(1))
        owner = x_lock_owner(number)
        if owner is None or process_exists(owner):
            continue
        for path in (X_LOCK % number, X_SOCKET % number):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def listening_sockets():
    """(inode, display number) of each listening X socket, by path or in
    the abstract namespace."""
    found = []
    with open("/proc/net/unix", encoding="ascii", errors="replace") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            # Flags 00010000: a listening socket.
            if len(fields) == 8 and int(fields[3], 16) & 0x10000:
                number = re.fullmatch(r"@?/tmp/\.X11-unix/X(\d+)", fields[7])
                if number:
                    found.append((fields[6], int(number.group(1))))
    return found


def listening_displays(pids):
    """The X display numbers whose sockets these processes listen on."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if target.startswith("socket:["):
                    inodes.add(target[len("socket:["):-1])
        except OSError:
            continue  # ended
    return {number for inode, number in listening_sockets() if inode in inodes}


def write_x_lock(number, pid, replace=False):
    """Writes display `number`'s lock file, naming pid, as an X server does:
    written whole elsewhere, then put in place, so that no one reads half of
    it. Unless `replace`, only where there is none; returns whether it is
    in place."""
    fd, written = tempfile.mkstemp(prefix=".tX%d-" % number, dir=os.path.dirname(X_LOCK))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(b"%10d\n" % pid)
        os.chmod(written, 0o444)
        if replace:
            os.rename(written, X_LOCK % number)
            return True
        try:
            os.link(written, X_LOCK % number)
            return True
        except FileExistsError:
            return False
    finally:
        if os.path.exists(written):
            os.unlink(written)


def take_free_display():
    """The lowest display number that no server holds, locked as ours (this
    process's id in its lock file): none has its lock file, its socket
    file or its socket in the abstract namespace. A compositor's Xwayland
    picks its number by the lock files, and KWin's removes the socket file
    of a number without one before it tries to listen there (measured with
    an Xvfb started with -displayfd, which writes none)."""
    taken = {number for _, number in listening_sockets()}
    number = 0
    while (number in taken or os.path.exists(X_SOCKET % number)
           or not write_x_lock(number, os.getpid())):
        number += 1
    return number


COMMANDS = ("key", "keydown", "keyup", "sleep")
# Seconds between a chord's press and its release, and after it: xdotool's
# key waits its delay, 12 ms, split in two.
CHORD_PAUSE = "0.006"


def commanded(keys):
    """(command, word) for each word of xdotool's words that is not a
    command: a command takes the words after it up to the next."""
    command = None
    for word in keys.split():
        if word in COMMANDS:
            command = word
        else:
            yield command, word


def in_hand_order(keys, rest=CHORD_PAUSE):
    """xdotool's words with each chord's "key a+b" as "keydown a+b keyup
    b+a" (xdotool presses and releases a chord's keys in the order named),
    and `rest` seconds after its release."""
    out = []
    for command, word in commanded(keys):
        chord = word.split("+")
        if command == "key" and len(chord) > 1:
            # As xdotool's key types a chord: its keys pressed at once, a
            # pause, its keys released at once (keydown and keyup would wait
            # 12 ms after each key). Wine needs the pause: with none, AltGr+q
            # typed q (measured).
            out += ["keydown", "--delay", "0", word, "sleep", CHORD_PAUSE,
                    "keyup", "--delay", "0", "+".join(reversed(chord)), "sleep", rest]
        else:
            out += [command, word]
    return out


def rested(keys, held, rest):
    """xdotool's words with `rest` seconds after each release of a key of
    `held` (by name or keycode, alone or in a chord's keyup)."""
    out = []
    for command, word in commanded(keys):
        out += [command, word]
        if command == "keyup" and held & set(word.split("+")):
            out += ["sleep", rest]
    return " ".join(out)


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


# The keys of the atlas's markers, Insert and F9 (atlas/runner.py): no row
# holds them, but a busy machine can keep the typist from their release past
# REPEAT_DELAY, and their repeat would write a second marker line, which
# shifts every row after it (measured: the marker held 0.9 s wrote its line
# three times). The bench's X servers do not repeat them.
STILL_KEYCODES = (118, 75)


class XServer(XDisplay):
    """Xvfb on a display of its own, without TCP, holding the display's lock
    file. VOSTREL_XVFB may name another program that takes Xvfb's
    arguments (a slowed-down Xvfb)."""

    def __init__(self, attempts=5):
        # A start can fail on a busy machine (a server ending as this one
        # starts); each attempt is a new server on a display taken afresh.
        failures = []
        for _ in range(attempts):
            self._start()
            if self._ours() and self._reachable():
                self._keep_keys_still(STILL_KEYCODES)
                return
            failures.append(self.status())
            self.close()
        raise RuntimeError("no Xvfb of our own after %d attempts:\n%s"
                           % (attempts, "\n".join(failures)))

    def _start(self):
        clear_stale_x_locks()
        # Xvfb writes no lock file when it is given -displayfd, which says
        # when it listens; so the display is locked here, first in this
        # process's name, then in the server's.
        self.number = take_free_display()
        self.display = ":%d" % self.number
        self.env = dict(os.environ, DISPLAY=self.display)
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        xvfb = os.environ.get("VOSTREL_XVFB") or need("Xvfb")
        try:
            self.process = subprocess.Popen(
                [xvfb, self.display, "-displayfd", str(write_end), "-nolisten", "tcp",
                 "-noreset", "-screen", "0", "1024x768x24", "-ardelay", str(REPEAT_DELAY),
                 "-arinterval", str(REPEAT_INTERVAL)],
                pass_fds=[write_end], stdin=subprocess.DEVNULL, start_new_session=True,
                stdout=self.log, stderr=self.log)
        except OSError:
            os.unlink(X_LOCK % self.number)
            raise
        finally:
            os.close(write_end)
        write_x_lock(self.number, self.process.pid, replace=True)
        try:
            # Xvfb writes the number and the newline separately, and ends
            # when the newline finds the pipe closed: read the whole line.
            self.answer = read_line(read_end, 30)
        finally:
            os.close(read_end)

    def _keep_keys_still(self, keycodes):
        """Turns the repeat of the keys off (it stays off through setxkbmap)."""
        subprocess.run([need("xset")] + [word for code in keycodes for word in ("-r", str(code))],
                       env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                       check=True)

    def _ours(self):
        """Whether our server (or a process of its session, behind a
        wrapper) says it listens on our display, and does."""
        return (self.answer.strip() == str(self.number) and
                self.number in listening_displays(group_members(self.process.pid)))

    def _reachable(self):
        probe = subprocess.run([need("xdotool"), "getmouselocation"], env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=10,
                               check=False)
        return probe.returncode == 0

    def status(self):
        self.log.seek(0)
        return "Xvfb on %s: %s; it said: %s" % (
            self.display, "running" if self.process.poll() is None else
            "ended with %s" % self.process.returncode, self.log.read().decode(errors="replace"))

    def close(self):
        stop(self.process)
        self.log.close()
        clear_stale_x_locks()



def xwininfo(env, window):
    info = subprocess.run([need("xwininfo"), "-id", str(window)], env=env, capture_output=True,
                          text=True, timeout=10, check=True).stdout
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    title = re.search(r'Window id: \S+ "?([^"\n]*)"?', info).group(1)
    return {"title": title, "x": field("Absolute upper-left X"),
            "y": field("Absolute upper-left Y"), "width": field("Width"),
            "height": field("Height")}



def keymap(env):
    """The first two symbols of each key on an X display."""
    table = subprocess.run([need("xmodmap"), "-pke"], env=env, capture_output=True, text=True,
                           timeout=30, check=True).stdout
    return [line.split()[:5] for line in table.splitlines()]


def keymap_has_groups(env, keys, *groups):
    """Whether the keymap of an X display has these keymaps' first two
    levels as its groups, on these keys."""
    table = subprocess.run([need("xmodmap"), "-pke"], env=env, capture_output=True, text=True,
                           timeout=30, check=True).stdout
    have = {int(words[1]): words[3:] for words in map(str.split, table.splitlines())}
    return all([s for s in have.get(code, [])[2 * n:2 * n + 2] if s != "NoSymbol"] ==
               [s for s in want.level_syms(code, 2) if s]
               for code in keys for n, want in enumerate(groups))

