#!/usr/bin/env bash
# The program runs in a stack of exactly the 1 MiB it reserves.
source "$(dirname "$0")/lib.sh"

if is_windows; then
    # The image's header sets the stack; image.pe checks that it reserves
    # 1 MiB, and Wine holds the main thread to that reserve.
    capture "${run[@]}"
else
    capture_with_stack 1024
fi
expect_clean_run "1 MiB stack"

pass
