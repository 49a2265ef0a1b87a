#!/usr/bin/env bash
# The debugger sees main start the series at (1, 0), 9999 frames deep, and get the sum.
source "$(dirname "$0")/lib.sh"

# Stopped where main calls the series, at the deepest call and back in
# main: the outermost call must get (1, 0), the backtrace at the deepest
# must show every frame down to main, and main must get the sum's bits.
is_windows && skip "no debugger for Windows executables here"
under_qemu && skip "the debugger cannot follow a program run by qemu-user here"
need gdb
# Where the ABI puts the arguments at the first instruction, and the
# result after the return, so that builds without debug information
# answer too.
case $(elf_byte "$exe" 18) in
3e) n='$xmm0.v2_double[0]' total='$xmm1.v2_double[0]' result='$xmm0.v2_double[0]' ;;
03) n='*(double*)($sp+4)' total='*(double*)($sp+12)' result='(double)$st0' ;;
*) fail "no calling convention known for this machine" ;;
esac
# gdb words its backtrace in its user's language; it is read in English
LC_ALL=C gdb -nx -batch \
    -ex 'set pagination off' \
    -ex 'set backtrace limit unlimited' \
    -ex 'break *sum_reciprocal_squares' \
    -ex 'run >/dev/null' \
    -ex "printf \"outermost: n=%.17g total=%.17g\\n\", $n, $total" \
    -ex 'tbreak *(*(void**)$sp)' \
    -ex 'ignore 1 9997' \
    -ex 'continue' \
    -ex 'bt -2' \
    -ex 'delete 1' \
    -ex 'continue' \
    -ex "printf \"main got: %.17g\\n\", $result" \
    -ex 'kill' \
    "$exe" >"$work/gdb" 2>&1
grep -Fxq 'outermost: n=1 total=0' "$work/gdb" \
    || fail "main did not start the series at (1, 0): $(grep -F outermost: "$work/gdb")"
grep -Eq '^#9998 .*sum_reciprocal_squares' "$work/gdb" \
    || fail "frame 9998 is not a series call: $(tail -5 "$work/gdb")"
grep -Eq '^#9999 .*main' "$work/gdb" \
    || fail "frame 9999 is not main: $(tail -5 "$work/gdb")"
# 0x3FFA513D82C06A91, in the 17 digits that tell every double apart
grep -Fxq 'main got: 1.6448340518460649' "$work/gdb" \
    || fail "main did not get the sum: $(grep -F 'main got:' "$work/gdb" || tail -5 "$work/gdb")"

pass
