#!/usr/bin/env bash
# wine.sh --arm64 makes its prefix itself, and remakes one it made that is
# not ready; a folder it did not make, given as WINEPREFIX, is refused and
# left as it was, whatever it holds.
#
#   wine_prefix_test.sh WINE_SH
set -euo pipefail
source "$(dirname "$0")/common.sh"
wine_sh=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each row: the case, and how its prefix is made.
files() { mkdir -p "$1/drive_c" && echo mine >"$1/user.reg" && echo mine >"$1/drive_c/notes.txt"; }
hidden() { mkdir -p "$1" && echo mine >"$1/.hidden"; }
linked() { files "$work/elsewhere" && ln -s "$work/elsewhere" "$1"; }
cases=(files hidden linked)
for name in "${cases[@]}"; do
    prefix=$work/$name
    $name "$prefix"
    before=$(cd "$prefix/" && find . -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort)
    status=0
    # no arm64 Wine is needed to refuse: ROOT is never reached
    WINEPREFIX=$prefix bash "$wine_sh" --arm64 "$work/no-root" program.exe >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "$name: wine.sh exited $status, not 1: $(cat "$work/out")"
    grep -qF "basel: wine.sh: $prefix holds what this script did not put there" "$work/out" \
        || fail "$name: wine.sh does not say why: $(cat "$work/out")"
    [ "$(cd "$prefix/" && find . -printf '%y %p\n' | sort && find . -type f -exec sha256sum {} + | sort)" = "$before" ] \
        || fail "$name: the prefix given was changed"
done
echo "ok: a prefix wine.sh did not make is refused and left as it was: ${cases[*]}"
