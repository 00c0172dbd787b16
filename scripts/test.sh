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
ctest --output-on-failure --parallel "$(sh ../scripts/jobs.sh)"
