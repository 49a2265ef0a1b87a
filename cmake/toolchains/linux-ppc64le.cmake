# 64-bit little-endian POWER Linux, cross-compiled; the programs run here under qemu-user.
# Its processor, triplet, qemu-user and libraries: its row of cmake/targets.txt.
include("${CMAKE_CURRENT_LIST_DIR}/../BaselTargets.cmake")
basel_toolchain_target()
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
