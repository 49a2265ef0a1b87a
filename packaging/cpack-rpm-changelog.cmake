# Run by cpack after each generator: an RPM carries every entry of the
# changelog it was made with. rpmbuild drops a %changelog it cannot read (a
# bad date, say) with an error in its log and still succeeds, so it is read
# back from the package.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.rpm$")
        continue()
    endif()
    find_program(BASEL_RPM rpm)
    if(NOT BASEL_RPM)
        message(FATAL_ERROR "rpm is needed to read back the changelog of ${package}")
    endif()
    file(STRINGS "${CPACK_RPM_CHANGELOG_FILE}" given REGEX "^\\* ")
    list(LENGTH given wanted)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${BASEL_RPM}" -qp --qf "[%{CHANGELOGTIME}\\n]"
                            "${package}" OUTPUT_VARIABLE times RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "rpm cannot read ${package}: ${errors}")
    endif()
    string(REGEX MATCHALL "[0-9]+" times "${times}")
    list(LENGTH times carried)
    if(NOT carried EQUAL wanted)
        # cpack goes on to the next step anyway: nothing is left to be shipped
        file(REMOVE "${package}")
        message(FATAL_ERROR "${package} carries ${carried} changelog entries of the ${wanted} in "
                            "${CPACK_RPM_CHANGELOG_FILE}: rpmbuild dropped them (see its log, "
                            "${CPACK_TOPLEVEL_DIRECTORY}/rpmbuild${CPACK_PACKAGE_NAME}.err)")
    endif()
endforeach()
