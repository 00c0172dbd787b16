#!/bin/sh
# How many tests the test command runs at once on the cores it may use.
# Most tests wait on a desktop rather than compute: six at a time for each
# core (on two cores, three at a time kept them 38% busy, and its tests took
# 13 min; five at a time, 57%, and 9 min of an older suite; one at a time per
# core took 21 min of an older still), and no more than 16, as many as have
# been run side by side. The desktops that need
# more than one core say so (CTest's PROCESSORS), and the Wine tests take
# turns.
jobs=$((6 * $(nproc)))
[ "$jobs" -le 16 ] || jobs=16
echo "$jobs"
