#!/bin/sh
# The key atlas: builds vostrel (and vostrel.exe for Wine), types every row
# of atlas/rows.py on every desktop into vostrel and into the bench's GLUT
# probe, and rewrites docs/keys.json and
# what is drawn from it: docs/keys.md, a page of tables per layout
# (docs/keys/*.md), the keyboard pictures docs/keys-*.svg and the page
# docs/index.html with its data (docs/atlas/*.js).
#   sh scripts/atlas.sh                      every desktop
#   sh scripts/atlas.sh --desktop sway       one (again for more); the other columns are kept
#   sh scripts/atlas.sh --desktop x11-2.8.1  a release column: x11 with freeglut 2.8.1
#   sh scripts/atlas.sh --jobs 4             four desktops side by side
#   sh scripts/atlas.sh render               only redraw docs/ from docs/keys.json, and
#                                            copy the page's programs from the web build
#   sh scripts/atlas.sh screenshot           docs/page.png: the page in headless Chromium
#   sh scripts/atlas.sh replay [COLUMN...]   type every row again on every column (or
#                                            these) and compare: ctest -L atlas types only
#                                            a part of the sweeps of the other layouts
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
need_packages $BUILD_PACKAGES $TEST_PACKAGES

export PYTHONDONTWRITEBYTECODE=1
if [ "${1:-}" = screenshot ]; then
    # Debian's python3-selenium is only in its own python3's path: the first
    # python3 on PATH, then on the system's PATH, that has it (as
    # desktops.processes.python_with finds one).
    selenium_python=$(python3 -c 'from desktops.processes import python_with
print(python_with("selenium"))')
    # Through isolated.py, so that no browser process outlives it.
    exec python3 -m desktops.isolated -- "$selenium_python" -m tests.browser.screenshot
fi
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-test --parallel
if [ -f build-test/bench-windows.env ]; then
    # The Wine prefix and the locales the Windows tests make.
    (cd build-test && ctest -R '^windows[.](wine-prefix|locales)$' --output-on-failure >/dev/null)
fi
set -a
for env in build-test/bench.env build-test/bench-windows.env; do
    [ -f "$env" ] && . "./$env"
done
set +a
if [ "${1:-}" = render ]; then
    exec python3 -m atlas render
fi
if [ "${1:-}" = replay ]; then
    shift
    status=0
    for column in ${*:-$(python3 -m atlas.columns | cut -d, -f2)}; do
        VOSTREL_ATLAS_COLUMN=$column VOSTREL_ATLAS_REPLAY=all python3 -m desktops.isolated -- \
            python3 -m unittest -v tests.atlas.test_atlas.Replay || status=1
    done
    exit $status
fi
python3 -m atlas measure "$@"
echo "docs/keys.json and the pages and pictures drawn from it rewritten; check them with: cd build-test && ctest -L 'atlas|browser'"
