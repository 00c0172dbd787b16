#!/bin/sh
# How many tests the test command runs at once on the cores it may use.
# Most tests wait on a desktop rather than compute: three at a time for each
# core (on two cores a passing run took 21 min one at a time per core and
# under 10 min three at a time), and no more than 16, as many as have been
# run side by side. The desktops that need more than one core say so
# (CTest's PROCESSORS), and the Wine tests take turns.
jobs=$((3 * $(nproc)))
[ "$jobs" -le 16 ] || jobs=16
echo "$jobs"
