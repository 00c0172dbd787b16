#!/usr/bin/env python3
"""Checks the hardening of a built ELF binary with readelf:
check_hardening.py PROGRAM"""

import re
import subprocess
import sys


def readelf(flag, path):
    return subprocess.run(["readelf", "-W", flag, path], capture_output=True, text=True,
                          check=True).stdout


def main(path):
    header, segments = readelf("-h", path), readelf("-l", path)
    dynamic, symbols = readelf("-d", path), readelf("--dyn-syms", path)
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments)
    checks = [
        ("position-independent executable", re.search(r"Type:\s+DYN", header) is not None
         and re.search(r"FLAGS_1\).*\bPIE\b", dynamic) is not None),
        ("RELRO segment", "GNU_RELRO" in segments),
        ("BIND_NOW", re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic) is not None
         or re.search(r"FLAGS_1\).*\bNOW\b", dynamic) is not None),
        ("stack protector", "__stack_chk_fail" in symbols),
        ("no executable stack", stack is not None and "E" not in stack.group(1)),
    ]
    for name, passed in checks:
        print("%-32s %s" % (name, "yes" if passed else "MISSING"))
    return 0 if all(passed for _, passed in checks) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
