# 32-bit Arm Linux (hard float), cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BASEL_TRIPLET arm-linux-gnueabihf)
set(BASEL_QEMU qemu-arm)
set(BASEL_DEBIAN_ARCHITECTURE armhf)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
