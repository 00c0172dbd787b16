"""Chromium (Debian's) with the program's page, on a private Xvfb."""

import os

from .processes import need
from .web import WINDOW_SIZE, WebDesktop


class ChromiumDesktop(WebDesktop):
    name, label, product, package = "chromium", "Chromium", "Chromium", "chromium"
    agent = "Chrome/|Chromium/"
    # Measured: Danish AltGr+keycode 35, dead tilde, then Enter writes
    # nothing, 3 times of 3.
    dead_keys_outlast_markers = True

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
        return [need(self.package)] + flags + ["--app=" + url]
