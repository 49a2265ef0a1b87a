#!/usr/bin/env bash
# machine_state.sh, which release_test.sh compares before and after the
# release's checks, on a root of its own and a release of stand-ins (a .deb,
# an RPM and a tarball of basel): what another process does meanwhile (an
# apt-get update, another package installed or upgraded) leaves the state as
# it was, and so does a folder made (folders are shared: another package's
# documents make /usr/share/doc); an install of basel, an apt source,
# keyring or preference added, or a file a package installs made, changes it.
#
#   machine_state_test.sh SOURCE
set -u
source "$(dirname "$0")/../../tests/common.sh"
for tool in dpkg-deb rpm rpmbuild tar sha256sum; do need "$tool"; done
scratch
export LC_ALL=C
state=$1/packaging/tests/machine_state.sh
[ -f "$state" ] || fail "no $state"

# -- the release: a .deb, an RPM with a file the .deb has not, and a tarball
dist=$work/dist
mkdir -p "$dist" "$work/deb/DEBIAN" "$work/deb/usr/bin" "$work/deb/usr/share/doc/basel"
printf 'Package: basel\nVersion: 1\nArchitecture: amd64\nMaintainer: A <a@basel.test>\nDescription: sum\n' \
    >"$work/deb/DEBIAN/control"
echo program >"$work/deb/usr/bin/basel"
echo notes >"$work/deb/usr/share/doc/basel/README.md"
dpkg-deb --root-owner-group --build "$work/deb" "$dist/basel_1_amd64.deb" >/dev/null || fail "dpkg-deb cannot make the .deb"
mkdir -p "$work/rpm/SPECS"
cat >"$work/rpm/SPECS/basel.spec" <<'SPEC'
Name: basel
Version: 1
Release: 1
Summary: sum
License: MIT
BuildArch: noarch
%description
sum
%install
mkdir -p %{buildroot}/usr/share/basel
echo rpm >%{buildroot}/usr/share/basel/rpm-only
%files
%dir /usr/share/basel
/usr/share/basel/rpm-only
SPEC
rpmbuild --define "_topdir $work/rpm" --define '__spec_install_post %{nil}' -bb "$work/rpm/SPECS/basel.spec" \
    >"$work/rpmbuild.log" 2>&1 || fail "rpmbuild cannot make the RPM: $(cat "$work/rpmbuild.log")"
cp "$work"/rpm/RPMS/noarch/*.rpm "$dist/"
mkdir -p "$work/tar/basel-1/bin" "$work/tar/basel-1/share/doc/basel"
echo program >"$work/tar/basel-1/bin/basel"
echo notes >"$work/tar/basel-1/share/doc/basel/README.md"
tar -C "$work/tar" -czf "$dist/basel-1-linux-x86_64.tar.gz" basel-1

# -- the machine: dpkg's database with other packages, apt's lists, cache,
# sources and keyrings, a home
template=$work/template
export HOME=/home/user
dbpath=$(rpm --eval '%{_dbpath}')
mkdir -p "$template/var/lib/dpkg/info" "$template/var/lib/apt/lists" "$template/var/cache/apt" \
    "$template/etc/apt/sources.list.d" "$template/etc/apt/trusted.gpg.d" "$template/usr/share/keyrings" \
    "$template/usr/bin" "$template/home/user" "$template$dbpath"
paragraph() { printf 'Package: %s\nStatus: install ok installed\nArchitecture: amd64\nVersion: %s\n\n' "$1" "$2"; }
{ paragraph coreutils 9.1-1; paragraph baseline 2-1; } >"$template/var/lib/dpkg/status"
echo coreutils >"$template/var/lib/dpkg/info/coreutils.list"
echo "Package: coreutils" >"$template/var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages"
echo cache >"$template/var/cache/apt/pkgcache.bin"
echo "deb http://deb.debian.org/debian bookworm main" >"$template/etc/apt/sources.list"
echo key >"$template/usr/share/keyrings/debian-archive-keyring.gpg"
echo key >"$template/etc/apt/trusted.gpg.d/debian-archive-bookworm.asc"
echo db >"$template$dbpath/rpmdb.sqlite"

# Each row: the case, how it changes the root, and whether the state must
# stay the "same" or be "changed".
root=$work/root
update_lists() {
    echo "Package: coreutils-new" >>"$root/var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages"
    echo "Origin: Debian" >"$root/var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_InRelease"
    echo changed >"$root/var/cache/apt/pkgcache.bin"
}
other_package() {
    { paragraph coreutils 9.1-2; paragraph baseline 2-2; paragraph curl 7.88-1; } >"$root/var/lib/dpkg/status"
    echo curl >"$root/var/lib/dpkg/info/curl.list"
    echo other >"$root/usr/bin/curl"
}
install_basel() { paragraph basel 1 >>"$root/var/lib/dpkg/status"; }
install_basel_i386() { paragraph basel 1 | sed 's/amd64/i386/' >>"$root/var/lib/dpkg/status"; }
basel_info() { echo /usr/bin/basel >"$root/var/lib/dpkg/info/basel.list"; }
basel_info_arch() { echo sums >"$root/var/lib/dpkg/info/basel:i386.md5sums"; }
rows=(
    "apt-get-update|update_lists|same"
    "other-package|other_package|same"
    "basel-installed|install_basel|changed"
    "basel-i386-installed|install_basel_i386|changed"
    "basel-info|basel_info|changed"
    "basel-info-of-an-architecture|basel_info_arch|changed"
    "source-added|echo 'deb [signed-by=/etc/apt/keyrings/basel.asc] https://x.test/apt stable main' >\$root/etc/apt/sources.list.d/basel.list|changed"
    "sources-list-edited|echo 'deb file:/x stable main' >>\$root/etc/apt/sources.list|changed"
    "keyring-in-etc|mkdir -p \$root/etc/apt/keyrings && echo key >\$root/etc/apt/keyrings/basel.asc|changed"
    "keyring-in-usr-share|echo key >\$root/usr/share/keyrings/basel.gpg|changed"
    "keyring-trusted|echo key >\$root/etc/apt/trusted.gpg.d/basel.asc|changed"
    "keyring-trusted-gpg|echo key >\$root/etc/apt/trusted.gpg|changed"
    "preference-added|mkdir -p \$root/etc/apt/preferences.d && echo pin >\$root/etc/apt/preferences.d/basel|changed"
    "rpm-read|echo read >>\$root$dbpath/rpmdb.sqlite-shm|same"
    "rpm-key-imported|echo key >>\$root$dbpath/rpmdb.sqlite|changed"
    "deb-file|echo program >\$root/usr/bin/basel|changed"
    "deb-doc|mkdir -p \$root/usr/share/doc/basel && echo notes >\$root/usr/share/doc/basel/README.md|changed"
    "deb-folder-made|mkdir -p \$root/usr/share/doc/curl|same"
    "rpm-folder-made|mkdir -p \$root/usr/share/basel|same"
    "home-share-made|mkdir -p \$root/home/user/.local/share|same"
    "rpm-file|mkdir -p \$root/usr/share/basel && echo rpm >\$root/usr/share/basel/rpm-only|changed"
    "tarball-file|mkdir -p \$root/home/user/.local/bin && ln -s /bin/true \$root/home/user/.local/bin/basel|changed"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name change expected <<<"$row"
    rm -rf "$root"
    cp -a "$template" "$root"
    before=$(bash "$state" "$dist" "$root") || fail "$name: machine_state.sh failed: $before"
    eval "$change" || fail "$name: cannot make the change"
    after=$(bash "$state" "$dist" "$root") || fail "$name: machine_state.sh failed after: $after"
    if [ "$expected" = same ]; then
        [ "$after" = "$before" ] || fail "$name: the state changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
    else
        [ "$after" != "$before" ] || fail "$name: the state is the same"
    fi
done
echo "ok: ${rows[*]%%|*}"
