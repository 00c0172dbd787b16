#!/bin/sh
# Builds vostrel and the benchmark's programs, then measures them against
# xev on a private Xvfb. Options go to bench.py (for example --rounds 3).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES libx11-dev libxtst-dev python3 xvfb xdotool x11-utils strace gnuplot-nox

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVOSTREL_BENCH=ON >/dev/null
cmake --build build-bench --parallel >/dev/null
exec python3 -m bench.bench --build-dir build-bench "$@"
