# shellcheck shell=bash
# Runs commands side by side, as many at a time as the machine's cores
# allow, each with its output in a log file; sourced, not run, by .ci/run and
# packaging/make-release, whose jobs are builds that keep about three cores
# busy each.
#
#   jobs_start NAME LOG COMMAND...   when a slot is free, runs COMMAND in the
#                                    background, its output in LOG
#   jobs_wait                        waits until every job has ended
#   jobs_status NAME                 a job's exit status, once it has ended
#   jobs_seconds NAME                the seconds it ran
#   jobs_failed                      the jobs that ended other than with 0, or
#                                    not at all, in the order they started
#
# A job's status and seconds are kept beside its log, in NAME.status and
# NAME.seconds. COMMAND runs with errexit on, and may be a shell function.
# jobs_start prints "-- $jobs_label NAME" as it starts one.

jobs_slots=$(($(nproc) / 3))
[ "$jobs_slots" -ge 1 ] || jobs_slots=1
jobs_label=started
jobs_names=()
declare -A jobs_record=()

jobs_start() {
    local name=$1 log=$2
    shift 2
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_slots" ]; do
        wait -n || true
    done
    jobs_names+=("$name")
    jobs_record[$name]=$(dirname "$log")/$name
    # a record left by an earlier run would stand for a job that never ended
    rm -f "${jobs_record[$name]}.status" "${jobs_record[$name]}.seconds"
    echo "-- $jobs_label $name"
    # errexit must hold inside the job, so its status is taken after it, not
    # tested with ||, which would switch errexit off there
    (
        set +e
        started=$SECONDS
        (
            set -e
            "$@"
        ) >"$log" 2>&1
        echo $? >"${jobs_record[$name]}.status"
        echo $((SECONDS - started)) >"${jobs_record[$name]}.seconds"
    ) &
}

jobs_wait() {
    wait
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
