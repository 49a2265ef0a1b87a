#!/usr/bin/env bash
# Checks that a release carries the settings it was made with, and where one
# was unset, nothing in its place:
#
#   BASEL_HOMEPAGE=... BASEL_BUG_URL=... BASEL_MAINTAINER=... \
#       packaging/tests/release_settings_test.sh DIST
#
# The settings are taken from the environment, as packaging/make-release
# takes them; unset or empty is unset. Each is held to what dpkg-deb, the
# APT index, rpm --qf, the packages' READMEs and the Windows manifests say:
#
#   setting      where                                          unset
#   homepage     .deb and index Homepage, RPM URL, README       absent, and no
#                "The project:", winget PackageUrl, Scoop       manifests
#                homepage                                       (manifests_test.py)
#   bug address  README "Report bugs at"                        absent
#   maintainer   .deb and index Maintainer, RPM Packager,       Maintainer: the
#                README "Made by"                               commit's author;
#                                                               the rest absent
set -u
source "$(dirname "$0")/../../tests/common.sh"
for tool in dpkg-deb rpm rpm2cpio cpio git; do need "$tool"; done

dist=$(realpath "$1")
scratch
export LC_ALL=C
homepage=${BASEL_HOMEPAGE:-}
bug_url=${BASEL_BUG_URL:-}
maintainer=${BASEL_MAINTAINER:-}
# Debian requires a maintainer: without the setting, the author of the
# commit the release is made from, which is this checkout's
author=$(git -C "$(dirname "$0")" log -1 --format='%an <%ae>') || fail "git cannot name the commit's author"
deb_maintainer=${maintainer:-$author}

checked=0 wrong=0
# expect WHAT ACTUAL EXPECTED: ACTUAL is EXPECTED; empty for absent. Every
# field is checked, and each one wrong is told.
expect() {
    checked=$((checked + 1))
    [ "$2" = "$3" ] && return
    printf "FAIL: %s is '%s', not '%s'\n" "$1" "$2" "$3"
    wrong=$((wrong + 1))
}

# -- the .debs, and the index apt reads them from
debs=("$dist"/*.deb)
[ -f "${debs[0]}" ] || fail "the release has no .deb"
for deb in "${debs[@]}"; do
    expect "$(basename "$deb")'s Homepage" "$(dpkg-deb -f "$deb" Homepage)" "$homepage"
    expect "$(basename "$deb")'s Maintainer" "$(dpkg-deb -f "$deb" Maintainer)" "$deb_maintainer"
done
indexes=("$dist"/apt/dists/stable/main/binary-*/Packages)
[ -f "${indexes[0]}" ] || fail "the release has no APT index"
for index in "${indexes[@]}"; do
    name=${index#"$dist/apt/dists/stable/"}
    # one paragraph a package; every field of it, or an empty line where a paragraph lacks it
    for field in Homepage Maintainer; do
        values=$(awk -v field="$field" '
            BEGIN { RS = ""; FS = "\n" }
            { value = ""; for (i = 1; i <= NF; i++) if (index($i, field ": ") == 1) value = substr($i, length(field) + 3); print value }
        ' "$index" | sort -u)
        case $field in Homepage) wanted=$homepage ;; Maintainer) wanted=$deb_maintainer ;; esac
        expect "$name's $field" "$values" "$wanted"
    done
done

# -- the RPMs; the signature is rpm -K's to check, not this
rpms=("$dist"/*.rpm)
[ -f "${rpms[0]}" ] || fail "the release has no RPM"
for package in "${rpms[@]}"; do
    expect "$(basename "$package")'s URL" "$(rpm -qp --nosignature --qf '%|URL?{%{URL}}:{}|' "$package")" "$homepage"
    expect "$(basename "$package")'s Packager" "$(rpm -qp --nosignature --qf '%|PACKAGER?{%{PACKAGER}}:{}|' "$package")" "$maintainer"
done

# -- the README every package ships; its notes are lines of their own
readme_of() {
    case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/share/doc/basel/README.md ;;
    *.rpm) rpm2cpio "$1" | (cd "$work" && cpio -i --quiet --to-stdout ./usr/share/doc/basel/README.md) ;;
    *.tar.gz) tar -xzOf "$1" --wildcards '*/share/doc/basel/README.md' ;;
    *.zip) python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1])
sys.stdout.buffer.write(b"".join(z.read(n) for n in z.namelist() if n.count("/") == 1 and n.endswith("/README.md")))' "$1" ;;
    esac
}
notes() { grep -E "^- ($2)" "$1"; }
packages=("${debs[@]}" "${rpms[@]}" "$dist"/basel-*-linux-*.tar.gz "$dist"/*.zip)
for package in "${packages[@]}"; do
    [ -f "$package" ] || fail "the release has no $(basename "$package")"
    readme_of "$package" | tr -d '\r' >"$work/README.md"
    [ -s "$work/README.md" ] || fail "$(basename "$package") ships no README.md"
    expect "$(basename "$package")'s README's project line" "$(notes "$work/README.md" 'The project:')" \
        "${homepage:+- The project: <$homepage>}"
    expect "$(basename "$package")'s README's bug line" "$(notes "$work/README.md" 'Report bugs at')" \
        "${bug_url:+- Report bugs at <$bug_url>}"
    expect "$(basename "$package")'s README's maker line" "$(notes "$work/README.md" 'Made by')" \
        "${maintainer:+- Made by \`$maintainer\`}"
done

# -- winget's and Scoop's manifests, where the release has them: whether it
# should is manifests_test.py's to say
python=/usr/bin/python3
[ -x "$python" ] || python=python3
shopt -s nullglob
locales=("$dist"/winget/manifests/*/*/*/*/*.locale.*.yaml)
shopt -u nullglob
for manifest in "${locales[@]}"; do
    value=$("$python" -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1])).get("PackageUrl") or "")' "$manifest") \
        || fail "$manifest does not read"
    expect "winget's PackageUrl" "$value" "$homepage"
done
if [ -f "$dist/scoop/basel.json" ]; then
    value=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1])).get("homepage") or "")' "$dist/scoop/basel.json") \
        || fail "scoop/basel.json does not read"
    expect "Scoop's homepage" "$value" "$homepage"
fi

[ "$wrong" -eq 0 ] || fail "$wrong of $checked fields do not carry the release's settings"
echo "ok: $checked fields carry the release's settings (homepage: ${homepage:-unset}, bugs: ${bug_url:-unset}, maintainer: ${maintainer:-unset})"
