#!/usr/bin/env bash
# Puts Debian's kernel and static busybox for ARCH (a Debian architecture)
# in CACHE, unless they are there already, and prints the paths of the
# kernel image as qemu boots it and of busybox, one a line. The packages are
# downloaded, never installed, with apt's state kept in CACHE, so the
# machine's own packages and sources stay as they are. Each download is kept
# in a folder named by its package, version and architecture, so a new
# version comes once and an old one is never fetched again.
#
#   debian-kernel.sh ARCH CACHE
set -euo pipefail
# apt-cache and dpkg-deb answer in English only under the C locale
export LC_ALL=C

arch=$1 cache=$2

die() {
    printf 'basel: the %s kernel: %s\n' "$arch" "$1" >&2
    exit 1
}

# Debian 12 releases every architecture but riscv64, whose first release is
# Debian 13; the kernel's flavour is Debian's name for the machines it boots.
suite=bookworm
case $arch in
amd64) flavour=amd64 ;;
i386) flavour=686 ;;
arm64) flavour=arm64 ;;
armhf) flavour=armmp ;;
riscv64) flavour=riscv64 suite=trixie ;;
ppc64el) flavour=powerpc64le ;;
s390x) flavour=s390x ;;
*) die "no kernel is known for this architecture" ;;
esac

mkdir -p "$cache"
cache=$(realpath "$cache")
state=$cache/apt-$suite-$arch
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
# one run at a time fetches an architecture; the others wait and reuse it
exec 9>"$state.lock"
flock 9

apt=(-q -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "Dir::State::status=/dev/null"
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch" -o Debug::NoLocking=1
    # kept, so that apt need not read the lists again while they are unchanged
    -o "Dir::Cache::pkgcache=$state/cache/pkgcache.bin" -o "Dir::Cache::srcpkgcache=$state/cache/srcpkgcache.bin")
[ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
if [ "$suite" != bookworm ]; then
    # The same archive the machine's own sources name for Debian 12, at the
    # later release: its site, as apt itself lists it.
    site=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(COMPONENT)' 'Created-By: Packages' \
        | awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')
    [ -n "$site" ] || die "the machine's sources name no Debian 12 archive to take Debian 13 from"
    printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$site" "$suite" \
        >"$state/sources.list"
    apt+=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null)
fi
apt-get "${apt[@]}" update >"$state/update.log" 2>&1 || die "apt-get update failed: $(cat "$state/update.log")"

# The candidates of the flavour's package, which depends on the kernel of
# the day by its versioned name and exact version, and of busybox-static.
candidates=$(apt-cache "${apt[@]}" show --no-all-versions "linux-image-$flavour" busybox-static 2>/dev/null | awk '
    /^Package: / { package = $2 }
    /^Version: / && package == "busybox-static" { print "busybox-static", $2 }
    /^Depends: / && package ~ /^linux-image-/ {
        if (match($0, /linux-image-[0-9][^ ,]* \(= [^)]*\)/)) {
            split(substr($0, RSTART, RLENGTH), words, /[ ()=]+/)
            print "image", words[1], words[2]
        }
    }')
read -r _ image image_version < <(grep '^image ' <<<"$candidates") || die "the archive has no linux-image-$flavour"
read -r _ busybox_version < <(grep '^busybox-static ' <<<"$candidates") || die "the archive has no busybox-static"

# fetch PACKAGE VERSION PATH...: the folder of that version of the package,
# holding only those of its files (tar patterns), made when it is not there
fetch() {
    local package=$1 version=$2 folder
    shift 2
    folder=$cache/${package}_${version}_$arch
    if [ ! -f "$folder/complete" ]; then
        rm -rf "$folder" "$folder.new"
        mkdir -p "$folder.new/deb"
        (cd "$folder.new/deb" && apt-get "${apt[@]}" download "$package=$version" >/dev/null 2>"$folder.new/download.log") \
            || die "apt-get download $package=$version failed: $(cat "$folder.new/download.log")"
        dpkg-deb --fsys-tarfile "$folder.new"/deb/*.deb | tar -x -C "$folder.new" --wildcards "$@" \
            || die "$package has none of $*"
        rm -r "$folder.new/deb" "$folder.new/download.log"
        : >"$folder.new/complete"
        mv "$folder.new" "$folder"
    fi
    printf '%s\n' "$folder"
}
kernel=$(fetch "$image" "$image_version" './boot/vmlinu*')
# Debian 13 has merged /usr
busybox_path=./bin/busybox
[ "$suite" = bookworm ] || busybox_path=./usr/bin/busybox
busybox=$(fetch busybox-static "$busybox_version" "$busybox_path")
boot_image=$(echo "$kernel"/boot/vmlinu*)
if [ "$arch" = amd64 ]; then
    # The x86-64 kernel is booted decompressed, by its PVH entry: undoing
    # its xz inside an emulated guest took 4 of the boot's 7 seconds. (The
    # 32-bit kernel has no PVH entry.)
    if [ ! -f "$kernel/vmlinux" ]; then
        at=$(grep -m1 -obUaP '\xfd7zXZ\x00' "$boot_image" | head -1 | cut -d: -f1)
        [ -n "$at" ] || die "$boot_image holds no xz stream"
        # xz stops at the stream's end, and what follows it is no concern
        xz -dc --single-stream < <(tail -c +$((at + 1)) "$boot_image") >"$kernel/vmlinux.new" \
            || die "cannot decompress $boot_image"
        mv "$kernel/vmlinux.new" "$kernel/vmlinux"
    fi
    boot_image=$kernel/vmlinux
fi
printf '%s\n' "$boot_image" "$busybox/${busybox_path#./}"
