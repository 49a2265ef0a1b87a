# Compiles the series unit with FLAGS on top of the toolchain's own and
# expects the compiler to refuse it with the guard's message.
separate_arguments(toolchain_flags UNIX_COMMAND "${TOOLCHAIN_FLAGS}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
    COMMAND "${COMPILER}" ${toolchain_flags} ${flags} -std=c++17 -fsyntax-only "${SOURCE}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the series unit compiled with '${FLAGS}'; it must be refused")
endif()
if(NOT output MATCHES "basel needs plain binary64 arithmetic")
    message(FATAL_ERROR "the compiler failed, but not with the guard's message:\n${output}")
endif()
message(STATUS "refused as expected with '${FLAGS}'")
