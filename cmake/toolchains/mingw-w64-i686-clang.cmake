# 32-bit x86 Windows console programs with Clang, on MinGW-w64's runtime and
# GCC's libstdc++, run here under Wine.
# Its processor and triplet: its row of cmake/targets.txt.
include("${CMAKE_CURRENT_LIST_DIR}/../BaselTargets.cmake")
basel_toolchain_target()
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${BASEL_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${BASEL_TRIPLET})
# CMake would take llvm-objdump, whose output the image tests do not read
set(CMAKE_OBJDUMP ${BASEL_TRIPLET}-objdump)

# Clang does not look in GCC's -posix directory, where its libstdc++ is;
# it is named by GCC's major version (N-posix), so GCC says where it is.
execute_process(COMMAND ${BASEL_TRIPLET}-gcc-posix -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT IS_ABSOLUTE "${libgcc}")
    message(FATAL_ERROR "${BASEL_TRIPLET}-gcc-posix (Debian's gcc-mingw-w64-i686-posix) cannot say where its "
                        "libraries are")
endif()
cmake_path(GET libgcc PARENT_PATH gcc_directory)
string(JOIN " " CMAKE_CXX_FLAGS_INIT
       "-isystem ${gcc_directory}/include/c++"
       "-isystem ${gcc_directory}/include/c++/${BASEL_TRIPLET}"
       "-isystem ${gcc_directory}/include/c++/backward"
       # as GCC's libstdc++ was built: type_info compared by name, out of line
       "-D__GXX_TYPEINFO_EQUALITY_INLINE=0"
       # Clang passes an empty class by value in no stack slot, GCC in one, so
       # a member function taking one (the C++11 string's
       # _M_construct(..., forward_iterator_tag)) pops a different number of
       # bytes in each compiler's copy, and the linker keeps only one copy for
       # both compilers' callers: the stack ends 4 bytes off. The older string
       # passes its tags to static functions only, whose callers pop.
       "-D_GLIBCXX_USE_CXX11_ABI=0")
# -pthread brings winpthreads in the order the runtime needs. Linked by
# LLVM's lld: GNU ld notes every COMDAT whose copies differ in size, and
# GCC pads the type names of libstdc++ (and its empty string) to 4 bytes
# where Clang does not; the bytes are the same but for the padding, and lld
# takes either copy without a word, as it knows MinGW's GCC pads them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_directory} -pthread")
