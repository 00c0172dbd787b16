"""A program started natively on a Wayland desktop (sway, mutter,
gnome-wayland, weston, plasma-wayland): as a client of the compositor
itself, in its environment with WAYLAND_DISPLAY and XDG_RUNTIME_DIR and
without DISPLAY, so that a GLUT built for Wayland cannot go through
Xwayland; and how that went: it ended, or it still runs, and then what the
desktop's keys gave it."""

import dataclasses
import os
import re
import subprocess
import tempfile
import time

from .processes import need, stop, wait_until

# Seconds for a line to come after the marker keys, for a program that runs.
KEYS_DEADLINE = 30


@dataclasses.dataclass(frozen=True)
class NativeOutcome:
    """status: the exit status, None if it still ran in the end; message:
    the last line of its standard error ("" for none); running: whether it
    still ran in the end; output: what it wrote on standard output by then
    (for one that ran: once a line came after the desktop's marker keys, or
    the keys' deadline was up)."""

    status: int | None
    message: str
    running: bool
    output: bytes


def native_env(desktop):
    """The compositor's environment for a Wayland client of its own."""
    env = desktop.wayland_env()
    for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_SOCKET"):
        env.pop(name, None)
    return env


def globals_offered(desktop):
    """The names of the globals the compositor offers, as weston-info lists
    them."""
    listed = subprocess.run([need("weston-info")], env=native_env(desktop), capture_output=True,
                            text=True, timeout=30, check=True).stdout
    return set(re.findall(r"^interface: '(\w+)'", listed, re.M))


def a_line(output):
    return b"\n" in output


def native_outcome(desktop, program_path, deadline=30, args=(), answered=a_line):
    """Starts the program (with the args) natively on the desktop and waits
    up to `deadline` seconds for it to end. To one that still runs then, the
    desktop's marker keys are typed the desktop's own way, again every few
    seconds (the first keys after a window shows can be lost), until what it
    wrote is `answered` (a line, unless told otherwise) or KEYS_DEADLINE is
    up; it is then stopped. Returns a NativeOutcome."""
    with tempfile.TemporaryDirectory(prefix="vostrel-native-") as workdir:
        paths = [os.path.join(workdir, name) for name in ("stdout", "stderr")]
        with open(paths[0], "wb") as stdout, open(paths[1], "wb") as stderr:
            process = subprocess.Popen([program_path] + list(args), env=native_env(desktop),
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                       start_new_session=True)

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        try:
            wait_until(lambda: process.poll() is not None, deadline, "the program to end")
        except TimeoutError:
            give_up = time.monotonic() + KEYS_DEADLINE
            while (not answered(read(paths[0])) and process.poll() is None
                   and time.monotonic() < give_up):
                for keys in desktop.marker_keys:
                    desktop.send(None, keys)
                try:
                    wait_until(lambda: answered(read(paths[0])) or process.poll() is not None,
                               3, "an answer to the keys")
                except TimeoutError:
                    continue
        running = process.poll() is None
        stop(process)
        lines = read(paths[1]).decode(errors="replace").splitlines()
        return NativeOutcome(None if running else process.returncode,
                             lines[-1] if lines else "", running, read(paths[0]))
