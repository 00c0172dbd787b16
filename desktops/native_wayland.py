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

from .processes import need, stop, wait_until


@dataclasses.dataclass(frozen=True)
class NativeOutcome:
    """status: the exit status, None if it still ran at the deadline;
    message: the last line of its standard error ("" for none); running:
    whether it still ran then; output: what it wrote on standard output, by
    its end or, for one that ran, by the first line after the desktop's
    marker keys (or their deadline)."""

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


def native_outcome(desktop, program_path, deadline=30):
    """Starts the program natively on the desktop and waits up to `deadline`
    seconds for it to end. One that still runs then gets the desktop's marker
    keys, typed the desktop's own way, and up to `deadline` seconds for a
    line; it is then stopped. Returns a NativeOutcome."""
    with tempfile.TemporaryDirectory(prefix="vostrel-native-") as workdir:
        paths = [os.path.join(workdir, name) for name in ("stdout", "stderr")]
        with open(paths[0], "wb") as stdout, open(paths[1], "wb") as stderr:
            process = subprocess.Popen([program_path], env=native_env(desktop),
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                       start_new_session=True)

        def read(path):
            with open(path, "rb") as f:
                return f.read()

        try:
            wait_until(lambda: process.poll() is not None, deadline, "the program to end")
        except TimeoutError:
            for keys in desktop.marker_keys:
                desktop.send(None, keys)
            try:
                wait_until(lambda: b"\n" in read(paths[0]), deadline, "a line for the keys")
            except TimeoutError:
                pass  # none came: the outcome says so
        running = process.poll() is None
        stop(process)
        lines = read(paths[1]).decode(errors="replace").splitlines()
        return NativeOutcome(None if running else process.returncode,
                             lines[-1] if lines else "", running, read(paths[0]))
