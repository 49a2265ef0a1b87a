#!/usr/bin/env bash
# Checks properties of the built executable that only its headers and code show.
#
#   image_test.sh pe OBJDUMP EXE x86|x64|arm64   a Windows console program that runs alone,
#                                                its stack protected
#   image_test.sh release READELF OBJDUMP EXE static-pie|static CXX [FLAGS...]
#                                                the Linux program as it is shipped,
#                                                CXX FLAGS the target's compiler
#   image_test.sh recursion OBJDUMP EXE          the series calls itself in the code
set -u
source "$(dirname "$0")/common.sh"
# the tools' output is parsed, so it must not be translated
export LC_ALL=C

kind=$1
shift

# The disassembly of one function of EXE, by its demangled name.
function_code() {
    local objdump=$1 exe=$2 name=$3 code
    code=$("$objdump" -d -C --no-show-raw-insn "$exe") || fail "$objdump cannot disassemble $exe"
    awk -v label=" <$name>:" '
        inside && NF == 0 { exit }
        inside { print }
        substr($0, length($0) - length(label) + 1) == label { inside = 1 }' <<<"$code"
}

# The calls in a function's code (call on x86, bl or blx on Arm, jal on
# RISC-V, brasl on IBM Z) to a symbol, given as an extended regular
# expression; POWER calls a function at its local entry point, 8 bytes in.
calls_to() {
    local code=$1 symbol=$2
    grep -E '[[:space:]](call[lq]?|blx?|jal|brasl)[[:space:]]' <<<"$code" | grep -Eq "<$symbol(\+0x8)?>"
}

# Each expected header line is matched as a whole field, whatever the spacing.
expect_line() {
    local pattern=$1 what=$2
    grep -Eq "$pattern" <<<"$headers" || fail "$what (no line matching '$pattern')"
}

case $kind in
pe)
    tool=$1 exe=$2 machine=$3
    headers=$("$tool" -p -h "$exe") || fail "$tool cannot read $exe"
    case $machine in
    x86)
        expect_line 'file format pei-i386$' "not a 32-bit x86 PE image"
        expect_line '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' "not PE32"
        ;;
    x64)
        expect_line 'file format pei-x86-64$' "not a 64-bit x86 PE image"
        expect_line '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' "not PE32+"
        # ASLR over the whole 64-bit address space
        expect_line '^[[:space:]]+HIGH_ENTROPY_VA$' "high-entropy ASLR (HIGH_ENTROPY_VA) is off"
        ;;
    arm64)
        # as LLVM's objdump names an image of machine 0xAA64 (ARM64)
        expect_line 'file format coff-arm64$' "not a 64-bit Arm PE image"
        expect_line '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' "not PE32+"
        expect_line '^[[:space:]]+HIGH_ENTROPY_VA$' "high-entropy ASLR (HIGH_ENTROPY_VA) is off"
        ;;
    *) fail "unknown machine '$machine'" ;;
    esac
    expect_line '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' "not a console program"
    expect_line '^SizeOfStackReserve[[:space:]]+0*00100000$' "stack reserve is not 1 MiB"
    expect_line '^SizeOfStackCommit[[:space:]]+0*00001000$' "stack commit is not 4 KiB"
    expect_line '^[[:space:]]+DYNAMIC_BASE$' "ASLR (DYNAMIC_BASE) is off"
    expect_line '^[[:space:]]+NX_COMPAT$' "DEP (NX_COMPAT) is off"
    expect_line '^[[:space:]]+[0-9]+ \.reloc[[:space:]]' "no relocation section, so ASLR cannot move it"
    # The stack protector of GCC and Clang for MinGW, not MSVC's /GS: no load
    # configuration and no SecurityCookie, but a canary in __stack_chk_guard,
    # which GCC's libssp seeds at start-up, compared before the return, and
    # __stack_chk_fail called when it has changed. main() keeps what
    # reserve_stack() returns in its frame, which -fstack-protector-strong
    # must guard. 32-bit code names the canary by its address, 64-bit code
    # by the pointer .refptr.__stack_chk_guard (once: the optimiser may keep
    # that in a register for the second read).
    code=$(function_code "$tool" "$exe" main)
    [ -n "$code" ] || fail "no code for main() in $exe"
    calls_to "$code" '_?__stack_chk_fail(_local)?' || fail "no stack protector: main() never calls __stack_chk_fail"
    sections=$("$tool" -h "$exe") || fail "$tool cannot read the sections of $exe"
    symbols=$("$tool" -t "$exe") || fail "$tool cannot read the symbols of $exe"
    # the guard's addresses, or its pointer's: a symbol's value is an offset
    # into its section, numbered from 1 where the section table counts from 0;
    # the fourth column of either objdump's section table is its address
    guard=$(awk '
        function number(hex,    i, value) {
            value = 0
            for (i = 1; i <= length(hex); i++) value = value * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            return value
        }
        FNR == NR { if (NF >= 5 && $1 ~ /^[0-9]+$/ && $4 ~ /^[0-9a-f]+$/) vma[$1 + 1] = $4; next }
        $NF ~ /^(\.refptr\.)?_?__stack_chk_guard$/ && match($0, /\(sec +[0-9]+\)/) {
            section = substr($0, RSTART + 5, RLENGTH - 6) + 0
            value = $(NF - 1); sub(/^0x/, "", value)
            printf "%s0x%x|%s", sep, number(vma[section]) + number(value), $NF; sep = "|"
        }' <(printf '%s\n' "$sections") <(printf '%s\n' "$symbols"))
    [ -n "$guard" ] || fail "no stack protector: $exe has no __stack_chk_guard"
    # Arm64 code makes an address in two steps, its page (adrp) and the
    # offset into it (ldr or add): each such load is shown with the address
    # it reads, as x86 code names it outright.
    code+=$'\n'$(awk '
        function number(hex,    i, value) {
            sub(/^0x/, "", hex)
            value = 0
            for (i = 1; i <= length(hex); i++) value = value * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            return value
        }
        $2 == "adrp" { register = $3; sub(/,$/, "", register); page[register] = $4; next }
        ($2 == "ldr" || $2 == "add") && match($0, /x[0-9]+, \[?x[0-9]+, #(0x)?[0-9a-f]+/) {
            split(substr($0, RSTART, RLENGTH), part, /, \[?|, #/)
            offset = part[3] ~ /^0x/ ? number(part[3]) : part[3] + 0
            if (part[2] in page) printf " 0x%x reads\n", number(page[part[2]]) + offset
        }' <<<"$code")
    reads=$(grep -cE "[[:space:],(<]($guard)([[:space:],)>]|\$)" <<<"$code")
    [ "$reads" -ge 1 ] || fail "no stack protector: main() never reads the canary (__stack_chk_guard)"
    dlls=$(grep -E 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
    # ADVAPI32 for the random numbers that seed the stack protector's canary
    [ "$dlls" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ] || fail "imports other DLLs than the system's own: $dlls"
    ;;
release)
    # What every Linux release must be, however its build was set up: static,
    # and position independent too where the C library allows it (static-pie),
    # else plain static.
    readelf=$1 objdump=$2 exe=$3 linking=$4
    shift 4
    [ $# -ge 1 ] || fail "no compiler to probe the target's linker with"
    headers=$("$readelf" -hlds -W "$exe") || fail "$readelf cannot read $exe"
    ! grep -Eq '^[[:space:]]+INTERP[[:space:]]' <<<"$headers" \
        || fail "not static: it asks for a program interpreter"
    ! grep -Eq '\(NEEDED\)' <<<"$headers" || fail "not static: it needs shared libraries"
    expect_line '^[[:space:]]+GNU_RELRO[[:space:]]' "no RELRO segment"
    case $linking in
    static-pie)
        expect_line '^[[:space:]]+Type:[[:space:]]+DYN ' "not position independent"
        expect_line '\(FLAGS\)[[:space:]]+BIND_NOW|\(FLAGS_1\)[[:space:]]+Flags:.* NOW' "not bound now, so RELRO is partial"
        # what says PIE to the tools that know a static-pie from a shared library
        expect_line '\(FLAGS_1\)[[:space:]]+Flags:(.*[[:space:]])?PIE([[:space:]]|$)' "its dynamic section does not flag it PIE (FLAGS_1)"
        ;;
    static)
        # nothing is bound at run time, so RELRO covers all there is
        expect_line '^[[:space:]]+Type:[[:space:]]+EXEC ' "not a plain static executable"
        expect_line '^There is no dynamic section' "it has a dynamic section"
        ;;
    *) fail "no expectation of how a release for this processor is linked: '$linking'" ;;
    esac
    # Relative relocations packed as RELR, where the image is position
    # independent and the target's linker can pack them: the image itself
    # says the first, and a trivial link with the same compiler the second,
    # whatever the build decided.
    if grep -Eq '^[[:space:]]+Type:[[:space:]]+DYN ' <<<"$headers"; then
        scratch
        # enough pointers to be worth packing: GNU ld leaves a lone one as it is
        printf 'static int a, b, c;\nint *pointers[] = {&a, &b, &c};\n' >"$work/probe.cpp"
        relr_entry='^[[:space:]]+0x[0-9a-f]+[[:space:]]+\(RELR\)[[:space:]]'
        probe() { "$@" -fPIC -shared -nostdlib "$work/probe.cpp" -o "$work/probe.so" 2>"$work/probe.log"; }
        probe "$@" || fail "$1 cannot link a trivial shared object: $(cat "$work/probe.log")"
        if probe "$@" -Wl,-z,pack-relative-relocs \
            && "$readelf" -d "$work/probe.so" | grep -Eq "$relr_entry"; then
            expect_line "$relr_entry" "the target's linker packs relative relocations, but they are not packed (no DT_RELR)"
            "$readelf" -SW "$exe" | grep -Eq '^[[:space:]]+\[ *[0-9]+\] \.relr\.dyn[[:space:]]+RELR[[:space:]]' \
                || fail "the target's linker packs relative relocations, but the image has no .relr.dyn"
        fi
    fi
    expect_line '^[[:space:]]+GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' "the stack is executable"
    # RELRO, the pages the start-up makes read-only once it has relocated
    # them, holds the GOT and the pointer tables the start-up fills in
    segments=$("$readelf" -lW "$exe") || fail "$readelf cannot read the segments of $exe"
    relro=$(awk '
        $1 ~ /^[A-Z_]+$/ && $2 ~ /^0x/ { if ($1 == "GNU_RELRO") wanted = sprintf("%02d", headers); headers++ }
        /Section to Segment mapping/ { mapping = 1 }
        mapping && $1 == wanted { $1 = ""; print }' <<<"$segments")
    sections=$("$readelf" -SW "$exe") || fail "$readelf cannot read the sections of $exe"
    covered=(.got .got.plt .init_array .fini_array .data.rel.ro)
    # GNU ld 2.40 lays out RISC-V's GOT with the small data, after .data and
    # outside RELRO; in a plain static program it holds addresses fixed at
    # the link, but they stay writable (packaging/README.md says so)
    [[ $(sed -nE 's/^[[:space:]]+Machine:[[:space:]]+//p' <<<"$headers") != *RISC-V* ]] || covered=("${covered[@]:1}")
    for section in "${covered[@]}"; do
        grep -Eq "^[[:space:]]+\[ *[0-9]+\] \\$section[[:space:]]" <<<"$sections" || continue
        [[ " $relro " == *" $section "* ]] || fail "$section is not in the RELRO segment (it holds:$relro)"
    done
    # Code on pages of its own (-z separate-code): an executable segment
    # holds code sections alone, and not the ELF headers at the file's start.
    mixed=$(awk -v sections="$sections" '
        BEGIN {
            headers = 0
            # each section name with whether its flags say it is code
            n = split(sections, lines, "\n")
            for (i = 1; i <= n; i++) {
                line = lines[i]
                sub(/^ *\[ *[0-9]+\] /, "", line)
                if (split(line, f, " ") >= 8) code[f[1]] = (f[7] ~ /X/ || f[8] ~ /X/)
            }
        }
        function number(hex,    i, value) {
            value = 0
            for (i = 3; i <= length(hex); i++) value = value * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            return value
        }
        $1 ~ /^[A-Z_]+$/ && $2 ~ /^0x/ { type[headers] = $1; offset[headers] = $2; size[headers] = $5
                                          align[headers] = $NF; flags[headers] = ""
                                          for (i = 7; i < NF; i++) flags[headers] = flags[headers] $i; headers++ }
        /^ *[0-9][0-9] / && mapping { segment = $1 + 0
            if (type[segment] != "LOAD" || flags[segment] !~ /E/) next
            if (offset[segment] ~ /^0x0+$/) print "segment " $1 " maps the ELF headers executable"
            for (i = 2; i <= NF; i++) if (!code[$i]) print "segment " $1 " is executable and holds " $i }
        /Section to Segment mapping/ { mapping = 1 }
        END {
            # nor do its pages share the file with another segment
            for (e = 0; e < headers; e++) {
                if (type[e] != "LOAD" || flags[e] !~ /E/) continue
                page = number(align[e])
                first = int(number(offset[e]) / page) * page
                last = int((number(offset[e]) + number(size[e]) + page - 1) / page) * page
                for (o = 0; o < headers; o++) {
                    if (o == e || type[o] != "LOAD" || number(size[o]) == 0) continue
                    if (number(offset[o]) < last && number(offset[o]) + number(size[o]) > first)
                        printf "segment %02d shares its pages with segment %02d\n", e, o
                }
            }
        }' <<<"$segments")
    [ -z "$mixed" ] || fail "code does not sit on pages of its own (-z separate-code):"$'\n'"$mixed"
    # Fortified builds call the checking variants of the C library.
    expect_line '[[:space:]]__fprintf_chk(@[^[:space:]]+)?([[:space:]]|$)' "not built with _FORTIFY_SOURCE"
    # A static program carries libc's __stack_chk_fail whatever the flags, so
    # the protector shows only in our own code: reserve_stack() passes the
    # address of a local, which -fstack-protector-strong must guard, so it
    # calls __stack_chk_fail when its canary has changed, and on x86 reads
    # the canary on entry and again before it returns.
    code=$(function_code "$objdump" "$exe" 'reserve_stack()')
    [ -n "$code" ] || fail "no code for reserve_stack() in $exe"
    calls_to "$code" '__stack_chk_fail(_local)?' \
        || fail "no stack protector: reserve_stack() never calls __stack_chk_fail"
    canary=
    case $(sed -nE 's/^[[:space:]]+Machine:[[:space:]]+//p' <<<"$headers") in
    *X86-64*) canary='%fs:0x28' ;;
    *80386*) canary='%gs:0x14' ;;
    esac
    if [ -n "$canary" ]; then
        reads=$(grep -cF "$canary" <<<"$code")
        [ "$reads" -ge 2 ] || fail "no stack protector: reserve_stack() reads the canary ($canary) $reads times"
    fi
    ;;
recursion)
    # Whatever the target and the optimiser did, the series' own code must
    # still hold a call to itself: a recursion turned into a loop or a jump
    # has none.
    objdump=$1 exe=$2
    series='sum_reciprocal_squares(double, double)'
    body=$(function_code "$objdump" "$exe" "$series")
    [ -n "$body" ] || fail "no code for $series in $exe"
    calls_to "$body" 'sum_reciprocal_squares\(double, double\)' \
        || fail "$series does not call itself:"$'\n'"$body"
    ;;
*)
    fail "unknown kind '$kind'"
    ;;
esac

printf 'ok: %s image\n' "$kind"
