# 32-bit Arm Linux (hard float), cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BASEL_TRIPLET arm-linux-gnueabihf)
set(BASEL_QEMU qemu-arm)
# Debian releases this architecture: built against its own libraries
set(BASEL_DEBIAN_LIBRARIES ON)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
