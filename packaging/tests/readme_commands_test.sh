#!/usr/bin/env bash
# Runs the commands of the README a release ships, as a user would: in a
# folder and a HOME of their own, with nothing but what the README names.
#
#   BASEL_SIGNING_KEY=FINGERPRINT BASEL_DOWNLOAD_URL=... \
#       packaging/tests/readme_commands_test.sh DIST
#
# - its notes name the download address and the key's full fingerprint,
#   and gpg --show-keys gives that fingerprint for the key it downloads;
# - every line that holds the address holds it in single quotes, as one
#   word to the shell;
# - its lines run as they stand, byte for byte, the address in them too: a
#   server of DIST on 127.0.0.1 answers for the address's host over HTTPS,
#   with a certificate made for this run alone, and curl is pointed at it by
#   the user's ~/.curlrc (--connect-to, --cacert); the server answers only
#   under the address's path, and ends by itself after 10 minutes;
# - every curl line fetches a file the release has, from that server;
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
for tool in curl gpg rpm sha256sum tar openssl timeout; do need "$tool"; done

dist=$(realpath "$1")
readme=$dist/README.md
[ -f "$readme" ] || fail "the release has no README.md"
fingerprint=${BASEL_SIGNING_KEY:?the key that signed the release}
address=${BASEL_DOWNLOAD_URL:?where the release is published}
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

grep -qxF -- "- Downloads: <$address>" "$readme" || fail "README.md does not name the download address $address"
grep -qxF -- "- The release key's fingerprint: \`$fingerprint\`" "$readme" \
    || fail "README.md does not name the key's fingerprint $fingerprint"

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


class Release(http.server.SimpleHTTPRequestHandler):
    """DIST's files under the address's path alone, as the published release."""

    def translate_path(self, path):
        path = path.split("?", 1)[0].split("#", 1)[0]
        if prefix != "/":
            if not path.startswith(prefix + "/"):
                return os.path.join(root, ".not-there")
            path = path[len(prefix):]
        return super().translate_path(path)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Release, directory=root))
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
printf 'connect-to = %s:%s:127.0.0.1:%s\ncacert = %s\n' "$host" "$port" "$(cat "$work/port")" "$work/cert.pem" \
    >"$home/.curlrc"

# as_user SCRIPT: SCRIPT's lines, as they stand, run in the downloads folder
# by a user with that HOME, whose curl reads its .curlrc there, with sudo
# doing as told and rpm's database in that HOME. The lines name x86-64's
# packages; on another processor, its own.
as_user() {
    # shellcheck disable=SC2016 # expanded by the user's shell
    {
        echo 'sudo() { "$@"; }'
        echo 'rpm() { command rpm --dbpath "$HOME/rpmdb" "$@"; }'
        if [ "$(uname -m)" = x86_64 ]; then
            cat "$1"
        else
            sed "s/-linux-x86_64/-linux-$(uname -m)/g; s/-1\.x86_64\.rpm/-1.$(uname -m).rpm/g" "$1"
        fi
    } >"$work/run.sh"
    (cd "$work/downloads" && env -u GNUPGHOME -u CURL_HOME -u XDG_CONFIG_HOME HOME="$home" bash -euo pipefail "$work/run.sh")
}

# every file the README fetches
grep -hE '^curl -fLO ' "$work/blocks"/*.sh | sort -u >"$work/fetch.sh"
[ -s "$work/fetch.sh" ] || fail "README.md fetches nothing with curl"
as_user "$work/fetch.sh" >"$work/fetch.log" 2>&1 || fail "the README's downloads fail: $(cat "$work/fetch.log" "$work/server.log")"
# each from the server, under the address's path
while read -r _ _ word; do
    word=${word#\'} word=${word%\'}
    grep -qF "\"GET ${prefix%/}/${word##*/} HTTP/1.1\" 200 " "$work/server.log" \
        || fail "the server did not give $word: $(cat "$work/server.log")"
done <"$work/fetch.sh"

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

echo "ok: the README's downloads, checks, RPM check and tarball lines work as written, byte for byte, from $address over HTTPS"
