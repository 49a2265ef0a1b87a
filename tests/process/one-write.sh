#!/usr/bin/env bash
# The line reaches standard output in one write.
source "$(dirname "$0")/lib.sh"

if under_qemu; then
    # qemu logs the guest's own system calls, to a file of their own.
    env QEMU_STRACE=1 QEMU_LOG_FILENAME="$work/trace" "${run[@]}" >"$work/out" 2>"$work/err"
    status=$?
    writes=$(grep -E '^[0-9]+ (write|writev|pwrite64)\(1,' "$work/trace")
else
    # strace follows Wine into the program's process too. It names the
    # file behind each descriptor, since Wine's descriptor for standard
    # output need not be 1. A regular file, as Wine writes nothing to
    # /dev/null.
    need strace
    # Wine's server, shared with the other tests, is not to be traced
    if is_windows; then
        "${emulator[@]}" --start-server || fail "cannot start the Wine server"
    fi
    : >"$work/out"
    out=$(realpath "$work/out")
    # LeakSanitizer, in sanitized builds, refuses to run under a tracer.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -f -qq -y -e trace=write,writev,pwrite64 -o "$work/trace" "${run[@]}" >"$work/out" 2>"$work/err"
    status=$?
    writes=$(grep -F "<$out>," "$work/trace")
fi
expect_clean_run "traced run"
count=$(printf '%s\n' "$writes" | grep -c .)
[ "$count" -eq 1 ] || fail "stdout received $count writes, expected 1: $writes"

pass
