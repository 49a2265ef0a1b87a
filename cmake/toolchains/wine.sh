#!/bin/sh
# Runs a Windows program under Wine: the build's emulator for running tests.
# The Wine prefix is made on first use, once, however many tests start at the
# same time, so that no test waits on Wine's slow first start or reads its
# chatter. WINEPREFIX, when set, says where it is; by default it sits in the
# project's build directory.
#
#   wine.sh PROGRAM [ARGUMENT...]   runs PROGRAM
#   wine.sh --start-server          only makes sure the prefix's wineserver runs
#
# Every test of a prefix shares one wineserver, which stays a minute after
# its last client rather than Wine's 3 s, so that it seldom starts while
# tests run. A test that traces Wine (strace -f) starts it first, with
# --start-server, and the system processes its first client starts
# (services.exe and the rest): inside the trace, they and the server would
# be traced too, slowing every other test's Wine many times over, and the
# trace would last until they end.
set -eu
: "${WINEPREFIX:=$(cd "$(dirname "$0")/../.." && pwd)/build/wine-prefix}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}" # no prompts to install .NET or Gecko
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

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
