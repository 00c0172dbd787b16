"""GNOME Shell, headless, with Xwayland: mutter with the shell, which sets
the keymap from its input sources. Keys go in as on bare mutter."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from .base import Desktop, private_home
from .keymap import Keymap, xkb_names
from .mutter import SCREEN, MutterDesktop
from .processes import (children, need, read_environment, read_line, run_steps, stop,
                        wait_until)
from .x_client import XDisplay
from .x_queries import keymap_has_groups


class GnomeShellDesktop(MutterDesktop):
    """GNOME Shell, headless, as a Wayland compositor with Xwayland: mutter
    with the shell, which sets the keymap from its input sources. In a
    D-Bus session of its own whose one service is dconf, its settings in its
    home, and with a private system bus: without one the shell ends at once
    (its login manager asks it). Keys go in through mutter's RemoteDesktop
    session, as on bare mutter."""

    name, label = "gnome-wayland", "GNOME Shell"
    sweeps_every_layout = True
    switch_way = ("two input sources, us then de, switched by the shell's shortcut, "
                  "Super+Space, typed into the seat")
    # By keycode, keypad * and /: mutter types a name only where its keymap
    # has it (no key of ru or gr has the letters of the usual markers), and
    # these two write their character on every layout (the digit keys do
    # not: the key of 2 is ě on Czech, which X cannot hand over).
    marker_keys = ("key 63", "key 106")

    @classmethod
    def toggled_locks(cls, layout):
        """On Japanese the Caps Lock key is Eisu_toggle, a lock only with
        Shift (and on X not at all); here it toggles CapsLock: the keys
        after it came with Shift's mask (measured). Colemak's, BackSpace,
        toggles nothing."""
        return {66: 66} if Keymap(layout).level_syms(66, 1) == ["Eisu_toggle"] else {}
    # Keys the shell takes for itself (measured): after them the keys
    # reach nothing until Escape.
    PRINT = "GNOME Shell's screenshot tool starts, and takes the keyboard"
    keeps_keys = {107: PRINT, "Print": PRINT,
                  133: "GNOME Shell's overview opens, and takes the keyboard"}
    BUS = ("<busconfig><type>%s</type><listen>unix:dir=%s</listen>%s"
           '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
           '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
    DCONF_SERVICE = "/usr/share/dbus-1/services/ca.desrt.dconf.service"
    # The keys whose symbols say which keymap Xwayland has: the main block,
    # the key left of z that pc105 adds, and the right Alt (Compose or not).
    KEYMAP_KEYS = list(range(10, 62)) + [94, 108]
    # Seconds after which a fork of the shell that still runs the shell's
    # program is stuck (end_stuck_forks); one that runs a program does so
    # within milliseconds.
    STUCK_FORK = 5

    def __init__(self, program=None):
        Desktop.__init__(self, program)
        self.home = tempfile.mkdtemp(prefix="vostrel-gnome-shell-")
        self.log = tempfile.TemporaryFile()
        self.system_bus = self.mutter = self.keys = None
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _start(self):
        dirs = private_home(self.home)
        os.mkdir(os.path.join(self.home, "services"), 0o700)
        shutil.copy(self.DCONF_SERVICE, os.path.join(self.home, "services"))
        buses = {}
        for bus, services in (("system", ""), ("session", "<servicedir>%s/services</servicedir>"
                                                          % self.home)):
            buses[bus] = os.path.join(self.home, bus + ".conf")
            with open(buses[bus], "w", encoding="ascii") as f:
                f.write(self.BUS % (bus, self.home, services))
        self.system_bus = subprocess.Popen(
            [need("dbus-daemon"), "--config-file=" + buses["system"], "--nofork",
             "--print-address"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=self.log, start_new_session=True)
        address = read_line(self.system_bus.stdout.fileno(), 30).strip()
        if not address:
            raise RuntimeError("the private system bus did not start: %s" % self.status())
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address, **dirs)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                     "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XKB_DEFAULT_LAYOUT",
                     "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"):
            env.pop(name, None)
        env_file = os.path.join(self.home, "session.env")
        # Run inside the session: hands over its environment and sets one
        # input source, so that no default of the machine's decides it, and
        # the key repeat.
        script = os.path.join(self.home, "session.sh")
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\nenv -0 > %s\n"
                    "gsettings set org.gnome.desktop.input-sources sources \"[('xkb', 'us')]\"\n"
                    "%sexec gnome-shell --headless --wayland --virtual-monitor %dx%d\n"
                    % ((env_file, self.REPEAT) + SCREEN))
        os.chmod(script, 0o755)
        self.mutter = subprocess.Popen(
            [need("dbus-run-session"), "--config-file=" + buses["session"], "--", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        forks, next_look = {}, 0.0

        def started():
            # A look at the forks reads all of /proc (6 ms on an idle
            # machine): once a second, not at every turn of the wait.
            nonlocal next_look
            if time.monotonic() >= next_look:
                next_look = time.monotonic() + 1
                for fork in end_stuck_forks(self.mutter.pid, forks, self.STUCK_FORK):
                    print("GNOME Shell's fork %d ran no program in %d s: ended it, so that the "
                          "shell goes on" % (fork, self.STUCK_FORK), file=sys.stderr)
            return self.mutter.poll() is not None or self.logged(rb"GNOME Shell started at")

        wait_until(started, 120, "GNOME Shell to start", said=self.status)
        if self.mutter.poll() is not None:
            raise RuntimeError("GNOME Shell ended: %s" % self.status())
        session = read_environment(env_file)
        auth = [n for n in os.listdir(dirs["XDG_RUNTIME_DIR"]) if n.startswith(
            ".mutter-Xwaylandauth.")]
        # The session's own directories too: gsettings reads the settings
        # from the file in XDG_CONFIG_HOME.
        self.x = XDisplay(dict(
            env, DISPLAY=self.logged(rb"Using public X11 display (:\d+)")[1].decode(),
            XAUTHORITY=os.path.join(dirs["XDG_RUNTIME_DIR"], auth[0]),
            WAYLAND_DISPLAY=self.logged(rb"Using Wayland display name '([^']+)'")[1].decode(),
            DBUS_SESSION_BUS_ADDRESS=session["DBUS_SESSION_BUS_ADDRESS"]))
        self.start_keys()
        self.leave_overview()

    def logged(self, pattern):
        self.log.seek(0)
        return re.search(pattern, self.log.read())

    def overview_active(self):
        done = subprocess.run(
            [need("gdbus"), "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
             "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get",
             "org.gnome.Shell", "OverviewActive"], env=self.x.env, capture_output=True,
            text=True, timeout=30, check=True)
        return "true" in done.stdout

    def leave_overview(self, deadline=60):
        """The shell starts in its overview, which has the keyboard; Escape
        leaves it, as a user does. The first key of a session can be lost:
        Escape goes again until the overview is gone."""
        give_up = time.monotonic() + deadline
        while self.overview_active():
            if time.monotonic() > give_up:
                raise TimeoutError("GNOME Shell's overview still shown after %d s" % deadline)
            self.send(None, "key Escape")
            try:
                wait_until(lambda: not self.overview_active(), 3, "the overview to close")
            except TimeoutError:
                continue

    def gsettings(self, key, value):
        subprocess.run([need("gsettings"), "set", "org.gnome.desktop.input-sources", key, value],
                       env=self.x.env, capture_output=True, timeout=30, check=True)

    def set_layout(self, layout):
        """Makes the layout (setxkbmap's arguments) the one input source, and
        its options the shell's xkb-options; waits for the keymap the shell
        then gives Xwayland. The layout is whole: options set before go."""
        names, options = xkb_names(layout)
        # GNOME Shell has no setting for the keyboard model: a layout whose
        # keys are the same on pc105 (jp on jp106, br on abnt2) is set alone.
        if "model" in names and Keymap(layout).table() != Keymap(layout.replace(
                "-model " + names["model"], "")).table():
            raise NotImplementedError("GNOME Shell has no setting for the keyboard model")
        source = "+".join(filter(None, (names["layout"], names["variant"])))
        self.gsettings("xkb-options", repr(options))
        self.gsettings("sources", repr([("xkb", source)]))
        want = Keymap(" ".join([names["layout"]] + (["-variant", names["variant"]]
                                                    if names["variant"] else []) +
                               ["-option %s" % o for o in options]))
        wait_until(lambda: self.keymap_is(want), 30, "the keymap of %r on Xwayland" % layout)

    def keymap_is(self, *groups):
        return keymap_has_groups(self.x.env, self.KEYMAP_KEYS, *groups)

    def set_switch_layouts(self):
        self.gsettings("xkb-options", "[]")
        self.gsettings("sources", "[('xkb', 'us'), ('xkb', 'de')]")
        wait_until(lambda: self.keymap_is(Keymap("us"), Keymap("de")), 30,
                   "the keymap of us and de on Xwayland")

    def switch_layout(self, program):
        """Super+Space, and a wait until the shell has made the other source
        the current one, which it writes into its settings."""
        before = self.mru()
        self.send(program, "key Super_L+space")
        wait_until(lambda: self.mru() != before, 30, "GNOME Shell to switch the input source")

    def mru(self):
        return subprocess.run([need("gsettings"), "get", "org.gnome.desktop.input-sources",
                               "mru-sources"], env=self.x.env, capture_output=True, text=True,
                              timeout=30, check=True).stdout

    def close(self):
        run_steps(super().close, self.stop_system_bus)

    def stop_system_bus(self):
        if self.system_bus is not None:
            try:
                stop(self.system_bus)
            finally:
                self.system_bus.stdout.close()


def end_stuck_forks(root, seen, stuck_after):
    """Ends the forks of GNOME Shell (the one whose parent is root) that
    still run the shell's program stuck_after seconds after `seen` (first
    seen, by id) first had them; returns their ids.

    GNOME Shell 43 starts ibus-daemon with a JavaScript function that the
    fork runs before it runs ibus-daemon. A fork made while another thread
    of the shell holds a lock of GLib's type system waits for that lock for
    ever, and the shell waits for the fork: seen 5 times in about 1,050
    starts on two busy cores, each time with two shells starting at once;
    the shell's main thread in g_spawn_async and the fork in
    g_type_get_qdata. Once the fork has ended the shell takes ibus-daemon's
    start to have worked and goes on (seen: one fork ended in 400 such
    starts, and that shell started in 8.6 s)."""
    now, ended = time.monotonic(), []
    for shell in children(root, "gnome-shell"):
        for fork in children(shell, "gnome-shell"):
            first = seen.setdefault(fork, now)
            if first is not None and now - first > stuck_after:
                seen[fork] = None
                try:
                    os.kill(fork, signal.SIGKILL)
                    ended.append(fork)
                except ProcessLookupError:
                    pass  # it has ended on its own
    return ended

