#!/usr/bin/env bash
# Runs a Windows program under Wine: the build's emulator for running tests.
# The Wine prefix is made on first use, once, however many tests start at the
# same time, so that no test waits on Wine's slow first start or reads its
# chatter. WINEPREFIX, when set, says where it is; by default it sits in the
# project's build directory.
#
#   wine.sh PROGRAM [ARGUMENT...]   runs PROGRAM
#   wine.sh --start-server          only makes sure the prefix's wineserver runs
#   wine.sh --arm64 ROOT PROGRAM [ARGUMENT...] | --start-server
#                                   the same for a 64-bit Arm program, under
#                                   the arm64 Wine unpacked into ROOT, itself
#                                   run by qemu-aarch64; its prefix is
#                                   ROOT.prefix
#
# Every test of a prefix shares one wineserver, which stays a minute after
# its last client rather than Wine's 3 s, so that it seldom starts while
# tests run. The first program of a server starts Wine's system processes
# (services.exe and the rest), which live as long as the server and keep
# that program's standard error: had a test's program been the first, the
# test's runner would wait the server's minute for its pipe to close. So the
# server and its system processes are started here, with none of our
# descriptors, before the program. A test that traces Wine (strace -f)
# starts them first, with --start-server: inside the trace, they would be
# traced too, slowing every other test's Wine many times over.
set -euo pipefail
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}" # no prompts to install .NET or Gecko
export WINEDEBUG WINEDLLOVERRIDES
# Debian 13's Wine looks for a Wayland display as its server starts, and
# Wayland's library says on the program's standard error that
# XDG_RUNTIME_DIR is not set where it is not: a folder with no display in
# it keeps that quiet.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(cd "$(dirname "$0")/../.." && pwd)/build/wine-runtime
    mkdir -p "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi

fail() {
    echo "basel: wine.sh: $1" >&2
    exit 1
}

if [ "${1:-}" = --arm64 ]; then
    root=$2
    shift 2
    : "${WINEPREFIX:=$root.prefix}"
    template=$WINEPREFIX
    # Nothing here runs an arm64 program that Wine starts itself, as no
    # binfmt_misc handler hands them to qemu: Wine must not start itself
    # again, its server is started here, and the prefix is made by hand
    # rather than by wineboot.
    export WINELOADERNOEXEC=1
    server() { qemu-aarch64 -L "$root" "$root/usr/lib/wine/wineserver64" "$@"; }
    wine() { qemu-aarch64 -L "$root" "$root/usr/lib/wine/wine64" "$@"; }
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        if [ ! -f "$template/basel-ready" ]; then
            # a folder this script did not make is someone's prefix: left alone
            if [ -e "$template" ] && { [ ! -f "$template/basel-arm64-prefix" ] || [ -L "$template" ]; } \
                && [ -n "$(ls -A "$template" 2>/dev/null)" ]; then
                echo "basel: wine.sh: $template holds what this script did not put there; it is left alone:" \
                    "give WINEPREFIX a new folder, or move it away" >&2
                exit 1
            fi
            rm -rf "$template"
            mkdir -p "$template/drive_c/windows/system32"
            : >"$template/basel-arm64-prefix"
            cp "$root"/usr/lib/aarch64-linux-gnu/wine/aarch64-windows/*.dll "$template/drive_c/windows/system32/"
            # a first run writes the registry
            export WINEPREFIX="$template"
            server -p0 9>&- </dev/null >/dev/null 2>&1
            wine hostname.exe 9>&- </dev/null >/dev/null 2>&1 || true
            server -w 9>&- </dev/null >/dev/null 2>&1
            [ -f "$template/system.reg" ] || {
                echo "basel: wine.sh: the arm64 Wine makes no prefix in $template" >&2
                exit 1
            }
            : >"$template/basel-ready"
        fi
    ) 9>"$template.lock"
    # no server is shared, so there is none to start ahead of a trace
    [ "$*" != --start-server ] || exit 0
    # One server with programs side by side hangs some of them under qemu,
    # so each program runs alone: in a prefix of its own, linked from the
    # one made above, with a server of its own that ends with it.
    mkdir -p "$template.runs"
    WINEPREFIX=$(mktemp -d "$template.runs/XXXXXX")
    export WINEPREFIX
    trap 'rm -rf "$WINEPREFIX"' EXIT
    cp -al "$template/drive_c" "$template/dosdevices" "$WINEPREFIX/"
    # the registry is written back on exit; copied, so the template's stays
    cp "$template"/*.reg "$WINEPREFIX/"
    server -p0 </dev/null >/dev/null 2>&1 || {
        echo "basel: wine.sh: the arm64 wineserver does not start" >&2
        exit 1
    }
    status=0
    wine "$@" || status=$?
    server -w </dev/null >/dev/null 2>&1 || true
    exit "$status"
fi

: "${WINEPREFIX:=$(cd "$(dirname "$0")/../.." && pwd)/build/wine-prefix}"
export WINEPREFIX

# Runs a command in a session of its own, with no descriptor of ours: not
# the lock's, nor a pipe that whoever runs us waits on to close.
detached() {
    (
        for fd in /proc/"$BASHPID"/fd/*; do
            fd=${fd##*/}
            [ "$fd" -le 2 ] || exec {fd}>&-
        done
        exec setsid --wait "$@" </dev/null >/dev/null 2>&1
    )
}

# The prefix is made beside its place and moved there whole, so that no run
# sees one half made.
make_prefix() {
    if [ -e "$WINEPREFIX" ] && ! rmdir "$WINEPREFIX" 2>/dev/null; then
        fail "$WINEPREFIX is no Wine prefix (it has no system.reg): remove it"
    fi
    # Left by a run killed while it made one, whose Wine may still be at
    # work in it: stopped first, or it writes on while the folder goes.
    local new
    for new in "$WINEPREFIX".new.*; do
        [ -d "$new" ] || continue
        WINEPREFIX=$new detached wineserver -k || true
        WINEPREFIX=$new detached wineserver --wait
        rm -rf "$new"
    done
    new=$(mktemp -d "$WINEPREFIX.new.XXXXXX")
    WINEPREFIX=$new detached wineboot --init || fail "wineboot cannot make a prefix in $new"
    # A server is found by its prefix's inode, which the move keeps: the
    # one wineboot started must be gone first.
    WINEPREFIX=$new detached wineserver --wait
    [ -f "$new/system.reg" ] || fail "wineboot makes no prefix in $new"
    mv -T "$new" "$WINEPREFIX"
}

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || make_prefix
    # The server, and its system processes by a first program of our own;
    # as one, detached, so that a run killed half-way (by ^C, say) leaves
    # no server without them, whose first program would be a test's. A
    # server no program has reached does not end. Status 2: it runs
    # already, and so do its system processes, started with it.
    status=0
    detached bash -c 'wineserver -p60 || exit; wine cmd /c exit 0 || { wineserver -k; exit 3; }' || status=$?
    case $status in
    0 | 2) ;;
    3) fail "Wine cannot start its system processes" ;;
    *) fail "the wineserver does not start (status $status)" ;;
    esac
) 9>"$WINEPREFIX.lock"
[ "$*" != --start-server ] || exit 0
exec wine "$@"
