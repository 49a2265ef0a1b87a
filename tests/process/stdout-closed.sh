#!/usr/bin/env bash
# A closed standard output is a write error, reported.
source "$(dirname "$0")/lib.sh"

"${run[@]}" >&- 2>"$work/err"
status=$?
expect_write_error "stdout closed" "Bad file descriptor"

pass
