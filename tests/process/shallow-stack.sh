#!/usr/bin/env bash
# The recursion is real: a stack too small for 9999 frames overflows.
source "$(dirname "$0")/lib.sh"

# 64 KiB cannot hold 9999 frames of even 16 bytes: a real recursion must
# overflow it, where one the optimiser had turned into a loop would not.
# Only an emulator that sets the stack's size itself can hold the program
# to that: natively it raises its limit or refuses to run (stack-limits).
is_windows && skip "Wine gives every thread at least 1 MiB of stack, whatever the image asks"
under_qemu || skip "natively the program secures 1 MiB of stack before the recursion"
# 32-bit Arm's optimised frames are 8 bytes: 9999 of them fit the least stack
# qemu-user will give, 128 KiB, so no stack there is shallow enough.
if [[ $processor == arm* ]] && [ "$config" != Debug ]; then
    skip "9999 frames of 8 bytes fit the least stack qemu-user gives (128 KiB), so image.recursion alone proves the recursion"
fi
capture_with_stack 64
[ "$status" -ne 0 ] || fail "it ran to the end in 64 KiB of stack: the recursion is not real"
[ ! -s "$work/out" ] || fail "it printed in 64 KiB of stack: $(cat "$work/out")"
# Only an overflow counts: any other failure, at start-up say, proves nothing.
[ "$status" -eq $((128 + 11)) ] \
    || fail "exit status $status, expected death by SIGSEGV (139): $(cat "$work/err")"

pass
