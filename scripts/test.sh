#!/bin/sh
# Builds vostrel and runs every test: unit (also under ASan and UBSan),
# end-to-end on a private X server (bare, under openbox, and through
# Xwayland on a headless sway), the Windows builds under Wine (on the
# stand-in and on freeglut built from Debian's source), and the
# hygiene checks (formatting, clang-tidy, hardening, install and package).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES libgtest-dev python3 \
    xvfb xdotool x11-utils x11-xserver-utils strace openbox sway xwayland mutter dbus python3-gi \
    weston freerdp2-x11 openssl x11-xkb-utils \
    kwin-wayland kwin-style-breeze plasma-wayland-protocols libwayland-dev libxkbcommon-dev \
    pkg-config \
    g++-mingw-w64-x86-64 wine64 \
    clang-format clang-tidy dpkg-dev file man-db lintian

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release
cmake --build build-test --parallel
cd build-test
# As many tests at once as there are cores to run them; the desktops that
# need more than one core say so, and take turns on a small machine.
ctest --output-on-failure --parallel "$(nproc)"
