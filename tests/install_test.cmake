# Installs the build into PREFIX and expects the program at EXPECTED there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
if(NOT EXISTS "${PREFIX}/${EXPECTED}")
    file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
    message(FATAL_ERROR "no ${EXPECTED} in the install tree; it holds: ${installed}")
endif()
message(STATUS "installed ${EXPECTED}")
