# Run by cpack after each generator, after the SBOMs: the workflow's packages
# get the record of what they were built with beside them once all are
# made (buildinfo.py): those made before in the package folder, this
# generator's still where it made them.
execute_process(COMMAND "${BASEL_PYTHON}" "${BASEL_BUILDINFO}" "${BASEL_PACKAGE_FACTS}" "${CPACK_PACKAGE_DIRECTORY}"
                        ${CPACK_PACKAGE_FILES} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot write the .buildinfo of the packages in ${CPACK_PACKAGE_DIRECTORY}")
endif()
