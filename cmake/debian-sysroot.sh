#!/usr/bin/env bash
# Makes DIR a root of Debian's own libraries for ARCH (a Debian architecture),
# as the archive has them now, security updates included: the C library,
# libstdc++ and libgcc, and their headers, to compile and link against. apt
# reads the machine's sources into a state of DIR's own, and the packages are
# downloaded and unpacked, not installed: the machine's packages and
# architectures stay as they are, whatever their versions, and no root is
# needed. DIR also gets a dpkg database of what it holds, for
# `dpkg-query --admindir=DIR/var/lib/dpkg`, and in DIR/var/lib/apt/lists the
# Release files of the suites apt read, as apt checked them, each time: the
# security suite's names the architectures it still carries.
#
#   debian-sysroot.sh ARCH DIR [PACKAGE...]
#
# PACKAGEs, when given, are unpacked instead of those libraries: a root of
# other programs of the architecture, to run under qemu-user.
#
# DIR is made again only when the archive has other versions than its dpkg
# database holds, in a folder beside it that takes its place when complete,
# so that a failed download leaves DIR as it was.
set -euo pipefail
# apt-cache policy says "Candidate:" in English only, and both lists compared
# below must sort alike
export LC_ALL=C

arch=$1 root=$2
shift 2

die() {
    printf 'basel: the %s libraries: %s\n' "$arch" "$1" >&2
    exit 1
}

if [ $# -eq 0 ]; then
    # GCC's libraries at the version of the cross compiler that links
    # against them, whose headers and start files it looks for by it
    # shellcheck source=cmake/host.sh
    source "$(dirname "$0")/host.sh"
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null) || die "dpkg-architecture knows no $arch"
    gcc=$(host_gcc_major "$triplet-g++") || die "no $triplet-g++ to build against them"
    packages=(libc6 libc6-dev linux-libc-dev libgcc-s1 "libgcc-$gcc-dev" libstdc++6 "libstdc++-$gcc-dev" "gcc-$gcc-base")
else
    packages=("$@")
fi

state=$root.apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
apt=(-q -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "Dir::State::status=/dev/null"
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch" -o Debug::NoLocking=1)
# as root, apt would hand the download to a user who cannot write here
[ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
apt-get "${apt[@]}" update >"$state/update.log" 2>&1 || die "apt-get update failed: $(cat "$state/update.log")"

wanted=$(apt-cache "${apt[@]}" policy "${packages[@]}" | awk '
    /^[^ ]/ { sub(/:$/, ""); package = $0 }
    /^  Candidate: / && $2 != "(none)" { print package, $2 }')
for package in "${packages[@]}"; do
    grep -q "^$package " <<<"$wanted" || die "the archive has no $package for $arch"
done
# The suites' Release files, kept in ROOT as a root keeps them, so that the
# build can tell whether the security suite still carries the architecture;
# a root whose files are the same is left untouched.
keep_releases() {
    local lists=$1/var/lib/apt/lists fresh=$state/releases release
    rm -rf "$fresh"
    mkdir -p "$fresh"
    for release in "$state"/lists/*InRelease "$state"/lists/*_Release; do
        [ ! -f "$release" ] || cp "$release" "$fresh/"
    done
    if ! diff -r "$fresh" "$lists" >/dev/null 2>&1; then
        mkdir -p "$lists"
        find "$lists" -mindepth 1 -delete
        cp -r "$fresh/." "$lists/"
    fi
    rm -r "$fresh"
}

admin=$root/var/lib/dpkg
# what the root holds, by its own database, against what the archive has now
held=""
if [ -f "$admin/basel-versions" ] && [ -f "$admin/status" ]; then
    held=$(dpkg-query --admindir="$admin" -W -f '${Package} ${Version}\n' | sort) \
        || die "dpkg-query cannot read the database of $root"
fi
if [ "$held" = "$(sort <<<"$wanted")" ]; then
    keep_releases "$root"
    exit 0
fi

# only a root this script made is made again
if [ -d "$root" ] && [ ! -f "$admin/basel-versions" ] && [ -n "$(ls -A "$root")" ]; then
    die "$root holds files that this script did not put there; it is left alone"
fi
new=$root.new
admin=$new/var/lib/dpkg
rm -rf "$new"
mkdir -p "$new/downloads" "$admin/info" "$admin/updates"
(cd "$new/downloads" && apt-get "${apt[@]}" download "${packages[@]}" >/dev/null 2>"$state/download.log") \
    || die "apt-get download failed: $(grep -m3 '^E:' "$state/download.log")"

: >"$admin/status"
for deb in "$new"/downloads/*.deb; do
    dpkg-deb -x "$deb" "$new"
    package=$(dpkg-deb -f "$deb" Package)
    # a database without info/format names each list after the package alone
    dpkg-deb -c "$deb" | awk '{ sub(/^[^.]*\./, ""); sub(/ -> .*/, ""); sub(/\/$/, ""); if ($0 == "") $0 = "/."; print }' \
        >"$admin/info/$package.list"
    { dpkg-deb -f "$deb"; printf 'Status: install ok installed\n\n'; } >>"$admin/status"
done
rm -r "$new/downloads"
# From Debian 13 the packages hold their files in /usr alone, and a system's
# /lib, /bin and /sbin are links into it (merged /usr), which the programs'
# loader is named by: the root gets the same links.
for dir in bin sbin lib lib32 lib64; do
    [ ! -d "$new/usr/$dir" ] || [ -e "$new/$dir" ] || [ -L "$new/$dir" ] || ln -s "usr/$dir" "$new/$dir"
done
# an absolute link would lead out into the machine's own root
find "$new" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$new$(readlink "$link")")" "$link"
done
# The packages' files keep the times they were built at, which may be older
# than a build made against the old root; as of now, they are newer, so that
# everything compiled against the old root is compiled and linked again.
find "$new" -exec touch -h {} +
: >"$admin/available"
printf '%s\n' "$wanted" >"$admin/basel-versions"
keep_releases "$new"
rm -rf "$root"
mv "$new" "$root"
