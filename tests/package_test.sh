#!/usr/bin/env bash
# Checks what a release gives its users beyond the program itself.
#
#   package_test.sh manpage PAGE SOURCE VERSION [BUG_URL]
#                                            renders without a warning, gives each
#                                            message SOURCE (main.cpp) prints as it
#                                            prints it, VERSION in its footer, and
#                                            BUG_URL under REPORTING BUGS if given
#   package_test.sh deb BUILD_DIR CONFIG CONTENTS [EMULATOR...]
#                                            the Debian package, built afresh, holds
#                                            what CONTENTS (the build's
#                                            package-contents.txt) lists; its
#                                            program runs through EMULATOR if given
#   package_test.sh deb-refused BUILD_DIR CONFIG CONTENTS
#                                            none from a dynamically linked build
#
# Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
set -u
source "$(dirname "$0")/common.sh"

kind=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $kind in
manpage)
    page=$1 program_source=$2 version=$3 bug_url=${4:-}
    need man
    MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/warnings" || fail "man cannot render $page"
    [ ! -s "$work/warnings" ] || fail "$page renders with warnings: $(cat "$work/warnings")"
    grep -q 'EXIT STATUS' "$work/out" || fail "$page rendered without its EXIT STATUS section"
    # every message the program prints, as it prints it, with the page's names
    # for what varies: N for a number, reason for the system's reason
    sed 's/.\x08//g; s/^ *//' "$work/out" >"$work/text"
    mapfile -t messages < <(grep -o '"basel: [^"]*\\n"' "$program_source" | sed 's/^"//; s/\\n"$//; s/%ju/N/g; s/%s/reason/g')
    [ ${#messages[@]} -ge 3 ] || fail "found ${#messages[@]} messages in $program_source"
    for message in "${messages[@]}"; do
        grep -qxF -- "$message" "$work/text" || fail "$page does not give the message '$message' on a line of its own"
    done
    # where to report bugs, when the release says, and no section when not
    if [ -n "$bug_url" ]; then
        grep -qx 'REPORTING BUGS' "$work/text" && grep -qF -- "$bug_url" "$work/text" \
            || fail "$page does not say to report bugs at $bug_url"
    else
        ! grep -qx 'REPORTING BUGS' "$work/text" || fail "$page has a REPORTING BUGS section, with no address set"
    fi
    footer=$(grep . "$work/text" | tail -n 1)
    [[ $footer == "basel $version "* ]] || fail "$page's footer is '$footer', without 'basel $version'"
    ;;
deb)
    build=$1 config=$2 contents=$3
    shift 3
    emulator=("$@")
    need dpkg-deb
    need lintian
    cpack --config "$build/CPackConfig.cmake" -C "$config" -G DEB -B "$work" >"$work/cpack" 2>&1 \
        || fail "cpack failed: $(cat "$work/cpack")"
    debs=("$work"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
    deb=${debs[0]}

    # its components, under the package's prefix
    dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack $deb"
    declared=$(sed -En 's#^(basel|debian) #usr/#p' "$contents" | sort)
    [ -n "$declared" ] || fail "$contents declares nothing"
    held=$(cd "$work/root" && find . ! -type d | sed 's|^\./||' | sort)
    [ "$held" = "$declared" ] || fail "$(basename "$deb") holds:"$'\n'"$held"$'\n'"the build declares:"$'\n'"$declared"
    "${emulator[@]}" "$work/root/usr/bin/basel" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] && [ "$(hex_of "$work/out")" = "$(expected_stdout_hex Linux)" ] \
        && [ ! -s "$work/err" ] || fail "the packaged program ran with status $status: $(cat "$work/out" "$work/err")"

    # Overridden tags are listed in the package itself, each with its reason.
    lintian -I --fail-on error,warning,info "$deb" >"$work/lintian" 2>&1 \
        || fail "lintian: $(grep -v 'running with root privileges' "$work/lintian")"
    ;;
deb-refused)
    build=$1 config=$2
    cpack --config "$build/CPackConfig.cmake" -C "$config" -G DEB -B "$work" >"$work/cpack" 2>&1 \
        && fail "cpack made a Debian package of a dynamically linked build: $(ls "$work")"
    grep -q 'the Debian package is made from a static build' "$work/cpack" \
        || fail "cpack failed, but not by refusing the build: $(cat "$work/cpack")"
    ! compgen -G "$work/*.deb" >/dev/null || fail "cpack left a .deb: $(ls "$work")"
    ;;
*)
    fail "unknown kind '$kind'"
    ;;
esac

printf 'ok: %s\n' "$kind"
