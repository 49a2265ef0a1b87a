# 64-bit Arm Windows console programs with Clang, on MinGW-w64's runtime and
# LLVM's libc++, run here under Debian's arm64 Wine, itself run by
# qemu-user. Debian packages no MinGW-w64 runtime for Arm64, so the build
# makes its own from Debian's sources (cmake/mingw-arm64-toolchain.sh), once,
# in the build folder or in BASEL_TOOLCHAIN_CACHE, and again only when those
# sources or the tools that build it change.
# Its system, processor and triplet: its row of cmake/targets.txt.
include("${CMAKE_CURRENT_LIST_DIR}/../BaselTargets.cmake")
basel_toolchain_target()

set(BASEL_MINGW_ROOT "${CMAKE_BINARY_DIR}/mingw-arm64" CACHE PATH "The Arm64 MinGW-w64 toolchain, built from Debian's sources")
set(BASEL_WINE_ROOT "${CMAKE_BINARY_DIR}/wine-arm64" CACHE PATH "Debian's arm64 Wine, unpacked")
# The toolchain takes minutes to build: build folders, and CI's runs, can share one of each key.
set(BASEL_TOOLCHAIN_CACHE "$ENV{BASEL_TOOLCHAIN_CACHE}" CACHE PATH
    "A folder that keeps the Arm64 toolchain between build folders (BASEL_MINGW_ROOT then links to it)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BASEL_MINGW_ROOT BASEL_WINE_ROOT)
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../mingw-arm64-toolchain.sh" "${BASEL_MINGW_ROOT}"
                            ${BASEL_TOOLCHAIN_CACHE} RESULT_VARIABLE result) # no cache: no argument
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot build the Arm64 MinGW-w64 toolchain in ${BASEL_MINGW_ROOT}")
    endif()
    # Wine and the libraries it needs, not installed: the machine's own Wine
    # stays as it is
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../debian-sysroot.sh" arm64 "${BASEL_WINE_ROOT}" wine64
                            libwine libc6 libgcc-s1 libunwind8 liblzma5 RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot unpack Debian's arm64 Wine in ${BASEL_WINE_ROOT}")
    endif()
endif()

# The toolchain is a root with a dpkg database of its own, which names the
# source of each library it links, as Debian's unpacked roots do.
set(BASEL_SYSROOT "${BASEL_MINGW_ROOT}")
set(CMAKE_C_COMPILER "${BASEL_MINGW_ROOT}/bin/${BASEL_TRIPLET}-clang")
set(CMAKE_CXX_COMPILER "${BASEL_MINGW_ROOT}/bin/${BASEL_TRIPLET}-clang++")
# the machine's Clang, which the toolchain's clang++ runs
find_program(BASEL_COMPILER_PROGRAM clang++ NO_CMAKE_FIND_ROOT_PATH)
# GNU binutils know no Arm64 PE image; LLVM's tools do. llvm-windres, named
# for the target, preprocesses for it, but finds no winresrc.h unless told
# where the runtime's headers are.
set(CMAKE_RC_COMPILER "${BASEL_MINGW_ROOT}/bin/${BASEL_TRIPLET}-windres")
set(CMAKE_RC_FLAGS_INIT "-I${BASEL_MINGW_ROOT}/include")
set(CMAKE_OBJDUMP llvm-objdump-14)
set(CMAKE_STRIP llvm-strip-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

set(CMAKE_FIND_ROOT_PATH "${BASEL_MINGW_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine.sh" --arm64 "${BASEL_WINE_ROOT}")
