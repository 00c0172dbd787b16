"""Debian's Chromium, headless, driven by chromedriver through selenium:
the browser the atlas's page is tested and pictured with."""

import os
import pathlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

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
    options.binary_location = "/usr/bin/chromium"
    for flag in FLAGS + ["--user-data-dir=%s" % profile, "--window-size=%d,%d" % (width, height)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
