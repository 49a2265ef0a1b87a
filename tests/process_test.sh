#!/usr/bin/env bash
# Runs the built program as a process and checks what the outside world sees.
#
#   process_test.sh CASE SYSTEM EXE [EMULATOR...]
#
# SYSTEM is the target's CMAKE_SYSTEM_NAME; EMULATOR, when given, is the
# command that runs EXE on this host (wine, qemu-user). Exit 77 means the case
# cannot apply to this target; the reason is printed.
#
# From the environment: BASEL_LOCALE_PROBE, a target program that prints 1.5
# in the environment's locale; BASEL_MEMCHECK_OFF and BASEL_SHALLOW_STACK_OFF,
# why memcheck or the shallow stack cannot apply to this build, if they
# cannot; BASEL_SANITIZED=1 in sanitized builds; BASEL_REQUIRE_TOOLS=1, to
# fail rather than skip a case for a missing tool.
set -u
source "$(dirname "$0")/common.sh"

case_name=$1
system=$2
exe=$3
shift 3
emulator=("$@")
run=("${emulator[@]}" "$exe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

is_windows() { [ "$system" = Windows ]; }
under_qemu() { [ ${#emulator[@]} -gt 0 ] && [[ $(basename "${emulator[0]}") == qemu-* ]]; }
native() { [ ${#emulator[@]} -eq 0 ]; }

# Text-mode stdout on Windows writes the newline as CR LF.
if is_windows; then
    expected_hex='312e36343438330d0a'
else
    expected_hex='312e36343438330a'
fi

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

# Runs the program, like capture, under the given soft and hard stack limits
# in bytes (or unlimited), with its resource-limit system calls logged in
# $work/trace: by strace natively, where further arguments go to strace, and
# by qemu itself under qemu-user, where the program sees the emulator's own
# limits. Status 125 means this shell could not set the limits.
capture_with_limits() {
    local soft=$1 hard=$2
    shift 2
    local tracer
    if under_qemu; then
        tracer=(env QEMU_STRACE=1 QEMU_LOG_FILENAME="$work/trace")
    else
        # LeakSanitizer, in sanitized builds, refuses to run under a tracer.
        tracer=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
            strace -qq -o "$work/trace" -e trace=prlimit64,getrlimit,ugetrlimit,setrlimit "$@")
    fi
    capture bash -c 'prlimit --pid $$ --stack="$1:$2" || exit 125; shift 2; exec "$@"' \
        bash "$soft" "$hard" "${tracer[@]}" "${run[@]}"
}

# The calls in $work/trace that set, or read, the stack limit, as strace or
# qemu write them.
if under_qemu; then
    stack_limit_sets='^[0-9]+ (prlimit64\(0,3,[1-9]|setrlimit\(3,)'
    stack_limit_reads='^[0-9]+ (prlimit64\(0,3,0,|u?getrlimit\(3,)'
else
    stack_limit_sets='^(prlimit64\(0, RLIMIT_STACK, \{|setrlimit\(RLIMIT_STACK,)'
    stack_limit_reads='^(prlimit64\(0, RLIMIT_STACK, NULL,|u?getrlimit\(RLIMIT_STACK,)'
fi

# A failed write must be reported as exactly one diagnostic and status 1.
expect_write_error() {
    local what=$1 reason=$2
    [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
    local message
    message=$(tr -d '\r' <"$work/err")
    [ "$message" = "basel: write error: $reason" ] \
        || fail "$what: stderr was '$message', expected 'basel: write error: $reason'"
}

# A pipe with no reader left: writes to it fail with EPIPE. Opened on fd 4.
open_broken_pipe() {
    mkfifo "$work/fifo"
    exec 3<>"$work/fifo" # read-write, so that opening the writer does not block
    exec 4>"$work/fifo"
    exec 3<&-
}

case $case_name in
stdout-bytes)
    capture "${run[@]}"
    expect_clean_run "plain run"
    ;;

arguments)
    while read -r -a args; do
        capture "${run[@]}" "${args[@]}" </dev/null
        expect_clean_run "arguments: ${args[*]}"
    done <<'EOF'
--help
-v --version 42
- -- 1.0 2.0
x y z /dev/null nonexistent-file
EOF
    capture "${run[@]}" "" "with space"
    expect_clean_run "empty and spaced arguments"
    ;;

environment)
    # Wine itself needs its environment, so only the program's own native
    # run is started with an empty one.
    if ! is_windows; then
        capture env -i "${run[@]}"
        expect_clean_run "empty environment"
    fi
    # A locale with a decimal comma, built here so that it exists whatever
    # the host has installed; the program must not print 1,64483 under it.
    need localedef
    [ -f /usr/share/i18n/locales/de_DE ] || missing "the de_DE locale source is not installed"
    mkdir "$work/locales"
    # localedef writes the host's byte order unless told the target's
    byte_order=()
    [ "$(elf_byte "$exe" 5)" != 02 ] || byte_order=(--big-endian)
    localedef "${byte_order[@]}" -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" >"$work/localedef" 2>&1 \
        || [ -f "$work/locales/de_DE.UTF-8/LC_NUMERIC" ] \
        || fail "localedef could not build de_DE.UTF-8: $(cat "$work/localedef")"
    comma=(env LOCPATH="$work/locales" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LC_NUMERIC=de_DE.UTF-8)
    # Wine makes a Windows locale of the same variables, so this holds there too.
    probe=$("${comma[@]}" "${emulator[@]}" "$BASEL_LOCALE_PROBE" | tr -d '\r')
    [ "$probe" = "1,5" ] || fail "the decimal-comma locale did not take: 1.5 came out as '$probe'"
    capture "${comma[@]}" "${run[@]}"
    expect_clean_run "decimal-comma locale"
    ;;

stdin-closed)
    capture "${run[@]}" <&-
    expect_clean_run "stdin closed"
    ;;

stdin-idle)
    # Held open read-write by us, the pipe never reaches end of file: a read
    # would block until the timeout.
    mkfifo "$work/idle"
    exec 5<>"$work/idle"
    capture timeout 60 "${run[@]}" <&5
    [ "$status" -ne 124 ] || fail "the program waited on standard input"
    expect_clean_run "stdin a silent pipe"
    ;;

stack-1mib)
    if is_windows; then
        # The image's header sets the stack; image.pe checks that it reserves
        # 1 MiB, and Wine holds the main thread to that reserve.
        capture "${run[@]}"
    else
        capture_with_stack 1024
    fi
    expect_clean_run "1 MiB stack"
    ;;

stack-limits)
    # Where the stack is a resource limit, the program raises a low soft limit
    # to 1 MiB, refuses to start when the hard limit forbids it or the system
    # says no, and otherwise leaves the limits alone.
    is_windows && skip "on Windows the image's header reserves the stack; image.pe checks it"
    under_qemu || need strace
    not_set=()
    while read -r soft hard expected; do
        what="stack limit soft $soft, hard $hard"
        limits=()
        for limit in "$soft" "$hard"; do
            case $limit in
            unlimited) limits+=(unlimited) ;;
            *B) limits+=("${limit%B}") ;;
            *) limits+=($((limit * 1024))) ;;
            esac
        done
        if [ "${BASEL_SANITIZED:-0}" = 1 ] && [ "${limits[0]}" != unlimited ] && ((limits[0] % 8 != 0)); then
            echo "not here: $what: the sanitizers cannot start under a limit that is not a multiple of 8 bytes"
            continue
        fi
        inject=()
        case $expected in
        read-fails | raise-fails)
            if under_qemu; then
                echo "not here: $what, $expected: qemu-user has no fault injection"
                continue
            fi
            # The program's own calls are the last raise and the last read
            # before it, whatever the start-up read first; strace counts the
            # calls of each syscall apart.
            capture_with_limits "${limits[@]}"
            at=$(grep -nE "$stack_limit_sets" "$work/trace" | tail -1 | cut -d: -f1)
            [ -n "$at" ] || fail "$what: no raise to make fail: $(cat "$work/trace")"
            if [ "$expected" = read-fails ]; then
                at=$(head -n "$at" "$work/trace" | grep -nE "$stack_limit_reads" | tail -1 | cut -d: -f1)
            fi
            call=$(sed -n "${at}s/(.*//p" "$work/trace")
            inject=(-e "inject=$call:error=EPERM:when=$(head -n "$at" "$work/trace" | grep -c "^$call(")")
            ;;
        esac
        capture_with_limits "${limits[@]}" "${inject[@]}"
        if [ "$status" -eq 125 ]; then
            [ "${BASEL_REQUIRE_TOOLS:-0}" != 1 ] \
                || fail "this shell cannot set a $what (and BASEL_REQUIRE_TOOLS=1): $(cat "$work/err")"
            not_set+=("$soft/$hard")
            continue
        fi
        case $expected in
        clean | raised) expect_clean_run "$what" ;;
        *)
            [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1: $(cat "$work/err")"
            [ ! -s "$work/out" ] || fail "$what: it printed $(cat "$work/out")"
            reason="Operation not permitted"
            [ "$expected" != refused ] || reason="the limit is $((limits[1] / 1024)) KiB"
            message="basel: cannot reserve 1 MiB of stack: $reason"
            [ "$(cat "$work/err")" = "$message" ] \
                || fail "$what: stderr was '$(cat "$work/err")', expected '$message'"
            ;;
        esac
        sets=$(grep -E "$stack_limit_sets" "$work/trace")
        case $expected in
        raised | raise-fails)
            [ "$(grep -c . <<<"$sets")" -eq 1 ] || fail "$what: expected one raise, got: $sets"
            # qemu shows no values; strace shows the raise beside the read
            if ! under_qemu; then
                read_call=$(grep -E "$stack_limit_reads" "$work/trace" | tail -1)
                hard_as_read=$(sed -E 's/.*rlim_max=([^}]*)\}.*/\1/' <<<"$read_call")
                grep -Fq "{rlim_cur=1024*1024, rlim_max=$hard_as_read}" <<<"$sets" \
                    || fail "$what: the raise is not to 1 MiB under the same hard limit: $sets"
            fi
            ;;
        *) [ -z "$sets" ] || fail "$what: it set a stack limit: $sets" ;;
        esac
    done <<'ROWS'
64 8192 raised
64 1024 raised
64 500 refused
64 64 refused
500 500 refused
1023 1023 refused
1048575B 1048575B refused
1024 1024 clean
8192 8192 clean
8192 unlimited clean
unlimited unlimited clean
64 8192 read-fails
64 8192 raise-fails
ROWS
    [ ${#not_set[@]} -eq 0 ] || skip "this shell cannot set the stack limits ${not_set[*]} (the other rows held)"
    ;;

shallow-stack)
    # 64 KiB cannot hold 9999 frames of even 16 bytes: a real recursion must
    # overflow it, where one the optimiser had turned into a loop would not.
    # Only an emulator that sets the stack's size itself can hold the program
    # to that: natively it raises its limit or refuses to run (stack-limits).
    is_windows && skip "Wine gives every thread at least 1 MiB of stack, whatever the image asks"
    under_qemu || skip "natively the program secures 1 MiB of stack before the recursion"
    [ -z "${BASEL_SHALLOW_STACK_OFF:-}" ] || skip "$BASEL_SHALLOW_STACK_OFF"
    capture_with_stack 64
    [ "$status" -ne 0 ] || fail "it ran to the end in 64 KiB of stack: the recursion is not real"
    [ ! -s "$work/out" ] || fail "it printed in 64 KiB of stack: $(cat "$work/out")"
    # Only an overflow counts: any other failure, at start-up say, proves nothing.
    [ "$status" -eq $((128 + 11)) ] \
        || fail "exit status $status, expected death by SIGSEGV (139): $(cat "$work/err")"
    ;;

one-write)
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
    ;;

depth)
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
    gdb -nx -batch \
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
    ;;

dev-full)
    [ -w /dev/full ] || skip "this host has no /dev/full"
    "${run[@]}" >/dev/full 2>"$work/err"
    status=$?
    expect_write_error "stdout on /dev/full" "No space left on device"
    ;;

stdout-closed)
    "${run[@]}" >&- 2>"$work/err"
    status=$?
    expect_write_error "stdout closed" "Bad file descriptor"
    ;;

broken-pipe)
    # With SIGPIPE ignored the write fails with EPIPE, which must be reported.
    open_broken_pipe
    (
        trap '' PIPE
        exec "${run[@]}" >&4 2>"$work/err"
    )
    status=$?
    # On Windows it is a pipe error, which the C runtime calls EINVAL: the
    # program must still name it.
    expect_write_error "reader gone, SIGPIPE ignored" "Broken pipe"
    ;;

sigpipe)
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
    ;;

memcheck)
    native || skip "memcheck runs on the host's own executables only"
    need valgrind
    [ -z "${BASEL_MEMCHECK_OFF:-}" ] || skip "$BASEL_MEMCHECK_OFF"
    capture valgrind --quiet --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite --log-file="$work/valgrind" "$exe"
    [ "$status" -ne 99 ] || fail "memcheck found errors: $(cat "$work/valgrind")"
    expect_clean_run "under memcheck"
    ;;

*)
    fail "unknown case '$case_name'"
    ;;
esac

printf 'ok: %s\n' "$case_name"
