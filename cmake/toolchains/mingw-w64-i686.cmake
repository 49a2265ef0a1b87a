# 32-bit x86 Windows console programs with MinGW-w64, run here under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BASEL_TRIPLET i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
