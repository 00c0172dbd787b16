"""Findings on GLUT's implementations and releases: each freeglut release,
the original GLUT and freeglut's own Wayland backend, against the same
desktop's column with Debian's freeglut."""

from atlas import glut
from atlas.data import cell as atlas_cell
from atlas.data import glut_cell, glut_differs, glut_of, null_reason, release_differs
from atlas.findings.common import Gone, calls_of, named_row, row_said, some
from atlas.gluts import ORIGINAL, release_key


def named_releases(releases):
    """Releases as a sentence names them: "the original GLUT and freeglut
    2.8.1, 3.0.0 and 3.2.2"."""
    def listed(items):
        return " and ".join(", ".join(items).rsplit(", ", 1))
    freeglut = [r for r in releases if r != ORIGINAL]
    said = ["the original GLUT"] if ORIGINAL in releases else []
    if freeglut:
        said.append("freeglut " + listed(freeglut))
    return " and ".join(said)


def releases_where(atlas, layout, name, test, desktop="x11"):
    """The freeglut releases whose column of the desktop gives the named
    row calls that pass test(calls), and those whose do not."""
    row = named_row(atlas, layout, name)
    holds, fails = [], []
    for column in atlas["desktops"]:
        if glut_of(atlas, column)["desktop"] == desktop and glut_cell(atlas, row, column):
            calls = glut.calls(glut_cell(atlas, row, column))
            (holds if test(calls) else fails).append(glut_of(atlas, column)["release"])
    if not holds:
        raise Gone("no release of %s gives %r so" % (desktop, name))
    return sorted(holds, key=release_key), sorted(fails, key=release_key)


def glut_num_lock(atlas):
    super_bit = lambda calls: all(mask & 8 for _, _, mask in calls)
    holds, fails = releases_where(atlas, "us", "NumLock on: a letter", super_bit)
    return ("**NumLock and the mask, by release:** %s on X reads the X state's Mod2 "
            "bit as GLUT_ACTIVE_SUPER (8), and Mod2 is NumLock's; with %s NumLock adds no "
            "bit: " % (named_releases(holds), named_releases(fails) if fails
                       else "no other release") + "; ".join(
                calls_of(atlas, "us", name, label) for name, label in (
                    ("NumLock twice", "NumLock, twice"),
                    ("NumLock on: a letter", "g with NumLock on"),
                    ("Super alone", "Super alone, for its mask"))) + ".")


def glut_by_release(atlas):
    """The named rows whose calls differ from Debian's 3.4.0 on the same
    desktop, by release."""
    # The releases of a desktop whose rows differ alike, together.
    alike = {}
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["desktop"] == column:
            continue
        names = tuple("%s%s" % (r["name"], "" if r["layout"] == "us" else " (%s)" % r["layout"])
                      for r in atlas["rows"]
                      if r["group"] != "sweep" and glut_differs(atlas, r, column))
        alike.setdefault((own["desktop"], names), []).append(own["release"])
    if not alike:
        raise Gone("no release column")
    parts = ["%s on %s, %d of the named rows%s" % (
        named_releases(releases), desktop, len(names), ": " + "; ".join(names) if names else "")
        for (desktop, names), releases in alike.items()]
    swept = {}
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["desktop"] != column and own["backend"] != "Wayland":
            rows = [r for r in atlas["rows"] if r["group"] == "sweep"
                    and glut_cell(atlas, r, column) is not None]
            swept[column] = (len(rows), sum(1 for r in rows if glut_differs(atlas, r, column)))
    return ("**The named rows whose GLUT calls differ from Debian 12's freeglut 3.4.0 on the "
            "same desktop, by release** (each release built here, vostrel and the probe built "
            "against it; line ends and pointer position aside): " + ". ".join(parts) + ". Of "
            "the swept keys, GLUT's calls differ " + ", ".join(
                "in %d of %d on %s" % (differ, typed, column)
                for column, (typed, differ) in swept.items()) + ".")


MODIFIER_KEYS = range(112, 119)  # GLUT_KEY_SHIFT_L to GLUT_KEY_SUPER_L


def call_change(mine, theirs):
    """How a row's calls (glut.calls) differ from freeglut's, in words."""
    if not mine:
        return "nothing is called"
    keys = lambda calls: [(callback, key) for callback, key, _ in calls]
    if keys(mine) == keys(theirs):
        return "the same calls with another mask"
    left = [call for call in theirs if call not in mine]
    if all(call in theirs for call in mine) and left:
        if all(key in MODIFIER_KEYS and callback.startswith("special")
               for callback, key, _ in left):
            return "no calls for the modifiers"
        if all(callback.endswith("Up") for callback, _, _ in left):
            return "no key-up"
    return "other calls"


def original_glut(atlas):
    """How the original GLUT's calls, and vostrel's lines with it, differ
    from those with freeglut 3.4.0 on the same desktop."""
    parts = []
    for column, side in (("x11-original", "On X"), ("wine-original", "Under Wine")):
        if column not in atlas["desktops"]:
            raise Gone("no column " + column)
        desktop = glut_of(atlas, column)["desktop"]
        kinds, named = {}, 0
        for row in atlas["rows"]:
            if row["group"] == "sweep" or glut_cell(atlas, row, column) is None:
                continue
            named += 1
            if glut_differs(atlas, row, column):
                mine, theirs = (glut.calls(glut_cell(atlas, row, c)) for c in (column, desktop))
                kinds.setdefault(call_change(mine, theirs), []).append(row_said(row))
        swept = [r for r in atlas["rows"] if r["group"] == "sweep"
                 and glut_cell(atlas, r, column) is not None]
        swept_kinds = {}
        for row in swept:
            if glut_differs(atlas, row, column):
                kind = call_change(*(glut.calls(glut_cell(atlas, row, c))
                                     for c in (column, desktop)))
                swept_kinds[kind] = swept_kinds.get(kind, 0) + 1
        written = [r for r in atlas["rows"] if atlas_cell(atlas, r, column) is not None
                   and release_differs(atlas, r, column)]
        keycodes = {}
        for row in written:
            if row["group"] == "sweep":
                keycodes.setdefault(row["name"].split()[1], set()).add(row["layout"])
        parts.append(
            "%s (`%s`) %d of the %d named rows differ: %s. Of its %d swept keys %d differ "
            "(%s). vostrel's lines differ in %s" % (
                side, column, sum(map(len, kinds.values())), named, "; ".join(
                    "%s in %d [%s]" % (kind, len(names), some(names))
                    for kind, names in sorted(kinds.items(), key=lambda k: -len(k[1]))),
                len(swept), sum(swept_kinds.values()), ", ".join(
                    "%s in %d" % (kind, n)
                    for kind, n in sorted(swept_kinds.items(), key=lambda k: -k[1])),
                " and ".join(filter(None, (
                    "; ".join(row_said(r) for r in written if r["group"] != "sweep"),
                    ", ".join("the swept key of keycode %s in %d layouts" % (code, len(where))
                              for code, where in sorted(keycodes.items()))))) or "no cell"))
    return ("**The original GLUT against freeglut 3.4.0** (its author's last tree, built "
            "here, for X11 and as glut32.dll; each cell against the same desktop's with "
            "3.4.0): " + ". ".join(parts) + ".")


def native_wayland(atlas):
    """What freeglut's own Wayland backend does on each Wayland desktop."""
    row = named_row(atlas, "us", "a letter")
    ends, release = {}, None
    for column in atlas["desktops"]:
        own = glut_of(atlas, column)
        if own["backend"] != "Wayland":
            continue
        if atlas_cell(atlas, row, column) is not None or glut_cell(atlas, row, column):
            raise Gone("a program runs natively on %s" % column)
        release = own["release"]
        ends.setdefault(null_reason(atlas, row, column), []).append(own["desktop"])
    if not ends:
        raise Gone("no native column")
    return ("**freeglut's own Wayland backend** (%s built with FREEGLUT_WAYLAND; vostrel and "
            "the probe started on the compositor itself, without Xwayland): %s. freeglut asks "
            "the compositor for wl_shell, which none of these offers; each offers its "
            "successor xdg_wm_base (the bench's native-wayland tests check both). On these "
            "desktops a GLUT program reaches the keyboard through Xwayland only." % (
                release, "; ".join("on %s, %s" % (", ".join(desktops), why)
                                   for why, desktops in ends.items())))
