# While packaging/make-release makes a release in this checkout, a configure,
# build, cpack or ctest started by hand in a build folder it packages from
# would build what it packages: each asks cmake/release-lock.sh first, and is
# refused but for the release's own. No release is made where there is no
# bash.
find_program(BASEL_BASH bash)
mark_as_advanced(BASEL_BASH)
set(BASEL_RELEASE_LOCK_CHECK "${PROJECT_SOURCE_DIR}/cmake/release-lock.sh")

if(BASEL_BASH)
    execute_process(COMMAND "${BASEL_BASH}" "${BASEL_RELEASE_LOCK_CHECK}" cmake "${CMAKE_BINARY_DIR}"
                    RESULT_VARIABLE refused)
    if(NOT refused EQUAL 0)
        message(FATAL_ERROR "a release is being made in this checkout: it is not configured meanwhile")
    endif()

    # Every target of the project waits on the check, so that a refused build
    # compiles nothing: added once every directory has made its targets. A
    # build without tests is never one a release is made from (the release
    # tests what it packages, and a configure meanwhile is refused above), so
    # the users' own build is spared the step.
    function(basel_release_lock_build)
        if(NOT BASEL_BUILD_TESTS)
            return()
        endif()
        add_custom_target(
            basel_release_lock
            COMMAND "${BASEL_BASH}" "${BASEL_RELEASE_LOCK_CHECK}" "cmake --build" "${CMAKE_BINARY_DIR}"
            COMMENT "Checking that no release is being made from this build folder"
            VERBATIM)
        basel_release_lock_first("${CMAKE_CURRENT_SOURCE_DIR}")
    endfunction()
    function(basel_release_lock_first directory)
        get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type "${target}" TYPE)
            if(NOT target STREQUAL "basel_release_lock" AND NOT type STREQUAL "INTERFACE_LIBRARY")
                add_dependencies("${target}" basel_release_lock)
            endif()
        endforeach()
        get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            basel_release_lock_first("${subdirectory}")
        endforeach()
    endfunction()
    cmake_language(DEFER CALL basel_release_lock_build)

    # cpack reads these from CPackConfig.cmake, which CPack writes escaped,
    # and checks in cpack-options.cmake before it packages
    set(CPACK_BASEL_BASH "${BASEL_BASH}")
    set(CPACK_BASEL_RELEASE_LOCK_CHECK "${BASEL_RELEASE_LOCK_CHECK}")
    set(CPACK_BASEL_BUILD_FOLDER "${CMAKE_BINARY_DIR}")

    # ctest runs this before any test; a refusal runs none. Written once the
    # options are known.
    function(basel_release_lock_ctest)
        if(NOT BASEL_BUILD_TESTS)
            return()
        endif()
        set(pre_test "")
        foreach(word IN ITEMS "${BASEL_BASH}" "${BASEL_RELEASE_LOCK_CHECK}" ctest "${CMAKE_BINARY_DIR}")
            # a command line of quoted words, as ctest splits it
            string(REPLACE "\\" "\\\\" word "${word}")
            string(REPLACE "\"" "\\\"" word "${word}")
            string(APPEND pre_test " \"${word}\"")
        endforeach()
        string(STRIP "${pre_test}" pre_test)
        # and the line itself a quoted CMake argument, one element of a list
        foreach(special IN ITEMS "\\" "\"" "$" ";")
            string(REPLACE "${special}" "\\${special}" pre_test "${pre_test}")
        endforeach()
        file(WRITE "${PROJECT_BINARY_DIR}/CTestCustom.cmake"
             "# written by cmake/BaselReleaseLock.cmake\nset(CTEST_CUSTOM_PRE_TEST \"${pre_test}\")\n")
    endfunction()
    cmake_language(DEFER CALL basel_release_lock_ctest)
endif()
