# The one timestamp a release carries: SOURCE_DATE_EPOCH when the builder
# sets it, otherwise the time of the commit being built, so that two builds
# of one commit give the same bytes whenever and wherever they run. The
# commit itself, which the notices and SBOMs name so that a user can rebuild
# the program from it, and its author, who answers for the packages when the
# release names no maintainer.
set(BASEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(BASEL_SOURCE_COMMIT "")
set(BASEL_SOURCE_AUTHOR "")
set(commit_time "")

# git's word counts only where the source tree is a checkout's top: a source
# archive unpacked inside some other checkout is not that checkout's commit.
find_package(Git QUIET)
set(git_top "")
if(GIT_FOUND)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE git_top
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
endif()
# git names the top by its real path; the source may be reached through a link
file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
if(git_top AND git_top STREQUAL source_top)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" log -1 "--format=%H %ct %an <%ae>"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE head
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
else()
    # a source archive made by `git archive`, which writes them into this file
    file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/source-commit.txt" head LIMIT_COUNT 1)
endif()
if(head MATCHES "^([0-9a-f]+) ([0-9]+) (.+)$")
    set(BASEL_SOURCE_COMMIT "${CMAKE_MATCH_1}")
    set(commit_time "${CMAKE_MATCH_2}")
    set(BASEL_SOURCE_AUTHOR "${CMAKE_MATCH_3}")
endif()
if(BASEL_SOURCE_DATE_EPOCH STREQUAL "")
    set(BASEL_SOURCE_DATE_EPOCH "${commit_time}")
endif()
# Without one, the packages carry the build's own times: cpack says so
# (cpack-options.cmake.in), as it concerns only one who packages.
if(NOT BASEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(BASEL_SOURCE_DATE_EPOCH "")
endif()
