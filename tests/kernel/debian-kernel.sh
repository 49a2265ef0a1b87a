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

# The kernel of the machine's own Debian release, where it has one for the
# architecture; else of the nearest release that has, as cmake/targets.txt
# gives them (riscv64's first release is Debian 13, trixie, and i386's last
# kernel is Debian 12's, bookworm). The kernel's flavour is Debian's name for
# the machines it boots.
# shellcheck source=cmake/host.sh
source "$(dirname "$0")/../../cmake/host.sh"
# shellcheck source=cmake/targets.sh
source "$(dirname "$0")/../../cmake/targets.sh"
own_suite=$(host_release VERSION_CODENAME) || die "the machine's Debian release is not known"
version=$(host_release VERSION_ID) || die "the machine's Debian release is not known"
version=${version%%.*}
flavour=$(target_field kernel system Linux debian "$arch") && [ -n "$flavour" ] \
    && releases=$(target_field kernel_releases system Linux debian "$arch") \
    || die "no kernel is known for this architecture (cmake/targets.txt)"
# codename N: Debian's name for its release N
codename() {
    case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) die "no codename is known for Debian $1" ;;
    esac
}
suite=$own_suite
case $releases in
any) ;;
[0-9]*-) [ "$version" -ge "${releases%-}" ] || suite=$(codename "${releases%-}") ;;
-[0-9]*) [ "$version" -le "${releases#-}" ] || suite=$(codename "${releases#-}") ;;
*) die "cmake/targets.txt gives its kernel's releases as $releases, not any, N- or -N" ;;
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
if [ "$suite" != "$own_suite" ]; then
    # The same archive the machine's own sources name for its release, at
    # the other one: its site, as apt itself lists it.
    site=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(COMPONENT)' 'Created-By: Packages' \
        | awk -v own="$own_suite" '$2 == own && $3 == "main" { print $1; exit }')
    [ -n "$site" ] || die "the machine's sources name no $own_suite archive to take $suite from"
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
# in /bin, or from Debian 13, whose /usr is merged, in /usr/bin
busybox=$(fetch busybox-static "$busybox_version" './*bin/busybox')
busybox_path=$(cd "$busybox" && find . -name busybox -type f | sort | head -n 1)
[ -n "$busybox_path" ] || die "busybox-static holds no busybox"
boot_image=$(echo "$kernel"/boot/vmlinu*)

# number SIZE OFFSET FILE: the little-endian number of SIZE bytes at OFFSET
number() {
    od -An -tu"$1" --endian=little -j "$2" -N"$1" "$3" | tr -d ' '
}
if [ "$arch" = amd64 ]; then
    # The x86-64 kernel is booted decompressed, by its PVH entry: undoing
    # its compression inside an emulated guest took 4 of the boot's 7
    # seconds. (The 32-bit kernel has no PVH entry.) The bzImage's header
    # (boot protocol 2.08 on) says where the compressed kernel is and how
    # long, past its setup sectors; the compressor is the kernel's own
    # choice, xz for Debian 12's and zstd for Debian 13's.
    if [ ! -f "$kernel/vmlinux" ]; then
        setup=$((($(number 1 $((0x1f1)) "$boot_image") + 1) * 512))
        start=$((setup + $(number 4 $((0x248)) "$boot_image")))
        length=$(number 4 $((0x24c)) "$boot_image")
        magic=$(od -An -tx1 -j "$start" -N6 "$boot_image" | tr -d ' \n')
        case $magic in
        fd377a585a00) decompress=(xz -dc) ;;
        28b52ffd*) decompress=(zstd -dcq) ;;
        *) die "$boot_image: no xz or zstd kernel at its header's offset $start (it begins ${magic:-nothing})" ;;
        esac
        command -v "${decompress[0]}" >/dev/null || die "no ${decompress[0]} to decompress $boot_image"
        # the compressed data is followed by the size it decompresses to
        [ "$length" -gt 4 ] || die "$boot_image: its header gives a kernel of $length bytes"
        dd if="$boot_image" iflag=skip_bytes,count_bytes skip="$start" count=$((length - 4)) status=none \
            | "${decompress[@]}" >"$kernel/vmlinux.new" || die "cannot decompress $boot_image"
        size=$(number 4 $((start + length - 4)) "$boot_image")
        [ "$(stat -c %s "$kernel/vmlinux.new")" = "$size" ] \
            || die "$boot_image decompresses to $(stat -c %s "$kernel/vmlinux.new") bytes, not the $size it says"
        mv "$kernel/vmlinux.new" "$kernel/vmlinux"
    fi
    boot_image=$kernel/vmlinux
fi
printf '%s\n' "$boot_image" "$busybox/${busybox_path#./}"
