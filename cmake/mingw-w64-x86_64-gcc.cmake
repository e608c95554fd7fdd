# Cross build for Windows x64 with Debian's mingw-w64 GCC: the Windows
# dependencies (SDL 3, GoogleTest) are built with it by
# scripts/setup-windows.sh; the project itself uses mingw-w64-x86_64.cmake.
# The -posix compilers are named on purpose: the plain x86_64-w64-mingw32-g++
# may be the win32-threads variant, which has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Build tools come from the host; headers, libraries and packages only from
# the target's folders (never /usr/include).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
