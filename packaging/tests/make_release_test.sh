#!/usr/bin/env bash
# packaging/make-release's refusals and failures, and what a release it makes
# holds, run in a scratch checkout of SOURCE's release scripts whose
# workflows are stood in for by a fake cmake: each writes a tiny packages
# folder and the build's facts at once, or fails when FAKE_FAIL names it.
#
#   make_release_test.sh SOURCE
#
# - a usage error, a working tree its commit lacks (edited, staged, or
#   reached through a symbolic link) and a signing key that is absent, only
#   public, or not named as one key are refused before anything is built,
#   and nothing is released;
# - a failed workflow is reported and nothing is released or signed;
# - a release made again in the same build folders and release folder at a
#   new version holds that version's files alone (the table below), its
#   source archive named by the whole version; and with two secret keys in
#   the keyring, the one BASEL_SIGNING_KEY names is exported alone and signs.
# Only zero against non-zero is asked of the exit status.
set -u
source "$(dirname "$0")/../../tests/common.sh"

src=${1:?usage: make_release_test.sh SOURCE}
for tool in git gpg gpgv apt-ftparchive dpkg-deb sha256sum python3; do
    need "$tool"
done
scratch
export GNUPGHOME=$work/gnupg
# the keyring's agent goes with the folder
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1; GNUPGHOME=$work/other gpgconf --kill gpg-agent >/dev/null 2>&1; rm -rf "$work"' EXIT
export LC_ALL=C GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
# CI's address for manifests, and any key of the caller's, are not this test's
unset BASEL_DOWNLOAD_URL BASEL_SIGNING_KEY SOURCE_DATE_EPOCH

# -- the stand-ins: a workflow listed but not packaged, two that package
mkdir -p "$work/bin"
export FAKE_CALLS=$work/calls
cat >"$work/bin/cpack" <<'EOF'
#!/usr/bin/env bash
[ "$*" = --list-presets ] || { echo "fake cpack: unexpected: $*" >&2; exit 2; }
printf 'Available package presets:\n\n  "release"  - Release\n  "windows-x64"\n'
EOF
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
echo "cmake $*" >>"$FAKE_CALLS"
if [ "$*" = "--workflow --list-presets" ]; then
    printf 'Available workflow presets:\n\n  "test"\n  "release"\n  "windows-x64"\n'
    exit 0
fi
[ $# -eq 3 ] && [ "$1 $2" = "--workflow --preset" ] || { echo "fake cmake: unexpected: $*" >&2; exit 2; }
name=$3 version=$FAKE_VERSION build=build/$3
mkdir -p "$build/packages"
printf '{"name": "basel", "version": "%s", "summary": "Prints a partial sum", "config": "Release"}\n' \
    "$version" >"$build/package-facts-Release.json"
# as a workflow whose tests fail, after configuring and before packaging
if [ "${FAKE_FAIL:-}" = "$name" ]; then
    echo "fake $name: a test failed"
    exit 1
fi
cd "$build/packages"
case $name in
release)
    mkdir -p root/DEBIAN root/usr/bin
    printf 'Package: basel\nVersion: %s\nArchitecture: amd64\nMaintainer: A <a@basel.test>\nDescription: sum\n' \
        "$version" >root/DEBIAN/control
    echo program >root/usr/bin/basel
    dpkg-deb --root-owner-group -Zgzip --build root "basel_${version}_amd64.deb" >/dev/null
    tar -czf "basel-$version-linux-x86_64.tar.gz" -C root usr
    rm -r root
    made=("basel_${version}_amd64.deb" "basel-$version-linux-x86_64.tar.gz")
    ;;
windows-x64)
    # copied, never opened
    echo zip >"basel-$version-windows-x64.zip"
    made=("basel-$version-windows-x64.zip")
    ;;
esac
for package in "${made[@]}"; do sha256sum "$package" >"$package.sha256"; done
EOF
chmod +x "$work/bin/cpack" "$work/bin/cmake"
export PATH=$work/bin:$PATH

# -- the scratch checkout: the release scripts, committed
repo=$work/repo
mkdir -p "$repo"
tar -C "$src" --exclude=packaging/tests --exclude=__pycache__ -cf - cmake packaging | tar -C "$repo" -xf - \
    || fail "cannot copy the release scripts from $src"
echo "basel, its release scripts alone" >"$repo/README.md"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=Tester -c user.email=tester@basel.test commit -q -m "release scripts" \
    || fail "cannot commit the scratch checkout"
ln -s repo "$work/link"

# -- the keyring: two secret keys, and a third key of which it has the public part alone
mkdir -m 700 "$GNUPGHOME" "$work/other"
fingerprint() { gpg --batch --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
for uid in "basel first key" "basel second key"; do
    gpg --batch --passphrase '' --quick-gen-key "$uid" ed25519 sign never >/dev/null 2>&1 || fail "cannot make $uid"
done
GNUPGHOME=$work/other gpg --batch --passphrase '' --quick-gen-key "public only" ed25519 sign never >/dev/null 2>&1
GNUPGHOME=$work/other gpg --batch --armor --export | gpg --batch --import >/dev/null 2>&1 \
    || fail "cannot import the public key"
first=$(fingerprint "basel first key")
second=$(fingerprint "basel second key")
public_only=$(fingerprint "public only")
[ -n "$first" ] && [ -n "$second" ] && [ -n "$public_only" ] || fail "the keyring lacks a test key"

# run CASE [VAR=VALUE...] [-- PATH-TO-MAKE-RELEASE] ARG...: make-release as
# CASE, from the checkout; its status in $status, its output in
# $work/CASE.out and .err
run() {
    local name=$1 command=$repo/packaging/make-release
    shift
    local settings=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        settings+=("$1")
        shift
    done
    if [ "${1:-}" = -- ]; then
        command=$2
        shift 2
    fi
    : >"$FAKE_CALLS"
    status=0
    env FAKE_VERSION=1.2.3 "${settings[@]}" "$command" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null \
        || status=$?
}
said() { cat "$work/$1.out" "$work/$1.err"; }
built_nothing() { ! grep -q -- '--workflow --preset' "$FAKE_CALLS"; }
# what a release folder holds, but its APT repository, one a line
holds() { (cd "$1" && find . -path ./apt -prune -o -type f -print | sed 's|^\./||' | sort); }

# -- refused before anything is built, and nothing released. Each row: the
# case, how it makes the checkout or keyring wrong, and how make-release is run.
edit() { echo "an edit" >>"$repo/README.md"; }
stage() { edit && git -C "$repo" add README.md; }
refusals=(
    "unknown-argument|:|--frobnicate"
    "out-without-folder|:|--out"
    "argument-after-out|:|--out $work/refused stray"
    "edited|edit|"
    "staged|stage|"
    "edited-through-a-link|edit|-- $work/link/packaging/make-release"
    "key-absent|:|BASEL_SIGNING_KEY=0123456789ABCDEF0123456789ABCDEF01234567"
    "key-public-only|:|BASEL_SIGNING_KEY=$public_only"
    "key-names-two|:|BASEL_SIGNING_KEY=basel"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name setup how <<<"$row"
    $setup
    # shellcheck disable=SC2086  # the row's words
    run "$name" $how
    git -C "$repo" reset -q --hard
    [ "$status" -ne 0 ] || fail "$name: make-release made a release: $(said "$name")"
    grep -q '^basel: make-release: ' "$work/$name.err" || fail "$name: no diagnostic on stderr: $(said "$name")"
    built_nothing || fail "$name: refused only after building: $(cat "$FAKE_CALLS")"
    [ ! -e "$repo/dist" ] && [ ! -e "$work/refused" ] || fail "$name: a release folder was made"
done
echo "ok: refused before building: ${refusals[*]%%|*}"

# -- a failed workflow, the second, so that the first's packages are there
# to be released if the failure were missed
run failed FAKE_FAIL=windows-x64 "BASEL_SIGNING_KEY=$second" --out "$work/failed"
[ "$status" -ne 0 ] || fail "a failed workflow went unnoticed: $(said failed)"
grep -q 'windows-x64' "$work/failed.err" || fail "the failed workflow is not named: $(said failed)"
said failed | grep -q 'fake windows-x64: a test failed' || fail "its log is not shown: $(said failed)"
[ ! -e "$work/failed" ] || fail "a failed workflow left a release folder: $(holds "$work/failed")"
echo "ok: a failed workflow is reported, and nothing is released or signed"

# -- a release, and another at a new version in the same build and release
# folders, signed by the second key. What each must hold, but apt/:
expected() {
    local v=$1
    printf '%s\n' "basel-$v-linux-x86_64.tar.gz" "basel-$v-linux-x86_64.tar.gz.sha256" \
        "basel_${v}_amd64.deb" "basel_${v}_amd64.deb.sha256" \
        "basel-$v-windows-x64.zip" "basel-$v-windows-x64.zip.sha256" \
        "basel-$v.tar.gz" SHA256SUMS
    [ "$2" = unsigned ] || printf '%s\n' SHA256SUMS.asc basel-release-key.asc
}
rel=$work/rel
run earlier FAKE_VERSION=1.2.2 --out "$rel"
[ "$status" -eq 0 ] || fail "the unsigned release failed: $(said earlier)"
# holds_expected WHAT VERSION SIGNED|UNSIGNED: the release folder holds those files alone
holds_expected() {
    diff <(expected "$2" "$3" | sort) <(holds "$rel") >"$work/holds.diff" \
        || fail "$1, the release folder holds other files than those of $2 (< missing, > not to be there):"$'\n'"$(cat "$work/holds.diff")"
}
holds_expected "made unsigned at 1.2.2" 1.2.2 unsigned
[ -z "$(find "$rel" -name '*.asc' -o -name '*.gpg' -o -name InRelease)" ] || fail "the unsigned release has signatures"
echo "ok: an unsigned release"

run signed "BASEL_SIGNING_KEY=$second" --out "$rel"
[ "$status" -eq 0 ] || fail "the signed release failed: $(said signed)"
holds_expected "made again at 1.2.3 in the same build folders" 1.2.3 signed
(cd "$rel" && sha256sum --strict --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the release"
[ "$(awk '{ print $2 }' "$rel/SHA256SUMS" | sort)" = "$(holds "$rel" | grep -vx 'SHA256SUMS\|SHA256SUMS.asc')" ] \
    || fail "SHA256SUMS lists: $(awk '{ print $2 }' "$rel/SHA256SUMS")"
pool=$(find "$rel/apt/pool" -type f -printf '%f\n' | sort)
[ "$pool" = basel_1.2.3_amd64.deb ] || fail "the APT repository holds: $pool"
echo "ok: made again at a new version, the release holds that version's files alone"

# the source archive: the commit's files under the whole version's name
expected_source=$(git -C "$repo" ls-tree -r --name-only HEAD | sed 's|^|basel-1.2.3/|' | sort)
[ "$(tar -tzf "$rel/basel-1.2.3.tar.gz" | grep -v '/$' | sort)" = "$expected_source" ] \
    || fail "basel-1.2.3.tar.gz does not hold the commit's files under basel-1.2.3/"
echo "ok: the source archive is named by the whole version"

# the key: the second alone, and what it signs verifies with it alone
keys=$(gpg --batch --with-colons --show-keys "$rel/basel-release-key.asc" 2>/dev/null | awk -F: '$1 == "pub" { getline; print $10 }')
[ "$keys" = "$second" ] || fail "basel-release-key.asc holds $(echo "$keys" | wc -l) key(s): $keys, not $second alone"
gpg --batch --dearmor <"$rel/basel-release-key.asc" >"$work/key.gpg" || fail "the key does not read"
for signed in "SHA256SUMS.asc SHA256SUMS" "apt/dists/stable/Release.gpg apt/dists/stable/Release" \
    apt/dists/stable/InRelease; do
    # shellcheck disable=SC2086  # the signature and what it signs
    (cd "$rel" && gpgv --status-fd 1 --keyring "$work/key.gpg" $signed 2>/dev/null) >"$work/gpgv" \
        || fail "gpgv does not accept ${signed%% *} with the exported key"
    grep -q "^\[GNUPG:\] VALIDSIG $second " "$work/gpgv" || fail "${signed%% *} is not signed by $second"
done
echo "ok: of two secret keys, the one named is exported alone and signs"
