#!/usr/bin/env bash
# The manual page renders without a warning, gives each message SOURCE
# (main.cpp) prints as it prints it, VERSION in its footer, and BUG_URL under
# REPORTING BUGS if given, and no such section if not.
#
#   manpage_test.sh PAGE SOURCE VERSION [BUG_URL]
#
# Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
set -u
source "$(dirname "$0")/../../tests/common.sh"

scratch

page=$1 program_source=$2 version=$3 bug_url=${4:-}
need man
MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/warnings" || fail "man cannot render $page"
[ ! -s "$work/warnings" ] || fail "$page renders with warnings: $(cat "$work/warnings")"
grep -q 'EXIT STATUS' "$work/out" || fail "$page rendered without its EXIT STATUS section"
# every message the program prints, as it prints it, with the page's names
# for what varies: N for a number, reason for the system's reason
sed 's/.\x08//g; s/^ *//' "$work/out" >"$work/text"
mapfile -t messages < <(grep -o '"basel: [^"]*\\n"' "$program_source" | sed 's/^"//; s/\\n"$//; s/%ju/N/g; s/%s/reason/g')
[ ${#messages[@]} -ge 3 ] || fail "found ${#messages[@]} messages in $program_source"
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
footer=$(grep . "$work/text" | tail -n 1)
[[ $footer == "basel $version "* ]] || fail "$page's footer is '$footer', without 'basel $version'"

printf 'ok: %s\n' "$page"
