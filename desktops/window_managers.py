"""X window managers: Xvfb with a window manager, each of which differs
only by its command line, its settings and when it is ready. Keys go in
through XTest on the desktop's own X server, as on the bare one."""

import os
import re
import shutil
import subprocess
import tempfile

from .base import POINTER_IN_WINDOW, closed_unless_ready, private_home
from .processes import need, python_with, run_steps, stop, wait_until
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .x import XDesktop


# GNOME's settings, for mutter, in a key file of the desktop's own (with
# GSETTINGS_BACKEND=keyfile, under XDG_CONFIG_HOME): key repeat as on every
# desktop, and none of the machine's settings.
GNOME_KEYFILE = "config/glib-2.0/settings/keyfile"


GNOME_SETTINGS = ("[org/gnome/desktop/peripherals/keyboard]\nrepeat=true\ndelay=uint32 %d\n"
                  "repeat-interval=uint32 %d\n" % (REPEAT_DELAY, REPEAT_INTERVAL))


# The height of a title bar follows its font, and which font a name gives
# depends on the fonts installed: every window manager gets this one, whatever
# it asks for. Its package is in the test command's list.
FONT = "DejaVu Sans"


FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="assign_replace" binding="strong"><string>%s</string></edit>
  </match>
</fontconfig>
""" % FONT


class WindowManagerDesktop(XDesktop):
    """Xvfb with a window manager, run with a home of its own, so that no
    one's settings reach it, and in a D-Bus session of its own if
    `session_bus`. `files` are written into that home first (paths relative
    to it); {home} in them and in `command` is its path. It is ready once
    ready() says so; if it ends or never gets there, the error holds the
    end of its log."""

    command = ()
    session_bus = False
    files = {}
    environment = {}
    start_timeout = 60
    # Whether the pointer moved onto a window gives it the focus.
    pointer_focuses = False

    def __init__(self, program=None):
        super().__init__(program)
        self.home = tempfile.mkdtemp(prefix="vostrel-%s-" % self.command[0])
        self.log = tempfile.TemporaryFile()
        self.wm = None
        try:
            self.wm = self.launch_wm()
            wait_until(lambda: self.wm.poll() is not None or self.ready(), self.start_timeout,
                       "%s to start" % self.command[0])
            if self.wm.poll() is not None:
                raise RuntimeError("%s ended with %s" % (self.command[0], self.wm.returncode))
        except Exception as e:
            message = "%s; %s said:\n%s" % (e, self.command[0], self.status())
            self.close()
            raise RuntimeError(message) from e

    def launch_wm(self):
        files = dict(self.files, **{"config/fontconfig/fonts.conf": FONTS_CONF})
        self.env = dict(self.x.env, **private_home(self.home), **self.environment)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                     "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            self.env.pop(name, None)
        for path, text in files.items():
            path = os.path.join(self.home, path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace("{home}", self.home))
        command = self.wm_command()
        if self.session_bus:
            command = [need("dbus-run-session"), "--"] + command
        return subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=self.log, start_new_session=True)

    def wm_command(self):
        return [need(self.command[0])] + [w.replace("{home}", self.home) for w in self.command[1:]]

    def ready(self):
        """A window manager owns the screen's window-manager check window once
        it manages."""
        return self.managed()

    def managed(self):
        done = subprocess.run([need("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x.env,
                              capture_output=True, text=True, timeout=10, check=False)
        return "window id" in done.stdout

    def status(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def start(self, args=(), **kwargs):
        """As on a bare X server, and then until the manager has given the
        window the focus: a key typed before went to no window (seen under
        xfwm4 on two busy cores)."""
        program, position = super().start(args, **kwargs)
        with closed_unless_ready(program):
            wait_until(lambda: self.x.focus() == program.window, 30,
                       "%s to give the window the focus" % self.command[0])
        return program, position

    def move_focus(self, run):
        """A click into the window, where the program's lines put the pointer."""
        left, top = self.client_origin(run)
        self.x.click(left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1])

    def point(self, program):
        """As on a bare X server; where the pointer takes the focus with it,
        until the manager has moved it."""
        super().point(program)
        if self.pointer_focuses:
            wait_until(lambda: self.x.focus() == program.window, 10,
                       "%s to give the window under the pointer the focus" % self.command[0])

    def frame(self, program):
        """The top-level window the manager put the program's window in."""
        window = program.window
        while True:
            tree = subprocess.run([need("xwininfo"), "-id", window, "-tree"], env=self.x.env,
                                  capture_output=True, text=True, timeout=10, check=True).stdout
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
            if parent == root:
                return window
            window = parent

    def close(self):
        # stop() waits for the whole group: what its session bus started
        # (xfconfd, kglobalaccel) may still write into its home as it ends.
        run_steps(lambda: self.wm is not None and stop(self.wm), self.log.close,
                  lambda: shutil.rmtree(self.home, ignore_errors=True), super().close)


class OpenboxDesktop(WindowManagerDesktop):
    """Xvfb with openbox, which frames, places and focuses the window."""

    name = "openbox"
    focus_way = "a click on the window: openbox's click to focus"
    # Its stock bindings (rc.xml) focus on a press of the bare button.
    focus_held_refused = {"shift": "openbox focuses a window on a click with no modifier held "
                                   "(its stock mouse bindings): with Shift held the click goes "
                                   "to the window and the focus stays"}
    command = ("openbox", "--sm-disable")
    start_timeout = 15

    def ready(self):
        """openbox puts up its check window about 100 ms before it has looked
        at the windows already there and lists its clients (measured); a
        window mapped in between stayed unmapped for good, seen now and then
        on two busy cores. It is ready once it lists them."""
        done = subprocess.run([need("xprop"), "-root", "_NET_CLIENT_LIST"], env=self.x.env,
                              capture_output=True, text=True, timeout=10, check=False)
        return done.stdout.startswith("_NET_CLIENT_LIST(WINDOW)") and self.managed()


class KWinDesktop(WindowManagerDesktop):
    """Plasma's window manager, kwin_x11, in a D-Bus session of its own.
    It takes the window-manager selection early in its start-up and tells
    Plasma's splash screen when the start-up is over: a stand-in for the
    splash screen waits for that."""

    name = "plasma-x11"
    focus_way = "a click on the window: KWin's click to focus"
    command = ("kwin_x11",)
    session_bus = True
    # As KWin on Wayland: key 128, the Scale key, starts its window
    # overview, which takes the keyboard.
    keeps_keys = {128: "KWin's window overview starts, and takes the keyboard"}

    def wm_command(self):
        self.stages = os.path.join(self.home, "stages")
        return [python_with("gi"), os.path.join(os.path.dirname(__file__), "ksplash_stage.py"),
                self.stages] + super().wm_command()

    def ready(self):
        try:
            with open(self.stages, encoding="utf-8") as f:
                started = "wm" in f.read().split()
        except FileNotFoundError:
            started = False
        return started and self.managed()


class XfwmDesktop(WindowManagerDesktop):
    """Xfce's window manager, xfwm4, in a D-Bus session of its own."""

    name = "xfce"
    focus_way = "a click on the window: xfwm4's click to focus"
    command = ("xfwm4",)
    session_bus = True


class I3Desktop(WindowManagerDesktop):
    """i3 with a config of its own: the stock one starts a wizard that grabs
    the keyboard. i3 tiles, so the window fills the screen."""

    name = "i3"
    focus_way = "the pointer moved onto the window, which i3 focuses, and a click"
    pointer_focuses = True
    command = ("i3", "-c", "{home}/i3.conf")
    files = {"i3.conf": "# i3 config file (v4)\nfont pango:%s 8\n" % FONT}


class MutterX11Desktop(WindowManagerDesktop):
    """GNOME's window manager, mutter, as an X window manager, in a D-Bus
    session of its own."""

    name = "gnome-x11"
    focus_way = "a click on the window: mutter's click to focus"
    command = ("mutter", "--x11", "--replace")
    session_bus = True
    switch_way = None
    no_switch = ("mutter as the X window manager locks the X server's group back to its own at "
                 "once: Scroll Lock (grp:sclk_toggle) switches for a moment and the keys go on in "
                 "us (measured); GNOME on X switches through GNOME Shell's input sources")
    # It sets the X server's key repeat from its settings.
    files = {GNOME_KEYFILE: GNOME_SETTINGS}
    environment = {"GSETTINGS_BACKEND": "keyfile"}

