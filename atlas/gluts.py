"""The GLUT each column of the atlas runs against. The desktops of the
bench run Debian 12's freeglut 3.4.0 (the package on X, its source built
with MinGW-w64 under Wine); the columns of the releases run one freeglut
release each, built here from its source by tests/releases, on the bare X
server or under Wine. A release column is named for its desktop's column
and the release: x11-2.8.1, wine-3.8.0. The columns of the original GLUT,
x11-original and wine-original, run its author's last tree, built here by
tests/releases/original for X11 and as glut32.dll. The native columns run
freeglut 3.8.0 built with its own Wayland backend, started on each Wayland
desktop as a client of the compositor itself (no Xwayland): sway-native."""

import dataclasses
import functools
import os
import subprocess

from desktops import DESKTOPS, of_kind

X11, WIN32, WAYLAND, WEB = "X11", "Win32", "Wayland", "the web (WebGL and the browser's key events)"
DEBIAN_PACKAGE = "Debian 12's package libglut3.12"
DEBIAN_SOURCE = "Debian 12's source package 3.4.0-1, built here with MinGW-w64"
# The release Debian 12 ships, which the desktops' columns run.
DEBIAN_RELEASE = "3.4.0"


@dataclasses.dataclass(frozen=True)
class Glut:
    """A column's GLUT: its release, where it came from, the backend it
    runs on, and the column of the same desktop with Debian's 3.4.0 (the
    column itself there)."""

    release: str
    source: str
    backend: str
    desktop: str
    # The browser a web column ran in, with its version.
    browser: str = ""

    def as_json(self):
        return {name: value for name, value in dataclasses.asdict(self).items()
                if value or name != "browser"}


# The original GLUT's "release": its author's last tree, which freeglut's
# releases came after.
ORIGINAL = "original"
ORIGINAL_COMMIT = "8cd96cb"


# Emscripten's GLUT, a JavaScript library of its own, is named for
# Emscripten's release: "emscripten-3.1.6".
EMSCRIPTEN = "emscripten-"


def release_key(release):
    """Releases in order: the original GLUT first, 2.8.1 before 3.0.0,
    master, then Emscripten's."""
    if release == ORIGINAL:
        return [-1]
    if release.startswith(EMSCRIPTEN):
        return [1 << 31]
    return [int(n) for n in release.split(".")] if release[0].isdigit() else [1 << 30]


def implementation(release):
    """The GLUT a release is of, as people name it."""
    if release == ORIGINAL:
        return "the original GLUT"
    if release.startswith(EMSCRIPTEN):
        return "Emscripten %s's GLUT" % release[len(EMSCRIPTEN):]
    return "freeglut " + release


def repeat_switch(release):
    """Whether a release's GLUT has glutIgnoreKeyRepeat, which F1 calls."""
    return not release.startswith(EMSCRIPTEN)


@functools.lru_cache(maxsize=None)
def debian_version(package):
    """The upstream part of an installed Debian package's version."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                          capture_output=True, text=True, timeout=30, check=True)
    version = done.stdout.split(":")[-1]
    return version.split("~")[0].split("-")[0].split("+")[0].removesuffix("esr")


def web_glut(column):
    """A web column's GLUT: Emscripten's, as this machine has it, and its
    browser."""
    emscripten = debian_version("emscripten")
    desktop = DESKTOPS[column]
    browser = "%s %s" % (desktop.product, debian_version(desktop.package))
    if desktop.engine:
        browser += " (%s %s)" % (desktop.engine[0], debian_version(desktop.engine[1]))
    return Glut(EMSCRIPTEN + emscripten,
                "Debian 12's emscripten %s: its GLUT (library_glut.js), with vostrel "
                "built here by em++" % emscripten, WEB, column, browser)


def upstream(release, windows=False):
    if release == ORIGINAL:
        tag = ("the original GLUT, Mark Kilgard's: its author's repository at commit %s "
               "(its last), %s" % (ORIGINAL_COMMIT, "glut32.dll" if windows
                                   else "the X11 library libglut.so.3"))
    elif release == "master":
        tag = "upstream's master of 2026-08-17 (be9bf3b19c39)"
    else:
        tag = "upstream's release tag v%s" % release
    return tag + (", built here with MinGW-w64" if windows else ", built here")


# The release columns, by desktop column: the releases a user may have.
# Debian 11's 2.8.1 comes from its source package.
RELEASES = {"x11": (ORIGINAL, "2.8.1", "3.0.0", "3.2.2", "3.6.0", "3.8.0", "master"),
            "wine": (ORIGINAL, "3.0.0", "3.8.0")}
SOURCES = {"2.8.1": "Debian 11's source package 2.8.1-6, built here"}


# The Wayland desktops, and the release whose Wayland build they run.
NATIVE = ("sway", "mutter", "gnome-wayland", "weston", "plasma-wayland")
NATIVE_RELEASE = "3.8.0"


def release_columns():
    """{column: Glut} of every release column, the native ones last."""
    found = {}
    for desktop, releases in RELEASES.items():
        windows = desktop == "wine"
        for release in releases:
            found["%s-%s" % (desktop, release)] = Glut(
                release, SOURCES.get(release) or upstream(release, windows),
                WIN32 if windows else X11, desktop)
    for desktop in NATIVE:
        found[desktop + "-native"] = Glut(
            NATIVE_RELEASE, upstream(NATIVE_RELEASE) + " with its Wayland backend "
            "(FREEGLUT_WAYLAND)", WAYLAND, desktop)
    return found


def glut_of(column):
    """The Glut of a column."""
    if column in release_columns():
        return release_columns()[column]
    if column.startswith("wine"):
        return Glut(DEBIAN_RELEASE, DEBIAN_SOURCE, WIN32, column)
    if column in of_kind("web"):
        return web_glut(column)
    return Glut(DEBIAN_RELEASE, DEBIAN_PACKAGE, X11, column)


def desktop_column(column):
    """The column of the same desktop with Debian's 3.4.0."""
    return glut_of(column).desktop


def programs(column):
    """The variables that point the desktop at the column's builds of
    vostrel and the probe (none for the build's own): they are in the
    release's folder of VOSTREL_RELEASES_DIR, as tests/releases lays them
    out."""
    if column not in release_columns():
        return {}
    glut = glut_of(column)
    where = os.path.join(os.environ["VOSTREL_RELEASES_DIR"], glut.release)
    if glut.release == ORIGINAL:  # tests/releases/original's layout
        if glut.backend == WIN32:
            return {"VOSTREL_WINDOWS_DIR": os.path.join(where, "win32", "vostrel"),
                    "VOSTREL_GLUT_DLL_DIR": os.path.join(where, "win32", "glut")}
        return {"VOSTREL_PROGRAM": os.path.join(where, "x11", "vostrel", "vostrel"),
                "VOSTREL_PROBE": os.path.join(where, "x11", "vostrel", "glut_probe")}
    if glut.backend == WAYLAND:
        where = os.path.join(where, "wayland-vostrel")
        return {"VOSTREL_PROGRAM": os.path.join(where, "vostrel"),
                "VOSTREL_PROBE": os.path.join(where, "glut_probe")}
    if glut.backend == WIN32:
        return {"VOSTREL_WINDOWS_DIR": os.path.join(where, "windows-vostrel"),
                "VOSTREL_GLUT_DLL_DIR": os.path.join(where, "windows-prefix", "bin")}
    return {"VOSTREL_PROGRAM": os.path.join(where, "vostrel", "vostrel"),
            "VOSTREL_PROBE": os.path.join(where, "vostrel", "glut_probe")}
