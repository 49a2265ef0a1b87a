# IBM Z Linux (s390x, big-endian), cross-compiled; the programs run here under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BASEL_TRIPLET s390x-linux-gnu)
set(BASEL_QEMU qemu-s390x)
# Debian releases this architecture: built against its own libraries
set(BASEL_DEBIAN_LIBRARIES ON)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
