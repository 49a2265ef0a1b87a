#!/usr/bin/env bash
# Memcheck finds no error in a run.
source "$(dirname "$0")/lib.sh"

native || skip "memcheck runs on the host's own executables only"
[ "$sanitized" = 0 ] || skip "the sanitizers and memcheck cannot share a process"
[ "$static" = 0 ] || skip "static glibc's start-up trips memcheck by design; it runs on dynamic builds"
need valgrind
capture valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --log-file="$work/valgrind" "$exe"
[ "$status" -ne 99 ] || fail "memcheck found errors: $(cat "$work/valgrind")"
expect_clean_run "under memcheck"

pass
