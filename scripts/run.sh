#!/bin/sh
# Builds vostrel and runs it. Arguments go to GLUT (for example -display).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --parallel >/dev/null
exec ./build/vostrel "$@"
