# 32-bit x86 Windows console programs with MinGW-w64, run here under Wine.
# Its processor and triplet: its row of cmake/targets.txt.
include("${CMAKE_CURRENT_LIST_DIR}/../BaselTargets.cmake")
basel_toolchain_target()
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
