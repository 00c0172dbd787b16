#!/bin/sh
# The key atlas: builds vostrel (and vostrel.exe for Wine), types every row
# of tests/atlas/rows.py on every desktop, and rewrites docs/keys.json,
# docs/keys.md and the keyboard pictures docs/keys-*.svg.
#   sh scripts/atlas.sh                      every desktop
#   sh scripts/atlas.sh --desktop sway       one (again for more); the other columns are kept
#   sh scripts/atlas.sh render               only redraw docs/ from docs/keys.json
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES $TEST_PACKAGES

if [ "${1:-}" = render ]; then
    exec python3 tests/atlas/atlas.py render
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-test --parallel
if [ -f build-test/atlas-windows.env ]; then
    # The Wine prefix the Windows tests make.
    (cd build-test && ctest -R '^windows[.]wine-prefix$' --output-on-failure >/dev/null)
fi
set -a
for env in build-test/atlas.env build-test/atlas-windows.env; do
    [ -f "$env" ] && . "./$env"
done
set +a
PYTHONPATH=tests/e2e PYTHONDONTWRITEBYTECODE=1 python3 tests/atlas/atlas.py measure "$@"
echo "docs/keys.json, docs/keys.md and docs/keys-*.svg rewritten; check them with: cd build-test && ctest -L atlas"
