"""Debian's Chromium, headless, driven by chromedriver through selenium:
the browser the atlas's page is tested and pictured with; and WebKitGTK's
MiniBrowser on an X server, driven by WebKitWebDriver, for the page's live
panel in WebKit."""

import glob
import os
import pathlib
import sysconfig

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.webkitgtk.service import Service as WebKitService

from desktops.processes import need

DOCS = pathlib.Path(__file__).resolve().parent.parent.parent / "docs"
PAGE = (DOCS / "index.html").as_uri()
# Nothing that would fetch from the network on its own.
FLAGS = ["--headless=new", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run",
         "--disable-default-apps", "--disable-extensions"]


def start(profile, width=1280, height=900):
    """A browser with a fresh profile in the directory `profile`, its
    console and network events kept for get_log."""
    options = webdriver.ChromeOptions()
    options.binary_location = need("chromium")
    for flag in FLAGS + ["--user-data-dir=%s" % profile, "--window-size=%d,%d" % (width, height)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(need("chromedriver")), options=options)


def minibrowser():
    """WebKitGTK's MiniBrowser, or None: Debian keeps it beside the library,
    in the directory of the machine's multiarch triplet (x86_64-linux-gnu)."""
    found = sorted(glob.glob("/usr/lib/%s/webkit2gtk-4.*/MiniBrowser"
                             % (sysconfig.get_config_var("MULTIARCH") or "*")))
    return found[-1] if found else None


def start_webkit(x_env):
    """MiniBrowser on the X server of `x_env`, in automation mode (a
    profile of its own that it leaves with it). WebKit's sandbox cannot
    start as root in a container: it is off."""
    options = webdriver.WebKitGTKOptions()
    options.binary_location = minibrowser()
    options.add_argument("--automation")
    service = WebKitService(env=dict(x_env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1"))
    service.start()
    try:
        driver = webdriver.Remote(command_executor=service.service_url, options=options)
    except BaseException:
        service.stop()
        raise
    # Quitting the browser ends its driver too.
    quit_browser = driver.quit

    def quit_both():
        try:
            quit_browser()
        finally:
            service.stop()
    driver.quit = quit_both
    return driver
