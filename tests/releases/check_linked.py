#!/usr/bin/env python3
"""Checks that each program loads its GLUT from the library folder given,
as ldd resolves it, and not the machine's; with --wayland, also that that
GLUT is freeglut's Wayland build: it needs libwayland-client and not libX11.

    check_linked.py [--wayland] LIBDIR PROGRAM..."""

import os
import re
import subprocess
import sys


def glut_of(program):
    """The path ldd resolves the program's libglut to, or None."""
    done = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30,
                          check=True)
    for line in done.stdout.splitlines():
        found = re.match(r"\s*(lib(?:free)?glut\.so\S*) => (\S+)", line)
        if found:
            return found.group(2)
    return None


def needed(library):
    """The libraries the library names as NEEDED, as readelf lists them."""
    done = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, timeout=30,
                          check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", done.stdout)


def main():
    args = sys.argv[1:]
    wayland = args[0] == "--wayland"
    if wayland:
        args.pop(0)
    libdir = os.path.realpath(args[0])
    wrong = []
    for program in args[1:]:
        glut = glut_of(program)
        if glut is None or os.path.dirname(os.path.realpath(glut)) != libdir:
            wrong.append("%s loads GLUT from %s, not from %s" % (program, glut, libdir))
        elif wayland and ("libwayland-client.so.0" not in needed(glut)
                          or "libX11.so.6" in needed(glut)):
            wrong.append("%s is not freeglut's Wayland build: it needs %s" % (
                glut, ", ".join(needed(glut))))
        else:
            print("%s: %s" % (program, glut))
    if wrong:
        sys.stderr.write("\n".join(wrong) + "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
