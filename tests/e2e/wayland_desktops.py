"""Wayland compositors with Xwayland. vostrel is an X program on the
compositor's Xwayland; keys go in through the compositor, never around it."""

import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile

import cases
from desktop_base import PROGRAM, Desktop, first_marker_lines
from keymap import MODIFIER_KEYCODES, Keymap, keycode, printable
from x_desktops import XDesktop
from xsession import OutputWaits, XDisplay, escaped, need, stop, wait_until, WINDOW_TITLE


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
        wait_until(lambda: self.read("pid").strip(), 15, "vostrel to start in sway")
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
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return False
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(") ")[1][0] != "Z"
        except FileNotFoundError:  # reaped between the two looks
            return False

    def close(self):
        try:
            os.kill(self.pid, 15)
            wait_until(lambda: not self.alive(), 5, "vostrel to end")
        except ProcessLookupError:
            pass


class SwayDesktop(Desktop):
    """A headless sway with Xwayland. sway will not run as root: as root it
    runs as nobody, in a home and runtime directory of its own."""

    # wtype presses and releases keys by keysym name without regard to case,
    # so a key held down under Shift is the lower-case letter, and its
    # release is the release of "a".
    differs = {"keydown shift keydown a keyup a keyup shift":
               cases.pressed(b"a") + b"Shift Held\na key lifted\n"}
    # wtype's lock keys last for one call at most (NumLock not even that).
    lock_keys = ()
    CONFIG = ("xwayland enable\n"
              "input type:keyboard {\n    repeat_delay 500\n    repeat_rate 20\n}\n")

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
        self.log = tempfile.TemporaryFile()
        self.sway = subprocess.Popen(drop + [need("sway"), "-c", config], env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        self.started = 0
        self.keymap = None
        try:
            socket = wait_until(lambda: self.ended() or self.sockets(), 20, "sway's sockets")
            if self.ended():
                raise RuntimeError("sway ended: %s" % self.status())
        except Exception:
            self.close()
            raise
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, SWAYSOCK=socket[0],
                        WAYLAND_DISPLAY=socket[1])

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
                              text=True, timeout=15, check=False)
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
        stop(self.sway)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def set_layout(self, layout):
        """sway's keyboard config takes the layout, but wtype's virtual
        keyboard brings a keymap of its own (one level, the symbols it
        types), which is what Xwayland gets: keys given by keycode are
        typed as the symbol the layout gives them."""
        words = layout.split()
        options = [value for flag, value in zip(words[1::2], words[2::2]) if flag == "-option"]
        self.swaymsg("input", "type:keyboard", "xkb_layout", words[0])
        self.swaymsg("input", "type:keyboard", "xkb_options", ",".join(options) or "''")
        self.keymap = Keymap(layout)

    def launch(self):
        self.started += 1
        return SwayProgram(self, self.started)

    def start(self):
        program = self.launch()
        program.window = wait_until(
            lambda: (lambda n: n if n and n.get("focused") else None)(self.window_node()), 15,
            "vostrel's window shown and focused in sway")
        # The compositor places the window and the pointer: the position is
        # read from the first line.
        self.send(program, "key g")
        line = program.wait_for_output(1)
        found = re.fullmatch(rb"Pressed key : g at position : (\(-?\d+,-?\d+\))\n", line)
        if not found:
            raise AssertionError("first line: %s" % escaped(line))
        return program, found.group(1)

    def send(self, program, keys):
        done = subprocess.run([need("wtype")] + wtype_words(keys, self.keymap), env=self.env,
                              capture_output=True, timeout=30, check=False)
        if done.returncode != 0:
            raise RuntimeError("wtype %s failed: %s" % (keys, done.stderr.decode(errors="replace")))


class MutterDesktop(XDesktop):
    """mutter --headless as a Wayland compositor, in a D-Bus session of its
    own. It starts Xwayland; vostrel runs on it with the session's DISPLAY
    and XAUTHORITY. Keys go in through one RemoteDesktop session, held open
    by mutter_keys.py."""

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

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-mutter-")
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        env_file = os.path.join(self.home, "session.env")
        # mutter runs this inside its session: it hands over the session's
        # environment and keeps the session open.
        script = os.path.join(self.home, "session.sh")
        with open(script, "w", encoding="ascii") as f:
            f.write("#!/bin/sh\nenv -0 > %s.new && mv %s.new %s\nexec sleep 100000\n"
                    % (env_file, env_file, env_file))
        os.chmod(script, 0o755)
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        self.mutter = subprocess.Popen(
            [need("dbus-run-session"), "--", need("mutter"), "--headless", "--wayland",
             "--virtual-monitor", "1024x768", "--", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        self.keys = None
        try:
            wait_until(lambda: self.mutter.poll() is not None or os.path.exists(env_file), 30,
                       "mutter's session")
            if self.mutter.poll() is not None:
                raise RuntimeError("mutter ended: %s" % self.status())
            with open(env_file, "rb") as f:
                pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
            session = {k.decode(): v.decode() for k, v in pairs}
            self.x = XDisplay(dict(os.environ, **{name: session[name] for name in (
                "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                "XDG_RUNTIME_DIR")}))
            self.keys = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "mutter_keys.py")],
                env=self.x.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=self.log, text=True, start_new_session=True)
            self.answer()
        except Exception:
            self.close()
            raise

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
        program.wait_for_window()
        line = first_marker_lines(self, program, "under mutter")
        found = re.match(rb"(?:Pressed key : z at position : (\(-?\d+,-?\d+\))\n)+$", line)
        if not found:
            raise AssertionError("first lines: %s" % escaped(line))
        return program, found.group(1)

    def close(self):
        if self.keys is not None:
            self.keys.stdin.close()
            stop(self.keys)
        stop(self.mutter)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


MODIFIERS = ("shift", "ctrl", "alt")  # the same names in xdotool and wtype


def wtype_words(keys, keymap=None):
    """xdotool words as wtype's. wtype's keymap has one level, so a letter
    typed with Shift is typed as its capital, the way a keyboard gives it,
    and a key given by keycode (a number from 10, as xdotool reads them) as
    the symbol `keymap` (US by default) gives it with the other keys held. A pause first: Xwayland
    can drop a key sent right after the keymap that each wtype call uploads."""
    words, args, shift = keys.split(), ["-s", "200"], False
    keymap = keymap or Keymap("us")

    def named(name):
        return name.upper() if shift and len(name) == 1 else name

    down = []  # the keys held, as keycodes, for the symbol of a key given by keycode
    texts = set()  # where in args text is

    def text(chars):
        # wtype types a space between two text arguments: one argument.
        if args and len(args) - 1 in texts:
            args[-1] += chars
        else:
            texts.add(len(args))
            args.append(chars)

    def code_of(word):
        return keycode(word) or MODIFIER_KEYCODES.get(word)

    def modifier(word):
        """wtype's name for a held key; None for one that only picks a level."""
        return word if keycode(word) is None else keymap.modifier(keycode(word))

    for command, argument in zip(words[::2], words[1::2]):
        if command == "sleep":
            args += ["-s", str(int(float(argument) * 1000))]
        elif command in ("keydown", "keyup") and argument in MODIFIERS:
            if command == "keydown":
                down.append(MODIFIER_KEYCODES[argument])
            else:
                down.remove(MODIFIER_KEYCODES[argument])
            if argument == "shift":
                shift = command == "keydown"
            args += ["-M" if command == "keydown" else "-m", argument]
        elif command in ("keydown", "keyup") and keycode(argument):
            if command == "keydown":
                down.append(keycode(argument))
            else:
                down.remove(keycode(argument))
            try:
                held = modifier(argument)
            except KeyError:  # not a modifier: a key, typed as its symbol
                args += ["-P" if command == "keydown" else "-p",
                         keymap.sym(keycode(argument), down)]
                continue
            if held:
                args += ["-M" if command == "keydown" else "-m", held]
        elif command == "key" and keycode(argument.split("+")[-1]):
            *held, name = argument.split("+")
            symbol = keymap.sym(keycode(name), down + [code_of(h) for h in held])
            held = [m for m in map(modifier, held) if m]
            args += [arg for modifier_ in held for arg in ("-M", modifier_)]
            # As text where it is a character: -k finds a letter's symbol
            # without regard to case. ("-" alone would be read as an option.)
            char = printable(symbol)
            if char and char != "-":
                text(char)
            else:
                args += ["-k", symbol]
            args += [arg for modifier_ in reversed(held) for arg in ("-m", modifier_)]
        elif command == "keydown":
            args += ["-P", named(argument)]
        elif command == "keyup":
            args += ["-p", named(argument)]
        elif command == "key":
            *held, name = argument.split("+")
            outer, shift = shift, shift or "shift" in held
            name = named(name)
            # A single character is typed as text; a named key with -k.
            args += [arg for modifier in held for arg in ("-M", modifier)]
            if len(name) == 1 and name != "-":
                text(name)
            else:
                args += ["-k", name]
            args += [arg for modifier in reversed(held) for arg in ("-m", modifier)]
            shift = outer
        else:
            raise ValueError("no wtype form for %r in %r" % (command, keys))
    return args


