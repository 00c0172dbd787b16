#!/usr/bin/env python3
"""Checks that each Windows program imports these entries from this DLL, as
MinGW-w64's objdump lists a PE file's imports.

    check_imports.py DLL ENTRY[,ENTRY...] PROGRAM..."""

import re
import shutil
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"


def imports(program):
    """The entries the program imports, by DLL name in lower case."""
    listed = subprocess.run([shutil.which(OBJDUMP) or OBJDUMP, "-p", program],
                            capture_output=True, text=True, timeout=30, check=True).stdout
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
    return found


def main(dll, entries, programs):
    wrong = []
    for program in programs:
        missing = set(entries) - imports(program).get(dll.lower(), set())
        if missing:
            wrong.append("%s does not import %s from %s" % (program, ", ".join(sorted(missing)),
                                                           dll))
        else:
            print("%s: %s from %s" % (program, ", ".join(entries), dll))
    sys.stderr.write("".join(line + "\n" for line in wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2].split(","), sys.argv[3:]))
