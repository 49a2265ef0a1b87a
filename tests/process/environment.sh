#!/usr/bin/env bash
# An empty environment and a decimal-comma locale change nothing.
source "$(dirname "$0")/lib.sh"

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
probe=$("${comma[@]}" "${emulator[@]}" "$locale_probe" | tr -d '\r')
[ "$probe" = "1,5" ] || fail "the decimal-comma locale did not take: 1.5 came out as '$probe'"
capture "${comma[@]}" "${run[@]}"
expect_clean_run "decimal-comma locale"

pass
