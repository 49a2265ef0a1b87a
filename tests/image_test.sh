#!/usr/bin/env bash
# Checks properties of the built executable that only its headers show.
#
#   image_test.sh pe OBJDUMP EXE     a Windows console program that runs alone
#   image_test.sh elf READELF EXE    a hardened Linux executable
set -u

kind=$1
tool=$2
exe=$3

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}

# Each expected header line is matched as a whole field, whatever the spacing.
expect_line() {
    local pattern=$1 what=$2
    grep -Eq "$pattern" <<<"$headers" || fail "$what (no line matching '$pattern')"
}

case $kind in
pe)
    headers=$("$tool" -p -h "$exe") || fail "$tool cannot read $exe"
    expect_line 'file format pei-i386$' "not a 32-bit x86 PE image"
    expect_line '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' "not PE32"
    expect_line '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' "not a console program"
    expect_line '^SizeOfStackReserve[[:space:]]+00100000$' "stack reserve is not 1 MiB"
    expect_line '^SizeOfStackCommit[[:space:]]+00001000$' "stack commit is not 4 KiB"
    expect_line '^[[:space:]]+DYNAMIC_BASE$' "ASLR (DYNAMIC_BASE) is off"
    expect_line '^[[:space:]]+NX_COMPAT$' "DEP (NX_COMPAT) is off"
    expect_line '^[[:space:]]+[0-9]+ \.reloc[[:space:]]' "no relocation section, so ASLR cannot move it"
    dlls=$(grep -E 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
    [ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "imports DLLs beyond the system's own: $dlls"
    ;;
elf)
    headers=$("$tool" -hlds -W "$exe") || fail "$tool cannot read $exe"
    expect_line '^[[:space:]]+Type:[[:space:]]+DYN ' "not position independent"
    expect_line '^[[:space:]]+GNU_RELRO[[:space:]]' "no RELRO segment"
    expect_line '\(FLAGS\)[[:space:]]+BIND_NOW|\(FLAGS_1\)[[:space:]]+Flags:.* NOW' "not bound now, so RELRO is partial"
    expect_line '^[[:space:]]+GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' "the stack is executable"
    # Fortified builds call the checking variants of the C library.
    expect_line '[[:space:]]__fprintf_chk$' "not built with _FORTIFY_SOURCE"
    ;;
*)
    fail "unknown kind '$kind'"
    ;;
esac

printf 'ok: %s image\n' "$kind"
