#!/bin/sh
# How many tests the test command runs at once on the cores it may use.
# Most tests wait on a desktop rather than compute: five at a time for each
# core (on two cores, three at a time kept them 38% busy, and its tests took
# 13 min; one at a time per core took 21 min of an older suite), and no more
# than 16, as many as have been run side by side. The desktops that need
# more than one core say so (CTest's PROCESSORS), and the Wine tests take
# turns.
jobs=$((5 * $(nproc)))
[ "$jobs" -le 16 ] || jobs=16
echo "$jobs"
