#!/usr/bin/env bash
# Prints the Debian packages that the named workflows need, one a line, as
# .ci/debian-packages.txt declares them and, for a target's workflows (the
# one of its name and its release), the columns packages and
# kernel_packages of its row of cmake/targets.txt; @GCC@ in a name is the
# major version of the machine's g++, @LLVM@ the LLVM release the Arm64
# Windows toolchain is built with (cmake/mingw-arm64-toolchain.sh). With --beyond-common, leaves out those
# of the first line of .ci/debian-packages.txt, which every workflow needs.
#
#   .ci/debian-packages.sh [--beyond-common] WORKFLOW...
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=cmake/host.sh
source ../cmake/host.sh
# shellcheck source=cmake/targets.sh
source ../cmake/targets.sh
skip_first=0
if [ "${1:-}" = --beyond-common ]; then
    skip_first=1
    shift
fi
table=$(target_rows target release packages kernel_packages) || exit 1
{
    while IFS=: read -r pattern needs; do
        case $pattern in '#'* | '') continue ;; esac
        if [ "$skip_first" = 1 ]; then
            skip_first=0
            continue
        fi
        for workflow in "$@"; do
            # shellcheck disable=SC2053 # the pattern is meant to match
            if [[ $workflow == $pattern ]]; then
                printf '%s\n' $needs
                break
            fi
        done
    done <debian-packages.txt
    while read -r target release packages kernel; do
        for workflow in "$@"; do
            if [ "$workflow" = "$target" ] || [ "$workflow" = "$release" ]; then
                [ "$packages" = - ] || tr , '\n' <<<"$packages"
            fi
            if [ "$workflow" = "$release" ] && [ "$kernel" != - ]; then
                tr , '\n' <<<"$kernel"
            fi
        done
    done <<<"$table"
} | {
    listed=$(sort -u)
    if [[ $listed == *@GCC@* ]]; then
        gcc=$(host_gcc_major g++) || exit 1
        listed=${listed//@GCC@/$gcc}
    fi
    if [[ $listed == *@LLVM@* ]]; then
        llvm=$(bash ../cmake/mingw-arm64-toolchain.sh --llvm-release) || exit 1
        listed=${listed//@LLVM@/$llvm}
    fi
    [ -z "$listed" ] && exit 0
    # what apt-get is handed: names of packages, each with an architecture at most
    if bad=$(grep -vxE '[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?' <<<"$listed"); then
        echo "basel: not the names of Debian packages: $(tr '\n' ' ' <<<"$bad")" >&2
        exit 1
    fi
    printf '%s\n' "$listed" | sort -u
}
