#!/bin/sh
# Runs the whole suite N times in a row (default 5): first the test command
# (scripts/test.sh, which installs and builds), then ctest again in its
# build tree. Says how many runs were green, and whether any run left a
# process, a run directory or a stale X lock behind.
#
#   sh scripts/soak.sh [N] [--cores LIST] [--parallel P] [--load]
#
# --cores pins every run to those cores (taskset -c LIST, for example 0,1
# for a small laptop); --parallel sets ctest's parallelism for the runs
# after the first (default: as the test command has it, scripts/jobs.sh).
# --load keeps the other cores busy while the runs go, as other work on a
# laptop does: stress-ng with a CPU worker on each and workers that write
# and sync files. The log of each run is kept in build-test/soak/.
set -eu
cd "$(dirname "$0")/.."
runs=5 cores="" parallel="" load=""
usage="usage: sh scripts/soak.sh [N] [--cores LIST] [--parallel P] [--load]"
while [ $# -gt 0 ]; do
    case "$1" in
        --cores) cores="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        --load) load=yes; shift ;;
        [0-9]*) runs="$1"; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

pin=""
[ -n "$cores" ] && pin="taskset -c $cores"
[ -n "$parallel" ] || parallel=$($pin sh scripts/jobs.sh)

logs=build-test/soak
mkdir -p "$logs"

if [ -n "$load" ]; then
    if [ -z "$cores" ]; then
        echo "soak: --load needs --cores: the load runs on the cores the runs do not" >&2
        exit 2
    fi
    # The cores this process may use, less those of the runs.
    others=$(python3 -c 'import os, sys
pinned = set()
for part in sys.argv[1].split(","):
    first, _, last = part.partition("-")
    pinned.update(range(int(first), int(last or first) + 1))
print(",".join(map(str, sorted(os.sched_getaffinity(0) - pinned))))' "$cores")
    if [ -z "$others" ]; then
        echo "soak: no core is left beside $cores for the load" >&2
        exit 2
    fi
    . scripts/packages.sh
    need_packages stress-ng
    workers=$(echo "$others" | tr ',' '\n' | wc -l)
    mkdir -p "$logs/load"
    # stress-ng ends its workers and removes its files when it is stopped.
    taskset -c "$others" stress-ng --cpu "$workers" --hdd 2 --hdd-bytes 64M --io 1 \
        --temp-path "$logs/load" --timeout 0 >"$logs/load.log" 2>&1 &
    load_pid=$!
    trap 'kill "$load_pid" 2>/dev/null; { wait "$load_pid" || true; } 2>/dev/null; rm -rf "$logs/load"' EXIT
    trap 'exit 130' INT TERM
    echo "soak: a load of $workers CPU workers and 3 I/O workers on cores $others"
fi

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
