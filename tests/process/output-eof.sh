#!/usr/bin/env bash
# The program's output pipe reaches its end when the program does.
source "$(dirname "$0")/lib.sh"

# Whoever reads the pipe (CTest, GoogleTest's discovery, a user's pipeline)
# waits for its end, not for the program. Under Wine the run is the first of
# a fresh Wine server, whose system processes, started by its first program,
# outlive that program by the server's minute: none of them may hold the pipe.
if is_windows && [ "${emulator[1]:-}" != --arm64 ]; then
    # The shared prefix's server is the other tests': this run has a prefix
    # of its own, with the shared one's drive C: and a server of its own.
    "${emulator[@]}" --start-server || fail "cannot start the Wine server"
    shared=$(realpath "${WINEPREFIX:-$(dirname "${emulator[0]}")/../../build/wine-prefix}")
    [ -f "$shared/system.reg" ] || fail "no Wine prefix in $shared"
    export WINEPREFIX="$work/prefix"
    trap 'wineserver -k 2>/dev/null; wineserver -w; rm -rf "$work"' EXIT
    mkdir "$WINEPREFIX"
    # the registry copied, as the server writes it back; with the stamp
    # that spares the prefix an update, which would write to drive C:
    if ! cp -a "$shared/dosdevices" "$shared"/*.reg "$shared/.update-timestamp" "$WINEPREFIX/" \
        || ! ln -sfn "$shared/drive_c" "$WINEPREFIX/dosdevices/c:"; then
        fail "cannot copy the prefix $shared"
    fi
fi
# the arm64 Wine has a server of its own for every run

mkfifo "$work/pipe"
{
    cat >"$work/out"
    : >"$work/eof"
} <"$work/pipe" &
reader=$!
# Given on a descriptor past 9 too, as a caller's other pipes are (make's
# jobserver): what Wine starts must not hold those either.
"${run[@]}" >"$work/pipe" 2>&1 12>&1
status=$?
# the pipe's end, a moment after the program's, is well within this
for _ in $(seq 100); do
    [ ! -e "$work/eof" ] || break
    sleep 0.1
done
if [ ! -e "$work/eof" ]; then
    # who holds it open for writing, for the message
    pipe=$(realpath "$work/pipe")
    holders=""
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$pipe" ] || continue
        pid=${fd#/proc/}
        pid=${pid%%/*}
        flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null)
        [ $((8#${flags:-0} & 3)) -ne 0 ] || continue
        [[ $holders != *" $pid ("* ]] || continue
        holders+=" $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))"
    done
    kill "$reader" 2>/dev/null
    fail "the output pipe is still open 10 s after the program ended, held by:${holders:- no one left}"
fi
wait "$reader"
[ "$status" -eq 0 ] || fail "exit status $status, output: $(cat "$work/out")"
[ "$(hex_of "$work/out")" = "$expected_hex" ] \
    || fail "output bytes $(hex_of "$work/out"), expected $expected_hex"

pass
