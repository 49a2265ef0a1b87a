#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests use and leaves its server running,
# warmed up, so that no test waits on Wine's slow and chatty first start.
# `wine_prefix.sh --stop` stops the server again.
set -eu
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wine-prefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "${1:-}" = --stop ]; then
    wineserver --kill 2>/dev/null || true
    exit 0
fi

mkdir -p "$(dirname "$WINEPREFIX")"
wineboot --init >/dev/null 2>&1
wineserver --wait
wineserver --persistent
wine cmd /c exit
echo "Wine prefix ready: $WINEPREFIX"
