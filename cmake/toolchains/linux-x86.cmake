# 32-bit x86 Linux with the host's compiler; the programs run natively.
# Its system and processor: its row of cmake/targets.txt.
include("${CMAKE_CURRENT_LIST_DIR}/../BaselTargets.cmake")
basel_toolchain_target()

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
