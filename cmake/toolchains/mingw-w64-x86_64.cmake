# 64-bit x86 Windows console programs with MinGW-w64, run here under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BASEL_TRIPLET x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
