// Double-precision reference matrices for tests of the guest's matrix code:
// 4x4 matrices of four columns (element 4c + r, column 3 the translation),
// a x b applying b first, and the single-axis rotations with the columns the
// game's and the VU0 library's routines use. Tests compare single-precision
// results against these.
#pragma once

#include <array>
#include <cmath>

namespace tavo::test::reference {

using Mat = std::array<double, 16>;

inline Mat Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat Mul(const Mat& a, const Mat& b) {
  Mat m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return m;
}

inline Mat RotX(double a) { return {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1}; }
inline Mat RotY(double a) { return {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1}; }
inline Mat RotZ(double a) { return {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
inline Mat Translate(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

}  // namespace tavo::test::reference
