#!/usr/bin/env bash
# Prints the Debian packages that the named workflows need, one a line, as
# .ci/debian-packages.txt declares them, @GCC@ in a name as the major
# version of the machine's g++; with --beyond-common, leaves out those of
# its first line, which every workflow needs.
#
#   .ci/debian-packages.sh [--beyond-common] WORKFLOW...
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=cmake/host.sh
source ../cmake/host.sh
skip_first=0
if [ "${1:-}" = --beyond-common ]; then
    skip_first=1
    shift
fi
while IFS=: read -r pattern needs; do
    case $pattern in '#'* | '') continue ;; esac
    if [ "$skip_first" = 1 ]; then
        skip_first=0
        continue
    fi
    for workflow in "$@"; do
        # shellcheck disable=SC2053 # the pattern is meant to match
        if [[ $workflow == $pattern ]]; then
            if [[ $needs == *@GCC@* ]]; then
                gcc=$(host_gcc_major g++) || exit 1
                needs=${needs//@GCC@/$gcc}
            fi
            printf '%s\n' $needs
            break
        fi
    done
done <debian-packages.txt | sort -u
