"""The desktops of the bench, by the name VOSTREL_DESKTOP gives: each starts
a GLUT program of the bench (vostrel unless it is given another Program)
and types keys into its window the way that desktop gets them from a
keyboard. Each is one class in the module named for it or for its family,
which says only what differs there: how it starts, how keys reach the
window and where the pointer position comes from.

    x        a bare private Xvfb, keys through XTest
    openbox  the same with the openbox window manager
    plasma-x11, xfce, i3, gnome-x11
             the same with kwin_x11, xfwm4, i3 or mutter as the window manager
    sway     a headless sway with Xwayland, keys through the compositor as a
             virtual keyboard (sway_keys)
    mutter   GNOME's compositor, headless, with Xwayland; keys through its
             RemoteDesktop D-Bus API
    gnome-wayland
             GNOME Shell, headless, with Xwayland, its layout set by its input
             sources; keys through mutter's RemoteDesktop API
    weston   weston's RDP backend with Xwayland; keys typed by XTest into an
             RDP client (xfreerdp) on a private Xvfb
    plasma-wayland
             KDE Plasma's compositor KWin on a virtual output, with Xwayland;
             keys and the pointer through KWin's fake-input protocol
    wine     the program's Windows build under Wine on a private Xvfb, keys
             through XTest
    wine-1252
             the same, for the atlas's column of a Windows in a US locale
             (code page 1252), where wine's is that of the layout's user
    chromium, firefox, webkit
             the program's Emscripten build in a page the bench serves, in
             Chromium, Firefox ESR or WebKitGTK's GNOME Web on a private
             Xvfb; keys through XTest
"""

import os

from .chromium import ChromiumDesktop
from .firefox import FirefoxDesktop
from .gnome_shell import GnomeShellDesktop
from .mutter import MutterDesktop
from .plasma_wayland import PlasmaWaylandDesktop
from .sway import SwayDesktop
from .weston import WestonDesktop
from .window_managers import (I3Desktop, KWinDesktop, MutterX11Desktop, OpenboxDesktop,
                              XfwmDesktop)
from .webkit import WebKitDesktop
from .wine import Wine1252Desktop, WineDesktop
from .x import XDesktop

# Each desktop's class says its name; the atlas's columns, the tests and the
# page go in this order.
DESKTOPS = {desktop.name: desktop for desktop in (
    XDesktop, OpenboxDesktop, SwayDesktop, MutterDesktop, GnomeShellDesktop, WestonDesktop,
    PlasmaWaylandDesktop, WineDesktop, Wine1252Desktop, KWinDesktop, XfwmDesktop, I3Desktop,
    MutterX11Desktop, ChromiumDesktop, FirefoxDesktop, WebKitDesktop)}


def of_kind(kind):
    """The names of the desktops of a kind ("web", ...), in the registry's order."""
    return tuple(name for name, desktop in DESKTOPS.items() if desktop.kind == kind)


def open_desktop(program=None):
    """The desktop VOSTREL_DESKTOP names (x by default), running the program
    (a Program of desktops.programs; vostrel by default)."""
    return DESKTOPS[os.environ.get("VOSTREL_DESKTOP", "x")](program)
