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
    add_architectures $missing || exit 1
    apt_get_update || exit 1
    apt_get install -y -q $missing
}

# A package named for another architecture (wine32:i386) needs that
# architecture in dpkg's list before apt-get update reads its packages.
add_architectures() {
    for package in "$@"; do
        case "$package" in
        *:*)
            arch=${package#*:}
            if [ "$arch" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                echo "vostrel: adding the $arch architecture to dpkg's (dpkg --add-architecture $arch)"
                $as_root dpkg --add-architecture "$arch" || return 1
            fi
            ;;
        esac
    done
}

# Another apt (a laptop's unattended upgrades) may hold apt's locks. apt
# waits for dpkg's lock itself, up to APT_LOCK_WAIT seconds; apt-get update,
# which takes the package lists' lock, fails at once, so it is tried again
# until the lock is free or that time is up.
APT_LOCK_WAIT=600

apt_get() {
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT "$@"
}

apt_get_update() {
    waited=0
    while ! said=$(apt_get update -q 2>&1); do
        case "$said" in
        *"Could not get lock"*) ;;
        *) printf '%s\n' "$said" >&2; return 1 ;;
        esac
        if [ "$waited" -ge "$APT_LOCK_WAIT" ]; then
            printf '%s\n' "$said" >&2
            return 1
        fi
        if [ "$waited" -eq 0 ]; then
            echo "vostrel: another apt holds the package lists; waiting up to $APT_LOCK_WAIT s"
        fi
        sleep 2
        waited=$((waited + 2))
    done
    printf '%s\n' "$said"
}

# What building the program needs. freeglut's CMake package names the Xi and
# Xxf86vm libraries, whose development files libglut-dev does not pull in.
BUILD_PACKAGES="cmake make g++ libglut-dev libxi-dev libxxf86vm-dev"

# What the tests need besides: the desktops they start, the tools that type
# into them, Wine and MinGW-w64 for the Windows builds, 64-bit and 32-bit
# (and the locales' sources), the browser that opens
# the atlas's page, and the hygiene checks; and for freeglut's releases built
# from source, XRandR's headers, which freeglut uses where it finds them, and
# EGL's, which its Wayland build needs (with Wayland's and xkbcommon's); for
# the original GLUT, Xmu's and GLU's headers, and patch for its fixes; and
# Emscripten with the three browsers its builds run in.
TEST_PACKAGES="libgtest-dev python3 \
    xvfb xdotool x11-utils x11-xserver-utils x11-xkb-utils strace dbus python3-gi \
    fonts-dejavu-core openbox kwin-x11 kwin-style-breeze xfwm4 i3-wm \
    sway xwayland mutter gnome-shell weston freerdp2-x11 openssl \
    kwin-wayland plasma-wayland-protocols libwayland-dev libxkbcommon-dev pkg-config \
    g++-mingw-w64-x86-64 wine64 g++-mingw-w64-i686 wine32:i386 locales libxrandr-dev libegl-dev \
    libxmu-dev libglu1-mesa-dev patch \
    chromium chromium-driver python3-selenium \
    emscripten firefox-esr epiphany-browser webkit2gtk-driver \
    clang-format clang-tidy dpkg-dev file man-db lintian"
