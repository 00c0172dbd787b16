"""docs/keys.json: reading its cells and their null reasons, writing it,
and building it from a measurement and the atlas before it."""

import functools
import json
import os
import re
import subprocess
import tarfile

from atlas import gluts
from atlas import rows as atlas_rows
from atlas import runner
from desktops.base import moves_focus

DOCS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs")
IDENTITY = ("group", "name", "keys", "layout", "locks", "env")
# The column the others are compared with.
REFERENCE = "x11"


def identity(row):
    return json.dumps([row.get(field) for field in IDENTITY])


def text(data):
    """Bytes as JSON text: one character per byte."""
    return data.decode("latin-1")


def compose_note(row):
    parts = [row["own_note"]] if row.get("own_note") else []
    reasons = {}
    for column, why in row.get("null_because", {}).items():
        reasons.setdefault(why, []).append(column)
    for why, cols in reasons.items():
        parts.append("null on %s: %s" % (", ".join(cols), why))
    return "; ".join(parts) if parts else None


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def save(atlas, path):
    """One line for each row and for each of the other fields, so that a
    change to a cell is a change to its row's line."""
    line = lambda value: json.dumps(value, ensure_ascii=True, separators=(",", ":"))
    fields = ["%s:%s" % (line(key), line(value)) for key, value in atlas.items() if key != "rows"]
    rows = ",\n".join(line(row) for row in atlas["rows"])
    with open(path, "w", encoding="utf-8") as f:
        f.write("{\n%s,\n\"rows\":[\n%s\n]}\n" % (",\n".join(fields), rows))


def covering(atlas, row, column):
    """The reason said once for a whole layout, or for some of its groups,
    on a desktop, that holds for this row; or None."""
    for rule in atlas.get("nulls", []):
        if column in rule["columns"] and row["layout"] in rule["layouts"]:
            groups = rule["layouts"][row["layout"]]
            if groups is None or row["group"] in groups:
                return rule["because"]
    return None


def cell(atlas, row, column):
    """What the desktop wrote for the row, as text (one character a byte),
    or None where it is null."""
    return row["wrote"].get(column)


def null_reason(atlas, row, column):
    """Why the row's cell is null on the desktop, or None where it is not."""
    if row["wrote"].get(column) is not None:
        return None
    return row.get("null_because", {}).get(column) or covering(atlas, row, column)


def glut_cell(atlas, row, column):
    """The calls GLUT made for the row on the desktop, as the probe wrote
    them (text, one character a byte), or None where it is null."""
    return row.get("glut", {}).get(column)


def glut_null_reason(atlas, row, column):
    """Why the row's GLUT cell is null on the desktop, or None where it is
    not: its own reason, or else that of the row's vostrel cell."""
    if glut_cell(atlas, row, column) is not None:
        return None
    return (row.get("glut_null_because", {}).get(column) or null_reason(atlas, row, column)
            or "not measured yet")


def around_cell(atlas, row, column):
    """What was seen around the probe on the desktop for one of its own
    rows ({"auto repeat": [before, while, after], "outside": {...},
    "stderr": text}), or None where nothing was."""
    return row.get("around", {}).get(column)


def locale(atlas, row, column):
    """[locale, code page] the row's layout was typed in on the column, or
    None where the column sets no locale."""
    return atlas.get("locales", {}).get(column, {}).get(row["layout"])


def glut_of(atlas, column):
    """The GLUT the column ran against ({"release", "source", "backend",
    "desktop"}): as keys.json's "gluts" names it, or for an atlas from
    before that field, as atlas.gluts knows the column."""
    return atlas.get("gluts", {}).get(column) or gluts.glut_of(column).as_json()


def said_once(rows, columns):
    """The reasons that hold for every row of a layout on a desktop, or for
    every row of some of its groups (its sweep, its named rows), as the
    "nulls" rules; rows are (row, {column: reason}) pairs."""
    found = {}
    for column in columns:
        for layout in dict.fromkeys(r["layout"] for r, _ in rows):
            mine = [(r["group"], why.get(column)) for r, why in rows if r["layout"] == layout]
            reasons = {why for _, why in mine}
            if len(reasons) == 1 and None not in reasons:
                found.setdefault((reasons.pop(), column), {})[layout] = None
                continue
            for group in dict.fromkeys(g for g, _ in mine):
                reasons = {why for g, why in mine if g == group}
                if len(reasons) == 1 and None not in reasons:
                    found.setdefault((reasons.pop(), column), {}).setdefault(
                        layout, []).append(group)
    rules = []
    for (because, column), layouts in found.items():
        same = [r for r in rules if r["because"] == because and r["layouts"] == layouts]
        if same:
            same[0]["columns"].append(column)
        else:
            rules.append({"because": because, "columns": [column], "layouts": layouts})
    return rules


def kept_or_measured(measured, column, index, row, before, old, read, why):
    """A cell's bytes or reason: measured now, known without typing, or as
    the old atlas has it (read: its cell, why: its reason)."""
    if index in measured.get(column, {}):
        return measured[column][index]
    if atlas_rows.left_out(row, column):
        return atlas_rows.left_out(row, column)
    if before is not None and read(old, before, column) is not None:
        return read(old, before, column).encode("latin-1")
    if before is not None and why(old, before, column):
        return why(old, before, column)
    return "not measured yet"


# Where a GLUT's headers are, beside its record's tarball: Debian's packages
# of freeglut and of Emscripten, and Debian's older source as tests/releases
# unpacks it into the cache.
DEBIAN_HEADERS = "/usr/include/GL"
EMSCRIPTEN_HEADERS = "/usr/share/emscripten/system/include/GL"
HEADER_NAMES = ("glut.h", "freeglut_std.h", "freeglut_ext.h")
DEFINE = re.compile(r"^#\s*define\s+(GLUT_(?:KEY|ACTIVE)_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", re.M)


def header_texts(record):
    """(where, {name: text}) of a GLUT's headers, or None where its source
    is not on this machine."""
    if record.tarball:
        setting, name, version, _ = record.tarball
        path = os.path.join(os.environ.get(setting, ""), "%s-%s.tar.xz" % (name, version))
        if not os.path.exists(path):
            return None
        with tarfile.open(path) as archive:
            texts = {}
            for header in HEADER_NAMES:
                try:
                    member = archive.extractfile("%s-%s/include/GL/%s" % (name, version, header))
                except KeyError:
                    continue
                texts[header] = member.read().decode("latin-1")
        return "include/GL of %s-%s.tar.xz" % (name, version), texts
    if record.release == gluts.DEBIAN_RELEASE:
        folder, where = DEBIAN_HEADERS, "Debian 12's freeglut3-dev, /usr/include/GL"
    elif record.debian:
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        folder = os.path.join(cache, "vostrel", "freeglut-" + record.release, "src", "include",
                              "GL")
        where = "include/GL of Debian's source package %s" % record.debian[1]
    else:
        folder, where = EMSCRIPTEN_HEADERS, "Debian 12's emscripten, system/include/GL"
    texts = {}
    for header in HEADER_NAMES:
        if os.path.exists(os.path.join(folder, header)):
            with open(os.path.join(folder, header), encoding="latin-1") as f:
                texts[header] = f.read()
    return (where, texts) if texts else None


@functools.lru_cache(maxsize=None)
def glut_headers():
    """{release: {"from", "keys", "modifiers"}}: every GLUT_KEY_ (the
    special keys) and GLUT_ACTIVE_ value each GLUT's headers define, for the
    GLUTs whose source is on this machine."""
    found = {}
    for record in gluts.GLUTS:
        read = header_texts(record)
        if read is None:
            continue
        where, texts = read
        defined = {}
        for header in HEADER_NAMES:
            for name, value in DEFINE.findall(texts.get(header, "")):
                defined.setdefault(name, int(value, 0))
        release = record.release
        if release == gluts.EMSCRIPTEN.rstrip("-"):
            release = gluts.EMSCRIPTEN + gluts.debian_version("emscripten")
        found[release] = {
            "from": "%s (%s)" % (where, ", ".join(h for h in HEADER_NAMES if h in texts)),
            "keys": {n: v for n, v in defined.items()
                     if n.startswith("GLUT_KEY_") and not n.startswith("GLUT_KEY_REPEAT_")},
            "modifiers": {n: v for n, v in defined.items() if n.startswith("GLUT_ACTIVE_")}}
    return found


@functools.lru_cache(maxsize=None)
def wine_version():
    """What `wine --version` says, or None without Wine."""
    try:
        done = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=60,
                              check=True)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout.strip() or None


def build(old, measured, columns, positions, glut=None, around=None):
    """The atlas from the rows' definitions, the new measurements
    ({column: {row index: bytes or reason}}, vostrel's and the probe's in
    `glut`, what was seen around the probe's own rows in `around`) and, for
    cells not measured again, the old atlas."""
    defined = atlas_rows.all_rows()
    old = old or {}
    glut = glut or {}
    around = around or {}
    previous = {identity(r): r for r in old.get("rows", [])}
    full = []
    for index, row in enumerate(defined):
        before = previous.get(identity(row))
        wrote, null_because, calls, calls_because = {}, {}, {}, {}
        for column in columns:
            for into, because, new, read, why in (
                    (wrote, null_because, measured, cell, null_reason),
                    (calls, calls_because, glut, glut_cell, glut_null_reason)):
                value = kept_or_measured(new, column, index, row, before, old, read, why)
                if isinstance(value, str):
                    into[column], because[column] = None, value
                else:
                    into[column] = text(value)
        seen = {}
        for column in columns:
            # The old atlas's, but what this measure typed again into
            # vostrel or the probe is what it saw now.
            kept = dict((before and around_cell(old, before, column)) or {})
            if index in measured.get(column, {}):
                kept.pop(runner.STDERR_OF[False], None)
            if index in glut.get(column, {}):
                kept = {k: v for k, v in kept.items() if k == runner.STDERR_OF[False]}
            kept.update(around.get(column, {}).get(index, {}))
            if kept:
                seen[column] = kept
        if seen:
            row = dict(row, around=seen)
        full.append((row, wrote, null_because, calls, calls_because))
    rules = said_once([(r, why) for r, _, why, _, _ in full], columns)
    atlas = {"nulls": rules}
    rows = []
    for row, wrote, null_because, calls, calls_because in full:
        out = dict(row)
        out.pop("note", None)
        own = {column: why for column, why in null_because.items()
               if covering(atlas, row, column) is None}
        out["wrote"] = {c: v for c, v in wrote.items() if c not in null_because or c in own}
        if "started" in row:
            out["switch"] = {column: runner.switch_way(column) for column in columns}
        if moves_focus(row["keys"]):
            out["focus"] = {column: runner.focus_way(column) for column in columns}
        if own:
            out["null_because"] = own
        # GLUT's calls: null with no reason of its own where vostrel's cell
        # is null for the same reason.
        out["glut"] = {c: v for c, v in calls.items()
                       if v is not None or calls_because[c] != null_reason(atlas, out, c)}
        glut_own = {c: why for c, why in calls_because.items()
                    if calls[c] is None and why != null_reason(atlas, out, c)}
        if glut_own:
            out["glut_null_because"] = glut_own
        note = compose_note({"own_note": row.get("note"), "null_because": own})
        if note:
            out["note"] = note
        rows.append(out)
    keymaps = {layout: {str(code): syms for code, syms in atlas_rows.keymap_table(layout).items()}
               for layout in atlas_rows.sweep_layouts()}
    return {
        "about": "What vostrel wrote for each row of keys, on each desktop: measured by "
                 "scripts/atlas.sh, checked by ctest -L atlas. Cells are the bytes as text, "
                 "one character per byte (Latin-1), under the row's \"wrote\", by desktop; "
                 "null where the desktop cannot type the row. A reason that holds for every "
                 "row of a layout on some desktops is said once in \"nulls\": its \"layouts\" "
                 "maps each layout to null (all its rows) or to the groups of rows it holds for "
                 "(\"sweep\": every key swept), and such cells are left out of "
                 "\"wrote\"; any other null cell's reason is in the row's \"null_because\" "
                 "(and its \"note\"). Beside \"wrote\", the row's \"glut\" holds, by "
                 "desktop, every call GLUT made to a keyboard callback for the same keys, "
                 "typed into the bench's GLUT probe (tests/probe) on the same desktop and "
                 "layout: one line per call, \"callback key mask x y\" (callback: keyboard, "
                 "keyboardUp, special or specialUp; key: the character's byte or the "
                 "GLUT_KEY_ number; mask: glutGetModifiers() whole, 1 Shift, 2 Ctrl, 4 Alt "
                 "and freeglut's own bits such as 8; x and y: the pointer, put at the "
                 "desktop's position as in \"wrote\"), in the line ends of the platform. "
                 "A desktop of \"locales\" starts the programs of each layout in that "
                 "locale, which on Windows gives the code page that characters come in "
                 "(null: Windows has none for the locale). "
                 "A null GLUT cell has the reason of the row's vostrel cell, or its own in "
                 "\"glut_null_because\". Read them with atlas.glut_cell and "
                 "atlas.glut_null_reason. "
                 "A row's \"around\" holds, by desktop, what was seen around the programs "
                 "beside their lines. For any row, \"stderr\" and \"vostrel's stderr\": the "
                 "lines GLUT wrote on the probe's and on vostrel's standard error for the row "
                 "(left out where none), tied to it by typing the row again alone on the "
                 "same start. The probe's own rows (their \"env\" sets a mode of GLUT's "
                 "that vostrel has no switch for; each is a start of the probe of its own) "
                 "have \"stderr\", all the probe wrote on standard error; \"auto "
                 "repeat\", X's auto repeat as `xset q` says it before the probe started, "
                 "while it ran and after it ended, where the desktop has an X display to ask "
                 "(the bench puts it back after); where it stayed changed, \"next program's "
                 "calls\": the row typed into the probe started again with no mode of its "
                 "own; and \"outside\", what glutGetModifiers() returned before "
                 "glutMainLoop and in the display callback. A program's path is "
                 "<the program>. Read it with atlas.around_cell. "
                 "\"gluts\" names, for every column, the GLUT its programs ran against: "
                 "\"release\" (freeglut's, or \"original\" for the original GLUT), \"source\" "
                 "(Debian's package, or the source built here: Debian's source package, "
                 "upstream's tag, or the original GLUT's commit), \"backend\" "
                 "(X11, also through Xwayland; Win32 under Wine) and \"desktop\", the "
                 "column of the same desktop with Debian 12's freeglut 3.4.0. A release "
                 "column (x11-2.8.1, wine-3.8.0, x11-original) is that desktop with another "
                 "release or GLUT: it types the named rows and the sweeps of us and de "
                 "(x11-original, x11-2.8.1 and x11-3.8.0 every sweep), and its other rows "
                 "are null with the reason said "
                 "once in \"nulls\". A native column (sway-native) is the Wayland desktop "
                 "with vostrel and the probe built against freeglut's own Wayland backend "
                 "and started on the compositor without Xwayland; a program that ends as it "
                 "starts makes its cells null, with its status and its message. A row's "
                 "\"said\" is its keys as people name them (Shift+Tab, keypad 5, NumLock "
                 "off), its \"keys\" the bench's typing words (xdotool's, X keycodes as "
                 "numbers). \"glut_headers\" holds, by release, every GLUT_KEY_ and "
                 "GLUT_ACTIVE_ value its headers define and which headers they were; "
                 "\"wine\" what `wine --version` said where the Win32 columns ran.",
        "desktops": columns,
        "gluts": {column: gluts.glut_of(column).as_json() for column in columns},
        "locales": locales(columns),
        "positions": positions,
        "markers": [keys for keys, _ in runner.MARKERS],
        "nulls": rules,
        "keymaps": keymaps,
        # A copy of the headers' values, which stay cached as read.
        "glut_headers": {**old.get("glut_headers", {}), **json.loads(json.dumps(glut_headers()))},
        # Wine's version when a column under it was measured now.
        "wine": (wine_version() if any(gluts.glut_of(c).backend == gluts.WIN32 for c in measured)
                 else None) or old.get("wine"),
        "rows": rows,
    }


def locales(columns):
    """{column: {layout: [locale, code page]}}, for the columns that type
    their rows in a locale of their own."""
    found = {}
    for column in columns:
        for layout in atlas_rows.TITLES:
            locale = atlas_rows.typed_locale(layout, column)
            if locale:
                found.setdefault(column, {})[layout] = list(locale)
    return found


def normalized(cell, position):
    """A cell as compared across desktops: LF line ends, one pointer position."""
    if cell is None:
        return None
    cell = cell.replace("\r\n", "\n")
    if position:
        cell = cell.replace(" at position : " + position, " at position : (50,60)")
    return cell


def calls_normalized(cell, position):
    """GLUT's calls as compared across desktops: LF line ends, one pointer
    position."""
    if cell is None:
        return None
    cell = cell.replace("\r\n", "\n")
    if position:
        cell = re.sub(r" %s %s$" % tuple(re.findall(r"-?\d+", position)), " 50 60", cell,
                      flags=re.M)
    return cell


def unlike(atlas, row, column, other, read, normalize):
    """Whether the row's cells on two columns, as `read` reads them, differ
    once normalized; False where either is null. A held key's cells are
    alike where they have the same form."""
    mine, theirs = read(atlas, row, column), read(atlas, row, other)
    if mine is None or theirs is None or column == other:
        return False
    positions = atlas.get("positions", {})
    mine, theirs = normalize(mine, positions.get(column)), normalize(theirs, positions.get(other))
    if row.get("by_form"):
        return not re.fullmatch(runner.form_pattern(theirs), mine)
    return mine != theirs


def differs(atlas, row, column):
    """Whether vostrel's cell of the row on the column differs from x11's."""
    return unlike(atlas, row, column, REFERENCE, cell, normalized)


def release_differs(atlas, row, column):
    """Whether vostrel's cell of the row on the column differs from that of
    the column of the same desktop with Debian's 3.4.0."""
    return unlike(atlas, row, column, glut_of(atlas, column)["desktop"], cell, normalized)


def glut_differs(atlas, row, column):
    """Whether the row's GLUT calls on the column differ from those on the
    column of the same desktop with Debian's 3.4.0."""
    return unlike(atlas, row, column, glut_of(atlas, column)["desktop"], glut_cell,
                  calls_normalized)


def layouts(atlas):
    """Every layout of the atlas: those with a keymap (swept) first."""
    return list(dict.fromkeys(list(atlas["keymaps"]) + [r["layout"] for r in atlas["rows"]]))


def sweep_levels(atlas, layout):
    """{keycode: {level: sweep row}} of the layout."""
    sweep = {}
    for row in atlas["rows"]:
        if row["group"] == "sweep" and row["layout"] == layout:
            sweep.setdefault(row["keycode"], {})[row["level"]] = row
    return sweep
