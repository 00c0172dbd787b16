#!/usr/bin/env python3
"""Installs the build tree into a DESTDIR and makes its Debian package, then
checks what each put in place: the binary, a man page that man renders with
every report line, and a package holding only the program's files, clean
for lintian.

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
    page = os.path.join(destdir, "usr/local/share/man/man1/vostrel.1.gz")
    if not os.access(program, os.X_OK):
        failures.append("install: no executable bin/vostrel")
    if not os.path.isfile(page):
        failures.append("install: no share/man/man1/vostrel.1.gz")
    else:
        check_man_page(page, failures)


# What the package holds: the program's files and nothing else.
PACKAGE_FILES = ["./usr/bin/vostrel", "./usr/share/doc/vostrel/changelog.gz",
                 "./usr/share/doc/vostrel/copyright", "./usr/share/man/man1/vostrel.1.gz"]


def check_package(build_dir, maintainer, failures):
    """Makes the package as a user does, with cpack in the build tree."""
    for old in glob.glob(os.path.join(build_dir, "*.deb")):
        os.unlink(old)
    run(["cpack", "-G", "DEB"], cwd=build_dir)
    packages = glob.glob(os.path.join(build_dir, "*.deb"))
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
    listing = [line.split()[-1] for line in run(["dpkg-deb", "-c", packages[0]]).splitlines()]
    files = sorted(path for path in listing if not path.endswith("/"))
    if files != PACKAGE_FILES:
        failures.append("package: holds %s, expected %s" % (files, PACKAGE_FILES))
    outside = [path for path in listing if path not in ("./", "./usr/") and
               not path.startswith("./usr/")]
    if outside:
        failures.append("package: files outside usr/: %s" % outside)
    # lintian's exit status counts errors only; its warnings fail here too.
    tags = subprocess.run(["lintian", "--tag-display-limit", "0", packages[0]],
                          capture_output=True, text=True, check=False).stdout
    print(tags, end="")
    for tag in tags.splitlines():
        if tag.startswith(("E:", "W:")):
            failures.append("lintian: " + tag)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--maintainer", required=True)
    options = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="vostrel-package-") as work:
        check_install(options.build_dir, work, failures)
    check_package(options.build_dir, options.maintainer, failures)
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok: install and package")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
