#!/usr/bin/env bash
# The RPM carries every release of CHANGELOG.md in its changelog, word for
# word, and cpack fails rather than make one without: rpmbuild logs a
# %changelog date it cannot read and drops the whole changelog, yet exits 0;
# and it expands macros in the text.
#
#   rpm_changelog_test.sh SOURCE_DIR BUILD_DIR CONFIG PYTHON
#
# Each case packages BUILD_DIR's CONFIG afresh, with the RPM changelog the
# build made or one made in its place.
set -u
source "$(dirname "$0")/../../tests/common.sh"

source_dir=$1 build=$2 config=$3 python=$4
need rpmbuild
need rpm
scratch
export LC_ALL=C

# the releases CHANGELOG.md lists, newest first
mapfile -t releases < <(sed -n 's/^## \[\([^]]*\)\] - [0-9-]*$/\1/p' "$source_dir/CHANGELOG.md" | grep -vx Unreleased)
[ ${#releases[@]} -gt 0 ] || fail "CHANGELOG.md lists no release"

given=$build/rpm-changelog
# the newest entry's date as no calendar has it
sed '1s/^\* [A-Z][a-z]* [A-Z][a-z]* [0-9]*/* Foo Bar 99/' "$given" >"$work/bad-date"
grep -q '^\* Foo Bar 99 ' "$work/bad-date" || fail "the RPM changelog's first line is no entry: $(head -n 1 "$given")"

# an item of the newest release with what rpmbuild would take for macros
percent='- 100% of %{_bindir}, %% and %(echo expanded)'
awk -v item="$percent" '{ print } /^## \[[0-9]/ && !done { print ""; print item; done = 1 }' \
    "$source_dir/CHANGELOG.md" >"$work/CHANGELOG.md"
"$python" "$source_dir/packaging/changelogs.py" "$work/CHANGELOG.md" "${releases[0]}" "M <m@basel.test>" \
    "the basel authors" "$work/percent" || fail "changelogs.py failed on $work/CHANGELOG.md"

# name | the changelog cpack is given | cpack succeeds | a line the RPM's changelog must hold
cases=(
    "as built|$given|yes|"
    "a bad date|$work/bad-date|no|"
    "a percent sign|$work/percent/rpm-changelog|yes|$percent"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name changelog succeeds line <<<"$entry"
    out=$work/${name// /-}
    status=0
    cpack --config "$build/CPackConfig.cmake" -C "$config" -G RPM -B "$out" -D "CPACK_RPM_CHANGELOG_FILE=$changelog" \
        >"$out.log" 2>&1 || status=$?
    rpms=("$out"/*.rpm)
    if [ "$succeeds" = no ]; then
        [ "$status" -ne 0 ] || fail "$name: cpack succeeded, making ${rpms[*]}"
        grep -q 'changelog' "$out.log" || fail "$name: cpack failed, but not over the changelog: $(cat "$out.log")"
        [ ! -f "${rpms[0]}" ] || fail "$name: cpack failed, but left ${rpms[*]}"
    else
        [ "$status" -eq 0 ] || fail "$name: cpack failed: $(cat "$out.log")"
        [ ${#rpms[@]} -eq 1 ] && [ -f "${rpms[0]}" ] || fail "$name: not one RPM: ${rpms[*]}"
        # each entry's "- VERSION-RELEASE", newest first
        mapfile -t carried < <(rpm -qp --qf '[%{CHANGELOGNAME}\n]' "${rpms[0]}" | sed 's/.* - \([^ ]*\)-[0-9]*$/\1/')
        [ "${carried[*]}" = "${releases[*]}" ] \
            || fail "$name: the RPM's changelog has the releases '${carried[*]}', CHANGELOG.md '${releases[*]}'"
        if [ -n "$line" ]; then
            rpm -qp --qf '[%{CHANGELOGTEXT}\n]' "${rpms[0]}" | grep -qxF -- "$line" \
                || fail "$name: the RPM's changelog lacks '$line': $(rpm -qp --qf '[%{CHANGELOGTEXT}\n]' "${rpms[0]}")"
        fi
    fi
    echo "ok: $name"
done
