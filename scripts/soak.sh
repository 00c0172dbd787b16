#!/bin/sh
# Runs the whole suite N times in a row (default 5): first the test command
# (scripts/test.sh, which installs and builds), then ctest again in its
# build tree. Says how many runs were green, and whether any run left a
# process, a run directory or a stale X lock behind.
#
#   sh scripts/soak.sh [N] [--cores LIST] [--parallel P]
#
# --cores pins every run to those cores (taskset -c LIST, for example 0,1
# for a small laptop); --parallel sets ctest's parallelism for the runs
# after the first (default: as the test command has it, scripts/jobs.sh). The log of each run is kept in build-test/soak/.
set -eu
cd "$(dirname "$0")/.."
runs=5 cores="" parallel=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cores) cores="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        [0-9]*) runs="$1"; shift ;;
        *) echo "usage: sh scripts/soak.sh [N] [--cores LIST] [--parallel P]" >&2; exit 2 ;;
    esac
done

pin=""
[ -n "$cores" ] && pin="taskset -c $cores"
[ -n "$parallel" ] || parallel=$($pin sh scripts/jobs.sh)

logs=build-test/soak
mkdir -p "$logs"
green=0 red=0
i=1
while [ "$i" -le "$runs" ]; do
    log="$logs/run-$i.log"
    if [ "$i" -eq 1 ]; then
        set -- sh scripts/test.sh
    else
        set -- sh -c 'cd build-test && exec ctest --output-on-failure --parallel "$0"' "$parallel"
    fi
    if $pin "$@" >"$log" 2>&1; then
        result=green green=$((green + 1))
    else
        result=red red=$((red + 1))
    fi
    left=$(python3 -m desktops.isolated --check) || result="$result, left behind: $left"
    echo "soak: run $i of $runs: $result ($(grep -E 'tests passed' "$log" || echo 'no summary'))"
    i=$((i + 1))
done
echo "soak: logs in $logs/"
echo "$green passed, $red failed"
[ "$red" -eq 0 ]
