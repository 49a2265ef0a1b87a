#!/usr/bin/env bash
# The stack limits: a low soft limit is raised to 1 MiB, a hard one below it refused.
source "$(dirname "$0")/lib.sh"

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
# qemu write them: qemu 7 gives the resource and a null pointer as numbers
# (prlimit64(0,3,0,...)), qemu 10 by name (prlimit64(0,RLIMIT_STACK,NULL,...)).
if under_qemu; then
    stack_limit_sets='^[0-9]+ (prlimit64\(0,(3,[1-9]|RLIMIT_STACK,\{)|setrlimit\((3|RLIMIT_STACK),)'
    stack_limit_reads='^[0-9]+ (prlimit64\(0,(3,0,|RLIMIT_STACK,NULL,)|u?getrlimit\((3|RLIMIT_STACK),)'
else
    stack_limit_sets='^(prlimit64\(0, RLIMIT_STACK, \{|setrlimit\(RLIMIT_STACK,)'
    stack_limit_reads='^(prlimit64\(0, RLIMIT_STACK, NULL,|u?getrlimit\(RLIMIT_STACK,)'
fi

# Where the stack is a resource limit, the program raises a low soft limit
# to 1 MiB, refuses to start when the hard limit forbids it (having raised
# the soft limit to the hard one, to say so) or the system says no, and
# otherwise leaves the limits alone.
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
    if [ "$sanitized" = 1 ] && [ "${limits[0]}" != unlimited ] && ((limits[0] % 8 != 0)); then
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
        expect_stderr_line "$what" "basel: cannot reserve 1 MiB of stack: $reason"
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
    refused)
        # refused, but first the soft limit is raised to the hard one, so
        # that the refusal has the stack to be said; one already there is
        # left alone
        if [ "${limits[0]}" = "${limits[1]}" ]; then
            [ -z "$sets" ] || fail "$what: it set a stack limit: $sets"
        else
            [ "$(grep -c . <<<"$sets")" -eq 1 ] || fail "$what: expected one raise to the hard limit, got: $sets"
            if ! under_qemu; then
                hard_kib=$((limits[1] / 1024))
                grep -Fq "{rlim_cur=$hard_kib*1024, rlim_max=$hard_kib*1024}" <<<"$sets" \
                    || fail "$what: the soft limit is not raised to the hard one: $sets"
            fi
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

pass
