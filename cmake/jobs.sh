# shellcheck shell=bash
# Runs commands side by side, each with its output in a log file; sourced,
# not run, by .ci/run and packaging/make-release, whose jobs are builds that
# keep about two cores busy each, compiling and then running tests that
# mostly wait on an emulator.
#
#   jobs_init POOL                   the folder of the slots every job takes
#                                    one of; BASEL_JOBS_POOL, when set, names
#                                    one that another process shares already
#   jobs_start NAME LOG COMMAND...   when a slot is free, runs COMMAND in the
#                                    background, its output in LOG
#   jobs_start_free NAME LOG COMMAND...
#                                    the same at once, holding no slot: for a
#                                    command whose own jobs take them
#   jobs_longest_first TIMES NAME... the names, those that took longest in
#                                    TIMES ("NAME SECONDS" lines) first; one
#                                    TIMES does not know comes first of all
#   jobs_wait                        waits until every job has ended
#   jobs_wait_for NAME               waits until that one has, and fails if
#                                    it failed
#   jobs_status NAME                 a job's exit status, once it has ended
#   jobs_seconds NAME                the seconds it ran
#   jobs_failed                      the jobs that ended other than with 0, or
#                                    not at all, in the order they started
#   jobs_kill                        ends every job still running and every
#                                    process it started, and waits for them;
#                                    with jobs_mark=NAME=VALUE, every process
#                                    whose environment holds it too
#
# The slots are lock files in the pool, shared with every process that is
# given the same pool, so that the release command that CI runs beside its
# other jobs does not run as many again. Their number suits the machine:
# one for each two cores, and at least four, so that one job's waits
# (downloads, a single-threaded emulator) leave no core idle, but no more
# than its memory holds at 2 GiB a job; BASEL_JOBS sets it.
# A job's status and seconds are kept beside its log, in NAME.status and
# NAME.seconds. COMMAND runs with errexit on, and may be a shell function.
# jobs_start prints "-- $jobs_label NAME" as it starts one. A job reads no
# terminal: its input is /dev/null. With jobs_own_groups=1 each job is a
# process group of its own, which a terminal's ^C does not reach: a caller
# that sets it traps the signals and calls jobs_kill itself.

jobs_label=started
jobs_names=()
declare -A jobs_record=() jobs_pid=()
jobs_pool=
jobs_own_groups=0
jobs_mark=

jobs_default_slots() {
    local cores memory slots
    cores=$(nproc)
    memory=$(awk '$1 == "MemTotal:" { print int($2 / 2097152) }' /proc/meminfo)
    slots=$(((cores + 1) / 2))
    [ "$slots" -ge 4 ] || slots=4
    [ "$slots" -le "$memory" ] || slots=$memory
    [ "$slots" -ge 1 ] || slots=1
    echo "$slots"
}

jobs_init() {
    if [ -n "${BASEL_JOBS_POOL:-}" ] && [ -s "$BASEL_JOBS_POOL/slots" ]; then
        jobs_pool=$BASEL_JOBS_POOL
    else
        jobs_pool=$1
        mkdir -p "$jobs_pool"
        local slots=${BASEL_JOBS:-$(jobs_default_slots)}
        [[ $slots =~ ^[1-9][0-9]*$ ]] || {
            echo "basel: jobs: BASEL_JOBS=$slots: not a whole number above 0" >&2
            return 1
        }
        echo "$slots" >"$jobs_pool/slots"
        export BASEL_JOBS_POOL=$jobs_pool
    fi
    jobs_slots=$(cat "$jobs_pool/slots")
}

# jobs_take_slot: opens and locks a free slot on jobs_fd, or fails
jobs_take_slot() {
    local slot
    for ((slot = 0; slot < jobs_slots; slot++)); do
        exec {jobs_fd}>>"$jobs_pool/slot.$slot"
        flock -n "$jobs_fd" && return 0
        exec {jobs_fd}>&-
    done
    return 1
}

# jobs_launch NAME LOG COMMAND...: the job itself, in the background; it
# holds the slot open on jobs_fd, if any, until it ends, but passes it to no
# command of its own, so that a daemon a test leaves behind holds no slot
jobs_launch() {
    local name=$1 log=$2
    shift 2
    jobs_names+=("$name")
    jobs_record[$name]=$(dirname "$log")/$name
    # a record left by an earlier run would stand for a job that never ended
    rm -f "${jobs_record[$name]}.status" "${jobs_record[$name]}.seconds"
    echo "-- $jobs_label $name"
    # errexit must hold inside the job, so its status is taken after it, not
    # tested with ||, which would switch errexit off there
    local slot_fd=${jobs_fd:-}
    [ "$jobs_own_groups" = 0 ] || set -m
    (
        set +e +m
        started=$SECONDS
        if [ -n "$slot_fd" ]; then
            # a job in a slot is work, not a runner of jobs: what it runs
            # joins no pool, or a release command a test runs would wait
            # on the slots its own test holds
            (
                set -e
                unset BASEL_JOBS_POOL
                "$@"
            ) </dev/null >"$log" 2>&1 {slot_fd}>&-
        else
            (
                set -e
                "$@"
            ) </dev/null >"$log" 2>&1
        fi
        status=$?
        # the status last, as jobs_wait_for takes it for the job's end
        echo $((SECONDS - started)) >"${jobs_record[$name]}.seconds"
        echo "$status" >"${jobs_record[$name]}.status"
    ) &
    jobs_pid[$name]=$!
    set +m
    if [ -n "$slot_fd" ]; then
        exec {slot_fd}>&-
    fi
    jobs_fd=
}

jobs_start() {
    [ -n "$jobs_pool" ] || jobs_init "$(dirname "$2")/pool"
    while ! jobs_take_slot; do
        sleep 0.5
    done
    jobs_launch "$@"
}

jobs_start_free() {
    [ -n "$jobs_pool" ] || jobs_init "$(dirname "$2")/pool"
    jobs_fd=
    jobs_launch "$@"
}

jobs_longest_first() {
    local times=$1
    shift
    printf '%s\n' "$@" | awk -v times="$times" '
        BEGIN { while ((getline line < times) > 0) { split(line, f, " "); if (f[1] != "" && f[1] !~ /^#/) seconds[f[1]] = f[2] } }
        { print (($0 in seconds) ? seconds[$0] : "inf"), NR, $0 }' \
        | sort -k1,1gr -k2,2n | awk '{ print $3 }'
}

jobs_wait() {
    wait
}

# jobs_wait_for NAME: waits until that job has ended, and fails as it did
jobs_wait_for() {
    [ -n "${jobs_record[$1]:-}" ] || return 1
    while [ ! -s "${jobs_record[$1]}.status" ]; do
        sleep 1
    done
    [ "$(jobs_status "$1")" = 0 ]
}

# jobs_read NAME WHAT: what a job recorded, or a failure if it recorded none
jobs_read() {
    [ -n "${jobs_record[$1]:-}" ] && [ -s "${jobs_record[$1]}.$2" ] || return 1
    cat "${jobs_record[$1]}.$2"
}
jobs_status() { jobs_read "$1" status; }
jobs_seconds() { jobs_read "$1" seconds; }

jobs_failed() {
    local name
    for name in "${jobs_names[@]}"; do
        [ "$(jobs_status "$name")" = 0 ] || printf '%s\n' "$name"
    done
}

# jobs_processes: "PID PARENT GROUP" of every process but the zombies, from
# /proc, where a command's name may hold spaces and parentheses
jobs_processes() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        { IFS= read -r line <"$stat"; } 2>/dev/null || continue
        read -r -a fields <<<"${line##*) }"
        [ "${fields[0]}" = Z ] || printf '%s %s %s\n' "${stat//[!0-9]/}" "${fields[1]}" "${fields[2]}"
    done
}

# jobs_kill: every job still running (one that has recorded no status: its
# process is this shell's child, so its number is its own until it is
# waited for), every process descended from one, and every process in a
# group one of those leads or joined (ninja puts each of its commands in a
# group of its own, which outlives its parent), but this shell's own group:
# TERM, then KILL to any left after 10 s. A process that made a session of
# its own before it was found, as a daemon does, is left, and so is what a
# job that has ended left behind, but that jobs_mark, an entry of the
# environment every process of the jobs inherits (as the caller exported
# it), finds them: a daemon keeps the environment it was started with,
# whatever its session or parent.
jobs_kill() {
    local name own round table pid parent group found environ roots=()
    own=$(jobs_processes | awk -v self="$$" '$1 == self { print $3 }')
    for name in "${jobs_names[@]}"; do
        [ -s "${jobs_record[$name]}.status" ] || roots+=("${jobs_pid[$name]}")
    done
    declare -A groups=()
    for ((round = 0; round < 100; round++)); do
        # found afresh each round, from the jobs down
        declare -A mine=()
        for pid in "${roots[@]}"; do
            mine[$pid]=1
        done
        table=$(jobs_processes)
        # the marked among those in the table: not the grep that finds them,
        # nor this shell, whose own environment is as it was started
        if [ -n "$jobs_mark" ]; then
            declare -A listed=()
            while read -r pid parent group; do
                listed[$pid]=1
            done <<<"$table"
            while IFS= read -r environ; do
                pid=${environ#/proc/}
                pid=${pid%/environ}
                [ -z "${listed[$pid]:-}" ] || [ "$pid" = "$$" ] || mine[$pid]=1
            done < <(grep -lzxF -- "$jobs_mark" /proc/[0-9]*/environ 2>/dev/null)
        fi
        found=1
        while [ "$found" = 1 ]; do
            found=0
            while read -r pid parent group; do
                [ "$pid" != "$$" ] || continue
                if [ -z "${mine[$pid]:-}" ] && { [ -n "${mine[$parent]:-}" ] || [ -n "${groups[$group]:-}" ]; }; then
                    mine[$pid]=1
                    found=1
                fi
                if [ -n "${mine[$pid]:-}" ] && [ "$group" != "$own" ] && [ -z "${groups[$group]:-}" ]; then
                    groups[$group]=1
                    found=1
                fi
            done <<<"$table"
        done
        local alive=()
        while read -r pid parent group; do
            [ -z "${mine[$pid]:-}" ] || alive+=("$pid")
        done <<<"$table"
        [ ${#alive[@]} -gt 0 ] || break
        kill -s "$([ "$round" -lt 50 ] && echo TERM || echo KILL)" "${alive[@]}" 2>/dev/null || true
        sleep 0.2
    done
    wait 2>/dev/null || true
}
