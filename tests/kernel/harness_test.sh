#!/usr/bin/env bash
# The real-kernel check fails a run it cannot read to its end: a guest whose
# console shows nothing of ours, and one whose /init stops half-way.
#
#   harness_test.sh BOOT FACTS CACHE LIMITS NEED
set -u
source "$(dirname "$0")/../common.sh"
[ $# -eq 5 ] || fail "usage: $0 BOOT FACTS CACHE LIMITS NEED"
boot=$1
shift
scratch

# Each fault, as the environment that puts it in, and the words the check's
# failure must hold.
while IFS='|' read -r what setting words; do
    case $setting in
    silent) settings=(BASEL_KERNEL_APPEND=console=tty0) ;;
    half-way)
        # the guest's /init, powering off after the case "refused"
        sed '/echo "basel-kernel: case /a [ "$name" != refused ] || poweroff -f' "$(dirname "$0")/init.sh" >"$work/init"
        grep -Fxq '[ "$name" != refused ] || poweroff -f' "$work/init" || fail "$what: no fault put into the /init"
        settings=(BASEL_KERNEL_INIT="$work/init")
        ;;
    esac
    env "${settings[@]}" bash "$boot" check "$@" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "$what: the check's status was $status, expected 1: $(cat "$work/out")"
    grep -Fq "FAIL: " "$work/out" || fail "$what: the check did not say why it failed: $(cat "$work/out")"
    grep -Fq "$words" "$work/out" || fail "$what: the check's failure does not say \"$words\": $(cat "$work/out")"
done <<'ROWS'
the guest writes nothing to the console the check reads|silent|wrote nothing of ours
the guest's /init stops after a third of its cases|half-way|stopped before its end
ROWS

echo "ok: kernel.harness"
