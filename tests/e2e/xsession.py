"""A private X server, the real vostrel on it, and keys injected through
XTest with xdotool. Every wait is bounded; everything started is stopped by
its process id."""

import contextlib
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import cases

WINDOW_TITLE = "Vostrel"


def escaped(data):
    return repr(bytes(data))[2:-1]


def need(tool):
    path = shutil.which(tool)
    if path is None:
        raise RuntimeError("%s is not installed; the test command installs it" % tool)
    return path


def wait_until(condition, timeout, what, said=None):
    """Waits until condition() is true and returns it; on giving up, the
    error has what said() returns, if given (a program's last words)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("gave up after %.1f s waiting for %s%s" % (
                timeout, what, "; it said: %s" % said() if said else ""))
        time.sleep(0.01)


def settle(read, still=0.3, timeout=10):
    """Waits until what read() returns has not changed for `still` seconds
    (at most `timeout`), and returns it."""
    last, since = read(), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.02)
        now = read()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def stop(process, timeout=10):
    """Ends a process started with start_new_session, and its whole group,
    and waits until none of it is left: a wrapper such as strace, or a
    compositor, leaves children running when it is stopped."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if process.returncode is None or group_members(process.pid):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            continue
        while group_members(process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if not group_members(process.pid):
            return


def group_members(pgid):
    """The live processes of a process group."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(") ", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(name))
    return members


def read_line(fd, timeout):
    """Reads from fd up to a newline or the end, for at most `timeout`
    seconds; returns what came."""
    data, deadline = b"", time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        data += chunk
    return data.decode(errors="replace")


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
    numbers = set()
    with open("/proc/net/unix", encoding="ascii", errors="replace") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            # Flags 00010000: a listening socket.
            if len(fields) == 8 and fields[6] in inodes and int(fields[3], 16) & 0x10000:
                found = re.fullmatch(r"@?/tmp/\.X11-unix/X(\d+)", fields[7])
                if found:
                    numbers.add(int(found.group(1)))
    return numbers


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return f.read().rsplit(") ", 1)[1][0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False  # ended while we looked (a read can find it gone too)


class XDisplay:
    """An X display that keys and requests are sent to, as `env` names it."""

    def __init__(self, env):
        self.env = env

    def xdotool(self, *words, timeout=30):
        done = subprocess.run([need("xdotool")] + [str(w) for w in words], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              check=False)
        if done.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s\n%s" % (" ".join(map(str, words)),
                                                          done.stderr.decode(errors="replace"),
                                                          self.status()))
        return done.stdout.decode()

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


class XServer(XDisplay):
    """Xvfb on a display it picks itself, without TCP. VOSTREL_XVFB may name
    another program that takes Xvfb's arguments (a slowed-down Xvfb)."""

    def __init__(self, attempts=5):
        # A start can fail on a busy machine (a display taken between
        # Xvfb's choice and its lock, a server ending as this one starts);
        # each attempt is a new server on a display it picks afresh.
        failures = []
        for _ in range(attempts):
            self._start()
            if self._ours() and self._reachable():
                return
            failures.append(self.status())
            self.close()
        raise RuntimeError("no Xvfb of our own after %d attempts:\n%s"
                           % (attempts, "\n".join(failures)))

    def _start(self):
        clear_stale_x_locks()
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        xvfb = os.environ.get("VOSTREL_XVFB") or need("Xvfb")
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "1024x768x24", "-ardelay", str(cases.REPEAT_DELAY),
             "-arinterval", str(cases.REPEAT_INTERVAL)],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, start_new_session=True,
            stdout=self.log, stderr=self.log)
        os.close(write_end)
        try:
            # Xvfb writes the number and the newline separately, and ends
            # when the newline finds the pipe closed: read the whole line.
            answer = read_line(read_end, 30)
        finally:
            os.close(read_end)
        self.number = int(answer) if answer.strip().isdigit() else None
        self.display = ":%s" % ("" if self.number is None else self.number)
        self.env = dict(os.environ, DISPLAY=self.display)

    def _ours(self):
        """Whether our server (or a process of its session, behind a
        wrapper) listens on the display it named: after a failed start,
        another test's server may hold the number."""
        return (self.number is not None and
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


class OutputWaits:
    """Waits on what a program wrote, which output() returns."""

    def wait_for_output(self, expected_size, timeout=30, still=0.3):
        """Waits until at least expected_size bytes are out, then until the
        output has been still for a short while, so that extra bytes show."""
        wait_until(lambda: len(self.output()) >= expected_size, timeout,
                   "%d bytes of output (have %d)" % (expected_size, len(self.output())))
        return self.settle(still)

    def wait_for(self, expected, since=0, timeout=30, still=0.3):
        """Waits until the output after `since` is as long as `expected`, or
        has gone where `expected` does not go (so that a wrong line fails as
        it comes, not at the deadline), then until it is still, so that
        extra bytes show. Returns the output after `since`; the deadline is
        only for output that stops short while it still matches."""
        def decided():
            got = self.output()[since:]
            return len(got) >= len(expected) or not expected.startswith(got)
        wait_until(decided, timeout, "%d bytes of output" % len(expected))
        return self.settle(still)[since:]

    def settle(self, still=0.3, timeout=10):
        return settle(self.output, still, timeout)


class Vostrel(OutputWaits):
    """vostrel on the given X server, its standard output to a file or a pipe
    (or to any file object given as `stdout`)."""

    def __init__(self, x, program, args=(), output="file", stdout=None, wrapper=(), env=None):
        self.x = x
        self.workdir = tempfile.TemporaryDirectory(prefix="vostrel-e2e-")
        self.stderr_path = os.path.join(self.workdir.name, "stderr")
        self.output_path = os.path.join(self.workdir.name, "stdout")
        self._piped = bytearray()
        self._reader = None
        self.window = None
        if stdout is not None:
            target = stdout
        elif output == "pipe":
            target = subprocess.PIPE
        else:
            target = open(self.output_path, "wb")
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(list(wrapper) + [program] + list(args),
                                            env=dict(x.env, **(env or {})),
                                            stdin=subprocess.DEVNULL, stdout=target,
                                            stderr=stderr, start_new_session=True)
        if target is subprocess.PIPE:
            self._reader = threading.Thread(target=self._drain, daemon=True)
            self._reader.start()
        elif stdout is None:
            target.close()  # the file the program writes to; ours is not needed

    def _drain(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            self._piped += chunk

    def wait_for_window(self, timeout=60):
        # --sync makes xdotool wait until a visible window has the title. It
        # fails when a window it looks at goes away meanwhile, such as a
        # window manager's frame of a window just closed: then it looks again.
        deadline = time.monotonic() + timeout
        while True:
            try:
                found = self.x.xdotool("search", "--sync", "--onlyvisible", "--name",
                                       "^%s$" % WINDOW_TITLE,
                                       timeout=max(1, deadline - time.monotonic()))
                break
            except RuntimeError as e:
                if "BadWindow" not in str(e) or time.monotonic() > deadline:
                    raise
            except subprocess.TimeoutExpired:
                tree = subprocess.run([need("xwininfo"), "-root", "-tree"], env=self.x.env,
                                      capture_output=True, text=True, timeout=10, check=False)
                raise TimeoutError("no window of vostrel's in %d s on %s; vostrel %s, its "
                                   "standard error: %s; the X windows:\n%s" % (
                                       timeout, self.x.status(),
                                       "runs" if self.alive() else "ended with %s"
                                       % self.process.returncode, escaped(self.stderr()),
                                       tree.stdout[-3000:])) from None
        self.window = found.split()[0]
        return self.window

    def output(self):
        if self._reader is not None:
            return bytes(self._piped)
        with open(self.output_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def alive(self):
        return self.process.poll() is None

    def close(self):
        stop(self.process)
        if self._reader is not None:
            self._reader.join(5)
            self.process.stdout.close()
        self.workdir.cleanup()
