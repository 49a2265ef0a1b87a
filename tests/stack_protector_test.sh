#!/usr/bin/env bash
# The stack protector of the project's own (cmake/mingw-arm64-ssp.c), in a
# program linked as basel is, under the build's emulator:
#
#   stack_protector_test.sh smash|canary PROBE [EMULATOR...]
#
# smash: a canary overrun on purpose ends the program at once, abnormally
# (abort's status, 3), with the protector's one line on standard error and
# nothing on standard output. canary: two runs are given two canaries, so
# each run's is seeded from the system's random numbers, not left as built.
set -u
source "$(dirname "$0")/common.sh"

[ $# -ge 2 ] || fail "usage: $0 smash|canary PROBE [EMULATOR...]"
mode=$1 probe=$2
shift 2
run=("$@" "$probe")
scratch

case $mode in
smash)
    "${run[@]}" smash >"$work/out" 2>"$work/err"
    status=$?
    # Windows' abort ends a program with 3; an overrun that went unseen
    # returns into the smashed frame instead, and dies of that.
    [ "$status" -eq 3 ] || fail "after the overrun: exit status $status, expected abort's 3; stderr: $(cat -A "$work/err")"
    [ ! -s "$work/out" ] || fail "after the overrun, stdout: $(cat -A "$work/out")"
    # all of it, as bytes: standard error is a text-mode descriptor, whose
    # line end is CR LF
    printf '*** stack smashing detected ***: terminated\r\n' >"$work/want"
    cmp -s "$work/err" "$work/want" \
        || fail "after the overrun, stderr was $(cat -A "$work/err"), expected $(cat -A "$work/want")"
    echo "ok: the overrun ended the program with status 3 and said so on stderr"
    ;;
canary)
    for run_number in 1 2; do
        "${run[@]}" canary 2>"$work/err" | tr -d '\r' >"$work/canary-$run_number"
        [ "${PIPESTATUS[0]}" -eq 0 ] || fail "run $run_number: the probe failed: $(cat "$work/err")"
        grep -qxE '[0-9a-f]{16}' "$work/canary-$run_number" \
            || fail "run $run_number printed no canary: $(cat -A "$work/canary-$run_number")"
    done
    ! cmp -s "$work/canary-1" "$work/canary-2" \
        || fail "two runs were given the same canary, $(cat "$work/canary-1"): it is not seeded"
    echo "ok: two runs were given the canaries $(cat "$work/canary-1") and $(cat "$work/canary-2")"
    ;;
*) fail "no mode $mode" ;;
esac
