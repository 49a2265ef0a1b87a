# Installs the build into PREFIX and expects there exactly the files that
# CONTENTS (the build's package-contents.txt) lists for the basel and
# archive components, the ones a plain install makes.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
file(STRINGS "${CONTENTS}" declared REGEX "^(basel|archive) ")
list(TRANSFORM declared REPLACE "^[a-z]+ " "")
list(SORT declared)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT declared OR NOT installed STREQUAL declared)
    message(FATAL_ERROR "the install tree holds: ${installed}\nthe build declares: ${declared}")
endif()
foreach(path IN LISTS installed)
    message(STATUS "installed ${path}")
endforeach()
