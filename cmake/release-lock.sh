#!/usr/bin/env bash
# The checkout's release lock, build/release.lock. packaging/make-release
# holds it (flock, exclusive) while it makes a release, names its run in it
# and in BASEL_RELEASE_RUN, which every process it starts inherits, and
# lists the build folders it packages from. A configure, build, cpack or
# ctest of one of those asks here first, and is refused while a release
# holds it, unless it is that run's own: started by hand, it would build
# what the release packages. Other build folders, as CI's other workflows
# beside the release, go on.
#
#   release-lock.sh WHAT FOLDER   exits 0 when WHAT (the command, as its
#                                 refusal names it) may work in the build
#                                 folder FOLDER; else says why, and exits 1
#
# Sourced, by packaging/make-release, it gives the lock's path and:
#   release_lock_take RUN         takes the lock on the open descriptor
#                                 lock_fd, or fails; then names RUN in it,
#                                 and exports it
#   release_lock_folders FOLDER...  lists the build folders the run packages
#                                 from, relative to the checkout
#   release_lock_holder           the holder, as "pid N, started at TIME"
release_lock_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release_lock=$release_lock_checkout/build/release.lock

release_lock_holder() {
    local line
    { IFS= read -r line <"$release_lock"; } 2>/dev/null || line=
    echo "${line%%, run *}"
}

release_lock_take() {
    # a command's check holds it shared for a moment, so this waits a little
    # shellcheck disable=SC2154 # lock_fd is the caller's, opened on the lock
    flock -w 2 "$lock_fd" || return 1
    printf 'pid %s, started at %s, run %s\n' "$BASHPID" "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" "$1" >"$release_lock"
    export BASEL_RELEASE_RUN=$1
}

release_lock_folders() {
    printf '%s\n' "$@" >>"$release_lock"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    [ $# -eq 2 ] || { echo "usage: release-lock.sh WHAT FOLDER" >&2; exit 2; }
    what=$1 folder=$2
    # no release was ever made here, or none can be: make-release needs flock
    [ -e "$release_lock" ] && command -v flock >/dev/null || exit 0
    # a shared lock had at once: no release holds the checkout
    flock -n -s "$release_lock" true 2>/dev/null && exit 0
    lines=()
    { mapfile -t lines <"$release_lock"; } 2>/dev/null || true
    first=${lines[0]:-}
    # the run's own commands
    if [ -n "${BASEL_RELEASE_RUN:-}" ] && [ "$first" != "${first%%, run *}" ] \
        && [ "${first##*, run }" = "$BASEL_RELEASE_RUN" ]; then
        exit 0
    fi
    folder=$(realpath -m -- "$folder")
    for listed in "${lines[@]:1}"; do
        [ "$(realpath -m -- "$release_lock_checkout/$listed")" != "$folder" ] && continue
        holder=$(release_lock_holder)
        pid=${holder#pid }
        pid=${pid%%,*}
        echo "basel: $what: packaging/make-release is making a release in this checkout" \
            "(${holder:-its pid unknown}) from $listed: wait for it to end, or stop it" \
            "(kill -TERM ${pid:-PID}), and run this again" >&2
        exit 1
    done
    exit 0
fi
