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
                        $<$<STREQUAL:${BASEL_WINDOWS_MACHINE},x64>:LINKER:--high-entropy-va>)
endif()
