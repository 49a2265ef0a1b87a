# 64-bit RISC-V Linux, cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BASEL_TRIPLET riscv64-linux-gnu)
set(BASEL_QEMU qemu-riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
