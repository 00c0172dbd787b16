"""weston with its RDP backend and Xwayland. Its only seat is an RDP
client's: keys are typed by XTest into xfreerdp's window on a private
Xvfb."""

import os
import re
import shutil
import socket
import subprocess
import tempfile

from .base import POINTER_IN_WINDOW, Desktop, closed_unless_ready, private_home
from .click_focus import ClickToFocus
from .gnome_shell import GnomeShellDesktop
from .keymap import Keymap
from .processes import need, read_proc, run_steps, stop, wait_until
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .x import XDesktop
from .x_client import XDisplay
from .x_locks import clear_stale_x_locks
from .x_queries import keymap, keymap_has_groups, xwininfo
from .xvfb import XServer


class WestonDesktop(ClickToFocus, XDesktop):
    """weston with its RDP backend and Xwayland. Its only seat is an RDP
    client's: xfreerdp on a private Xvfb, where xdotool types into its
    window and moves the pointer over it. The program runs on weston's Xwayland
    (self.x); self.client is the Xvfb that xfreerdp shows weston on.
    weston runs as root as it is."""

    name, kind = "weston", "wayland"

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
    focus_way = ("a click on the window, weston's click to focus, with the pointer moved and "
                 "the button pressed by XTest in the RDP client's window")
    # weston's click to focus is a binding of the bare button (measured:
    # with Shift held, no click gave xev the focus).
    focus_held_refused = {"shift": "weston focuses a window on a click with no modifier held "
                                   "(its click binding): with Shift held the click goes to the "
                                   "window and the focus stays"}
    # xfreerdp sends Pause as Ctrl and NumLock, and weston toggles NumLock.
    lock_toggles = {"Pause": 77, 127: 77}

    def __init__(self, program=None):
        Desktop.__init__(self, program)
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
        learns it only when the next one is (measured). So without the program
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
            wait_until(lambda: self.x.focus() == window, 30, "xev's window focused in weston")
            super().switch_layout(None)
        finally:
            stop(xev)
        wait_until(lambda: self.x.focus() != window, 30, "xev's window gone from weston")

    def open(self, layout, switching=False):
        self.layout, self.switching = layout, switching
        self.home = tempfile.mkdtemp(prefix="vostrel-weston-")
        self.client = self.weston = self.rdp = self.other = None
        self.log, self.rdp_log = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        try:
            self.connect()
        except Exception:
            self.close()
            raise

    def connect(self):
        home = private_home(self.home)
        runtime = home["XDG_RUNTIME_DIR"]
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
        env = dict(os.environ, **home, XKB_DEFAULT_OPTIONS=",".join(options))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
            env.pop(name, None)
        # Key repeat as on every desktop (REPEAT_DELAY); for the layout
        # switch, the keymap.
        config = os.path.join(self.home, "weston.ini")
        with open(config, "w", encoding="ascii") as f:
            f.write("[keyboard]\nrepeat-delay=%d\nrepeat-rate=%d\n"
                    % (REPEAT_DELAY, 1000 // REPEAT_INTERVAL))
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
        self.wayland_display = wait_until(
            lambda: next((n for n in os.listdir(runtime) if re.fullmatch(r"wayland-\d+", n)), None),
            60, "weston's Wayland socket")
        wait_until(lambda: listening(self.port), 60, "weston's RDP listener")
        self.x = XDisplay(dict(env, DISPLAY=display.group(1).decode()))
        self.rdp = subprocess.Popen(
            [need("xfreerdp"), "/v:127.0.0.1:%d" % self.port,
             "/cert:fingerprint:sha256:" + fingerprint, "-authentication", "/sec:tls",
             "/size:%dx%d" % self.SIZE, "-decorations", "/log-level:WARN"]
            + (["/kbd:" + self.SWITCH_CLIENT_LAYOUT] if self.switching else []),
            env=dict(self.client.env, **home), stdin=subprocess.DEVNULL,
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

    def wayland_env(self):
        """The environment of a Wayland client of weston's own."""
        return dict(self.x.env, WAYLAND_DISPLAY=self.wayland_display)

    def status(self):
        self.log.seek(0)
        self.rdp_log.seek(0)
        return "%s\nxfreerdp said: %s" % (self.log.read().decode(errors="replace")[-3000:],
                                          self.rdp_log.read().decode(errors="replace")[-1000:])

    def start(self, args=(), **kwargs):
        """Starts the program on Xwayland, waits for weston to show and focus its
        window, and puts weston's pointer into it through the RDP client."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_for_window(60)
            wait_until(lambda: self.x.focus() == program.window, 30,
                       "the window focused in weston")
            self.point(program)
        return program, self.program.position(*POINTER_IN_WINDOW)

    def pointer_to(self, program, x, y):
        """The pointer at x, y of weston's Xwayland, moved there in the RDP
        client's window from beside it, so that the client sends a motion."""
        shown = xwininfo(self.client.env, self.rdp_window)
        self.client.move_pointer(shown["x"] + x + 1, shown["y"] + y + 1)
        self.client.move_pointer(shown["x"] + x, shown["y"] + y)
        wait_until(lambda: self.x.xdotool("getmouselocation").startswith("x:%d y:%d " % (x, y)),
                   30, "weston's pointer at %d,%d" % (x, y))

    def click(self, program, x, y):
        self.pointer_to(program, x, y)
        self.client.xdotool("click", "1")

    def send(self, program, keys):
        self.client.type(keys)

    def close(self):
        run_steps(self.close_other, lambda: self.rdp is not None and stop(self.rdp),
                  lambda: self.weston is not None and stop(self.weston),
                  lambda: self.client is not None and self.client.close(),
                  clear_stale_x_locks,  # a weston that was killed leaves its Xwayland's
                  self.log.close, self.rdp_log.close,
                  lambda: shutil.rmtree(self.home, ignore_errors=True))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    table = (read_proc("net", "tcp") or b"").decode("ascii", "replace")
    return any(fields[1] == "0100007F:%04X" % port and fields[3] == "0A"
               for fields in (line.split() for line in table.splitlines()))

