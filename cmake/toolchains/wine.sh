#!/bin/sh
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
# tests run. A test that traces Wine (strace -f) starts it first, with
# --start-server, and the system processes its first client starts
# (services.exe and the rest): inside the trace, they and the server would
# be traced too, slowing every other test's Wine many times over, and the
# trace would last until they end.
set -eu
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
            rm -rf "$template"
            mkdir -p "$template/drive_c/windows/system32"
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

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot --init >/dev/null 2>&1
            wineserver --wait
        fi
    ) 9>"$WINEPREFIX.lock"
fi
# status 2: it was running already
wineserver -p60 2>/dev/null || [ $? -eq 2 ]
if [ "$*" = --start-server ]; then
    exec wine cmd /c exit 0
fi
exec wine "$@"
