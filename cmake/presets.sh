#!/usr/bin/env bash
# Prints the names of the project's visible presets of one kind, one a line,
# as CMake itself lists them, so that no script reads the preset files;
# packaged names the workflows that package, those with a package preset of
# their own name. user names every preset of CMakeUserPresets.json and the
# files it includes but those of CMakePresets.json, which CMake lists with
# the project's own: the one thing read from the files themselves.
#
#   cmake/presets.sh configure|build|test|package|workflow|packaged|user
set -euo pipefail
cd "$(dirname "$0")/.."
names() { sed -n 's/^  "\([^"]*\)".*/\1/p' <<<"$1"; }
case ${1:-} in
packaged)
    # the package presets, in their order, that are workflows too
    grep -Fxf <(names "$(cmake --workflow --list-presets)") <(names "$(cpack --list-presets)") || true
    exit 0
    ;;
user)
    [ -e CMakeUserPresets.json ] || exit 0
    exec python3 - <<'EOF'
import json, os

def files(path, found):
    """PATH and every file it includes, as CMake finds them: relative to the including file."""
    path = os.path.realpath(path)
    if path not in found:
        found.append(path)
        with open(path, encoding="utf-8") as f:
            for include in json.load(f).get("include", []):
                files(os.path.join(os.path.dirname(path), include), found)
    return found

project = files("CMakePresets.json", []) if os.path.exists("CMakePresets.json") else []
names = set()
for path in files("CMakeUserPresets.json", []):
    if path in project:
        continue
    with open(path, encoding="utf-8") as f:
        presets = json.load(f)
    for kind in ("configurePresets", "buildPresets", "testPresets", "packagePresets", "workflowPresets"):
        names.update(preset["name"] for preset in presets.get(kind, []))
print("\n".join(sorted(names)))
EOF
    ;;
configure | build | test) listing=$(cmake --list-presets="$1") ;;
package) listing=$(cpack --list-presets) ;;
workflow) listing=$(cmake --workflow --list-presets) ;;
*)
    echo "usage: $0 configure|build|test|package|workflow|packaged|user" >&2
    exit 2
    ;;
esac
# each name stands quoted at the start of its line, its display name after it
names "$listing"
