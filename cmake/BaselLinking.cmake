include(CheckLinkerFlag)

# How our executables link. basel_runtime is what any of them needs to run
# (the tests link it too); basel_executable adds what the shipped program is.
add_library(basel_runtime INTERFACE)
if(WIN32 AND BASEL_STATIC)
    # no MinGW runtime DLLs to find, on users' machines or under Wine
    target_link_options(basel_runtime INTERFACE -static)
endif()

add_library(basel_executable INTERFACE)
target_link_libraries(basel_executable INTERFACE basel_runtime)

# How the program is linked, as the packaging needs to know.
set(BASEL_LINKING dynamic)
if(NOT WIN32)
    # A static program can also be position independent only where the C
    # library ships the start-up for it (rcrt1.o); Debian's C libraries for
    # 32-bit Arm and POWER, and the cross one for RISC-V, do not. Asked
    # whatever the options, since the release's tests expect what it says.
    check_linker_flag(CXX -static-pie BASEL_STATIC_PIE)

    if(BASEL_STATIC AND BASEL_HARDEN AND BASEL_STATIC_PIE)
        # self-contained and still position independent, so ASLR can move it
        target_link_options(basel_executable INTERFACE -static-pie)
        set(BASEL_LINKING static-pie)
    elseif(BASEL_STATIC)
        # self-contained: no shared libraries to load and relocate at start-up
        target_link_options(basel_executable INTERFACE -static)
        set(BASEL_LINKING static)
    elseif(BASEL_HARDEN)
        target_link_options(basel_executable INTERFACE -pie)
    endif()
endif()

if(BASEL_HARDEN)
    # Packed relative relocations, which the static-pie start-up applies
    # faster, where the linker can pack them: GNU ld 2.40 does for x86 and
    # POWER, and elsewhere ignores the flag with a warning.
    check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" BASEL_LINKER_PACKS_RELOCS)
    target_link_options(
        basel_executable
        INTERFACE
        # full RELRO: relocations done up front, then their pages made read-only
        "LINKER:-z,relro,-z,now"
        "LINKER:-z,noexecstack"
        # code on pages of its own, not beside read-only data and the headers
        "LINKER:-z,separate-code"
        # lld 14 ignores this spelling; the start-up layout gives its own
        $<$<AND:$<BOOL:${BASEL_LINKER_PACKS_RELOCS}>,$<NOT:$<BOOL:$<TARGET_PROPERTY:BASEL_STARTUP_LAYOUT>>>>:LINKER:-z,pack-relative-relocs>)
endif()

# The host's static-pie release starts faster linked by lld with its start-up
# path laid out in the order it runs, read from the program itself: an
# unordered link runs once under valgrind (cmake/startup_order.py), and the
# program is linked again with what it touched first placed first. Cross and
# Windows builds, and everything else, link as before.
set(BASEL_STARTUP_LAYOUT FALSE)
if(BASEL_FAST_START AND BASEL_LINKING STREQUAL "static-pie" AND NOT CMAKE_CROSSCOMPILING)
    find_program(BASEL_LLD ld.lld)
    find_program(BASEL_VALGRIND valgrind)
    if(NOT BASEL_LLD OR NOT BASEL_VALGRIND OR NOT BASEL_PYTHON)
        message(FATAL_ERROR "the fast-starting release needs lld, valgrind and python3 (Debian's lld, valgrind "
                            "and python3); or configure with -DBASEL_FAST_START=OFF")
    endif()
    set(BASEL_STARTUP_LAYOUT TRUE)
    add_library(basel_startup_layout INTERFACE)
    target_link_options(
        basel_startup_layout
        INTERFACE
        -fuse-ld=lld
        # RELR, the packed relative relocations, in lld's spelling: fewer
        # words for the start-up to read
        "LINKER:--pack-dyn-relocs=relr"
        # no code or data that nothing reaches: fewer pages to map and relocate
        "LINKER:--gc-sections"
        # code on pages of its own, as GNU ld does by default
        "LINKER:-z,separate-code")
endif()

if(WIN32)
    # ASLR and DEP, stated so they do not hang on the linker's defaults; a
    # 64-bit image may be placed anywhere in its address space
    target_link_options(basel_executable INTERFACE "LINKER:--dynamicbase,--nxcompat"
                        $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:LINKER:--high-entropy-va>)
endif()

# Whether the C library a static program embeds still gets Debian's security
# updates: the security suite's Release file, as apt checked and keeps it in
# the root the library comes from (the machine's, or the target's unpacked
# one), names the architectures the suite still carries. The cross
# toolchain's own C library (riscv64) is no package of its architecture's,
# and its notices say so already.
if(NOT WIN32 AND BASEL_STATIC AND (BASEL_SYSROOT OR NOT BASEL_TRIPLET))
    set(root /)
    if(BASEL_SYSROOT)
        set(root "${BASEL_SYSROOT}")
    endif()
    set(gnu_type "${BASEL_TRIPLET}")
    if(NOT gnu_type)
        set(gnu_type "${CMAKE_LIBRARY_ARCHITECTURE}")
    endif()
    # dpkg-architecture notes on stderr that i386's usual name is i686's
    execute_process(COMMAND dpkg-architecture -t "${gnu_type}" -qDEB_HOST_ARCH OUTPUT_VARIABLE architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND dpkg-query "--admindir=${root}/var/lib/dpkg" -W "-f=\${Version}" "libc6:${architecture}"
                    OUTPUT_VARIABLE glibc_version ERROR_QUIET)
    file(GLOB releases "${root}/var/lib/apt/lists/*InRelease" "${root}/var/lib/apt/lists/*_Release")
    set(security_suites "")
    set(carried FALSE)
    foreach(release IN LISTS releases)
        file(STRINGS "${release}" fields REGEX "^(Codename|Architectures): ")
        set(suite "")
        set(architectures "")
        foreach(field IN LISTS fields)
            if(field MATCHES "^Codename: (.*-security)$")
                set(suite "${CMAKE_MATCH_1}")
            elseif(field MATCHES "^Architectures: (.*)$")
                string(REPLACE " " ";" architectures "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        if(suite)
            list(APPEND security_suites "${suite}")
            if(architecture IN_LIST architectures)
                set(carried TRUE)
            endif()
        endif()
    endforeach()
    # not a warning: the build is sound, and users are told in its notices
    if(NOT architecture OR NOT glibc_version)
        message(FATAL_ERROR "basel: the C library: dpkg knows no libc6 for ${gnu_type} in ${root}")
    elseif(NOT security_suites)
        message(NOTICE "basel: the ${architecture} program embeds glibc ${glibc_version}, which gets no security "
                       "updates: apt reads no security suite in ${root}")
    elseif(NOT carried)
        list(JOIN security_suites ", " security_suites)
        message(NOTICE "basel: the ${architecture} program embeds glibc ${glibc_version}, which gets no more "
                       "security updates: Debian's ${security_suites} no longer carries ${architecture}")
    endif()
endif()
