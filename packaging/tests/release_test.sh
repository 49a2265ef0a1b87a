#!/usr/bin/env bash
# Checks a signed release as its users would, with nothing but what it gives
# them: the exported key, the checksums and the repository.
#
#   packaging/tests/release_test.sh DIST REBUILT...
#
# - gpgv, given only basel-release-key.asc, accepts SHA256SUMS.asc, and
#   rejects it once SHA256SUMS is changed; sha256sum -c accepts the release
#   and rejects a changed package;
# - apt, in a configuration of its own (APT_CONFIG, its own state and a
#   file: source with signed-by= the exported key), updates, installs basel
#   into a root of its own, runs it and removes it, and refuses the same
#   repository under another key. The machine's own apt and dpkg state are
#   checked to be as they were;
# - every RPM passes rpm -K with the key, holds the program its .deb does,
#   and is rpmlint-clean; the host's installs into a root of its own, runs,
#   and passes rpm -V;
# - the winget and Scoop manifests name the zips with their real hashes and
#   paths (manifests_test.py);
# - the source archive is of the commit every package names, and
#   packaging/compare-release finds the release's packages the same as those
#   in the REBUILT folders, and says so of no changed or missing one.
set -u
source "$(dirname "$0")/../../tests/common.sh"

dist=$(realpath "$1")
shift
rebuilt=("$@")
[ ${#rebuilt[@]} -gt 0 ] || fail "usage: packaging/tests/release_test.sh DIST REBUILT..."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"

[ -f "$dist/basel-release-key.asc" ] || fail "the release has no basel-release-key.asc"
gpg --batch --dearmor <"$dist/basel-release-key.asc" >"$work/key.gpg" 2>/dev/null || fail "the key does not read"

# -- the checksums and their signature
gpgv --keyring "$work/key.gpg" "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" >"$work/gpgv" 2>&1 \
    || fail "gpgv does not accept SHA256SUMS.asc: $(cat "$work/gpgv")"
(cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c does not accept the release"
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort)
present=$(cd "$dist" && find . -path ./apt -prune -o -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -print \
    | sed 's|^\./||' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists:"$'\n'"$listed"$'\n'"the release holds:"$'\n'"$present"

cp -r "$dist" "$work/changed"
package=$(find "$work/changed" -maxdepth 1 -name '*.deb' | head -n 1)
printf 'x' >>"$package"
! (cd "$work/changed" && sha256sum --strict --quiet -c SHA256SUMS) >/dev/null 2>&1 \
    || fail "sha256sum -c accepts a changed $(basename "$package")"
printf 'x' >>"$work/changed/SHA256SUMS"
! gpgv --keyring "$work/key.gpg" "$work/changed/SHA256SUMS.asc" "$work/changed/SHA256SUMS" >/dev/null 2>&1 \
    || fail "gpgv accepts a changed SHA256SUMS"
echo "ok: the checksums and their signature"

# -- the APT repository, through an apt of its own
machine_state() { cat /var/lib/dpkg/status; ls -l --time-style=+%s /var/lib/apt/lists/ 2>/dev/null; }
before=$(machine_state | sha256sum)

apt_in() {
    local name=$1 keyring=$2 root
    root=$work/$name
    mkdir -p "$root/etc/apt/sources.list.d" "$root/etc/apt/preferences.d" "$root/etc/apt/apt.conf.d" "$root/lists/partial" \
        "$root/cache/archives/partial" "$root/target/var/lib/dpkg/info" "$root/target/var/lib/dpkg/updates"
    : >"$root/target/var/lib/dpkg/status"
    printf 'deb [signed-by=%s] file:%s stable main\n' "$keyring" "$dist/apt" >"$root/etc/apt/sources.list"
    cat >"$root/apt.conf" <<EOF
Dir::Etc "$root/etc/apt";
Dir::State::Lists "$root/lists";
Dir::State::status "$root/target/var/lib/dpkg/status";
Dir::Cache "$root/cache";
Dir::Log "$root";
Debug::NoLocking "true";
APT::Sandbox::User "root";
DPkg::Options { "--root=$root/target"; "--admindir=$root/target/var/lib/dpkg"; "--log=$root/dpkg.log";
                "--force-not-root"; "--force-script-chrootless"; };
DPkg::Pre-Install-Pkgs "";
DPkg::Post-Invoke "";
EOF
    echo "$root"
}

root=$(apt_in good "$dist/basel-release-key.asc")
APT_CONFIG=$root/apt.conf apt-get update -q >"$work/update" 2>&1 || fail "apt-get update failed: $(cat "$work/update")"
! grep -q '^[WE]:' "$work/update" || fail "apt-get update complained: $(cat "$work/update")"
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

# -- the RPMs: signed, installable, the .deb's program, rpmlint-clean
rpms=("$dist"/*.rpm)
[ -f "${rpms[0]}" ] || fail "the release has no RPM"
rpm --dbpath "$work/rpmdb" --import "$dist/basel-release-key.asc" || fail "rpm cannot import the key"
# the programs of the .debs; each target's differs from every other's, so an
# RPM's program can match only its own target's
deb_programs=$(for deb in "$dist"/*.deb; do dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/basel | sha256sum; done)
for package in "${rpms[@]}"; do
    checked=$(rpm --dbpath "$work/rpmdb" -K "$package")
    [[ $checked == *": digests signatures OK" ]] || fail "rpm -K: $checked"
    program=$(rpm2cpio "$package" | (cd "$work" && cpio -i --quiet --to-stdout ./usr/bin/basel) | sha256sum)
    grep -qxF -- "$program" <<<"$deb_programs" || fail "$(basename "$package") holds another program than its .deb"
done
rpmlint -c "$(dirname "$0")/../rpmlint.toml" "${rpms[@]}" >"$work/rpmlint" 2>&1 \
    && grep -q ' 0 errors, 0 warnings' "$work/rpmlint" || fail "rpmlint: $(cat "$work/rpmlint")"
host=$(find "$dist" -maxdepth 1 -name "basel-*.$(uname -m).rpm" | head -n 1)
[ -n "$host" ] || fail "no RPM for this machine ($(uname -m)) to install"
rpm --root "$work/rpm-root" --initdb || fail "rpm cannot make a database in a root of its own"
rpm --root "$work/rpm-root" --nosignature -i "$host" >"$work/rpm-install" 2>&1 \
    || fail "rpm --root cannot install $(basename "$host"): $(cat "$work/rpm-install")"
"$work/rpm-root/usr/bin/basel" >"$work/out" || fail "the RPM's basel failed"
[ "$(hex_of "$work/out")" = "$(expected_stdout_hex Linux)" ] || fail "the RPM's basel printed $(cat "$work/out")"
verified=$(rpm --root "$work/rpm-root" -V basel 2>&1) || fail "rpm -V: $verified"
[ -z "$verified" ] || fail "rpm -V: $verified"
echo "ok: every RPM is signed, holds its .deb's program and is rpmlint-clean; $(basename "$host") installs and runs"

# -- winget's and Scoop's manifests
# the system's Python, to which Debian's python3-yaml belongs
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$(dirname "$0")/manifests_test.py" "$dist" || fail "the Windows manifests"

# -- rebuilding: the source archive, and the comparison users run, against
# each build's packages made again (the builds are the REBUILT folders' own)
bash "$(dirname "$0")/compare_release_test.sh" "$dist" "${rebuilt[@]%/packages}" || fail "rebuilding the release"

[ "$(machine_state | sha256sum)" = "$before" ] || fail "the machine's own apt or dpkg state changed"
echo "ok: the machine's apt and dpkg state are as they were"
