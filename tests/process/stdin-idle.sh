#!/usr/bin/env bash
# Standard input is never read: a pipe that never ends does not hold the program.
source "$(dirname "$0")/lib.sh"

# Held open read-write by us, the pipe never reaches end of file: a read
# would block until the timeout.
mkfifo "$work/idle"
exec 5<>"$work/idle"
capture timeout 60 "${run[@]}" <&5
[ "$status" -ne 124 ] || fail "the program waited on standard input"
expect_clean_run "stdin a silent pipe"

pass
