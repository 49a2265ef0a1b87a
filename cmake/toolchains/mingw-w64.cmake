# Windows console programs with MinGW-w64 for BASEL_TRIPLET, run here under
# Wine. Included by the toolchain file of each target, after its row of
# cmake/targets.txt sets CMAKE_SYSTEM_PROCESSOR and BASEL_TRIPLET.

# The -posix variants: GoogleTest needs std::thread and friends, which the
# default win32 thread model lacks.
set(CMAKE_C_COMPILER ${BASEL_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BASEL_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BASEL_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BASEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine, with a prefix made on first use
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine.sh")
