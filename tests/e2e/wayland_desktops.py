"""Wayland compositors with Xwayland. vostrel is an X program on the
compositor's Xwayland; keys go in through the compositor, never around it."""

import json
import os
import queue
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import cases
from desktop_base import (POINTER_IN_WINDOW, PROGRAM, Desktop, closed_unless_ready,
                          first_marker_lines, xwininfo)
from keymap import Keymap
from x_desktops import XDesktop
from xsession import (OutputWaits, XDisplay, XServer, clear_stale_x_locks, escaped, need,
                      process_exists, read_line, stop, wait_until, WINDOW_TITLE)


class SwayProgram(OutputWaits):
    """vostrel started inside the sway session; its output goes to files."""

    def __init__(self, desktop, number):
        self.desktop = desktop
        base = os.path.join(desktop.home, "run%d" % number)
        self.paths = {name: base + "." + name for name in ("pid", "stdout", "stderr")}
        script = base + ".sh"
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\necho $$ > %(pid)s\n"
                    "%(env)sexec %(program)s > %(stdout)s 2> %(stderr)s\n"
                    % dict(self.paths, program=desktop.program, env="".join(
                        "export %s=%s\n" % (k, shlex.quote(v))
                        for k, v in desktop.program_env.items())))
        os.chmod(script, 0o755)
        desktop.swaymsg("exec", script)
        wait_until(lambda: self.read("pid").strip(), 30, "vostrel to start in sway")
        self.pid = int(self.read("pid"))

    def read(self, name, mode="r"):
        try:
            with open(self.paths[name], mode) as f:
                return f.read()
        except FileNotFoundError:
            return "" if mode == "r" else b""

    def output(self):
        return self.read("stdout", "rb")

    def stderr(self):
        return self.read("stderr", "rb")

    def alive(self):
        return process_exists(self.pid)

    def close(self):
        # Not our child: sway reaps it, so it is gone once it no longer
        # exists.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                return
            try:
                wait_until(lambda: not self.alive(), 15, "vostrel to end")
                return
            except TimeoutError:
                continue


class SwayDesktop(Desktop):
    """A headless sway with Xwayland. sway will not run as root: as root it
    runs as nobody, in a home and runtime directory of its own. Keys go in
    through one virtual keyboard that lasts, typed by sway_keys
    (sway_keys.c), whose keymap is its own: set_layout compiles another."""

    # Every case gives the table's bytes here (measured), so differs is
    # Desktop's, empty. The table's keysyms that no key of us gives: the
    # keymap has them on spare keys, as xdotool puts them on X.
    # The marker keys too, for layouts without Latin letters (ru, gr).
    SPARE_KEYSYMS = ["eacute", cases.MARKER_KEY, cases.CLOSING_KEY]
    # sway takes a virtual keyboard's modifiers and group from its client
    # alone, after each key: `swaymsg input type:keyboard
    # xkb_switch_layout next` reached Xwayland for one key only, and sway's
    # own xkb_layout and xkb_options for the keyboard (which do replace its
    # keymap) switched Xwayland's group on Scroll Lock but not sway's, and
    # the next modifier took it back (measured). The group-switch key works
    # as on a keyboard: sway_keys keeps the keymap's group as it keeps the
    # locks.
    switch_way = ("two XKB groups, us,de, in the virtual keyboard's keymap with a "
                  "group-switch key, Scroll Lock (grp:sclk_toggle), typed on it; "
                  "sway takes the group from the keyboard")
    CONFIG = ("xwayland enable\n"
              "input type:keyboard {\n    repeat_delay %d\n    repeat_rate %d\n}\n"
              % (cases.REPEAT_DELAY, 1000 // cases.REPEAT_INTERVAL))

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-sway-")
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.home, "config")
        with open(config, "w", encoding="ascii") as f:
            f.write(self.CONFIG)
        # The account sway runs as may not read the build tree.
        self.program = os.path.join(self.home, "vostrel")
        shutil.copy(PROGRAM, self.program)
        drop = []
        if os.geteuid() == 0:
            for path in (self.home, self.runtime):
                shutil.chown(path, "nobody", "nogroup")
            drop = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        if "VOSTREL_TEST_TAG" in os.environ:
            env["VOSTREL_TEST_TAG"] = os.environ["VOSTREL_TEST_TAG"]
        # Xwayland here tries displays 0 to 32 only and, as nobody, cannot
        # remove the lock files that servers of root's left behind.
        clear_stale_x_locks()
        self.log = tempfile.TemporaryFile()
        self.sway = subprocess.Popen(drop + [need("sway"), "-c", config], env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        self.started = 0
        self.keys = None
        try:
            socket = wait_until(lambda: self.ended() or self.sockets(), 60, "sway's sockets")
            if self.ended():
                raise RuntimeError("sway ended: %s" % self.status())
            self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, SWAYSOCK=socket[0],
                            WAYLAND_DISPLAY=socket[1])
            self.keys = KeysClient("VOSTREL_SWAY_KEYS", self.SPARE_KEYSYMS, self.env, self.log,
                                   self.status)
        except Exception:
            self.close()
            raise

    def ended(self):
        return self.sway.poll() is not None

    def sockets(self):
        names = os.listdir(self.runtime)
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        wayland = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        return ipc and wayland and (os.path.join(self.runtime, ipc[0]), wayland[0])

    def status(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def swaymsg(self, *words):
        done = subprocess.run([need("swaymsg")] + list(words), env=self.env, capture_output=True,
                              text=True, timeout=30, check=False)
        if done.returncode != 0:
            raise RuntimeError("swaymsg %s failed: %s %s" % (" ".join(words), done.stdout,
                                                             done.stderr))
        return done.stdout

    def window_node(self):
        """The tree node of vostrel's window, or None while there is none."""
        def walk(node):
            if node.get("name") == WINDOW_TITLE and node.get("shell") == "xwayland":
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(json.loads(self.swaymsg("-t", "get_tree")))

    def close(self):
        try:
            if self.keys is not None:
                self.keys.close()
        finally:
            stop(self.sway)
            self.log.close()
            shutil.rmtree(self.home, ignore_errors=True)
            clear_stale_x_locks()

    def launch(self):
        self.started += 1
        return SwayProgram(self, self.started)

    def start(self):
        """Starts vostrel and waits until sway shows and focuses its window.
        sway places the window and the pointer, and Xwayland can lose a key
        sent right after a keymap reaches it: markers are sent until one
        arrives, and the position is read from their lines."""
        program = self.launch()
        with closed_unless_ready(program):
            program.window = wait_until(
                lambda: (lambda n: n if n and n.get("focused") else None)(self.window_node()),
                60, "vostrel's window shown and focused in sway")
            return program, marker_position(self, program, "under sway")

    def send(self, program, keys):
        self.keys.send(keys)

    def set_layout(self, layout):
        """Has sway_keys compile the keymap of the layout (setxkbmap's
        arguments) and upload it in place of the last. Called with no vostrel
        running: an X client already connected to
        Xwayland can go on reading keys through the keymap before (seen
        here). The next start() syncs on markers again."""
        names, options = xkb_names(layout)
        names["options"] = ",".join(options)
        self.keys.send("keymap " + " ".join("%s=%s" % item for item in names.items()))

    def set_switch_layouts(self):
        self.set_layout("-layout us,de -option grp:sclk_toggle")

    def switch_layout(self, program):
        """Scroll Lock, and a wait until sway has the other layout active."""
        before = self.active_layout()
        self.send(program, "key 78")
        wait_until(lambda: self.active_layout() != before, 30, "sway to switch the layout")

    def active_layout(self):
        """The index of the layout active on the keyboard, as sway says."""
        keyboard, = [device for device in json.loads(self.swaymsg("-t", "get_inputs"))
                     if device["type"] == "keyboard"]
        return keyboard["xkb_active_layout_index"]


class MutterDesktop(XDesktop):
    """mutter --headless as a Wayland compositor, in a D-Bus session of its
    own. It starts Xwayland; vostrel runs on it with the session's DISPLAY
    and XAUTHORITY. Keys go in through one RemoteDesktop session, held open
    by mutter_keys.py."""

    name = "mutter"
    switch_way = None
    no_switch = "mutter without GNOME Shell keeps one US keymap"
    # mutter types a keysym only where its keymap (US) has a key for it:
    # é has none, and nothing reaches the window.
    differs = {"key eacute": b""}

    def set_layout(self, layout):
        # On its own mutter keeps a US keymap: GNOME Shell is what sets it.
        # Tried: XKB_DEFAULT_LAYOUT and org.gnome.desktop.input-sources in
        # its session change nothing; setxkbmap on its Xwayland changes the
        # letters, but mutter still sends AltGr as Alt.
        if layout != "us":
            raise NotImplementedError("mutter without GNOME Shell keeps a US keymap: neither "
                                      "XKB_DEFAULT_LAYOUT nor org.gnome.desktop.input-sources "
                                      "changes it")

    # Key repeat as on every desktop (cases.REPEAT_DELAY), in the settings
    # of the desktop's own home.
    REPEAT = ("gsettings set org.gnome.desktop.peripherals.keyboard delay %d\n"
              "gsettings set org.gnome.desktop.peripherals.keyboard repeat-interval %d\n"
              % (cases.REPEAT_DELAY, cases.REPEAT_INTERVAL))

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-mutter-")
        runtime, config = (os.path.join(self.home, d) for d in ("runtime", "config"))
        for directory in (runtime, config):
            os.mkdir(directory, 0o700)
        env_file = os.path.join(self.home, "session.env")
        # mutter runs this inside its session: it sets the repeat, hands over
        # the session's environment and keeps the session open.
        script = os.path.join(self.home, "session.sh")
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\n%senv -0 > %s.new && mv %s.new %s\nexec sleep 100000\n"
                    % (self.REPEAT, env_file, env_file, env_file))
        os.chmod(script, 0o755)
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        self.mutter = subprocess.Popen(
            [need("dbus-run-session"), "--", need("mutter"), "--headless", "--wayland",
             "--virtual-monitor", "1024x768", "--", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        self.keys = None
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
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "mutter_keys.py")],
            env=self.x.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
            text=True, start_new_session=True)
        self.answer()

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
        """Starts vostrel and waits for its window. The compositor places
        the window and the pointer, and the first key after a session starts
        can be lost: a marker key is sent until one arrives, and the position
        is read from its line."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window()
            return program, marker_position(self, program, "under " + self.name)

    def close(self):
        if self.keys is not None:
            self.keys.stdin.close()
            stop(self.keys)
        if self.mutter is not None:
            stop(self.mutter)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
        clear_stale_x_locks()  # mutter leaves its Xwayland's


class GnomeShellDesktop(MutterDesktop):
    """GNOME Shell, headless, as a Wayland compositor with Xwayland: mutter
    with the shell, which sets the keymap from its input sources. In a
    D-Bus session of its own whose one service is dconf, its settings in its
    home, and with a private system bus: without one the shell ends at once
    (its login manager asks it). Keys go in through mutter's RemoteDesktop
    session, as on bare mutter."""

    name = "GNOME Shell"
    switch_way = ("two input sources, us then de, switched by the shell's shortcut, "
                  "Super+Space, typed into the seat")
    # By keycode, the keys of 1 and 2: no key of ru or gr has the letters
    # of the usual markers, and mutter types a name only where its keymap
    # has it.
    marker_keys = ("key 10", "key 11")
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

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-gnome-shell-")
        self.log = tempfile.TemporaryFile()
        self.system_bus = self.mutter = self.keys = None
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _start(self):
        dirs = {name: os.path.join(self.home, d) for name, d in (
            ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"),
            ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
            ("XDG_STATE_HOME", "state"))}
        for directory in list(dirs.values()) + [os.path.join(self.home, "services")]:
            os.mkdir(directory, 0o700)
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
        env = dict(os.environ, HOME=self.home, DBUS_SYSTEM_BUS_ADDRESS=address, **dirs)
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
                    "%sexec gnome-shell --headless --wayland --virtual-monitor 1024x768\n"
                    % (env_file, self.REPEAT))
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
        if "model" in names:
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
        try:
            super().close()
        finally:
            if self.system_bus is not None:
                stop(self.system_bus)
                self.system_bus.stdout.close()


class WestonDesktop(XDesktop):
    """weston with its RDP backend and Xwayland. Its only seat is an RDP
    client's: xfreerdp on a private Xvfb, where xdotool types into its
    window and moves the pointer over it. vostrel runs on weston's Xwayland
    (self.x); self.client is the Xvfb that xfreerdp shows weston on.
    weston runs as root as it is."""

    # xdotool types a keysym that no key has on keycode 8 of the client's
    # Xvfb, which is no key of a keyboard: xfreerdp sends nothing for it, and
    # Xwayland sees no key press.
    differs = {"key eacute": b""}
    SIZE = (1024, 768)
    switch_way = ("weston.ini's keymap, keymap_layout=us,de with keymap_options=grp:sclk_toggle, "
                  "and Scroll Lock typed through the RDP client, which names a layout that "
                  "weston has no keymap of its own for (Bulgarian)")
    # weston makes the seat's keymap from the layout id the RDP client
    # names and uses weston.ini's only for an id it has none for (measured:
    # with US's, 0x409, weston.ini's us,de is not used). Bulgarian's, 0x402,
    # is one; xfreerdp still sends the keys by their place, as on US.
    SWITCH_CLIENT_LAYOUT = "0x00000402"
    SWITCH_KEYMAP = "keymap_layout=us,de\nkeymap_options=grp:sclk_toggle\n"

    def __init__(self):
        self.open("us")

    def set_layout(self, layout):
        # weston takes the layout as the RDP client connects: a fresh start.
        self.close()
        self.open(layout)

    def set_switch_layouts(self):
        self.close()
        self.open("us", switching=True)

    def switch_layout(self, program):
        """Scroll Lock through the client, and a wait until Xwayland's
        keyboard is in the other group. weston tells the group to the client
        with the keyboard focus alone; with no X window focused, Xwayland
        learns it only when the next one is (measured). So without vostrel
        the key goes to another X window, xev's, which is closed again."""
        if program is not None:
            super().switch_layout(program)
            return
        xev = subprocess.Popen([need("xev"), "-name", "vostrel-switch"], env=self.x.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            window = self.x.xdotool("search", "--sync", "--name", "^vostrel-switch$",
                                    timeout=60).split()[0]
            wait_until(lambda: self.focus() == window, 30, "xev's window focused in weston")
            super().switch_layout(None)
        finally:
            stop(xev)
        wait_until(lambda: self.focus() != window, 30, "xev's window gone from weston")

    def open(self, layout, switching=False):
        self.layout, self.switching = layout, switching
        self.home = tempfile.mkdtemp(prefix="vostrel-weston-")
        self.client = self.weston = self.rdp = None
        self.log, self.rdp_log = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        try:
            self.connect()
        except Exception:
            self.close()
            raise

    def connect(self):
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        cert, key = (os.path.join(self.home, name) for name in ("cert.pem", "key.pem"))
        subprocess.run([need("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                       capture_output=True, timeout=60, check=True)
        fingerprint = subprocess.run(
            [need("openssl"), "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
            capture_output=True, text=True, timeout=30, check=True).stdout
        fingerprint = fingerprint.split("=", 1)[1].strip().lower()
        # weston makes the seat's keymap from the layout that the RDP client
        # names, and xfreerdp names its X server's. Options do not travel
        # over RDP: libxkbcommon takes them from XKB_DEFAULT_OPTIONS.
        words = self.layout.split()
        options = [value for flag, value in zip(words, words[1:]) if flag == "-option"]
        self.client = XServer()
        subprocess.run([need("setxkbmap")] + words, env=self.client.env, capture_output=True,
                       timeout=30, check=True)
        # A held key's repeats are weston's (Xwayland makes them). The
        # client's Xvfb would repeat it too, as releases and presses that
        # xfreerdp can pass on as real ones when it reads them late.
        subprocess.run([need("xset"), "r", "off"], env=self.client.env, capture_output=True,
                       timeout=30, check=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XKB_DEFAULT_OPTIONS=",".join(options))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
            env.pop(name, None)
        # Key repeat as on every desktop (cases.REPEAT_DELAY); for the layout
        # switch, the keymap.
        config = os.path.join(self.home, "weston.ini")
        with open(config, "w", encoding="ascii") as f:
            f.write("[keyboard]\nrepeat-delay=%d\nrepeat-rate=%d\n"
                    % (cases.REPEAT_DELAY, 1000 // cases.REPEAT_INTERVAL))
            if self.switching:
                f.write(self.SWITCH_KEYMAP)
        width, height = self.SIZE
        for _ in range(3):
            self.port = free_port()
            self.log.seek(0)
            self.log.truncate()
            self.weston = subprocess.Popen(
                [need("weston"), "--backend=rdp-backend.so", "--xwayland", "--config=" + config,
                 "--address=127.0.0.1", "--port=%d" % self.port, "--width=%d" % width,
                 "--height=%d" % height, "--rdp-tls-cert=" + cert, "--rdp-tls-key=" + key],
                env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                start_new_session=True)
            # The Wayland socket and Xwayland's display come after the RDP
            # listener, which weston does not announce.
            display = wait_until(lambda: self.ended() or self.logged(
                rb"xserver listening on display (:\d+)"), 60, "weston's Xwayland display")
            if not self.ended():
                break
            if b"unable to bind rdp socket" not in self.status().encode():
                raise RuntimeError("weston ended: %s" % self.status())
        else:
            raise RuntimeError("weston found no free port: %s" % self.status())
        wait_until(lambda: any(re.fullmatch(r"wayland-\d+", n) for n in os.listdir(runtime)), 60,
                   "weston's Wayland socket")
        wait_until(lambda: listening(self.port), 60, "weston's RDP listener")
        self.x = XDisplay(dict(env, DISPLAY=display.group(1).decode()))
        self.rdp = subprocess.Popen(
            [need("xfreerdp"), "/v:127.0.0.1:%d" % self.port,
             "/cert:fingerprint:sha256:" + fingerprint, "-authentication", "/sec:tls",
             "/size:%dx%d" % self.SIZE, "-decorations", "/log-level:WARN"]
            + (["/kbd:" + self.SWITCH_CLIENT_LAYOUT] if self.switching else []),
            env=dict(self.client.env, HOME=self.home), stdin=subprocess.DEVNULL,
            stdout=self.rdp_log, stderr=self.rdp_log, start_new_session=True)
        # weston makes the client's seat, with its keymap, when it activates.
        wait_until(lambda: self.rdp.poll() is not None or self.logged(rb"matching layout="), 60,
                   "the RDP client's seat in weston")
        if self.rdp.poll() is not None:
            raise RuntimeError("xfreerdp ended: %s" % self.status())
        self.rdp_window = self.client.xdotool("search", "--sync", "--onlyvisible", "--name",
                                              "^FreeRDP: ", timeout=60).split()[0]
        self.client.xdotool("windowfocus", "--sync", self.rdp_window)
        if self.switching:
            # The client's us is the first group but for Scroll Lock, which
            # switches groups here: the keymap is checked against us and de.
            wait_until(lambda: keymap_has_groups(self.x.env, GnomeShellDesktop.KEYMAP_KEYS,
                                                 Keymap("us"), Keymap("de")), 30,
                       "weston.ini's keymap, us and de, on weston's Xwayland")
            return
        # The keymap weston gave Xwayland must be the client's, or keys named
        # by keysym would land on other keys. (A variant that no RDP layout
        # id stands for, such as de nodeadkeys, comes as the plain layout.)
        try:
            wait_until(lambda: keymap(self.x.env) == keymap(self.client.env), 30,
                       "layout %r on weston's Xwayland" % self.layout)
        except TimeoutError:
            differ = [(ours, theirs) for ours, theirs in zip(keymap(self.x.env),
                                                             keymap(self.client.env))
                      if ours != theirs]
            raise RuntimeError("weston's keymap is not %r; Xwayland against the client: %s\n%s"
                               % (self.layout, differ[:4], self.status())) from None

    def ended(self):
        return self.weston.poll() is not None

    def logged(self, pattern):
        self.log.seek(0)
        return re.search(pattern, self.log.read())

    def status(self):
        self.log.seek(0)
        self.rdp_log.seek(0)
        return "%s\nxfreerdp said: %s" % (self.log.read().decode(errors="replace")[-3000:],
                                          self.rdp_log.read().decode(errors="replace")[-1000:])

    def start(self, args=(), **kwargs):
        """Starts vostrel on Xwayland, waits for weston to show and focus its
        window, and puts weston's pointer into it through the RDP client."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window(60)
            wait_until(lambda: self.focus() == program.window, 30,
                       "vostrel's window focused in weston")
            left, top = self.client_origin(program)
            shown = xwininfo(self.client.env, self.rdp_window)
            x, y = left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1]
            # Moved there from beside it, so that the client sends a motion.
            self.client.move_pointer(shown["x"] + x + 1, shown["y"] + y + 1)
            self.client.move_pointer(shown["x"] + x, shown["y"] + y)
            wait_until(lambda: self.x.xdotool("getmouselocation").startswith("x:%d y:%d " % (x, y)),
                       30, "weston's pointer at %d,%d" % (x, y))
        return program, b"(%d,%d)" % POINTER_IN_WINDOW

    def focus(self):
        """The window with the focus on Xwayland, or "" while none has it."""
        done = subprocess.run([need("xdotool"), "getwindowfocus"], env=self.x.env,
                              capture_output=True, text=True, timeout=30, check=False)
        return done.stdout.strip() if done.returncode == 0 else ""

    def send(self, program, keys):
        self.client.xdotool(*keys.split())

    def close(self):
        for process in (self.rdp, self.weston):
            if process is not None:
                stop(process)
        if self.client is not None:
            self.client.close()
        clear_stale_x_locks()  # a weston that was killed leaves its Xwayland's
        self.log.close()
        self.rdp_log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def read_environment(path):
    """The variables in a file that `env -0` wrote."""
    with open(path, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode() for k, v in pairs}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with open("/proc/net/tcp") as f:
        return any(fields[1] == "0100007F:%04X" % port and fields[3] == "0A"
                   for fields in (line.split() for line in f))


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


class PlasmaWaylandDesktop(XDesktop):
    """KDE Plasma's compositor, KWin, on a virtual output with Xwayland, in a
    D-Bus session of its own. Keys and the pointer go in through KWin's
    fake-input protocol, typed by kwin_keys (kwin_keys.c); the keyboard
    layout is KWin's own setting, kxkbrc."""

    # kwin_keys types key codes through KWin's keymap (US), where no key
    # gives é: nothing reaches the window.
    differs = {"key eacute": b""}
    # Keys KWin takes for itself (measured): 128, the Scale key, starts its
    # window overview, which then has the keyboard.
    keeps_keys = {128: "KWin's window overview starts, and takes the keyboard"}
    switch_way = ("two layouts, us then de, in KWin's keyboard settings (kxkbrc), switched "
                  "as Plasma's layout indicator does: KWin's D-Bus method "
                  "org.kde.KeyboardLayouts.switchToNextLayout on /Layouts")
    # Key repeat as on every desktop (cases.REPEAT_DELAY).
    REPEAT = "[Keyboard]\nKeyRepeat=repeat\nRepeatDelay=%d\nRepeatRate=%d\n" % (
        cases.REPEAT_DELAY, 1000 // cases.REPEAT_INTERVAL)
    BUS = ("<busconfig><type>session</type><listen>unix:dir=%s</listen>"
           '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
           '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-kwin_wayland-")
        self.kwin = self.keys = None
        self.log = tempfile.TemporaryFile()
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _start(self):
        runtime, self.config = (os.path.join(self.home, d) for d in ("runtime", "config"))
        for directory in (runtime, self.config):
            os.mkdir(directory, 0o700)
        # The installed binary carries file capabilities, which a container
        # may refuse to run; a copy has none. KWin wants its own name.
        kwin = os.path.join(self.home, "kwin_wayland")
        shutil.copy(need("kwin_wayland"), kwin)
        with open(os.path.join(self.config, "kcminputrc"), "w", encoding="ascii") as f:
            f.write(self.REPEAT)
        # The bus's socket goes with the home, whatever ends the test.
        bus = os.path.join(self.home, "bus.conf")
        with open(bus, "w", encoding="ascii") as f:
            f.write(self.BUS % runtime)
        env_file = os.path.join(self.home, "session.env")
        # KWin runs this once Wayland and Xwayland are up; it hands over the
        # session's environment.
        script = os.path.join(self.home, "session.sh")
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\nenv -0 > %s.new && mv %s.new %s\n" % ((env_file,) * 3))
        os.chmod(script, 0o755)
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_STATE_HOME=os.path.join(self.home, "state"),
                   KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                     "XKB_DEFAULT_LAYOUT", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"):
            env.pop(name, None)
        self.kwin = subprocess.Popen(
            [need("dbus-run-session"), "--config-file=" + bus, "--", kwin, "--virtual",
             "--xwayland", "--width", "1024", "--height", "768", "--socket", "wayland-vostrel",
             "--no-lockscreen", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        wait_until(lambda: self.kwin.poll() is not None or os.path.exists(env_file), 60,
                   "KWin's session", said=self.status)
        if self.kwin.poll() is not None:
            raise RuntimeError("KWin ended: %s" % self.status())
        session = read_environment(env_file)
        names = ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"]
        self.x = XDisplay(dict(os.environ, **{name: session[name] for name in names}))
        self.x.env.pop("XAUTHORITY", None)  # Xwayland asks for none here
        if session.get("XAUTHORITY"):
            self.x.env["XAUTHORITY"] = session["XAUTHORITY"]
        self.keys = KeysClient("VOSTREL_KWIN_KEYS", [], self.x.env, self.log, self.status)

    def status(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def send(self, program, keys):
        return self.keys.send(keys)

    def set_layout(self, layout):
        """Writes the layout (setxkbmap's arguments) into KWin's keyboard
        settings and has KWin reload them, as Plasma's settings do; waits
        for the keymap KWin then sends. The layout is whole: options set
        before are gone, as on the X desktops."""
        names, options = xkb_names(layout)
        settings = {{"layout": "LayoutList", "variant": "VariantList", "model": "Model"}[name]:
                    value for name, value in names.items()}
        # Options take effect only with ResetOldOptions (measured).
        settings.update(Options=",".join(options), ResetOldOptions="true", Use="true")
        with open(os.path.join(self.config, "kxkbrc"), "w", encoding="ascii") as f:
            f.write("[Layout]\n" + "".join("%s=%s\n" % item for item in settings.items()))
        before = int(self.send(None, "keymaps")[0])
        subprocess.run([need("dbus-send"), "--session", "--type=signal", "/Layouts",
                        "org.kde.keyboard.reloadConfig"], env=self.x.env, timeout=30, check=True)
        wait_until(lambda: int(self.send(None, "keymaps")[0]) > before, 30,
                   "KWin's new keymap")

    def set_switch_layouts(self):
        """us and de, KWin's layouts 0 and 1; a reload of the settings makes
        the first one current again (measured)."""
        self.set_layout("us,de")
        wait_until(lambda: self.current_layout() == 0, 30, "us as KWin's current layout")

    def switch_layout(self, program):
        """A click on Plasma's layout indicator: switchToNextLayout, and a
        wait until KWin says the other layout is the current one. Keys typed
        after it come with the new layout, in a running vostrel too
        (measured), so there is no wait on Xwayland."""
        before = self.current_layout()
        self.keyboard_layouts("switchToNextLayout")
        wait_until(lambda: self.current_layout() != before, 30, "KWin to switch the layout")

    def current_layout(self):
        return int(self.keyboard_layouts("getLayout")[-1])

    def keyboard_layouts(self, method):
        """Calls a method of KWin's org.kde.KeyboardLayouts, which is there
        while KWin has two layouts or more; returns the words of its answer."""
        return subprocess.run(
            [need("dbus-send"), "--session", "--print-reply=literal", "--dest=org.kde.KWin",
             "/Layouts", "org.kde.KeyboardLayouts." + method], env=self.x.env,
            capture_output=True, text=True, timeout=30, check=True).stdout.split()

    def start(self, args=(), **kwargs):
        """Starts vostrel, waits until KWin has shown and focused its window,
        and puts the pointer into it through fake input."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window(timeout=30)
            wait_until(lambda: self.focused(program), 30, "KWin to focus vostrel's window")
            left, top = self.client_origin(program)
            x, y = left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1]
            wait_until(lambda: self.pointer_moved(program, x, y), 30,
                       "the pointer at %d,%d on Xwayland" % (x, y))
        return program, b"(%d,%d)" % POINTER_IN_WINDOW

    def pointer_moved(self, program, x, y):
        """Moves the pointer there from beside it, and says whether Xwayland
        has it there. A motion that KWin handles before the window is under
        its pointer reaches no X window (seen on a busy machine): the wait
        moves it again until one does."""
        self.send(program, "mousemove %d %d" % (x + 1, y + 1))
        self.send(program, "mousemove %d %d" % (x, y))
        try:
            wait_until(lambda: self.x.xdotool("getmouselocation").startswith(
                "x:%d y:%d " % (x, y)), 2, "the pointer")
        except TimeoutError:
            return False
        return True

    def focused(self, program):
        """Whether the window has the X focus and is KWin's active window."""
        def window(command):
            done = subprocess.run([need("xdotool"), command], env=self.x.env, capture_output=True,
                                  text=True, timeout=10, check=False)
            return done.returncode == 0 and int(done.stdout)
        return window("getwindowfocus") == window("getactivewindow") == int(program.window)

    def close(self):
        try:
            if self.keys is not None:
                self.keys.close()
        finally:
            if self.kwin is not None:
                self.stop_kwin()
                clear_stale_x_locks()  # a KWin that was killed leaves its Xwayland's
            self.log.close()
            shutil.rmtree(self.home, ignore_errors=True)

    def stop_kwin(self):
        """Ends KWin first, which still writes its settings and removes the
        display's lock as it goes; the D-Bus session ends with it."""
        for pid in children(self.kwin.pid, "kwin_wayland"):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.kwin.wait(30)
        except subprocess.TimeoutExpired:
            pass
        stop(self.kwin)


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


def children(pid, name):
    """The ids of the processes called name whose parent is pid."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except (FileNotFoundError, ProcessLookupError):
            continue  # it has ended
        command, rest = stat.split(" (", 1)[1].rsplit(") ", 1)
        if command == name and int(rest.split()[1]) == pid:
            found.append(int(entry))
    return found


class KeysClient:
    """A key client of ours (wayland_keys.c), the program that the variable
    names: it reads lines of xdotool words and answers "ok" to each once the
    compositor has handled it. What it says on stderr goes to the desktop's
    log; status() returns the desktop's last words for an error."""

    def __init__(self, variable, args, env, log, status):
        program = os.environ.get(variable)
        if not program:
            raise RuntimeError("%s names no key client (CTest sets it)" % variable)
        self.name, self.status = os.path.basename(program), status
        self.process = subprocess.Popen([program] + list(args), env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log, text=True,
                                        start_new_session=True)
        self.answers = queue.Queue()
        threading.Thread(target=self._read_answers, daemon=True).start()
        self.answer()

    def _read_answers(self):
        for line in self.process.stdout:
            self.answers.put(line)
        self.answers.put("")

    def answer(self):
        """The words after its "ok"."""
        try:
            line = self.answers.get(timeout=60)
        except queue.Empty:
            line = "nothing in 60 s"
        if not line.startswith("ok"):
            raise RuntimeError("%s failed (%s): %s" % (self.name, line.strip(), self.status()))
        return line.split()[1:]

    def send(self, line):
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended; its answer says why
        return self.answer()

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        stop(self.process)
        self.process.stdout.close()


def xkb_names(layout):
    """setxkbmap's arguments, as one string, in xkb's names: a dict of the
    layout, variant and (when given) model, and the list of options. The
    layout is whole: options set before do not stay, as on the X desktops,
    whose setxkbmap clears them first."""
    words, names = shlex.split(layout), {"layout": "", "variant": ""}
    flags = {"-layout": "layout", "-variant": "variant", "-model": "model"}
    positional, options = ["layout", "variant"], []
    while words:
        word = words.pop(0)
        if word in flags or word == "-option":
            if not words:
                raise ValueError("%s needs a value in %r" % (word, layout))
            value = words.pop(0)
            if word != "-option":
                names[flags[word]] = value
            elif value:
                options.append(value)
        elif positional and not word.startswith("-"):
            names[positional.pop(0)] = word
        else:
            raise ValueError("no keyboard setting for %r in %r" % (word, layout))
    return names, options


def marker_position(desktop, program, where):
    """The position the lines report where the compositor placed the window
    and the pointer, read from the marker keys' lines (first_marker_lines)."""
    line = first_marker_lines(desktop, program, where)
    found = re.match(rb"(Pressed key : [^\n]+ at position : (\(-?\d+,-?\d+\))\n)\1*"
                     rb"Pressed key : [^\n]+ at position : \2\n$", line)
    if not found:
        raise AssertionError("first lines: %s" % escaped(line))
    return found.group(2)
