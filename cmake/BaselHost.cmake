# The machine's Debian release, from its own os-release, for the CMake files
# (cmake/host.sh and packaging/host.py say the same for the scripts):
# BASEL_DEBIAN_VERSION is its major version, 12 or 13, or empty elsewhere.
set(BASEL_DEBIAN_VERSION "")
foreach(os_release IN ITEMS /etc/os-release /usr/lib/os-release)
    if(EXISTS "${os_release}")
        file(STRINGS "${os_release}" BASEL_DEBIAN_VERSION REGEX "^VERSION_ID=")
        string(REGEX MATCH "[0-9]+" BASEL_DEBIAN_VERSION "${BASEL_DEBIAN_VERSION}")
        break()
    endif()
endforeach()
