cmake_minimum_required(VERSION 3.25)

# Runs the project's compiler check alone for each compiler of a table, as
# CMake would identify it, and expects GCC and Clang through and the rest
# refused with the message that names what is supported.
set(cases
    "GNU||accepted"
    "Clang||accepted"
    "Clang|GNU|accepted"
    "MSVC|MSVC|refused"
    "MSVC||refused"
    "Clang|MSVC|refused"
    "IntelLLVM||refused"
    "AppleClang||refused")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 id)
    list(GET entry 1 frontend)
    list(GET entry 2 expected)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DCMAKE_CXX_COMPILER_ID=${id}" "-DCMAKE_CXX_COMPILER_FRONTEND_VARIANT=${frontend}"
                -P "${CHECK}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(expected STREQUAL "accepted" AND NOT result EQUAL 0)
        message(FATAL_ERROR "${id} (${frontend}) was refused:\n${output}")
    endif()
    if(expected STREQUAL "refused")
        if(result EQUAL 0)
            message(FATAL_ERROR "${id} (${frontend}) was accepted")
        endif()
        string(REGEX REPLACE "[ \n]+" " " output "${output}")
        if(NOT output MATCHES "basel builds with GCC or Clang only .* MinGW-w64's GCC, or Clang for MinGW")
            message(FATAL_ERROR "${id} (${frontend}) was refused without naming what is supported:\n${output}")
        endif()
    endif()
    message(STATUS "${id} (${frontend}): ${expected}")
endforeach()
