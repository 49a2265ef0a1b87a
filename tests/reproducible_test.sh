#!/usr/bin/env bash
# .ci/reproducible, run whole on a stand-in of the checkout whose build is a
# stand-in too, so that it takes seconds: the second build runs under every
# variation in the table below, as the build itself sees it, the script's
# last line names each of them, and every kind of file a release ships is
# compared with the first build's. The tools that would change the machine
# or need a real build (setpriv, chown, disorderfs, fusermount3, taskset,
# unshare, hostname, domainname, cmake, cpack, diffoscope) are stand-ins
# that record how they were called; localedef, locale and git are the
# machine's own.
#
#   reproducible_test.sh SOURCE_DIR
# shellcheck disable=SC2016 # the stand-ins' code, expanded as they run
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1
need localedef
need locale
need git
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each variation the second build runs under: its name, as the last line
# names it ("-" where it is always applied), and what shows it, checked below.
variations=$(
    cat <<'TABLE'
-	user	the builder is nobody: setpriv --reuid=65534 --regid=65534 --clear-groups
-	zone	TZ is another time zone's than the first build's
-	home	HOME is a folder of the second build's own
-	path	the build runs in another folder than the checkout
locale	locale	LANG and LC_ALL are fr_FR.UTF-8 and LANGUAGE fr, from a locale the C library takes (a decimal comma)
umask	umask	the build's umask is 0002, and the clone's files are group-writable
order	order	disorderfs shuffles each directory's entries, and the build runs in its view
cpus	cpus	taskset gives the build half of the CPUs the script may use
hostname	hostname	unshare --uts, with another host and domain name set in it
TABLE
)
# Each kind of file a release ships, as the stand-in build makes it; each
# must be compared.
shipped=(src/Release/basel src/Release/basel.exe packages/basel-1.0.0-linux-x86_64.tar.gz
    packages/basel_1.0.0_amd64.deb packages/basel-1.0.0-windows-x64.zip packages/basel-1.0.0-1.x86_64.rpm
    packages/basel-1.0.0-linux-x86_64.cdx.json packages/basel_1.0.0_amd64.deb.sha256
    packages/basel_1.0.0_amd64.buildinfo)

# the stand-in checkout: the script under test, and one package preset
repo=$work/repo
mkdir -p "$repo/.ci" "$repo/cmake" "$work/bin" "$work/tmp"
cp "$source_dir/.ci/reproducible" "$repo/.ci/"
printf '#!/bin/sh\n[ "$1" = package ] && echo stand-in\n' >"$repo/cmake/presets.sh"
chmod +x "$repo/cmake/presets.sh"
echo "a source file" >"$repo/README.md"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@basel.test commit -qm stand-in

# The stand-ins. Each records its call in $calls; the build records what it
# sees in $seen.
calls=$work/calls seen=$work/seen
export STAND_IN_CALLS=$calls STAND_IN_SEEN=$seen STAND_IN_SHIPPED="${shipped[*]}"
stand_in() {
    printf '#!/usr/bin/env bash\nset -eu\nprintf "%%s\\n" "%s $*" >>"$STAND_IN_CALLS"\n%s\n' "$1" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
# the options, then the command they run
stand_in setpriv 'while [[ $1 == --* ]]; do shift; done; exec "$@"'
stand_in taskset 'shift 2; exec "$@"'
stand_in unshare '[ "$1" = --uts ] && shift; exec "$@"'
stand_in chown ''
# a view of the tree: the tree itself, by a link, in the view's place
stand_in disorderfs 'view=${*: -1}; tree=${*: -2:1}; rmdir "$view"; ln -s "$tree" "$view"'
stand_in fusermount3 'view=${*: -1}; [ ! -L "$view" ] || rm "$view"'
stand_in hostname '[ $# -eq 0 ] && echo stand-in-host || true'
stand_in domainname '[ $# -eq 0 ] && echo stand-in-domain || true'
stand_in diffoscope 'exit 1'
stand_in cpack 'for file in $STAND_IN_SHIPPED; do mkdir -p "build/$2/${file%/*}"; echo "made: $file" >"build/$2/$file"; done'
stand_in cmake '[ "$1" = --preset ] || exit 0
{
    echo "pwd=$PWD"
    echo "top=$(git rev-parse --show-toplevel 2>/dev/null || true)"
    for name in TZ HOME LANG LANGUAGE LC_ALL; do echo "$name=${!name-}"; done
    echo "umask=$(umask)"
    echo "file-mode=$(stat -c %a README.md)"
    echo "decimal-point=$(locale decimal_point)"
} >"$STAND_IN_SEEN"'

# the first build, as the release made it: every file as the stand-in makes it
first=$work/first
for file in "${shipped[@]}"; do
    mkdir -p "$first/stand-in/${file%/*}"
    echo "made: $file" >"$first/stand-in/$file"
done

cpus=$(/usr/bin/python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
status=0
PATH=$work/bin:$PATH TMPDIR=$work/tmp TZ=UTC HOME=$work/home LC_ALL=C BASEL_SIGNING_FINGERPRINT=0123 \
    bash "$repo/.ci/reproducible" --first "$first" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail ".ci/reproducible exited $status: $(tail -n 20 "$work/out")"
[ -s "$seen" ] || fail "the stand-in build never ran: $(tail -n 20 "$work/out")"
seen() { sed -n "s/^$1=//p" "$seen"; }
called() { grep -E "^$1( |$)" "$calls" || true; }

# Each row: what shows it, as this machine runs the script.
while IFS=$'\t' read -r _ name what; do
    case $name in
    user)
        called setpriv | grep -q -- '--reuid=65534 --regid=65534 --clear-groups' ;;
    zone)
        [ -n "$(seen TZ)" ] && [ "$(seen TZ)" != UTC ] ;;
    home)
        [ "$(seen HOME)" != "$work/home" ] && [[ $(seen HOME) == "$work/tmp/"* ]] ;;
    path)
        [ -n "$(seen top)" ] && [ "$(seen top)" != "$(cd "$repo" && pwd -P)" ] ;;
    locale)
        [ "$(seen LANG)" = fr_FR.UTF-8 ] && [ "$(seen LC_ALL)" = fr_FR.UTF-8 ] && [ "$(seen LANGUAGE)" = fr ] \
            && [ "$(seen decimal-point)" = , ] ;;
    umask)
        [ "$(seen umask)" = 0002 ] && [ "$(seen file-mode)" = 664 ] ;;
    order)
        view=$(called disorderfs | grep -- '--shuffle-dirents=yes' | awk '{ print $NF }')
        [ -n "$view" ] && [[ $(seen pwd) == "$view/"* ]] ;;
    cpus)
        if [ "$cpus" -ge 2 ]; then
            list=$(called taskset | awk '$2 == "-c" { print $3 }')
            [ "$(tr ',' '\n' <<<"$list" | grep -c .)" -eq $((cpus / 2)) ]
        else
            grep -qx 'cpus: not varied: this script may use one CPU only' "$work/out"
        fi
        ;;
    hostname)
        called unshare | grep -q -- '--uts bash' && called hostname | grep -q '^hostname [^ ]' \
            && called domainname | grep -q '^domainname [^ ]' ;;
    *) fail "no check for the variation $name" ;;
    esac || fail "the second build did not vary $name: $what (it saw: $(tr '\n' ' ' <"$seen"); calls: $(tr '\n' ';' <"$calls"))"
done <<<"$variations"

# the last line names each variation that can be switched, and no other
last=$(tail -n 1 "$work/out")
said=$(sed -n 's/.*varying: //p' <<<"$last" | tr ' ' '\n' | sort | tr '\n' ' ')
wanted=$(awk -F'\t' '$1 != "-" { print $1 }' <<<"$variations" | sort | tr '\n' ' ')
[ "$said" = "$wanted" ] || fail "the last line names '$said', not '$wanted': $last"
for file in "${shipped[@]}"; do
    grep -qxF "same: $first/stand-in/$file" "$work/out" || fail "$file was not compared: $(grep '^same:' "$work/out")"
done
echo "ok: .ci/reproducible varies $(awk -F'\t' '{ printf "%s ", $2 }' <<<"$variations")and compares ${#shipped[@]} kinds of file"
