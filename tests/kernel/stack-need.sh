# The stack figures of stack-need.txt, for the checks that hold a target to
# them; sourced, not run.
# shellcheck source=cmake/targets.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/targets.sh"

# the step the figures are found in, in KiB: the least page of any target
stack_step_kib=4

# stack_need_kib PROCESSOR: the stack the recursion needs there, in KiB
stack_need_kib() {
    awk -v p="$1" '!/^#/ && $1 == p { print $2 }' "$(dirname "${BASH_SOURCE[0]}")/stack-need.txt"
}

# step_short_kib PROCESSOR: one step less than the figure, on which the
# recursion must overflow if the figure is the least that works
step_short_kib() {
    local need
    need=$(stack_need_kib "$1")
    [ -n "$need" ] || return 1
    echo $((need - stack_step_kib))
}

# short_stack_kib PROCESSOR: a thread stack far too small for the recursion
# there, half of the figure; where half is less than the least thread stack
# the C library allows (cmake/targets.txt: 128 KiB on Arm64 and POWER), that
# least, still short of the figure.
short_stack_kib() {
    local short least
    short=$(($(stack_need_kib "$1") / 2))
    least=$(target_field thread_min_kib system Linux processor "$1") || return 1
    [ "$short" -ge "${least:-0}" ] || short=$least
    echo "$short"
}
