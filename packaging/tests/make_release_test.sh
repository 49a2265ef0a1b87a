#!/usr/bin/env bash
# packaging/make-release's refusals and failures, what its console shows and
# what a release it makes holds, run in a scratch checkout of SOURCE's
# release scripts whose workflows are stood in for by a fake cmake: each
# writes a tiny packages folder, its test results (JUnit) and the build's
# facts at once, or fails when FAKE_FAIL names it. dpkg-query, npm and the
# tools only the workflows run are stood in for too.
#
#   make_release_test.sh SOURCE
#
# - a usage error (exit 2), and a working tree its commit lacks (edited,
#   staged, or reached through a symbolic link), a signing key that is
#   absent, only public, not named as one key, expired, revoked or unable to
#   sign, missing tools, all named at once with their Debian packages, git
#   missing from a checkout, a user's preset of a packaged name, a folder
#   without room, a checkout path with a space, another run holding the
#   checkout's lock, and a version that is not CHANGELOG.md's newest release
#   with nothing left unreleased (changes under Unreleased at a released
#   number, a number with no notes, an older release) (exit 1), are refused
#   before anything is built, each named, and nothing is released;
# - each setting packaging/settings.py refuses (an address holding a command
#   or a query, or not https; a homepage or maintainer of two lines; a
#   maintainer with an RPM macro; a SOURCE_DATE_EPOCH no number or out of
#   range) is refused (exit 2) before anything is built, named with its
#   value and rule, and nothing it holds is run;

# - a release folder that is a file, under a file, read-only, not empty and
#   unmarked, marked but holding files of another's, a symbolic link, or a
#   list naming a path outside it, is refused (exit 2) before anything is
#   built, and every file in and around it is still there;
# - a failed workflow is reported with its first error and its log, and
#   nothing is released or signed (exit 1);
# - a workflow with a skipped test, but one that cannot apply to it, leaves
#   the release unsigned, says why in NOT-SIGNED.txt, and exits 1;
# - every workflow runs with BASEL_REQUIRE_TOOLS=1; a missing SBOM validator,
#   or one whose install was cut short, is installed with npm ci first; the console has a line as each
#   workflow starts and ends, and a count of those done only on a terminal;
# - a release made again in the same build folders and release folder at a
#   new version replaces the earlier one and holds that version's files
#   alone (the table below), its source archive named by the whole version;
#   and with two secret keys in the keyring, the one BASEL_SIGNING_KEY
#   names is exported alone and signs;
# - each run's logs are in a folder of its own, which build/release-logs
#   links to; a run that fails late (a workflow, a package a command run by
#   hand makes again while the run waits, a build it configures again)
#   leaves the release folder as it was, unsigned and untouched;
# - SIGTERM, SIGINT and SIGHUP while a workflow hangs end every process the
#   run started, one in a process group of its own and a daemon in a session
#   of its own too, leave the release folder as it was, and end the run by
#   the signal; a second run meanwhile is refused, and so are a cpack and a
#   workflow by hand in its build folders (cmake/release-lock.sh, as they
#   ask it), but not one in another, while its own workflows go on; and the
#   next run releases;
# - .ci/clean-rebuild --verify-only accepts the signed release as it is,
#   printing the packages its .buildinfo names, and refuses a copy with its
#   source archive, .buildinfo or SHA256SUMS changed, its signature gone,
#   another key (not BASEL_SIGNING_KEY's), or a package name or version that
#   apt-get would take for an option;
# - packaging/compare-release says under a package that differs which
#   libraries its SBOMs and which packages its .buildinfo files give apart;
# - packaging/compare-release exits 0, 1, 2 and 3 as its usage says, on
#   folders of tiny stand-in packages, and 2, at once, where a package or
#   the SBOM or .buildinfo beside one is a folder, a FIFO or /dev/zero; its
#   summary counts apart an RPM the same but for its signature.
set -u
source "$(dirname "$0")/../../tests/common.sh"

src=${1:?usage: make_release_test.sh SOURCE}
for tool in git gpg gpgv apt-ftparchive dpkg-deb sha256sum python3 script flock; do
    need "$tool"
done
scratch
export GNUPGHOME=$work/gnupg
# the keyring's agent goes with the folder
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1; GNUPGHOME=$work/other gpgconf --kill gpg-agent >/dev/null 2>&1; rm -rf "$work"' EXIT
export LC_ALL=C GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
# CI's settings for manifests, its promise of every tool, and any key of the
# caller's are not this test's: make-release must require the tools itself
unset BASEL_DOWNLOAD_URL BASEL_HOMEPAGE BASEL_BUG_URL BASEL_MAINTAINER BASEL_SIGNING_KEY BASEL_SIGNING_FINGERPRINT \
    SOURCE_DATE_EPOCH BASEL_REQUIRE_TOOLS BASEL_JOBS BASEL_JOBS_POOL BASEL_RELEASE_RUN

# -- the stand-ins: a workflow listed but not packaged, two that package
mkdir -p "$work/bin"
export FAKE_CALLS=$work/calls FAKE_PIDS=$work/pids
# The workflows' stand-ins: cmake's configure, build and workflow, ctest,
# and cpack's packaging. A workflow builds a program (FAKE_PROGRAM's words),
# tests and packages it; --repackage configures, builds (FAKE_REBUILD names
# a workflow whose program then comes out other), tests its packages and
# packages again.
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
# the presets, and a user's when CMakeUserPresets.json is there
if [ "$*" = "--workflow --list-presets" ]; then
    printf 'Available workflow presets:\n\n'
    [ ! -e CMakeUserPresets.json ] || printf '  "mine"\n'
    printf '  "test"\n  "release"\n  "windows-x64"\n'
    exit 0
fi
echo "cmake $* BASEL_REQUIRE_TOOLS=${BASEL_REQUIRE_TOOLS:-}" >>"$FAKE_CALLS"
configure() {
    mkdir -p "$build/test-results"
    printf '{"name": "basel", "version": "%s", "summary": "Prints a partial sum", "vendor": "us", "licence": "MIT",
    "homepage": "%s", "bug_url": "%s", "maintainer": "%s", "download_url": "%s", "signing_fingerprint": "%s",
    "commit": "%s", "config": "Release"}\n' "$FAKE_VERSION" "${BASEL_HOMEPAGE:-}" "${BASEL_BUG_URL:-}" \
        "${BASEL_MAINTAINER:-}" "${BASEL_DOWNLOAD_URL:-}" "${BASEL_SIGNING_FINGERPRINT:-}" "$(git rev-parse HEAD)" \
        >"$build/package-facts-Release.json"
}
program() {
    mkdir -p "$build/src/Release"
    echo "program ${FAKE_PROGRAM:-}$1" >"$build/src/Release/basel"
}
case "$1 ${2:-}" in
"--preset "*)
    build=build/$2
    configure
    exit 0
    ;;
"--build "*)
    build=$2
    if [ "${FAKE_REBUILD:-}" = "${build#build/}" ]; then program " rebuilt"; fi
    exit 0
    ;;
esac
[ $# -eq 3 ] && [ "$1 $2" = "--workflow --preset" ] || { echo "fake cmake: unexpected: $*" >&2; exit 2; }
name=$3 build=build/$3
# as the configure asks: the release holds its build folders, but for its own
bash cmake/release-lock.sh "cmake --workflow" "$build"
configure
program ""
# as one that hangs, whose build runs a command in a process group of its
# own (as ninja does) that writes into the build folder until it is ended,
# and a daemon in a session of its own, whose parent is gone (as a
# wineserver and the Wine programs its first client starts), that writes too
if [ "${FAKE_HANG:-}" = "$name" ]; then
    set -m
    (while :; do date +%s.%N >>"$build/writing"; sleep 0.1; done) &
    writer=$!
    set +m
    rm -f "$build/daemon.pid"
    setsid bash -c '(while :; do date +%s.%N >>"$1"; sleep 0.1; done) & echo $! >"$2"' _ \
        "$build/daemon-writing" "$build/daemon.pid" </dev/null >/dev/null 2>&1
    while [ ! -s "$build/daemon.pid" ]; do sleep 0.05; done
    echo "$$ $writer $(cat "$build/daemon.pid")" >>"$FAKE_PIDS"
    sleep 600
fi
# another command in this checkout while this workflow runs, as a user's:
# FAKE_TAMPER=WORKFLOW:package makes WORKFLOW's zip again by hand,
# WORKFLOW:configure configures it again with another homepage
case ${FAKE_TAMPER:-} in
"$name":*) ;;
*:package)
    zip=$(find "build/${FAKE_TAMPER%:*}/packages" -name '*.zip')
    echo "made again" >>"$zip"
    (cd "$(dirname "$zip")" && sha256sum "$(basename "$zip")" >"$(basename "$zip").sha256")
    ;;
*:configure) BASEL_HOMEPAGE=https://other.basel.test/ cmake --preset "${FAKE_TAMPER%:*}" ;;
esac
# configured again by hand while this workflow builds it
[ "${FAKE_RECONFIGURE:-}" != "$name" ] || BASEL_HOMEPAGE=https://other.basel.test/ cmake --preset "$name"
# its test results, as ctest writes them: a check that skips for want of a
# tool unless tools are required, one that cannot apply to Windows, and
# those FAKE_SKIP and FAKE_FAIL ask for
result() { printf '  <testcase name="%s" status="%s">%s</testcase>\n' "$@"; }
skipped='<skipped message="SKIP_RETURN_CODE=77"/>'
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuite name="fake">'
    result fake.check run ""
    if [ "${BASEL_REQUIRE_TOOLS:-}" = 1 ]; then result fake.tool run ""; else result fake.tool notrun "$skipped"; fi
    [ "$name" != windows-x64 ] || result process.sigpipe notrun "$skipped"
    [ "${FAKE_SKIP:-}" != "$name" ] || result fake.skipped notrun "$skipped"
    [ "${FAKE_FAIL:-}" != "$name" ] || result fake.failed fail '<failure message=""/>'
    echo '</testsuite>'
} >"$build/test-results/$name.xml"
# as a workflow whose tests fail, after testing and before packaging, with
# ctest's summary after the test's own error
if [ "${FAKE_FAIL:-}" = "$name" ]; then
    printf 'compiling\nFAIL: fake %s: a check failed\nThe following tests FAILED:\n\t  3 - fake.failed (Failed)\n' "$name"
    echo "Errors while running CTest"
    echo "Output from these tests are in: $PWD/$build/Testing/Temporary/LastTest.log"
    echo 'Use "--rerun-failed --output-on-failure" to re-run the failed cases verbosely.'
    exit 1
fi
cpack --preset "$name"
FAKE
cat >"$work/bin/ctest" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
echo "ctest $*" >>"$FAKE_CALLS"
junit=${*: -1}
[ "${*: -2:1}" = --output-junit ] || { echo "fake ctest: unexpected: $*" >&2; exit 2; }
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuite name="fake">'
    printf '  <testcase name="fake.package" status="run"></testcase>\n'
    echo '</testsuite>'
} >"$junit"
FAKE
cat >"$work/bin/cpack" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
if [ "$*" = --list-presets ]; then
    printf 'Available package presets:\n\n'
    [ ! -e CMakeUserPresets.json ] || printf '  "mine"\n'
    printf '  "release"  - Release\n  "windows-x64"\n'
    exit 0
fi
echo "cpack $*" >>"$FAKE_CALLS"
[ $# -eq 2 ] && [ "$1" = --preset ] || { echo "fake cpack: unexpected: $*" >&2; exit 2; }
name=$2 version=$FAKE_VERSION
bash cmake/release-lock.sh cpack "build/$name"
mkdir -p "build/$name/packages"
cd "build/$name/packages"
case $name in
release)
    mkdir -p root/DEBIAN root/usr/bin
    printf 'Package: basel\nVersion: %s\nArchitecture: amd64\nMaintainer: A <a@basel.test>\nDescription: sum\n' \
        "$version" >root/DEBIAN/control
    echo program >root/usr/bin/basel
    dpkg-deb --root-owner-group -Zgzip --build root "basel_${version}_amd64.deb" >/dev/null
    mkdir -p root/usr/share/doc/basel
    printf 'basel %s, under the MIT licence, in [LICENSE](LICENSE).\n' "$version" >root/usr/share/doc/basel/README.md
    tar -czf "basel-$version-linux-x86_64.tar.gz" -C root usr
    rm -r root
    made=("basel_${version}_amd64.deb" "basel-$version-linux-x86_64.tar.gz")
    # and its record, as packaging/buildinfo.py writes one, of what the
    # build had and was given (the RPM it names, this stand-in makes not)
    {
        printf 'Format: 1.0\nSource: basel\nBinary: basel\nArchitecture: amd64\nVersion: %s\nChecksums-Sha256:\n' "$version"
        for package in "${made[@]}"; do printf ' %s %s %s\n' "$(sha256sum <"$package" | cut -d' ' -f1)" "$(stat -c %s "$package")" "$package"; done
        printf ' %s 0 basel-%s-1.x86_64.rpm\n' "$(sha256sum </dev/null | cut -d' ' -f1)" "$version"
        printf 'Installed-Build-Depends:\n cmake (= 3.25.1-1),\n libc6:i386 (= 2.36-9+deb12u4),\n g++-12 (= 12.2.0-14)\n'
        printf 'Environment:\n LANG="C"\n'
        [ -z "${BASEL_SIGNING_FINGERPRINT:-}" ] || printf ' BASEL_SIGNING_FINGERPRINT="%s"\n' "$BASEL_SIGNING_FINGERPRINT"
    } >"basel_${version}_amd64.buildinfo"
    ;;
windows-x64)
    # a zip of a program in its folder, as the manifests name it
    mkdir "basel-$version-windows-x64"
    echo program >"basel-$version-windows-x64/basel.exe"
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").write(sys.argv[2])' \
        "basel-$version-windows-x64.zip" "basel-$version-windows-x64/basel.exe"
    rm -r "basel-$version-windows-x64"
    # and its SBOM, with the licence of the whole, which the manifests state
    printf '{"metadata": {"component": {"licenses": [{"expression": "MIT AND ZPL-2.1"}]}}}\n' \
        >"basel-$version-windows-x64.zip.cdx.json"
    made=("basel-$version-windows-x64.zip" "basel-$version-windows-x64.zip.cdx.json")
    ;;
esac
for package in "${made[@]}"; do sha256sum "$package" >"$package.sha256"; done
FAKE
# dpkg as if every package were installed but those FAKE_UNINSTALLED names (a, b)
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
[ $# -eq 3 ] && [ "$1 $2" = '-W -f=${Status}' ] || { echo "fake dpkg-query: unexpected: $*" >&2; exit 2; }
case ",${FAKE_UNINSTALLED:-}," in *",$3,"*) echo "dpkg-query: no packages found matching $3" >&2; exit 1 ;; esac
printf 'install ok installed'
FAKE
# npm ci as make-release runs it, recorded, with npm's record of the tree
# written last, as npm writes it once the tree is whole
cat >"$work/bin/npm" <<'FAKE'
#!/usr/bin/env bash
echo "npm $*" >>"$FAKE_CALLS"
[ "$1 $2" = "ci --prefix" ] || { echo "fake npm: unexpected: $*" >&2; exit 2; }
mkdir -p "$3/node_modules"
echo '{}' >"$3/node_modules/.package-lock.json"
FAKE
# what only the workflows run, which the fakes do not
for tool in lintian rpm rpmbuild rpmlint cpio rpmsign; do
    printf '#!/bin/sh\necho "fake %s: not to be run here: $*" >&2\nexit 2\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin"/*
export PATH=$work/bin:$PATH

# farm NAME TOOL...: $work/NAME, a folder of every command on PATH but TOOLs,
# each the one PATH finds first
farm() {
    local folder=$work/$1 dirs dir
    shift
    mkdir -p "$folder"
    IFS=: read -r -a dirs <<<"$PATH"
    for ((dir = ${#dirs[@]} - 1; dir >= 0; dir--)); do
        [ -d "${dirs[dir]}" ] || continue
        find "${dirs[dir]}" -maxdepth 1 ! -type d -exec ln -sfn -t "$folder" {} +
    done
    for command in "$@"; do rm -f "$folder/$command"; done
}
farm no-gpg gpg
farm no-rpmsign-npm rpmsign npm
farm no-git git

# -- the scratch checkout: the release scripts, committed, and the SBOM
# validator's lock file but not what it installs
repo=$work/repo
mkdir -p "$repo"
tar -C "$src" --exclude=packaging/tests --exclude=__pycache__ -cf - .ci cmake packaging CMakePresets.json \
    CMakeLists.txt CHANGELOG.md \
    | tar -C "$repo" -xf - \
    || fail "cannot copy the release scripts from $src"
mkdir -p "$repo/packaging/tests/sbom"
cp "$src/packaging/tests/sbom/package.json" "$src/packaging/tests/sbom/package-lock.json" "$repo/packaging/tests/sbom/" \
    || fail "cannot copy the SBOM validator's lock file"
echo "basel, its release scripts alone" >"$repo/README.md"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=Tester -c user.email=tester@basel.test commit -q -m "release scripts" \
    || fail "cannot commit the scratch checkout"
ln -s repo "$work/link"
base=$(git -C "$repo" rev-parse HEAD)
# the releases CHANGELOG.md names, newest first
mapfile -t released < <(sed -nE 's/^## \[([0-9][^]]*)\] - .*/\1/p' "$repo/CHANGELOG.md")
[ ${#released[@]} -ge 2 ] || fail "CHANGELOG.md names fewer than two releases: ${released[*]}"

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
# and three that cannot sign: one expired, one revoked, and one whose only
# subkey encrypts
gpg --batch --passphrase '' --faked-system-time '20200101T000000!' --quick-gen-key "expired key" ed25519 sign 1d \
    >/dev/null 2>&1 || fail "cannot make the expired key"
gpg --batch --passphrase '' --quick-gen-key "revoked key" ed25519 sign never >/dev/null 2>&1 || fail "cannot make the revoked key"
revoked=$(fingerprint "revoked key")
sed 's/^://' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --import >/dev/null 2>&1 || fail "cannot revoke $revoked"
gpg --batch --passphrase '' --quick-gen-key "encrypt-only key" ed25519 cert never >/dev/null 2>&1
encrypt_only=$(fingerprint "encrypt-only key")
gpg --batch --passphrase '' --quick-add-key "$encrypt_only" cv25519 encr never >/dev/null 2>&1 \
    || fail "cannot make the encrypt-only key"
expired=$(fingerprint "expired key")
[ -n "$expired" ] && [ -n "$encrypt_only" ] || fail "the keyring lacks a key that cannot sign"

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
# every entry under a folder, with each file's checksum
snapshot() { (cd "$1" && find . -printf '%y %p %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }

# -- refused before anything is built, and nothing released. Each row: the
# case, the status, how it makes the checkout or keyring wrong, what stderr
# must say (a pattern), and how make-release is run.
edit() { echo "an edit" >>"$repo/README.md"; }
stage() { edit && git -C "$repo" add README.md; }
# a user's presets, ignored by git as the project's .gitignore has them,
# one of which a packaged name
user_presets() {
    echo CMakeUserPresets.json >>"$repo/.git/info/exclude"
    printf '{"version": 6, "configurePresets": [{"name": "mine", "inherits": "release"}]}\n' >"$repo/CMakeUserPresets.json"
}
a_file() { echo mine >"$work/a-file"; }
# a folder this user cannot write in: immutable for root, whom no mode stops
read_only() {
    mkdir -p "$work/read-only"
    if [ "$(id -u)" = 0 ]; then chattr +i "$work/read-only"; else chmod 555 "$work/read-only"; fi
}
# a last release this checkout made larger than any filesystem's room
no_room() { mkdir -p "$repo/build/release-runs" && echo 999999999999999 >"$repo/build/release-runs/size.txt"; }
# another run holding the checkout's lock, as a make-release running does
hold_lock() {
    mkdir -p "$repo/build"
    # one process that holds it, and is gone once killed
    (
        exec 9>>"$repo/build/release.lock"
        flock 9
        exec sleep 60
    ) &
    holder=$!
    # until it holds it
    for ((held = 0; held < 100; held++)); do
        flock -n "$repo/build/release.lock" true || break
        sleep 0.05
    done
}
# a commit whose version and CHANGELOG.md name two contents: a change
# under Unreleased at the newest release's number, the next number with no
# notes, an older release's number
commit_edit() {
    git -C "$repo" -c user.name=Tester -c user.email=tester@basel.test commit -q -am "$1" || fail "cannot commit: $1"
}
unreleased_change() {
    sed -i '0,/^## \[Unreleased\]$/s//&\n\n### Fixed\n\n- A change not yet released./' "$repo/CHANGELOG.md"
    commit_edit "a change not yet released"
}
declare_version() {
    sed -i -E "s/^( +VERSION )[^ ]+\$/\\1$1/" "$repo/CMakeLists.txt"
    grep -qE "^ +VERSION $1\$" "$repo/CMakeLists.txt" || fail "cannot declare version $1 in CMakeLists.txt"
    commit_edit "version $1"
}
version_without_notes() { declare_version 99.0.0; }
version_released_before() { declare_version "${released[1]}"; }
# what every row's setup may have made, undone
undo() {
    [ -z "${holder:-}" ] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=; }
    git -C "$repo" reset -q --hard "$base"
    rm -f "$repo/CMakeUserPresets.json" "$repo/build/release-runs/size.txt" "$work/a-file"
    if [ -d "$work/read-only" ]; then
        chattr -i "$work/read-only" 2>/dev/null || true
        chmod 755 "$work/read-only"
        rm -rf "$work/read-only"
    fi
}
refusals=(
    "unknown-argument|2|:|unknown argument: --frobnicate|--frobnicate"
    "out-without-folder|2|:|--out needs a folder|--out"
    "argument-after-out|2|:|unknown argument: stray|--out $work/refused stray"
    "edited|1|edit|changes its commit lacks|"
    "staged|1|stage|changes its commit lacks|"
    "edited-through-a-link|1|edit|changes its commit lacks|-- $work/link/packaging/make-release"
    "key-absent|1|:|no such key in|BASEL_SIGNING_KEY=0123456789ABCDEF0123456789ABCDEF01234567"
    "key-public-only|1|:|has only its public part|BASEL_SIGNING_KEY=$public_only"
    "key-names-two|1|:|names 2 secret keys|BASEL_SIGNING_KEY=basel"
    "gpg-missing|1|:|missing here: gpg \(Debian's gnupg\): install|PATH=$work/no-gpg BASEL_SIGNING_KEY=$second"
    "tools-missing|1|:|missing here: rpmsign \(Debian's rpm\), npm \(Debian's npm\), package lintian, package wine64: install|PATH=$work/no-rpmsign-npm FAKE_UNINSTALLED=wine64,lintian BASEL_SIGNING_KEY=$second"
    "git-missing|1|:|missing here: git \(Debian's git\): install|PATH=$work/no-git"
    "key-expired|1|:|the key $expired expired on 2020-01-02|BASEL_SIGNING_KEY=$expired"
    "key-revoked|1|:|the key $revoked is revoked|BASEL_SIGNING_KEY=$revoked"
    "key-encrypt-only|1|:|the key $encrypt_only has no key that can sign|BASEL_SIGNING_KEY=$encrypt_only"
    "user-preset|1|user_presets|mine: CMakeUserPresets.json's, not the project's|BASEL_SIGNING_KEY=$second"
    "out-under-a-file|2|a_file|$work/a-file/dist is under $work/a-file, which is not a folder|--out $work/a-file/dist"
    "out-read-only|2|read_only|$work/read-only is not a folder this user can write in|--out $work/read-only/dist"
    "another-run|1|hold_lock|another packaging/make-release is making a release in this checkout|BASEL_SIGNING_KEY=$second"
    "out-no-room|1|no_room|has [0-9.]+[KMGT]iB free, and a release needs about 1.4PiB|--out $work/refused"
    "unreleased-at-a-release|1|unreleased_change|Unreleased section lists 1 changes, which ${released[0]//./\\.}, released already, does not have|--out $work/refused"
    "version-without-notes|1|version_without_notes|the project's version is 99\.0\.0 \(CMakeLists\.txt\), but CHANGELOG\.md's newest release is ${released[0]//./\\.}|--out $work/refused"
    "version-released-before|1|version_released_before|the project's version, ${released[1]//./\\.} \(CMakeLists\.txt\), is an older release of CHANGELOG\.md|--out $work/refused"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name expected setup message how <<<"$row"
    $setup
    # shellcheck disable=SC2086  # the row's words
    run "$name" $how
    undo
    [ "$status" -eq "$expected" ] || fail "$name: make-release exited $status, not $expected: $(said "$name")"
    grep -q '^basel: make-release: ' "$work/$name.err" || fail "$name: no diagnostic on stderr: $(said "$name")"
    grep -qE -- "$message" "$work/$name.err" || fail "$name: stderr does not say /$message/: $(said "$name")"
    built_nothing || fail "$name: refused only after building: $(cat "$FAKE_CALLS")"
    [ ! -e "$repo/dist" ] && [ ! -e "$work/refused" ] || fail "$name: a release folder was made"
done
echo "ok: refused before building: ${refusals[*]%%|*}"

# -- settings that packaging/settings.py refuses (exit 2), each named with
# its value and the rule it breaks, before anything is built: nothing is
# released, and nothing an address holds is run. Each row: the case, the
# setting, its value (printf %b), and what stderr must say of it.
settings_refusals=(
    'address-command|BASEL_DOWNLOAD_URL|https://x.test/r$(touch${IFS}PWNED)|its path holds .\$. \(dollar sign\)'
    'address-query|BASEL_DOWNLOAD_URL|https://downloads.basel.test/r?a=1&b=2|its path holds .\?. \(question mark\)'
    'address-http|BASEL_DOWNLOAD_URL|http://downloads.basel.test/r|its scheme is http, not https'
    "address-file|BASEL_DOWNLOAD_URL|file://$work/published|its scheme is file, not https"
    'homepage-two-lines|BASEL_HOMEPAGE|https://h.test/\n%post\ntouch PWNED|the control character .\\n.'
    'bug-address-quote|BASEL_BUG_URL|https://bugs.basel.test/"x|its path holds .". \(quotation mark\)'
    'maintainer-two-lines|BASEL_MAINTAINER|A <a@basel.test>\nPre-Depends: evil-package|the control character .\\n.'
    'maintainer-macro|BASEL_MAINTAINER|%(touch PWNED) <m@basel.test>|its name holds .%. \(percent sign\)'
    'epoch-garbage|SOURCE_DATE_EPOCH|12abc|not a whole number'
    'epoch-before-zips|SOURCE_DATE_EPOCH|99|outside 315532800 \(1980-01-01'
    'epoch-after-rpms|SOURCE_DATE_EPOCH|2147483648|outside 315532800 .* 2147483647 \(2038-01-19'
)
for row in "${settings_refusals[@]}"; do
    IFS='|' read -r name setting value message <<<"$row"
    value=$(printf '%b' "$value")
    run "$name" "BASEL_SIGNING_KEY=$second" "$setting=$value" --out "$work/refused"
    [ "$status" -eq 2 ] || fail "$name: make-release exited $status, not 2: $(said "$name")"
    line=$(grep "^basel: make-release: $setting=" "$work/$name.err") \
        || fail "$name: stderr does not name $setting: $(said "$name")"
    grep -qE -- "$message" <<<"$line" || fail "$name: stderr does not say /$message/: $line"
    grep -q '^usage: packaging/make-release' "$work/$name.err" || fail "$name: no usage line: $(said "$name")"
    built_nothing || fail "$name: refused only after building: $(cat "$FAKE_CALLS")"
    [ ! -e "$work/refused" ] || fail "$name: a release folder was made"
    [ -z "$(find "$work" -name PWNED)" ] || fail "$name: what the setting holds was run"
done
echo "ok: settings refused before building, each named with its value and rule: ${settings_refusals[*]%%|*}"
# -- a failed workflow, the second, so that the first's packages are there
# to be released if the failure were missed
run failed FAKE_FAIL=windows-x64 "BASEL_SIGNING_KEY=$second" --out "$work/failed"
[ "$status" -eq 1 ] || fail "a failed workflow exited $status, not 1: $(said failed)"
grep -q 'windows-x64' "$work/failed.err" || fail "the failed workflow is not named: $(said failed)"
grep -qx 'windows-x64: FAILED in [0-9]* s, 2 tests passed, 1 that cannot apply to it skipped; its first errors:' "$work/failed.out" \
    || fail "no end line says windows-x64 failed: $(said failed)"
grep -qx '    FAIL: fake windows-x64: a check failed' "$work/failed.out" || fail "its first error is not shown: $(said failed)"
# each run's logs in a folder of its own, which build/release-logs links to
run_logs='build/release-runs/[0-9]{8}T[0-9]{6}Z\.[0-9]+'
log=$(grep -oE "\(the whole log: $run_logs/windows-x64\.log\)\$" "$work/failed.out" | sed 's/^(the whole log: //; s/)$//')
[ -n "$log" ] || fail "its log is not named: $(said failed)"
grep -q '^FAIL: fake windows-x64' "$repo/$log" || fail "$log is not its log: $(cat "$repo/$log")"
[ "$(readlink "$repo/build/release-logs")/windows-x64.log" = "${log#build/}" ] \
    || fail "build/release-logs links to $(readlink "$repo/build/release-logs"), not the run's folder of $log"
! grep -q 'Errors while running CTest' "$work/failed.out" || fail "ctest's summary is shown as an error: $(said failed)"
grep -qx 'release: passed in [0-9]* s, 2 tests passed' "$work/failed.out" || fail "no end line says release passed: $(said failed)"
[ ! -e "$work/failed" ] || fail "a failed workflow left a release folder: $(holds "$work/failed")"
echo "ok: a failed workflow is reported with its first error and its log, and nothing is released or signed"

# -- a workflow with a skipped test: released, but neither signed nor a success
run skipped FAKE_SKIP=release "BASEL_SIGNING_KEY=$second" --out "$work/skipped"
[ "$status" -eq 1 ] || fail "a release with a skipped test exited $status, not 1: $(said skipped)"
grep -q 'not signed' "$work/skipped.err" || fail "stderr does not say the release is not signed: $(said skipped)"
grep -q '^release: INCOMPLETE in ' "$work/skipped.out" || fail "no end line says release's tests did not all run: $(said skipped)"
grep -q '^release: fake.skipped did not pass in release (SKIP_RETURN_CODE=77)$' "$work/skipped/NOT-SIGNED.txt" \
    || fail "NOT-SIGNED.txt does not name the skipped test: $(cat "$work/skipped/NOT-SIGNED.txt" 2>&1)"
! grep -q 'windows-x64' "$work/skipped/NOT-SIGNED.txt" \
    || fail "NOT-SIGNED.txt counts a check that cannot apply to Windows: $(cat "$work/skipped/NOT-SIGNED.txt")"
[ -z "$(find "$work/skipped" -name '*.asc' -o -name '*.gpg' -o -name InRelease)" ] \
    || fail "a release with a skipped test is signed: $(find "$work/skipped" -name '*.asc' -o -name '*.gpg' -o -name InRelease)"
echo "ok: a skipped test leaves the release unsigned, and NOT-SIGNED.txt says which"

# -- a release, and another at a new version in the same build and release
# folders, signed by the second key. What each must hold, but apt/:
expected() {
    local v=$1
    printf '%s\n' "basel-$v-linux-x86_64.tar.gz" "basel-$v-linux-x86_64.tar.gz.sha256" \
        "basel_${v}_amd64.deb" "basel_${v}_amd64.deb.sha256" \
        "basel-$v-windows-x64.zip" "basel-$v-windows-x64.zip.sha256" \
        "basel-$v-windows-x64.zip.cdx.json" "basel-$v-windows-x64.zip.cdx.json.sha256" \
        "basel_${v}_amd64.buildinfo" "basel-$v.tar.gz" SHA256SUMS RELEASE-FILES.txt README.md
    if [ "$2" = unsigned ]; then
        echo NOT-SIGNED.txt
    else
        printf '%s\n' SHA256SUMS.asc basel-release-key.asc basel-release-key.gpg
    fi
}
# the first into an empty folder that is there, with the SBOM validator's
# install cut short (its folder, without npm's record of the tree), which it
# installs again
rel=$work/rel
mkdir "$rel"
rm -rf "$repo/packaging/tests/sbom/node_modules"
mkdir -p "$repo/packaging/tests/sbom/node_modules/ajv"
run earlier FAKE_VERSION=1.2.2 --out "$rel"
[ "$status" -eq 0 ] || fail "the unsigned release exited $status, not 0: $(said earlier)"
grep -qx 'npm ci --prefix packaging/tests/sbom --no-audit --no-fund' "$FAKE_CALLS" \
    || fail "the missing SBOM validator is not installed by npm ci: $(cat "$FAKE_CALLS")"
grep -q 'npm ci --prefix packaging/tests/sbom --no-audit --no-fund' "$work/earlier.out" \
    || fail "make-release does not say it installs the SBOM validator: $(said earlier)"
# holds_expected WHAT VERSION SIGNED|UNSIGNED: the release folder holds those files alone
holds_expected() {
    diff <(expected "$2" "$3" | sort) <(holds "$rel") >"$work/holds.diff" \
        || fail "$1, the release folder holds other files than those of $2 (< missing, > not to be there):"$'\n'"$(cat "$work/holds.diff")"
}
holds_expected "made unsigned at 1.2.2" 1.2.2 unsigned
[ -z "$(find "$rel" -name '*.asc' -o -name '*.gpg' -o -name InRelease)" ] || fail "the unsigned release has signatures"
grep -q 'BASEL_SIGNING_KEY is not set' "$rel/NOT-SIGNED.txt" || fail "NOT-SIGNED.txt does not say why: $(cat "$rel/NOT-SIGNED.txt")"
echo "ok: an unsigned release, into an empty folder, with the SBOM validator installed first, its install cut short made again"

# -- the folders refused (exit 2) before anything is built, each left as it
# was with what is around it: each row, the case and how it makes the folder
# out-CASE next to a file of the user's.
unmarked() { mkdir -p "$1/notes" && echo mine >"$1/a.txt" && echo mine >"$1/notes/b.txt"; }
not_a_folder() { echo mine >"$1"; }
extra_file() { cp -a "$rel" "$1" && echo mine >"$1/notes.txt"; }
extra_folder() { cp -a "$rel" "$1" && mkdir "$1/apt/mine"; }
linked_folder() { cp -a "$rel" "$1" && mv "$1/apt" "$work/around/apt" && ln -s "$work/around/apt" "$1/apt"; }
listed_outside() { cp -a "$rel" "$1" && echo ../around/mine.txt >>"$1/RELEASE-FILES.txt"; }
folders=(unmarked not_a_folder extra_file extra_folder linked_folder listed_outside)
for name in "${folders[@]}"; do
    rm -rf "$work/around"
    mkdir "$work/around"
    echo mine >"$work/around/mine.txt"
    folder=$work/out-$name
    $name "$folder"
    before=$(snapshot "$work/around"; [ -d "$folder" ] && snapshot "$folder" || sha256sum "$folder")
    run "out-$name" "BASEL_SIGNING_KEY=$second" --out "$folder"
    [ "$status" -eq 2 ] || fail "out-$name: make-release exited $status, not 2: $(said "out-$name")"
    grep -qF "basel: make-release: $folder" "$work/out-$name.err" || fail "out-$name: stderr does not name the folder: $(said "out-$name")"
    grep -q 'usage: packaging/make-release' "$work/out-$name.err" || fail "out-$name: no usage line: $(said "out-$name")"
    built_nothing || fail "out-$name: refused only after building: $(cat "$FAKE_CALLS")"
    [ "$(snapshot "$work/around"; [ -d "$folder" ] && snapshot "$folder" || sha256sum "$folder")" = "$before" ] \
        || fail "out-$name: the folder or what is around it changed"
done
echo "ok: refused, and left as they were: ${folders[*]}"
# and a mount point, which no rename replaces, where this user may mount one
mkdir "$work/mounted"
if mount --bind "$work/mounted" "$work/mounted" 2>/dev/null; then
    run out-mounted "BASEL_SIGNING_KEY=$second" --out "$work/mounted"
    umount "$work/mounted"
    [ "$status" -eq 2 ] || fail "out-mounted: make-release exited $status, not 2: $(said out-mounted)"
    grep -qF "basel: make-release: $work/mounted is a mount point" "$work/out-mounted.err" \
        || fail "out-mounted: stderr does not say it is a mount point: $(said out-mounted)"
    built_nothing || fail "out-mounted: refused only after building: $(cat "$FAKE_CALLS")"
    echo "ok: a mount point is refused"
fi
rmdir "$work/mounted"

run signed "BASEL_SIGNING_KEY=$second" --out "$rel"
[ "$status" -eq 0 ] || fail "the signed release exited $status, not 0: $(said signed)"
holds_expected "made again at 1.2.3 in the same build folders" 1.2.3 signed
(cd "$rel" && sha256sum --strict --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the release"
[ "$(awk '{ print $2 }' "$rel/SHA256SUMS" | sort)" = "$(holds "$rel" | grep -vx 'SHA256SUMS\|SHA256SUMS.asc')" ] \
    || fail "SHA256SUMS lists: $(awk '{ print $2 }' "$rel/SHA256SUMS")"
[ "$(tail -n +2 "$rel/RELEASE-FILES.txt")" = "$(cd "$rel" && find . -type f -printf '%P\n' | sort)" ] \
    || fail "RELEASE-FILES.txt does not list the release's files: $(cat "$rel/RELEASE-FILES.txt")"
# the release's README is its tarball's, with no link to a LICENSE it lacks
[ "$(cat "$rel/README.md")" = "basel 1.2.3, under the MIT licence, in each package's \`LICENSE\`." ] \
    || fail "the release's README.md is not its tarball's: $(cat "$rel/README.md")"
pool=$(find "$rel/apt/pool" -type f -printf '%f\n' | sort)
[ "$pool" = basel_1.2.3_amd64.deb ] || fail "the APT repository holds: $pool"
! grep -q '^npm' "$FAKE_CALLS" || fail "the SBOM validator is installed again: $(cat "$FAKE_CALLS")"
echo "ok: made again at a new version, the release replaces the one before and holds that version's files alone"

# every workflow ran with every tool required
[ "$(grep -c -- '--workflow --preset' "$FAKE_CALLS")" -eq 2 ] || fail "the workflows ran: $(cat "$FAKE_CALLS")"
! grep -- '--workflow --preset' "$FAKE_CALLS" | grep -qv 'BASEL_REQUIRE_TOOLS=1$' \
    || fail "a workflow ran without BASEL_REQUIRE_TOOLS=1: $(cat "$FAKE_CALLS")"
echo "ok: every workflow runs with BASEL_REQUIRE_TOOLS=1"

# the console, which is no terminal here: plain lines, a start and an end
# line for each workflow, and the summary
for name in release windows-x64; do
    [ "$(grep -cE "^$name: building \(log: $run_logs/$name\.log\)\$" "$work/signed.out")" -eq 1 ] \
        || fail "no one line as $name starts: $(said signed)"
done
grep -qx 'release: passed in [0-9]* s, 2 tests passed' "$work/signed.out" || fail "release's end line: $(said signed)"
grep -qx 'windows-x64: passed in [0-9]* s, 2 tests passed, 1 that cannot apply to it skipped' "$work/signed.out" \
    || fail "windows-x64's end line: $(said signed)"
files=$(find "$rel" -type f | wc -l)
bytes=$(find "$rel" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
no_address="; no winget or Scoop manifests: BASEL_DOWNLOAD_URL, where the zips are downloaded from, is not set"
[ "$(tail -n 1 "$work/signed.out")" = "release in $rel: $files files, $(numfmt --to=iec-i --suffix=B "$bytes") ($bytes bytes), signed by $second$no_address" ] \
    || fail "the summary line: $(tail -n 1 "$work/signed.out"), not of $files files, $bytes bytes, signed by $second$no_address"
! grep -q $'\r\|\e\|^\[[0-9]*/[0-9]*\]' "$work/signed.out" || fail "the console is not plain lines: $(said signed)"
# on a terminal, each line of a workflow counts those done
: >"$FAKE_CALLS"
script -qec "env BASEL_SIGNING_KEY=$second FAKE_VERSION=1.2.3 $repo/packaging/make-release --out $rel" /dev/null \
    | tr -d '\r' >"$work/terminal.out"
grep -qxE "\[0/2\] release: building \(log: $run_logs/release\.log\)" "$work/terminal.out" \
    || fail "on a terminal, release's start line has no count: $(cat "$work/terminal.out")"
grep -qx '\[2/2\] [a-z0-9-]*: passed in [0-9]* s, .*' "$work/terminal.out" \
    || fail "on a terminal, the last workflow's end line does not count 2 of 2 done: $(cat "$work/terminal.out")"
echo "ok: the console says each workflow's start and end, its time and tests, and counts them on a terminal alone"

# -- --repackage: the programs the full run above built and tested, packaged
# again with other settings, and their package tests run again; neither
# built nor tested otherwise
run repackaged "BASEL_SIGNING_KEY=$second" BASEL_HOMEPAGE=https://other.basel.test/ --out "$work/repackaged" --repackage
[ "$status" -eq 0 ] || fail "--repackage exited $status, not 0: $(said repackaged)"
built_nothing || fail "--repackage ran a workflow: $(cat "$FAKE_CALLS")"
for name in release windows-x64; do
    for call in "cmake --preset $name" "cmake --build build/$name --config Release" "cpack --preset $name" \
        "ctest --test-dir build/$name -C Release -L ^(package|docs)\$ "; do
        grep -qF -- "$call" "$FAKE_CALLS" || fail "--repackage did not run $call: $(cat "$FAKE_CALLS")"
    done
done
grep -qF '"homepage": "https://other.basel.test/"' "$repo/build/release/package-facts-Release.json" \
    || fail "--repackage did not configure with its own settings: $(cat "$repo/build/release/package-facts-Release.json")"
grep -qx 'release: passed in [0-9]* s, 3 tests passed' "$work/repackaged.out" \
    || fail "--repackage's end line does not count the tests of the full run and its own: $(said repackaged)"
[[ $(tail -n 1 "$work/repackaged.out") == "release in $work/repackaged: "*", signed by $second$no_address" ]] \
    || fail "--repackage made no signed release: $(said repackaged)"
echo "ok: --repackage packages the tested programs again with its settings, testing the packages alone"

# Refused: what no full run of this commit tested. Each row: the case, how
# the checkout is made wrong, the settings, and what make-release must say.
# None may release.
program_changed() { :; }
new_commit() { git -C "$repo" -c user.name=Tester -c user.email=tester@basel.test commit -q --allow-empty -m later; }
never_tested() { rm "$repo/build/windows-x64/release-tested.txt"; }
failed_run() { run failed-again FAKE_FAIL=windows-x64 "BASEL_SIGNING_KEY=$second" --out "$work/failed-again"; }
repackage_refusals=(
    "program-changed|program_changed|FAKE_REBUILD=windows-x64|windows-x64's programs are not those its full run tested"
    "new-commit|new_commit||release was built and tested at another commit"
    "never-tested|never_tested||windows-x64 has no programs that a full run built and tested here"
    "after-a-failed-run|failed_run||windows-x64 has no programs that a full run built and tested here"
)
for row in "${repackage_refusals[@]}"; do
    IFS='|' read -r name setup how message <<<"$row"
    saved=$(mktemp -d)
    cp -a "$repo/build" "$saved/"
    $setup
    # shellcheck disable=SC2086  # the row's words
    run "repackage-$name" "BASEL_SIGNING_KEY=$second" $how --out "$work/repackage-$name" --repackage
    git -C "$repo" reset -q --hard "$(git -C "$repo" rev-list --max-parents=0 HEAD)"
    rm -rf "$repo/build"
    mv "$saved/build" "$repo/build"
    rmdir "$saved"
    [ "$status" -eq 1 ] || fail "repackage-$name: make-release exited $status, not 1: $(said "repackage-$name")"
    said "repackage-$name" | grep -qF -- "$message" \
        || fail "repackage-$name: make-release does not say: $message: $(said "repackage-$name")"
    [ ! -e "$work/repackage-$name/SHA256SUMS" ] || fail "repackage-$name: a release was made"
done
echo "ok: --repackage refuses programs no full run of this commit tested: ${repackage_refusals[*]%%|*}"

# -- the manifests: made only with an address and a homepage, as winget's
# and Scoop's schemas require, and otherwise the summary says which setting
# is missing (an address that is not https is refused before anything is
# built: the settings' rows above). Each row: the case, the address, the
# homepage, and the end of the summary line ("" where the manifests are
# made).
manifest_cases=(
    "no-address||https://homepage.basel.test/|$no_address"
    "no-homepage|https://downloads.basel.test/r||; no winget or Scoop manifests: BASEL_HOMEPAGE is not set, and Scoop requires a homepage"
    "both|https://downloads.basel.test/r|https://homepage.basel.test/|"
)
for row in "${manifest_cases[@]}"; do
    IFS='|' read -r name address homepage ending <<<"$row"
    run "manifests-$name" "BASEL_SIGNING_KEY=$second" "BASEL_DOWNLOAD_URL=$address" "BASEL_HOMEPAGE=$homepage" \
        --out "$work/manifests-$name"
    [ "$status" -eq 0 ] || fail "manifests-$name: make-release exited $status: $(said "manifests-$name")"
    summary=$(tail -n 1 "$work/manifests-$name.out")
    [[ $summary == "release in "*", signed by $second$ending" ]] \
        || fail "manifests-$name: the summary line is: $summary, not one that ends in: signed by $second$ending"
    listed=$(cd "$work/manifests-$name" && find winget scoop -type f 2>/dev/null | sort)
    if [ -n "$ending" ]; then
        [ -z "$listed" ] || fail "manifests-$name: the release has manifests: $listed"
    else
        winget=winget/manifests/b/basel/basel/1.2.3/basel.basel
        [ "$listed" = "$(printf '%s\n' scoop/basel.json "$winget.yaml" "$winget.installer.yaml" "$winget.locale.en-US.yaml" | sort)" ] \
            || fail "manifests-$name: the release has the manifests: $listed"
        grep -qF '"url": "https://downloads.basel.test/r/basel-1.2.3-windows-x64.zip"' "$work/manifests-$name/scoop/basel.json" \
            || fail "manifests-$name: Scoop's url is not the address's: $(cat "$work/manifests-$name/scoop/basel.json")"
        # the licence of the zip's SBOM, not the project's own
        grep -qF '"license": "MIT AND ZPL-2.1"' "$work/manifests-$name/scoop/basel.json" \
            && grep -qx 'License: "MIT AND ZPL-2.1"' "$work/manifests-$name/$winget.locale.en-US.yaml" \
            || fail "manifests-$name: the manifests' licence is not the zip's SBOM's: $(cat "$work/manifests-$name/scoop/basel.json")"
    fi
done
echo "ok: winget and Scoop manifests are made with an address and a homepage alone, and the summary says which is missing"

# the source archive: the commit's files under the whole version's name
expected_source=$(git -C "$repo" ls-tree -r --name-only HEAD | sed 's|^|basel-1.2.3/|' | sort)
[ "$(tar -tzf "$rel/basel-1.2.3.tar.gz" | grep -v '/$' | sort)" = "$expected_source" ] \
    || fail "basel-1.2.3.tar.gz does not hold the commit's files under basel-1.2.3/"
echo "ok: the source archive is named by the whole version"

# the key: the second alone, and what it signs verifies with it alone
keys=$(gpg --batch --with-colons --show-keys "$rel/basel-release-key.asc" 2>/dev/null | awk -F: '$1 == "pub" { getline; print $10 }')
[ "$keys" = "$second" ] || fail "basel-release-key.asc holds $(echo "$keys" | wc -l) key(s): $keys, not $second alone"
gpg --batch --dearmor <"$rel/basel-release-key.asc" >"$work/key.gpg" || fail "the key does not read"
# the binary key is the armoured one's bytes, for gpgv alone
cmp -s "$work/key.gpg" "$rel/basel-release-key.gpg" || fail "basel-release-key.gpg is not basel-release-key.asc's key"
for signed in "SHA256SUMS.asc SHA256SUMS" "apt/dists/stable/Release.gpg apt/dists/stable/Release" \
    apt/dists/stable/InRelease; do
    # shellcheck disable=SC2086  # the signature and what it signs
    (cd "$rel" && gpgv --status-fd 1 --keyring "$work/key.gpg" $signed 2>/dev/null) >"$work/gpgv" \
        || fail "gpgv does not accept ${signed%% *} with the exported key"
    grep -q "^\[GNUPG:\] VALIDSIG $second " "$work/gpgv" || fail "${signed%% *} is not signed by $second"
done
echo "ok: of two secret keys, the one named is exported alone and signs"

# -- .ci/clean-rebuild trusts nothing it is handed: in a copy of the signed
# release, each row changes what the rebuild would read, and it refuses
# before anything is installed; the release as it is verifies, and the
# packages it would install are its .buildinfo's. Each row: the case, how the
# copy is made wrong, its settings, and what it must say.
handed=$work/handed
sums_again() { # FILE: SHA256SUMS lists FILE as it is now, signed again by the release's key
    local line
    line=$(cd "$handed" && sha256sum "$1")
    awk -v name="$1" -v line="$line" '$2 == name { print line; next } { print }' "$handed/SHA256SUMS" >"$work/sums"
    mv "$work/sums" "$handed/SHA256SUMS"
    gpg --batch --yes --local-user "$second" --armor --detach-sign --output "$handed/SHA256SUMS.asc" "$handed/SHA256SUMS" \
        2>/dev/null
}
source_changed() { echo changed >>"$handed/basel-1.2.3.tar.gz"; }
buildinfo_changed() { sed -i 's/^ cmake (= 3.25.1-1),$/ cmake (= 3.25.1-1),\n evil (= 1),/' "$handed/basel_1.2.3_amd64.buildinfo"; }
sums_changed() { source_changed && sums_again basel-1.2.3.tar.gz && echo "# changed" >>"$handed/SHA256SUMS"; }
unsigned() { rm "$handed/SHA256SUMS.asc"; }
key_swapped() {
    gpg --batch --armor --export "$first" >"$handed/basel-release-key.asc"
    gpg --batch --yes --local-user "$first" --armor --detach-sign --output "$handed/SHA256SUMS.asc" "$handed/SHA256SUMS" 2>/dev/null
}
package_an_option() {
    # shellcheck disable=SC2016 # a name as a hostile record gives it
    sed -i 's/^ cmake (= 3.25.1-1),$/ -oAPT::Update::Pre-Invoke::=touch${IFS}PWNED (= 1),/' "$handed/basel_1.2.3_amd64.buildinfo"
    sums_again basel_1.2.3_amd64.buildinfo
}
version_an_option() {
    sed -i 's/^ cmake (= 3.25.1-1),$/ cmake (= --reinstall),/' "$handed/basel_1.2.3_amd64.buildinfo"
    sums_again basel_1.2.3_amd64.buildinfo
}
handed_cases=(
    "as-made|:|BASEL_SIGNING_KEY=$second|verified: SHA256SUMS.asc by $second, and basel_1.2.3_amd64.buildinfo and basel-1.2.3.tar.gz against SHA256SUMS"
    "source-archive-changed|source_changed||basel-1.2.3.tar.gz does not match SHA256SUMS, which the release's key signed"
    "buildinfo-changed|buildinfo_changed||basel_1.2.3_amd64.buildinfo does not match SHA256SUMS, which the release's key signed"
    "sums-changed|sums_changed||SHA256SUMS.asc does not verify with"
    "unsigned|unsigned||has no SHA256SUMS.asc: an unsigned release cannot be trusted"
    "key-swapped|key_swapped|BASEL_SIGNING_KEY=$second|basel-release-key.asc is the key $first, not BASEL_SIGNING_KEY's $second"
    "package-an-option|package_an_option||'-oAPT::Update::Pre-Invoke::' is not a Debian package's name"
    "version-an-option|version_an_option||cmake's version, '--reinstall', is not a Debian version"
)
for row in "${handed_cases[@]}"; do
    IFS='|' read -r name setup how message <<<"$row"
    rm -rf "$handed"
    cp -a "$rel" "$handed"
    $setup
    got=0
    # shellcheck disable=SC2086  # the row's words
    env -u BASEL_SIGNING_KEY $how "$repo/.ci/clean-rebuild" --verify-only "$handed" >"$work/handed.out" 2>&1 || got=$?
    if [ "$name" = as-made ]; then
        [ "$got" -eq 0 ] || fail "clean-rebuild, $name: exited $got: $(cat "$work/handed.out")"
        [ "$(tail -n +2 "$work/handed.out")" = $'cmake=3.25.1-1\nlibc6:i386=2.36-9+deb12u4\ng++-12=12.2.0-14' ] \
            || fail "clean-rebuild, $name: would install other than the .buildinfo's packages: $(cat "$work/handed.out")"
    else
        [ "$got" -eq 1 ] || fail "clean-rebuild, $name: exited $got, not 1: $(cat "$work/handed.out")"
        grep -q '^basel: clean-rebuild: ' "$work/handed.out" || fail "clean-rebuild, $name: no diagnostic: $(cat "$work/handed.out")"
    fi
    grep -qF -- "$message" "$work/handed.out" || fail "clean-rebuild, $name: does not say: $message: $(cat "$work/handed.out")"
    [ -z "$(find "$work" -name PWNED)" ] || fail "clean-rebuild, $name: what the record holds was run"
done
rm -rf "$handed"
echo "ok: clean-rebuild verifies the release's signature, key and checksums, and the names and versions it installs: ${handed_cases[*]%%|*}"

# -- a checkout whose path rpmbuild cannot build in, refused before building
spaced="$work/a checkout"
mkdir "$spaced"
cp -a "$repo" "$spaced/repo"
run spaced "BASEL_SIGNING_KEY=$second" -- "$spaced/repo/packaging/make-release" --out "$work/refused"
rm -rf "$spaced"
[ "$status" -eq 1 ] || fail "a checkout in a path with a space: make-release exited $status, not 1: $(said spaced)"
grep -qF "basel: make-release: CHECKOUT='$spaced/repo': it holds ' ' (space): rpmbuild" "$work/spaced.err" \
    || fail "a checkout in a path with a space: stderr does not say why: $(said spaced)"
built_nothing || fail "a checkout in a path with a space is refused only after building: $(cat "$FAKE_CALLS")"
echo "ok: a checkout whose path holds a space is refused before building"

# -- a run that fails late leaves the release in DIR as it was, and nothing
# beside it: a workflow that fails, and packages a command run by hand in
# this checkout changes while the run waits (one workflow at a time, the
# zip's first: cmake/job-seconds.txt). Each row: the case, its settings,
# and what the run must say.
beside() { find "$work" -maxdepth 1 -name '.rel.*'; }
late_failures=(
    "workflow-failed|FAKE_FAIL=windows-x64|windows-x64 failed, so there is no release"
    "package-made-again|FAKE_TAMPER=windows-x64:package|basel-1.2.3-windows-x64.zip basel-1.2.3-windows-x64.zip.sha256 changed after windows-x64 made it: another command"
    "configured-again|FAKE_TAMPER=windows-x64:configure|build/windows-x64/package-facts-Release.json changed after windows-x64 ended"
    "configured-while-built|FAKE_RECONFIGURE=release|build/release/package-facts-Release.json says its packages were made with homepage 'https://other.basel.test/', not ''"
)
for row in "${late_failures[@]}"; do
    IFS='|' read -r name how message <<<"$row"
    before=$(snapshot "$rel")
    # shellcheck disable=SC2086  # the row's words
    run "late-$name" BASEL_JOBS=1 "BASEL_SIGNING_KEY=$second" $how --out "$rel"
    [ "$status" -eq 1 ] || fail "late-$name: make-release exited $status, not 1: $(said "late-$name")"
    said "late-$name" | grep -qF -- "$message" || fail "late-$name: make-release does not say: $message: $(said "late-$name")"
    [ "$(snapshot "$rel")" = "$before" ] || fail "late-$name: the release in $rel changed"
    [ -z "$(beside)" ] || fail "late-$name: left beside the release: $(beside)"
done
echo "ok: a late failure leaves the release folder as it was: ${late_failures[*]%%|*}"

# -- interrupted while a workflow hangs, whose build runs a command in a
# process group of its own that writes into build/: every process the run
# started ends, nothing writes on, the release in DIR is as it was, and the
# run ends by the signal. While it runs, a second run in the checkout is
# refused before it builds.
running() { case $(ps -o stat= -p "$1") in "" | Z*) return 1 ;; esac; }
for signal in TERM INT HUP; do
    : >"$FAKE_PIDS"
    rm -f "$repo/build/windows-x64/writing" "$repo/build/windows-x64/daemon-writing"
    before=$(snapshot "$rel")
    # a job of its own, for SIGINT not to be ignored, as it is by a
    # background command of a shell without job control
    set -m
    env FAKE_VERSION=1.2.3 FAKE_HANG=windows-x64 "BASEL_SIGNING_KEY=$second" "$repo/packaging/make-release" --out "$rel" \
        >"$work/hang.out" 2>"$work/hang.err" </dev/null &
    pid=$!
    set +m
    for ((wait = 0; wait < 300; wait++)); do
        [ -s "$FAKE_PIDS" ] && [ -s "$repo/build/windows-x64/writing" ] && [ -s "$repo/build/windows-x64/daemon-writing" ] \
            && break
        sleep 0.1
    done
    read -r hung writer daemon <"$FAKE_PIDS" || fail "SIG$signal: the hanging workflow never started: $(cat "$work/hang.out" "$work/hang.err")"
    if [ "$signal" = TERM ]; then
        # a configure, build, cpack or ctest by hand, as the checkout's own
        # ask cmake/release-lock.sh: refused in the release's build folders,
        # not in another's. Each row: the case, the command and its build
        # folder, and the status.
        by_hand=(
            "cpack|cpack build/release|1"
            "workflow|cmake --workflow build/windows-x64|1"
            "other-folder|cmake $repo/build/test|0"
        )
        for row in "${by_hand[@]}"; do
            IFS='|' read -r name command expected <<<"$row"
            got=0
            (cd "$repo" && bash cmake/release-lock.sh "${command% *}" "${command##* }") >"$work/$name.out" 2>"$work/$name.err" \
                || got=$?
            [ "$got" -eq "$expected" ] || fail "by hand, $name: exited $got, not $expected: $(said "$name")"
            [ "$expected" -eq 0 ] || grep -qF "basel: ${command% *}: packaging/make-release is making a release in this checkout (pid $pid, started at" \
                "$work/$name.err" || fail "by hand, $name: stderr does not say that release $pid holds it: $(said "$name")"
        done

        run second "FAKE_CALLS=$work/second-calls" "BASEL_SIGNING_KEY=$second" --out "$work/second"
        [ "$status" -eq 1 ] || fail "a second run in the checkout exited $status, not 1: $(said second)"
        grep -qF "another packaging/make-release is making a release in this checkout (pid $pid, started at" "$work/second.err" \
            || fail "a second run does not say another runs: $(said second)"
        ! grep -q -- '--workflow' "$work/second-calls" 2>/dev/null || fail "a second run built: $(cat "$work/second-calls")"
        [ ! -e "$work/second" ] || fail "a second run made a release folder"
    fi
    kill -s "$signal" "$pid"
    got=0
    # the shell's own report of the job's end aside
    { wait "$pid" || got=$?; } 2>/dev/null
    [ "$got" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: make-release exited $got, not by the signal: $(cat "$work/hang.err")"
    grep -q "^basel: make-release: interrupted by SIG$signal: every process it started has ended" "$work/hang.err" \
        || fail "SIG$signal: make-release does not say it was interrupted: $(cat "$work/hang.out" "$work/hang.err")"
    for process in "$hung" "$writer" "$daemon"; do
        if running "$process"; then
            left=$(ps -o pid,pgid,sid,args -p "$process")
            kill -9 "$hung" "$writer" "$daemon" 2>/dev/null
            fail "SIG$signal: make-release left a process of its workflow running: $left"
        fi
    done
    written=$(cat "$repo/build/windows-x64/writing" "$repo/build/windows-x64/daemon-writing" | wc -l)
    sleep 0.5
    [ "$(cat "$repo/build/windows-x64/writing" "$repo/build/windows-x64/daemon-writing" | wc -l)" = "$written" ] \
        || fail "SIG$signal: something still writes into build/"
    [ "$(snapshot "$rel")" = "$before" ] || fail "SIG$signal: the release in $rel changed"
    [ -z "$(beside)" ] || fail "SIG$signal: left beside the release: $(beside)"
done
# and the next run, the first after, makes the release
run after-interrupted "BASEL_SIGNING_KEY=$second" --out "$rel"
[ "$status" -eq 0 ] || fail "the run after the interrupted ones exited $status: $(said after-interrupted)"
[[ $(tail -n 1 "$work/after-interrupted.out") == "release in $rel: "*", signed by $second$no_address" ]] \
    || fail "the run after the interrupted ones made no signed release: $(said after-interrupted)"
echo "ok: SIGTERM, SIGINT and SIGHUP end every process of the run and leave the release as it was; a second run is refused meanwhile; the next run releases"

# -- the exit statuses: make-release's usage, and compare-release's on
# folders of stand-in packages. Each row: the case, how the folders are
# made, the status, the arguments.
run help --help
[ "$status" -eq 0 ] && grep -q '^usage: packaging/make-release' "$work/help.out" \
    || fail "make-release --help exited $status: $(said help)"
grep -q '0 released' "$work/help.out" && grep -q '^1 the work failed' "$work/help.out" \
    && grep -q '^2 a usage error' "$work/help.out" || fail "the usage names no exit statuses: $(said help)"
compare=$repo/packaging/compare-release
fixture() {
    rm -rf "$work/compare"
    mkdir -p "$work/compare/downloaded" "$work/compare/rebuilt"
    echo deb >"$work/compare/downloaded/basel_1_amd64.deb"
    echo zip >"$work/compare/downloaded/basel-1-windows-x64.zip"
    cp "$work/compare/downloaded"/* "$work/compare/rebuilt/"
}
differ() { fixture && echo changed >"$work/compare/rebuilt/basel-1-windows-x64.zip"; }
not_rebuilt() { fixture && rm "$work/compare/rebuilt/basel-1-windows-x64.zip"; }
no_package() { fixture && rm "$work/compare/downloaded"/*; }
# what is not a regular file where a package or an SBOM should be: a read
# of it would fail, block, or never end
as_folder() { fixture && rm "$work/compare/downloaded/basel-1-windows-x64.zip" && mkdir "$work/compare/downloaded/basel-1-windows-x64.zip"; }
as_fifo() { fixture && rm "$work/compare/rebuilt/basel_1_amd64.deb" && mkfifo "$work/compare/rebuilt/basel_1_amd64.deb"; }
as_endless() { fixture && rm "$work/compare/downloaded/basel_1_amd64.deb" && ln -s /dev/zero "$work/compare/downloaded/basel_1_amd64.deb"; }
fifo_sbom() { fixture && mkfifo "$work/compare/downloaded/basel_1_amd64.deb.cdx.json"; }
fifo_buildinfo() { fixture && mkfifo "$work/compare/rebuilt/basel_1_amd64.buildinfo"; }
statuses=(
    "same|fixture|0|downloaded rebuilt"
    "differs|differ|1|downloaded rebuilt"
    "differs-and-not-rebuilt|differ|1|downloaded rebuilt missing-folder-never-read"
    "not-rebuilt|not_rebuilt|3|downloaded rebuilt"
    "no-rebuilt-folder|fixture|2|downloaded"
    "folder-not-there|fixture|2|downloaded no-such-folder"
    "no-package|no_package|2|downloaded rebuilt"
    "package-a-folder|as_folder|2|downloaded rebuilt"
    "package-a-fifo|as_fifo|2|downloaded rebuilt"
    "package-dev-zero|as_endless|2|downloaded rebuilt"
    "sbom-a-fifo|fifo_sbom|2|downloaded rebuilt"
    "buildinfo-a-fifo|fifo_buildinfo|2|downloaded rebuilt"
    "help|fixture|0|--help"
)
for row in "${statuses[@]}"; do
    IFS='|' read -r name setup expected arguments <<<"$row"
    $setup
    [ "$name" != differs-and-not-rebuilt ] || rm "$work/compare/rebuilt/basel_1_amd64.deb"
    got=0
    # shellcheck disable=SC2086  # the row's words
    (cd "$work/compare" && timeout 20 "$compare" ${arguments/ missing-folder-never-read/}) >"$work/compare.out" 2>&1 \
        || got=$?
    [ "$got" -eq "$expected" ] || fail "compare-release, $name: exited $got, not $expected: $(cat "$work/compare.out")"
    case $name in
    package-* | sbom-* | buildinfo-*)
        grep -q '^basel: compare-release: .*, not a regular file' "$work/compare.out" \
            || fail "compare-release, $name: does not say what is not a regular file: $(cat "$work/compare.out")"
        ;;
    esac
done
grep -q '^usage: packaging/compare-release' "$work/compare.out" && grep -q '3 ' "$work/compare.out" \
    || fail "compare-release --help does not name its statuses: $(cat "$work/compare.out")"
echo "ok: the exit statuses: ${statuses[*]%%|*}"

# -- an RPM the same but for its signature, which is corrupt: the summary
# counts it apart and says that rpm -K is to check its signature
fixture
/usr/bin/python3 - "$work/compare" <<'EOF' || fail "cannot make the stand-in RPMs"
import struct, sys
# the lead, then a signature header of one entry and 8 bytes, then the rest
for folder, signature in (("downloaded", b"CORRUPT!"), ("rebuilt", b"\0" * 8)):
    with open(f"{sys.argv[1]}/{folder}/basel-1-1.x86_64.rpm", "wb") as rpm:
        rpm.write(b"\xed\xab\xee\xdb" + bytes(92) + b"\x8e\xad\xe8\x01" + bytes(4) + struct.pack(">II", 1, 8)
                  + bytes(16) + signature + b"the header and payload the signature covers")
EOF
got=0
(cd "$work/compare" && "$compare" downloaded rebuilt) >"$work/compare.out" 2>&1 || got=$?
[ "$got" -eq 0 ] || fail "compare-release on an RPM the same but for its signature exited $got: $(cat "$work/compare.out")"
grep -qx 'same but for its signature: basel-1-1.x86_64.rpm' "$work/compare.out" \
    || fail "compare-release does not say the RPM is the same but for its signature: $(cat "$work/compare.out")"
[ "$(tail -n 1 "$work/compare.out")" = "every one of the 3 packages is the same as the one rebuilt (2 byte for byte, 1 but for its signature, which this does not check: check each of those with rpm -K and the release key)" ] \
    || fail "compare-release's summary does not count the RPM apart: $(tail -n 1 "$work/compare.out")"
echo "ok: compare-release counts apart the packages the same but for their signatures, and sends them to rpm -K"

# -- why a package differs: under it, the embedded libraries whose versions
# its SBOMs give apart and the Debian packages its .buildinfo files do,
# each as rebuilt here and in the release; none under a package without them
reasons() {
    differ
    echo changed >"$work/compare/rebuilt/basel_1_amd64.deb"
    local side glibc libc6
    for side in downloaded:2.36-9+deb12u14 rebuilt:2.36-9+deb12u15; do
        glibc=${side#*:} libc6=${side#*:}
        # a library and a build tool that each side has alone
        printf '{"components": [{"type": "library", "name": "glibc", "version": "%s"}, {"type": "library", "name": "%s", "version": "12"}, {"type": "application", "name": "basel", "version": "1"}]}\n' \
            "$glibc" "$([ "${side%%:*}" = rebuilt ] && echo libgcc || echo libstdc++)" \
            >"$work/compare/${side%%:*}/basel_1_amd64.deb.cdx.json"
        printf 'Format: 1.0\nChecksums-Sha256:\n 00 4 basel_1_amd64.deb\nInstalled-Build-Depends:\n cmake (= 3.25.1-1),\n libc6 (= %s)%s\nEnvironment:\n LANG="C"\n' \
            "$libc6" "$([ "${side%%:*}" = rebuilt ] && printf ',\n ninja-build (= 1.11.1-1)')" \
            >"$work/compare/${side%%:*}/basel_1_amd64.buildinfo"
    done
}
reasons
got=0
(cd "$work/compare" && "$compare" downloaded rebuilt) >"$work/compare.out" 2>&1 || got=$?
cat >"$work/compare.want" <<'EOF'
DIFFERS: basel-1-windows-x64.zip (rebuilt/basel-1-windows-x64.zip)
DIFFERS: basel_1_amd64.deb (rebuilt/basel_1_amd64.deb)
    glibc 2.36-9+deb12u15 here, 2.36-9+deb12u14 in the release
    libgcc 12 here, none in the release
    libstdc++ none here, 12 in the release
    built with libc6 2.36-9+deb12u15 here, 2.36-9+deb12u14 in the release
    built with ninja-build 1.11.1-1 here, none in the release
2 of 2 packages differ from the rebuilt ones: basel-1-windows-x64.zip basel_1_amd64.deb
EOF
[ "$got" -eq 1 ] && diff "$work/compare.want" "$work/compare.out" >"$work/compare.diff" \
    || fail "compare-release does not say why the packages differ (exit $got): $(cat "$work/compare.diff")"
echo "ok: compare-release says which embedded libraries and Debian packages differ, under the package"
