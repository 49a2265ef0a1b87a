#!/usr/bin/env bash
# .ci/clean-rebuild, run whole on a signed stand-in release: it passes only
# when each package in the list below comes out of the rebuild with a
# verdict the list allows it, and names each of them in its last line. The
# root it rebuilds in is a stand-in (chroot, mount and umount record nothing
# and change nothing on the machine), and so is the comparison
# (packaging/compare-release), which says what each case's row says; the
# signature is gpg's own, with a throwaway key.
#
#   clean_rebuild_test.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' code, expanded as they run
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1
need gpg
need gpgv
work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# The packages of the host's workflow that the rebuild must give back, and
# the verdicts of packaging/compare-release that count as the same: an RPM
# of the release is signed, one rebuilt is not.
deb=basel_1.0.0_amd64.deb rpm=basel-1.0.0-1.x86_64.rpm tarball=basel-1.0.0-linux-x86_64.tar.gz
required=("$deb" "$rpm" "$tarball")
# Each case: its name, "pass" or the end of the line the rebuild must fail
# with, and the comparison's verdicts (";" between lines); the comparison
# exits 3, as the other targets' packages are not rebuilt, or 1 where one
# differs.
cases=$(
    cat <<TABLE
all-same	pass	same: $deb;same but for its signature: $rpm;same: $tarball
rpm-unsigned	pass	same: $deb;same: $rpm;same: $tarball
deb-not-rebuilt	$deb: not rebuilt the same	same but for its signature: $rpm;same: $tarball
rpm-not-rebuilt	$rpm: not rebuilt the same	same: $deb;same: $tarball
tarball-not-rebuilt	$tarball: not rebuilt the same	same: $deb;same but for its signature: $rpm
deb-signed	$deb: not rebuilt the same	same but for its signature: $deb;same but for its signature: $rpm;same: $tarball
tarball-differs	differ (status 1)	same: $deb;same but for its signature: $rpm;DIFFERS: $tarball (rebuilt/$tarball)
TABLE
)

# the stand-in checkout: the script under test and what it runs of its own
repo=$work/repo
mkdir -p "$repo/.ci" "$repo/cmake" "$repo/packaging" "$work/bin" "$work/tmp"
cp "$source_dir/.ci/clean-rebuild" "$source_dir/.ci/key-fingerprint" "$repo/.ci/"
cp "$source_dir/cmake/host.sh" "$repo/cmake/"
printf '#!/bin/sh\ntr ";" "\\n" <"$STAND_IN_VERDICTS"; echo\nexit "$STAND_IN_COMPARE_STATUS"\n' \
    >"$repo/packaging/compare-release"
chmod +x "$repo/packaging/compare-release"
source "$source_dir/cmake/host.sh"
own=$(host_release VERSION_CODENAME) || fail "this machine's Debian release is not known"

{
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/mount"
    cp "$work/bin/mount" "$work/bin/umount"
    cp "$work/bin/mount" "$work/bin/diffoscope"
    printf '#!/bin/sh\necho "http://deb.debian.org/debian %s main"\n' "$own" >"$work/bin/apt-get"
    # the root: what dpkg has installed in it, its architecture, and the
    # build, which makes the folder the packages would be in
    cat >"$work/bin/chroot" <<'EOF'
#!/usr/bin/env bash
case $1 in --userspec=*) shift ;; esac
root=$1
shift
case " $* " in
*" dpkg-query "*) cat "$STAND_IN_INSTALLED" ;;
*" dpkg --print-architecture "*) echo amd64 ;;
*" bash -euc "*) archive=${*: -2:1} && mkdir -p "$root/home/builder/${archive%.tar.gz}/build/${*: -1}/packages" ;;
esac
exit 0
EOF
    chmod +x "$work/bin/"*
}

# The release, signed with a throwaway key, and the first build's record.
mkdir -m 700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key "basel test key" ed25519 sign never 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
dist=$work/dist first=$work/first base=$work/base
mkdir -p "$dist" "$first/release/packages" "$base/etc" "$base/tmp" "$base/var/cache/apt/archives"
echo "VERSION_CODENAME=$own" >"$base/etc/os-release"
echo "the source" >"$dist/basel-1.0.0.tar.gz"
{
    printf 'Format: 1.0\nSource: basel\nArchitecture: amd64\nVersion: 1.0.0\nBuild-Host-Suite: %s\n' "$own"
    echo "Checksums-Sha256:"
    for name in "${required[@]}"; do
        printf ' %064d 10 %s\n' 0 "$name"
    done
    printf 'Installed-Build-Depends:\n cmake (= 3.25.1-1),\n g++ (= 4:12.2.0-3)\n'
    printf 'Environment:\n BASEL_SIGNING_FINGERPRINT="%s"\n' "$fingerprint"
} >"$dist/basel_1.0.0_amd64.buildinfo"
cp "$dist/basel_1.0.0_amd64.buildinfo" "$first/release/packages/"
printf 'ii  cmake=3.25.1-1\nii  g++=4:12.2.0-3\n' >"$work/installed"
(cd "$dist" && sha256sum basel-1.0.0.tar.gz basel_1.0.0_amd64.buildinfo >SHA256SUMS)
gpg --batch --armor --export "$fingerprint" >"$dist/basel-release-key.asc"
gpg --batch --armor --detach-sign -o "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"

while IFS=$'\t' read -r name outcome verdicts; do
    printf '%s' "$verdicts" >"$work/verdicts"
    compare_status=3
    [[ $verdicts != *DIFFERS* ]] || compare_status=1
    status=0
    env -u BASEL_HOMEPAGE -u BASEL_BUG_URL -u BASEL_MAINTAINER -u BASEL_DOWNLOAD_URL -u BASEL_SIGNING_KEY \
        PATH="$work/bin:$PATH" TMPDIR="$work/tmp" LC_ALL=C STAND_IN_VERDICTS="$work/verdicts" \
        STAND_IN_COMPARE_STATUS=$compare_status STAND_IN_INSTALLED="$work/installed" \
        bash "$repo/.ci/clean-rebuild" --base "$base" --first "$first" "$dist" >"$work/out" 2>&1 || status=$?
    if [ "$outcome" = pass ]; then
        [ "$status" -eq 0 ] || fail "$name: .ci/clean-rebuild exited $status: $(tail -n 5 "$work/out")"
        last=$(tail -n 1 "$work/out")
        named=$(sed -n 's/^the clean root rebuilt \(.*\) the same, in .*/\1/p' <<<"$last" | tr ' ' '\n' | sort)
        [ "$named" = "$(printf '%s\n' "${required[@]}" | sort)" ] \
            || fail "$name: the last line names $(tr '\n' ' ' <<<"$named")not ${required[*]}: $last"
    else
        [ "$status" -ne 0 ] || fail "$name: .ci/clean-rebuild passed: $(tail -n 1 "$work/out")"
        [[ $(tail -n 1 "$work/out") == "basel: clean-rebuild: "*"$outcome" ]] \
            || fail "$name: .ci/clean-rebuild failed, but not with '...$outcome': $(tail -n 5 "$work/out")"
    fi
    # the stand-in root is gone, as the script leaves none
    [ -z "$(ls "$work/tmp")" ] || fail "$name: .ci/clean-rebuild left $(ls "$work/tmp")"
done <<<"$cases"
echo "ok: .ci/clean-rebuild requires ${required[*]} the same: $(cut -f1 <<<"$cases" | tr '\n' ' ')"
