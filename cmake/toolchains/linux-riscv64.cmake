# 64-bit RISC-V Linux, cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BASEL_TRIPLET riscv64-linux-gnu)
set(BASEL_QEMU qemu-riscv64)
# Debian releases this architecture from Debian 13 on: built against its own
# libraries on such a machine, and on Debian 12 against the cross toolchain's
include("${CMAKE_CURRENT_LIST_DIR}/../BaselHost.cmake")
if(BASEL_DEBIAN_VERSION GREATER_EQUAL 13)
    set(BASEL_DEBIAN_LIBRARIES ON)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
