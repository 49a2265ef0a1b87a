#!/usr/bin/env bash
# A pipe with no reader, SIGPIPE at its default, ends the program by the signal.
source "$(dirname "$0")/lib.sh"

# With SIGPIPE at its default the program ends by the signal, like any
# console tool, and says nothing.
is_windows && skip "Windows has no SIGPIPE; a broken pipe is a write error there (broken-pipe)"
open_broken_pipe
(
    trap - PIPE
    exec "${run[@]}" >&4 2>"$work/err"
)
status=$?
[ "$status" -eq $((128 + 13)) ] || fail "exit status $status, expected death by SIGPIPE (141)"
[ ! -s "$work/err" ] || fail "stderr not empty: $(cat "$work/err")"

pass
