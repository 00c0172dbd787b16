"""vostrel.exe on a real GLUT DLL under Wine, on a private Xvfb: what only
this desktop shows, and the release zip. The GLUT is freeglut, or the one
VOSTREL_GLUT_RELEASE names ("original": the original GLUT's glut32.dll)."""

import dataclasses
import glob
import os
import signal
import subprocess
import tempfile
import unittest
import zipfile

from desktops.processes import command_line, open_file, pids
from desktops.wine import WineDesktop
from desktops.x_queries import xwininfo

from . import cases
from .test_desktop import DesktopTestCase


# Where Wine's X window, the client area, has its upper-left corner, by
# GLUT (measured). freeglut puts the frame at (200, 200), and the client area
# is inside it, below the title bar. The original GLUT takes (200, 200) for
# the client area's own and grows the frame around it (__glutAdjustCoords,
# with AdjustWindowRect).
CLIENT_AREA = {"": (204, 223), "original": (200, 200)}


def command(pid):
    words = command_line(pid)
    return b"(ended)" if words is None else words.strip()


class WineTestCase(DesktopTestCase):
    desktop_class = WineDesktop

    def line(self, byte):
        return self.desktop.render(cases.pressed(byte), self.position)


class Window(WineTestCase):
    def test_client_area_placed_and_sized(self):
        x, y = CLIENT_AREA[os.environ.get("VOSTREL_GLUT_RELEASE", "")]
        program = self.start()
        self.assertEqual(xwininfo(self.desktop.x.env, program.window),
                         {"title": "Vostrel", "x": x, "y": y, "width": 200, "height": 200})
        since = len(program.output())
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(since + 1)[since:], self.line(b"g"))
        self.desktop.check_stderr(self, program.stderr())

    def test_closing_the_window_ends_the_program_with_status_0(self):
        program = self.start()
        since = len(program.output())
        self.desktop.send(program, "key g")
        program.wait_for_output(since + 1)
        self.desktop.x.close_window(program.window)
        self.assertEqual(program.process.wait(20), 0)
        self.assertEqual(program.output()[since:], self.line(b"g"))
        self.desktop.check_stderr(self, program.stderr())


class StandardError(WineTestCase):
    maxDiff = None

    def test_only_the_program_writes_on_its_standard_error(self):
        # Wine's own processes write their messages, a crash's among them,
        # on their standard error. (Wine's server holds the program's too,
        # to hand it on, but not as its own.) The desktop's first program is
        # the one whose standard error they would take.
        program = self.start()
        stderr = os.stat(program.stderr_path)
        writers = {}
        for pid in pids():
            own = open_file(pid, 2)
            if own and (own.st_dev, own.st_ino) == (stderr.st_dev, stderr.st_ino):
                writers[pid] = command(pid)
        self.assertEqual(writers, {program.process.pid: command(program.process.pid)})


class Burst(WineTestCase):
    def test_hundreds_of_keystrokes_all_reported_in_order(self):
        program = self.start()
        since = len(program.output())
        keys = list("bcdefghijklmnopqrstuvwxyz0123456789") * 10
        expected = b"".join(self.line(k.encode()) for k in keys)
        self.desktop.x.xdotool("key", "--delay", "0", *keys, timeout=120)
        got = program.wait_for(expected, since, timeout=60)
        self.assertEqual(len(keys), 350)
        self.assertEqual(got, expected)
        self.desktop.check_stderr(self, program.stderr())


class Chord(WineTestCase):
    """Wine's X driver takes the AltGr bits for a key's character from the
    newest X key event it has read: the key after AltGr+e, read before the
    program handled the chord, makes it e. The desktop's chords leave the
    program time to handle them first."""

    def test_a_chord_keeps_its_AltGr_unless_the_next_key_is_read_first(self):
        self.desktop.set_layout("de")
        program = self.start()
        chord_then_y = "key 108+26 key 52"  # AltGr+e, then y (QWERTZ)
        for stopped, expected in ((True, b"ey"), (False, b"\x80y")):
            with self.subTest(stopped=stopped):
                since = len(program.output())
                if stopped:
                    program.process.send_signal(signal.SIGSTOP)
                try:
                    self.desktop.send(program, chord_then_y)
                finally:
                    program.process.send_signal(signal.SIGCONT)
                lines = b"".join(self.line(bytes([b])) for b in expected)
                self.assertEqual(program.wait_for(lines, since), lines)
        self.desktop.check_stderr(self, program.stderr())


# The release zip's folders: the variables naming the folder of each one's
# GLUT DLL and its Wine loader, the machine of its PE files
# (IMAGE_FILE_MACHINE_I386, _AMD64) and the Windows its README.txt names.
ZIP_FOLDERS = {
    "x86": ("VOSTREL_GLUT_DLL_X86_DIR", "VOSTREL_WINE_X86", 0x14c, b"32-bit Windows (x86)"),
    "x64": ("VOSTREL_GLUT_DLL_DIR", "VOSTREL_WINE", 0x8664, b"64-bit Windows (x64)"),
}
ZIP_SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "VostrelWindowsZip.cmake")


def pe_machine(path):
    with open(path, "rb") as f:
        header = f.read(4096)
    at = int.from_bytes(header[0x3c:0x40], "little")
    if header[at:at + 4] != b"PE\0\0":
        return None
    return int.from_bytes(header[at + 4:at + 6], "little")


class ReleaseZip(WineTestCase):
    """The release zip, made from the 32-bit and the 64-bit build of one
    GLUT layout: each folder holds its own files and runs on its own, under
    its own Wine."""

    def test_each_unpacked_folder_runs_on_its_own(self):
        folder = tempfile.TemporaryDirectory(prefix="vostrel-zip-")
        self.addCleanup(folder.cleanup)
        made = subprocess.run(["cmake", "-D", "X86=" + os.environ["VOSTREL_WINDOWS_X86_DIR"],
                               "-D", "X64=" + os.environ["VOSTREL_WINDOWS_DIR"], "-P", ZIP_SCRIPT],
                              cwd=folder.name, capture_output=True, check=False)
        self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
        [archive] = glob.glob(os.path.join(folder.name, "vostrel-*-windows.zip"))
        with zipfile.ZipFile(archive) as z:
            names = sorted(name for name in z.namelist() if not name.endswith("/"))
            z.extractall(folder.name)
        top = os.path.basename(archive)[:-len(".zip")]
        self.assertEqual(names, sorted(
            "%s/%s/%s" % (top, arch, name) for arch, (dll_dir, _, _, _) in ZIP_FOLDERS.items()
            for name in ["vostrel.exe", self.dll_name(dll_dir), "LICENSE.txt",
                         "GLUT-COPYING.txt", "README.txt"]))

        # Only what the zip holds: no path to the DLL in the build tree.
        self.desktop.x.env.pop("WINEPATH", None)
        self.addCleanup(setattr, self.desktop, "wine", self.desktop.wine)
        for arch, (dll_dir, wine, machine, windows) in ZIP_FOLDERS.items():
            with self.subTest(arch):
                here = os.path.join(folder.name, top, arch)
                for name in ["vostrel.exe", self.dll_name(dll_dir)]:
                    self.assertEqual(pe_machine(os.path.join(here, name)), machine, name)
                with open(os.path.join(here, "README.txt"), "rb") as f:
                    self.assertIn(b" for %s\r\n" % windows, f.readline())
                with open(os.path.join(here, "GLUT-COPYING.txt"), "rb") as f:
                    self.assertIn(b"freeglut", f.read().lower())
                with open(os.path.join(here, "LICENSE.txt"), "rb") as f:
                    self.assertIn(b"Copyright (c) 2026 the vostrel authors\r\n", f.read())

                self.desktop.wine = os.environ[wine]
                self.desktop.program = dataclasses.replace(
                    self.desktop.program, path=os.path.join(here, "vostrel.exe"))
                program = self.start()
                try:
                    since = len(program.output())
                    self.desktop.send(program, "key shift+g")
                    self.assertEqual(program.wait_for_output(since + 1)[since:], self.desktop.render(
                        cases.pressed(b"G") + b"Shift Held\n", self.position))
                    self.desktop.check_stderr(self, program.stderr())
                finally:
                    # One window at a time has the keyboard.
                    program.close()

    @staticmethod
    def dll_name(variable):
        [dll] = os.listdir(os.environ[variable])
        return dll


if __name__ == "__main__":
    unittest.main()
