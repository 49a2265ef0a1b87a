#!/usr/bin/env bash
# The job runner that CI and the release command share (cmake/jobs.sh): each
# job's exit status and seconds are recorded beside its log, a failing job
# is named, errexit holds inside a job, and no more jobs run at once than
# there are slots.
#
#   jobs_test.sh JOBS_SH

# as its callers run
set -euo pipefail
source "$(dirname "$0")/common.sh"
# shellcheck source=cmake/jobs.sh
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A function, as CI's jobs are: the command after the failing one must not run.
failing() {
    false
    echo "ran on after a failure"
}
# one at a time, so that the second job starts only once the first has ended
jobs_slots=1
jobs_start passing "$work/passing.log" bash -c 'sleep 2; echo passed' >"$work/out"
jobs_start failing "$work/failing.log" failing >>"$work/out"
# started only when passing has ended, with its record written
jobs_start after "$work/after.log" test -s "$work/passing.status" >>"$work/out"
# a record of an earlier run, which must be gone before the job runs
echo 0 >"$work/stale.status"
jobs_start stale "$work/stale.log" test ! -e "$work/stale.status" >>"$work/out"
jobs_wait

[ "$(cat "$work/out")" = $'-- started passing\n-- started failing\n-- started after\n-- started stale' ] \
    || fail "jobs_start printed: $(cat "$work/out")"
[ "$(cat "$work/passing.log")" = passed ] || fail "passing's log holds: $(cat "$work/passing.log")"
[ "$(jobs_status passing)" = 0 ] || fail "passing's status is $(jobs_status passing), not 0"
[ "$(jobs_status failing)" = 1 ] || fail "failing's status is $(jobs_status failing), not 1"
[ "$(jobs_status after)" = 0 ] \
    || fail "after started before passing had ended and written its status, with one slot"
grep -q 'ran on' "$work/failing.log" && fail "errexit did not hold inside the job: $(cat "$work/failing.log")"
[ "$(cat "$work/failing.status")" = 1 ] || fail "the status is not kept beside the log, in failing.status"
seconds=$(jobs_seconds passing)
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ] || [ "$seconds" -gt 30 ]; then
    fail "passing, which slept 2 s, is recorded as $seconds s"
fi
[ "$(cat "$work/passing.seconds")" = "$seconds" ] || fail "the seconds are not kept beside the log"
[ "$(jobs_status stale)" = 0 ] || fail "an earlier run's record was left in place while the job ran"
[ "$(jobs_failed)" = failing ] || fail "jobs_failed names: $(jobs_failed | tr '\n' ' ')"
jobs_status never >/dev/null && fail "a job never started has a status"
printf 'ok: each job'"'"'s status and seconds are recorded, errexit holds in a job, and the slots are kept\n'
