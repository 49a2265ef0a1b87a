#!/usr/bin/env bash
# Prints the names of the project's visible presets of one kind, one a line,
# as CMake itself lists them, so that no script reads the preset files.
#
#   cmake/presets.sh configure|build|test|package|workflow
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
configure | build | test) listing=$(cmake --list-presets="$1") ;;
package) listing=$(cpack --list-presets) ;;
workflow) listing=$(cmake --workflow --list-presets) ;;
*)
    echo "usage: $0 configure|build|test|package|workflow" >&2
    exit 2
    ;;
esac
# each name stands quoted at the start of its line, its display name after it
sed -n 's/^  "\([^"]*\)".*/\1/p' <<<"$listing"
