#!/bin/sh
# Builds vostrel and runs every test: unit, end-to-end on a private X server,
# and the Windows build under Wine.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES libgtest-dev python3 \
    xvfb xdotool x11-utils strace \
    g++-mingw-w64-x86-64 wine64

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release
cmake --build build-test --parallel
cd build-test
ctest --output-on-failure --parallel 4
