#!/bin/sh
# Runs a Windows program under Wine: the build's emulator for running tests.
# The Wine prefix is made on first use, once, however many tests start at the
# same time, so that no test waits on Wine's slow first start or reads its
# chatter. WINEPREFIX, when set, says where it is; by default it sits in the
# project's build directory.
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
exec wine "$@"
