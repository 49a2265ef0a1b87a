# 64-bit Arm Linux, cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BASEL_TRIPLET aarch64-linux-gnu)
set(BASEL_QEMU qemu-aarch64)
# Debian releases this architecture: built against its own libraries
set(BASEL_DEBIAN_LIBRARIES ON)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
