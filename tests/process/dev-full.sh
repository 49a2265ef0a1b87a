#!/usr/bin/env bash
# A full device is a write error, reported.
source "$(dirname "$0")/lib.sh"

[ -w /dev/full ] || skip "this host has no /dev/full"
"${run[@]}" >/dev/full 2>"$work/err"
status=$?
expect_write_error "stdout on /dev/full" "No space left on device"

pass
