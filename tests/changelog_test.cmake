# The newest entry of CHANGELOG.md must be VERSION, and so must the Debian
# changelog's.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" releases REGEX "^## \\[")
list(GET releases 0 newest)
if(NOT newest MATCHES "^## \\[([^]]+)\\]")
    message(FATAL_ERROR "CHANGELOG.md has no release heading: ${newest}")
endif()
set(changelog_version "${CMAKE_MATCH_1}")
file(STRINGS "${SOURCE_DIR}/packaging/debian/changelog.in" debian_head LIMIT_COUNT 1)
if(NOT debian_head MATCHES "^basel \\(([^)]+)\\)")
    message(FATAL_ERROR "the Debian changelog does not start with a version: ${debian_head}")
endif()
set(debian_version "${CMAKE_MATCH_1}")
if(NOT changelog_version STREQUAL VERSION OR NOT debian_version STREQUAL VERSION)
    message(FATAL_ERROR "the project is ${VERSION}, CHANGELOG.md's newest entry ${changelog_version}, "
                        "the Debian changelog's ${debian_version}")
endif()
message(STATUS "CHANGELOG.md, the Debian changelog and the project all say ${VERSION}")
