#!/usr/bin/env bash
# Proves a start-up counter against programs of known cost: LOADED costs N
# more than BASE (N fresh pages written, or N rounds of a loop of more than
# one instruction each), so the counter must report at least N more for it.
# A counter that reads the wrong field, or counts only part of the process,
# fails here.
#
#   counter_test.sh COUNTER BASE LOADED N
#
# COUNTER is a command that prints its count as the last number of its line.
set -u
counter=$1 base=$2 loaded=$3 n=$4

count() {
    local line
    line=$("$counter" "$1") || { echo "FAIL: $counter $1 failed: $line"; exit 1; }
    grep -oE '[0-9]+$' <<<"$line" | tail -n 1
}
without=$(count "$base")
with=$(count "$loaded")
[ -n "$without" ] && [ -n "$with" ] || { echo "FAIL: $counter printed no count"; exit 1; }
if [ $((with - without)) -lt "$n" ]; then
    echo "FAIL: $counter counts $with for $(basename "$loaded") and $without for $(basename "$base"): less than $n apart"
    exit 1
fi
echo "ok: $counter counts $((with - without)) more for $(basename "$loaded"), at least $n"
