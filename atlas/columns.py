"""For CMake: one line per column of the atlas: the name of its desktop in
the registry, the column, the processors its atlas check keeps busy, its
desktop's kind (x, wayland, wine, web), and the freeglut release of a
release column (empty for a desktop's own column).

    python3 -m atlas.columns"""

from atlas import gluts, runner

for name, column in runner.columns():
    kind = runner.DESKTOPS[name].kind
    release = gluts.release_columns()[column].release if column in gluts.release_columns() else ""
    print("%s,%s,%d,%s,%s" % (name, column, 1 if name in runner.LIGHT else 2, kind, release))
