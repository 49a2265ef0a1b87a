# Installs the build into PREFIX and expects each file of EXPECTED (paths
# relative to PREFIX, separated by |) there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
string(REPLACE "|" ";" expected "${EXPECTED}")
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
        message(FATAL_ERROR "no ${path} in the install tree; it holds: ${installed}")
    endif()
    message(STATUS "installed ${path}")
endforeach()
