# Settings shared by every target of ours; third-party code keeps its own.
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
              # a format string that is not a literal is refused in every build
              -Wformat
              -Werror=format-security
              # valgrind 3.19 cannot read the DWARF 5 that clang 14 writes by default
              $<$<AND:$<CXX_COMPILER_ID:Clang>,$<CONFIG:Debug,RelWithDebInfo>>:-gdwarf-4>)
# The linker's warnings count as the compiler's do.
target_link_options(basel_common INTERFACE $<$<BOOL:${BASEL_WARNINGS_AS_ERRORS}>:LINKER:--fatal-warnings>)

if(BASEL_HARDEN)
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection BASEL_STACK_CLASH_PROTECTION)
    target_compile_options(
        basel_common
        INTERFACE -fPIE
                  -fstack-protector-strong
                  # frames and alloca() probed page by page, so that no allocation leaps the
                  # guard page below the stack into another mapping; GCC 12 probes only the
                  # dynamic ones on RISC-V
                  $<$<BOOL:${BASEL_STACK_CLASH_PROTECTION}>:-fstack-clash-protection>
                  # fortified calls need the optimiser; at -O0 it only warns. Undefined
                  # first, since some toolchains already define it to another level
                  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                  $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

# The Windows programs have no BASEL_HARDEN: ASLR and DEP come from the link
# (BaselLinking.cmake), and the stack protector from here, in every build.
# The link brings GCC's libssp, whose __stack_chk_fail ends the program and
# which seeds the canary from the system's random numbers.
if(WIN32)
    target_compile_options(basel_common INTERFACE -fstack-protector-strong)
    target_link_options(basel_common INTERFACE -fstack-protector-strong)
endif()

if(BASEL_SANITIZE)
    set(sanitizers -fsanitize=address,undefined,float-divide-by-zero,float-cast-overflow)
    target_compile_options(
        basel_common
        INTERFACE ${sanitizers}
                  # a finding fails the run instead of scrolling past
                  -fno-sanitize-recover=all
                  -fno-omit-frame-pointer)
    target_link_options(basel_common INTERFACE ${sanitizers})
endif()

# basel_processor_name(VARIABLE PROCESSOR=NAME...): VARIABLE becomes the NAME
# its table gives the target's processor, and is left alone for one it lacks.
function(basel_processor_name variable)
    foreach(pair IN LISTS ARGN)
        if(pair MATCHES "^([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_SYSTEM_PROCESSOR)
            set(${variable} "${CMAKE_MATCH_2}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# A preset that checks with clang-tidy says so before the first compile, not
# at each one, when the tool is missing.
if(CMAKE_CXX_CLANG_TIDY)
    list(GET CMAKE_CXX_CLANG_TIDY 0 tidy)
    find_program(BASEL_CLANG_TIDY "${tidy}")
    if(NOT BASEL_CLANG_TIDY)
        message(FATAL_ERROR "this build checks its code with ${tidy}, which is missing: install Debian's "
                            "clang-tidy, or configure with -DCMAKE_CXX_CLANG_TIDY= to build unchecked")
    endif()
endif()
