# Compiler flags every target gets. The translated game code reproduces the
# console's single-precision float results bit for bit, so the compiler must
# never contract a*b+c into an FMA, never reassociate, and use SSE arithmetic.
add_compile_options(
  -ffp-contract=off
  -fno-fast-math
  -fno-finite-math-only
  -msse2
  -mfpmath=sse
  -mno-fma
  -Wall -Wextra -Wno-unused-parameter
  # Vulkan structures are filled with designated initializers that leave
  # the rest (pNext and friends) zero on purpose.
  -Wno-missing-field-initializers
)

# Windows: <windows.h> without its rarely used parts and without the min and
# max macros that break std::min and std::max, wherever it is included.
if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# LLVM's linker where the system has it (Linux trees): a test tree links some
# seventy programs against the same large static libraries, and it links each
# in about half the time of the default one.
if(NOT WIN32)
  find_program(CORVANEL_LLD ld.lld)
  if(CORVANEL_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# LLVM's linker for MinGW has --whole-archive but not --push-state, which
# CMake's whole-archive linking uses there.
if(WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")
endif()

# Files that change the host's floating-point environment at run time (flush to
# zero, rounding mode) must not have float work folded or moved across it.
function(corvanel_rounding_math)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-frounding-math")
endfunction()

# The sanitizer tree (scripts/test.sh): AddressSanitizer (with leak detection)
# and UndefinedBehaviorSanitizer over everything the project compiles; the
# first report ends the process (no recovery), so a test that triggers one
# fails. With the fuzzers also built, every library carries libFuzzer's
# coverage instrumentation so the fuzz targets can be guided by it.
option(CORVANEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (needs clang)" OFF)
if(CORVANEL_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANEL_SANITIZE needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CORVANEL_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# Shared libraries in the test tree: the translated game code and the
# libraries below it (platform, disc, guest, audio, ps2lib, gs) are linked as
# shared libraries where the tests are built on Linux, so that an edit of one
# of them relinks that library alone: statically linked, each of some forty
# test programs, benchmarks and programs linked the game code again (about
# 12 s of links on four cores for an edit of one game file). The programs
# and tests do not relink when only a shared library changed (its
# interface lives in the headers they compile against). The program of
# scripts/run.sh, a tree without the tests, the sanitizer tree and the
# Windows tree keep static libraries. -fno-semantic-interposition: calls
# within a library go straight to its own functions, as in a static link
# (nothing in the project replaces another library's function).
option(CORVANEL_SHARED_LIBRARIES "Link the game code and the libraries below it as shared libraries in a Linux tree with the tests" ON)
set(CORVANEL_LIBRARY_TYPE STATIC)
if(CORVANEL_SHARED_LIBRARIES AND CORVANEL_BUILD_TESTS AND NOT WIN32 AND NOT CORVANEL_SANITIZE)
  set(CORVANEL_LIBRARY_TYPE SHARED)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
  add_compile_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:-fno-semantic-interposition>")
endif()

# Unity builds: a library's files compiled in batches of eight, one compiler
# run a batch. Most of a host-side file's compile time goes to the headers it
# shares with its neighbours (Vulkan, SDL, the standard library, their debug
# information), so a batch takes about half the time of its files one by one.
# Files listed in SKIP stay on their own: files whose file-local names
# (anonymous namespaces) match another file's in the same library, and files
# that set macros or code-generation attributes for themselves. Files with
# compile options or definitions of their own are never batched. The GS
# library's core files are not batched either: batched, they take the
# optimiser far longer than one by one.
# The translated game code is batched too, but not by position: its files
# have many small file-local helpers whose names recur across files with
# other signatures (Word, F32, Bytes), and in a batch they would merge into
# one overload set, so a call could silently pick another file's helper.
# corvanel_unity_build with SCAN_ROOT (CorvanelUnityGroups.cmake) chooses its
# batches at configure time instead, eight files at most, so that no file's
# compile sees a name another file of its batch declares for itself
# (anonymous namespaces, statics, constants, types, aliases,
# using-declarations, enumerators) or brings in through a header the file
# does not include, where the file uses that name unqualified. A file whose effect reaches past
# its end (a namespace-scope `using namespace`, a macro it does not undefine,
# a pragma, an operator overload at namespace scope) or that the scan cannot
# read stays on its own. A file added later is placed at the next configure
# (the area lists are configure dependencies); a changed file is checked by
# the build before anything compiles, which configures again when the change
# moves a file to another batch (with Ninja; other generators configure again
# at every change): a clash puts it in another batch, never silently in the
# same one. Batched so, the game code's cold build takes about 30% less
# compiler time.
# Batched too: the test programs of corvanel_add_test (tests/CMakeLists.txt),
# a program's files in one compiler run (up to sixteen), since an unoptimised
# test file spends most of its time on the headers its program's other files
# share (a program of six to eight files builds in half the compiler time or less
# of its files one by one, and in less than in batches of four); each test
# file keeps its file-local names in a namespace named after the file. Turn it
# off (-DCORVANEL_UNITY_BUILD=OFF) for work that rebuilds one file again and
# again.
include(CorvanelUnityGroups)
option(CORVANEL_UNITY_BUILD "Compile the host libraries', the game code's and the test programs' files in batches" ON)
function(corvanel_unity_build target)
  cmake_parse_arguments(U "" "BATCH_SIZE;SCAN_ROOT" "SKIP" ${ARGN})
  if(NOT CORVANEL_UNITY_BUILD)
    return()
  endif()
  if("${U_BATCH_SIZE}" STREQUAL "")
    set(U_BATCH_SIZE 8)
  endif()
  if(U_SCAN_ROOT)
    _corvanel_unity_scanned_groups(${target} "${U_SCAN_ROOT}" ${U_BATCH_SIZE})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH_SIZE})
  if(U_SKIP)
    set_source_files_properties(${U_SKIP} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Precompiled headers: the standard library and project headers that most of a
# target's files include, parsed once per target instead of once per file.
# Header parsing is most of a small file's compile time (about three quarters
# of a typical translated game file's at -O2 with debug information, the
# standard library's <filesystem>, <cmath> and <algorithm> above all). The
# headers only add declarations every file could include itself: a file
# still includes what it uses, so the tree builds the same without them
# (-DCORVANEL_PRECOMPILED_HEADERS=OFF, for checking just that). Clang leaves
# the header's time stamp out of it, so that the compiler cache can share it
# between clones (scripts/common.sh sets the cache's pch sloppiness).
option(CORVANEL_PRECOMPILED_HEADERS "Parse the common headers once per target" ON)
function(corvanel_precompile_headers target)
  if(NOT CORVANEL_PRECOMPILED_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()
