"""KDE Plasma's compositor, KWin, on a virtual output with Xwayland, in a
D-Bus session of its own. Keys and the pointer go in through KWin's
fake-input protocol, typed by kwin_keys (kwin_keys.c)."""

import os
import shutil
import signal
import subprocess
import tempfile

from .base import POINTER_IN_WINDOW, Desktop, closed_unless_ready, private_home
from .click_focus import ClickToFocus
from .keymap import xkb_names
from .processes import children, need, read_environment, run_steps, stop, wait_until
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .wayland_keys import KeysClient
from .x import XDesktop
from .x_client import XDisplay
from .x_locks import clear_stale_x_locks


class PlasmaWaylandDesktop(ClickToFocus, XDesktop):
    """KDE Plasma's compositor, KWin, on a virtual output with Xwayland, in a
    D-Bus session of its own. Keys and the pointer go in through KWin's
    fake-input protocol, typed by kwin_keys (kwin_keys.c); the keyboard
    layout is KWin's own setting, kxkbrc."""

    name, kind, label = "plasma-wayland", "wayland", "KDE Plasma on Wayland"
    sweeps_every_layout = True

    # Keys KWin takes for itself (measured): 128, the Scale key, starts its
    # window overview, which then has the keyboard.
    keeps_keys = {128: "KWin's window overview starts, and takes the keyboard",
                  124: "KWin takes the power key (XF86PowerOff) for itself: it reaches no "
                       "window, and Shift released while it is down does not reach the window "
                       "either, which then has Shift down for the keys after it (measured "
                       "with the bench's GLUT probe)"}
    switch_way = ("two layouts, us then de, in KWin's keyboard settings (kxkbrc), switched "
                  "as Plasma's layout indicator does: KWin's D-Bus method "
                  "org.kde.KeyboardLayouts.switchToNextLayout on /Layouts")
    focus_way = ("a click on the window, KWin's click to focus, with the pointer moved and "
                 "the button pressed through KWin's fake input")
    # Key repeat as on every desktop (REPEAT_DELAY).
    REPEAT = "[Keyboard]\nKeyRepeat=repeat\nRepeatDelay=%d\nRepeatRate=%d\n" % (
        REPEAT_DELAY, 1000 // REPEAT_INTERVAL)
    BUS = ("<busconfig><type>session</type><listen>unix:dir=%s</listen>"
           '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
           '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')

    def __init__(self, program=None):
        Desktop.__init__(self, program)
        self.home = tempfile.mkdtemp(prefix="vostrel-kwin_wayland-")
        self.kwin = self.keys = self.other = None
        self.log = tempfile.TemporaryFile()
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def _start(self):
        home = private_home(self.home)
        runtime, self.config = home["XDG_RUNTIME_DIR"], home["XDG_CONFIG_HOME"]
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
        env = dict(os.environ, **home, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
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

    def wayland_env(self):
        """The environment of a Wayland client of KWin's own."""
        return dict(self.x.env)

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
        after it come with the new layout, in a running program too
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
        """Starts the program, waits until KWin has shown and focused its window,
        and puts the pointer into it through fake input."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window(timeout=30)
            wait_until(lambda: self.focused(program), 30, "KWin to focus the window")
            left, top = self.client_origin(program)
            x, y = left + POINTER_IN_WINDOW[0], top + POINTER_IN_WINDOW[1]
            wait_until(lambda: self.pointer_moved(program, x, y), 30,
                       "the pointer at %d,%d on Xwayland" % (x, y))
        return program, self.program.position(*POINTER_IN_WINDOW)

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

    def click(self, program, x, y):
        self.send(program, "mousemove %d %d click" % (x, y))

    def pointer_to(self, program, x, y):
        wait_until(lambda: self.pointer_moved(program, x, y), 30,
                   "the pointer at %d,%d on Xwayland" % (x, y))

    def focused(self, program):
        """Whether the window has the X focus and is KWin's active window."""
        def window(command):
            done = subprocess.run([need("xdotool"), command], env=self.x.env, capture_output=True,
                                  text=True, timeout=10, check=False)
            return done.returncode == 0 and int(done.stdout)
        return window("getwindowfocus") == window("getactivewindow") == int(program.window)

    def close(self):
        run_steps(self.close_other, lambda: self.keys is not None and self.keys.close(),
                  lambda: self.kwin is not None and self.stop_kwin(),
                  # A KWin that was killed leaves its Xwayland's.
                  lambda: self.kwin is not None and clear_stale_x_locks(),
                  self.log.close, lambda: shutil.rmtree(self.home, ignore_errors=True))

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

