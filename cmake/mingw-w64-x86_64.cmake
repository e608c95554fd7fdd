# Cross build for Windows x64: clang for the x86_64-w64-mingw32 target with
# Debian's mingw-w64 headers, its GCC's C++ library (the -posix variant: the
# win32-threads one has no std::thread or std::mutex) and LLVM's linker. Clang
# compiles the test tree's files in about half the time GCC takes and LLVM's
# linker links its programs several times faster than the MinGW one. The
# dependencies are built with the GCC itself (mingw-w64-x86_64-gcc.cmake): the
# flags below keep the two compilers' objects compatible.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANEL_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CORVANEL_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CORVANEL_MINGW_TARGET})
set(CMAKE_RC_COMPILER ${CORVANEL_MINGW_TARGET}-windres)
# The C++ library headers and archives are those of the MinGW GCC.
execute_process(COMMAND ${CORVANEL_MINGW_TARGET}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE CORVANEL_MINGW_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(CORVANEL_MINGW_GCC_DIR "${CORVANEL_MINGW_LIBGCC}" DIRECTORY)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${CORVANEL_MINGW_GCC_DIR}/include/c++
    ${CORVANEL_MINGW_GCC_DIR}/include/c++/${CORVANEL_MINGW_TARGET}
    ${CORVANEL_MINGW_GCC_DIR}/include/c++/backward)
# GCC's MinGW libraries keep thread_local variables in emulated TLS: the C++
# library's own (std::call_once's) must be reached the same way.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
# GCC's C++ library there compares type_info out of line (GCC has no weak
# symbols for this target; clang says it has): match it.
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -D__GXX_TYPEINFO_EQUALITY_INLINE=0")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CORVANEL_MINGW_GCC_DIR}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CORVANEL_MINGW_GCC_DIR}")
# GCC links C++ programs with the threads library by itself; LLVM's linker
# takes a library named before the objects as well as after them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CORVANEL_MINGW_GCC_DIR} -lpthread")
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANEL_MINGW_TARGET})
# Build tools come from the host; headers, libraries and packages only from
# the target's folders (never /usr/include).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
