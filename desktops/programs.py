"""The GLUT programs of the bench as a desktop starts them, and one run of
such a program on an X display: its standard output read as it comes, its
window found by its title, and its end."""

import dataclasses
import os
import subprocess
import tempfile
import threading
import time

from .processes import need, run_steps, settle, stop, wait_until


def escaped(data):
    return repr(bytes(data))[2:-1]


@dataclasses.dataclass(frozen=True)
class Program:
    """What the desktops need to know of a GLUT program they start: its
    Linux build (the path the variable names, which CTest sets), its
    Windows build (the .exe of that name in VOSTREL_WINDOWS_DIR), the title
    of its window, how its lines end, and how its line for a character key
    press reads. `press` matches such a line, with the pointer's x and y as
    its groups x and y, and `position` writes them as the program does; a desktop
    that places the window itself reads the position from that line.
    `release` matches the line of a character key's release, for a program
    that writes one for every key."""

    name: str
    variable: str
    title: str
    press: bytes
    position_format: bytes
    release: bytes = None
    newline: bytes = b"\n"
    path: str = None

    def position(self, x, y):
        return self.position_format % (int(x), int(y))

    def linux(self):
        """The Linux build, as CTest names it."""
        path = os.environ.get(self.variable)
        if not path:
            raise RuntimeError("%s names no %s (CTest sets it)" % (self.variable, self.name))
        return dataclasses.replace(self, path=path)

    def windows(self):
        """The Windows build, for Wine. Its standard output is in text mode:
        every line feed reaches the file as CR LF."""
        return dataclasses.replace(
            self, path=os.path.join(os.environ["VOSTREL_WINDOWS_DIR"], self.name + ".exe"),
            newline=b"\r\n")

    def web(self):
        """The Emscripten build, NAME.js and NAME.wasm in VOSTREL_WEB_DIR,
        which a web desktop's page loads."""
        return dataclasses.replace(
            self, path=os.path.join(os.environ["VOSTREL_WEB_DIR"], self.name + ".js"))


# vostrel's line for a character key press: its one byte, then the
# pointer's x and y. The byte may be any, a line feed too.
PRESS_LINE = rb"Pressed key : (?P<key>.) at position : \((?P<x>-?\d+),(?P<y>-?\d+)\)\r?\n"

VOSTREL = Program("vostrel", "VOSTREL_PROGRAM", "Vostrel", PRESS_LINE, b"(%d,%d)")
# The bench's GLUT probe (tests/probe): a line per call of each keyboard
# callback, "keyboard 122 0 50 60" for z, then "keyboardUp 122 0 50 60"
# (and, told to, its lines of glutGetModifiers outside a callback as it
# starts, "outside display 0").
PROBE = Program("glut_probe", "VOSTREL_PROBE", "Vostrel",
                rb"keyboard \d+ \d+ (?P<x>-?\d+) (?P<y>-?\d+)\r?\n", b"%d %d",
                release=rb"(?:keyboardUp \d+ \d+ (-?\d+) (-?\d+)|outside \w+ -?\d+)\r?\n")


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


class Run(OutputWaits):
    """One run of a program (a Program) on the given X display, its standard
    output to a file or a pipe (or to any file object given as `stdout`)."""

    def __init__(self, x, program, args=(), output="file", stdout=None, wrapper=(), env=None):
        self.x, self.program = x, program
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
        try:
            with open(self.stderr_path, "wb") as stderr:
                self.process = subprocess.Popen(list(wrapper) + [program.path] + list(args),
                                                env=dict(x.env, **(env or {})),
                                                stdin=subprocess.DEVNULL, stdout=target,
                                                stderr=stderr, start_new_session=True)
        except BaseException:
            if stdout is None and target is not subprocess.PIPE:
                target.close()
            self.workdir.cleanup()
            raise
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
                                       "^%s$" % self.program.title,
                                       timeout=max(1, deadline - time.monotonic()))
                break
            except RuntimeError as e:
                if "BadWindow" not in str(e) or time.monotonic() > deadline:
                    raise
            except subprocess.TimeoutExpired:
                tree = subprocess.run([need("xwininfo"), "-root", "-tree"], env=self.x.env,
                                      capture_output=True, text=True, timeout=10, check=False)
                raise TimeoutError("no window of %s's in %d s on %s; it %s, its "
                                   "standard error: %s; the X windows:\n%s" % (
                                       self.program.name, timeout, self.x.status(),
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
        run_steps(lambda: stop(self.process), self.close_pipe, self.workdir.cleanup)

    def close_pipe(self):
        if self._reader is not None:
            self._reader.join(5)
            self.process.stdout.close()

