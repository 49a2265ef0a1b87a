#!/usr/bin/env bash
# Runs the commands of the README a release ships, as a user would: in a
# folder and a HOME of their own, with nothing but what the README names.
#
#   BASEL_SIGNING_KEY=FINGERPRINT BASEL_DOWNLOAD_URL=... \
#       packaging/tests/readme_commands_test.sh DIST
#
# - its notes name the download address and the key's full fingerprint,
#   and gpg --show-keys gives that fingerprint for the key it downloads;
# - every curl line fetches a file the release has, from the address, which
#   stands for DIST;
# - the verify block says "Good signature" and sha256sum OK for each file;
# - the RPM block, with rpm's database in that HOME, gets "digests
#   signatures OK" from rpm -K;
# - the tarball line leaves a ~/.local whose folders were 700 at 700, and
#   the program it puts there prints the sum; the removal line removes it.
# The .deb's and the repository's lines need a system's apt: apt_test.sh
# runs the repository in apts of their own.
set -u
export LC_ALL=C
source "$(dirname "$0")/../../tests/common.sh"
for tool in curl gpg rpm sha256sum tar; do need "$tool"; done

dist=$(realpath "$1")
readme=$dist/README.md
[ -f "$readme" ] || fail "the release has no README.md"
fingerprint=${BASEL_SIGNING_KEY:?the key that signed the release}
address=${BASEL_DOWNLOAD_URL:?where the release is published}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grep -qxF -- "- Downloads: <$address>" "$readme" || fail "README.md does not name the download address $address"
grep -qxF -- "- The release key's fingerprint: \`$fingerprint\`" "$readme" \
    || fail "README.md does not name the key's fingerprint $fingerprint"

# each ```sh block of the README, a file each
mkdir "$work/blocks"
awk -v dir="$work/blocks" '/^```sh$/ { n++; file = sprintf("%s/%02d.sh", dir, n); inside = 1; next }
    /^```/ { inside = 0; next } inside { print > file }' "$readme"
# block TEXT: the one block with a line that is TEXT
block() {
    local found
    found=$(grep -lxF -- "$1" "$work/blocks"/*.sh)
    if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
        fail "README.md has not one sh block with the line: $1"
    fi
    printf '%s\n' "$found"
}
home=$work/home
mkdir -p "$home" "$work/downloads"
# as_user SCRIPT: SCRIPT's lines run in the downloads folder by a user with
# that HOME, on this processor, with sudo doing as told and rpm's database
# in that HOME, and the download address standing for DIST (an address for
# tests leads nowhere), so that a line that downloads from elsewhere fails
as_user() {
    local line
    # shellcheck disable=SC2016 # expanded by the user's shell
    {
        echo 'sudo() { "$@"; }'
        echo 'rpm() { command rpm --dbpath "$HOME/rpmdb" "$@"; }'
        sed "s/-linux-x86_64/-linux-$(uname -m)/g; s/-1\.x86_64\.rpm/-1.$(uname -m).rpm/g" "$1" \
            | while IFS= read -r line; do printf '%s\n' "${line//"$address"/file://$dist}"; done
    } >"$work/run.sh"
    (cd "$work/downloads" && env -u GNUPGHOME HOME="$home" bash -euo pipefail "$work/run.sh")
}

# every file the README fetches
grep -hE '^curl -fLO ' "$work/blocks"/*.sh | sort -u >"$work/fetch.sh"
[ -s "$work/fetch.sh" ] || fail "README.md fetches nothing with curl"
as_user "$work/fetch.sh" >"$work/fetch.log" 2>&1 || fail "the README's downloads fail: $(cat "$work/fetch.log")"

verify=$(block 'gpg --verify SHA256SUMS.asc SHA256SUMS')
as_user "$verify" >"$work/verify.log" 2>&1 || fail "the README's verify block fails: $(cat "$work/verify.log")"
shown=$(env -u GNUPGHOME HOME="$home" gpg --batch --with-colons --show-keys "$work/downloads/basel-release-key.asc" \
    | awk -F: '$1 == "fpr" { print $10; exit }')
[ "$shown" = "$fingerprint" ] || fail "the key the README fetches is $shown, not $fingerprint"
grep -q '^gpg: Good signature from ' "$work/verify.log" || fail "gpg --verify said no Good signature: $(cat "$work/verify.log")"
for file in "$work/downloads"/basel*; do
    grep -qxF "$(basename "$file"): OK" "$work/verify.log" || fail "sha256sum did not say OK of $(basename "$file")"
done

rpm_block=$(block 'sudo rpm --import basel-release-key.asc')
as_user "$rpm_block" >"$work/rpm.log" 2>&1 || fail "the README's RPM block fails: $(cat "$work/rpm.log")"
grep -qE '\.rpm: digests signatures OK$' "$work/rpm.log" || fail "rpm -K: $(cat "$work/rpm.log")"

# the tarball over a ~/.local its user keeps private
tarball=$(block 'mkdir -p ~/.local')
mkdir "$home/.local"
mkdir -m 700 "$home/.local/bin" "$home/.local/share"
as_user "$tarball" >"$work/tarball.log" 2>&1 || fail "the README's tarball block fails: $(cat "$work/tarball.log")"
for folder in .local/bin .local/share; do
    mode=$(stat -c %a "$home/$folder")
    [ "$mode" = 700 ] || fail "the README's tarball line made ~/$folder $mode, not the user's 700"
done
[ "$(tail -n 1 "$work/tarball.log")" = 1.64483 ] || fail "the program the tarball block installs printed: $(cat "$work/tarball.log")"
removal=$(block 'rm -r ~/.local/bin/basel ~/.local/share/man/man1/basel.1.gz ~/.local/share/doc/basel')
as_user "$removal" >"$work/remove.log" 2>&1 || fail "the README's removal line fails: $(cat "$work/remove.log")"
[ -z "$(find "$home/.local" -name '*basel*')" ] || fail "the removal line leaves $(find "$home/.local" -name '*basel*')"

echo "ok: the README's downloads, checks, RPM check and tarball lines work as written, from $address"
