# Linux cross-compiled with Debian's cross toolchain for BASEL_TRIPLET, its
# programs run here under BASEL_QEMU (qemu-user). Included by the toolchain
# file of each target, after its row of cmake/targets.txt sets
# CMAKE_SYSTEM_PROCESSOR, those two, BASEL_TARGET_debian, and
# BASEL_DEBIAN_LIBRARIES where Debian releases the architecture.

set(CMAKE_C_COMPILER ${BASEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BASEL_TRIPLET}-g++)

if(BASEL_DEBIAN_LIBRARIES)
    # The cross toolchain's own C library and libstdc++ are built once per
    # Debian release and miss its security updates. Where Debian releases the
    # architecture, the program is built against that architecture's own
    # packages instead, as the archive has them now: unpacked into a root of
    # the build's own (cmake/debian-sysroot.sh), which leaves the machine's
    # packages alone and needs no version of them to match.
    set(BASEL_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH "Debian's libraries for the target, unpacked")
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BASEL_SYSROOT)
    get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
    if(NOT in_try_compile)
        execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../debian-sysroot.sh" ${BASEL_TARGET_debian}
                                "${BASEL_SYSROOT}" RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "cannot make the root of ${BASEL_TARGET_debian} libraries in ${BASEL_SYSROOT}")
        endif()
    endif()
    set(CMAKE_SYSROOT "${BASEL_SYSROOT}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_include
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The headers of those packages, in the order a native compiler reads
    # them; only the compiler's own come from the cross toolchain, which
    # would otherwise put its C library's headers first.
    set(include_flags -nostdinc)
    foreach(dir "usr/include/c++/${gcc_major}" "usr/include/${BASEL_TRIPLET}/c++/${gcc_major}"
                "usr/include/c++/${gcc_major}/backward" "${gcc_include}" "usr/include/${BASEL_TRIPLET}" usr/include)
        cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${BASEL_SYSROOT}")
        string(APPEND include_flags " -isystem ${dir}")
    endforeach()
    set(CMAKE_C_FLAGS_INIT "${include_flags}")
    set(CMAKE_CXX_FLAGS_INIT "${include_flags}")
    # their start files, C library, libstdc++ and libgcc, found before the
    # cross toolchain's
    set(CMAKE_EXE_LINKER_FLAGS_INIT
        "-B${BASEL_SYSROOT}/usr/lib/${BASEL_TRIPLET}/ -B${BASEL_SYSROOT}/usr/lib/gcc/${BASEL_TRIPLET}/${gcc_major}/")
    set(BASEL_TARGET_ROOT "${BASEL_SYSROOT}")
else()
    set(BASEL_TARGET_ROOT /usr/${BASEL_TRIPLET})
endif()

set(CMAKE_FIND_ROOT_PATH "${BASEL_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# the target's loader and shared libraries, for the dynamically linked tests
set(CMAKE_CROSSCOMPILING_EMULATOR ${BASEL_QEMU} -L "${BASEL_TARGET_ROOT}")
