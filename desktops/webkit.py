"""WebKitGTK with the program's page, on a private Xvfb: Debian's
epiphany-browser (GNOME Web), whose engine it is."""

import os

from .base import private_home
from .processes import need
from .web import WebDesktop


class WebKitDesktop(WebDesktop):
    name, label, product, package = "webkit", "GNOME Web", "GNOME Web", "epiphany-browser"
    engine = ("WebKitGTK", "libwebkit2gtk-4.1-0")
    # Chromium's agent names AppleWebKit too: it comes first in the registry.
    agent = "AppleWebKit/"
    release_keeps_modifier_bit = True
    # GNOME Web's own keys, which the page never sees (measured).
    keeps_keys = {"F6": "GNOME Web moves the keyboard to its address bar",
                  72: "GNOME Web moves the keyboard to its address bar"}
    keeps_chords = {"ctrl+q": "GNOME Web quits", "ctrl+w": "GNOME Web closes the page, and ends",
                    "ctrl+t": "GNOME Web opens a new tab, which takes the keyboard",
                    "alt+home": "GNOME Web goes to its home page"}

    def browser_env(self, profile):
        # Its settings and caches in the profile, with no ad blocker (its
        # lists would be fetched); no accessibility bus. WebKit's sandbox for
        # the page's process cannot start in a container, as root; the page
        # is the bench's own.
        home = private_home(profile)
        settings = os.path.join(home["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/epiphany/web]\nenable-adblock=false\n")
        return dict(home, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="keyfile",
                    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")

    def command(self, url, profile):
        return [need("dbus-run-session"), "--", need(self.package), "--private-instance",
                "--profile=" + profile + "/epiphany", url]
