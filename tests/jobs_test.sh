#!/usr/bin/env bash
# The job runner that CI and the release command share (cmake/jobs.sh): each
# job's exit status and seconds are recorded beside its log, a failing job
# is named, errexit holds inside a job, no more jobs run at once than there
# are slots, in this process and another given the same pool, a daemon a job
# leaves behind holds no slot, jobs_kill ends a job and every process it
# started (with jobs_mark, the daemons that hold the mark too), and the
# longest jobs are put first.
#
#   jobs_test.sh JOBS_SH

# as its callers run
set -euo pipefail
source "$(dirname "$0")/common.sh"
# shellcheck source=cmake/jobs.sh
jobs_sh=$1
# the pool is this test's own, whatever runs it
unset BASEL_JOBS_POOL
export BASEL_JOBS=1
source "$jobs_sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A function, as CI's jobs are: the command after the failing one must not run.
failing() {
    false
    echo "ran on after a failure"
}
# one at a time, so that the second job starts only once the first has ended
jobs_init "$work/pool"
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

# Another process, given the pool, waits for the slot this one holds; its
# own jobs, which hold a slot, are given none to share.
jobs_start holder "$work/holder.log" bash -c 'sleep 3; date +%s.%N' >/dev/null
# shellcheck disable=SC2016 # expanded by that shell
bash -c 'source "$1"; jobs_init "$2/other-pool"; jobs_start waiter "$2/waiter.log" bash -c "date +%s.%N; echo \"pool: \${BASEL_JOBS_POOL:-none}\""; jobs_wait' \
    bash "$jobs_sh" "$work" || fail "a second process could not run a job in the shared pool"
jobs_wait
[ ! -e "$work/other-pool" ] || fail "the second process made a pool of its own where it was given one"
held_until=$(cat "$work/holder.log")
waited_until=$(head -n 1 "$work/waiter.log")
awk -v a="$waited_until" -v b="$held_until" 'BEGIN { exit !(a >= b) }' \
    || fail "the second process ran its job at $waited_until, while the first held the one slot until $held_until"
[ "$(tail -n 1 "$work/waiter.log")" = "pool: none" ] || fail "a job in a slot was given the pool: $(tail -n 1 "$work/waiter.log")"

# A job that leaves a process behind, as a test may leave a daemon, frees
# its slot when it ends itself.
started=$SECONDS
jobs_start leaver "$work/leaver.log" bash -c 'sleep 20 </dev/null >/dev/null 2>&1 & echo $! >"$1"' bash "$work/leaver.pid" >/dev/null
jobs_start next "$work/next.log" true >/dev/null
jobs_wait
kill "$(cat "$work/leaver.pid")" 2>/dev/null || true
[ $((SECONDS - started)) -lt 10 ] || fail "the slot was held by the process a job left behind"

# One job waited for alone, while another runs on; its failure is told.
jobs_start long "$work/long.log" sleep 6 >/dev/null
jobs_start_free short "$work/short.log" bash -c 'sleep 1; exit 3' >/dev/null
started=$SECONDS
jobs_wait_for short && fail "jobs_wait_for did not fail for a job that failed"
[ "$(jobs_status short)" = 3 ] || fail "short's status is $(jobs_status short), not 3"
[ $((SECONDS - started)) -lt 5 ] || fail "jobs_wait_for short waited for long too"
[ -z "$(jobs_status long 2>/dev/null)" ] || fail "long ended before it could"
jobs_wait_for long || fail "jobs_wait_for failed for a job that passed"
jobs_wait_for never && fail "jobs_wait_for did not fail for a job never started"

# jobs_kill ends a job of a group of its own and all it started, a process
# in a group of its own too, as ninja makes them, which goes on writing
# after its parent is gone unless it is ended itself.
jobs_own_groups=1
# shellcheck disable=SC2016 # expanded by that shell
jobs_start_free stuck "$work/stuck.log" bash -c 'set -m; (while :; do date +%s.%N >>"$1/writing"; sleep 0.1; done) &
    echo $! >"$1/writer.pid"; sleep 300' bash "$work" >/dev/null
jobs_own_groups=0
for ((wait = 0; wait < 100; wait++)); do
    [ -s "$work/writer.pid" ] && [ -s "$work/writing" ] && break
    sleep 0.1
done
writer=$(cat "$work/writer.pid")
[ "$(ps -o pgid= -p "${jobs_pid[stuck]}")" -ne "$(ps -o pgid= -p $$)" ] || fail "the job is in this shell's process group"
[ "$(ps -o pgid= -p "$writer")" -ne "$(ps -o pgid= -p "${jobs_pid[stuck]}")" ] || fail "the writer is in the job's group"
started=$SECONDS
jobs_kill
[ $((SECONDS - started)) -lt 10 ] || fail "jobs_kill took $((SECONDS - started)) s"
# running: neither gone nor a zombie, which no init may reap in a container
running() { case $(ps -o stat= -p "$1") in "" | Z*) return 1 ;; esac; }
if running "$writer"; then
    kill "$writer"
    fail "jobs_kill left the writer in a group of its own running"
fi
running "${jobs_pid[stuck]}" && fail "jobs_kill left the job running"
written=$(wc -l <"$work/writing")
sleep 0.5
[ "$(wc -l <"$work/writing")" = "$written" ] || fail "something still writes after jobs_kill"
[ "$(jobs_failed | tail -n 1)" = stuck ] || fail "a job ended by jobs_kill is not among those failed"

# With jobs_mark, it ends too each daemon that holds the mark in its
# environment, in a session of its own and with its parent gone, as a
# wineserver is, whether its job still runs or has ended; a daemon of the
# same kind with another value, no job's (as another run's), is left.
# daemon NAME: a writer into $work/NAME.writing, its pid in $work/NAME.pid
daemon() {
    # shellcheck disable=SC2016 # expanded by that shell
    setsid bash -c '(while :; do date +%s.%N >>"$1.writing"; sleep 0.1; done) & echo $! >"$1.pid"' bash "$work/$1" \
        </dev/null >/dev/null 2>&1
    while [ ! -s "$work/$1.pid" ]; do sleep 0.05; done
}
marked_job() {
    export BASEL_JOBS_TEST_MARK=$$
    daemon "$1"
    [ "$1" = ended ] || sleep 300
}
jobs_own_groups=1
jobs_start_free stuck-daemon "$work/stuck-daemon.log" marked_job running >/dev/null
jobs_start_free ended-daemon "$work/ended-daemon.log" marked_job ended >/dev/null
jobs_own_groups=0
BASEL_JOBS_TEST_MARK=other daemon unmarked
jobs_wait_for ended-daemon || fail "the job that leaves a daemon failed: $(cat "$work/ended-daemon.log")"
while [ ! -s "$work/running.pid" ]; do sleep 0.05; done
jobs_mark=BASEL_JOBS_TEST_MARK=$$
jobs_kill
jobs_mark=
for name in running ended; do
    if running "$(cat "$work/$name.pid")"; then
        kill "$(cat "$work/$name.pid")" "$(cat "$work/unmarked.pid")"
        fail "jobs_kill left the marked daemon of the $name job running"
    fi
done
running "$(cat "$work/unmarked.pid")" || fail "jobs_kill ended a daemon with another mark, no job's"
kill "$(cat "$work/unmarked.pid")"

# The longest first, by the times given; one with no time before them all.
printf '%s\n' '# name seconds' 'short 5' 'long 300' 'middle 40' >"$work/times"
order=$(jobs_longest_first "$work/times" short unknown middle long | tr '\n' ' ')
[ "$order" = "unknown long middle short " ] || fail "jobs_longest_first gave: $order"

# The slots by default: one for each two cores, at least four, and no more
# than memory holds at 2 GiB a job.
slots=$(jobs_default_slots)
memory=$(awk '$1 == "MemTotal:" { print int($2 / 2097152) }' /proc/meminfo)
wanted=$((($(nproc) + 1) / 2 < 4 ? 4 : ($(nproc) + 1) / 2))
[ "$wanted" -le "$memory" ] || wanted=$memory
[ "$slots" -eq "$wanted" ] || fail "the default is $slots slots on $(nproc) cores and $memory times 2 GiB, not $wanted"
printf 'ok: each job'"'"'s status and seconds are recorded, errexit holds in a job, the slots are kept across processes and from daemons, jobs_kill ends all a job started, and the longest go first\n'
