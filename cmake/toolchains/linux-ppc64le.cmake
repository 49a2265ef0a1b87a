# 64-bit little-endian POWER Linux, cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BASEL_TRIPLET powerpc64le-linux-gnu)
set(BASEL_QEMU qemu-ppc64le)
set(BASEL_DEBIAN_ARCHITECTURE ppc64el)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
