#!/usr/bin/env python3
"""Checks that each program loads its GLUT from the library folder given,
as ldd resolves it, and not the machine's.

    check_linked.py LIBDIR PROGRAM..."""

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


def main():
    libdir = os.path.realpath(sys.argv[1])
    wrong = []
    for program in sys.argv[2:]:
        glut = glut_of(program)
        if glut is None or os.path.dirname(os.path.realpath(glut)) != libdir:
            wrong.append("%s loads GLUT from %s, not from %s" % (program, glut, libdir))
        else:
            print("%s: %s" % (program, glut))
    if wrong:
        sys.stderr.write("\n".join(wrong) + "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
