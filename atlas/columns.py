"""For CMake: one line per desktop of the registry: its name, its atlas
column, the processors its atlas check keeps busy, and its family."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
sys.dont_write_bytecode = True

import runner  # noqa: E402

for name, column in runner.columns():
    family = runner.DESKTOPS[name].__module__.rsplit(".", 1)[-1]
    print("%s,%s,%d,%s" % (name, column, 1 if name in runner.LIGHT else 2, family))
