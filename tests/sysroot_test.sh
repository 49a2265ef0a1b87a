#!/usr/bin/env bash
# The root of a target's Debian libraries (cmake/debian-sysroot.sh) is made
# again exactly when the archive has other versions than the root's dpkg
# database holds, and a failed remake leaves it as it was. The archive is a
# stand-in: apt-get and apt-cache on PATH that offer packages of the versions
# in a table, made on the spot with dpkg-deb, so nothing is downloaded.
#
#   sysroot_test.sh SCRIPT
set -u
source "$(dirname "$0")/common.sh"

script=$1
need dpkg-deb
need dpkg-query
scratch
export LC_ALL=C

# the stand-in archive: $work/archive holds "package version" lines; each
# download is logged in $work/downloads
mkdir "$work/bin"
cat >"$work/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
# apt-cache [OPTIONS] policy PACKAGE...
while [ "$1" != policy ]; do shift; done
shift
for package in "$@"; do
    version=$(awk -v p="$package" '$1 == p { print $2 }' "$ARCHIVE")
    printf '%s:\n  Installed: (none)\n  Candidate: %s\n  Version table:\n' "$package" "${version:-(none)}"
done
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
# apt-get [OPTIONS] update|download PACKAGE...; update leaves the security
# suite's Release file, carrying $SECURITY, in Dir::State::Lists
while [ "$1" != update ] && [ "$1" != download ]; do
    case $1 in Dir::State::Lists=*) lists=${1#*=} ;; esac
    shift
done
if [ "$1" = update ]; then
    printf -- '-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\nCodename: bookworm-security\nArchitectures: %s\n' \
        "$SECURITY" >"$lists/deb.debian.org_debian-security_dists_bookworm-security_InRelease"
    exit 0
fi
shift
[ ! -e "$ARCHIVE.broken" ] || { echo "E: the archive is broken" >&2; exit 100; }
for package in "$@"; do
    version=$(awk -v p="$package" '$1 == p { print $2 }' "$ARCHIVE")
    tree=$(mktemp -d)
    mkdir -p "$tree/DEBIAN" "$tree/usr/share/doc/$package" "$tree/usr/lib"
    echo "$version" >"$tree/usr/share/doc/$package/version"
    # as Debian 13's packages hold their libraries, in /usr alone
    echo "$version" >"$tree/usr/lib/$package"
    # built long ago, as the archive's packages were
    find "$tree" -exec touch -h -d @1600000000 {} +
    printf 'Package: %s\nVersion: %s\nArchitecture: arm64\nMaintainer: M <m@basel.test>\nDescription: d\n' \
        "$package" "$version" >"$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "${package}_${version//:/%3a}_arm64.deb" >/dev/null || exit 1
    rm -rf "$tree"
    echo "$package" >>"$DOWNLOADS"
done
EOF
chmod +x "$work/bin/apt-cache" "$work/bin/apt-get"
# the cross compiler, of a version no Debian release has: the root's GCC
# libraries are those of its version, which the stand-in archive alone has
cat >"$work/bin/aarch64-linux-gnu-g++" <<'COMPILER'
#!/bin/sh
[ "$1" = -dumpversion ] && echo 99
COMPILER
chmod +x "$work/bin/aarch64-linux-gnu-g++"
export PATH="$work/bin:$PATH" ARCHIVE=$work/archive DOWNLOADS=$work/downloads

packages=(libc6 libc6-dev linux-libc-dev libgcc-s1 libgcc-99-dev libstdc++6 libstdc++-99-dev gcc-99-base)
archive() { # the archive's version of libc6 and libstdc++6; the rest stay
    for package in "${packages[@]}"; do
        case $package in
        libc6 | libc6-dev) echo "$package $1" ;;
        libstdc++6) echo "$package $2" ;;
        *) echo "$package 99.1.0-1" ;;
        esac
    done >"$ARCHIVE"
}
root=$work/sysroot
held() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}=${Version} ' libc6 libstdc++6 2>/dev/null; }

# name | libc6's version | libstdc++6's | the security suite's architectures | the script succeeds | downloads |
# libc6 and libstdc++6 the root holds after | the architectures its copy of the suite's Release file has after
cases=(
    "a new root|2.36-9+deb12u7|12.2.0-14|amd64 arm64|yes|8|libc6=2.36-9+deb12u7 libstdc++6=12.2.0-14 |amd64 arm64"
    "the same versions|2.36-9+deb12u7|12.2.0-14|amd64 arm64|yes|0|libc6=2.36-9+deb12u7 libstdc++6=12.2.0-14 |amd64 arm64"
    "the suite drops arm64|2.36-9+deb12u7|12.2.0-14|amd64|yes|0|libc6=2.36-9+deb12u7 libstdc++6=12.2.0-14 |amd64"
    "a newer libc6|2.36-9+deb12u8|12.2.0-14|amd64|yes|8|libc6=2.36-9+deb12u8 libstdc++6=12.2.0-14 |amd64"
    "an epoch of libstdc++6|2.36-9+deb12u8|1:12.2.0-14|amd64|yes|8|libc6=2.36-9+deb12u8 libstdc++6=1:12.2.0-14 |amd64"
    "a failed download|2.36-9+deb12u9|1:12.2.0-14|amd64|no|0|libc6=2.36-9+deb12u8 libstdc++6=1:12.2.0-14 |amd64"
    "the download again|2.36-9+deb12u9|1:12.2.0-14|amd64|yes|8|libc6=2.36-9+deb12u9 libstdc++6=1:12.2.0-14 |amd64"
)
lists=$root/var/lib/apt/lists
for entry in "${cases[@]}"; do
    IFS='|' read -r name libc libstdcxx SECURITY succeeds downloads after suite_after <<<"$entry"
    export SECURITY
    suite_before=$(sed -n 's/^Architectures: //p' "$lists"/*security*InRelease 2>/dev/null)
    archive "$libc" "$libstdcxx"
    rm -f "$DOWNLOADS" "$ARCHIVE.broken"
    [ "$name" != "a failed download" ] || touch "$ARCHIVE.broken"
    # a file of the root as it was, and a mark in it of when the script ran
    before=$(cat "$root/usr/share/doc/libc6/version" 2>/dev/null)
    touch "$work/mark"
    status=0
    bash "$script" arm64 "$root" >"$work/log" 2>&1 || status=$?
    if [ "$succeeds" = yes ]; then
        [ "$status" -eq 0 ] || fail "$name: the script failed: $(cat "$work/log")"
    else
        [ "$status" -ne 0 ] || fail "$name: the script succeeded"
        grep -q '^basel: ' "$work/log" || fail "$name: no diagnostic: $(cat "$work/log")"
    fi
    got=$(cat "$DOWNLOADS" 2>/dev/null | wc -l)
    [ "$got" -eq "$downloads" ] || fail "$name: $got packages downloaded, not $downloads"
    [ "$(held)" = "$after" ] || fail "$name: the root holds '$(held)', not '$after'"
    [ "libc6=$(cat "$root/usr/share/doc/libc6/version")" = "${after%% *}" ] \
        || fail "$name: the root's files are libc6 $(cat "$root/usr/share/doc/libc6/version"), its database says ${after%% *}"
    if [ "$downloads" -gt 0 ]; then
        # all newer than anything built against the root before
        stale=$(find "$root" ! -newer "$work/mark" | head -n 3)
        [ -z "$stale" ] || fail "$name: files of the remade root are older than the remake: $stale"
    elif [ -n "$before" ]; then
        # but for the suites' Release files, where they changed
        touched=$(find "$root" -newer "$work/mark" ! -path "$lists" ! -path "$lists/*" | head -n 1)
        [ "$suite_after" != "$suite_before" ] || touched+=$(find "$lists" -newer "$work/mark" | head -n 1)
        [ -z "$touched" ] || fail "$name: the root was touched though kept: $touched"
    fi
    # a merged /usr's links, as the loader's path needs them
    if [ "$(readlink "$root/lib")" != usr/lib ] || [ "libc6=$(cat "$root/lib/libc6")" != "${after%% *}" ]; then
        fail "$name: the root's /lib is no link to its /usr/lib: $(ls -ld "$root/lib" 2>&1)"
    fi
    suite=$(sed -n 's/^Architectures: //p' "$lists"/*security*InRelease 2>/dev/null)
    [ "$suite" = "$suite_after" ] || fail "$name: the root's security Release file carries '$suite', not '$suite_after'"
    echo "ok: $name"
done

# A folder the script did not make is left alone.
archive 2.36-9+deb12u9 1:12.2.0-14
mkdir "$work/other"
echo mine >"$work/other/file"
bash "$script" arm64 "$work/other" >"$work/log" 2>&1 && fail "a foreign folder: the script made a root of it"
grep -q '^basel: .*left alone' "$work/log" || fail "a foreign folder: not refused as such: $(cat "$work/log")"
[ "$(cat "$work/other/file")" = mine ] && [ "$(ls -A "$work/other")" = file ] || fail "a foreign folder: it was changed"
echo "ok: a foreign folder"
