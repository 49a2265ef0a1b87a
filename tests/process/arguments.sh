#!/usr/bin/env bash
# Arguments, whatever they are, change nothing.
source "$(dirname "$0")/lib.sh"

# each of the arguments users try first alone, then others together
while read -r -a args; do
    capture "${run[@]}" "${args[@]}" </dev/null
    expect_clean_run "arguments: ${args[*]}"
done <<'EOF'
--version
--help
-h
-V
-
--
-v --version 42
- -- 1.0 2.0
x y z /dev/null nonexistent-file
EOF
capture "${run[@]}" "" "with space"
expect_clean_run "empty and spaced arguments"

pass
