# Run by cpack after each generator, before the checksums: the archives it
# made record no one's uid, gid or time zone but root's and UTC's, hold their
# entries in an order no file system chooses, and the .deb's ar members have
# one mode whatever the builder's umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
        if(NOT BASEL_PYTHON)
            message(FATAL_ERROR "python3 is needed to record the archive's owner as root: ${package}")
        endif()
        execute_process(COMMAND "${BASEL_PYTHON}" "${BASEL_NORMALIZE_ARCHIVE}" "${package}"
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "cannot normalize ${package}")
        endif()
    endif()
endforeach()
