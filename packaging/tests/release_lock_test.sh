#!/usr/bin/env bash
# A configure, build, cpack or ctest started by hand in a build folder that a
# release being made packages from is refused, with the release's pid, and
# writes nothing there; the release's own commands, and those of other build
# folders, go on. In a scratch copy of SOURCE, whose build/release.lock a
# stand-in for packaging/make-release holds as it does (cmake/release-lock.sh).
#
#   release_lock_test.sh SOURCE CMAKE CTEST CPACK GENERATOR CXX
set -u
source "$(dirname "$0")/../../tests/common.sh"

[ $# -eq 6 ] || fail "usage: release_lock_test.sh SOURCE CMAKE CTEST CPACK GENERATOR CXX"
src=$1 cmake=$2 ctest=$3 cpack=$4 generator=$5 cxx=$6
need flock
scratch
export LC_ALL=C
unset BASEL_RELEASE_RUN
# the checkout, but its build folders and git's
tree=$work/checkout
mkdir "$tree"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf - || fail "cannot copy $src"
cd "$tree" || fail "no scratch checkout"
configure() { "$cmake" -S "$tree" -B "$1" -G "$generator" "-DCMAKE_CXX_COMPILER=$cxx"; }
configure build/held >"$work/configure.log" 2>&1 || fail "build/held does not configure: $(cat "$work/configure.log")"

# the release: its run named in the lock, which it holds, and the folders it
# packages from listed, as packaging/make-release takes it
run=20260101T000000Z.1
(
    # shellcheck source=cmake/release-lock.sh
    source cmake/release-lock.sh
    exec {lock_fd}>>"$release_lock"
    release_lock_take "$run" || exit 1
    release_lock_folders build/held build/release
    exec sleep 600
) &
holder=$!
trap 'kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
for ((wait = 0; wait < 100; wait++)); do
    [ "$(sed -n 2p build/release.lock 2>/dev/null)" = build/held ] && break
    sleep 0.1
done
flock -n build/release.lock true && fail "the stand-in release does not hold build/release.lock"

# Each row: the case, BASEL_RELEASE_RUN, the command, and what it must do:
# "refused WHAT", its refusal naming WHAT, or "goes on", with no refusal.
# A refused configure leaves the build to configure again: those come last.
objects() { find build/held -name '*.o' -o -name '*.obj' | head -n 3; }
packages() { find "$work/packages" -mindepth 1 2>/dev/null | head -n 3; }
rows=(
    "build||$cmake --build build/held --config Debug|refused cmake --build"
    "cpack||$cpack --config build/held/CPackConfig.cmake -G TGZ -B $work/packages|refused cpack"
    "ctest||$ctest --test-dir build/held -C Debug -R ^no-such-test\$|refused ctest"
    "run-build|$run|$cmake --build build/held --config Debug --target basel_release_lock|goes on"
    "run-ctest|$run|$ctest --test-dir build/held -C Debug -R ^no-such-test\$|goes on"
    "configure||configure build/held|refused cmake"
    "workflow||$cmake --workflow --preset release|refused cmake"
    "another-run|20260101T000000Z.2|configure build/held|refused cmake"
    "run-configure|$run|configure build/held|goes on"
    "another-folder||configure build/other|goes on"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name token command expected <<<"$row"
    status=0
    (
        [ -z "$token" ] || export BASEL_RELEASE_RUN=$token
        # shellcheck disable=SC2086  # the row's words
        $command
    ) >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
    said="$(cat "$work/$name.out" "$work/$name.err")"
    case $expected in
    refused*)
        what=${expected#refused }
        [ "$status" -ne 0 ] || fail "$name: went on (status 0) while a release holds build/held: $said"
        # ninja passes on what a command says on its standard output
        grep -qF "basel: $what: packaging/make-release is making a release in this checkout (pid $holder, started at " \
            <<<"$said" || fail "$name: stderr does not say that the release (pid $holder) holds it: $said"
        ;;
    *)
        [ "$status" -eq 0 ] || fail "$name: exited $status: $said"
        ! grep -q 'packaging/make-release is making a release' "$work/$name.err" || fail "$name: refused: $said"
        ;;
    esac
    [ -z "$(objects)" ] || fail "$name: compiled while the release held build/held: $(objects)"
    [ -z "$(packages)" ] || fail "$name: packaged while the release held build/held: $(packages)"
done
echo "ok: while a release holds it: ${rows[*]%%|*}"

# and once it has ended, nothing is refused though the lock is left
kill "$holder"
wait "$holder" 2>/dev/null
for row in "configure|configure build/held" "build|$cmake --build build/held --config Debug --target basel_release_lock"; do
    # shellcheck disable=SC2086  # the row's words
    ${row#*|} >"$work/after.out" 2>&1 || fail "${row%%|*} after the release: $(cat "$work/after.out")"
done
echo "ok: after the release, the lock it leaves refuses nothing"
