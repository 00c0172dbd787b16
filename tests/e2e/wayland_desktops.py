"""Wayland compositors with Xwayland. vostrel is an X program on the
compositor's Xwayland; keys go in through the compositor, never around it."""

import json
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading

import cases
from desktop_base import POINTER_IN_WINDOW, PROGRAM, Desktop, first_marker_lines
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
            f.write("#!/bin/sh\necho $$ > %(pid)s\nexec %(program)s > %(stdout)s 2> %(stderr)s\n"
                    % dict(self.paths, program=desktop.program))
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
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().split(") ")[1][0] != "Z"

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
        done = subprocess.run([need("wtype")] + wtype_words(keys), env=self.env,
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


class PlasmaWaylandDesktop(XDesktop):
    """KDE Plasma's compositor, KWin, on a virtual output with Xwayland, in a
    D-Bus session of its own. Keys and the pointer go in through KWin's
    fake-input protocol, typed by kwin_keys (kwin_keys.c); the keyboard
    layout is KWin's own setting, kxkbrc."""

    # kwin_keys types key codes through KWin's keymap (US), where no key
    # gives é: nothing reaches the window.
    differs = {"key eacute": b""}
    # freeglut tells a repeat from a press by asking the server, when the
    # repeat's release comes, whether the key is still down: a repeat just
    # before the real release can pass for a press on a busy machine. Four
    # a second after 625 ms puts the last repeat of a 1.5 s hold 125 ms
    # before its release, and the next one 125 ms after.
    REPEAT = "[Keyboard]\nKeyRepeat=repeat\nRepeatDelay=625\nRepeatRate=4\n"
    BUS = ("<busconfig><type>session</type><listen>unix:dir=%s</listen>"
           '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
           '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vostrel-kwin_wayland-")
        self.kwin = self.keys = self.x_lock = None
        self.options = []  # the keyboard options set_layout has set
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
        try:
            wait_until(lambda: self.kwin.poll() is not None or os.path.exists(env_file), 60,
                       "KWin's session")
        except TimeoutError as error:
            raise RuntimeError("%s; KWin said: %s" % (error, self.status())) from None
        if self.kwin.poll() is not None:
            raise RuntimeError("KWin ended: %s" % self.status())
        with open(env_file, "rb") as f:
            pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
        session = {k.decode(): v.decode() for k, v in pairs}
        names = ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"]
        self.x = XDisplay(dict(os.environ, **{name: session[name] for name in names}))
        self.x.env.pop("XAUTHORITY", None)  # Xwayland asks for none here
        if session.get("XAUTHORITY"):
            self.x.env["XAUTHORITY"] = session["XAUTHORITY"]
        # KWin takes the display's lock itself, with its own process id.
        lock = "/tmp/.X%s-lock" % session["DISPLAY"].lstrip(":")
        with open(lock) as f:
            self.x_lock = (lock, int(f.read()))
        keys = os.environ.get("VOSTREL_KWIN_KEYS")
        if not keys:
            raise RuntimeError("VOSTREL_KWIN_KEYS names no kwin_keys (CTest sets it)")
        self.keys = subprocess.Popen([keys], env=self.x.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True,
                                     start_new_session=True)
        self.answers = queue.Queue()
        threading.Thread(target=self._read_answers, daemon=True).start()
        self.answer()

    def _read_answers(self):
        for line in self.keys.stdout:
            self.answers.put(line)
        self.answers.put("")

    def status(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-3000:]

    def answer(self):
        try:
            line = self.answers.get(timeout=60)
        except queue.Empty:
            line = "nothing in 60 s"
        if not line.startswith("ok"):
            raise RuntimeError("kwin_keys failed (%s): %s" % (line.strip(), self.status()))
        return line.split()[1:]

    def send(self, program, keys):
        try:
            self.keys.stdin.write(keys + "\n")
            self.keys.stdin.flush()
        except BrokenPipeError:
            pass  # kwin_keys has ended; its answer says why
        return self.answer()

    def set_layout(self, layout):
        """Writes the layout (setxkbmap's arguments) into KWin's keyboard
        settings and has KWin reload them, as Plasma's settings do; waits
        for the keymap KWin then sends. As with setxkbmap, options add to
        those set before, and an empty -option clears them."""
        words, settings = shlex.split(layout), {"LayoutList": "", "VariantList": ""}
        flags = {"-layout": "LayoutList", "-variant": "VariantList", "-model": "Model"}
        positional, options, kept = ["LayoutList", "VariantList"], [], self.options
        while words:
            word = words.pop(0)
            if word in flags or word == "-option":
                if not words:
                    raise ValueError("%s needs a value in %r" % (word, layout))
                value = words.pop(0)
                if word != "-option":
                    settings[flags[word]] = value
                elif value:
                    options.append(value)
                else:
                    options, kept = [], []
            elif positional and not word.startswith("-"):
                settings[positional.pop(0)] = word
            else:
                raise ValueError("no kxkbrc setting for %r in %r" % (word, layout))
        self.options = list(dict.fromkeys(options + kept))
        # Options take effect only with ResetOldOptions (measured).
        settings.update(Options=",".join(self.options), ResetOldOptions="true", Use="true")
        with open(os.path.join(self.config, "kxkbrc"), "w", encoding="ascii") as f:
            f.write("[Layout]\n" + "".join("%s=%s\n" % item for item in settings.items()))
        before = int(self.send(None, "keymaps")[0])
        subprocess.run([need("dbus-send"), "--session", "--type=signal", "/Layouts",
                        "org.kde.keyboard.reloadConfig"], env=self.x.env, timeout=30, check=True)
        wait_until(lambda: int(self.send(None, "keymaps")[0]) > before, 30,
                   "KWin's new keymap")

    def start(self, args=(), **kwargs):
        """Starts vostrel, waits until KWin has shown and focused its window,
        and puts the pointer into it through fake input."""
        program = self.launch(args, **kwargs)
        program.wait_for_window(timeout=30)
        wait_until(lambda: self.focused(program), 30, "KWin to focus vostrel's window")
        left, top = self.client_origin(program)
        x, y = left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1]
        self.send(program, "mousemove %d %d" % (x, y))
        wait_until(lambda: self.x.xdotool("getmouselocation").startswith("x:%d y:%d " % (x, y)),
                   15, "the pointer at %d,%d on Xwayland" % (x, y))
        return program, b"(%d,%d)" % POINTER_IN_WINDOW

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
                try:
                    self.keys.stdin.close()
                except BrokenPipeError:
                    pass
                stop(self.keys)
                self.keys.stdout.close()
        finally:
            if self.kwin is not None:
                self.stop_kwin()
                self.remove_x_leftovers()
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

    def remove_x_leftovers(self):
        """KWin removes the display's lock and socket when it ends; not when
        it is killed."""
        if self.x_lock is None:
            return
        lock, owner = self.x_lock
        try:
            with open("/proc/%d/stat" % owner) as f:
                if f.read().split(") ")[1][0] != "Z":
                    return  # still running: not ours to remove
        except FileNotFoundError:
            pass
        try:
            with open(lock) as f:
                if int(f.read()) != owner:
                    return
        except (FileNotFoundError, ValueError):
            return
        for path in (lock, "/tmp/.X11-unix/X" + lock[len("/tmp/.X"):-len("-lock")]):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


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


MODIFIERS = ("shift", "ctrl", "alt")  # the same names in xdotool and wtype


def wtype_words(keys):
    """xdotool words as wtype's. wtype's keymap has one level, so a letter
    typed with Shift is typed as its capital, the way a keyboard gives it.
    A pause first: Xwayland can drop a key sent right after the keymap that
    each wtype call uploads."""
    words, args, shift = keys.split(), ["-s", "200"], False

    def named(name):
        return name.upper() if shift and len(name) == 1 else name

    for command, argument in zip(words[::2], words[1::2]):
        if command == "sleep":
            args += ["-s", str(int(float(argument) * 1000))]
        elif command in ("keydown", "keyup") and argument in MODIFIERS:
            if argument == "shift":
                shift = command == "keydown"
            args += ["-M" if command == "keydown" else "-m", argument]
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
            args += [name] if len(name) == 1 else ["-k", name]
            args += [arg for modifier in reversed(held) for arg in ("-m", modifier)]
            shift = outer
        else:
            raise ValueError("no wtype form for %r in %r" % (command, keys))
    return args


