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
// The four sine-series coefficients of the VU0 library (x^9 .. x^3 terms):
// the Taylor coefficients.
void WriteVu0SineCoefficients();
// A least-squares fit over [0, pi/2] instead (error about 1e-7), nudged so
// that the series gives exactly 1.0 at 1.5707964: a rotation by 0 is then
// exactly the identity, which the Taylor coefficients (0.9999960 there, so
// a "zero" rotation turns by about 0.003) do not give.
void WriteFittedVu0SineCoefficients();
// The game's own sine and cosine series (x^3 .. x^17 and x^2 .. x^16 terms,
// read by the model joints' rotations): the Taylor coefficients.
void WriteSeriesCoefficients();
// Everything a camera rotation (RotateMatrixZXY) reads: the maths tables
// with the reentrancy record at `reent_record`, the fitted sine series and
// the angle ranges of each axis (-pi .. pi, wrapped by 2 pi).
void WriteCameraRotationTables(std::uint32_t reent_record);

}  // namespace tavo::test
