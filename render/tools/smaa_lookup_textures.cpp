#include "smaa_lookup_textures.h"

#include <algorithm>
#include <cmath>

namespace tavo::render::smaa {

namespace {

// Short U-shaped lines get too little filtering from the plain area, which
// is quadratic in a thin sliver: up to this length the area is raised
// towards sqrt(2a)/2.
constexpr double kSmoothMaxLength = 32.0;

// Area between the segment (x0, y0)-(x1, y1) and the edge line y = 0 inside
// the pixel column [column, column + 1]. The frame has y growing away from the
// pixel: y < 0 is on the pixel's own side of its edge (counted in `first`),
// y > 0 on its neighbour's side (`second`).
Coverage SegmentCoverage(double x0, double y0, double x1, double y1, double column) {
  Coverage c;
  const double a = std::max(column, x0), b = std::min(column + 1.0, x1);
  if (b <= a) return c;
  auto y_at = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
  auto add = [&](double xa, double ya, double xb, double yb) {
    const double area = (ya + yb) * 0.5 * (xb - xa);
    if (area < 0.0) c.first -= area;
    else c.second += area;
  };
  const double ya = y_at(a), yb = y_at(b);
  if ((ya < 0.0 && yb > 0.0) || (ya > 0.0 && yb < 0.0)) {
    const double xm = a + (b - a) * ya / (ya - yb);
    add(a, ya, xm, 0.0);
    add(xm, 0.0, b, yb);
  } else {
    add(a, ya, b, yb);
  }
  return c;
}

double Smooth(double area, double length) {
  const double raised = std::sqrt(area * 2.0) * 0.5;
  const double t = std::clamp(length / kSmoothMaxLength, 0.0, 1.0);
  return raised + (area - raised) * t;
}

// The height at which the silhouette leaves a line end with this crossing
// code: half a pixel towards the side the crossing edge goes; an end with no
// crossing edge, or with one on both sides, gives the line no slope there.
bool EndHeight(int code, double& y) {
  if (code == 3) y = -0.5;
  else if (code == 1) y = 0.5;
  else return false;
  return true;
}

// Integral of (k + 0.5 - x) over [u, v] (the sliver of the line pixel k
// above the diagonal) and of (x - 0.5 - k) (the sliver of the pixel above
// it below the diagonal).
double DiagonalPart(double from, double to, double u, double v, bool upper, int k) {
  const double a = std::max(from, u), b = std::min(to, v);
  if (b <= a) return 0.0;
  auto f = [&](double x) { return upper ? (x - 0.5 - k) * (x - 0.5 - k) * 0.5 : -(k + 0.5 - x) * (k + 0.5 - x) * 0.5; };
  return f(b) - f(a);
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

Coverage OrthogonalCoverage(int left_end, int right_end, int left, int right) {
  // The line runs along y = 0 from x = 0 to x = length; the pixel is the
  // column [left, left + 1]. The silhouette is revectorised from the middle
  // of each crossing edge: towards the middle of the line from one end
  // (L shape), to the middle and back from both ends on one side (U shape),
  // or straight across between ends on opposite sides (Z shape).
  const double length = left + right + 1;
  const double middle = length * 0.5;
  double yl = 0.0, yr = 0.0;
  const bool has_left = EndHeight(left_end, yl), has_right = EndHeight(right_end, yr);
  if (has_left && has_right) {
    if (yl == yr) {
      Coverage a = SegmentCoverage(0.0, yl, middle, 0.0, left);
      Coverage b = SegmentCoverage(middle, 0.0, length, yr, left);
      return {Smooth(a.first, length) + Smooth(b.first, length), Smooth(a.second, length) + Smooth(b.second, length)};
    }
    return SegmentCoverage(0.0, yl, length, yr, left);
  }
  if (has_left) return SegmentCoverage(0.0, yl, middle, 0.0, left);
  if (has_right) return SegmentCoverage(middle, 0.0, length, yr, left);
  return {};
}

Coverage DiagonalCoverage(int lower_end, int upper_end, int left, int right) {
  // Frame with y up: line pixel k is the cell [k, k + 1] x [k - 1, k] with its
  // edges on top and on the left, the pixel above it [k, k + 1] x [k, k + 1].
  // The silhouette runs through the middles of those edges, y = x - 0.5; at
  // the lower end it stops at the middle of the last left edge (x = 0) when
  // the line turns vertical there and of the last top edge (x = 0.5) when it
  // turns horizontal; at the upper end likewise at x = n or x = n - 0.5. An
  // end whose turn is not known gets the mean of both.
  const int n = left + right + 1;
  auto starts = [](int code, double vertical, double horizontal) -> std::vector<double> {
    if (code == 1) return {vertical};
    if (code == 2) return {horizontal};
    return {vertical, horizontal};
  };
  const std::vector<double> from = starts(lower_end, 0.0, 0.5);
  const std::vector<double> to = starts(upper_end, n, n - 0.5);
  Coverage c;
  const int k = left;
  for (double a : from)
    for (double b : to) {
      c.first += DiagonalPart(a, b, k, k + 0.5, false, k);
      c.second += DiagonalPart(a, b, k + 0.5, k + 1.0, true, k);
    }
  const double count = static_cast<double>(from.size() * to.size());
  c.first /= count;
  c.second /= count;
  return c;
}

int SearchPixels(bool rightwards, int crossing, int line) {
  // A fetch a quarter pixel back along the line and an eighth across it
  // weighs the four edges around it 21, 7, 3 and 1 (in 32ths): the near and
  // far pixel of the pair in the line's row, then in the row across.
  auto bit = [](int value, int weight) {
    for (int w : {21, 7, 3, 1}) {
      if (value >= w) {
        if (w == weight) return true;
        value -= w;
      }
    }
    return false;
  };
  const bool near_line = bit(line, 21), far_line = bit(line, 7);
  const bool near_crossing = bit(crossing, 21) || bit(crossing, 3);
  const bool far_crossing = bit(crossing, 7) || bit(crossing, 1);
  if (!rightwards) {
    // Walking left the crossing edges sit on the left of each pixel: one at
    // the near pixel still leaves that pixel on the line.
    if (!near_line) return 0;
    return far_line && !near_crossing ? 2 : 1;
  }
  // Walking right they sit between the pixel and the one before it.
  if (!near_line || near_crossing) return 0;
  return far_line && !far_crossing ? 2 : 1;
}

std::vector<uint8_t> BuildAreaTexture() {
  std::vector<uint8_t> tex(kAreaTexBytes, 0);
  auto put = [&](int x, int y, const Coverage& c) {
    uint8_t* t = &tex[(static_cast<size_t>(y) * kAreaTexWidth + x) * 2];
    t[0] = ToByte(c.first);
    t[1] = ToByte(c.second);
  };
  const int codes[4] = {0, 1, 3, 4};
  for (int e1 : codes)
    for (int e2 : codes)
      for (int j = 0; j < kOrthoCell; ++j)
        for (int i = 0; i < kOrthoCell; ++i)
          put(e1 * kOrthoCell + i, e2 * kOrthoCell + j, OrthogonalCoverage(e1, e2, i * i, j * j));
  for (int c1 = 0; c1 < 4; ++c1)
    for (int c2 = 0; c2 < 4; ++c2)
      for (int j = 0; j < kDiagCell; ++j)
        for (int i = 0; i < kDiagCell; ++i)
          put(80 + c1 * kDiagCell + i, c2 * kDiagCell + j, DiagonalCoverage(c1, c2, i, j));
  return tex;
}

std::vector<uint8_t> BuildSearchTexture() {
  // Laid out for a lookup at (crossing * 32, 32 - line * 32), the right-hand
  // searches 33 columns on; rows for line values below 17/32 (no edge at the
  // near pixel: nothing to add) are left out, so the texture is 64 x 16.
  std::vector<uint8_t> tex(kSearchTexBytes, 0);
  static const int kSums[16] = {0, 1, 3, 4, 7, 8, 10, 11, 21, 22, 24, 25, 28, 29, 31, 32};
  for (int half = 0; half < 2; ++half)
    for (int crossing : kSums)
      for (int line : kSums) {
        const int x = half * 33 + crossing, row = 32 - line;
        if (x >= kSearchTexWidth || row < 0 || row >= kSearchTexHeight) continue;
        tex[static_cast<size_t>(row) * kSearchTexWidth + x] =
            static_cast<uint8_t>(127 * SearchPixels(half == 1, crossing, line));
      }
  return tex;
}

}  // namespace tavo::render::smaa
