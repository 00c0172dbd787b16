"""WebKitGTK with the program's page, on a private Xvfb: Debian's
epiphany-browser (GNOME Web), whose engine it is."""

from .processes import need
from .web import WebDesktop


class WebKitDesktop(WebDesktop):
    browser = "webkit"
    # GNOME Web's own keys, which the page never sees (measured).
    keeps_keys = {"F6": "GNOME Web moves the keyboard to its address bar"}

    def browser_env(self, profile):
        # Its settings and caches in the profile; no accessibility bus.
        return {"HOME": profile, "XDG_CONFIG_HOME": profile + "/config",
                "XDG_CACHE_HOME": profile + "/cache", "XDG_DATA_HOME": profile + "/data",
                "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
                "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}

    def command(self, url, profile):
        return [need("dbus-run-session"), "--", need("epiphany-browser"), "--private-instance",
                "--profile=" + profile + "/epiphany", url]
