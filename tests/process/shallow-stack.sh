#!/usr/bin/env bash
# The recursion is real: a stack too small for 9999 frames overflows.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../kernel/stack-need.sh"

# 64 KiB cannot hold 9999 frames of even 16 bytes: a real recursion must
# overflow it, where one the optimiser had turned into a loop would not.
# Under qemu-user, which sets the main thread's stack itself, the program
# is run in that little. 32-bit Arm's optimised frames are 8 bytes, and 9999
# of them fit the least stack qemu-user gives, 128 KiB.
is_windows && skip "Wine gives every thread at least 1 MiB of stack, whatever the image asks"
if under_qemu && ! { [[ $processor == arm* ]] && [ "$config" != Debug ]; }; then
    capture_with_stack 64
    [ "$status" -ne 0 ] || fail "it ran to the end in 64 KiB of stack: the recursion is not real"
    [ ! -s "$work/out" ] || fail "it printed in 64 KiB of stack: $(cat "$work/out")"
    # Only an overflow counts: any other failure, at start-up say, proves nothing.
    [ "$status" -eq $((128 + 11)) ] \
        || fail "exit status $status, expected death by SIGSEGV (139): $(cat "$work/err")"
    pass
fi

# Natively the program secures 1 MiB of stack before the recursion, and no
# stack qemu-user gives is small enough for 32-bit Arm's: there the
# program's own series unit runs on a thread short of the stack the shipped
# recursion needs (kernel/stack-need.txt), whose guard page it must hit.
# The sanitizers would catch that SIGSEGV and report it; here the kernel's
# own signal is the proof.
short=$(short_stack_kib "$processor")
[ -n "$short" ] && [ "$short" -gt 0 ] || fail "tests/kernel/stack-need.txt has no figure for $processor"
capture env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" "${emulator[@]}" "$stack_need" "$short"
[ ! -s "$work/out" ] || fail "it printed on a thread of $short KiB of stack: $(cat "$work/out")"
[ "$status" -eq $((128 + 11)) ] \
    || fail "on a thread of $short KiB: exit status $status, expected death by SIGSEGV (139): $(cat "$work/err")"

pass
