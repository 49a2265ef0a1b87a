#!/usr/bin/env bash
# Checks a signed release as its users would, with nothing but what it gives
# them: the exported key, the checksums and the repository.
#
#   BASEL_SIGNING_KEY=FINGERPRINT BASEL_DOWNLOAD_URL=... [BASEL_HOMEPAGE=... BASEL_BUG_URL=...
#       BASEL_MAINTAINER=...] packaging/tests/release_test.sh DIST REBUILT...
#
# The environment gives what the release was made with: the key that signed
# it and the settings, each unset where the release had none. The zips are
# taken to be published at BASEL_DOWNLOAD_URL as they are in DIST.
#
# - basel-release-key.asc is the signing key alone; gpgv, given only it,
#   accepts SHA256SUMS.asc, and rejects it once SHA256SUMS is changed;
#   sha256sum -c accepts the release and rejects a changed package;
# - the APT repository is what its .debs make, signed both ways, and apts of
#   their own get each architecture's basel from it and install the host's
#   (apt_test.sh). What the checks could change on the machine (basel's
#   entries in dpkg's and rpm's databases, apt's sources, keyrings and
#   preferences, the files its packages install: machine_state.sh) is
#   checked to be as it was, whatever else the machine did meanwhile;
# - the source archive is named with the packages' version; each package's
#   SBOM names the package's SHA-256 as the release has it, and a serial
#   number no other SBOM has; one .buildinfo, which SHA256SUMS lists, names
#   each package with its SHA-256;
# - the packages and manifests carry the settings, and nothing where one is
#   unset (release_settings_test.sh);
# - the README the release ships names the download address and the key's
#   fingerprint, quotes the address wherever a line holds it, and its
#   Install, Verify and source blocks work as written, byte for byte, each in
#   a HOME of its own with a minimal system's PATH, from a server of the
#   release on 127.0.0.1 that answers for the address over HTTPS, and its APT
#   repository's lines and their removal in a root of their own, which needs
#   root (readme_commands_test.sh);
# - every RPM passes rpm -K with the key, holds the program its .deb does,
#   and is rpmlint-clean; the host's installs into a root of its own, runs,
#   and passes rpm -V;
# - the winget and Scoop manifests pass their own schemas and name the zips
#   at the download address with their real hashes and paths, or, without
#   an https address or a homepage, there are none (manifests_test.py);
# - the source archive is of the commit every package names, and
#   packaging/compare-release finds the release's packages the same as those
#   in the REBUILT folders, and says so of no changed or missing one.
set -u
# rpm -K's verdict and rpmlint's summary are read in English
export LC_ALL=C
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
# the signing key's alone: a key of the maker's that does not sign the
# release has no place in it
[ -n "${BASEL_SIGNING_KEY:-}" ] || fail "BASEL_SIGNING_KEY, the fingerprint of the key that signed the release, is not set"
exported=$(gpg --batch --with-colons --show-keys "$dist/basel-release-key.asc" 2>/dev/null \
    | awk -F: '$1 == "pub" { primary = 1; next } $1 == "fpr" && primary { print $10; primary = 0 }')
[ "$exported" = "${BASEL_SIGNING_KEY^^}" ] \
    || fail "basel-release-key.asc holds the keys" $exported "; the release is signed by $BASEL_SIGNING_KEY alone"
echo "ok: basel-release-key.asc is the signing key alone"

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

# -- the APT repository, through apts of their own
machine_state() { bash "$(dirname "$0")/machine_state.sh" "$dist"; }
before=$(machine_state) || fail "cannot read what the checks could change on the machine: $before"
bash "$(dirname "$0")/apt_test.sh" "$dist" || fail "the APT repository"

# -- the source archive's name: the version the packages carry, whole
versions=$(for deb in "$dist"/*.deb; do dpkg-deb -f "$deb" Version; done | sort -u)
[ "$(wc -w <<<"$versions")" -eq 1 ] || fail "the .debs carry the versions" $versions
[ -f "$dist/basel-$versions.tar.gz" ] || fail "the release has no basel-$versions.tar.gz, the source of its version"
echo "ok: the source archive is basel-$versions.tar.gz"

# -- the SBOMs: one for each package, of the file beside it in the release
# (a signed RPM's of the signed RPM), each with a serial number of its own
/usr/bin/python3 - "$dist" <<'EOF' || fail "the SBOMs"
import glob, hashlib, json, os, sys

dist = sys.argv[1]
packages = [p for pattern in ("*.deb", "*.rpm", "*.zip", "basel-*-linux-*.tar.gz")
            for p in glob.glob(os.path.join(dist, pattern))]
faults = [f"{os.path.basename(p)} has no SBOM" for p in packages if not os.path.isfile(p + ".cdx.json")]
serials = {}
for sbom in sorted(glob.glob(os.path.join(dist, "*.cdx.json"))):
    package = sbom[: -len(".cdx.json")]
    with open(sbom, encoding="utf-8") as f:
        bom = json.load(f)
    serials.setdefault(bom.get("serialNumber"), []).append(os.path.basename(sbom))
    named = [h["content"] for h in bom["metadata"]["component"].get("hashes", []) if h["alg"] == "SHA-256"]
    if not os.path.isfile(package):
        faults.append(f"{os.path.basename(sbom)} is beside no package")
        continue
    with open(package, "rb") as f:
        actual = hashlib.sha256(f.read()).hexdigest()
    if named != [actual]:
        faults.append(f"{os.path.basename(sbom)} gives the SHA-256 {named}, {os.path.basename(package)} has {actual}")
faults += [f"{', '.join(names)} share the serial number {serial}" for serial, names in serials.items() if len(names) > 1]
if not packages:
    faults.append("the release has no package")
for fault in faults:
    print(f"FAIL: {fault}")
sys.exit(1 if faults else 0)
EOF
echo "ok: each package has an SBOM that names its SHA-256, with a serial number of its own"

# -- the .buildinfo files: every package named, with its SHA-256 as the
# release has it, in one of them, and each listed in SHA256SUMS
/usr/bin/python3 - "$dist" <<'EOF' || fail "the .buildinfo files"
import glob, hashlib, os, re, sys

dist = sys.argv[1]
packages = {os.path.basename(p) for pattern in ("*.deb", "*.rpm", "*.zip", "basel-*-linux-*.tar.gz")
            for p in glob.glob(os.path.join(dist, pattern))}
with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
    listed = {line.split()[1].lstrip("*") for line in f if line.strip()}
faults, named = [], {}
for buildinfo in sorted(glob.glob(os.path.join(dist, "*.buildinfo"))):
    name = os.path.basename(buildinfo)
    if name not in listed:
        faults.append(f"SHA256SUMS does not list {name}")
    with open(buildinfo, encoding="utf-8") as f:
        field = re.search(r"^Checksums-Sha256:\n((?: .*\n)*)", f.read(), re.MULTILINE)
    for line in (field.group(1).splitlines() if field else []):
        digest, _, package = line.split()
        named.setdefault(package, []).append(name)
        path = os.path.join(dist, package)
        if os.path.isfile(path) and hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
            faults.append(f"{name} gives {package} a SHA-256 that is not its own in the release")
faults += [f"no .buildinfo names {package}" for package in sorted(packages - set(named))]
faults += [f"{', '.join(names)} each name {package}" for package, names in named.items() if len(names) > 1]
for fault in faults:
    print(f"FAIL: {fault}")
sys.exit(1 if faults else 0)
EOF
echo "ok: each package is named, with its SHA-256, by one .buildinfo that SHA256SUMS lists"

# -- the settings it was made with, from the environment, as the release
# command took them
bash "$(dirname "$0")/release_settings_test.sh" "$dist" || fail "the release's settings"
# and the commands of its README, run as written by a user of their own
bash "$(dirname "$0")/readme_commands_test.sh" "$dist" || fail "the README's commands"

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
"$python" "$(dirname "$0")/manifests_test.py" "$dist" "${BASEL_DOWNLOAD_URL:-}" "${BASEL_HOMEPAGE:-}" \
    || fail "the Windows manifests"

# -- rebuilding: the source archive, and the comparison users run, against
# each build's packages made again (the builds are the REBUILT folders' own)
bash "$(dirname "$0")/compare_release_test.sh" "$dist" "${rebuilt[@]%/packages}" || fail "rebuilding the release"

after=$(machine_state) || fail "cannot read what the checks could change on the machine: $after"
[ "$after" = "$before" ] || fail "the release's checks changed the machine:" \
    "$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 20)"
echo "ok: basel's dpkg and rpm entries, apt's sources, keyrings and preferences, and the files its packages install are as they were"
