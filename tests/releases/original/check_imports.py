#!/usr/bin/env python3
"""Checks that each Windows program is of this file format (its machine:
pei-x86-64, pei-i386) and imports these entries from this DLL, as
MinGW-w64's objdump lists a PE file's format and imports (that of either
machine reads both).

    check_imports.py --format FORMAT DLL ENTRY[,ENTRY...] PROGRAM..."""

import argparse
import re
import shutil
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"


def headers(program):
    """The file format of the program, and the entries it imports by DLL
    name in lower case."""
    listed = subprocess.run([shutil.which(OBJDUMP) or OBJDUMP, "-p", program],
                            capture_output=True, text=True, timeout=30, check=True).stdout
    file_format = re.search(r"file format (\S+)", listed).group(1)
    found, dll = {}, None
    for line in listed.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            found[dll] = set()
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if dll and entry:
            found[dll].add(entry.group(1))
    return file_format, found


def problems(program, file_format, dll, entries):
    """What is wrong with the program: its format, the entries it lacks."""
    got_format, found = headers(program)
    wrong = []
    if got_format != file_format:
        wrong.append("%s is %s, not %s" % (program, got_format, file_format))
    missing = set(entries) - found.get(dll.lower(), set())
    if missing:
        wrong.append("%s does not import %s from %s" % (program, ", ".join(sorted(missing)), dll))
    return wrong


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--format", required=True)
    parser.add_argument("dll")
    parser.add_argument("entries")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args(argv)
    entries = args.entries.split(",")
    wrong = []
    for program in args.programs:
        found = problems(program, args.format, args.dll, entries)
        if not found:
            print("%s: %s, %s from %s" % (program, args.format, ", ".join(entries), args.dll))
        wrong += found
    sys.stderr.write("".join(line + "\n" for line in wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
