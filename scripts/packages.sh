# Sourced by the other scripts: installs the Debian packages that are missing,
# as root or through sudo; otherwise names them and stops.

need_packages() {
    missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0

    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "vostrel: these Debian packages are missing:$missing" >&2
        echo "vostrel: install them as root (apt-get install$missing) and run this again." >&2
        exit 1
    fi
    echo "vostrel: installing$missing"
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
}

# What building the program needs. freeglut's CMake package names the Xi and
# Xxf86vm libraries, whose development files libglut-dev does not pull in.
BUILD_PACKAGES="cmake make g++ libglut-dev libxi-dev libxxf86vm-dev"

# What the tests need besides: the desktops they start, the tools that type
# into them, Wine and MinGW-w64 for the Windows build, the browser that opens
# the atlas's page, and the hygiene checks.
TEST_PACKAGES="libgtest-dev python3 \
    xvfb xdotool x11-utils x11-xserver-utils x11-xkb-utils strace dbus python3-gi \
    fonts-dejavu-core openbox kwin-x11 kwin-style-breeze xfwm4 i3-wm \
    sway xwayland mutter gnome-shell weston freerdp2-x11 openssl \
    kwin-wayland plasma-wayland-protocols libwayland-dev libxkbcommon-dev pkg-config \
    g++-mingw-w64-x86-64 wine64 \
    chromium chromium-driver python3-selenium \
    clang-format clang-tidy dpkg-dev file man-db lintian"
