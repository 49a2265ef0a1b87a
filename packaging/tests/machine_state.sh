#!/usr/bin/env bash
# What the release's steps could change on this machine, one line a thing,
# for release_test.sh to compare before and after them: whatever else runs
# on the machine meanwhile (an apt-get update, another package installed)
# changes none of it.
#
#   machine_state.sh DIST [ROOT]       (ROOT is / by default)
#
# - the entries of dpkg's database for the packages DIST's .debs name, of
#   any architecture: their status and their files in dpkg's info folder;
#   and the RPM database, which only rpm itself changes;
# - apt's sources and keyrings, and its preferences, which an install by
#   the README's lines would add to;
# - each file or link a package in DIST would install, by its .deb, its RPM,
#   or its tarball as the README unpacks it into ~/.local: its bytes' hash,
#   its target, or that it is not there; not its folders, which other
#   programs share (~/.local/share, say).
set -u
export LC_ALL=C
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: machine_state.sh DIST [ROOT]" >&2; exit 2; }
dist=$1 root=${2:-}
root=${root%/}
shopt -s nullglob

# state PATH: one line of what is at ROOT/PATH
state() {
    local at=$root$1
    if [ -L "$at" ]; then
        printf '%s link %s\n' "$1" "$(readlink -- "$at")"
    elif [ -f "$at" ]; then
        printf '%s file %s\n' "$1" "$(sha256sum <"$at" | cut -d' ' -f1)"
    elif [ -d "$at" ]; then
        printf '%s folder\n' "$1"
    elif [ -e "$at" ]; then
        printf '%s %s\n' "$1" "$(stat -c %F -- "$at")"
    else
        printf '%s absent\n' "$1"
    fi
}
# everything under ROOT/PATH, and PATH itself
tree() {
    state "$1"
    [ -d "$root$1" ] && [ ! -L "$root$1" ] || return 0
    find "$root$1" -mindepth 1 -printf '/%P\n' | while IFS= read -r entry; do state "$1$entry"; done
}

# -- dpkg's entries for the release's packages
names=()
for deb in "$dist"/*.deb; do
    name=$(dpkg-deb -f "$deb" Package) && [ -n "$name" ] || { echo "machine_state.sh: $deb names no package" >&2; exit 1; }
    names+=("$name")
done
[ ${#names[@]} -eq 0 ] || mapfile -t names < <(printf '%s\n' "${names[@]}" | sort -u)
for name in "${names[@]}"; do
    # its paragraphs of the status file, whichever architecture, on one line
    status=$(awk -v name="$name" 'BEGIN { RS = ""; FS = "\n" }
        { for (i = 1; i <= NF; i++) if ($i == "Package: " name) { print; break } }' "$root/var/lib/dpkg/status" \
        2>/dev/null | tr '\n' '|')
    printf 'dpkg status %s: %s\n' "$name" "${status:-none}"
    for info in "$root/var/lib/dpkg/info/$name".* "$root/var/lib/dpkg/info/$name":*.*; do
        state "${info#"$root"}"
    done
done
# rpm's own, as it names it (in the home, on Debian), but the shared-memory
# index of its SQLite database, which any reader writes
dbpath=$(rpm --eval '%{_dbpath}') || exit 1
tree "$dbpath" | grep -v '^[^ ]*-shm '

# -- apt's sources, keyrings and preferences
for path in /etc/apt/sources.list /etc/apt/sources.list.d /etc/apt/trusted.gpg /etc/apt/trusted.gpg.d \
    /etc/apt/keyrings /usr/share/keyrings /etc/apt/preferences /etc/apt/preferences.d; do
    tree "$path"
done

# -- what the packages would install, but folders: tar names them with a
# slash at the end, rpm with a mode of type d
installed=()
for deb in "$dist"/*.deb; do
    listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t) || { echo "machine_state.sh: cannot list $deb" >&2; exit 1; }
    mapfile -t -O ${#installed[@]} installed < <(grep -v '/$' <<<"$listing")
done
for rpm in "$dist"/*.rpm; do
    listing=$(rpm -qp --nosignature --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm") \
        || { echo "machine_state.sh: cannot list $rpm" >&2; exit 1; }
    mapfile -t -O ${#installed[@]} installed < <(sed -n 's/^[^d][^ ]* //p' <<<"$listing")
done
# as the README unpacks it: its top folder stripped, into ~/.local
for tarball in "$dist"/basel-*-linux-*.tar.gz; do
    listing=$(tar -tzf "$tarball") || { echo "machine_state.sh: cannot list $tarball" >&2; exit 1; }
    while IFS= read -r entry; do
        [[ $entry == */?* && $entry != */ ]] && installed+=("${HOME%/}/.local/${entry#*/}")
    done <<<"$listing"
done
for path in "${installed[@]}"; do
    path=${path#./}
    path=${path#/}
    [ -z "$path" ] || echo "/$path"
done | sort -u | while IFS= read -r path; do
    state "$path"
done
