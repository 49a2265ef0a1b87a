#!/usr/bin/env bash
# Where .clang-tidy's checks take in performance-avoid-endl, our C++ uses no
# std::endl. clang-tidy has that check from version 17 on, and with warnings
# as errors it stops the build there; the older clang-tidy of other hosts does
# not know it, so this holds every host to it.
#
#   endl_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
export LC_ALL=C

source_dir=$1
check=performance-avoid-endl

# The value of Checks: inline, or a folded or literal block of indented lines.
checks=$(awk '
    block && /^[[:space:]]/ { print; next }
    block { exit }
    /^Checks:/ {
        sub(/^Checks:[[:space:]]*/, "")
        if ($0 ~ /^[>|]/) { block = 1; next }
        print
        exit
    }' "$source_dir/.clang-tidy" | tr -d " \t\n'\"")
[ -n "$checks" ] || fail "no Checks in $source_dir/.clang-tidy"

# As clang-tidy reads the globs: the last one that matches the name decides.
enabled=0
IFS=, read -ra globs <<<"$checks"
for glob in "${globs[@]}"; do
    pattern=${glob#-}
    # shellcheck disable=SC2053 # the glob is a pattern, matched as one
    if [[ $check == $pattern ]]; then
        if [ "$pattern" = "$glob" ]; then enabled=1; else enabled=0; fi
    fi
done
if [ "$enabled" = 0 ]; then
    printf 'ok: .clang-tidy does not enable %s\n' "$check"
    exit 0
fi

# Every C++ source the build checks with clang-tidy; comment lines aside.
found=$(find "$source_dir/src" "$source_dir/bench" "$source_dir/tests" -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.cpp.in' \) -exec grep -nwH endl {} + \
    | grep -vE '^[^:]*:[0-9]+:[[:space:]]*//' || true)
[ -z "$found" ] || fail ".clang-tidy enables $check, which fails std::endl (write '\\n' and flush where a flush is meant): $found"
printf 'ok: .clang-tidy enables %s and no source uses std::endl\n' "$check"
