"""GNOME's compositor, mutter, headless, with Xwayland, in a D-Bus session
of its own. Keys go in through its RemoteDesktop D-Bus API, in one session
held open by mutter_keys.py."""

import dataclasses
import os
import re
import shutil
import subprocess
import tempfile

from .base import Desktop, closed_unless_ready, marker_position, private_home
from .click_focus import ClickToFocus
from .processes import need, python_with, read_environment, run_steps, stop, wait_until
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .programs import Run
from .x import OTHER, OTHER_ARGS, XDesktop
from .x_client import XDisplay
from .x_locks import clear_stale_x_locks


# The size of the virtual monitor.
SCREEN = (1024, 768)


class MutterDesktop(ClickToFocus, XDesktop):
    """mutter --headless as a Wayland compositor, in a D-Bus session of its
    own. It starts Xwayland; the program runs on it with the session's DISPLAY
    and XAUTHORITY. Keys go in through one RemoteDesktop session, held open
    by mutter_keys.py."""

    name, kind, label = "mutter", "wayland", "mutter"
    focus_way = ("a click on the window, mutter's click to focus, with the pointer moved and "
                 "the button pressed through its RemoteDesktop API, and the pointer put back "
                 "after it where mutter put it, beside the program's window (over the other one)")
    switch_way = None
    no_switch = "mutter without GNOME Shell keeps one US keymap"

    def set_layout(self, layout):
        # On its own mutter keeps a US keymap: GNOME Shell is what sets it.
        # Tried: XKB_DEFAULT_LAYOUT and org.gnome.desktop.input-sources in
        # its session change nothing; setxkbmap on its Xwayland changes the
        # letters, but mutter still sends AltGr as Alt.
        if layout != "us":
            raise NotImplementedError("mutter without GNOME Shell keeps a US keymap: neither "
                                      "XKB_DEFAULT_LAYOUT nor org.gnome.desktop.input-sources "
                                      "changes it")

    # Past the repeat delay: on a loaded machine mutter can take the repeat
    # delay between a key's press and its release, and repeat the key (seen
    # once in four runs on two cores, gnome-wayland.SpecialKeys: the closing
    # key's line came again in its first case). Such a repeat of a marker key
    # comes before the test's keys go in.
    marker_still = REPEAT_DELAY / 1000 + 0.15
    # Key repeat as on every desktop (REPEAT_DELAY), in the settings
    # of the desktop's own home.
    REPEAT = ("gsettings set org.gnome.desktop.peripherals.keyboard delay %d\n"
              "gsettings set org.gnome.desktop.peripherals.keyboard repeat-interval %d\n"
              % (REPEAT_DELAY, REPEAT_INTERVAL))

    def __init__(self, program=None):
        Desktop.__init__(self, program)
        self.home = tempfile.mkdtemp(prefix="vostrel-mutter-")
        env_file = os.path.join(self.home, "session.env")
        # mutter runs this inside its session: it sets the repeat, hands over
        # the session's environment and keeps the session open.
        script = os.path.join(self.home, "session.sh")
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\n%senv -0 > %s.new && mv %s.new %s\nexec sleep 100000\n"
                    % (self.REPEAT, env_file, env_file, env_file))
        os.chmod(script, 0o755)
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, **private_home(self.home))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        self.mutter = subprocess.Popen(
            [need("dbus-run-session"), "--", need("mutter"), "--headless", "--wayland",
             "--virtual-monitor", "%dx%d" % SCREEN, "--", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        self.keys = self.other = None
        try:
            wait_until(lambda: self.mutter.poll() is not None or os.path.exists(env_file), 60,
                       "mutter's session", said=self.status)
            if self.mutter.poll() is not None:
                raise RuntimeError("mutter ended: %s" % self.status())
            session = read_environment(env_file)
            self.x = XDisplay(dict(os.environ, **{name: session[name] for name in (
                "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                "XDG_RUNTIME_DIR")}))
            self.start_keys()
        except Exception:
            self.close()
            raise

    def start_keys(self):
        self.keys = subprocess.Popen(
            [python_with("gi"), os.path.join(os.path.dirname(__file__), "mutter_keys.py")],
            env=self.x.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
            text=True, start_new_session=True)
        self.answer()

    def wayland_env(self):
        """The environment of a Wayland client of mutter's own."""
        return dict(self.x.env)

    def status(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def answer(self):
        if self.keys.stdout.readline().strip() != "ok":
            raise RuntimeError("mutter_keys.py failed: %s" % self.status())

    def send(self, program, keys):
        self.keys.stdin.write(keys + "\n")
        self.keys.stdin.flush()
        self.answer()

    def start(self, args=(), **kwargs):
        """Starts the program and waits for its window. The compositor places
        the window and the pointer, and the first key after a session starts
        can be lost: a marker key is sent until one arrives, and the position
        is read from its line."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window()
            position = marker_position(self, program, "under " + self.label)
            left, top = self.client_origin(program)
            x, y = (int(n) for n in re.findall(rb"-?\d+", position))
            program.pointer = self.pointer_home = left + x, top + y
            return program, position

    def open_other(self):
        """xev's window under the place where mutter put the pointer at the
        program's last start: the pointer goes back there after a click, and
        Xwayland learns where the pointer is only over a window of its own."""
        if self.other is None:
            x, y = self.pointer_home
            self.other = Run(self.x, dataclasses.replace(OTHER, path=need("xev")),
                             OTHER_ARGS + ("-geometry", "200x150+%d+%d" % (x - 100, y - 60),
                                           "-name", OTHER.title), output="pipe")
            self.other.wait_for_window()

    def pointer_to(self, program, x, y):
        """The pointer at x, y: moved so far that mutter stops it in the
        screen's bottom right corner (GNOME Shell's top left one opens its
        overview), then from there."""
        right, bottom = SCREEN[0] - 1, SCREEN[1] - 1
        self.send(program, "motion %d,%d motion %d,%d" % (2 * right, 2 * bottom,
                                                            x - right, y - bottom))

    def click(self, run, x, y):
        self.pointer_to(run, x, y)
        self.send(run, "click 1")

    def move_focus(self, run):
        """A click on the window; on the program's, the pointer then back
        where mutter put it, where the program's lines say it is."""
        super().move_focus(run)
        if run is not self.other:
            self.pointer_to(run, *run.pointer)
            wait_until(lambda: self.x.xdotool("getmouselocation").startswith(
                "x:%d y:%d " % run.pointer), 30, "Xwayland's pointer back at %d,%d" % run.pointer)

    def close(self):
        run_steps(self.close_other, self.stop_keys,
                  lambda: self.mutter is not None and stop(self.mutter), self.log.close,
                  lambda: shutil.rmtree(self.home, ignore_errors=True),
                  clear_stale_x_locks)  # mutter leaves its Xwayland's

    def stop_keys(self):
        if self.keys is not None:
            try:
                self.keys.stdin.close()
            finally:
                stop(self.keys)

