# The compilers the build knows how to hold to its promises. Every call of
# the recursion must stay a real call and every operation plain binary64; the
# build asks that with GCC's and Clang's own flags (-fno-optimize-sibling-calls,
# -ffp-contract=off, -msse2 -mfpmath=sse), which another compiler would ignore,
# free to turn the recursion into a loop. Included by the project, and run
# alone (cmake -P) by its test.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
    set(compiler "${CMAKE_CXX_COMPILER_ID}")
    if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
        string(APPEND compiler " with an MSVC-style command line")
    endif()
    message(FATAL_ERROR "basel builds with GCC or Clang only (on Windows: MinGW-w64's GCC, or Clang for "
                        "MinGW), not with ${compiler}: the build must be able to keep every call of the "
                        "recursion a real call and every operation plain binary64, and it knows how to "
                        "ask that of those two alone.")
endif()
