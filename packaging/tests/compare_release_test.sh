#!/usr/bin/env bash
# Checks that a release can be rebuilt and compared as its users would, and
# that packaging/compare-release tells a changed or missing package apart.
#
#   packaging/tests/compare_release_test.sh DIST BUILD...
#
# DIST is a signed release (packaging/make-release); each BUILD is the build
# folder of a workflow that packages (build/<workflow>).
# - the source archive is of the commit every tarball names;
# - cpack makes each BUILD's packages again, into a folder of its own, and
#   compare-release finds every package of the release among them and says
#   each is the same (an RPM, which the release signs, the same but for its
#   signature), once;
# - for one package of each kind (a .deb, an RPM, a Linux tarball, and each
#   Windows zip): in a copy of the release with one byte of it changed,
#   compare-release exits 1 and says that package, and it alone, differs;
#   with it missing from the rebuilt folders, exits 3 and says it alone was
#   not rebuilt;
# - an RPM whose signature is corrupt is the same but for its signature to
#   compare-release, whose summary counts the RPMs apart and sends them to
#   rpm -K, which refuses that one and accepts the release's.
set -u
source "$(dirname "$0")/../../tests/common.sh"

[ $# -ge 2 ] || fail "usage: packaging/tests/compare_release_test.sh DIST BUILD..."
dist=$(realpath "$1")
shift
compare=$(realpath "$(dirname "$0")/../compare-release")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# -- the source archive is of the packages' commit
source_archive=$(find "$dist" -maxdepth 1 -name 'basel-*.tar.gz' ! -name 'basel-*-linux-*' | head -n 1)
[ -n "$source_archive" ] || fail "the release has no source archive"
read -r commit _ < <(tar -xzOf "$source_archive" --wildcards '*/cmake/source-commit.txt')
for package in "$dist"/basel-*-linux-*.tar.gz; do
    named=$(tar -xzOf "$package" --wildcards '*/COMMIT.txt')
    [ "$named" = "$commit" ] || fail "$(basename "$package") names the commit $named, the source archive is of $commit"
done

# -- every package made again by cpack, each build into a folder of its own
rebuilt=()
packages=()
for build in "$@"; do
    [ -f "$build/CPackConfig.cmake" ] || fail "$build is no build that packages (no CPackConfig.cmake)"
    fresh=$work/rebuilt/$(basename "$build")
    mkdir -p "$fresh"
    cpack --config "$build/CPackConfig.cmake" -C Release -B "$fresh" >"$work/cpack.log" 2>&1 \
        || fail "cpack cannot make $build's packages again: $(cat "$work/cpack.log")"
    rm -rf "$fresh/_CPack_Packages"
    made=$(cd "$fresh" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' -o -name '*.tar.gz' \
        -o -name '*.zip' \) | sed 's|^\./||' | sort)
    [ -n "$made" ] || fail "cpack made no package of $build"
    mapfile -t -O ${#packages[@]} packages <<<"$made"
    rebuilt+=("$fresh")
done
for name in "${packages[@]}"; do
    [ -f "$dist/$name" ] || fail "the release has no $name, which $(basename "$(dirname "$(find "$work/rebuilt" \
        -name "$name" | head -n 1)")") makes"
done
# each package of the release has its SBOM beside it; each must be rebuilt
for sbom in "$dist"/*.cdx.json; do
    name=$(basename "${sbom%.cdx.json}")
    printf '%s\n' "${packages[@]}" | grep -qxF -- "$name" || fail "no build given makes the release's $name"
done

# the verdicts compare-release gives, one "<verdict>: <package>" a line
verdicts() { sed -n -E 's/^(same|same but for its signature|DIFFERS|not rebuilt): ([^ ]+).*/\1: \2/p' "$1" | sort; }
# the verdict expected of each package but EXCEPT, which gets VERDICT
expected() {
    local name
    for name in "${packages[@]}"; do
        if [ "$name" = "${1:-}" ]; then
            echo "$2: $name"
        elif [[ $name == *.rpm ]]; then
            echo "same but for its signature: $name"
        else
            echo "same: $name"
        fi
    done | sort
}
# runs compare-release on DOWNLOADED against REBUILT..., expecting STATUS
# and the verdicts of expected EXCEPT VERDICT
check() {
    local status=$1 except=$2 verdict=$3 downloaded=$4 got
    shift 4
    "$compare" "$downloaded" "$@" >"$work/compare" 2>&1
    got=$?
    [ "$got" -eq "$status" ] || fail "compare-release exited $got, not $status${except:+ ($verdict: $except)}: $(cat \
        "$work/compare")"
    [ "$(verdicts "$work/compare")" = "$(expected "$except" "$verdict")" ] || fail "compare-release said:"$'\n'"$(cat \
        "$work/compare")"$'\n'"where it should say:"$'\n'"$(expected "$except" "$verdict")"
}

check 0 "" "" "$dist" "${rebuilt[@]}"
echo "ok: compare-release finds each of the ${#packages[@]} packages cpack makes again the same as the release's"

# -- one package of each kind changed by one byte, or not rebuilt
changed=()
for kind in 'basel_*.deb' 'basel-*.rpm' 'basel-*-linux-*.tar.gz'; do
    first=$(printf '%s\n' "${packages[@]}" | grep -m1 -x -- "$(sed 's/\./\\./g; s/\*/.*/g' <<<"$kind")")
    [ -n "$first" ] || fail "the release has no package $kind"
    changed+=("$first")
done
zips=$(printf '%s\n' "${packages[@]}" | grep -x -- 'basel-.*-windows-.*\.zip')
[ "$(wc -l <<<"$zips")" -ge 2 ] || fail "the release has not the two Windows zips: $zips"
mapfile -t -O ${#changed[@]} changed <<<"$zips"

# inverts the byte of FILE at OFFSET; twice restores it
flip() {
    local byte
    byte=$(od -An -tx1 -j"$2" -N1 "$1" | tr -d ' ')
    printf '%b' "$(printf '\\x%02x' $((0x$byte ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

cp -r "$dist" "$work/downloaded"
for name in "${changed[@]}"; do
    package=$work/downloaded/$name
    # a byte halfway, inside what an RPM's signature covers
    offset=$(($(stat -c %s "$package") / 2))
    flip "$package" "$offset"
    ! cmp -s "$package" "$dist/$name" || fail "the copy of $name did not change"
    check 1 "$name" DIFFERS "$work/downloaded" "${rebuilt[@]}"
    flip "$package" "$offset"
    cmp -s "$package" "$dist/$name" || fail "the copy of $name is not restored"

    aside=$(find "$work/rebuilt" -name "$name")
    mv "$aside" "$work/aside"
    check 3 "$name" "not rebuilt" "$work/downloaded" "${rebuilt[@]}"
    mv "$work/aside" "$aside"
done
echo "ok: compare-release says ${changed[*]} each alone differs when changed by a byte, and was not rebuilt when missing"

# -- an RPM with a byte of its signature changed: compare-release cannot tell
# (it compares what the signature covers), says so, and rpm -K refuses it
rpm_name=$(printf '%s\n' "${packages[@]}" | grep -m1 -- '\.rpm$')
package=$work/downloaded/$rpm_name
# halfway into the signature itself: the signature header's entry of tag
# 267 (DSA or EdDSA), 268 (RSA), 1002 (PGP) or 1005 (GPG)
offset=$(python3 - "$package" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
count, _ = struct.unpack_from(">II", data, 104)
for i in range(count):
    tag, kind, offset, length = struct.unpack_from(">IIII", data, 112 + 16 * i)
    if tag in (267, 268, 1002, 1005):
        print(112 + 16 * count + offset + length // 2)
        break
EOF
)
[ -n "$offset" ] || fail "$rpm_name has no signature in its signature header"
flip "$package" "$offset"
check 0 "" "" "$work/downloaded" "${rebuilt[@]}"
rpms=$(printf '%s\n' "${packages[@]}" | grep -c -- '\.rpm$')
grep -qE "^every one of the ${#packages[@]} packages is the same as the one rebuilt \([0-9]+ byte for byte, $rpms but for (its signature|their signatures), which this does not check: check each of those with rpm -K and the release key\)\$" "$work/compare" \
    || fail "compare-release's summary does not count the RPMs apart for rpm -K: $(tail -n 1 "$work/compare")"
rpm --dbpath "$work/rpmdb" --import "$dist/basel-release-key.asc" || fail "rpm cannot import the release key"
rpm --dbpath "$work/rpmdb" -K "$dist/$rpm_name" >/dev/null || fail "rpm -K refuses the release's $rpm_name"
! rpm --dbpath "$work/rpmdb" -K "$package" >/dev/null 2>&1 || fail "rpm -K accepts $rpm_name with its signature changed"
flip "$package" "$offset"
echo "ok: an RPM whose signature is changed is the same to compare-release, which sends the RPMs to rpm -K, which refuses it"
