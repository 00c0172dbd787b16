"""For CMake: one line per column of the atlas: the name of its desktop in
the registry, the column, the processors its atlas check keeps busy, its
desktop's kind (x, wayland, wine, web), the freeglut release of a release
column (empty for a desktop's own column), the names of its twin checks
(atlas.COLUMN.NAME, space-separated) and the layout whose whole sweep they
type.

    python3 -m atlas.columns"""

from atlas import gluts, rows, runner

# The layout a twin check sweeps whole: de where the column types it, whose
# keys write bytes above 127 (0x80 to 0x9f in code page 1252 alone: AltGr+E
# is the euro, 0x80) besides dead keys and AltGr; else ru, which wine-1252
# types in its US locale (its de is wine's).
TWIN_LAYOUTS = ("de", "ru")


def twin_layout(column):
    return next(layout for layout in TWIN_LAYOUTS
                if not rows.left_out({"group": "sweep", "layout": layout}, column))


for name, column in runner.columns():
    kind = runner.DESKTOPS[name].kind
    release = gluts.release_columns()[column].release if column in gluts.release_columns() else ""
    glut = gluts.glut_of(column)
    twins = " ".join(twin for twin, _ in gluts.twins(glut.release, glut.backend))
    print("%s,%s,%d,%s,%s,%s,%s" % (name, column, 1 if name in runner.LIGHT else 2, kind, release,
                                    twins, twin_layout(column) if twins else ""))
