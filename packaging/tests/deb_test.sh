#!/usr/bin/env bash
# Checks the Debian package, built afresh.
#
#   deb_test.sh deb BUILD_DIR CONFIG [EMULATOR...]
#                                            its program runs, through EMULATOR if
#                                            given, and lintian accepts it (what
#                                            it holds, package_metadata_test.py
#                                            checks)
#   deb_test.sh deb-refused BUILD_DIR CONFIG
#                                            none from a dynamically linked build
#
# Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
set -u
source "$(dirname "$0")/../../tests/common.sh"

kind=$1
shift

scratch

case $kind in
deb)
    build=$1 config=$2
    shift 2
    emulator=("$@")
    need dpkg-deb
    need lintian
    cpack --config "$build/CPackConfig.cmake" -C "$config" -G DEB -B "$work" >"$work/cpack" 2>&1 \
        || fail "cpack failed: $(cat "$work/cpack")"
    debs=("$work"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
    deb=${debs[0]}

    dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack $deb"
    "${emulator[@]}" "$work/root/usr/bin/basel" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] && [ "$(hex_of "$work/out")" = "$(expected_stdout_hex Linux)" ] \
        && [ ! -s "$work/err" ] || fail "the packaged program ran with status $status: $(cat "$work/out" "$work/err")"

    # At lintian's strictest: overridden tags are listed in the package
    # itself, each with its reason.
    LC_ALL=C lintian --pedantic --display-experimental --fail-on error,warning,info,pedantic,experimental \
        "$deb" >"$work/lintian" 2>&1 \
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
