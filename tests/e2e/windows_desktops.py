"""Windows: vostrel.exe and a GLUT DLL under Wine, on a private Xvfb."""

import os
import re
import shutil
import subprocess
import tempfile

import cases
from desktop_base import closed_unless_ready, first_marker_lines
from x_desktops import XDesktop
from xsession import Vostrel, escaped


class WineDesktop(XDesktop):
    """vostrel.exe and a GLUT DLL under Wine, on a private Xvfb. The program
    writes its lines in text mode: every line feed reaches the file as CR LF.
    Wine's X window for it is its client area."""

    newline = b"\r\n"
    # X's way: the keys typed after Scroll Lock come in the other group
    # (measured), with no wait between.
    switch_way = ("the X server's two XKB groups, us,de, and its group-switch key, Scroll Lock "
                  "(grp:sclk_toggle), pressed through XTest, with vostrel.exe under Wine")
    # Windows gives Ctrl+Space as a space, where X gives NUL; and it takes
    # Ctrl+Alt for AltGr, which gives no character for these keys, so GLUT
    # calls no handler.
    differs = {"key ctrl+space": cases.pressed(b" ") + b"Ctrl Held\n",
               "key ctrl+alt+g": b"", "key shift+ctrl+alt+g": b"",
               # freeglut on Windows asks Windows for the Shift key alone:
               # CapsLock changes the letter but is no Shift.
               "key Caps_Lock key g": cases.pressed(b"G"),
               "key 8": cases.pressed(b"8"),
               "key ctrl+c": cases.pressed(b"\x03") + b"Ctrl Held\n"}
    # What freeglut prints when it finds no screen device context, as under
    # Wine on Xvfb; a real Windows does not print it.
    WINE_LINES = [
        re.compile(rb"freeglut \(.*\): fgPlatformInitialize: CreateDC failed, "
                   rb"Screen size info may be incorrect\r?"),
        re.compile(rb"This is quite likely caused by a bad '-display' parameter\r?"),
    ]

    def __init__(self):
        super().__init__()
        self.wine = os.environ["VOSTREL_WINE"]
        self.exe_dir = os.environ["VOSTREL_WINDOWS_DIR"]
        # A copy of the prefix the tests made, for this desktop alone: the
        # programs of one prefix share one Windows desktop, where one window
        # at a time has the keyboard. (A copy takes a second; making one
        # takes twenty.)
        self.prefix = tempfile.mkdtemp(prefix="vostrel-wine-")
        shutil.copytree(os.environ["VOSTREL_WINE_PREFIX"], self.prefix, symlinks=True,
                        dirs_exist_ok=True)
        self.x.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                          WINEDLLOVERRIDES="mscoree,mshtml=")
        if os.environ.get("VOSTREL_GLUT_DLL_DIR"):
            # Wine shows the Unix root as drive Z:.
            self.x.env["WINEPATH"] = "Z:" + os.environ["VOSTREL_GLUT_DLL_DIR"].replace("/", "\\")

    # set_layout is X's: Wine reads the X server's keyboard layout when the
    # program starts and maps it to a Windows one.

    def start(self, args=(), **kwargs):
        """As on X; then, since Wine can take a moment after the window shows
        before it gives the window the keyboard, a marker key is sent until
        one arrives. Its lines come before the test's."""
        program, position = super().start(args, **kwargs)
        with closed_unless_ready(program):
            first_marker_lines(self, program, "under Wine")
        return program, position

    def launch(self, args=(), **kwargs):
        return WineProgram(self.x, self.wine,
                           [os.path.join(self.exe_dir, "vostrel.exe")] + list(args),
                           env=self.program_env, **kwargs)

    def close(self):
        """Ends the prefix's Windows processes, as Wine does it: some of
        them outlast a SIGTERM by seconds."""
        wineserver = os.path.join(os.path.dirname(self.wine), "wineserver")
        subprocess.run([wineserver, "-k"], env=self.x.env, capture_output=True, timeout=60,
                       check=False)
        subprocess.run([wineserver, "-w"], env=self.x.env, capture_output=True, timeout=60,
                       check=False)
        super().close()
        shutil.rmtree(self.prefix, ignore_errors=True)

    def check_stderr(self, testcase, stderr):
        unknown = [line for line in stderr.split(b"\n") if line and
                   not any(pattern.fullmatch(line) for pattern in self.WINE_LINES)]
        testcase.assertEqual(unknown, [], "standard error: %s" % escaped(stderr))


class WineProgram(Vostrel):
    """vostrel.exe under Wine. Ended by closing its window: a Wine process
    that is killed leaves Wine's server to clean up after it, and the next
    program's window can then take many seconds to show."""

    def close(self):
        if self.window is not None and self.alive():
            self.x.close_window(self.window)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        super().close()


