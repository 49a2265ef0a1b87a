#!/usr/bin/env bash
# The README's APT-repository lines, run as written in a root of their own:
# a copy-on-write view of this machine (an overlay over /, its changes on a
# tmpfs), entered with chroot, in a network of its own where the download
# address's host is 127.0.0.1 and a server of the release answers on its
# port. readme_commands_test.sh runs it, as root, under
# `unshare --mount --net --fork`, so that the mounts and the network end
# with it and nothing it does reaches the machine's own /etc/apt or dpkg.
#
#   readme_apt_root.sh DIST PREFIX HOST PORT CERT KEY SERVER DIR
#
# DIR holds what the user runs: bin (a minimal system's PATH), install.sh,
# removal.sh and, if the README has one, remove.sh (its line that removes
# the package). The root's own repositories are taken away, as its network
# reaches none of them, and it trusts CERT as a system's CA: that is the
# system, not the lines.
#
# - the install lines end with status 0 and apt says no W: or E:; basel
#   then prints the sum and dpkg has it installed;
# - the removal lines end with status 0, leave none of the files the
#   install lines wrote under /etc/apt, and apt has no list of the host's
#   left;
# - the line that removes the package leaves it not installed and no
#   usr/bin/basel.
set -u
export LC_ALL=C
source "$(dirname "$0")/../../tests/common.sh"
dist=$1 prefix=$2 host=$3 port=$4 cert=$5 key=$6 server_py=$7 dir=$8
[ "$(id -u)" -eq 0 ] || fail "readme_apt_root.sh runs as root, in a mount and network namespace of its own"

# this namespace's loopback, down until it is brought up
/usr/bin/python3 - <<'EOF' || fail "cannot bring up the namespace's loopback"
import fcntl, socket, struct

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
name = struct.pack("16sH14s", b"lo", 0, b"")
flags = struct.unpack("16sH14s", fcntl.ioctl(s, 0x8913, name))[1]  # SIOCGIFFLAGS
fcntl.ioctl(s, 0x8914, struct.pack("16sH14s", b"lo", flags | 1, b""))  # SIOCSIFFLAGS, IFF_UP
EOF

# the root: the machine as it is, every write of it on a tmpfs
layers=$dir/layers
mkdir -p "$layers"
mount -t tmpfs -o size=1g,mode=700 basel-apt-root "$layers" || fail "cannot mount a tmpfs for the root"
mkdir "$layers/upper" "$layers/work" "$layers/root"
root=$layers/root upper=$layers/upper
mount -t overlay basel-apt-root -o "lowerdir=/,upperdir=$upper,workdir=$layers/work" "$root" \
    || fail "cannot mount an overlay over /"
mount --rbind /dev "$root/dev" || fail "cannot mount /dev in the root"
mount -t proc proc "$root/proc" || fail "cannot mount /proc in the root"

# the system the lines run on: no repository but the release's, the host at
# the server, the throwaway CA trusted as any other
rm -f "$root/etc/apt/sources.list"
find "$root/etc/apt/sources.list.d" -mindepth 1 -delete
printf '127.0.0.1 %s\n' "$host" >>"$root/etc/hosts"
cat "$cert" >>"$root/etc/ssl/certs/ca-certificates.crt"
# man-db's index, which its trigger would take seconds to rebuild at each
# install and removal, is not what the lines are checked for
rm -f "$root/var/lib/man-db/auto-update"
home=/home/basel-user
mkdir -p "$root$home" "$root/basel-test"
cp -a "$dir/bin" "$dir"/*.sh "$root/basel-test/"

timeout 300 /usr/bin/python3 "$server_py" "$dist" "$prefix" "$cert" "$key" "$dir/port" "$port" 2>"$dir/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
for ((wait = 0; wait < 100; wait++)); do
    [ -s "$dir/port" ] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
done
[ -s "$dir/port" ] || fail "the release's server did not start in the root's network: $(cat "$dir/server.log")"

# as_user NAME: DIR/NAME.sh, run in the root by its user in a minimal
# system's PATH, who answers yes to what apt asks; its output in DIR/NAME.log
as_user() {
    printf 'y\ny\ny\n' >"$dir/answers"
    chroot "$root" /usr/bin/env -i -C "$home" HOME="$home" PATH=/basel-test/bin USER=root DEBIAN_FRONTEND=noninteractive \
        /bin/bash -euo pipefail "/basel-test/$1.sh" <"$dir/answers" >"$dir/$1.log" 2>&1
    local status=$?
    [ "$status" -eq 0 ] || fail "the README's $1 lines fail as written (status $status):"$'\n'"$(cat "$dir/$1.sh")"$'\n'"--"$'\n'"$(cat "$dir/$1.log")"
    ! grep -E '^[WE]: ' "$dir/$1.log" || fail "apt complained at the README's $1 lines:"$'\n'"$(cat "$dir/$1.log")"
}
# in_root COMMAND...: COMMAND in the root, with its system's PATH
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
# shellcheck disable=SC2016 # a dpkg-query field
installed() { [ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}' basel 2>/dev/null)" = "ii " ]; }
host_lists() { find "$root/var/lib/apt/lists" -maxdepth 1 -name "${host}_*" -printf '%f\n'; }

as_user install
[ "$(in_root basel 2>&1)" = 1.64483 ] || fail "the basel the repository's lines install printed: $(in_root basel 2>&1)"
installed || fail "dpkg does not have basel installed after the repository's lines: $(in_root dpkg -s basel 2>&1)"
# what the lines wrote under /etc/apt, as the overlay's upper layer holds it
mapfile -t wrote < <(cd "$upper" && find etc/apt -type f)
[ ${#wrote[@]} -ge 2 ] || fail "the repository's lines wrote under /etc/apt only: ${wrote[*]}"
[ -n "$(host_lists)" ] || fail "apt has no list of $host after the repository's lines"
echo "ok: the repository's lines, as written, add ${wrote[*]/#//}, and install basel from it, which prints the sum"

as_user removal
left=()
for file in "${wrote[@]}"; do
    [ ! -e "$root/$file" ] || left+=("/$file")
done
[ ${#left[@]} -eq 0 ] || fail "the README's removal lines leave ${left[*]}"
[ -z "$(host_lists)" ] || fail "apt still has lists of $host after the removal lines: $(host_lists | tr '\n' ' ')"
echo "ok: the removal lines, as written, remove ${wrote[*]/#//} and apt's lists of the repository"

if [ -f "$dir/remove.sh" ]; then
    as_user remove
    ! installed || fail "basel is still installed after the README's line that removes it"
    [ ! -e "$root/usr/bin/basel" ] || fail "the README's line that removes basel leaves /usr/bin/basel"
    echo "ok: the README's line that removes basel removes it"
fi
