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
# Win32 built for 32-bit Windows (i686), run under 32-bit Wine: a build, no
# column of its own.
WIN32_X86 = "Win32 x86"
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


# The bench's GLUTs, one record each, in order: the original GLUT, which
# freeglut's releases came after, the releases (master after the tagged
# ones), then Emscripten's. tests/releases builds each for its platforms
# from its source (`python3 -m atlas.gluts` lists them for CMake), and the
# atlas gives each a column per platform of `columns`.
@dataclasses.dataclass(frozen=True)
class GlutRecord:
    """One GLUT: its name in columns and VOSTREL_GLUT_RELEASE, its name as
    people say it, where its source comes from, what is built of it and what
    was measured of it."""

    release: str
    label: str
    # Where its source came from, as the atlas's columns say it.
    origin: str
    # Its tarball: the setting naming the folder it is in, NAME-VERSION.tar.xz
    # there (its top folder NAME-VERSION), and the SHA-256 it must have.
    tarball: tuple = ()
    # Or Debian's source package: (suite, version), no suite for the
    # machine's own (the Windows tests' source, tests/windows).
    debian: tuple = ()
    # The platforms tests/releases builds it for, and those of them with an
    # atlas column of their own (a release of the desktops' own has none).
    builds: tuple = ()
    columns: tuple = ()
    # How its library is built: freeglut's CMake, "autotools", or the
    # project of its folder in tests/releases (its release's name), with
    # that folder's patches/*.patch.
    recipe: str = "cmake"
    # Its library as the column names it, by platform.
    libraries: tuple = ()
    # Whether it has glutIgnoreKeyRepeat, which F1 calls.
    repeat_switch: bool = True
    # The platforms where how many of a held key's repeats come through
    # while they are ignored is a matter of timing. The original GLUT's X11
    # library ignores a repeat by its KeyRelease and KeyPress pair, when the
    # press is queued already and has the release's time (glut_event.c):
    # measured on the bare server, 22 and 20 of 23 in 6 s held on an idle
    # machine, none of 4 in 1.5 s on two busy cores.
    repeats_by_chance: tuple = ()
    # The platforms whose column types the keys of every layout, as x11
    # does, not only the layouts every desktop types.
    sweeps: tuple = ()
    # Its builds whose cells are those of its columns on a platform, each
    # checked on every run by the twin check atlas.COLUMN.NAME (the column's
    # cells typed into it): (platform, NAME, the build in words), as
    # (WIN32, "x86", "its 32-bit build").
    twins: tuple = ()

    def source(self, backend):
        """Where a column's GLUT came from, for a build on the backend."""
        library = dict(self.libraries).get(backend)
        how = {WIN32: " with MinGW-w64", WAYLAND: " with its Wayland backend (FREEGLUT_WAYLAND)"}
        return "%s%s, built here%s" % (self.origin, ", " + library if library else "",
                                       how.get(backend, ""))


FREEGLUT_SOURCES, GLUT_SOURCES = "VOSTREL_FREEGLUT_SOURCES", "VOSTREL_GLUT_SOURCES"


def freeglut(release, sha256="", version=None, origin=None, **fields):
    """A freeglut release's record: upstream's tag's tarball unless said."""
    return GlutRecord(
        release, "freeglut " + release, origin or "upstream's release tag v" + release,
        tarball=(FREEGLUT_SOURCES, "freeglut", version or release, sha256) if sha256 else (),
        **fields)


# A GLUT's 32-bit Windows build, checked against its Win32 columns.
X86 = (WIN32, "x86", "its 32-bit build (i686, under 32-bit Wine)")

# The original GLUT's "release": its author's last tree.
ORIGINAL_COMMIT = "8cd96cb"
GLUTS = (
    GlutRecord(
        "original", "the original GLUT",
        "the original GLUT, Mark Kilgard's: its author's repository at commit %s (its last)"
        % ORIGINAL_COMMIT,
        tarball=(GLUT_SOURCES, "glut", ORIGINAL_COMMIT,
                 "2e72867497573f3bd4344c3764c01a15a2fae6c8c3f0c46dae4476537d35e1f6"),
        builds=(X11, WIN32, WIN32_X86), columns=(X11, WIN32), recipe="original",
        libraries=((X11, "the X11 library libglut.so.3"), (WIN32, "glut32.dll")),
        repeats_by_chance=(X11,), sweeps=(X11,), twins=(X86,)),
    freeglut("2.8.1", origin="Debian 11's source package 2.8.1-6", debian=("bullseye", "2.8.1-6"),
             builds=(X11,), columns=(X11,), recipe="autotools", sweeps=(X11,)),
    freeglut("3.0.0", "59230ceec3ac65f21dc251de8f1040fddbd85f3476f019a1291e84b62c5d01f9",
             builds=(X11, WIN32, WIN32_X86), columns=(X11, WIN32), twins=(X86,)),
    freeglut("3.2.2", "1820a6e5121e768c9efa0d676b5b52305cf00cc32abe1e3bf15cb7df1bbc7860",
             builds=(X11,), columns=(X11,)),
    # Debian 12's, which the desktops' own columns run: its Windows builds,
    # 64-bit and 32-bit, are tests/windows's.
    freeglut("3.4.0", debian=("", "3.4.0-1"), builds=(X11,), twins=(X86,)),
    freeglut("3.6.0", "9f8ac99db075026f1c9824c2af0bac0311f745f80dbb72603d35e6c3ef1202f4",
             builds=(X11,), columns=(X11,)),
    freeglut("3.8.0", "c63aa037fec99bb02883056ca38481e6cf05a35789216e45d51355dc3e80475f",
             builds=(X11, WIN32, WIN32_X86, WAYLAND), columns=(X11, WIN32, WAYLAND),
             sweeps=(X11,), twins=(X86,)),
    freeglut("master", "20349cbb3d302753589bcfba1c500f74ee034d26205b41c827d69b61e6c6cfa8",
             version="master-20260817", origin="upstream's master of 2026-08-17 (be9bf3b19c39)",
             builds=(X11, WAYLAND), columns=(X11,)),
    # A JavaScript library of its own, named for Emscripten's release:
    # "emscripten-3.1.6".
    GlutRecord("emscripten", "Emscripten %s's GLUT", "Debian 12's emscripten",
               repeat_switch=False),
)
ORIGINAL = GLUTS[0].release
EMSCRIPTEN = GLUTS[-1].release + "-"


def record(release):
    """The record of a release's GLUT."""
    named = {glut.release: glut for glut in GLUTS}
    return named.get(release) or named[release.split("-")[0]]


def release_key(release):
    """Releases in the order of their records."""
    return GLUTS.index(record(release))


def implementation(release):
    """The GLUT a release is of, as people name it."""
    label = record(release).label
    return label % release.split("-", 1)[1] if "%s" in label else label


def repeat_switch(release):
    """Whether a release's GLUT has glutIgnoreKeyRepeat, which F1 calls."""
    return record(release).repeat_switch


def twins(release, backend):
    """(NAME, the build in words) of each twin of a release's columns on the
    backend: a build whose cells are theirs, checked by atlas.COLUMN.NAME."""
    return [(name, words) for platform, name, words in record(release).twins
            if platform == backend]


def repeats_by_chance(release, backend):
    """Whether how many repeats of a held key come through while they are
    ignored is a matter of timing, with the release on the backend."""
    return backend in record(release).repeats_by_chance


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


# The Wayland desktops, on which the release with Wayland columns runs
# natively: sway-native.
NATIVE = ("sway", "mutter", "gnome-wayland", "weston", "plasma-wayland")
# The desktops of a release's X11 and Win32 columns: x11-3.8.0, wine-3.8.0.
COLUMN_DESKTOPS = {X11: ("x11",), WIN32: ("wine",), WAYLAND: NATIVE}


def column_name(desktop, glut):
    """A release column's name: its desktop's and its release's, or for a
    Wayland build its desktop's and "native"."""
    return "%s-%s" % (desktop, "native" if desktop in NATIVE else glut.release)


def release_columns():
    """{column: Glut} of every release column, the X11 ones first, the
    native ones last."""
    return {column_name(desktop, glut): Glut(glut.release, glut.source(backend), backend, desktop)
            for backend in (X11, WIN32, WAYLAND) for glut in GLUTS if backend in glut.columns
            for desktop in COLUMN_DESKTOPS[backend]}


def sweeping_columns():
    """The release columns that type the keys of every layout."""
    return tuple(column for column, glut in release_columns().items()
                 if glut.backend in record(glut.release).sweeps)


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
    if glut.backend == WIN32:
        return {"VOSTREL_WINDOWS_DIR": os.path.join(where, "windows-vostrel"),
                "VOSTREL_GLUT_DLL_DIR": os.path.join(where, "windows-prefix", "bin")}
    where = os.path.join(where, "wayland-vostrel" if glut.backend == WAYLAND else "vostrel")
    return {"VOSTREL_PROGRAM": os.path.join(where, "vostrel"),
            "VOSTREL_PROBE": os.path.join(where, "glut_probe")}


def cmake_lines():
    """One line per GLUT that tests/releases builds: its release, label,
    tarball's setting, name, version and SHA-256, Debian's suite and
    version, its recipe and the platforms it is built for, comma-separated
    (the platforms by spaces)."""
    platforms = {X11: "x11", WIN32: "win32", WIN32_X86: "win32_x86", WAYLAND: "wayland"}
    return [",".join((glut.release, glut.label, *(glut.tarball or ("",) * 4),
                      *(glut.debian or ("", "")), glut.recipe,
                      " ".join(platforms[b] for b in glut.builds)))
            for glut in GLUTS if glut.builds]


if __name__ == "__main__":
    print("\n".join(cmake_lines()))
