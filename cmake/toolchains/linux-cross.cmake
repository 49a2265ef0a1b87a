# Linux cross-compiled with Debian's cross toolchain for BASEL_TRIPLET, its
# programs run here under BASEL_QEMU (qemu-user). Included by the toolchain
# file of each target, after it sets CMAKE_SYSTEM_PROCESSOR and those two.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BASEL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BASEL_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BASEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${BASEL_QEMU} -L /usr/${BASEL_TRIPLET})
