#!/bin/sh
# Runs one command of the bench by hand, as CTest runs it: with the programs
# of the build in build-test/ (sh scripts/test.sh, or cmake --build
# build-test, makes them), from the top of the clone, in a run of its own that
# stops whatever it started. Settings such as VOSTREL_DESKTOP go before the
# command:
#   sh scripts/bench.sh VOSTREL_DESKTOP=sway python3 -m unittest -v tests.e2e.test_desktop.Presses
set -eu
cd "$(dirname "$0")/.."
if [ ! -f build-test/bench.env ]; then
    echo "vostrel: no build in build-test/; make it with: sh scripts/test.sh" >&2
    exit 1
fi
set -a
for env in build-test/bench.env build-test/bench-windows.env; do
    [ -f "$env" ] && . "./$env"
done
set +a
export PYTHONPATH="$PWD" PYTHONDONTWRITEBYTECODE=1
exec python3 -m desktops.isolated -- env "$@"
