# Helpers the test scripts share; sourced, not run. Exit 77 is a skip.

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}

skip() {
    printf 'SKIP: %s\n' "$*"
    exit 77
}

# Something a case needs is not on this host. That is a skip where tools are
# optional, and a failure where the run has promised them all
# (BASEL_REQUIRE_TOOLS=1, as in CI).
missing() {
    [ "${BASEL_REQUIRE_TOOLS:-0}" != 1 ] || fail "$* (and BASEL_REQUIRE_TOOLS=1)"
    skip "$*"
}

need() {
    command -v "$1" >/dev/null || missing "$1 is not installed"
}

# One byte of an ELF file's header, in hex (e_ident[EI_DATA] is at 5,
# e_machine's low byte at 18); empty for a file that is not ELF.
elf_byte() {
    [ "$(od -An -c -N4 "$1" | tr -d ' ')" = 177ELF ] || return 0
    od -An -tx1 -j"$2" -N1 "$1" | tr -d ' '
}

# A file's bytes as one string of hex digits.
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# The bytes the program must write to standard output, in hex, for a target
# of the given system (CMAKE_SYSTEM_NAME): "1.64483" and the line end, which
# text-mode stdout on Windows writes as CR LF.
expected_stdout_hex() {
    if [ "$1" = Windows ]; then
        echo 312e36343438330d0a
    else
        echo 312e36343438330a
    fi
}

# A scratch folder, $work, removed when the script exits.
scratch() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
