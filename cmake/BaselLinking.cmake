# How our executables link; the program and its tests share it.
add_library(basel_executable INTERFACE)
if(BASEL_STATIC)
    # self-contained: nothing to look up at start-up, no runtime DLLs to ship
    target_link_options(basel_executable INTERFACE -static)
endif()
