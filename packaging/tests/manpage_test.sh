#!/usr/bin/env bash
# The manual page renders without a warning, gives each message the program
# (src/main.cpp) prints as it prints it, the version and the date of the
# newest release in CHANGELOG.md in its footer, the address BASEL_BUG_URL
# names under REPORTING BUGS if it is set, and no such section if not. Every
# number it states is one of the program's facts, in the table below, and it
# states each of them; where PROGRAM runs (through EMULATOR, if given), its
# line is the one the page shows.
#
#   manpage_test.sh PAGE SOURCE_DIR PROGRAM [EMULATOR...]
#
# BASEL_BUG_URL is read from the environment, as the presets read it and CI
# sets it, not from the build: a build that put another setting's value in
# the page fails. Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1
# that fails.
set -u
source "$(dirname "$0")/../../tests/common.sh"

scratch

page=$1 source_dir=$2 program=$3
shift 3
bug_url=${BASEL_BUG_URL:-}
# the newest release, its version and date, as CHANGELOG.md heads it
read -r version released < <(sed -nE 's/^## \[([0-9][^]]*)\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})$/\1 \2/p' \
    "$source_dir/CHANGELOG.md" | head -n 1) || true
[ -n "${released:-}" ] || fail "CHANGELOG.md names no release"
emulator=("$@")
need man
export LC_ALL=C
MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/warnings" || fail "man cannot render $page"
[ ! -s "$work/warnings" ] || fail "$page renders with warnings: $(cat "$work/warnings")"
grep -q 'EXIT STATUS' "$work/out" || fail "$page rendered without its EXIT STATUS section"
# every message the program prints, as it prints it, with the page's names
# for what varies: N for a number, reason for the system's reason
sed 's/.\x08//g; s/^ *//' "$work/out" >"$work/text"
mapfile -t messages < <(grep -o '"basel: [^"]*\\n"' "$source_dir/src/main.cpp" \
    | sed 's/^"//; s/\\n"$//; s/%ju/N/g; s/%s/reason/g')
[ ${#messages[@]} -ge 3 ] || fail "found ${#messages[@]} messages in $source_dir/src/main.cpp"
for message in "${messages[@]}"; do
    grep -qxF -- "$message" "$work/text" || fail "$page does not give the message '$message' on a line of its own"
done
# where to report bugs, when the release says, and no section when not
if [ -n "$bug_url" ]; then
    grep -qx 'REPORTING BUGS' "$work/text" && grep -qF -- "$bug_url" "$work/text" \
        || fail "$page does not say to report bugs at $bug_url"
else
    ! grep -qx 'REPORTING BUGS' "$work/text" || fail "$page has a REPORTING BUGS section, with no address set"
fi
footer=$(grep . "$work/text" | tail -n 1 | tr -s ' ')
[ "$footer" = "basel $version $released BASEL(1)" ] \
    || fail "$page's footer is '$footer', not 'basel $version $released BASEL(1)' (CHANGELOG.md's newest release)"

# The program's facts: each number the page may state, as the page words it
# rendered in ASCII, and what it is.
facts=$(
    cat <<'TABLE'
BASEL\(1\)	the page's section
1/1\^2 \+ 1/2\^2 \+ \.\.\. \+ 1/9998\^2	the terms added, 1 to 9998
<pi>\^2/6 = 1\.644934\.\.\.	the series' limit, to six decimals
<pi>\^2/6	the series' limit
1\.6448340518460649	the sum, to the 17 digits that give its double
1\.64483	the line printed: the sum to six significant digits
1\.64493	the limit to six significant digits
1/9999\^2 on	the first term left out
about 1/9999	what the terms left out add up to
9999 calls deep	the recursion: a call per term, and one more that ends it
IEEE 754 double \(binary64\)	the arithmetic
64 bits, in hexadecimal, are 0x3FFA513D82C06A91	the sum's double
1 MiB	the stack the recursion needs
ulimit -Hs 1024	1 MiB in ulimit's KiB
hard stack 1024	1 MiB in limits.conf's KiB
ulimit -Ss 1024	1 MiB in ulimit's KiB, for the soft limit alone
64 KiB pages	the page size of Linux on POWER, as Debian builds it
below 128 KiB	two pages of 64 KiB, under which a static program can die before main
EXIT STATUS 0 The line was written	success
1 The program could not do its work	failure
141 The reader of a pipe left	the status of a program ended by SIGPIPE
128 \+ 13	the shell's status for a signal, and SIGPIPE's number
status is 0 instead	a pipe's reader that left after the line came
x86-64, 32-bit x86, Arm64, 32-bit Arm, RISC-V, POWER and IBM Z	the Linux targets
Windows, 32-bit x86 \(its first platform\), x86-64 and Arm64	the Windows targets
readelf\(1\)	a page the page refers to
bash\(1\)	a page the page refers to
prlimit\(1\)	a page the page refers to
getrlimit\(2\)	a page the page refers to
TABLE
)
# and the table's own sums hold: the double's bits are its 17 digits and the
# line printed, the limit is pi^2/6, SIGPIPE is 13, and 128 + 13 is 141
[ "$(printf '%.17g %.6g' 0x1.A513D82C06A91p+0 0x1.A513D82C06A91p+0)" = "1.6448340518460649 1.64483" ] \
    || fail "the table's double 0x3FFA513D82C06A91 is not 1.6448340518460649, printed 1.64483"
[ "$(awk 'BEGIN { printf "%.6f %.5f", atan2(0, -1)^2 / 6, atan2(0, -1)^2 / 6 }')" = "1.644934 1.64493" ] \
    || fail "the table's limit is not pi^2/6"
[ "$(kill -l 13)" = PIPE ] && [ $((128 + 13)) -eq 141 ] || fail "SIGPIPE is not 13 here"
# Rendered on one line a paragraph, so that no break or hyphen splits a number.
MANWIDTH=2000 man -l "$page" 2>/dev/null | sed 's/.\x08//g' | tr -s ' \n' '  ' >"$work/wide"
text=$(<"$work/wide")
text=${text//"basel $version $released BASEL(1)"/ }
[ -z "$bug_url" ] || text=${text//"$bug_url"/ }
unknown=()
while IFS=$'\t' read -r pattern what; do
    grep -qE -- "$pattern" <<<"$text" || unknown+=("the page no longer states $what: /$pattern/")
    text=$(sed -E "s"$'\x01'"$pattern"$'\x01 \x01g' <<<"$text")
done <<<"$facts"
mapfile -t numbers < <(grep -oE '[^ ]*[0-9][^ ]*' <<<"$text")
for number in "${numbers[@]}"; do
    unknown+=("the page states '$number', which is none of the program's facts in $(basename "$0")")
done
[ ${#unknown[@]} -eq 0 ] || fail "$page: $(printf '%s\n' "${unknown[@]}")"

# the program, where it runs here, prints the line the page shows it print
"${emulator[@]}" "$program" >"$work/printed" 2>"$work/err" || fail "$program ran with status $?: $(cat "$work/err")"
grep -qE '\$ basel 1\.64483 ' "$work/wide" && [ "$(cat "$work/printed")" = 1.64483 ] \
    || fail "$program prints '$(cat "$work/printed")', the page shows '1.64483'"

printf 'ok: %s\n' "$page"
