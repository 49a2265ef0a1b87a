# The one timestamp a release carries: SOURCE_DATE_EPOCH when the builder
# sets it, otherwise the time of the commit being built, so that two builds
# of one commit give the same bytes whenever and wherever they run.
set(BASEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(BASEL_SOURCE_DATE_EPOCH STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE BASEL_SOURCE_DATE_EPOCH
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
endif()
# The commit being built, which the notices and SBOMs name so that a user
# can rebuild the program from it, and its author, who answers for the
# packages when the release names no maintainer.
set(BASEL_SOURCE_COMMIT "")
set(BASEL_SOURCE_AUTHOR "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE BASEL_SOURCE_COMMIT
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" log -1 "--format=%an <%ae>"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE BASEL_SOURCE_AUTHOR
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    # a new commit must reach all of these without a manual reconfigure
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE git_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    if(EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
endif()
if(NOT BASEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(WARNING "neither SOURCE_DATE_EPOCH nor a git commit gives a timestamp: "
                    "the packages will carry the build's own times and will not be reproducible")
    set(BASEL_SOURCE_DATE_EPOCH "")
endif()
