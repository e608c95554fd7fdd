// The two lookup textures of SMAA's blending-weight pass, computed from the
// algorithm's area and search models:
//  - AreaTex (160 x 560, two bytes a texel): for a line of edges, the share
//    of the pixel's area that lies across the revectorised silhouette line,
//    given the distances to both ends and the crossing edges found there.
//    Columns 0-79 hold the orthogonal lines (a 5 x 5 grid of 16 x 16 cells,
//    cell = crossing-edge code of each end, texel i = distance i * i), columns
//    80-159 the diagonal lines (a 4 x 4 grid of 20 x 20 cells, texel i =
//    distance i). Rows 0-79 are the single-sample subtexture; the six below
//    it belong to SMAA's multisample and temporal modes, which this program
//    does not run, and stay zero.
//  - SearchTex (64 x 16, one byte a texel): how many pixels of the last pair
//    fetched by a line-end search still belong to the line, from the value a
//    bilinear fetch between four edges gives.
// render/tools/make_smaa_textures writes them to render/smaa/, where the
// renderer embeds them; a test regenerates and compares.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::render::smaa {

constexpr int kAreaTexWidth = 160;
constexpr int kAreaTexHeight = 560;
constexpr int kAreaTexBytes = kAreaTexWidth * kAreaTexHeight * 2;
constexpr int kSearchTexWidth = 64;
constexpr int kSearchTexHeight = 16;
constexpr int kSearchTexBytes = kSearchTexWidth * kSearchTexHeight;
constexpr int kOrthoCell = 16;
constexpr int kDiagCell = 20;

// Share of a pixel across the silhouette line: `first` is the part on the
// pixel's own side of its edge (the pixel takes that much of the colour
// across), `second` the part of the neighbour across the edge.
struct Coverage {
  double first = 0.0;
  double second = 0.0;
};

// A line of orthogonal edges; `left` and `right` are the distances in pixels
// from the pixel to the line's ends, `left_end` and `right_end` the crossing
// edge codes found at the ends: 0 none, 1 on the far side of the edge line, 3
// on the pixel's side, 4 both (the values of a fetch a quarter pixel towards
// the far side, times four).
Coverage OrthogonalCoverage(int left_end, int right_end, int left, int right);

// A diagonal line of `left + right + 1` pixels, the pixel `left` from the
// lower end; each end's code is 2 * (the line turns horizontal there) +
// (the line turns vertical there), with 0 for an end not found.
Coverage DiagonalCoverage(int lower_end, int upper_end, int left, int right);

// Pixels of the last fetched pair that belong to the line (0, 1 or 2), for a
// search towards the left (`rightwards` false) or the right; `crossing` and
// `line` are the fetched values times 32.
int SearchPixels(bool rightwards, int crossing, int line);

std::vector<uint8_t> BuildAreaTexture();
std::vector<uint8_t> BuildSearchTexture();

}  // namespace tavo::render::smaa
