# Compiles the series unit with FLAGS on top of the toolchain's flags and
# OWN_FLAGS (the unit's own, or none), and expects the compiler to refuse it
# with the guard that names REASON.
separate_arguments(toolchain_flags UNIX_COMMAND "${TOOLCHAIN_FLAGS}")
separate_arguments(own_flags UNIX_COMMAND "${OWN_FLAGS}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
    COMMAND "${COMPILER}" ${toolchain_flags} ${own_flags} ${flags} -std=c++17 -fsyntax-only "${SOURCE}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the series unit compiled with '${FLAGS}'; it must be refused")
endif()
string(FIND "${output}" "basel needs plain binary64 arithmetic" guard_at)
string(FIND "${output}" "${REASON}" reason_at)
if(guard_at EQUAL -1 OR reason_at EQUAL -1)
    message(FATAL_ERROR "the compiler failed, but not with the guard that says '${REASON}':\n${output}")
endif()
message(STATUS "refused as expected with '${FLAGS}': ${REASON}")
