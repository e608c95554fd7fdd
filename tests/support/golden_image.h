// Pictures compared with golden images checked in under tests/ (PNG files,
// 8-bit RGB). A golden image is made by the test itself: run the test with
// CORVANEL_UPDATE_GOLDEN=1 in the environment and it writes the picture it
// drew as the golden file in the source tree (and fails, so that a run that
// only rewrote goldens never counts as a pass); look at the new file before
// committing it. When a picture does not match, the picture drawn is written
// next to the build's tests (<build>/tests/golden-failures/<name>) for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tavo::test {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width x height pixels, top row first
};

// Reads an 8-bit RGB or RGBA PNG (not interlaced, any row filter); alpha is
// 255 for RGB files. False with the reason for anything else.
bool ReadPng(const std::filesystem::path& path, Picture& picture, std::string& error);
// Writes the picture as an 8-bit RGB PNG (alpha dropped), compressed.
bool WritePng(const std::filesystem::path& path, const Picture& picture);

// How far a picture may be from its golden image: a pixel differs when one of
// its colour channels is off by more than `channel`; at most `pixels` pixels
// may differ. Drivers round blending and place primitive edges a little
// differently between versions; a few units and a few edge pixels cover that.
struct GoldenTolerance {
  int channel = 0;
  std::size_t pixels = 0;
};

// Compares `picture` with the golden file (alpha is not compared); see the
// top of this file for CORVANEL_UPDATE_GOLDEN and the failure pictures.
::testing::AssertionResult MatchesGolden(const Picture& picture, const std::filesystem::path& golden,
                                         const GoldenTolerance& tolerance);

// One pixel's colour (alpha left out).
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
Rgb PixelAt(const Picture& picture, int x, int y);

// A pixel of a picture worked out by hand from the drawing rules.
struct HandPixel {
  const char* what;
  int x, y;
  Rgb rgb;
};
// Expects each hand-worked pixel within one unit per channel: the back end
// blends in floating point and may round where the GS truncates, while a
// rule off by one step (a shift, a CLUT entry, a blend factor) is off by far
// more. A picture drawn at `scale` times the view's size is read at the
// centre of each scaled pixel.
void ExpectHandPixels(const Picture& picture, std::span<const HandPixel> pixels, int scale = 1);

}  // namespace tavo::test
