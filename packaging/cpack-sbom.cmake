# Run by cpack after each generator, after the archives are normalized: each
# package gets its SBOM beside it, where cpack puts the package, made from what
# the build found the program embeds (sbom.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND "${BASEL_PYTHON}" "${BASEL_SBOM}" "${BASEL_PACKAGE_FACTS}" "${package}"
                            "${CPACK_PACKAGE_DIRECTORY}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot write the SBOM of ${package}")
    endif()
endforeach()
