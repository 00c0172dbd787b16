"""Compiles the locale of every layout of the atlas (atlas/rows.py) into a
folder of its own, for Wine's LOCPATH: a Windows program under Wine takes
its code page from the locale it starts in, and only a compiled locale
counts (in one that is not, a Cyrillic letter reaches no callback at all).
The system's locales are left as they are; a locale already there is kept.

    python3 -m tests.windows.make_locales DIR"""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from atlas import rows


def compile_locale(folder, name):
    """localedef's UTF-8 form of the locale, in the folder; its messages on failure."""
    out = os.path.join(folder, name + ".UTF-8")
    if os.path.isfile(os.path.join(out, "LC_CTYPE")):
        return None
    done = subprocess.run(["localedef", "--quiet", "-i", name, "-f", "UTF-8", out],
                          capture_output=True, text=True, timeout=120, check=False)
    # localedef answers 1 for warnings, with the locale written.
    if os.path.isfile(os.path.join(out, "LC_CTYPE")):
        return None
    return "%s: localedef ended with %d: %s" % (name, done.returncode, done.stderr.strip())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    names = sorted({locale for locale, _ in rows.LOCALES.values()})
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        failed = [f for f in pool.map(lambda n: compile_locale(folder, n), names) if f]
    if failed:
        sys.exit("\n".join(failed))
    print("%d locales in %s" % (len(names), folder))


if __name__ == "__main__":
    main()
