#!/usr/bin/env bash
# Checks a signed release's APT repository, DIST/apt, against what its .debs
# are (dpkg-deb, readelf) and what apt makes of it, with nothing of the
# build's own account of it:
#
#   packaging/tests/apt_test.sh DIST
#
# - Release names suite and codename stable, component main, and exactly the
#   architectures of the release's .debs; InRelease and Release.gpg are both
#   there, gpgv accepts each with the exported key alone, and InRelease
#   signs that same Release;
# - each binary-<arch>/Packages lists that architecture's .debs and nothing
#   of another architecture;
# - for every architecture Release names, an apt of its own set to that
#   architecture alone downloads basel, and gets that architecture's .deb
#   with that architecture's program (readelf's ELF header, against the
#   table below);
# - on this machine's architecture, apt installs, runs and removes basel,
#   and refuses the same repository under another key.
#
# Each apt has its own configuration (APT_CONFIG), state and root, and a
# file: source with signed-by= the exported key.
set -u
source "$(dirname "$0")/../../tests/common.sh"
# shellcheck source=packaging/tests/apt_root.sh
source "$(dirname "$0")/apt_root.sh"
for tool in apt-get dpkg-deb gpg gpgv readelf; do need "$tool"; done

dist=$(realpath "$1")
repo=$dist/apt
suite=$repo/dists/stable
scratch
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
export LC_ALL=C

# What a program built for each Debian architecture is, as readelf -h has it:
# class, byte order, machine.
declare -A elf=(
    [amd64]="ELF64|2's complement, little endian|Advanced Micro Devices X86-64"
    [i386]="ELF32|2's complement, little endian|Intel 80386"
    [arm64]="ELF64|2's complement, little endian|AArch64"
    [armhf]="ELF32|2's complement, little endian|ARM"
    [riscv64]="ELF64|2's complement, little endian|RISC-V"
    [ppc64el]="ELF64|2's complement, little endian|PowerPC64"
    [s390x]="ELF64|2's complement, big endian|IBM S/390"
)
elf_of() { readelf -h "$1" | sed -n 's/^ *\(Class\|Data\|Machine\): *//p' | paste -sd'|'; }

# -- Release and its signatures
[ -f "$suite/Release" ] || fail "the repository has no dists/stable/Release"
field() { sed -n "s/^$1: //p" "$suite/Release"; }
for expected in Suite=stable Codename=stable Components=main; do
    [ "$(field "${expected%%=*}")" = "${expected#*=}" ] \
        || fail "Release has ${expected%%=*}: $(field "${expected%%=*}"), not ${expected#*=}"
done
debs=("$dist"/*.deb)
[ -f "${debs[0]}" ] || fail "the release has no .deb"
built=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Architecture; done | sort -u)
claimed=$(field Architectures | tr ' ' '\n' | sed '/^$/d' | sort)
[ "$claimed" = "$built" ] || fail "Release names the architectures" $claimed "; the .debs are of" $built

gpg --batch --dearmor <"$dist/basel-release-key.asc" >"$work/key.gpg" 2>/dev/null || fail "the key does not read"
for signed in InRelease Release.gpg; do
    [ -f "$suite/$signed" ] || fail "the repository has no $signed"
done
gpgv --keyring "$work/key.gpg" --output "$work/in-release" "$suite/InRelease" >"$work/gpgv" 2>&1 \
    || fail "gpgv does not accept InRelease: $(cat "$work/gpgv")"
cmp -s "$work/in-release" "$suite/Release" || fail "InRelease signs another text than Release"
gpgv --keyring "$work/key.gpg" "$suite/Release.gpg" "$suite/Release" >"$work/gpgv" 2>&1 \
    || fail "gpgv does not accept Release.gpg: $(cat "$work/gpgv")"
echo "ok: Release names stable, main and the .debs' architectures, and both its signatures hold"

# -- each architecture's index
for architecture in $claimed; do
    index=$suite/main/binary-$architecture/Packages
    [ -f "$index" ] || fail "Release names $architecture, which has no $index"
    listed=$(sed -n 's/^Architecture: //p' "$index" | sort -u)
    [ "$listed" = "$architecture" ] || fail "binary-$architecture/Packages lists packages of" $listed
    # what the index lists, and what the release has of that architecture, by content
    listed=$(sed -n 's/^SHA256: //p' "$index" | sort)
    expected=$(for deb in "${debs[@]}"; do
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] && sha256sum "$deb" | cut -d' ' -f1
    done | sort)
    [ "$listed" = "$expected" ] || fail "binary-$architecture/Packages does not list the release's $architecture .debs"
done
echo "ok: each architecture's index lists its own .debs and no other's"

# apt_in NAME KEYRING [ARCHITECTURE]: the root of an apt of its own, given
# the repository under KEYRING, for ARCHITECTURE alone where one is given
apt_in() {
    local name=$1 keyring=$2 architecture=${3:-} root
    root=$work/$name
    apt_root "$root"
    printf 'deb [signed-by=%s] file:%s stable main\n' "$keyring" "$repo" >"$root/etc/apt/sources.list"
    if [ -n "$architecture" ]; then
        printf 'APT::Architecture "%s";\nAPT::Architectures { "%s"; };\n' "$architecture" "$architecture" >>"$root/apt.conf"
    fi
    echo "$root"
}

# apt_update ROOT: apt-get update, which must neither fail nor complain
apt_update() {
    APT_CONFIG=$1/apt.conf apt-get update -q >"$1/update" 2>&1 || fail "apt-get update failed: $(cat "$1/update")"
    ! grep -q '^[WE]:' "$1/update" || fail "apt-get update complained: $(cat "$1/update")"
}

# -- every architecture, as a machine of it would get basel
for architecture in $claimed; do
    [ -n "${elf[$architecture]:-}" ] || fail "no ELF header is known for $architecture: add it to the table"
    root=$(apt_in "download-$architecture" "$dist/basel-release-key.asc" "$architecture")
    apt_update "$root"
    mkdir "$root/got"
    (cd "$root/got" && APT_CONFIG=$root/apt.conf apt-get download -q basel) >"$root/download" 2>&1 \
        || fail "apt-get download basel for $architecture failed: $(cat "$root/download")"
    got=("$root"/got/*.deb)
    [ ${#got[@]} -eq 1 ] && [ -f "${got[0]}" ] || fail "apt-get download basel for $architecture got:" "${got[@]##*/}"
    [ "$(dpkg-deb -f "${got[0]}" Architecture)" = "$architecture" ] \
        || fail "apt for $architecture got a .deb of $(dpkg-deb -f "${got[0]}" Architecture)"
    dpkg-deb --fsys-tarfile "${got[0]}" | tar -xOf - ./usr/bin/basel >"$root/basel" \
        || fail "the .deb apt got for $architecture has no usr/bin/basel"
    [ "$(elf_of "$root/basel")" = "${elf[$architecture]}" ] \
        || fail "the program apt got for $architecture is $(elf_of "$root/basel"), not ${elf[$architecture]}"
done
echo "ok: apt gets each architecture's basel, with that architecture's program:" $claimed

# -- this machine's: installed, run and removed
root=$(apt_in good "$dist/basel-release-key.asc")
apt_update "$root"
APT_CONFIG=$root/apt.conf DEBIAN_FRONTEND=noninteractive apt-get install -y -q basel >"$work/install" 2>&1 \
    || fail "apt-get install basel failed: $(cat "$work/install")"
"$root/target/usr/bin/basel" >"$work/out" || fail "the installed basel failed"
[ "$(hex_of "$work/out")" = "$(expected_stdout_hex Linux)" ] || fail "the installed basel printed $(cat "$work/out")"
APT_CONFIG=$root/apt.conf DEBIAN_FRONTEND=noninteractive apt-get remove -y -q basel >"$work/remove" 2>&1 \
    || fail "apt-get remove basel failed: $(cat "$work/remove")"
[ ! -e "$root/target/usr/bin/basel" ] || fail "apt-get remove left usr/bin/basel"
echo "ok: apt installs, runs and removes basel from the repository"

mkdir -m 700 "$work/other-gnupg"
GNUPGHOME=$work/other-gnupg gpg --batch --passphrase '' --quick-gen-key "another key" ed25519 sign never >/dev/null 2>&1
GNUPGHOME=$work/other-gnupg gpg --batch --armor --export >"$work/other.asc"
other=$(apt_in other "$work/other.asc")
if APT_CONFIG=$other/apt.conf apt-get update -q >"$work/refused" 2>&1 && ! grep -q '^[WE]:' "$work/refused"; then
    fail "apt accepts the repository under another key"
fi
grep -qE 'NO_PUBKEY|not signed|signatures were invalid' "$work/refused" \
    || fail "apt refused the repository under another key, but not for its signature: $(cat "$work/refused")"
echo "ok: apt refuses the repository under another key"
