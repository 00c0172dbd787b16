#!/usr/bin/env python3
"""Installs the build tree into a DESTDIR and makes its Debian package, then
checks what each put in place: the binary, and a man page that man renders
with every report line.

    check_package.py --build-dir DIR --maintainer TEXT"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

REPORT_LINES = [
    "Pressed Backspace", "Pressed Enter", "Pressed Escape", "Pressed Delete",
    "Pressed key : c at position : (x,y)", "Shift Held", "Ctrl Held", "Alt Held",
    "a key lifted", "Repeates disabled", "Repeats enabled", "Pressed F2", "Pressed Up",
    "Pressed Insert with only Ctrl and Alt", "Pressed Insert with Ctrl and Alt",
]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=True, **kwargs).stdout


def check_man_page(path, failures):
    # A wide page keeps each report line on one line of the rendering.
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    page = run(["man", "-l", path], env=env)
    page = page.replace("\u2010", "-").replace("\u2011", "-")
    for line in REPORT_LINES:
        if line not in page:
            failures.append("the man page does not list %r" % line)
    for section in ["SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]:
        if section not in page:
            failures.append("the man page has no %s" % section)


def check_install(build_dir, work, failures):
    destdir = os.path.join(work, "destdir")
    run(["cmake", "--install", build_dir, "--prefix", "/usr/local"],
        env=dict(os.environ, DESTDIR=destdir))
    program = os.path.join(destdir, "usr/local/bin/vostrel")
    page = os.path.join(destdir, "usr/local/share/man/man1/vostrel.1")
    if not os.access(program, os.X_OK):
        failures.append("install: no executable bin/vostrel")
    if not os.path.isfile(page):
        failures.append("install: no share/man/man1/vostrel.1")
    else:
        check_man_page(page, failures)


def check_package(build_dir, maintainer, work, failures):
    run(["cpack", "-G", "DEB", "-B", work, "--config", os.path.join(build_dir, "CPackConfig.cmake")])
    packages = glob.glob(os.path.join(work, "*.deb"))
    if len(packages) != 1:
        failures.append("cpack: expected one .deb, found %s" % packages)
        return
    field = lambda name: run(["dpkg-deb", "-f", packages[0], name]).strip()
    print("Depends:", field("Depends"))
    if "libglut" not in field("Depends"):
        failures.append("package: Depends does not name the GLUT runtime: %r" % field("Depends"))
    if field("Maintainer") != maintainer:
        failures.append("package: Maintainer is %r" % field("Maintainer"))
    if field("Section") != "x11":
        failures.append("package: Section is %r" % field("Section"))
    if "GLUT" not in field("Description"):
        failures.append("package: Description is %r" % field("Description"))
    contents = run(["dpkg-deb", "-c", packages[0]])
    for path in ["./usr/bin/vostrel", "./usr/share/man/man1/vostrel.1"]:
        if path not in contents:
            failures.append("package: %s missing" % path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--maintainer", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="vostrel-package-") as work:
        check_install(options.build_dir, work, failures)
        check_package(options.build_dir, options.maintainer, os.path.join(work, "package"),
                      failures)
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok: install and package")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
