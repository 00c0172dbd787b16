"""A private X server, the real vostrel on it, and keys injected through
XTest with xdotool. Every wait is bounded; everything started is stopped by
its process id."""

import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

WINDOW_TITLE = "Vostrel"


def escaped(data):
    return repr(bytes(data))[2:-1]


def need(tool):
    path = shutil.which(tool)
    if path is None:
        raise RuntimeError("%s is not installed; the test command installs it" % tool)
    return path


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("gave up after %.1f s waiting for %s" % (timeout, what))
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


def stop(process, timeout=5):
    """Ends a process started with start_new_session, and its group: a
    wrapper such as strace leaves its child running when it is stopped."""
    if process.returncode is not None:
        return  # reaped already: its id may belong to another process now
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout)
            return
        except subprocess.TimeoutExpired:
            continue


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

    def move_pointer(self, x, y):
        # Not `mousemove --sync`: that waits for a motion that never comes
        # when the pointer is already there.
        self.xdotool("mousemove", x, y)
        wait_until(lambda: self.xdotool("getmouselocation").startswith("x:%d y:%d " % (x, y)), 5,
                   "the pointer at %d,%d" % (x, y))

    def close_window(self, window):
        """Asks a window to close, as a window manager's close button does:
        a WM_DELETE_WINDOW message (xdotool has no command for it)."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_char * 96)]  # the rest of the XEvent union

        display = xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.display)
        try:
            event = ClientMessage(type=33, window=int(window), format=32)  # 33: ClientMessage
            event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)


class XServer(XDisplay):
    """Xvfb on a display it picks itself, without TCP."""

    def __init__(self, attempts=3):
        # A server that is ending as this one starts on the display it left
        # can remove the new server's socket; such a server is replaced.
        for _ in range(attempts):
            self._start()
            if self._reachable():
                return
            self.close()
        raise RuntimeError("no reachable Xvfb after %d attempts" % attempts)

    def _start(self):
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [need("Xvfb"), "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "1024x768x24"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, start_new_session=True,
            stdout=self.log, stderr=self.log)
        os.close(write_end)
        try:
            ready, _, _ = select.select([read_end], [], [], 15)
            number = os.read(read_end, 32).decode().strip() if ready else ""
        finally:
            os.close(read_end)
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)

    def _reachable(self):
        if self.display == ":":
            return False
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


class OutputWaits:
    """Waits on what a program wrote, which output() returns."""

    def wait_for_output(self, expected_size, timeout=20, still=0.3):
        """Waits until at least expected_size bytes are out, then until the
        output has been still for a short while, so that extra bytes show."""
        wait_until(lambda: len(self.output()) >= expected_size, timeout,
                   "%d bytes of output (have %d)" % (expected_size, len(self.output())))
        return self.settle(still)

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

    def wait_for_window(self, timeout=15):
        # --sync makes xdotool wait until a visible window has the title.
        found = self.x.xdotool("search", "--sync", "--onlyvisible", "--name",
                               "^%s$" % WINDOW_TITLE, timeout=timeout)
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
