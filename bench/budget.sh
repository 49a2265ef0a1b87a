#!/usr/bin/env bash
# Prints the start-up budget NAME (instructions, faults) of bench/budgets.txt
# for the machine's Debian release, whose toolchain and C library the
# host's release is built with: a count holds for one of them alone.
#
#   budget.sh NAME
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=cmake/host.sh
source "$here/../cmake/host.sh"
suite=$(host_release VERSION_CODENAME) || exit 1
budget=$(awk -v name="$1" -v suite="$suite" '$1 == name && $2 == suite { print $3 }' "$here/budgets.txt")
[ -n "$budget" ] || {
    echo "basel: budgets: bench/budgets.txt gives no $1 budget for Debian's $suite: measure it (doc/performance.md)" >&2
    exit 1
}
echo "$budget"
