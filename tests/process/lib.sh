# What the process cases share; sourced by each of them, not run. A case is
#
#   bash tests/process/CASE.sh FACTS
#
# where FACTS is the file the build writes for one configuration: what the
# build knows of the target (its system, processor and configuration, the
# program and the emulator that runs it on this host, if any; whether it is
# sanitized or static). Each case decides there, from those facts, whether it
# can apply to the target; exit 77 means it cannot, with the reason printed.
# BASEL_REQUIRE_TOOLS=1 in the environment fails a case that lacks a tool.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

[ $# -eq 1 ] && [ -f "$1" ] || fail "usage: $0 FACTS (the build's process-facts file)"
# shellcheck source=/dev/null # written by the build
source "$1"
case_name=$(basename "$0" .sh)
run=("${emulator[@]}" "$exe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

is_windows() { [ "$system" = Windows ]; }
under_qemu() { [ ${#emulator[@]} -gt 0 ] && [[ $(basename "${emulator[0]}") == qemu-* ]]; }
native() { [ ${#emulator[@]} -eq 0 ]; }

expected_hex=$(expected_stdout_hex "$system")

# Runs a command, keeping its stdout, stderr and status in $work.
capture() {
    "$@" >"$work/out" 2>"$work/err"
    status=$?
}

expect_clean_run() {
    local what=$1
    [ "$status" -eq 0 ] || fail "$what: exit status $status, stderr: $(cat "$work/err")"
    [ "$(hex_of "$work/out")" = "$expected_hex" ] \
        || fail "$what: stdout bytes $(hex_of "$work/out"), expected $expected_hex"
    [ ! -s "$work/err" ] || fail "$what: stderr not empty: $(cat "$work/err")"
}

# Runs the program, like capture, with its main thread's stack limited to the
# given KiB: by ulimit natively, by qemu's own setting under qemu-user.
capture_with_stack() {
    local kib=$1
    if under_qemu; then
        capture env QEMU_STACK_SIZE=$((kib * 1024)) "${run[@]}"
    else
        capture bash -c 'ulimit -s "$1" && shift && exec "$@"' bash "$kib" "${run[@]}"
    fi
}

# Standard error must be exactly the one line MESSAGE with the target's line
# end (CR LF on Windows), compared as bytes: $(...) would drop the line end.
expect_stderr_line() {
    local what=$1 message=$2 end='\n'
    is_windows && end='\r\n'
    printf "%s$end" "$message" >"$work/want"
    cmp -s "$work/err" "$work/want" \
        || fail "$what: stderr was $(hex_of "$work/err") ($(cat -A "$work/err")), expected $(hex_of "$work/want")"
}

# A failed write must be reported as exactly one diagnostic and status 1.
expect_write_error() {
    local what=$1 reason=$2
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    expect_stderr_line "$what" "basel: write error: $reason"
}

# A pipe with no reader left: writes to it fail with EPIPE. Opened on fd 4.
open_broken_pipe() {
    mkfifo "$work/fifo"
    exec 3<>"$work/fifo" # read-write, so that opening the writer does not block
    exec 4>"$work/fifo"
    exec 3<&-
}

pass() {
    printf 'ok: %s\n' "$case_name"
    exit 0
}
