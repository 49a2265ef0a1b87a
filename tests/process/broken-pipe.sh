#!/usr/bin/env bash
# A pipe with no reader, SIGPIPE ignored, is a write error, reported.
source "$(dirname "$0")/lib.sh"

# With SIGPIPE ignored the write fails with EPIPE, which must be reported.
open_broken_pipe
(
    trap '' PIPE
    exec "${run[@]}" >&4 2>"$work/err"
)
status=$?
# On Windows it is a pipe error, which the C runtime calls EINVAL: the
# program must still name it.
expect_write_error "reader gone, SIGPIPE ignored" "Broken pipe"

pass
