"""For CMake: one line per desktop of the registry: its name, its atlas
column, the processors its atlas check keeps busy, and its family.

    python3 -m atlas.columns"""

from atlas import runner

for name, column in runner.columns():
    family = runner.DESKTOPS[name].__module__.rsplit(".", 1)[-1]
    print("%s,%s,%d,%s" % (name, column, 1 if name in runner.LIGHT else 2, family))
