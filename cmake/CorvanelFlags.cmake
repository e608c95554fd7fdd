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
)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-missing-field-initializers)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Files that change the host's floating-point environment at run time (flush to
# zero, rounding mode) must not have float work folded or moved across it.
function(corvanel_rounding_math)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-frounding-math")
endfunction()
