# `cmake --install` puts the program, its manual page, README, changelog and
# licence where the platform expects them; CPack wraps that in what users of
# the platform take: a .zip on Windows, a .tar.gz and a .deb elsewhere.
#
# Every file a package holds is installed by basel_package_file() alone, which
# also writes it, as "<component> <path under the prefix>", into
# package-contents.txt in the build directory: the install test, the Debian
# package's test and CI expect exactly what that file lists. A plain install
# and the archives hold the basel and archive components; the .deb holds the
# basel and debian components, since its copyright file says what the
# archive component's licence files say.
set(BASEL_PACKAGE_CONTENTS "${PROJECT_BINARY_DIR}/package-contents.txt")

# basel_package_file(COMPONENT DESTINATION FILE_OR_TARGET [RENAME NAME] [EXCLUDE_FROM_ALL])
function(basel_package_file component destination file)
    cmake_parse_arguments(PARSE_ARGV 3 arg "EXCLUDE_FROM_ALL" "RENAME" "")
    set(exclude "")
    if(arg_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()
    if(TARGET "${file}")
        install(TARGETS "${file}" RUNTIME DESTINATION "${destination}" COMPONENT "${component}" ${exclude})
        get_target_property(output_name "${file}" OUTPUT_NAME)
        if(NOT output_name)
            set(output_name "${file}")
        endif()
        set(name "${output_name}${CMAKE_EXECUTABLE_SUFFIX}")
    else()
        get_filename_component(name "${file}" NAME)
        set(rename "")
        if(arg_RENAME)
            set(name "${arg_RENAME}")
            set(rename RENAME "${arg_RENAME}")
        endif()
        install(FILES "${file}" DESTINATION "${destination}" ${rename} COMPONENT "${component}" ${exclude})
    endif()
    # as the package lists it: ./basel.exe is basel.exe
    cmake_path(SET path NORMALIZE "${destination}/${name}")
    set_property(GLOBAL APPEND_STRING PROPERTY BASEL_PACKAGE_CONTENTS "${component} ${path}\n")
endfunction()

# The release's settings, addresses and who makes it, which no build makes
# up: where one is unset, the fields that would carry it are left out. The
# presets take each from the environment variable of its name.
set(BASEL_HOMEPAGE "$ENV{BASEL_HOMEPAGE}" CACHE STRING
    "The project's address: the .deb's Homepage, the RPM's URL, the shipped README")
set(BASEL_BUG_URL "$ENV{BASEL_BUG_URL}" CACHE STRING
    "Where bugs are reported: the manual page's REPORTING BUGS, the shipped README")
set(BASEL_MAINTAINER "$ENV{BASEL_MAINTAINER}" CACHE STRING
    "Who makes the release, as Name <email>: the .deb's Maintainer, the RPM's Packager, the shipped README")
# Debian requires a maintainer, so without the setting the .deb names the
# author of the commit it was built from; with neither, cpack refuses it.
set(BASEL_DEBIAN_MAINTAINER "${BASEL_MAINTAINER}")
if(NOT BASEL_DEBIAN_MAINTAINER)
    set(BASEL_DEBIAN_MAINTAINER "${BASEL_SOURCE_AUTHOR}")
endif()
set(BASEL_MAN_REPORTING_BUGS "")
if(BASEL_BUG_URL)
    set(BASEL_MAN_REPORTING_BUGS ".SH REPORTING BUGS\nReport bugs at\n.UR ${BASEL_BUG_URL}\n.UE .\n")
endif()

# The README a package ships links to the licence under the name that
# package gives it (NAME), and to the documents under doc/, which ship
# beside it, so that no link of it leads nowhere where it lands; it ends
# with the release's addresses and maker, where they are set.
# basel_package_readme(COMPONENT DESTINATION NAME [EXCLUDE_FROM_ALL])
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
function(basel_package_readme component destination licence)
    file(READ "${PROJECT_SOURCE_DIR}/README.md" text)
    string(REPLACE "[LICENSE](LICENSE)" "[${licence}](${licence})" text "${text}")
    # and the release's notes: the settings it was made with, where set
    set(notes "")
    if(BASEL_HOMEPAGE)
        list(APPEND notes "- The project: <${BASEL_HOMEPAGE}>")
    endif()
    if(BASEL_BUG_URL)
        list(APPEND notes "- Report bugs at <${BASEL_BUG_URL}>")
    endif()
    if(BASEL_MAINTAINER)
        list(APPEND notes "- Made by `${BASEL_MAINTAINER}`")
    endif()
    if(notes)
        string(JOIN "\n" notes ${notes})
        string(APPEND text "\n## This release\n\nbasel ${PROJECT_VERSION}:\n\n${notes}\n")
    endif()
    # written only when it changes, so that an install copies it only then;
    # the text is taken as it is, @ and all
    set(readme "${PROJECT_BINARY_DIR}/readme/${component}/README.md")
    set(written "")
    if(EXISTS "${readme}")
        file(READ "${readme}" written)
    endif()
    if(NOT written STREQUAL text)
        file(WRITE "${readme}" "${text}")
    endif()
    basel_package_file(${component} "${destination}" "${readme}" ${ARGN})
endfunction()
set(documents development.md performance.md release.md windows.md)
# The commit each package was built from, beside its README, for rebuilding it.
set(commit_file "")
if(BASEL_SOURCE_COMMIT)
    set(commit_file "${PROJECT_BINARY_DIR}/COMMIT.txt")
    file(CONFIGURE OUTPUT "${commit_file}" CONTENT "${BASEL_SOURCE_COMMIT}\n")
endif()

if(WIN32)
    # As Windows users expect a program's folder: the program at its top, its
    # documents beside it, each with an extension Windows opens.
    basel_package_file(basel . basel)
    basel_package_readme(basel . LICENSE.txt)
    foreach(file "${PROJECT_SOURCE_DIR}/CHANGELOG.md" ${commit_file})
        basel_package_file(basel . "${file}")
    endforeach()
    foreach(document IN LISTS documents)
        basel_package_file(basel doc "${PROJECT_SOURCE_DIR}/doc/${document}")
    endforeach()
    basel_package_file(archive . "${PROJECT_SOURCE_DIR}/LICENSE" RENAME LICENSE.txt)
else()
    basel_package_file(basel "${CMAKE_INSTALL_BINDIR}" basel)
    foreach(file "${PROJECT_SOURCE_DIR}/CHANGELOG.md" ${commit_file})
        basel_package_file(basel "${CMAKE_INSTALL_DOCDIR}" "${file}")
    endforeach()
    foreach(document IN LISTS documents)
        basel_package_file(basel "${CMAKE_INSTALL_DOCDIR}/doc" "${PROJECT_SOURCE_DIR}/doc/${document}")
    endforeach()
    # the archives' README links to LICENSE; the .deb's to its copyright file
    basel_package_readme(archive "${CMAKE_INSTALL_DOCDIR}" LICENSE)
    basel_package_readme(debian "${CMAKE_INSTALL_DOCDIR}" copyright EXCLUDE_FROM_ALL)
    basel_package_file(archive "${CMAKE_INSTALL_DOCDIR}" "${PROJECT_SOURCE_DIR}/LICENSE")
endif()

# What the program embeds, and the notices each package owes for it: the
# program's link writes a map, and packaging/embedded.py looks up each file
# in it with dpkg-query. The archives ship the notices in a licenses folder
# beside LICENSE; the .deb states them in its copyright file instead.
find_program(BASEL_DPKG_QUERY dpkg-query)
set(BASEL_EMBEDDED "${PROJECT_BINARY_DIR}/embedded/$<CONFIG>")
# lld's map of a Windows program names each archive member without its
# archive, so it cannot tell whose the member is: Clang's Windows program is
# tested, not shipped.
set(BASEL_MAP_NAMES_ARCHIVES TRUE)
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(BASEL_MAP_NAMES_ARCHIVES FALSE)
endif()
if(BASEL_MAP_NAMES_ARCHIVES AND BASEL_DPKG_QUERY AND BASEL_PYTHON)
    if(WIN32)
        set(notices NOTICE.txt mingw-w64.txt gcc.txt GPL-3.txt)
    else()
        set(notices NOTICE.txt glibc.txt gcc.txt GPL-3.txt LGPL-2.1.txt)
    endif()
    # the map's folder, for each configuration, before the link writes it
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
        file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/embedded/${config}")
    endforeach()
    set(map "${BASEL_EMBEDDED}/basel.map")
    set(why_args "")
    set(linker "${CMAKE_LINKER}")
    target_link_options(basel PRIVATE "LINKER:-Map=${map}")
    if(BASEL_STARTUP_LAYOUT)
        # lld's map does not say why it took each archive member; this does
        target_link_options(basel PRIVATE "LINKER:--why-extract=${BASEL_EMBEDDED}/basel.why")
        set(why_args --why-extract "${BASEL_EMBEDDED}/basel.why")
        set(linker "${BASEL_LLD}")
    endif()
    set(root_args "")
    if(BASEL_SYSROOT)
        set(root_args --root "${BASEL_SYSROOT}")
    endif()
    list(TRANSFORM notices PREPEND "${BASEL_EMBEDDED}/licenses/" OUTPUT_VARIABLE notice_files)
    set(debian_files "")
    if(NOT WIN32)
        set(debian_files "${BASEL_EMBEDDED}/copyright" "${BASEL_EMBEDDED}/control-fields")
    endif()
    add_custom_command(
        OUTPUT "${BASEL_EMBEDDED}/embedded.json" ${notice_files} ${debian_files}
        COMMAND
            "${BASEL_PYTHON}" "${PROJECT_SOURCE_DIR}/packaging/embedded.py" --map "${map}" ${why_args} --build-dir
            "${PROJECT_BINARY_DIR}" ${root_args} --out "${BASEL_EMBEDDED}" --notices ${notices} --copyright
            "${PROJECT_SOURCE_DIR}/packaging/debian/copyright" --system "${CMAKE_SYSTEM_NAME}" --version
            "${PROJECT_VERSION}" --commit "${BASEL_SOURCE_COMMIT}" --compiler "${CMAKE_CXX_COMPILER}" --linker
            "${linker}"
        DEPENDS basel "${PROJECT_SOURCE_DIR}/packaging/embedded.py" "${PROJECT_SOURCE_DIR}/packaging/debian/copyright"
        COMMENT "Finding what basel embeds, and the notices it owes"
        VERBATIM)
    add_custom_target(basel_embedded ALL DEPENDS "${BASEL_EMBEDDED}/embedded.json")
    foreach(file IN LISTS notice_files)
        if(WIN32)
            basel_package_file(archive licenses "${file}")
        else()
            basel_package_file(archive "${CMAKE_INSTALL_DOCDIR}/licenses" "${file}")
        endif()
    endforeach()
    set(BASEL_DEBIAN_COPYRIGHT "${BASEL_EMBEDDED}/copyright")
else()
    message(STATUS "No package can say what this program embeds (it needs GNU ld or lld for ELF, dpkg-query "
                   "and python3): cpack will refuse to make one")
    set(BASEL_DEBIAN_COPYRIGHT "")
endif()

# The Debian changelog must name the version being packaged; its entries
# are signed by the maintainer.
set(debian_changelog "${PROJECT_BINARY_DIR}/changelog")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${debian_changelog}" @ONLY)
file(STRINGS "${debian_changelog}" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^basel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog.in does not start with version ${PROJECT_VERSION}: "
                        "${changelog_head}")
endif()

if(NOT WIN32)
    # Compressed without a name or a timestamp in the gzip header (gzip -n),
    # as Debian asks, so that the bytes depend on the text alone.
    set(docs "${PROJECT_BINARY_DIR}/doc")
    configure_file("${PROJECT_SOURCE_DIR}/doc/basel.1.in" "${docs}/basel.1" @ONLY)
    add_custom_command(
        OUTPUT "${docs}/basel.1.gz" "${docs}/changelog.gz"
        COMMAND gzip -9nc "${docs}/basel.1" > "${docs}/basel.1.gz"
        COMMAND gzip -9nc "${debian_changelog}" > "${docs}/changelog.gz"
        DEPENDS "${docs}/basel.1" "${debian_changelog}"
        COMMENT "Compressing the manual page and the changelog")
    add_custom_target(basel_docs ALL DEPENDS "${docs}/basel.1.gz" "${docs}/changelog.gz")
    basel_package_file(basel "${CMAKE_INSTALL_MANDIR}/man1" "${docs}/basel.1.gz")

    # What only the Debian package holds; a plain install leaves it out.
    foreach(file "${docs}/changelog.gz" ${BASEL_DEBIAN_COPYRIGHT})
        basel_package_file(debian "${CMAKE_INSTALL_DOCDIR}" "${file}" EXCLUDE_FROM_ALL)
    endforeach()
    # The tags lintian misreads depend on how the program is linked; only a
    # static one is packaged.
    if(BASEL_LINKING MATCHES "^static")
        basel_package_file(debian "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
                           "${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides.${BASEL_LINKING}" RENAME basel
                           EXCLUDE_FROM_ALL)
    endif()
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME "windows-${BASEL_WINDOWS_MACHINE}")
else()
    set(CPACK_GENERATOR TGZ DEB RPM)
    set(CPACK_SYSTEM_NAME "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_PACKAGE_VENDOR "the basel authors")
set(CPACK_PACKAGE_CONTACT "${BASEL_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "partial sum of the reciprocal squares, by recursion")
# Lines of at most 80 characters, as Debian's package descriptions keep them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "basel adds up 1/1^2 + 1/2^2 + ... + 1/9998^2, the partial sum of the series"
       "whose limit is pi^2/6, and prints it with six significant digits: 1.64483."
       "The sum comes from a recursion of one call per term, 9999 calls deep, in"
       "plain IEEE 754 binary64 arithmetic, so every build on every platform gives"
       "the same value, bit for bit. The program takes no input.")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Directories as Debian and tar users expect them, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# basel_processor_name(VARIABLE PROCESSOR=NAME...): VARIABLE becomes the NAME
# its table gives the target's processor, and is left alone for one it lacks.
function(basel_processor_name variable)
    foreach(pair IN LISTS ARGN)
        if(pair MATCHES "^([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_SYSTEM_PROCESSOR)
            set(${variable} "${CMAKE_MATCH_2}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's name for the target, not the building host's.
basel_processor_name(CPACK_DEBIAN_PACKAGE_ARCHITECTURE x86_64=amd64 i686=i386 aarch64=arm64 armv7l=armhf
                     riscv64=riscv64 ppc64le=ppc64el s390x=s390x)
if(BASEL_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BASEL_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# statically linked: it depends on no shared library
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

# The RPM, named as Fedora names the target's architecture.
basel_processor_name(CPACK_RPM_PACKAGE_ARCHITECTURE x86_64=x86_64 i686=i686 aarch64=aarch64 armv7l=armv7hl
                     riscv64=riscv64 ppc64le=ppc64le s390x=s390x)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_SUMMARY "Partial sum of the reciprocal squares, by recursion")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# ours, and what the static program embeds (licenses/NOTICE.txt)
set(CPACK_RPM_PACKAGE_LICENSE "MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1")
set(CPACK_RPM_PACKAGE_VENDOR "the basel authors")
if(BASEL_HOMEPAGE)
    set(CPACK_RPM_PACKAGE_URL "${BASEL_HOMEPAGE}")
endif()
# static: it requires no library, and provides none
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
# folders the system owns
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/doc)
# The program as the .deb has it, already stripped: none of rpmbuild's own
# steps after the install (strip, build-id links, man page recompression).
# Build time and file times from SOURCE_DATE_EPOCH, and no build host: in
# their place every file gets that time, which clamping alone gives only to
# files newer than it, and a build folder may hold older ones.
set(rpm_defines
    "%define __os_install_post test -z $SOURCE_DATE_EPOCH || find %{buildroot} -exec touch -h -d @$SOURCE_DATE_EPOCH {} +"
    "%define _build_id_links none" "%define _buildhost reproducible"
                "%define use_source_date_epoch_as_buildtime 1" "%define clamp_mtime_to_source_date_epoch 1")
if(BASEL_MAINTAINER)
    list(APPEND rpm_defines "%define packager ${BASEL_MAINTAINER}")
endif()
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE ${rpm_defines})
# The RPM changelog: the Debian changelog's newest entry, in RPM's form.
file(STRINGS "${debian_changelog}" debian_changes)
set(rpm_changes "")
set(rpm_date "")
foreach(line IN LISTS debian_changes)
    if(line MATCHES "^  \\* (.*)$")
        string(APPEND rpm_changes "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$")
        string(APPEND rpm_changes "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- .*  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        set(rpm_date "${CMAKE_MATCH_1} ${CMAKE_MATCH_3} ${CMAKE_MATCH_2} ${CMAKE_MATCH_4}")
        break()
    endif()
endforeach()
file(WRITE "${PROJECT_BINARY_DIR}/rpm-changelog"
     "* ${rpm_date} ${CPACK_RPM_PACKAGE_VENDOR} - ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}\n${rpm_changes}")
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/rpm-changelog")

# CPack records the builder as the archives' owner; they are rewritten as
# root's so that anyone's build gives the same bytes.
set(BASEL_NORMALIZE_ARCHIVE "${PROJECT_SOURCE_DIR}/packaging/normalize_archive.py")
set(BASEL_SBOM "${PROJECT_SOURCE_DIR}/packaging/sbom.py")
if(WIN32)
    set(BASEL_PROGRAM_IN_PACKAGE basel.exe)
else()
    set(BASEL_PROGRAM_IN_PACKAGE "${CMAKE_INSTALL_BINDIR}/basel")
endif()
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/BaselArchiveOwner.cmake"
                             "${PROJECT_SOURCE_DIR}/cmake/BaselSbom.cmake")

# Read by cpack itself, per generator: it sets the timestamp and the
# components that generator packages.
configure_file("${PROJECT_SOURCE_DIR}/cmake/BaselCPackOptions.cmake.in"
               "${PROJECT_BINARY_DIR}/BaselCPackOptions.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/BaselCPackOptions.cmake")

get_property(contents GLOBAL PROPERTY BASEL_PACKAGE_CONTENTS)
file(CONFIGURE OUTPUT "${BASEL_PACKAGE_CONTENTS}"
     CONTENT "# What each package component installs, as a path under the prefix; written by the build\n${contents}")

include(CPack)
