# Compile settings shared by every target of ours; third-party code keeps its own.
add_library(basel_common INTERFACE)
target_compile_options(
    basel_common
    INTERFACE -Wall
              -Wextra
              -Wpedantic
              -Wconversion
              -Wsign-conversion
              -Wdouble-promotion
              -Wshadow
              $<$<BOOL:${BASEL_WARNINGS_AS_ERRORS}>:-Werror>
              # valgrind 3.19 cannot read the DWARF 5 that clang 14 writes by default
              $<$<AND:$<CXX_COMPILER_ID:Clang>,$<CONFIG:Debug,RelWithDebInfo>>:-gdwarf-4>)
