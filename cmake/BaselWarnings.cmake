# Warning set shared by every target of ours; third-party code keeps its own.
add_library(basel_warnings INTERFACE)
target_compile_options(
    basel_warnings
    INTERFACE -Wall
              -Wextra
              -Wpedantic
              -Wconversion
              -Wsign-conversion
              -Wdouble-promotion
              -Wshadow
              $<$<BOOL:${BASEL_WARNINGS_AS_ERRORS}>:-Werror>)
