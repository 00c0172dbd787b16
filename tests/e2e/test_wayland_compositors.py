"""vostrel's window on the Wayland compositor VOSTREL_DESKTOP names, through
Xwayland: where and how big the compositor made it, that it has the focus,
and the compositor's keyboard layout reaching it."""

import os
import re
import subprocess
import unittest

from desktops.base import POINTER_IN_WINDOW
from desktops.processes import need
from desktops.weston import WestonDesktop
from desktops.x_queries import xwininfo

from . import cases
from .test_desktop import DesktopTestCase

# What each compositor did with the window, measured: the frame's place on
# the output, and the frame's borders (left, right, top, bottom).
PLACES = {
    # KWin keeps the place and size vostrel asks for and puts Breeze's title
    # bar (37 pixels) above the client area.
    "plasma-wayland": {"frame": (200, 200), "borders": (0, 0, 37, 0)},
}


def frame_extents(env, window):
    done = subprocess.run([need("xprop"), "-id", str(window), "_NET_FRAME_EXTENTS"], env=env,
                          capture_output=True, text=True, timeout=10, check=True).stdout
    return tuple(int(n) for n in done.split("=")[1].split(","))


class Window(DesktopTestCase):
    def test_placed_sized_and_focused(self):
        program = self.start()
        place = PLACES[os.environ["VOSTREL_DESKTOP"]]
        x = self.desktop.x
        info = xwininfo(x.env, program.window)
        self.assertEqual((info["title"], info["width"], info["height"]), ("Vostrel", 200, 200))
        borders = frame_extents(x.env, program.window)
        self.assertEqual(borders, place["borders"])
        self.assertEqual((info["x"] - borders[0], info["y"] - borders[2]), place["frame"])
        window = int(program.window)
        self.assertEqual(int(x.xdotool("getwindowfocus")), window)
        self.assertEqual(int(x.xdotool("getactivewindow")), window)
        # The pointer is where the desktop put it, and the lines say so.
        pointer = dict(word.split(":") for word in x.xdotool("getmouselocation").split())
        self.assertEqual((int(pointer["x"]) - info["x"], int(pointer["y"]) - info["y"]),
                         POINTER_IN_WINDOW)
        self.assertEqual(int(pointer["window"]), window)
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(1),
                         self.desktop.render(cases.pressed(b"g"), self.position))
        self.assertEqual(program.stderr(), b"")


# Keys by X keycode and by name after the desktop has set a layout. The
# bytes are those of the same keycodes on X (Xvfb after setxkbmap).
LAYOUTS = [
    ("de", "key 29", cases.pressed(b"z")),  # Latin y's key on us
    ("de", "key 20", cases.pressed(b"\xdf")),  # ß, where us has the minus
    ("de", "key y", cases.pressed(b"y")),  # a name is typed where the layout has it
    ("fr", "key 24", cases.pressed(b"a") + b"a key lifted\n"),  # q's key on us
    ("us", "key 29", cases.pressed(b"y")),
    # Right Alt is Compose: no Alt line; an empty option clears it again.
    ("us -option compose:ralt", "key 108+42", cases.pressed(b"g")),
    ('us -option ""', "key 108+42", cases.pressed(b"g") + b"Alt Held\n"),
]


class Layout(DesktopTestCase):
    def test_keys_on_the_layout_set(self):
        for index, (layout, keys, expected) in enumerate(LAYOUTS):
            with self.subTest(layout=layout, keys=keys):
                self.desktop.set_layout(layout)
                program = self.start()
                try:
                    # After what start() may have typed itself (markers).
                    self.send(program, keys, expected, len(program.output()))
                finally:
                    program.close()
            if self.silent:
                # The same program on the next layouts would only wait too.
                self.fail("%s on %s with the layout %r; the layouts after it were not tried: %s"
                          % (self.silent, self.where, layout,
                             ", ".join(repr(case[0]) for case in LAYOUTS[index + 1:])))


class WestonWindow(DesktopTestCase):
    desktop_class = WestonDesktop

    def test_framed_at_the_asked_place_focused_and_under_the_pointer(self):
        # start() puts weston's pointer at (50,60) of the window by moving
        # the RDP client's pointer over its view of weston's output.
        program = self.start()
        env = self.desktop.x.env
        # weston's own X window manager frames it, in an X window with a
        # shadow margin of 32 all round: the frame itself, 212x233, is where
        # vostrel asked to be, the client area inside it below the title bar.
        tree = subprocess.run([need("xwininfo"), "-id", program.window, "-tree"], env=env,
                              capture_output=True, text=True, timeout=10, check=True).stdout
        frame = xwininfo(env, re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1))
        client = xwininfo(env, program.window)
        self.assertEqual(client, {"title": "Vostrel", "x": 206, "y": 227, "width": 200,
                                  "height": 200})
        self.assertEqual((frame["x"], frame["y"], frame["width"], frame["height"]),
                         (200 - 32, 200 - 32, 212 + 2 * 32, 233 + 2 * 32))
        self.assertEqual(self.desktop.x.focus(), program.window)
        self.desktop.send(program, "key g")
        self.assertEqual(program.wait_for_output(1),
                         self.desktop.render(cases.pressed(b"g"), b"(50,60)"))
        self.assertEqual(program.stderr(), b"")



if __name__ == "__main__":
    unittest.main()
