"""What xwininfo and xmodmap say of an X display."""

import re
import subprocess

from .processes import need


def xwininfo(env, window):
    info = subprocess.run([need("xwininfo"), "-id", str(window)], env=env, capture_output=True,
                          text=True, timeout=10, check=True).stdout
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    title = re.search(r'Window id: \S+ "?([^"\n]*)"?', info).group(1)
    return {"title": title, "x": field("Absolute upper-left X"),
            "y": field("Absolute upper-left Y"), "width": field("Width"),
            "height": field("Height")}


def keymap(env):
    """The first two symbols of each key on an X display."""
    table = subprocess.run([need("xmodmap"), "-pke"], env=env, capture_output=True, text=True,
                           timeout=30, check=True).stdout
    return [line.split()[:5] for line in table.splitlines()]


def keymap_has_groups(env, keys, *groups):
    """Whether the keymap of an X display has these keymaps' first two
    levels as its groups, on these keys."""
    table = subprocess.run([need("xmodmap"), "-pke"], env=env, capture_output=True, text=True,
                           timeout=30, check=True).stdout
    have = {int(words[1]): words[3:] for words in map(str.split, table.splitlines())}
    return all([s for s in have.get(code, [])[2 * n:2 * n + 2] if s != "NoSymbol"] ==
               [s for s in want.level_syms(code, 2) if s]
               for code in keys for n, want in enumerate(groups))
