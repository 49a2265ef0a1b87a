#!/usr/bin/env bash
# Standard input closed changes nothing.
source "$(dirname "$0")/lib.sh"

capture "${run[@]}" <&-
expect_clean_run "stdin closed"

pass
