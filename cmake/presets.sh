#!/usr/bin/env bash
# Prints the names of the project's visible presets of one kind, one a line,
# as CMake itself lists them, so that no script reads the preset files;
# packaged names the workflows that package, those with a package preset of
# their own name.
#
#   cmake/presets.sh configure|build|test|package|workflow|packaged
set -euo pipefail
cd "$(dirname "$0")/.."
names() { sed -n 's/^  "\([^"]*\)".*/\1/p' <<<"$1"; }
case ${1:-} in
packaged)
    # the package presets, in their order, that are workflows too
    grep -Fxf <(names "$(cmake --workflow --list-presets)") <(names "$(cpack --list-presets)") || true
    exit 0
    ;;
configure | build | test) listing=$(cmake --list-presets="$1") ;;
package) listing=$(cpack --list-presets) ;;
workflow) listing=$(cmake --workflow --list-presets) ;;
*)
    echo "usage: $0 configure|build|test|package|workflow|packaged" >&2
    exit 2
    ;;
esac
# each name stands quoted at the start of its line, its display name after it
names "$listing"
