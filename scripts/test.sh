#!/bin/sh
# Builds vostrel and runs every test: unit (also under ASan and UBSan),
# end-to-end on every desktop the bench starts (a bare X server, X window
# managers, Wayland compositors through Xwayland), the Windows builds under
# Wine (on the stand-in and on freeglut built from Debian's source), the key
# atlas's replay, and the hygiene checks (formatting, clang-tidy, hardening,
# install and package).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES $TEST_PACKAGES

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release
cmake --build build-test --parallel
cd build-test
jobs=$(sh ../scripts/jobs.sh)
# First the tests that take a minute and catch most mistakes: the handlers,
# and the real program on a bare X server and under openbox. Only when they
# pass do the other desktops, Wine, the atlas and the hygiene checks run.
if ! ctest --output-on-failure --parallel "$jobs" --label-regex '^(unit|e2e)$'; then
    echo "vostrel: the unit or e2e tests failed (above); the other tests were not run" >&2
    exit 1
fi
ctest --output-on-failure --parallel "$jobs" --label-exclude '^(unit|e2e)$'
