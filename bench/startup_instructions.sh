#!/usr/bin/env bash
# Counts the instructions of one whole run of the program with callgrind, in
# an empty environment so that the figure repeats from machine to machine.
#
#   startup_instructions.sh EXE [BUDGET]
#
# Prints the count; with BUDGET, exits 1 when the count is over it.
set -eu
exe=$1
budget=${2:-}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" "$exe" >/dev/null
count=$(sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$log")
[ -n "$count" ] || { cat "$log"; exit 1; }

echo "instructions for the whole process: $count${budget:+ (budget $budget)}"
if [ -n "$budget" ] && [ "$count" -gt "$budget" ]; then
    echo "over budget"
    exit 1
fi
