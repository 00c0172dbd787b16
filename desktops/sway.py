"""sway, headless, with Xwayland. The program is an X program on sway's
Xwayland; keys go in through one virtual keyboard of sway's, typed by
sway_keys (sway_keys.c)."""

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile

from .base import (CLOSING_KEY, MARKER_KEY, Desktop, closed_unless_ready, marker_position,
                   private_home)
from .keymap import xkb_names
from .processes import need, process_exists, run_steps, stop, wait_until
from .programs import OutputWaits
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .wayland_keys import KeysClient
from .x import FOCUS_TIMEOUT, OTHER, OTHER_ARGS
from .x_locks import clear_stale_x_locks


class SwayRun(OutputWaits):
    """The program started inside the sway session; its output goes to files."""

    def __init__(self, desktop, number, command=None):
        self.desktop = desktop
        base = os.path.join(desktop.home, "run%d" % number)
        self.paths = {name: base + "." + name for name in ("pid", "stdout", "stderr")}
        script = base + ".sh"
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\necho $$ > %(pid)s\n"
                    "%(env)sexec %(program)s > %(stdout)s 2> %(stderr)s\n"
                    % dict(self.paths, program=shlex.join(command or [desktop.program_copy]),
                           env="".join("export %s=%s\n" % (k, shlex.quote(v))
                                       for k, v in desktop.program_env.items())))
        os.chmod(script, 0o755)
        desktop.swaymsg("exec", script)
        wait_until(lambda: self.read("pid").strip(), 30, "%s to start in sway" % (
            command[0] if command else desktop.program.name))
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
                wait_until(lambda: not self.alive(), 15, "the program to end")
                return
            except TimeoutError:
                continue


class SwayDesktop(Desktop):
    """A headless sway with Xwayland. sway will not run as root: as root it
    runs as nobody, in a home and runtime directory of its own. Keys go in
    through one virtual keyboard that lasts, typed by sway_keys
    (sway_keys.c), whose keymap is its own: set_layout compiles another."""

    name, kind = "sway", "wayland"

    # Every case gives the table's bytes here (measured). The table's
    # keysyms that no key of us gives: the keymap has them on spare keys, as
    # xdotool puts them on X.
    # The marker keys too, for layouts without Latin letters (ru, gr).
    SPARE_KEYSYMS = ["eacute", MARKER_KEY, CLOSING_KEY]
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
    focus_way = ("swaymsg's focus command on the window, as a key binding of sway's runs it, "
                 "and the pointer moved by sway's seat command (cursor set)")
    # The other window floats in a corner, so that the program's window keeps
    # its place and the pointer, in the middle, stays over the program's.
    CONFIG = ("xwayland enable\n"
              "for_window [title=\"^%s$\"] floating enable, move position 0 0\n"
              % OTHER.title +
              "input type:keyboard {\n    repeat_delay %d\n    repeat_rate %d\n}\n"
              % (REPEAT_DELAY, 1000 // REPEAT_INTERVAL))

    def __init__(self, program=None):
        super().__init__(program)
        self.home = tempfile.mkdtemp(prefix="vostrel-sway-")
        home = private_home(self.home)
        self.runtime = home["XDG_RUNTIME_DIR"]
        config = os.path.join(self.home, "sway.conf")
        with open(config, "w", encoding="ascii") as f:
            f.write(self.CONFIG)
        drop = []
        if os.geteuid() == 0:
            for path in home.values():
                shutil.chown(path, "nobody", "nogroup")
            drop = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **home,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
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
        self.keys = self.other = None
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

    def wayland_env(self):
        """The environment of a Wayland client of sway's own."""
        return dict(self.env)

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

    @property
    def program_copy(self):
        """The program copied where the account sway runs as can read it,
        which the build tree may not be."""
        copy = os.path.join(self.home, os.path.basename(self.program.path))
        if not os.path.exists(copy):
            shutil.copy(self.program.path, copy)
        return copy

    def window_node(self, title=None):
        """The tree node of the program's window (or of the X window with
        the title), or None while there is none."""
        def walk(node):
            if node.get("name") == (title or self.program.title) and \
                    node.get("shell") == "xwayland":
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(json.loads(self.swaymsg("-t", "get_tree")))

    def close(self):
        run_steps(lambda: self.other is not None and self.other.close(),
                  lambda: self.keys is not None and self.keys.close(), lambda: stop(self.sway),
                  self.log.close, lambda: shutil.rmtree(self.home, ignore_errors=True),
                  clear_stale_x_locks)

    def launch(self):
        self.started += 1
        return SwayRun(self, self.started)

    def start(self):
        """Starts the program and waits until sway shows and focuses its window.
        sway places the window and the pointer, and Xwayland can lose a key
        sent right after a keymap reaches it: markers are sent until one
        arrives, and the position is read from their lines."""
        program = self.launch()
        with closed_unless_ready(program):
            program.window = wait_until(
                lambda: (lambda n: n if n and n.get("focused") else None)(self.window_node()),
                60, "the window shown and focused in sway")
            position = marker_position(self, program, "under sway")
            program.pointer = [int(n) for n in re.findall(rb"-?\d+", position)]
            return program, position

    def open_other(self):
        if self.other is None:
            self.started += 1
            self.other = SwayRun(self, self.started,
                                 [need("xev")] + list(OTHER_ARGS) + ["-name", OTHER.title])
            wait_until(lambda: self.window_node(OTHER.title), 30,
                       "the other window shown in sway", said=self.status)

    def focus(self, program, target):
        """swaymsg focus on the window's container, unless it has the focus;
        a wait until sway says it has and xev has had its focus event."""
        title = OTHER.title if target == "other" else self.program.title
        node = self.window_node(title)
        if node["focused"]:
            return
        since = len(self.other.output())
        self.swaymsg("[con_id=%d]" % node["id"], "focus")
        wait_until(lambda: self.window_node(title)["focused"], FOCUS_TIMEOUT,
                   "sway to focus the %s window" % target, said=self.status)
        event = b"FocusIn event" if target == "other" else b"FocusOut event"
        wait_until(lambda: event in self.other.output()[since:], FOCUS_TIMEOUT,
                   "the other window's report of its focus", said=self.status)

    def point(self, program):
        """The pointer where the program's lines say it is, in sway's
        layout: the window's place there and the position in it."""
        node = self.window_node()
        x = node["rect"]["x"] + node["window_rect"]["x"] + program.pointer[0]
        y = node["rect"]["y"] + node["window_rect"]["y"] + program.pointer[1]
        self.swaymsg("seat", "-", "cursor", "set", str(x), str(y))

    def send(self, program, keys):
        self.keys.send(keys)

    def set_layout(self, layout):
        """Has sway_keys compile the keymap of the layout (setxkbmap's
        arguments) and upload it in place of the last. Called with no program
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

