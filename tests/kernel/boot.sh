#!/usr/bin/env bash
# The program on a real kernel of its own architecture. qemu-user serves the
# guest's system calls from this machine's kernel and makes its stack itself,
# so no stack limit reaches the program there; here Debian's own kernel for
# the target boots under qemu-system, with an initramfs of busybox, the
# program and the cases, and the stack limits are the kernel's.
#
#   boot.sh check FACTS CACHE LIMITS NEED
#   boot.sh run FACTS CACHE LIMITS NEED CASES
#
# FACTS is the build's process-facts file, CACHE the folder that keeps the
# downloaded kernels, LIMITS the target's basel_limits and NEED its
# basel_stack_need, both static. `check` runs the cases a real kernel proves
# and fails on any line of the guest's that is missing or not as its table
# says; `run` boots with the cases of CASES (init.sh says their form) and
# prints the guest's result lines. BASEL_KERNEL_APPEND adds to the kernel's
# command line and BASEL_KERNEL_INIT replaces the guest's /init, for the
# harness's own test.
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../common.sh"

usage="usage: $0 check FACTS CACHE LIMITS NEED, or run FACTS CACHE LIMITS NEED CASES"
[ $# -eq 5 ] || [ $# -eq 6 ] || fail "$usage"
mode=$1 facts=$2 cache=$3 limits=$4 stack_need=$5
# shellcheck source=/dev/null # written by the build
source "$facts"
scratch

# How the target's kernel boots, from its row of cmake/targets.txt: its
# Debian architecture, its qemu-system, machine and cpu, the console the
# kernel writes to, and the firmware where QEMU's own does not boot it.
source "$here/../../cmake/targets.sh"
field() { target_field "$1" system Linux processor "$processor"; }
arch=$(field debian) && qemu_system=$(field qemu_system) && machine=$(field machine) && cpu=$(field cpu) \
    && console=$(field console) && firmware=$(field firmware) && page_kib=$(field page_kib) \
    && [ -n "$arch" ] && [ -n "$qemu_system" ] || fail "no kernel is known for $processor (cmake/targets.txt)"
qemu=("$qemu_system" -M "$machine")
[ -z "$cpu" ] || qemu+=(-cpu "$cpu")
bios=()
if [ -n "$firmware" ]; then
    bios=(-bios "$firmware")
    [ -f "$firmware" ] || missing "the $arch kernel's firmware, $firmware, is not installed"
fi
need "${qemu[0]}"
need cpio
need flock

# boot CASES: the guest's lines for those cases, in $work/lines; the whole
# console in $work/console
boot() {
    local files=() root=$work/root
    mapfile -t files < <(bash "$here/debian-kernel.sh" "$arch" "$cache") \
        && [ ${#files[@]} -eq 2 ] || fail "no Debian kernel for $arch"
    rm -rf "$root"
    mkdir -p "$root/bin"
    cp "${files[1]}" "$root/bin/busybox"
    cp "${BASEL_KERNEL_INIT:-$here/init.sh}" "$root/init"
    cp "$exe" "$root/basel"
    cp "$limits" "$root/limits"
    cp "$stack_need" "$root/stack_need"
    cp "$1" "$root/cases"
    chmod 755 "$root/init" "$root/bin/busybox"
    (cd "$root" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) | gzip -1 >"$work/initrd"
    # panic=-1 and -no-reboot: a kernel that stops, or whose /init ends,
    # ends qemu too; the time limit is only for one that hangs
    timeout 240 "${qemu[@]}" "${bios[@]}" -m 512 -smp 1 -display none -monitor none -nic none -no-reboot \
        -serial "file:$work/console" -kernel "${files[0]}" -initrd "$work/initrd" \
        -append "console=$console panic=-1 quiet loglevel=1 ${BASEL_KERNEL_APPEND:-}" \
        </dev/null >"$work/qemu.log" 2>&1
    local status=$?
    [ "$status" -ne 124 ] || fail "the $arch guest did not power off within 240 s: $(tail -5 "$work/console")"
    [ "$status" -eq 0 ] || fail "${qemu[0]} failed with status $status: $(cat "$work/qemu.log")"
    tr -d '\r' <"$work/console" | sed -n 's/^.*basel-kernel: //p' >"$work/lines"
}

if [ "$mode" = run ] && [ $# -eq 6 ]; then
    boot "$6"
    cat "$work/lines"
    exit 0
fi
[ "$mode" = check ] && [ $# -eq 5 ] || fail "$usage"

# The page size of the target's Debian kernel in KiB (cmake/targets.txt),
# which the guest must confirm: POWER's is 64 KiB. Under a soft limit of one
# such page even a static program that only raises its limit dies before
# main in about one run of nine (the kernel starts the stack anywhere within
# the top page), so the low soft limits are two pages there, and 64 KiB
# elsewhere.
low=64
[ $((2 * page_kib)) -le "$low" ] || low=$((2 * page_kib))
# The least soft limit the refusal is tried under, 40 times: 16 KiB, in
# which printing it (about 8.5 KiB of stack) failed now and then before the
# program raised its soft limit first, and in which the start-up still
# always reaches main (x86 starts the stack up to 8 KiB lower at random); on
# 64 KiB pages, two of them.
tiny=16
[ $((2 * page_kib)) -le "$tiny" ] || tiny=$((2 * page_kib))

# The stack the recursion needs on each target (stack-need.txt): on a thread
# of that stack it must run, on one a step short of it overflow, so that the
# figure is the least that works.
source "$here/stack-need.sh"
need_kib=$(stack_need_kib "$processor")
[ -n "$need_kib" ] || fail "tests/kernel/stack-need.txt has no figure for $processor"
short_kib=$(step_short_kib "$processor")

# The cases: name, soft and hard limit (KiB, bytes with B, or unlimited),
# standard output, program and its argument, and what must come of it:
# clean (the line, status 0, nothing on stderr), refused (status 1, nothing
# on stdout, the refusal naming the hard limit), write-error:REASON, or
# overflow (death by SIGSEGV, nothing on stdout; stderr has the shell's word
# for it).
table="plain 8192 unlimited file basel - clean
raised $low 8192 file basel - clean
raised-to-hard $low 1024 file basel - clean
refused $low 500 file basel - refused
refused-low $low $low file basel - refused
refused-500 500 500 file basel - refused
refused-1023 1023 1023 file basel - refused
refused-byte-short 1048575B 1048575B file basel - refused
exact 1024 1024 file basel - clean
ample 8192 8192 file basel - clean
hard-unlimited 8192 unlimited file basel - clean
unlimited unlimited unlimited file basel - clean
stdout-closed 8192 unlimited closed basel - write-error:Bad_file_descriptor
dev-full 8192 unlimited full basel - write-error:No_space_left_on_device
need 8192 unlimited file stack_need $need_kib clean
need-short 8192 unlimited file stack_need $short_kib overflow"
# The refusal is said even from a tiny stack, however ASLR places it.
for run in $(seq 40); do
    table+=$'\n'"refused-tiny-$run $tiny 500 file basel - refused"
done

bytes() {
    case $1 in
    unlimited) echo unlimited ;;
    *B) echo "${1%B}" ;;
    *) echo $(($1 * 1024)) ;;
    esac
}
while read -r name soft hard stdout program argument _; do
    [ "$argument" != - ] || argument=""
    echo "$name $(bytes "$soft") $(bytes "$hard") $stdout /$program $argument"
done <<<"$table" >"$work/cases"
boot "$work/cases"

line_hex=$(expected_stdout_hex Linux)
message_hex() { printf '%s\n' "$1" | od -An -v -tx1 | tr -d ' \n'; }
wrong=()
start=$(grep -m1 '^start ' "$work/lines")
[ -n "$start" ] || fail "the $arch guest wrote nothing of ours; its console: $(tail -c 2000 "$work/console")"
[ "$start" = "start $processor $page_kib" ] \
    || wrong+=("the guest is not a $processor kernel with $page_kib KiB pages: $start")
while read -r name soft hard _ _ _ expected; do
    got=$(grep "^case $name " "$work/lines")
    if [ -z "$got" ]; then
        wrong+=("$name: no result")
        continue
    fi
    read -r _ _ status out err <<<"$got"
    case $expected in
    clean) want="0 $line_hex -" ;;
    refused) want="1 - $(message_hex "basel: cannot reserve 1 MiB of stack: the limit is $(($(bytes "$hard") / 1024)) KiB")" ;;
    write-error:*) want="1 - $(message_hex "basel: write error: $(tr _ ' ' <<<"${expected#write-error:}")")" ;;
    overflow) want="$((128 + 11)) - $err" ;;
    esac
    [ "$status $out $err" = "$want" ] \
        || wrong+=("$name (soft $soft, hard $hard, $expected): status $status, stdout $out, stderr $err; expected $want")
done <<<"$table"
[ "$(grep -c '^case ' "$work/lines")" -eq "$(grep -c . <<<"$table")" ] \
    || wrong+=("the guest reported $(grep -c '^case ' "$work/lines") cases for $(grep -c . <<<"$table")")
grep -qx done "$work/lines" || wrong+=("the guest's /init stopped before its end")
if [ ${#wrong[@]} -gt 0 ]; then
    for problem in "${wrong[@]}"; do
        printf 'FAIL: on the %s kernel: %s\n' "$arch" "$problem"
    done
    exit 1
fi
echo "ok: $(grep -c '^case ' "$work/lines") cases on the $arch kernel ($start)"
