#!/usr/bin/env bash
# Proves the instruction budget's edge against a program whose count the
# budget script measures first: a budget of that count or more is kept, one
# below it is over. A check that lets the count past its budget, by any
# margin, fails here.
#
#   budget_test.sh INSTRUCTIONS EXE
#
# INSTRUCTIONS is bench/startup_instructions.sh.
set -u
script=$1 exe=$2

# The script's run against BUDGET (none: only count), as its exit status, the
# count it printed and whether it said the count was over.
run() {
    local out
    out=$(bash "$script" "$exe" ${1:+"$1"})
    status=$?
    printed=$(sed -nE 's/^instructions for the whole process: ([0-9]+).*/\1/p' <<<"$out")
    over=no
    grep -qx 'over budget' <<<"$out" && over=yes
    [ -n "$printed" ] || { echo "FAIL: $script printed no count for $(basename "$exe"): $out"; exit 1; }
}

run ""
[ "$status" -eq 0 ] || { echo "FAIL: $script failed with no budget to keep"; exit 1; }
count=$printed

# budget, as an offset from the count, and whether the count is over it
failed=0
for entry in "+1 no" "+0 no" "-1 yes"; do
    read -r offset expected <<<"$entry"
    budget=$((count + offset))
    run "$budget"
    if [ "$printed" != "$count" ]; then
        echo "FAIL: $(basename "$exe") counts $printed, then $count: the count does not repeat"
        exit 1
    fi
    want_status=0
    [ "$expected" = yes ] && want_status=1
    if [ "$over" != "$expected" ] || [ "$status" -ne "$want_status" ]; then
        echo "FAIL: a count of $count against a budget of $budget: over budget said $over, exit $status;" \
            "expected over budget $expected, exit $want_status"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "ok: a count of $count keeps a budget of $count and is over one of $((count - 1))"
