# shellcheck shell=bash
# The facts of the Debian machine, asked of the machine, for the shell
# scripts that source this: its release from its own os-release, its
# compiler's version from the compiler. Package names with a version in them
# are made from these, so that no script names one Debian release's
# toolchain (packaging/host.py says the same for the Python ones).
#
#   host_release FIELD [ROOT]   a field of ROOT's os-release (/ by default):
#                               VERSION_CODENAME (the codename) or
#                               VERSION_ID (the release's number)
#   host_gcc_major [COMPILER]   the major version COMPILER gives (g++ by
#                               default): N of Debian's N, and of N-posix

host_release() {
    local file value
    for file in "${2:-}/etc/os-release" "${2:-}/usr/lib/os-release"; do
        [ -f "$file" ] || continue
        value=$(sed -n "s/^$1=//p" "$file" | tr -d "\"'")
        [ -n "$value" ] || {
            echo "basel: the host: $file gives no $1" >&2
            return 1
        }
        printf '%s\n' "$value"
        return 0
    done
    echo "basel: the host: ${2:-/} has no os-release" >&2
    return 1
}

host_gcc_major() {
    local compiler=${1:-g++} version
    if version=$(LC_ALL=C "$compiler" -dumpversion 2>/dev/null) && [[ $version =~ ^([0-9]+) ]]; then
        printf '%s\n' "${BASH_REMATCH[1]}"
    else
        echo "basel: the host: $compiler gives no version (-dumpversion)" >&2
        return 1
    fi
}
