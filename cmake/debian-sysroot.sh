#!/usr/bin/env bash
# Makes DIR a root of Debian's own libraries for ARCH (a Debian architecture),
# as the archive has them now, security updates included: the C library,
# libstdc++ and libgcc, and their headers, to compile and link against. apt
# reads the machine's sources into a state of DIR's own, and the packages are
# downloaded and unpacked, not installed: the machine's packages and
# architectures stay as they are, whatever their versions, and no root is
# needed. DIR also gets a dpkg database of what it holds, for
# `dpkg-query --admindir=DIR/var/lib/dpkg`.
#
#   debian-sysroot.sh ARCH DIR
#
# DIR is made again only when the archive has other versions than it holds.
set -euo pipefail

arch=$1 root=$2
packages=(libc6 libc6-dev linux-libc-dev libgcc-s1 libgcc-12-dev libstdc++6 libstdc++-12-dev gcc-12-base)

die() {
    printf 'basel: the %s libraries: %s\n' "$arch" "$1" >&2
    exit 1
}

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
admin=$root/var/lib/dpkg
if [ -f "$admin/basel-versions" ] && [ "$(cat "$admin/basel-versions")" = "$wanted" ]; then
    exit 0
fi

# only a root this script made is made again
if [ -d "$root" ] && [ ! -f "$admin/basel-versions" ] && [ -n "$(ls -A "$root")" ]; then
    die "$root holds files that this script did not put there; it is left alone"
fi
rm -rf "$root"
mkdir -p "$root/downloads" "$admin/info" "$admin/updates"
(cd "$root/downloads" && apt-get "${apt[@]}" download "${packages[@]}" >/dev/null) || die "apt-get download failed"

: >"$admin/status"
for deb in "$root"/downloads/*.deb; do
    dpkg-deb -x "$deb" "$root"
    package=$(dpkg-deb -f "$deb" Package)
    # a database without info/format names each list after the package alone
    dpkg-deb -c "$deb" | awk '{ sub(/^[^.]*\./, ""); sub(/ -> .*/, ""); sub(/\/$/, ""); if ($0 == "") $0 = "/."; print }' \
        >"$admin/info/$package.list"
    { dpkg-deb -f "$deb"; printf 'Status: install ok installed\n\n'; } >>"$admin/status"
done
rm -r "$root/downloads"
# an absolute link would lead out into the machine's own root
find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
done
: >"$admin/available"
printf '%s\n' "$wanted" >"$admin/basel-versions"
