#!/usr/bin/env bash
# A plain run prints exactly the line, with the target's line end, and nothing on stderr.
source "$(dirname "$0")/lib.sh"

capture "${run[@]}"
expect_clean_run "plain run"

pass
