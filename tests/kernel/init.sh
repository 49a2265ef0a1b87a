#!/bin/busybox sh
# The first and only process of the guest: runs each case of /cases, one a
# line (NAME SOFT HARD STDOUT PROGRAM [ARGUMENT]), under those stack limits
# in bytes with standard output to a file, closed or on /dev/full, and writes
# to the console, for each, its status and its stdout and stderr in hex;
# then powers the machine off. Each line it writes starts "basel-kernel:",
# so that it stands apart from the kernel's own.
/bin/busybox mkdir -p /proc /dev /tmp /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev

hex() {
    if [ -s "$1" ]; then od -An -v -tx1 "$1" | tr -d ' \n'; else printf -; fi
}

echo "basel-kernel: start $(uname -m) $(/limits --page-size)"
while read -r name soft hard stdout program argument; do
    rm -f /tmp/out /tmp/err
    case $stdout in
    file) /limits "$soft" "$hard" "$program" $argument >/tmp/out 2>/tmp/err ;;
    closed) /limits "$soft" "$hard" "$program" $argument >&- 2>/tmp/err ;;
    full) /limits "$soft" "$hard" "$program" $argument >/dev/full 2>/tmp/err ;;
    esac
    status=$?
    echo "basel-kernel: case $name $status $(hex /tmp/out) $(hex /tmp/err)"
done </cases
echo "basel-kernel: done"
poweroff -f
