# 64-bit little-endian POWER Linux, cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BASEL_TRIPLET powerpc64le-linux-gnu)
set(BASEL_QEMU qemu-ppc64le)
# Debian releases this architecture: built against its own libraries
set(BASEL_DEBIAN_LIBRARIES ON)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
