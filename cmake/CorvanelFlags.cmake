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
