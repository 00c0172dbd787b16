"""Windows: the Windows build of the program and a GLUT DLL under Wine, on
a private Xvfb, keys through XTest."""

import os
import re
import shutil
import subprocess
import tempfile

from .base import closed_unless_ready, first_marker_lines
from .processes import run_steps, wait_until
from .programs import Program, Run, escaped
from .x import XDesktop
from .x_queries import xwininfo
from .xdotool_words import rested

# The bench's other window for the focus rows; it writes no key lines.
OTHER_WINDOW = Program("other_window", "VOSTREL_OTHER_WINDOW", "Vostrel other", None, None)


class WineDesktop(XDesktop):
    """The program's Windows build and a GLUT DLL under Wine, on a private
    Xvfb. Wine's X window for it is its client area."""

    name, kind, label = "wine", "wine", "Windows (Wine) in the layout's own locale"
    sweeps_every_layout = True

    focus_way = ("a click through XTest on the window, the other window a plain Win32 window "
                 "of the bench's under the same Wine: with no window manager Wine leaves the X "
                 "focus on the pointer's window, and a click gives that window the focus under Wine")
    # X's way: the keys typed after Scroll Lock come in the other group
    # (measured), with no wait between.
    switch_way = ("the X server's two XKB groups, us,de, and its group-switch key, Scroll Lock "
                  "(grp:sclk_toggle), pressed through XTest, with vostrel.exe under Wine")
    # What freeglut prints when it finds no screen device context, as under
    # Wine on Xvfb; a real Windows does not print it.
    WINE_LINES = [
        re.compile(rb"freeglut \(.*\): fgPlatformInitialize: CreateDC failed, "
                   rb"Screen size info may be incorrect\r?"),
        re.compile(rb"This is quite likely caused by a bad '-display' parameter\r?"),
    ]

    # Wine's X driver looks up a key's character (the WM_CHAR of its press,
    # ToAscii for freeglut's key-up) with the Alt, AltGr and group bits of
    # the newest X key event it has read, not of that key's own. When the
    # key after a chord is read before the program has handled the chord,
    # AltGr+e comes as e (test_wine.Chord shows
    # it). A hand leaves a program far more time than xdotool does; so do
    # the chords typed here. A rest, not a wait: no event tells when Wine
    # has looked the chord's key up, and the keys go to xdotool as one
    # command; a program not scheduled within the rest still gets e for
    # AltGr+e.
    chord_rest = "0.05"
    # The same after a key of those bits is let go while the keys it held are
    # typed with keydown and keyup: Alt (Mod1), AltGr (key 108, level three
    # on the atlas's layouts) and Super (Mod4). Shift and Ctrl come from
    # Windows' own key state.
    HOLDS_X_BITS = {"alt", "super", "64", "108", "133", "134", "ISO_Level3_Shift"}

    def __init__(self, program=None):
        super().__init__(program)
        self.wine = os.environ["VOSTREL_WINE"]
        self.wineserver = os.path.join(os.path.dirname(self.wine), "wineserver")
        # A copy of the prefix the tests made, for this desktop alone: the
        # programs of one prefix share one Windows desktop, where one window
        # at a time has the keyboard. (A copy takes a second; making one
        # takes twenty.)
        self.prefix = tempfile.mkdtemp(prefix="vostrel-wine-")
        self.x.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                          WINEDLLOVERRIDES="mscoree,mshtml=")
        if os.environ.get("VOSTREL_GLUT_DLL_DIR"):
            # Wine shows the Unix root as drive Z:.
            self.x.env["WINEPATH"] = "Z:" + os.environ["VOSTREL_GLUT_DLL_DIR"].replace("/", "\\")
        try:
            shutil.copytree(os.environ["VOSTREL_WINE_PREFIX"], self.prefix, symlinks=True,
                            dirs_exist_ok=True)
            self.boot()
        except BaseException:
            self.close()
            raise

    def boot(self):
        """Starts the prefix's own processes (services, devices, the desktop
        window's explorer) before any program, with their output in a log of
        their own. Started by a program, they would write on its standard
        error for as long as they run: once, a Wine service's crash was
        there, at the start of a program that ran on well."""
        self.boot_log = os.path.join(self.prefix, "boot.log")
        with open(self.boot_log, "wb") as log:
            # Wine's server stays until close() ends it: one that ends with
            # the last of those processes could be ending as a program starts.
            subprocess.run([self.wineserver, "-p"], env=self.x.env, stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log, timeout=60, check=True)
            done = subprocess.run([self.wine, "wineboot"], env=self.x.env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=log, timeout=60, check=False)
        if done.returncode != 0:
            with open(self.boot_log, "rb") as log:
                raise RuntimeError("wineboot ended with %s: %s" % (done.returncode,
                                                                    escaped(log.read())))

    def build_of(self, program):
        return program.windows()

    # set_layout is X's: Wine maps the X server's keyboard layout to a
    # Windows one, again when it changes (measured: setxkbmap us under a
    # program started with de, and the key of US y writes y).

    def locale_env(self, locale):
        """The environment a program starts in to run in the locale: Wine
        takes its code page from LC_ALL (not from the registry's, which it
        writes over), and only a compiled locale counts; they are compiled
        into VOSTREL_WINE_LOCALES (tests/windows/make_locales.py)."""
        return {"LC_ALL": locale, "LOCPATH": os.environ["VOSTREL_WINE_LOCALES"]}

    def start(self, args=(), **kwargs):
        """As on X; then, since Wine can take a moment after the window shows
        before it gives the window the keyboard, a marker key is sent until
        one arrives. Its lines come before the test's."""
        program, position = super().start(args, **kwargs)
        with closed_unless_ready(program):
            first_marker_lines(self, program, "under Wine")
        return program, position

    def send(self, program, keys):
        super().send(program, rested(keys, self.HOLDS_X_BITS, self.chord_rest))

    def open_other(self):
        """The other window (tests/windows/other_window.cpp), which takes
        the focus as it shows."""
        if self.other is None:
            self.other = WineRun(self.x, OTHER_WINDOW.linux(), wrapper=[self.wine])
            self.other.wait_for_window()
            wait_until(self.other_has_focus, 30, "the other window to take the focus")

    def other_has_focus(self):
        # Its last line: "focus in" or "focus out".
        return self.other.output().rstrip().endswith(b"focus in")

    def focus(self, program, target):
        """A click in the window, then a wait for the other window's line
        that says it got the focus or lost it. The program's window is
        clicked where the pointer was, so its lines report the same place."""
        if self.other_has_focus() == (target == "other"):
            return
        if target == "other":
            info = xwininfo(self.x.env, self.other.window)
            self.x.move_pointer(info["x"] + info["width"] // 2, info["y"] + info["height"] // 2)
        else:
            self.point(program)
        self.x.xdotool("click", "1")
        wait_until(lambda: self.other_has_focus() == (target == "other"), 30,
                   "the focus to move to the %s window" % target)

    def launch(self, args=(), **kwargs):
        return WineRun(self.x, self.program, args, wrapper=[self.wine], env=self.program_env,
                       **kwargs)

    def close(self):
        """Ends the prefix's Windows processes, as Wine does it: some of
        them outlast a SIGTERM by seconds."""
        def wineserver(flag):
            return lambda: subprocess.run([self.wineserver, flag], env=self.x.env,
                                          capture_output=True, timeout=60, check=False)
        run_steps(wineserver("-k"), wineserver("-w"), super().close,
                  lambda: shutil.rmtree(self.prefix, ignore_errors=True))

    def check_stderr(self, testcase, stderr):
        unknown = [line for line in stderr.split(b"\n") if line and
                   not any(pattern.fullmatch(line) for pattern in self.WINE_LINES)]
        testcase.assertEqual(unknown, [], "standard error: %s" % escaped(stderr))


class Wine1252Desktop(WineDesktop):
    """The same, for the atlas's column of a Windows in a US locale (code
    page 1252), where wine's is that of the layout's user."""

    name, label = "wine-1252", "Windows (Wine) in a US locale"


class WineRun(Run):
    """A Windows program under Wine. Ended by closing its window: a Wine process
    that is killed leaves Wine's server to clean up after it, and the next
    program's window can then take many seconds to show."""

    def close(self):
        run_steps(self.close_window, super().close)

    def close_window(self):
        if self.window is not None and self.alive():
            self.x.close_window(self.window)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass


