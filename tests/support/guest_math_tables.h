// The tables the guest maths library and the VU0 sine series read from the
// game executable's data, as a test's synthetic stand-ins: the published
// fdlibm single-precision constants and Taylor coefficients for the sine
// series. Tests write them into guest memory before they call the library.
#pragma once

#include <cstdint>

namespace tavo::test {

// The guest maths library's constants and tables, and a C library
// reentrancy record at `reent_record` with errno 0 (0x401D74 points at it).
void WriteGuestMathTables(std::uint32_t reent_record);
// The four sine-series coefficients of the VU0 library (x^9 .. x^3 terms).
void WriteVu0SineCoefficients();

}  // namespace tavo::test
