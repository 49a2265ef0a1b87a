#!/usr/bin/env bash
# The README's build from source, as one who only wants the program runs it:
#
#   build_from_source_test.sh SOURCE_DIR CMAKE WORK
#
# in a copy of the source tree that knows no commit (as one built where git
# is absent), `cmake --workflow --preset run` builds the program and prints
# its line, and says nothing of packages, cpack, reproducibility or
# warnings; then `cmake --install build/run --config Release --prefix DIR`
# installs the program, which prints the sum, and its manual page.
set -u
export LC_ALL=C
source "$(dirname "$0")/../../tests/common.sh"

source_dir=$1 cmake=$2 work=$3
rm -rf "$work"
mkdir -p "$work/tree"
# the source's own files: a checkout's tracked ones, or a source archive's
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 \
    && [ "$(git -C "$source_dir" rev-parse --show-toplevel)" = "$(cd "$source_dir" && pwd -P)" ]; then
    (cd "$source_dir" && git ls-files -z | xargs -0 tar -cf - --) | tar -xf - -C "$work/tree" \
        || fail "cannot copy the checkout's files"
else
    tar -cf - -C "$source_dir" --exclude=./build . | tar -xf - -C "$work/tree" || fail "cannot copy the source"
fi
# Without a commit: the copy is no checkout's top, and its
# cmake/source-commit.txt is the unexpanded template a checkout holds.
grep -q '^\$Format:' "$work/tree/cmake/source-commit.txt" \
    || fail "cmake/source-commit.txt names a commit: the copy would not be one that knows none"

(cd "$work/tree" && "$cmake" --workflow --preset run) >"$work/run.log" 2>&1 \
    || fail "cmake --workflow --preset run failed: $(cat "$work/run.log")"
[ "$(tail -n 1 "$work/run.log")" = 1.64483 ] || fail "the run workflow did not end with the sum: $(cat "$work/run.log")"
# the words one who packages needs, and no one else; in what it says, not
# in the paths of the folders it names
said=$(sed "s|$work|WORK|g" "$work/run.log" \
    | grep -inE '(^|[^[:alnum:]_])(packages?|packaging|cpack|reproducib[a-z]*|warning)([^[:alnum:]_]|$)')
[ -z "$said" ] || fail "the run workflow speaks of packages or reproducibility:"$'\n'"$said"
echo "ok: the run workflow builds and runs the program, and says nothing of packages"

prefix=$work/prefix
(cd "$work/tree" && "$cmake" --install build/run --config Release --prefix "$prefix") >"$work/install.log" 2>&1 \
    || fail "cmake --install build/run --config Release failed after the run workflow: $(cat "$work/install.log")"
"$prefix/bin/basel" >"$work/out" || fail "the installed basel failed"
[ "$(hex_of "$work/out")" = "$(expected_stdout_hex Linux)" ] || fail "the installed basel printed $(cat "$work/out")"
gzip -t "$prefix/share/man/man1/basel.1.gz" 2>/dev/null || fail "the install has no manual page share/man/man1/basel.1.gz"
echo "ok: cmake --install after the run workflow installs the program and its manual page"
rm -rf "$work"
