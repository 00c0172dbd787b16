"""Firefox ESR (Debian's) with the program's page, on a private Xvfb."""

import os

from .base import private_home
from .processes import need
from .web import WINDOW_SIZE, WebDesktop

# A profile that fetches nothing on its own and shows no first-run pages;
# WebGL in software, as Xvfb has no GPU.
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.tabs.warnOnClose": False,
    "browser.sessionstore.resume_from_crash": False,
    "webgl.force-enabled": True,
    # Menu with Shift held opens Firefox's own context menu, which the page
    # cannot stop, and it takes the keyboard: the Shift of a key typed
    # right after Menu counts too.
    "dom.event.contextmenu.shift_suppresses_event": False,
}


class FirefoxDesktop(WebDesktop):
    name, label, product, package = "firefox", "Firefox", "Firefox ESR", "firefox-esr"
    agent = "Firefox/"
    # The mask of a modifier's own release has the modifier's bit or not,
    # by chance: on two busy cores 6 of 25 releases of Shift after a digit
    # had it, on an idle machine none of 125 (and 827 of the 3,854 swept
    # ones of the atlas, measured beside other work).
    release_masks_by_chance = True
    # Firefox's own chords, which a page cannot keep from it (measured:
    # the key after each never reached the page).
    keeps_chords = {"ctrl+n": "Firefox opens a new window, which takes the keyboard",
                    "ctrl+t": "Firefox opens a new tab, which takes the keyboard",
                    "ctrl+w": "Firefox closes the page, and ends",
                    "ctrl+f4": "Firefox closes the page, and ends",
                    "ctrl+q": "Firefox's quit, and the page has the keyboard no more"}

    def browser_env(self, profile):
        return dict(private_home(profile), MOZ_CRASHREPORTER_DISABLE="1")

    def command(self, url, profile):
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in PREFERENCES.items():
                f.write("user_pref(%r, %s);\n" % (name, str(value).lower()
                                                  if isinstance(value, bool) else repr(value)))
        return [need(self.package), "--no-remote", "--new-instance", "--profile", profile,
                "--width", str(WINDOW_SIZE[0]), "--height", str(WINDOW_SIZE[1]), url]
