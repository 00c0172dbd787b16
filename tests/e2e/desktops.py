"""The desktops the key cases run on, by the name VOSTREL_DESKTOP gives.
Each is one class in its family's module, which says only what differs
there: how it starts, how keys reach the window, where the pointer position
comes from and how lines end.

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
    wine     vostrel.exe under Wine on a private Xvfb, keys through XTest
"""

import os

from wayland_desktops import (GnomeShellDesktop, MutterDesktop, PlasmaWaylandDesktop, SwayDesktop,
                              WestonDesktop)
from windows_desktops import WineDesktop
from x_desktops import (I3Desktop, KWinDesktop, MutterX11Desktop, OpenboxDesktop, XDesktop,
                        XfwmDesktop)

DESKTOPS = {"x": XDesktop, "openbox": OpenboxDesktop, "sway": SwayDesktop,
            "mutter": MutterDesktop, "gnome-wayland": GnomeShellDesktop, "weston": WestonDesktop,
            "plasma-wayland": PlasmaWaylandDesktop, "wine": WineDesktop,
            "plasma-x11": KWinDesktop, "xfce": XfwmDesktop, "i3": I3Desktop,
            "gnome-x11": MutterX11Desktop}


def open_desktop():
    return DESKTOPS[os.environ.get("VOSTREL_DESKTOP", "x")]()
