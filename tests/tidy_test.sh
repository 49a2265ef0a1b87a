#!/usr/bin/env bash
# clang-tidy, as the build runs it (CMAKE_CXX_CLANG_TIDY) with the checks of
# .clang-tidy, fails on a finding and passes code that has none in silence:
# the build stops on a finding only because clang-tidy's status says so.
#
#   tidy_test.sh SOURCE_DIR TIDY_COMMAND...
set -u
source "$(dirname "$0")/common.sh"

source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# clang-tidy reads the .clang-tidy of the file's folder or the nearest above it
cp "$source_dir/.clang-tidy" "$work/"

cat >"$work/clean.cpp" <<'EOF'
int pick(int value)
{
    if (value > 0) {
        return 1;
    }
    return 0;
}
EOF
# the same without the braces, which .clang-tidy asks for
cat >"$work/finding.cpp" <<'EOF'
int pick(int value)
{
    if (value > 0)
        return 1;
    return 0;
}
EOF

"$@" "$work/clean.cpp" -- -std=c++17 >"$work/clean.out" 2>"$work/clean.err" \
    || fail "clang-tidy fails code that has no finding: $(cat "$work/clean.out" "$work/clean.err")"
[ ! -s "$work/clean.out" ] || fail "clang-tidy printed, for code with no finding: $(cat "$work/clean.out")"

"$@" "$work/finding.cpp" -- -std=c++17 >"$work/finding.out" 2>"$work/finding.err" \
    && fail "clang-tidy passes a finding, which the build would then let through: $(cat "$work/finding.out")"
grep -q 'readability-braces-around-statements' "$work/finding.out" \
    || fail "clang-tidy failed without naming the finding: $(cat "$work/finding.out" "$work/finding.err")"
printf 'ok: clang-tidy fails a finding and passes clean code in silence\n'
