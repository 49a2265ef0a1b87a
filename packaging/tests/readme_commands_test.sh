#!/usr/bin/env bash
# Runs the commands of the README a release ships, as a user would: each
# block in a folder and a HOME of its own, with nothing but what a minimal
# system has and what the block's first line says to install.
#
#   BASEL_SIGNING_KEY=FINGERPRINT BASEL_DOWNLOAD_URL=... \
#       packaging/tests/readme_commands_test.sh DIST
#
# - its notes name the download address and the key's full fingerprint, in
#   groups of four as gpg --verify prints it, and gpg --show-keys gives that
#   fingerprint for the key it downloads;
# - every line that holds the address holds it in single quotes, as one
#   word to the shell, and names a file or folder the release has;
# - its lines run as they stand, byte for byte, the address in them too: a
#   server of DIST on 127.0.0.1 answers for the address's host over HTTPS,
#   with a certificate made for this run alone, and curl is pointed at it by
#   the user's ~/.curlrc (--connect-to, --cacert); the server answers only
#   under the address's path, and ends by itself after 10 minutes;
# - each sh block of the first screen (Install), of Verify and of the build
#   from the source archive runs, byte for byte, under bash -eu -o pipefail,
#   with PATH a folder of the commands of a minimal Debian system
#   (minimal_path.py: its required packages and apt, with their
#   dependencies) and of the packages the block's first line names after
#   "install"; a command of no such package is not found. Where a block
#   needs root, sudo runs its command as the user, and:
#   - apt is the machine's own apt, with a root, state and dpkg database of
#     its own (APT_CONFIG, as apt_test.sh makes them), whose usr/bin is on
#     the block's PATH;
#   - rpm is the machine's rpm, with its database in the block's HOME, and
#     dnf a stand-in: it installs, with that rpm and into a root of its own
#     whose usr/bin is on PATH, each argument ending in .rpm that is a file
#     (as dnf takes it), without checking its signature (as dnf does not for
#     a file), and finds no other package (there is no repository);
# - each install block's program prints the sum; rpm -K says "digests
#   signatures OK"; the tarball line leaves a ~/.local whose folders were
#   700 at 700, and the removal line after it removes what it put there;
# - each verify block, in a folder holding a package, says Good signature,
#   and sha256sum OK for every file there; the build from the source archive
#   installs a program into ~/.local that prints the sum;
# - the PowerShell blocks' curl.exe lines fetch, with curl, what the release
#   has; the first screen's program is in its zip at the path it runs, and
#   the winget block's folder holds the release's three manifests.
# - the Debian section's lines that add the APT repository, and those that
#   remove it, run byte for byte in a root of their own (readme_apt_root.sh:
#   an overlay of this machine under chroot, in a network of its own where
#   the address's host is the release's server), after its Install line
#   had curl installed: basel installs from the repository, prints the sum
#   and is installed; the removal leaves none of the files the first lines
#   wrote under /etc/apt, nor apt's lists of the repository; the section's
#   line that removes basel removes it. What of the machine those lines
#   could change (machine_state.sh: basel's entries in dpkg's database, apt's
#   sources and keyrings, the packages' files) is checked as it was. That
#   root is mounted in a namespace of its own, so this test runs as root,
#   as CI's release check does.
set -u
export LC_ALL=C
source "$(dirname "$0")/../../tests/common.sh"
for tool in curl gpg gpgconf rpm apt dpkg-query sha256sum tar openssl timeout unshare chroot; do need "$tool"; done
# the APT repository's lines write /etc/apt: they run in a root of their own,
# which only root can mount
[ "$(id -u)" -eq 0 ] || fail "readme_commands_test.sh runs as root, as CI's release check does: the README's APT repository lines run in a root of their own"

dist=$(realpath "$1")
readme=$dist/README.md
[ -f "$readme" ] || fail "the release has no README.md"
fingerprint=${BASEL_SIGNING_KEY:?the key that signed the release}
address=${BASEL_DOWNLOAD_URL:?where the release is published}
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

grep -qxF -- "- Downloads: <$address>" "$readme" || fail "README.md does not name the download address $address"
# as gpg --verify prints it: ten groups of four, two spaces after the fifth
grouped=$(sed -E 's/(.{4})/\1 /g; s/^(([^ ]+ ){5})/\1 /; s/ $//' <<<"$fingerprint")
grep -qxF -- "- The release key's fingerprint: \`$grouped\` (\`gpg --show-keys\` and \`gpgv\` print its digits in one piece)" \
    "$readme" || fail "README.md does not name the key's fingerprint $grouped"

# the address, quoted wherever a line holds it
unquoted=$(/usr/bin/python3 - "$readme" "$address" <<'EOF'
import re, sys

address = sys.argv[2].rstrip("/")
with open(sys.argv[1], encoding="utf-8") as readme:
    for number, line in enumerate(readme.read().splitlines(), 1):
        if line.startswith("- Downloads: <"):
            continue
        # each time it is there, inside a '...' that ends after it
        for found in re.finditer(re.escape(address), line):
            before, after = line[:found.start()], line[found.end():]
            if before.count("'") % 2 == 0 or "'" not in after:
                print(f"{number}: {line}")
                break
EOF
) || fail "cannot read README.md"
[ -z "$unquoted" ] || fail "README.md holds the address unquoted:"$'\n'"$unquoted"

# -- each address names what the release has: a file, or the repository's folder.
# A release made without a homepage or an https address has no manifests
# (manifests_test.py holds it to that), so its README's winget and Scoop
# addresses have nothing to name.
manifests=0
if [ -d "$dist/winget" ] || [ -d "$dist/scoop" ]; then manifests=1; fi
/usr/bin/python3 - "$readme" "$address" "$dist" "$manifests" <<'PY' || fail "README.md names what the release does not have"
import os, re, sys

readme, address, dist, manifests = sys.argv[1], sys.argv[2].rstrip("/"), sys.argv[3], sys.argv[4] == "1"
wrong = []
for number, line in enumerate(open(readme, encoding="utf-8").read().splitlines(), 1):
    if line.startswith("- Downloads: <"):
        continue
    for found in re.finditer(re.escape(address) + r"/([^' ]*)", line):
        if not manifests and found.group(1).startswith(("winget/", "scoop/")):
            continue
        if not os.path.exists(os.path.join(dist, found.group(1))):
            wrong.append(f"{number}: {found.group(0)}")
for line in wrong:
    print(f"FAIL: the release has no {line}")
sys.exit(1 if wrong else 0)
PY

# -- the blocks, a file each, and a list of them: NUMBER LANGUAGE SECTION,
# its section the ## heading it is under (### ones belong to it)
mkdir "$work/blocks"
/usr/bin/python3 - "$readme" "$work/blocks" <<'PY' || fail "cannot read README.md's blocks"
import os, sys

readme, out = sys.argv[1], sys.argv[2]
section, block, language, count, listing = "", None, "", 0, []
for line in open(readme, encoding="utf-8").read().splitlines():
    if block is None and line.startswith("## "):
        section = line[3:]
    elif block is None and line.startswith("```") and line[3:] in ("sh", "powershell"):
        count, language, block = count + 1, line[3:], []
    elif block is not None and line.startswith("```"):
        name = f"{count:02d}.{'sh' if language == 'sh' else 'ps1'}"
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write("".join(l + "\n" for l in block))
        listing.append(f"{name} {language} {section}")
        block = None
    elif block is not None:
        block.append(line)
with open(os.path.join(out, "list"), "w", encoding="utf-8") as f:
    f.write("".join(l + "\n" for l in listing))
PY
# blocks SECTION LANGUAGE: the files of that section's blocks in that language
blocks() { awk -v s="$1" -v l="$2" '{ n = $1; lang = $2; $1 = $2 = ""; sub(/^  /, "") } $0 == s && lang == l { print n }' \
    "$work/blocks/list" | sed "s|^|$work/blocks/|"; }

# -- the address's host, served from DIST on 127.0.0.1 over HTTPS
read -r host port prefix < <(/usr/bin/python3 -c 'import sys, urllib.parse
u = urllib.parse.urlsplit(sys.argv[1])
print(u.hostname, u.port or 443, u.path.rstrip("/") or "/")' "$address")
if [ -z "$host" ] || [ "${address%%://*}" != https ]; then
    fail "the download address $address is no https address"
fi
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$host" \
    -addext "subjectAltName=DNS:$host" -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 \
    || fail "openssl cannot make a certificate for $host: $(cat "$work/openssl.log")"
cat >"$work/server.py" <<'EOF'
import functools, http.server, os, ssl, sys

root, prefix, cert, key, port_file = sys.argv[1:6]
# a port of its own, or the address's where the server has a network to itself
port = int(sys.argv[6]) if len(sys.argv) > 6 else 0


class Release(http.server.SimpleHTTPRequestHandler):
    """DIST's files under the address's path alone, as the published release."""

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        if prefix != "/":
            if not path.startswith(prefix + "/"):
                return os.path.join(root, ".not-there")
            path = path[len(prefix):]
        return super().translate_path(path)


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Release, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".new", "w") as f:
    f.write(f"{server.server_address[1]}\n")
os.rename(port_file + ".new", port_file)
server.serve_forever()
EOF
timeout 600 /usr/bin/python3 "$work/server.py" "$dist" "$prefix" "$work/cert.pem" "$work/key.pem" "$work/port" \
    2>"$work/server.log" &
server=$!
for ((wait = 0; wait < 100; wait++)); do
    [ -s "$work/port" ] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
done
[ -s "$work/port" ] || fail "the release's server did not start: $(cat "$work/server.log")"
# each user's curl is pointed at it by a ~/.curlrc of this
printf 'connect-to = %s:%s:127.0.0.1:%s\ncacert = %s\n' "$host" "$port" "$(cat "$work/port")" "$work/cert.pem" \
    >"$work/curlrc"


# -- the systems the blocks run on
# commands BLOCK: its lines but comments
commands() { grep -v '^[[:space:]]*#' "$1"; }
# packages_of BLOCK: what its first line says to install: the words after
# its first "install", up to the first that is no package name
packages_of() {
    head -n 1 "$1" | awk '$1 == "#" { for (i = 2; i <= NF && $i != "install"; i++) {}
        for (i++; i <= NF && $i ~ /^[a-z0-9][a-z0-9+.-]*$/; i++) print $i }'
}
# a root of its own for apt, without sources
# shellcheck source=packaging/tests/apt_root.sh
source "$(dirname "$0")/apt_root.sh"

# run_block BLOCK NAME [HOME]: BLOCK's lines, as they stand, run by a user
# with a new HOME (or HOME, again) in a new downloads folder ($work/NAME),
# on the system its commands are for, with BLOCK_PACKAGES's too where the
# system has them; its output in $work/NAME.log. The
# lines name x86-64's packages; on another processor, its own.
run_block() {
    local block=$1 name=$2 home=${3:-$work/$2.home} bin=$work/$2.bin extra=() packages
    mkdir -p "$work/$name" "$home"
    cp "$work/curlrc" "$home/.curlrc"
    packages="$(packages_of "$block") ${BLOCK_PACKAGES:-}"
    # shellcheck disable=SC2016 # expanded by the user's shell
    {
        echo 'sudo() { "$@"; }'
        if commands "$block" | grep -qE '(^|[ (])(rpm|dnf) '; then
            packages="$packages rpm"
            mkdir -p "$work/$name.root/usr/bin"
            command rpm --root "$work/$name.root" --initdb || fail "rpm cannot make a database for $name"
            echo 'rpm() { command rpm --dbpath "$HOME/rpmdb" "$@"; }'
            cat <<'DNF'
dnf() {
    [ "$1" = install ] || { echo "dnf: the stand-in installs only" >&2; return 1; }
    shift
    local package
    for package; do
        case $package in
        -y) ;;
        *.rpm) [ -f "$package" ] || { echo "Can not load RPM file: $package" >&2; return 1; }
            command rpm --root "$BLOCK_ROOT" --nosignature -i "$package" || return ;;
        *) echo "No match for argument: $package" >&2; return 1 ;;
        esac
    done
}
DNF
            extra=(BLOCK_ROOT="$work/$name.root")
            bin=$bin:$work/$name.root/usr/bin
        elif commands "$block" | grep -qE '(^|[ (])apt(-get)? '; then
            apt_root "$work/$name.root"
            extra=(APT_CONFIG="$work/$name.root/apt.conf" DEBIAN_FRONTEND=noninteractive)
            bin=$bin:$work/$name.root/target/usr/bin
        fi
        if [ "$(uname -m)" = x86_64 ]; then
            cat "$block"
        else
            sed "s/-linux-x86_64/-linux-$(uname -m)/g; s/-1\.x86_64\.rpm/-1.$(uname -m).rpm/g; s/_amd64\.deb/_$(dpkg --print-architecture).deb/g" "$block"
        fi
    } >"$work/$name.sh"
    # shellcheck disable=SC2086 # the package names, each a word
    /usr/bin/python3 "$(dirname "$0")/minimal_path.py" "$work/$name.bin" $packages >"$work/$name.log" 2>&1 \
        || fail "the $name block's first line names packages this machine lacks: $(cat "$work/$name.log")"
    (cd "$work/$name" && env -i HOME="$home" PATH="$bin" USER="$(id -un)" "${extra[@]}" \
        /bin/bash -euo pipefail "$work/$name.sh") >"$work/$name.log" 2>&1
    local status=$?
    gpgconf --homedir "$home/.gnupg" --kill all 2>/dev/null
    [ "$status" -eq 0 ] || fail "the README's $name block fails as written:"$'\n'"$(cat "$block")"$'\n'"--"$'\n'"$(cat "$work/$name.log")"
}
# printed_sum NAME: its block's last line of output is the sum
printed_sum() {
    [ "$(tail -n 1 "$work/$1.log")" = 1.64483 ] || fail "the program the $1 block installs printed: $(cat "$work/$1.log")"
}

# -- the first screen: each install block alone, as a newcomer pastes it
mapfile -t install < <(blocks Install sh)
[ ${#install[@]} -ge 3 ] || fail "README.md's Install has ${#install[@]} sh blocks, not one each for Debian, RPM and tarball"
tarball='' debian='' rpm_block=''
for block in "${install[@]}"; do
    if commands "$block" | grep -q 'apt install'; then
        debian=$block
    elif commands "$block" | grep -q 'rpm -K'; then
        rpm_block=$block
    elif commands "$block" | grep -q '\.tar\.gz'; then
        tarball=$block
    fi
done
{ [ -n "$debian" ] && [ -n "$rpm_block" ] && [ -n "$tarball" ]; } \
    || fail "README.md's Install lacks the Debian, the RPM or the tarball block"

run_block "$debian" debian
printed_sum debian
[ -x "$work/debian.root/target/usr/bin/basel" ] || fail "the Debian block did not install usr/bin/basel with apt"
echo "ok: the Debian block installs with apt and runs basel, as written"

run_block "$rpm_block" rpm
grep -qE '\.rpm: digests signatures OK$' "$work/rpm.log" || fail "rpm -K: $(cat "$work/rpm.log")"
printed_sum rpm
echo "ok: the RPM block imports the key, gets digests signatures OK, installs and runs basel, as written"

# the tarball over a ~/.local its user keeps private, then the removal line
home=$work/tarball.home
mkdir -p "$home/.local"
mkdir -m 700 "$home/.local/bin" "$home/.local/share"
run_block "$tarball" tarball "$home"
for folder in .local/bin .local/share; do
    mode=$(stat -c %a "$home/$folder")
    [ "$mode" = 700 ] || fail "the README's tarball line made ~/$folder $mode, not the user's 700"
done
printed_sum tarball
removal=$(grep -lxF 'rm -r ~/.local/bin/basel ~/.local/share/man/man1/basel.1.gz ~/.local/share/doc/basel' "$work/blocks"/*.sh)
{ [ "$(wc -l <<<"$removal")" -eq 1 ] && [ -n "$removal" ]; } || fail "README.md has not one block that removes the tarball's files"
run_block "$removal" removal "$home"
[ -z "$(find "$home/.local" -name '*basel*')" ] || fail "the removal line leaves $(find "$home/.local" -name '*basel*')"
echo "ok: the tarball block installs into ~/.local, keeping its folders' modes, and the removal line removes it"

# -- the APT repository's lines and their removal, as root, in a root of
# their own (readme_apt_root.sh): after the Install line, which had curl
# installed, on a system whose only repository is the release's
mapfile -t packaged < <(blocks 'The packages' sh)
repository='' unrepository=''
for block in "${packaged[@]}"; do
    commands "$block" | grep -q '/etc/apt/' || continue
    if commands "$block" | grep -qE 'apt(-get)? install'; then
        [ -z "$repository" ] || fail "README.md has two blocks that add the APT repository"
        repository=$block
    else
        [ -z "$unrepository" ] || fail "README.md has two blocks that remove the APT repository"
        unrepository=$block
    fi
done
{ [ -n "$repository" ] && [ -n "$unrepository" ]; } \
    || fail "README.md's packages lack the block that adds the APT repository, or the one that removes it"
apt_dir=$work/apt-repository
mkdir -p "$apt_dir"
# shellcheck disable=SC2016 # expanded by the user's shell
for pair in "install:$repository" "removal:$unrepository"; do
    { echo 'sudo() { "$@"; }'; cat "${pair#*:}"; } >"$apt_dir/${pair%%:*}.sh"
done
# the line the Debian section gives to remove the package, where it gives one
# shellcheck disable=SC2016 # backquotes, as markdown has them
remove=$(grep -oE '`sudo apt(-get)? remove [a-z0-9][a-z0-9+.-]*`' "$readme" | tr -d '`' | sort -u)
[ "$(wc -l <<<"$remove")" -le 1 ] || fail "README.md gives more than one line to remove basel: $remove"
[ -z "$remove" ] || printf 'sudo() { "$@"; }\n%s\n' "$remove" >"$apt_dir/remove.sh"
/usr/bin/python3 "$(dirname "$0")/minimal_path.py" "$apt_dir/bin" curl >"$apt_dir/path.log" 2>&1 \
    || fail "cannot make a minimal system's PATH: $(cat "$apt_dir/path.log")"
# what of the machine these lines could change, which the root must leave
# as it is: another process's apt-get update meanwhile changes none of it
machine_apt() { bash "$(dirname "$0")/machine_state.sh" "$dist"; }
before=$(machine_apt) || fail "cannot read what the APT lines could change on the machine: $before"
started=$EPOCHREALTIME
unshare --mount --propagation private --net --fork \
    bash "$(dirname "$0")/readme_apt_root.sh" "$dist" "$prefix" "$host" "$port" "$work/cert.pem" "$work/key.pem" \
    "$work/server.py" "$apt_dir" || fail "the README's APT repository lines"
after=$(machine_apt) || fail "cannot read what the APT lines could change on the machine: $after"
[ "$after" = "$before" ] || fail "the APT repository's lines changed the machine's basel, apt sources or keyrings:
$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
echo "ok: the APT repository's lines ran in a root of their own, in $(awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }') s, and left the machine's basel, apt sources and keyrings as they were"

# -- Verify: each block in a folder of downloads, as the README has it
mapfile -t verify < <(blocks 'Verify a download' sh)
[ ${#verify[@]} -ge 2 ] || fail "README.md's Verify has ${#verify[@]} sh blocks, not one for gpg and one for gpgv"
download=$(basename "$(find "$dist" -maxdepth 1 -name "basel-*-linux-$(uname -m).tar.gz" | head -n 1)")
[ -n "$download" ] || fail "the release has no tarball for $(uname -m) to verify"
count=0
for block in "${verify[@]}"; do
    name=verify-$((++count))
    mkdir -p "$work/$name"
    cp "$dist/$download" "$work/$name/"
    run_block "$block" "$name"
    grep -qE '^gpgv?: Good signature from ' "$work/$name.log" \
        || fail "the $name block's signature check said no Good signature: $(cat "$work/$name.log")"
    for file in "$work/$name"/*; do
        [[ $(basename "$file") == SHA256SUMS* ]] && continue
        grep -qxF "$(basename "$file"): OK" "$work/$name.log" \
            || fail "the $name block's sha256sum did not say OK of $(basename "$file"): $(cat "$work/$name.log")"
    done
    if [ -f "$work/$name/basel-release-key.asc" ]; then
        shown=$(env -i HOME="$work/$name.home" "$(command -v gpg)" --batch --with-colons --show-keys "$work/$name/basel-release-key.asc" \
            | awk -F: '$1 == "fpr" { print $10; exit }')
        [ "$shown" = "$fingerprint" ] || fail "the key the README fetches is $shown, not $fingerprint"
    fi
done
echo "ok: the ${#verify[@]} Verify blocks each say Good signature and OK of the download, as written"

# -- the build from the source archive
mapfile -t building < <(blocks 'Building from source' sh)
mapfile -t source_blocks < <(grep -lF 'cmake --install' "${building[@]}")
[ ${#source_blocks[@]} -eq 1 ] || fail "README.md's Building from source has not one block that installs from the archive"
run_block "${source_blocks[0]}" source
"$work/source.home/.local/bin/basel" >"$work/source.out" || fail "the basel the source block installs failed"
[ "$(cat "$work/source.out")" = 1.64483 ] || fail "the basel the source block installs printed $(cat "$work/source.out")"
echo "ok: the source archive builds and installs a basel that prints the sum, as written"

# -- PowerShell's: what its curl.exe lines fetch, with curl
ps_lines() { # BLOCK: its lines that bash runs alike, curl.exe as curl
    grep -E '^(mkdir|cd|curl\.exe) ' "$1" | sed 's/^curl\.exe /curl /'
}
mapfile -t windows < <(blocks Install powershell)
[ ${#windows[@]} -eq 1 ] || fail "README.md's Install has ${#windows[@]} PowerShell blocks, not one"
ps_lines "${windows[0]}" >"$work/windows-lines.sh"
# Windows has curl.exe: the machine's curl stands in
BLOCK_PACKAGES=curl run_block "$work/windows-lines.sh" windows
zip=$(sed -nE "s/^curl .*\/([^/']+\.zip)'$/\1/p" "$work/windows-lines.sh")
# shellcheck disable=SC1003 # a backslash, in single quotes
program=$(sed -nE 's/^\.\\(.*)$/\1/p' "${windows[0]}" | tr '\\' /)
{ [ -n "$zip" ] && [ -n "$program" ]; } || fail "the Windows block fetches no zip, or runs no .\\...\\basel.exe"
/usr/bin/python3 -c 'import sys, zipfile; sys.exit(sys.argv[2] not in zipfile.ZipFile(sys.argv[1]).namelist())' \
    "$work/windows/$zip" "$program" || fail "$zip holds no $program, which the Windows block runs"
winget=$(grep -l "^winget install --manifest " "$work/blocks"/*.ps1 | head -n 1)
[ -n "$winget" ] || fail "README.md has no winget install --manifest line"
if [ "$manifests" = 0 ]; then
    echo "ok: the PowerShell block fetches the zip, whose program is where it runs it; this release has no manifests for the winget block"
    echo "ok: the README's Install, Verify and source blocks work as written, byte for byte, from $address over HTTPS"
    exit 0
fi
ps_lines "$winget" >"$work/winget-lines.sh"
BLOCK_PACKAGES=curl run_block "$work/winget-lines.sh" winget
folder=$(sed -nE 's/^winget install --manifest (.*)$/\1/p' "$winget" | tr '\\' /)
manifests=$(find "$dist/winget" -name '*.yaml' -printf '%f\n' | sort)
[ -n "$manifests" ] || fail "the release has no winget manifests"
[ "$(find "$work/winget/$folder" -type f -printf '%f\n' | sort)" = "$manifests" ] \
    || fail "the winget block's folder $folder holds $(ls "$work/winget/$folder" 2>&1), not the release's $manifests"
for manifest in $manifests; do
    cmp -s "$work/winget/$folder/$manifest" "$(find "$dist/winget" -name "$manifest")" \
        || fail "the winget block's $manifest is not the release's"
done
echo "ok: the PowerShell blocks fetch the zip, whose program is where they run it, and winget's three manifests"

echo "ok: the README's Install, APT repository, Verify and source blocks work as written, byte for byte, from $address over HTTPS"
