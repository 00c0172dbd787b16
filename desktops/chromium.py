"""Chromium (Debian's) with the program's page, on a private Xvfb."""

import os

from .processes import need
from .web import WINDOW_SIZE, WebDesktop


class ChromiumDesktop(WebDesktop):
    browser = "chromium"

    def command(self, url, profile):
        flags = ["--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-extensions", "--disable-default-apps",
                 "--password-store=basic", "--disable-features=Translate",
                 "--window-position=0,0", "--window-size=%d,%d" % WINDOW_SIZE,
                 # WebGL in software: Xvfb has no GPU.
                 "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses root
        return [need("chromium")] + flags + ["--app=" + url]
