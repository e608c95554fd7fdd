// The GS draw back end on lavapipe under the validation layer: small GIF
// scenes go through the renderer's packet-list path, are drawn into render
// targets at internal scale 1 and 2, copied into the native render target and
// read back; the pixels are compared with values computed by hand or with the
// CPU side of the GS emulation (its texture decode).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>

#include "gif_builder.h"
#include "gs_local_memory.h"
#include "gpu_fixture.h"
#include "descriptor_pool_limits.h"
#include "gs_renderer.h"
#include "vulkan_context.h"
#include "session_log.h"

namespace tavo::render::test {
namespace gs_draw_gpu_test {
namespace {

using tavo::test::GifBuilder;
using tavo::test::GsFrame;
using tavo::test::GsPrim;
using tavo::test::GsRgbaq;
using tavo::test::GsScissor;
using tavo::test::GsTex0;
using tavo::test::GsTexa;
using tavo::test::GsUv;
using tavo::test::GsXyz;

constexpr uint32_t kSprite = 6;
constexpr uint32_t kTriangle = 3;
constexpr uint32_t kTexTbp = 0x2000;
constexpr uint32_t kClutCbp = 0x3000;

uint64_t Zbuf(uint32_t zbp, uint32_t psm, bool zmsk) {
  return (zbp & 0x1FF) | uint64_t{psm & 0xF} << 24 | (zmsk ? 1ull << 32 : 0);
}
uint64_t GsTest(uint32_t ate, uint32_t atst, uint32_t aref, uint32_t afail, uint32_t zte, uint32_t ztst) {
  return ate | atst << 1 | aref << 4 | afail << 12 | uint64_t{zte} << 16 | uint64_t{ztst} << 17;
}
uint64_t Alpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
  return a | b << 2 | c << 4 | d << 6 | uint64_t{fix} << 32;
}
uint64_t Clamp(uint32_t wms, uint32_t wmt, uint32_t minu, uint32_t maxu, uint32_t minv, uint32_t maxv) {
  return wms | wmt << 2 | minu << 4 | uint64_t{maxu} << 14 | uint64_t{minv} << 24 | uint64_t{maxv} << 34;
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

class GsDrawGpuTest : public RendererGpuTest {
 protected:
  static platform::PresentationSettings AtScale(int scale) {
    platform::PresentationSettings p;
    p.internal_scale = scale;
    p.vsync = false;
    return p;
  }
  // On the program's shared renderer (see OpenShared).
  bool OpenAt(int scale) { return OpenShared(320, 240, AtScale(scale)); }
  // On a renderer of the case's own: for cases that install device hooks,
  // shut it down, count its pipelines or break it on purpose.
  bool OpenOwnAt(int scale) { return Open(320, 240, AtScale(scale)); }

  // The displayed frame buffer: FBP 0, 512 pixels wide, 448 rows drawn, a
  // 24-bit Z buffer at page 0x80 that draws only write when asked.
  static void Begin(GifBuilder& g) {
    g.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegZbuf1, Zbuf(0x80, 1, true)},
                    {gs::kRegTest1, 0},
                    {gs::kRegAlpha1, 0},
                    {gs::kRegXyOffset1, 0},
                    {gs::kRegColclamp, 1}});
  }
  // Plain and fogged sprites of one pipeline key (C = (200, 100, 0), FOGCOL
  // (161, 192, 224), f 128): twenty rounds of both as full frames, enough
  // pixels for a software device to build its specialised copies of the key.
  static uint64_t FogPrim(int fog) { return GsPrim(kSprite, 0, 0, 0, 0, 0, fog); }
  static void PlainAndFoggedFullFrames(GifBuilder& g) {
    g.SetRegisters({{gs::kRegFogcol, 0xE0C0A1}});
    for (int round = 0; round < 20; ++round)
      for (int fog = 0; fog < 2; ++fog) Sprite(g, 0, 0, 512, 448, {200, 100, 0, 128}, FogPrim(fog), 0, 128);
  }
  // FBP 0 with a 32-bit Z buffer at 0x80 of depth 0x1000, drawn in `base`,
  // then FBP 0x40 with a 32-bit Z buffer at 0x120 of depth 0x12340000.
  static void TwoZBuffers(GifBuilder& g, Rgba base) {
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 0, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 0x1000);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x40, 8, 0)}, {gs::kRegZbuf1, Zbuf(0x120, 0, false)}});
    Sprite(g, 0, 0, 512, 448, {1, 2, 3, 128}, GsPrim(kSprite), 0x12340000);
  }
  static void Sprite(GifBuilder& g, int x0, int y0, int x1, int y1, Rgba c, uint64_t prim = GsPrim(kSprite),
                     uint32_t z = 0, uint8_t fog = 0) {
    g.SetRegisters({{gs::kRegPrim, prim},
                    {gs::kRegRgbaq, GsRgbaq(c.r, c.g, c.b, c.a)},
                    {gs::kRegFog, uint64_t{fog} << 56},
                    {gs::kRegXyz2, GsXyz(x0 * 16, y0 * 16, z)},
                    {gs::kRegXyz2, GsXyz(x1 * 16, y1 * 16, z)}});
  }
  static void TexturedSprite(GifBuilder& g, int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1,
                             uint64_t prim = GsPrim(kSprite, 0, 1, 1)) {
    g.SetRegisters({{gs::kRegPrim, prim},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                    {gs::kRegUv, GsUv(u0 * 16, v0 * 16)},
                    {gs::kRegXyz2, GsXyz(x0 * 16, y0 * 16, 0)},
                    {gs::kRegUv, GsUv(u1 * 16, v1 * 16)},
                    {gs::kRegXyz2, GsXyz(x1 * 16, y1 * 16, 0)}});
  }

  // Colours of the four 32 x 32 quadrants QuadrantsFrame draws.
  static constexpr Rgba kQuadrant[4] = {
      {200, 30, 40, 128}, {20, 180, 60, 128}, {30, 60, 220, 128}, {240, 240, 20, 128}};
  // A frame with FBP 0 black and the four quadrants at (0, 0) of FBP `fbp`
  // (FBW 8), kQuadrant[q] at (32 (q & 1), 32 (q >> 1)).
  static GifBuilder QuadrantsFrame(uint32_t fbp) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    g.SetRegisters({{gs::kRegFrame1, GsFrame(fbp, 8, 0)}});
    for (int q = 0; q < 4; ++q)
      Sprite(g, (q & 1) * 32, (q >> 1) * 32, (q & 1) * 32 + 32, (q >> 1) * 32 + 32, kQuadrant[q]);
    return g;
  }

  // A colour for cell (cx, cy) that differs from its neighbours' in every
  // channel, with alpha 0x80 or 0x20 by column.
  static Rgba DistinctCell(int cx, int cy) {
    return Rgba{static_cast<uint8_t>(cx * 33 + 7), static_cast<uint8_t>(cy * 61 + 13),
                static_cast<uint8_t>((cx ^ cy) * 29 + 3), static_cast<uint8_t>(cx & 1 ? 0x80 : 0x20)};
  }
  // Draws cols x rows cells of w x h pixels from (0, 0) of the 32-bit frame
  // buffer at `fbp` (FBW 8), cell (cx, cy) in colour(cx, cy), and writes the
  // same pixels into `memory`.
  static void CellsInto32BitBuffer(GifBuilder& g, gs::GsLocalMemory& memory, uint32_t fbp, int cols, int rows, int w,
                                   int h, const std::function<Rgba(int, int)>& colour) {
    for (int cy = 0; cy < rows; ++cy)
      for (int cx = 0; cx < cols; ++cx) {
        const Rgba c = colour(cx, cy);
        Sprite(g, cx * w, cy * h, cx * w + w, cy * h + h, c);
        for (int y = cy * h; y < cy * h + h; ++y)
          for (int x = cx * w; x < cx * w + w; ++x)
            memory.WritePixel(gs::kPsmCt32, fbp * 32, 8, x, y,
                              c.r | c.g << 8 | c.b << 16 | static_cast<uint32_t>(c.a) << 24);
      }
  }
  // A frame that clears the displayed buffer to black and draws those cells
  // into the buffer at `fbp` (its scissor reaching the last cell row when that
  // lies below row 447).
  void DrawCellBuffer(gs::GsLocalMemory& memory, uint32_t fbp, int cols, int rows, int w, int h,
                      const std::function<Rgba(int, int)>& colour) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    g.SetRegisters({{gs::kRegFrame1, GsFrame(fbp, 8, 0)},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, std::max(447, rows * h - 1))}});
    CellsInto32BitBuffer(g, memory, fbp, cols, rows, w, h, colour);
    Draw(g);
  }

  // Feeds one packet list through the path the game thread's lists take,
  // draws a frame and reads the native render target back.
  void Draw(const GifBuilder& g, std::function<void()> before_draw = nullptr) {
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    std::vector<MarkList> marks;
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);
    if (before_draw) before_draw();
    ASSERT_TRUE(renderer_->DrawFrame());
    ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels_, width_, height_));
    scale_ = renderer_->internal_scale();
    ASSERT_EQ(width_, 512 * scale_);
    ASSERT_EQ(height_, 448 * scale_);
  }
  // The FBPs of the targets the renderer holds, in ascending order.
  std::vector<uint32_t> TargetFbps() {
    std::vector<uint32_t> fbps;
    for (const auto& [key, t] : renderer_->gs_renderer().targets()) fbps.push_back(t.fbp);
    std::sort(fbps.begin(), fbps.end());
    return fbps;
  }

  // The colour of GS pixel (x, y): every scaled pixel it covers must agree
  // (unless the colour is interpolated across it: then its first one).
  uint32_t At(int x, int y, bool uniform = true) {
    uint32_t first = 0;
    for (int j = 0; j < scale_; ++j)
      for (int i = 0; i < scale_; ++i) {
        const uint8_t* p = &pixels_[(static_cast<size_t>(y * scale_ + j) * width_ + x * scale_ + i) * 4];
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
        if (i == 0 && j == 0) first = v;
        else if (uniform && v != first) return 0xFF000000u | first;  // marks a split pixel
      }
    return first;
  }

  // The colour of the last scaled pixel of GS pixel (x, y). Above 1x the
  // scaled pixels of a 1:1 textured sprite sample a quarter texel either side
  // of the GS sample point; the last one lies inside the GS pixel's own texel.
  uint32_t AtLast(int x, int y) {
    const uint8_t* p = &pixels_[(static_cast<size_t>(y * scale_ + scale_ - 1) * width_ + x * scale_ + scale_ - 1) * 4];
    return p[0] | p[1] << 8 | p[2] << 16;
  }

  // Expects the read-back colour of every step-th GS pixel of the w x h
  // rectangle at (0, 0) to be the RGB of the 32-bit pixel `memory` holds
  // there for the displayed buffer (block pointer `bp`, FBW 8); reports the
  // first eight that differ.
  void ExpectPixelsOfMemory(const gs::GsLocalMemory& memory, uint32_t bp, int w, int h, int xstep = 1,
                            int ystep = 1) {
    int bad = 0;
    for (int y = 0; y < h && bad < 8; y += ystep)
      for (int x = 0; x < w && bad < 8; x += xstep) {
        const uint32_t want = memory.ReadPixel(gs::kPsmCt32, bp, 8, x, y) & 0xFFFFFF;
        if (At(x, y) != want) {
          ADD_FAILURE() << x << "," << y << std::hex << ": " << At(x, y) << " vs " << want;
          ++bad;
        }
      }
  }

  // A region of texels and where it was drawn: texel (u0, v0) at GS pixel
  // (x, y), the others beside it 1:1.
  struct TexelRegion {
    int x, y;
    int u0, v0, width, height;
    bool last_sample = false;  // read each GS pixel's last scaled pixel (AtLast), not all of them (At)
  };
  // What one texel must show: its RGB and whether it passes the draw's alpha
  // test; `raw`, the texel's own value, is named in a report unless -1.
  struct TexelWant {
    uint32_t rgb;
    bool passes = true;
    int64_t raw = -1;
  };
  struct TexelCounts {
    int passed = 0, failed = 0;
  };
  // Expects every texel (u, v) of the region, row by row, to show
  // want(u, v); reports the first four that differ and stops there. Counts
  // the texels it went through that pass and that fail the alpha test.
  TexelCounts ExpectTexels(const TexelRegion& r, const std::function<TexelWant(int u, int v)>& want) {
    TexelCounts counts;
    int bad = 0;
    for (int v = r.v0; v < r.v0 + r.height && bad < 4; ++v)
      for (int u = r.u0; u < r.u0 + r.width && bad < 4; ++u) {
        const TexelWant w = want(u, v);
        (w.passes ? counts.passed : counts.failed)++;
        const int x = r.x + u - r.u0, y = r.y + v - r.v0;
        const uint32_t got = r.last_sample ? AtLast(x, y) : At(x, y);
        if (got != w.rgb) {
          ::testing::Message report;
          report << "texel " << u << "," << v << std::hex;
          if (w.raw >= 0) report << " (" << w.raw << ")";
          report << ": " << got << " vs " << w.rgb;
          ADD_FAILURE() << report;
          ++bad;
        }
      }
    return counts;
  }

  std::vector<uint8_t> pixels_;
  int32_t width_ = 0, height_ = 0;
  int scale_ = 1;
};

uint32_t Rgb(Rgba c) { return c.r | c.g << 8 | c.b << 16; }

bool Near(uint32_t a, uint32_t b, int tolerance) {
  if ((a | b) & 0xFF000000u) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((b >> (8 * c)) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The GS blend ((A - B) * C >> 7) + D of colour `cs` over `cd` for one ALPHA
// register value, per colour channel clamped to 0..255, as RGB.
uint32_t GsBlendFormula(uint64_t alpha, Rgba cs, Rgba cd) {
  const uint32_t a = alpha & 3, b = (alpha >> 2) & 3, c = (alpha >> 4) & 3, d = (alpha >> 6) & 3;
  const int fix = static_cast<int>((alpha >> 32) & 0xFF);
  uint32_t out = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const int s = ch == 0 ? cs.r : ch == 1 ? cs.g : cs.b;
    const int t = ch == 0 ? cd.r : ch == 1 ? cd.g : cd.b;
    auto pick = [&](uint32_t sel) { return sel == 0 ? s : sel == 1 ? t : 0; };
    const int factor = c == 0 ? cs.a : c == 1 ? cd.a : fix;
    const int v = std::clamp(((pick(a) - pick(b)) * factor >> 7) + pick(d), 0, 255);
    out |= static_cast<uint32_t>(v) << (8 * ch);
  }
  return out;
}

std::string BlendName(uint64_t alpha) {
  return "ALPHA A" + std::to_string(alpha & 3) + " B" + std::to_string((alpha >> 2) & 3) + " C" +
         std::to_string((alpha >> 4) & 3) + " D" + std::to_string((alpha >> 6) & 3);
}

struct BlendCell {
  uint64_t alpha;
  int x, y;
};

class GsDrawScaleTest : public GsDrawGpuTest, public ::testing::WithParamInterface<int> {
 protected:
  // Draws `cd` over the frame, then one 16x16 sprite of `cs` per ALPHA choice
  // (A, B, C, D below 3, FIX `fix`) that `wanted` accepts, 16 to a row and 32
  // pixels apart, and reads the frame back; returns where each choice went.
  std::vector<BlendCell> DrawBlendCells(Rgba cd, Rgba cs, uint32_t fix,
                                        const std::function<bool(uint32_t a, uint32_t b, uint32_t c, uint64_t alpha)>& wanted) {
    std::vector<BlendCell> cells;
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, cd);
    int n = 0;
    for (uint32_t a = 0; a < 3; ++a)
      for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t d = 0; d < 3; ++d) {
            const uint64_t alpha = Alpha(a, b, c, d, fix);
            if (!wanted(a, b, c, alpha)) continue;
            const int x = (n % 16) * 32, y = (n / 16) * 32;
            ++n;
            cells.push_back({alpha, x, y});
            g.SetRegisters({{gs::kRegAlpha1, alpha}});
            Sprite(g, x, y, x + 16, y + 16, cs, GsPrim(kSprite, 0, 0, 0, 0, 1));
          }
    Draw(g);
    return cells;
  }
};

TEST_P(GsDrawScaleTest, FlatAndGouraudPrimitivesScissorAndFrameMask) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
  Sprite(g, 16, 16, 48, 40, {200, 100, 50, 128});
  // Gouraud triangle with corners red, green, blue.
  g.SetRegisters({{gs::kRegPrim, GsPrim(kTriangle, 1)},
                  {gs::kRegRgbaq, GsRgbaq(255, 0, 0, 128)},
                  {gs::kRegXyz2, GsXyz(100 * 16, 100 * 16, 0)},
                  {gs::kRegRgbaq, GsRgbaq(0, 255, 0, 128)},
                  {gs::kRegXyz2, GsXyz(300 * 16, 100 * 16, 0)},
                  {gs::kRegRgbaq, GsRgbaq(0, 0, 255, 128)},
                  {gs::kRegXyz2, GsXyz(100 * 16, 300 * 16, 0)}});
  // A sprite cut by the scissor to 350..359 x 20..29.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(350, 359, 20, 29)}});
  Sprite(g, 300, 0, 400, 100, {0, 255, 255, 128});
  // Green masked by FBMSK: the background's green stays.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegFrame1, GsFrame(0, 8, 0, 0x0000FF00)}});
  Sprite(g, 420, 10, 440, 30, {250, 250, 250, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF000000)}});
  Sprite(g, 450, 10, 470, 30, {70, 80, 90, 128});
  Draw(g);

  EXPECT_EQ(At(5, 5), 0x1E140Au);
  EXPECT_EQ(At(16, 16), 0x3264C8u);
  EXPECT_EQ(At(47, 39), 0x3264C8u);
  EXPECT_EQ(At(48, 39), 0x1E140Au);
  EXPECT_EQ(At(47, 40), 0x1E140Au);
  // Interior points of the triangle against the barycentric colour.
  for (auto [x, y] : {std::pair{120, 120}, {200, 150}, {150, 220}, {110, 270}}) {
    const double wg = (x - 100) / 200.0, wb = (y - 100) / 200.0, wr = 1.0 - wg - wb;
    const uint32_t want = static_cast<uint32_t>(std::lround(wr * 255)) |
                          static_cast<uint32_t>(std::lround(wg * 255)) << 8 |
                          static_cast<uint32_t>(std::lround(wb * 255)) << 16;
    EXPECT_TRUE(Near(At(x, y, false), want, 3)) << x << "," << y << " " << std::hex << At(x, y, false) << " vs " << want;
  }
  EXPECT_EQ(At(299, 299), 0x1E140Au);  // outside the triangle
  EXPECT_EQ(At(350, 20), 0xFFFF00u);
  EXPECT_EQ(At(359, 29), 0xFFFF00u);
  EXPECT_EQ(At(349, 20), 0x1E140Au);
  EXPECT_EQ(At(360, 20), 0x1E140Au);
  EXPECT_EQ(At(350, 30), 0x1E140Au);
  EXPECT_EQ(At(425, 15), 0xFA14FAu);
  EXPECT_EQ(At(455, 15), 0x5A5046u);
}


// Every texture format, with palettes of both layouts and sizes, decoded on
// the GPU and on the CPU: the drawn texels equal the CPU decode, and the GPU
// decode read back equals it too (decode check mode).
struct TextureCase {
  const char* name;
  uint32_t psm;
  uint32_t upload_psm;
  uint32_t cpsm;
  uint32_t csm;
  uint32_t csa;
};

const TextureCase kTextureCases[] = {
    {"PSMCT32", gs::kPsmCt32, gs::kPsmCt32, 0, 0, 0},
    {"PSMCT24", gs::kPsmCt24, gs::kPsmCt32, 0, 0, 0},
    {"PSMCT16", gs::kPsmCt16, gs::kPsmCt16, 0, 0, 0},
    {"PSMCT16S", gs::kPsmCt16S, gs::kPsmCt16S, 0, 0, 0},
    {"PSMT8 CT32 CLUT", gs::kPsmT8, gs::kPsmT8, gs::kPsmCt32, 0, 0},
    {"PSMT8 CT16 CLUT", gs::kPsmT8, gs::kPsmT8, gs::kPsmCt16, 0, 0},
    {"PSMT8 CT16 CLUT CSM2", gs::kPsmT8, gs::kPsmT8, gs::kPsmCt16, 1, 0},
    {"PSMT4 CT32 CLUT", gs::kPsmT4, gs::kPsmT4, gs::kPsmCt32, 0, 0},
    {"PSMT4 CT16 CLUT CSA 3", gs::kPsmT4, gs::kPsmT4, gs::kPsmCt16, 0, 3},
    {"PSMT4 CT16S CLUT CSM2", gs::kPsmT4, gs::kPsmT4, gs::kPsmCt16S, 1, 0},
    {"PSMT8H", gs::kPsmT8H, gs::kPsmCt32, gs::kPsmCt32, 0, 0},
    {"PSMT4HL", gs::kPsmT4HL, gs::kPsmCt32, gs::kPsmCt32, 0, 0},
    {"PSMT4HH", gs::kPsmT4HH, gs::kPsmCt16, gs::kPsmCt16, 0, 0},
};

uint32_t BitsOf(uint32_t psm) {
  switch (psm) {
    case gs::kPsmCt16:
    case gs::kPsmCt16S:
      return 16;
    case gs::kPsmT8:
      return 8;
    case gs::kPsmT4:
      return 4;
    default:
      return 32;
  }
}

void AddTexture(GifBuilder& g, const TextureCase& c, uint32_t seed) {
  const uint32_t bits = BitsOf(c.upload_psm);
  g.Upload(kTexTbp, 2, c.upload_psm, 0, 0, 64, 64, RandomBytes(64 * 64 * bits / 8, seed));
  const bool paletted = c.psm == gs::kPsmT8 || c.psm == gs::kPsmT4 || c.psm == gs::kPsmT8H ||
                        c.psm == gs::kPsmT4HL || c.psm == gs::kPsmT4HH;
  if (paletted) {
    const uint32_t cbits = c.cpsm == gs::kPsmCt32 ? 32 : 16;
    if (c.csm == 0) {
      g.Upload(kClutCbp, 1, c.cpsm, 0, 0, 16, 16, RandomBytes(256 * cbits / 8, seed + 99));
    } else {
      g.Upload(kClutCbp, 4, c.cpsm, 0, 0, 256, 1, RandomBytes(256 * cbits / 8, seed + 99));
      g.SetRegisters({{gs::kRegTexclut, 4}});
    }
  }
  g.SetRegisters({{gs::kRegTexa, GsTexa(0x40, 1, 0x90)},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kTexTbp, 2, c.psm, 6, 6, 1, 1, kClutCbp, c.cpsm, c.csm, c.csa, 1)}});
}

TEST_P(GsDrawScaleTest, EveryTextureFormatDrawsItsCpuDecodeAndTheGpuDecodeMatches) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(GetParam()));
  renderer_->SetTextureDecodeMode(2);
  uint32_t seed = 1;
  for (const TextureCase& c : kTextureCases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
    AddTexture(g, c, seed++);
    TexturedSprite(g, 32, 32, 96, 96, 0, 0, 64, 64);
    std::shared_ptr<const gs::DecodedTexture> texture;
    Draw(g, [&] {
      for (const auto& d : renderer_->frame_draws().draws)
        if (d.texture) texture = d.texture;
    });
    ASSERT_TRUE(texture);
    ASSERT_FALSE(texture->pixels.empty());
    // The CPU decode covers the 64 x 64 texels drawn.
    ASSERT_TRUE(texture->left <= 0 && texture->top <= 0 && 64 - texture->left <= texture->range_width &&
                64 - texture->top <= static_cast<int>(texture->range_height));
    ExpectTexels({32, 32, 0, 0, 64, 64}, [&](int u, int v) {
      const size_t at = static_cast<size_t>(v - texture->top) * texture->buffer_width + (u - texture->left);
      return TexelWant{texture->pixels[at] & 0xFFFFFF};
    });
  }
  // Two more frames with GS work bring both slots' read-backs round.
  for (int i = 0; i < 2; ++i) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 16, 16, {1, 2, 3, 4});
    Draw(g);
  }
  EXPECT_EQ(renderer_->gs_renderer().decodes_compared(), std::size(kTextureCases));
  EXPECT_EQ(renderer_->gs_renderer().decodes_differing(), 0u);
  const int equal_lines = CountLogLines("GPU decodes equal to the CPU decode");
  renderer_->Shutdown();
  EXPECT_EQ(CountLogLines("GPU decodes equal to the CPU decode"), equal_lines + 1);
}

TEST_F(GsDrawGpuTest, CpuDecodeModeUploadsTheSamePictures) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->SetTextureDecodeMode(0);
  for (const TextureCase& c : {kTextureCases[0], kTextureCases[4], kTextureCases[9]}) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    AddTexture(g, c, 7);
    TexturedSprite(g, 32, 32, 96, 96, 0, 0, 64, 64);
    std::shared_ptr<const gs::DecodedTexture> texture;
    Draw(g, [&] {
      for (const auto& d : renderer_->frame_draws().draws)
        if (d.texture) texture = d.texture;
    });
    ASSERT_TRUE(texture);
    for (int j = 0; j < 64; j += 7)
      for (int i = 0; i < 64; i += 5)
        ASSERT_EQ(At(32 + i, 32 + j),
                  texture->pixels[static_cast<size_t>(j - texture->top) * texture->buffer_width + i - texture->left] &
                      0xFFFFFF)
            << i << "," << j;
    EXPECT_GE(renderer_->stats().textures.cpu_uploaded, 1u);
    EXPECT_EQ(renderer_->stats().textures.gpu_decoded, 0u);
  }
}

// Textures decoded on the CPU and drawn in one frame are staged one after the
// other: each sprite shows its own texture's texels.
TEST_F(GsDrawGpuTest, CpuDecodedTexturesOfOneFrameEachDrawTheirOwnTexels) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->SetTextureDecodeMode(0);
  GifBuilder g;
  Begin(g);
  const uint32_t tbp[2] = {kTexTbp, kTexTbp + 0x100};
  for (int k = 0; k < 2; ++k) g.Upload(tbp[k], 1, gs::kPsmCt32, 0, 0, 32, 32, RandomBytes(32 * 32 * 4, 40 + k));
  g.SetRegisters({{gs::kRegTex1_1, 0}, {gs::kRegClamp1, 0}});
  for (int k = 0; k < 2; ++k) {
    g.SetRegisters({{gs::kRegTex0_1, GsTex0(tbp[k], 1, gs::kPsmCt32, 5, 5, 1, 1)}});
    TexturedSprite(g, 32 + 64 * k, 32, 64 + 64 * k, 64, 0, 0, 32, 32);
  }
  std::vector<std::shared_ptr<const gs::DecodedTexture>> textures;
  Draw(g, [&] {
    for (const auto& d : renderer_->frame_draws().draws)
      if (d.texture) textures.push_back(d.texture);
  });
  ASSERT_EQ(textures.size(), 2u);
  ASSERT_NE(textures[0]->id, textures[1]->id);
  EXPECT_EQ(renderer_->stats().textures.cpu_uploaded, 2u);
  for (int k = 0; k < 2; ++k) {
    const gs::DecodedTexture& t = *textures[k];
    for (int j = 0; j < 32; j += 3)
      for (int i = 0; i < 32; i += 3)
        ASSERT_EQ(At(32 + 64 * k + i, 32 + j),
                  t.pixels[static_cast<size_t>(j - t.top) * t.buffer_width + i - t.left] & 0xFFFFFF)
            << k << ": " << i << "," << j;
  }
}

TEST_F(GsDrawGpuTest, ChangedClutOrTexaOverUnchangedTexelsDrawsTheNewColours) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const std::vector<uint8_t> texels = RandomBytes(64 * 64, 5);
  auto frame = [&](uint32_t clut_seed, uint32_t ta0, uint32_t psm) {
    GifBuilder g;
    Begin(g);
    if (psm == gs::kPsmT8) {
      g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 64, texels);
      g.Upload(kClutCbp, 1, gs::kPsmCt32, 0, 0, 16, 16, RandomBytes(1024, clut_seed));
    } else {
      g.Upload(kTexTbp, 2, gs::kPsmCt16, 0, 0, 64, 64, RandomBytes(64 * 64 * 2, 9));
    }
    // 16-bit texels are blended Cs x As: the alpha TEXA gives them shows in the colour.
    g.SetRegisters({{gs::kRegTexa, GsTexa(ta0, 0, 0x80)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegAlpha1, Alpha(0, 2, 0, 2, 0)},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 2, psm, 6, 6, 1, 1, kClutCbp, 0, 0, 0, 1)}});
    TexturedSprite(g, 0, 0, 64, 64, 0, 0, 64, 64, GsPrim(kSprite, 0, 1, 1, 0, psm == gs::kPsmT8 ? 0 : 1));
    std::vector<uint32_t> seen;
    Draw(g);
    for (int i = 0; i < 64; ++i) seen.push_back(At(i, i));
    return seen;
  };
  const auto first = frame(100, 0, gs::kPsmT8);
  const auto second = frame(200, 0, gs::kPsmT8);
  EXPECT_NE(first, second);
  // TEXA's TA0 gives the alpha of 16-bit texels without bit 15; a modulated
  // picture with TCC and a new TA0 changes.
  const auto a = frame(0, 0x10, gs::kPsmCt16);
  const auto b = frame(0, 0x70, gs::kPsmCt16);
  EXPECT_NE(a, b);
}

// The GS blend equation ((A - B) * C >> 7) + D against the CPU formula, for
// every choice that the fixed-function blend reproduces exactly.
TEST_P(GsDrawScaleTest, BlendEquationsMatchTheGsFormula) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba cd{200, 100, 50, 64};
  // Cs x Ad is drawn as Cs / 128 times the stored alpha: the colour output
  // saturates above 128, so the source colours stay at or below it.
  const Rgba cs{60, 128, 90, 96};
  const uint32_t fix = 0x128;  // FIX is ALPHA bits 32-39 (40); bit 40 beside it is ignored
  // Blends the fixed-function stage cannot express are drawn by the shader
  // from a copy of the destination, which comes later.
  const std::vector<BlendCell> cells =
      DrawBlendCells(cd, cs, fix, [](uint32_t, uint32_t, uint32_t, uint64_t alpha) { return DecodeAlphaBlend(alpha).exact; });
  ASSERT_GE(cells.size(), 20u);
  for (const BlendCell& cell : cells) {
    const uint32_t want = GsBlendFormula(cell.alpha, cs, cd);
    EXPECT_TRUE(Near(At(cell.x + 8, cell.y + 8), want, 1))
        << BlendName(cell.alpha) << std::hex << ": " << At(cell.x + 8, cell.y + 8) << " vs " << want;
  }
}

TEST_P(GsDrawScaleTest, AlphaTestModesAndFailModes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba back{10, 20, 30, 0};
  const Rgba src{90, 150, 210, 100};
  struct Case {
    uint32_t atst, aref, afail;
    bool passes;
  };
  const Case cases[] = {
      {0, 100, 0, false}, {1, 100, 0, true},  {2, 100, 0, false}, {2, 101, 0, true}, {3, 100, 0, true},
      {3, 99, 0, false},  {4, 100, 0, true},  {4, 99, 0, false},  {5, 100, 0, true}, {5, 101, 0, false},
      {6, 100, 0, false}, {6, 99, 0, true},   {7, 100, 0, false}, {7, 3, 0, true},   {0, 0, 1, false},
      {0, 0, 2, false},   {0, 0, 3, false},   {1, 0, 3, true},
  };
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, back);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x = static_cast<int>(i % 16) * 32, y = static_cast<int>(i / 16) * 32;
    g.SetRegisters({{gs::kRegTest1, GsTest(1, c.atst, c.aref, c.afail, 0, 0)}});
    Sprite(g, x, y, x + 16, y + 16, src);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x = static_cast<int>(i % 16) * 32 + 8, y = static_cast<int>(i / 16) * 32 + 8;
    // A failing pixel keeps the frame buffer (KEEP, ZB_ONLY), is written
    // anyway (FB_ONLY), or has its colour written (RGB_ONLY).
    const bool written = c.passes || c.afail == 1 || c.afail == 3;
    EXPECT_EQ(At(x, y), written ? Rgb(src) : Rgb(back)) << "case " << i;
  }
}

TEST_P(GsDrawScaleTest, DepthTestsAgainstAWrittenZBuffer) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba base{100, 100, 100, 128};
  const Rgba top{0, 200, 0, 128};
  struct Case {
    uint32_t ztst;
    uint32_t z;
    bool drawn;
  };
  // ZTST is TEST bits 17-18 and ZMSK ZBUF bit 32 alone: ztst 6 is GEQUAL with
  // bit 19 set beside it, and the base sprite's ZBUF has bit 33 set.
  const Case cases[] = {{0, 5000, false}, {1, 10, true},    {2, 999, false}, {2, 1000, true},
                        {2, 1001, true},  {3, 1000, false}, {3, 1001, true}, {6, 999, false},
                        {6, 1000, true}};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, false) | uint64_t{1} << 33},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 1)}});
  Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 1000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    g.SetRegisters({{gs::kRegTest1, GsTest(0, 0, 0, 0, 1, cases[i].ztst)}});
    Sprite(g, x, 64, x + 16, 80, top, GsPrim(kSprite), cases[i].z);
  }
  // Without ZTE everything is drawn, and with ZMSK nothing is written: the
  // sprite after it still tests against 1000.
  g.SetRegisters({{gs::kRegTest1, 0}, {gs::kRegZbuf1, Zbuf(0x80, 1, true)}});
  Sprite(g, 300, 64, 316, 80, top, GsPrim(kSprite), 1);
  g.SetRegisters({{gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 300, 100, 316, 116, top, GsPrim(kSprite), 999);
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(At(static_cast<int>(i) * 32 + 8, 72), cases[i].drawn ? Rgb(top) : Rgb(base)) << "case " << i;
  EXPECT_EQ(At(308, 72), Rgb(top));
  EXPECT_EQ(At(308, 108), Rgb(base));
}

// ---------------------------------------------------------------------------
// Pixel rules checked against values worked out by hand from the GS formulas:
// what the alpha channel keeps, the texture function with vertex colours
// other than 128, the texture filter's 1/16 steps with mip levels and LOD,
// the Z24 clamp, 16-bit colour reduction, and targets that change size or
// scale keeping what was drawn in them.

// The stored alpha of a frame buffer made visible: a sprite of colour 128
// blended as Cs x Ad / 128 + 0 (a blend the shader draws from the
// destination copy) writes the destination alpha into R, G and B.
void AlphaProbe(GifBuilder& g, int x0, int y0, int x1, int y1) {
  g.SetRegisters({{gs::kRegTest1, 0}, {gs::kRegAlpha1, Alpha(0, 2, 1, 2, 0)}});
  g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite, 0, 0, 0, 0, 1)},
                  {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                  {gs::kRegXyz2, GsXyz(x0 * 16, y0 * 16, 0)},
                  {gs::kRegXyz2, GsXyz(x1 * 16, y1 * 16, 0)}});
}

uint32_t Grey(uint32_t v) { return v | v << 8 | v << 16; }

// A textured sprite with texture coordinates S, T and Q that are the same
// over the whole sprite: every pixel samples the one point (u, v) = (S / Q x
// width, T / Q x height), with the LOD that Q gives.
void StqSprite(GifBuilder& g, int x0, int y0, int x1, int y1, float s, float t, float q, Rgba c = {128, 128, 128, 128}) {
  const uint64_t st = std::bit_cast<uint32_t>(s) | uint64_t{std::bit_cast<uint32_t>(t)} << 32;
  g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite, 0, 1, 0)},
                  {gs::kRegRgbaq, GsRgbaq(c.r, c.g, c.b, c.a, q)},
                  {gs::kRegSt, st},
                  {gs::kRegXyz2, GsXyz(x0 * 16, y0 * 16, 0)},
                  {gs::kRegSt, st},
                  {gs::kRegXyz2, GsXyz(x1 * 16, y1 * 16, 0)}});
}

// An alpha test with AFAIL RGB_ONLY draws the failing pixels' colour in a
// second pass that leaves their alpha as it was; passing pixels write all
// four channels.
TEST_P(GsDrawScaleTest, AlphaTestRgbOnlyKeepsTheStoredAlphaOfFailingPixels) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba back{10, 20, 30, 0x20};
  const Rgba fails{200, 90, 40, 100}, passes{60, 170, 220, 40};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, back);
  // ATST LESS with AREF 50, AFAIL 3 (RGB_ONLY).
  g.SetRegisters({{gs::kRegTest1, GsTest(1, 2, 50, 3, 0, 0)}});
  Sprite(g, 0, 0, 64, 32, fails);
  Sprite(g, 64, 0, 128, 32, passes);
  // FBMSK writing R alone still gets the second pass (R only); writing A
  // alone leaves the failing pixels as they were.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFFFFFF00)}});
  Sprite(g, 0, 64, 32, 96, fails);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0x00FFFFFF)}});
  Sprite(g, 64, 64, 96, 96, fails);
  // Blended by (Cs - Cd) x FIX 64 / 128 + Cd, drawn once:
  // (10 + 95, 20 + 35, 30 + 5).
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}, {gs::kRegAlpha1, Alpha(0, 1, 2, 1, 64)}});
  Sprite(g, 128, 64, 160, 96, fails, GsPrim(kSprite, 0, 0, 0, 0, 1));
  // The right halves show the stored alpha.
  AlphaProbe(g, 32, 0, 64, 32);
  AlphaProbe(g, 96, 0, 128, 32);
  Draw(g);
  EXPECT_EQ(At(10, 10), Rgb(fails));   // colour written by the RGB-only pass
  EXPECT_EQ(At(70, 10), Rgb(passes));
  EXPECT_EQ(At(40, 10), Grey(0x20));   // alpha of the background kept
  EXPECT_EQ(At(100, 10), Grey(40));    // alpha of the passing sprite
  EXPECT_EQ(At(10, 40), Rgb(back));
  EXPECT_EQ(At(10, 74), Rgb({200, 20, 30, 0}));
  EXPECT_EQ(At(74, 74), Rgb(back));
  EXPECT_TRUE(Near(At(138, 74), Rgb({105, 55, 35, 0}), 1)) << std::hex << At(138, 74);
}

// The texture function with vertex colours other than 128 (texel T, vertex
// colour C, each channel):
//   MODULATE    rgb = floor(T x C / 128), alpha = TCC ? floor(Ta x Ca / 128) : Ca
//   DECAL       rgb = T,                  alpha = TCC ? Ta : Ca
//   HIGHLIGHT   rgb = floor(T x C / 128) + Ca, alpha = TCC ? Ta + Ca : Ca
//   HIGHLIGHT2  rgb as HIGHLIGHT,         alpha = TCC ? Ta : Ca
// all limited to 255. With T = (100, 50, 255, 80) and C = (200, 64, 130, 100):
// T x C / 128 = (156.25, 25, 259.0) -> (156, 25, 255); Ta x Ca / 128 = 62.5 -> 62;
// highlight rgb (256, 125, 359) -> (255, 125, 255), alpha 180.
TEST_P(GsDrawScaleTest, TextureFunctionsUseTheVertexColourOver128) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  std::vector<uint8_t> texels(16 * 16 * 4);
  for (size_t i = 0; i < texels.size(); i += 4) texels[i] = 100, texels[i + 1] = 50, texels[i + 2] = 255, texels[i + 3] = 80;
  const Rgba c{200, 64, 130, 100};
  struct Case {
    uint32_t tfx, tcc;
    uint32_t rgb, alpha;
  } cases[] = {
      {0, 1, 0xFF199C, 62},  {0, 0, 0xFF199C, 100}, {1, 1, 0xFF3264, 80},  {1, 0, 0xFF3264, 100},
      {2, 1, 0xFF7DFF, 180}, {2, 0, 0xFF7DFF, 100}, {3, 1, 0xFF7DFF, 80}, {3, 0, 0xFF7DFF, 100},
  };
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
  g.Upload(kTexTbp, 1, gs::kPsmCt32, 0, 0, 16, 16, texels);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 1, gs::kPsmCt32, 4, 4, cases[i].tcc, cases[i].tfx)}});
    g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(c.r, c.g, c.b, c.a)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(x * 16, 0, 0)},
                    {gs::kRegUv, GsUv(16 * 16, 16 * 16)},
                    {gs::kRegXyz2, GsXyz((x + 16) * 16, 16 * 16, 0)}});
    AlphaProbe(g, x, 8, x + 16, 16);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    EXPECT_EQ(At(x + 4, 4), cases[i].rgb) << "TFX " << cases[i].tfx << " TCC " << cases[i].tcc << std::hex << " "
                                          << At(x + 4, 4);
    EXPECT_EQ(At(x + 4, 12), Grey(cases[i].alpha)) << "TFX " << cases[i].tfx << " TCC " << cases[i].tcc;
  }
}

// A textured draw's constant block carries the texture registers' fields
// where the shaders read them: flags bit 0 (TME), 1 (FST), 2-3 TFX (TEX0 bits
// 35-36), 4 TCC (TEX0 bit 34), 5 MMAG (TEX1 bit 5), 12-15 WMS and WMT (CLAMP
// bits 0-3), 26 for a sprite on a scaled target, and the bits worked out
// from them: 10 when the filter word can filter or pick a mip level, 31 when
// it then may not blend four texels of level 0 (both here), 30 for a draw
// that reads the texture image (every one here); at offset 40 the texture
// size 1 << min(TW, 10) by 1 << min(TH, 10); at 48 CLAMP MINU, MAXU, MINV,
// MAXV (bits 4, 14, 24, 34, ten each); at 80 the filter word MMIN | levels
// << 3 | LCM << 6 | L << 7 | K << 9 | MMAG << 21 (TEX1 bits 6-8, 0, 19-20,
// 32-43, 5). Each field sits beside set bits of its neighbours (CBP bit 0
// above TFX, TEX1 bits 1, 9, 21 and 44, CLAMP bit 44) so that a field read a
// bit off or a bit too wide changes the block.
TEST_F(GsDrawGpuTest, TextureRegistersReachTheDrawConstantsFieldByField) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  struct Case {
    const char* name;
    uint32_t prim, fbw;
    uint64_t tex0, tex1, clamp;
    uint32_t flags;
    int32_t tex_w, tex_h, scale;
    int32_t region[4];
    int32_t filter;
  } cases[] = {
      // TW = TH = 11 (1024 x 1024), TCC 0, TFX 2, CBP 1; TEX1 LCM 1, bit 1,
      // MMIN 5, MTBA 1, L 2, bit 21, K 0x80A (bit 0 clear, where a third bit
      // of L would land), bit 44 (no mip levels: MXL 0);
      // CLAMP WMS = WMT = 2 (region clamp), MINU 0x205, MAXU 0x20B, MINV
      // 0x211, MAXV 0x223, bit 44.
      {"region clamp", kSprite, 8, GsTex0(kTexTbp, 16, gs::kPsmCt32, 11, 11, 0, 2, 1),
       0x1 | 0x2 | 5u << 6 | 1u << 9 | 2u << 19 | 1u << 21 | 0x80Aull << 32 | 1ull << 44,
       Clamp(2, 2, 0x205, 0x20B, 0x211, 0x223) | 1ull << 44, 0xC400A40B, 1024, 1024, 2,
       {0x205, 0x20B, 0x211, 0x223}, 5 | 1 << 6 | 2 << 7 | 0x80A << 9},
      // 8 x 8, TCC 1, TFX 2, MMAG 1.
      {"magnified", kSprite, 8, GsTex0(kTexTbp, 1, gs::kPsmCt32, 3, 3, 1, 2), 1u << 5, 0, 0xC400043B, 8, 8, 2,
       {0, 0, 0, 0}, 1 << 21},
      // 16 x 16, TCC 0, TFX 1, as a triangle: no bit 26.
      {"triangle", kTriangle, 8, GsTex0(kTexTbp, 1, gs::kPsmCt32, 4, 4, 0, 1), 0, 0, 0x40000007, 16, 16, 2, {0, 0, 0, 0}, 0},
      // The same sprite on a 256-pixel frame buffer, never scaled: no bit 26.
      {"unscaled", kSprite, 4, GsTex0(kTexTbp, 1, gs::kPsmCt32, 4, 4, 0, 1), 0, 0, 0x40000007, 16, 16, 1, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});  // the displayed frame buffer, whole
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbw == 8 ? 0 : 0x70, c.fbw, 0)},
                    {gs::kRegTex1_1, c.tex1},
                    {gs::kRegClamp1, c.clamp},
                    {gs::kRegTex0_1, c.tex0},
                    {gs::kRegPrim, GsPrim(c.prim, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegUv, GsUv(8 * 16, 8 * 16)},
                    {gs::kRegXyz2, GsXyz(8 * 16, 8 * 16, 0)}});
    if (c.prim == kTriangle) g.SetRegisters({{gs::kRegUv, GsUv(0, 8 * 16)}, {gs::kRegXyz2, GsXyz(0, 8 * 16, 0)}});
    std::shared_ptr<const gs::DecodedTexture> texture;
    Draw(g, [&] {
      for (const auto& d : renderer_->frame_draws().draws)
        if (d.texture) texture = d.texture;
    });
    ASSERT_TRUE(texture);
    const GsDrawConstants& k = renderer_->gs_renderer().last_pushed_constants();
    EXPECT_EQ(static_cast<uint32_t>(k.flags), c.flags) << std::hex << k.flags;
    EXPECT_EQ(k.tex_size[0], c.tex_w);
    EXPECT_EQ(k.tex_size[1], c.tex_h);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.region[i], c.region[i]) << i;
    EXPECT_EQ(k.tex1, c.filter) << std::hex << k.tex1;
    EXPECT_EQ(k.scale, c.scale);
    EXPECT_EQ(k.tex_scale, 1);
    // Not a movie: the decoded texture's range and origin.
    EXPECT_EQ(k.rect[0], 0);
    EXPECT_EQ(k.rect[1], 0);
    EXPECT_EQ(k.rect[2], texture->range_width);
    EXPECT_EQ(k.rect[3], static_cast<int32_t>(texture->range_height));
    EXPECT_EQ(k.origin[0], texture->left);
    EXPECT_EQ(k.origin[1], texture->top);
  }
}

// The texture filter and the mip levels. The texture is 16 x 16 with two mip
// levels (8 x 8 and 4 x 4); texel (x, y) of level k is (red, green, blue) =
// (x, y, k) x (16 << k, 16 << k, 64). Every sprite samples the point u =
// 10.56, v = 5.5 (from S, T and Q, so u is first rounded to 1/16: 10.5625).
// Level k samples at (u, v) / 2^k; linear filtering blends the four texels
// around (u, v) - 0.5 with weights floor(fract x 16) / 16:
//   level 0 linear:  (10.0625, 5.0): red 160 + 16 x 1/16 = 161, green 80
//   level 0 nearest: texel (10, 5) = (160, 80, 0)
//   level 1 linear:  (4.78125, 2.25): weights 12/16 (12.5 before the snap)
//                    and 4/16: red 128 + 32 x 12/16 = 152, green 64 + 8 = 72
//   level 1 nearest: texel (5, 2) = (160, 64, 64)
//   level 2 linear:  (2.140625, 0.875): weights 2/16 and 14/16: red 136, green 56
//   level 2 nearest: texel (2, 1) = (128, 64, 128)
// LOD = K with LCM, else log2(1 / Q) x 2^L + K; MMIN 2 and 4 take the level
// floor(LOD + 0.5), 3 and 5 blend levels floor(LOD) and floor(LOD) + 1 by
// the fraction of LOD (and floor the result); LOD at or below 0 uses level 0
// with the MMAG filter; MMIN 0 and 1 always use level 0.
constexpr uint32_t kLevel1 = kTexTbp + 0x20, kLevel2 = kTexTbp + 0x40;
// Level k of that texture: 16 >> k texels square, texel (x, y) = (x (16 << k),
// y (16 << k), 64 k).
std::vector<uint8_t> MipLevelTexels(int k) {
  const int n = 16 >> k;
  std::vector<uint8_t> p(static_cast<size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* t = &p[(static_cast<size_t>(y) * n + x) * 4];
      t[0] = static_cast<uint8_t>(x * (16 << k)), t[1] = static_cast<uint8_t>(y * (16 << k));
      t[2] = static_cast<uint8_t>(k * 64), t[3] = 0x80;
    }
  return p;
}
// Uploads the three levels, at MIPTBP1's addresses and after level 0 (MTBA).
void UploadMipLevels(GifBuilder& g) {
  g.Upload(kTexTbp, 1, gs::kPsmCt32, 0, 0, 16, 16, MipLevelTexels(0));
  g.Upload(kLevel1, 1, gs::kPsmCt32, 0, 0, 8, 8, MipLevelTexels(1));
  g.Upload(kLevel2, 1, gs::kPsmCt32, 0, 0, 4, 4, MipLevelTexels(2));
  g.Upload(kTexTbp + 4, 1, gs::kPsmCt32, 0, 0, 8, 8, MipLevelTexels(1));
  g.Upload(kTexTbp + 5, 1, gs::kPsmCt32, 0, 0, 4, 4, MipLevelTexels(2));
}
// TEX1 with two mipmap levels (MXL 2) and K in 1/16 steps.
uint64_t FilterTex1(uint32_t lcm, uint32_t mmag, uint32_t mmin, uint32_t l, int32_t k16) {
  return lcm | 2u << 2 | mmag << 5 | mmin << 6 | uint64_t{l} << 19 | (uint64_t(uint32_t(k16)) & 0xFFF) << 32;
}
// The registers of a draw reading that texture with TEX1 `tex1`.
void MipTextureRegisters(GifBuilder& g, uint64_t tex1) {
  g.SetRegisters({{gs::kRegTex1_1, tex1},
                  {gs::kRegClamp1, 0},
                  {gs::kRegMiptbp1_1, kLevel1 | uint64_t{1} << 14 | uint64_t{kLevel2} << 20 | uint64_t{1} << 34},
                  {gs::kRegTex0_1, GsTex0(kTexTbp, 1, gs::kPsmCt32, 4, 4, 0, 1)}});
}

TEST_P(GsDrawScaleTest, FilterStepsOfOneSixteenthMipLevelsAndLod) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const auto tex1 = FilterTex1;
  const auto no_levels = [](uint64_t t) { return t & ~uint64_t{7u << 2}; };
  struct Case {
    uint64_t tex1;
    float q;
    uint32_t rgb;
    const char* what;
  } cases[] = {
      {tex1(1, 1, 1, 0, 0), 1.0f, 0x0050A1, "LOD 0, MMAG linear"},
      {tex1(1, 0, 1, 0, 0), 1.0f, 0x0050A0, "LOD 0, MMAG nearest"},
      {tex1(1, 0, 1, 0, 16), 1.0f, 0x0050A1, "LOD 1, MMIN linear stays at level 0"},
      {tex1(1, 1, 0, 0, 16), 1.0f, 0x0050A0, "LOD 1, MMIN nearest stays at level 0"},
      {tex1(1, 0, 2, 0, 16), 1.0f, 0x4040A0, "LOD 1, nearest level 1"},
      {tex1(1, 0, 4, 0, 16), 1.0f, 0x404898, "LOD 1, linear level 1"},
      {tex1(1, 0, 2, 0, 24), 1.0f, 0x804080, "LOD 1.5 rounds to level 2"},
      {tex1(1, 0, 2, 0, 23), 1.0f, 0x4040A0, "LOD 1.4375 rounds to level 1"},
      {tex1(1, 0, 4, 0, 48), 1.0f, 0x803888, "LOD 3 beyond the last level: level 2"},
      // floor(mix((152, 72, 64), (136, 56, 128), 0.5)) = (144, 64, 96)
      {tex1(1, 0, 5, 0, 24), 1.0f, 0x604090, "LOD 1.5, linear between levels 1 and 2"},
      // floor(mix((160, 64, 64), (128, 64, 128), 0.25)) = (152, 64, 80)
      {tex1(1, 0, 3, 0, 20), 1.0f, 0x504098, "LOD 1.25, nearest texels of levels 1 and 2"},
      {tex1(1, 0, 5, 0, 40), 1.0f, 0x803888, "LOD 2.5 at the last level: level 2 alone"},
      // MMAG linear does not change what a positive LOD reads: with a linear
      // MMIN these still read level 1, or blend levels 1 and 2.
      {tex1(1, 1, 4, 0, 16), 1.0f, 0x404898, "LOD 1, MMAG linear, linear level 1"},
      {tex1(1, 1, 5, 0, 24), 1.0f, 0x604090, "LOD 1.5, MMAG linear, linear between levels 1 and 2"},
      // MXL 0: a mipmapped MMIN reads level 0 alone, filtered within it or not
      // as MMIN says, whatever MMAG is.
      {no_levels(tex1(1, 1, 2, 0, 16)), 1.0f, 0x0050A0, "LOD 1, no levels, MMAG linear, MMIN 2: nearest texel"},
      {no_levels(tex1(1, 1, 3, 0, 16)), 1.0f, 0x0050A0, "LOD 1, no levels, MMAG linear, MMIN 3: nearest texel"},
      {no_levels(tex1(1, 1, 4, 0, 16)), 1.0f, 0x0050A1, "LOD 1, no levels, MMAG linear, MMIN 4: four texels"},
      {no_levels(tex1(1, 0, 4, 0, 16)), 1.0f, 0x0050A1, "LOD 1, no levels, MMAG nearest, MMIN 4: four texels"},
      // Without LCM: Q 0.5 gives log2(2) = 1; L 1 doubles it; K -1 lowers it.
      {tex1(0, 0, 2, 0, 0), 0.5f, 0x4040A0, "Q 0.5: LOD 1"},
      {tex1(1, 0, 2, 0, 16), 0.5f, 0x4040A0, "LCM with Q 0.5: LOD K = 1, not 2"},
      {tex1(0, 0, 2, 1, 0), 0.5f, 0x804080, "Q 0.5, L 1: LOD 2"},
      {tex1(0, 1, 2, 0, -16), 0.5f, 0x0050A1, "Q 0.5, K -1: LOD 0, MMAG linear"},
      {tex1(0, 0, 2, 0, 0), 2.0f, 0x0050A0, "Q 2: LOD -1, MMAG nearest"},
      // Q 2^-0.4 with L 2: LOD 4 x 0.4 = 1.6; floor(mix((160, 64, 64), (128, 64, 128), 0.6))
      // = floor(140.8, 64, 102.4) = (140, 64, 102)
      {tex1(0, 0, 3, 2, 0), 0.757858283f, 0x66408C, "Q 2^-0.4, L 2: LOD 1.6 between levels 1 and 2"},
      // MTBA: the levels follow level 0 in memory (16 x 16 x 4 bytes = 4 blocks on, then 1).
      {tex1(1, 0, 2, 0, 48) | 1u << 9, 1.0f, 0x804080, "MTBA, LOD 3 beyond the last level: level 2"},
  };
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
  UploadMipLevels(g);
  const float u = 10.56f / 16.0f, v = 5.5f / 16.0f;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i % 16) * 32, y = static_cast<int>(i / 16) * 32;
    MipTextureRegisters(g, cases[i].tex1);
    StqSprite(g, x, y, x + 16, y + 16, u * cases[i].q, v * cases[i].q, cases[i].q);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i % 16) * 32, y = static_cast<int>(i / 16) * 32;
    EXPECT_EQ(At(x + 8, y + 8), cases[i].rgb) << cases[i].what << std::hex << ": " << At(x + 8, y + 8);
  }
}

// Vertex depths are clamped to the Z format, not masked: z = 0x01000000 in a
// 24-bit Z buffer is stored as 0xFFFFFF (depth (2^24 - 1) / 2^24), z =
// 0x10000 in a 16-bit one as 0xFFFF. A probe with GEQUAL and the clamped
// value passes; one a step below fails (a masked value, 0, would let it pass).
TEST_P(GsDrawScaleTest, VertexDepthIsClampedToTheZFormat) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  struct Case {
    uint32_t zpsm, written, at, below;
  } cases[] = {{1, 0x01000000, 0xFFFFFF, 0xFFFFFE},
               {1, 0xFFFFFFFF, 0xFFFFFF, 0xFFFFFE},
               {2, 0x10000, 0xFFFF, 0xFFFE},
               {0xA, 0x12345, 0xFFFF, 0xFFFE}};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, base);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x = static_cast<int>(i) * 64;
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, c.zpsm, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 1)}});
    Sprite(g, x, 0, x + 48, 48, base, GsPrim(kSprite), c.written);
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, c.zpsm, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, x, 0, x + 16, 48, top, GsPrim(kSprite), c.at);
    Sprite(g, x + 16, 0, x + 32, 48, top, GsPrim(kSprite), c.below);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 64;
    EXPECT_EQ(At(x + 8, 24), Rgb(top)) << "case " << i;
    EXPECT_EQ(At(x + 24, 24), Rgb(base)) << "case " << i;
  }
}

// ZMSK keeps the stored depth while the colour is drawn; a blended draw whose
// FBMSK masks alpha keeps the stored alpha (the blend constant makes the
// alpha blend keep the destination), an unmasked one writes the source alpha.
TEST_P(GsDrawScaleTest, MaskedDepthAndMaskedAlphaAreKept) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba base{10, 20, 30, 0x20}, mid{90, 90, 90, 100}, top{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 1)}});
  Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 1000);
  // Depth 5 drawn with ZMSK (left) and without (right), then probes at 999.
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, true)}});
  Sprite(g, 0, 0, 32, 32, mid, GsPrim(kSprite), 5);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, false)}});
  Sprite(g, 32, 0, 64, 32, mid, GsPrim(kSprite), 5);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 64, 16, top, GsPrim(kSprite), 999);
  // Alpha blended over the background (alpha 0x20): masked, then not.
  g.SetRegisters({{gs::kRegTest1, 0}, {gs::kRegAlpha1, Alpha(0, 1, 0, 1, 0)},
                  {gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF000000)}});
  Sprite(g, 100, 0, 132, 32, mid, GsPrim(kSprite, 0, 0, 0, 0, 1));
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
  Sprite(g, 132, 0, 164, 32, mid, GsPrim(kSprite, 0, 0, 0, 0, 1));
  AlphaProbe(g, 100, 16, 164, 32);
  Draw(g);
  EXPECT_EQ(At(8, 8), Rgb(mid));    // the probe failed against the kept 1000
  EXPECT_EQ(At(8, 24), Rgb(mid));
  EXPECT_EQ(At(40, 8), Rgb(top));   // depth 5 was written: the probe passed
  EXPECT_EQ(At(116, 24), Grey(0x20));
  EXPECT_EQ(At(148, 24), Grey(100));
}

// The alpha a blended draw leaves does not depend on its blend factors: with
// FBMSK masking alpha the stored alpha stays, else the source alpha is
// written, whichever factors the ALPHA register gives (SRC1 and 1 - SRC1,
// ZERO and ONE, 1 - SRC1 and SRC1); an unblended draw follows its mask too.
// Colours follow the GS formula; the lower half shows the stored alpha.
TEST_P(GsDrawScaleTest, BlendedDrawKeepsOrWritesAlphaByItsWriteMaskWhateverItsFactors) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba cd{10, 20, 30, 0x20}, cs{90, 90, 90, 100};
  struct Case {
    uint64_t alpha;
    bool blend, alpha_masked;
    uint32_t stored_alpha;
  } cases[] = {
      {Alpha(0, 1, 0, 1, 0), true, true, 0x20},  {Alpha(0, 1, 0, 1, 0), true, false, 100},
      {Alpha(0, 0, 0, 1, 0), true, true, 0x20},  {Alpha(0, 0, 0, 1, 0), true, false, 100},
      {Alpha(1, 0, 0, 0, 0), true, true, 0x20},  {Alpha(1, 0, 0, 0, 0), true, false, 100},
      {Alpha(0, 1, 0, 1, 0), false, true, 0x20}, {Alpha(0, 1, 0, 1, 0), false, false, 100},
  };
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, cd);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x = static_cast<int>(i) * 32;
    g.SetRegisters({{gs::kRegAlpha1, c.alpha}, {gs::kRegFrame1, GsFrame(0, 8, 0, c.alpha_masked ? 0xFF000000 : 0)}});
    Sprite(g, x, 0, x + 16, 32, cs, c.blend ? GsPrim(kSprite, 0, 0, 0, 0, 1) : GsPrim(kSprite));
  }
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    AlphaProbe(g, x, 16, x + 16, 32);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x = static_cast<int>(i) * 32;
    const uint32_t colour = c.blend ? GsBlendFormula(c.alpha, cs, cd) : Rgb(cs);
    EXPECT_TRUE(Near(At(x + 8, 8), colour, 1)) << "case " << i << std::hex << ": " << At(x + 8, 8) << " vs " << colour;
    EXPECT_EQ(At(x + 8, 24), Grey(c.stored_alpha)) << "case " << i;
  }
}

// 16-bit frame buffers store colours reduced to 5 bits per channel (the low
// three bits cleared) and alpha 128 or 0 (alpha 128 up becomes 128). Seen
// through what later draws read from the 16-bit buffer:
//   (7, 7, 7, 127) is stored as (0, 0, 0, 0); a sprite (9, 9, 9, 128) added
//   over it with FIX 128 writes 9 reduced to 8, plus 0: (8, 8, 8, 128);
//   (200, 200, 200, 127) is stored with alpha 0, so Cs x Ad / 128 with
//   Cs = 255 gives 0.
// The 32-bit layout of the same frame buffer then shows that memory: pixel
// halfwords (R >> 3) | (G >> 3) << 5 | (B >> 3) << 10 | (A >= 128) << 15,
// 0x8421 and 0x8000 (unreduced they would be 0x8842 and 0xFFFF).
TEST_F(GsDrawGpuTest, SixteenBitFrameBufferStoresReducedColours) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {0, 0, 0, 0});
  Draw(first);

  GifBuilder g;
  Begin(g);
  // PSM is FRAME bits 24-29: the unused bits 22-23 and 30-31 set beside FBW
  // and PSM change nothing.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, gs::kPsmCt16) | 0xC0C00000u}});
  Sprite(g, 0, 0, 16, 16, {7, 7, 7, 127});
  g.SetRegisters({{gs::kRegAlpha1, Alpha(0, 2, 2, 1, 128)}});
  Sprite(g, 0, 0, 16, 16, {9, 9, 9, 128}, GsPrim(kSprite, 0, 0, 0, 0, 1));
  g.SetRegisters({{gs::kRegAlpha1, 0}});
  Sprite(g, 16, 0, 32, 16, {200, 200, 200, 127});
  g.SetRegisters({{gs::kRegAlpha1, Alpha(0, 2, 1, 2, 0)}});
  Sprite(g, 16, 0, 32, 16, {255, 255, 255, 128}, GsPrim(kSprite, 0, 0, 0, 0, 1));
  // The 32-bit layout is drawn again: it takes the 16-bit memory over.
  g.SetRegisters({{gs::kRegAlpha1, 0}, {gs::kRegFrame1, GsFrame(0, 8, gs::kPsmCt32)}});
  Sprite(g, 500, 200, 510, 210, {255, 255, 255, 128});
  Draw(g);

  auto memory = std::make_unique<gs::GsLocalMemory>();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) memory->WritePixel(gs::kPsmCt16, 0, 8, x, y, x < 16 ? 0x8421 : 0x8000);
  ExpectPixelsOfMemory(*memory, 0, 64, 16);
}

// A frame buffer drawn at internal scale 2 and then in the 16-bit layout is
// kept at 1x from then on: its 32-bit target is made again at 1x with the
// picture it held (the four quadrants below), the 16-bit one is made at 1x,
// and the picture is shown scaled up.
TEST_F(GsDrawGpuTest, FrameBufferDrawnInBothLayoutsGoesTo1xWithItsPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  MarkLog();
  const Rgba quad[4] = {{200, 30, 40, 128}, {20, 180, 60, 128}, {30, 60, 220, 128}, {240, 240, 20, 128}};
  GifBuilder first;
  Begin(first);
  for (int q = 0; q < 4; ++q)
    Sprite(first, (q & 1) * 256, (q >> 1) * 224, (q & 1) * 256 + 256, (q >> 1) * 224 + 224, quad[q]);
  Draw(first);
  const GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_EQ(gsr.targets().at(MakeTargetKey(0, 8, 0)).scale, 2);

  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, gs::kPsmCt16)}});
  Sprite(g, 0, 0, 8, 8, {1, 2, 3, 128});
  Draw(g);
  const GsTarget& t32 = gsr.targets().at(MakeTargetKey(0, 8, 0));
  EXPECT_EQ(t32.scale, 1);
  EXPECT_EQ(t32.height, 1024);
  EXPECT_EQ(t32.color.width, 512);
  EXPECT_EQ(gsr.targets().at(MakeTargetKey(0, 8, gs::kPsmCt16)).scale, 1);
  EXPECT_EQ(CountLogLinesSinceMark("frame buffer FBP 0x0 drawn in 32- and 16-bit layouts: kept at 1x"), 1);
  for (int q = 0; q < 4; ++q)
    for (auto [x, y] : {std::pair{8, 8}, {128, 112}, {247, 215}}) {
      const int gx = (q & 1) * 256 + x, gy = (q >> 1) * 224 + y;
      EXPECT_EQ(At(gx, gy), Rgb(quad[q])) << "quadrant " << q << " at " << gx << "," << gy;
    }
  // Drawn again at 1x, the target is shown scaled up to the internal scale,
  // all 448 rows of it.
  GifBuilder again;
  Begin(again);
  Sprite(again, 0, 0, 512, 448, {90, 60, 30, 128});
  Draw(again);
  EXPECT_EQ(gsr.targets().at(MakeTargetKey(0, 8, 0)).scale, 1);
  EXPECT_EQ(At(8, 8), 0x1E3C5Au);
  // The upper half of the last row (the lower half is filtered with the
  // undrawn row below it).
  EXPECT_EQ(At(511, 447, false), 0x1E3C5Au);
  // Drawn further down, the shown picture is still its first 448 rows
  // scaled by two: the upper half of row 447 has nothing of row 448.
  GifBuilder deeper;
  Begin(deeper);
  deeper.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 511)}});
  Sprite(deeper, 0, 0, 512, 448, {90, 60, 30, 128});
  Sprite(deeper, 0, 448, 512, 512, {250, 250, 250, 128});
  Draw(deeper);
  EXPECT_EQ(gsr.targets().at(MakeTargetKey(0, 8, 0)).scale, 1);
  EXPECT_EQ(At(8, 8), 0x1E3C5Au);
  EXPECT_EQ(At(511, 447, false), 0x1E3C5Au);
  EXPECT_EQ(At(0, 446), 0x1E3C5Au);
}

// A target at internal scale 2 is made with the rows its first frame needs
// (42 rows asked: 64) and grows when a later frame draws further down (448
// rows asked: 448); the grown target keeps the colour and the depth drawn
// before.
TEST_F(GsDrawGpuTest, GrowingTargetKeepsItsColourAndDepth) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  const Rgba first_colour{200, 100, 50, 128}, later{20, 40, 250, 128}, probe{0, 200, 0, 128};
  GifBuilder first;
  Begin(first);
  first.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 1)}});
  Sprite(first, 0, 0, 512, 40, first_colour, GsPrim(kSprite), 1000);
  // Shown 64 rows high: drawn without the full-height read-back of Draw.
  std::vector<std::vector<uint8_t>> lists{first.bytes()};
  std::vector<MarkList> marks;
  std::vector<std::vector<uint8_t>> recycled;
  renderer_->ProcessPacketLists(lists, marks, recycled);
  ASSERT_TRUE(renderer_->DrawFrame());
  const GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_EQ(gsr.targets().at(MakeTargetKey(0, 8, 0)).height, 64);
  ASSERT_EQ(gsr.targets().at(MakeTargetKey(0, 8, 0)).scale, 2);

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 400, 512, 446, later);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 100, 40, probe, GsPrim(kSprite), 999);     // below the kept depth 1000: fails
  Sprite(g, 100, 0, 200, 40, probe, GsPrim(kSprite), 1000);  // equal: passes
  // The native render target takes the new display height from the next
  // frame on: the same scene again (it draws the same pixels) is read back.
  lists = {g.bytes()};
  renderer_->ProcessPacketLists(lists, marks, recycled);
  ASSERT_TRUE(renderer_->DrawFrame());
  Draw(g);
  const GsTarget& t = gsr.targets().at(MakeTargetKey(0, 8, 0));
  EXPECT_EQ(t.height, 448);
  EXPECT_EQ(t.color.height, 896);
  EXPECT_EQ(At(50, 20), Rgb(first_colour));
  EXPECT_EQ(At(150, 20), Rgb(probe));
  EXPECT_EQ(At(400, 39), Rgb(first_colour));
  EXPECT_EQ(At(400, 40), 0u);  // cleared when it was made
  EXPECT_EQ(At(10, 300), 0u);
  EXPECT_EQ(At(10, 405), Rgb(later));
}

TEST_P(GsDrawScaleTest, FogAndWrapModes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFogcol, 0x204060}});
  Sprite(g, 0, 0, 32, 32, {200, 100, 0, 128}, GsPrim(kSprite, 0, 0, 0, 0, 0, 1), 0, 64);
  // A 16 x 16 texture drawn over 64 x 64 texels with the four wrap modes.
  g.Upload(kTexTbp, 1, gs::kPsmCt32, 0, 0, 16, 16, RandomBytes(16 * 16 * 4, 3));
  struct Mode {
    uint64_t clamp;
    int x;
  };
  const Mode modes[] = {{Clamp(0, 0, 0, 0, 0, 0), 64},
                        {Clamp(1, 1, 0, 0, 0, 0), 160},
                        {Clamp(2, 2, 3, 9, 2, 12), 256},
                        {Clamp(3, 3, 0x7, 0x8, 0x3, 0x4), 352}};
  std::vector<std::shared_ptr<const gs::DecodedTexture>> textures;
  for (const Mode& m : modes) {
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, m.clamp},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 1, gs::kPsmCt32, 4, 4, 1, 1)}});
    TexturedSprite(g, m.x, 64, m.x + 64, 128, 0, 0, 64, 64);
  }
  renderer_->SetTextureDecodeMode(2);
  Draw(g, [&] {
    for (const auto& d : renderer_->frame_draws().draws)
      if (d.texture) textures.push_back(d.texture);
  });
  const uint32_t f = 64;
  const uint32_t want_fog = ((200 * f + 0x60 * (255 - f)) / 255 & 0xFF) |
                            (((100 * f + 0x40 * (255 - f)) / 255) & 0xFF) << 8 | ((0 * f + 0x20 * (255 - f)) / 255) << 16;
  EXPECT_TRUE(Near(At(10, 10), want_fog, 1)) << std::hex << At(10, 10) << " vs " << want_fog;
  ASSERT_EQ(textures.size(), std::size(modes));
  const std::vector<uint8_t> texels = RandomBytes(16 * 16 * 4, 3);
  for (size_t k = 0; k < std::size(modes); ++k) {
    const uint64_t c = modes[k].clamp;
    for (int j = 0; j < 64; j += 3)
      for (int i = 0; i < 64; i += 3) {
        const int u = gs::WrapTexelCoordinate(i, 16, c & 3, (c >> 4) & 0x3FF, (c >> 14) & 0x3FF);
        const int v = gs::WrapTexelCoordinate(j, 16, (c >> 2) & 3, (c >> 24) & 0x3FF, (c >> 34) & 0x3FF);
        const uint8_t* t = &texels[(static_cast<size_t>(v) * 16 + u) * 4];
        const uint32_t want = t[0] | t[1] << 8 | t[2] << 16;
        ASSERT_EQ(At(modes[k].x + i, 64 + j), want) << "mode " << k << " at " << i << "," << j;
      }
  }
}


TEST_F(GsDrawGpuTest, PipelinePrebuildLogsItsCountAndShutdownReportsTheKeys) {
  CORVANEL_REQUIRE_DISPLAY();
  const int prepared = CountLogLines("GS pipelines prepared at startup: 11 in ");
  const int any_prepared = CountLogLines("GS pipelines prepared at startup: ");
  ASSERT_TRUE(OpenOwnAt(1));
  renderer_->gs_renderer().WaitForPrebuildForTesting();
  EXPECT_FALSE(renderer_->gs_renderer().prebuild_running());  // each thread counted itself out once
  EXPECT_EQ(CountLogLines("GS pipelines prepared at startup: 11 in "), prepared + 1);
  EXPECT_EQ(CountLogLines("GS pipelines prepared at startup: "), any_prepared + 1);  // by the last thread only
  EXPECT_EQ(renderer_->gs_renderer().pipeline_count(), 11u);
  const int report = CountLogLines(
      "GS pipelines: 11 in use (6 without dual-source blending); keys: 300002 700002 800002 f00002 f0001f f00101 "
      "f00111 f0011f f00f01 f0101f f1011f");
  renderer_->Shutdown();
  EXPECT_EQ(CountLogLines("GS pipelines: 11 in use (6 without dual-source blending); keys: 300002 700002 800002 "
                          "f00002 f0001f f00101 f00111 f0011f f00f01 f0101f f1011f"),
            report + 1);
}

// A key the prebuild list does not hold is built during the frame that first
// needs it and named by the shutdown report: FBMSK 0x000000FF writes G, B and
// A without blending, pipeline key e00002.
TEST_F(GsDrawGpuTest, PipelineBuiltDuringAFrameIsReportedAtShutdown) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(1));
  renderer_->gs_renderer().WaitForPrebuildForTesting();
  ASSERT_EQ(renderer_->gs_renderer().pipeline_count(), 11u);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {40, 50, 60, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0x000000FF)}});
  Sprite(g, 0, 0, 16, 16, {200, 200, 200, 128});
  Draw(g);
  EXPECT_EQ(At(8, 8), 0xC8C828u);  // red 40 kept from the first sprite
  EXPECT_EQ(renderer_->gs_renderer().pipeline_count(), 12u);
  const int in_use = CountLogLines(
      "GS pipelines: 12 in use (7 without dual-source blending); keys: 300002 700002 800002 e00002 f00002 f0001f "
      "f00101 f00111 f0011f f00f01 f0101f f1011f");
  const int built = CountLogLines("GS pipelines: 1 built during frames (");
  const int built_key = CountLogLines(" ms): e00002");
  renderer_->Shutdown();
  EXPECT_EQ(CountLogLines("GS pipelines: 12 in use (7 without dual-source blending); keys: 300002 700002 800002 "
                          "e00002 f00002 f0001f f00101 f00111 f0011f f00f01 f0101f f1011f"),
            in_use + 1);
  EXPECT_EQ(CountLogLines("GS pipelines: 1 built during frames ("), built + 1);
  EXPECT_EQ(CountLogLines(" ms): e00002"), built_key + 1);
}

// Pipeline creations that fail on purpose: the ones a case picks, counted.
PFN_vkCreateGraphicsPipelines g_real_create_pipelines = nullptr;
bool (*g_failing_pipeline)(const VkGraphicsPipelineCreateInfo&) = nullptr;
int g_failed_pipeline_builds = 0;
VKAPI_ATTR VkResult VKAPI_CALL FailingPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                const VkGraphicsPipelineCreateInfo* infos,
                                                const VkAllocationCallbacks* callbacks, VkPipeline* out) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!g_failing_pipeline(infos[i])) continue;
    ++g_failed_pipeline_builds;
    std::fill(out, out + count, VK_NULL_HANDLE);
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  return g_real_create_pipelines(device, cache, count, infos, callbacks, out);
}
// Makes the pipelines `failing` picks fail until the returned guard goes.
auto FailPipelines(bool (*failing)(const VkGraphicsPipelineCreateInfo&)) {
  g_real_create_pipelines = vkCreateGraphicsPipelines;
  g_failing_pipeline = failing;
  g_failed_pipeline_builds = 0;
  vkCreateGraphicsPipelines = FailingPipelines;
  const auto restore = [](void*) { vkCreateGraphicsPipelines = g_real_create_pipelines; };
  return std::unique_ptr<void, decltype(restore)>(reinterpret_cast<void*>(1), restore);
}

// A pipeline that cannot be made: its draws are skipped, never drawn with the
// pipeline bound before them, the failure is warned once and the key is not
// built again on later frames (the store keeps it as missing). FBMSK
// 0xFF00FF00 writes R and B without blending: pipeline key 500002, which the
// prebuild list does not hold.
TEST_F(GsDrawGpuTest, PipelineThatCannotBeMadeSkipsItsDrawsAndIsNotBuiltAgain) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(1));
  renderer_->gs_renderer().WaitForPrebuildForTesting();
  ASSERT_EQ(renderer_->gs_renderer().pipeline_count(), 11u);
  auto failing = FailPipelines([](const VkGraphicsPipelineCreateInfo& info) {
    return info.pColorBlendState && info.pColorBlendState->attachmentCount == 1 &&
           info.pColorBlendState->pAttachments[0].colorWriteMask == (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT);
  });
  MarkLog();
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {40, 50, 60, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF00FF00)}});
  Sprite(g, 0, 0, 16, 16, {200, 200, 200, 128});  // no pipeline: not drawn
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
  Sprite(g, 32, 0, 48, 16, {200, 100, 0, 128});  // drawn as usual
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Draw(g);
    EXPECT_EQ(At(8, 8), 0x3C3228u);
    EXPECT_EQ(At(40, 8), 0x0064C8u);
  }
  failing.reset();
  EXPECT_EQ(g_failed_pipeline_builds, 1);
  EXPECT_EQ(CountLogLinesSinceMark("cannot create a GS pipeline"), 1);
  EXPECT_EQ(renderer_->gs_renderer().pipeline_count(), 12u);
}

// A vertex buffer that cannot be made skips the frame's draws instead of
// drawing from a missing buffer; the next frame draws.
TEST_F(GsDrawGpuTest, VertexBufferThatCannotBeMadeSkipsTheFramesDraws) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  MarkLog();
  renderer_->gs_renderer().FailBufferCreationForTesting(1);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {40, 50, 60, 128});
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.draw_calls, 0u);
  EXPECT_EQ(CountLogLinesSinceMark("cannot create the vertex buffer (the frame's draws skipped)"), 1);
  Draw(g);
  EXPECT_EQ(At(100, 100), 0x3C3228u);
}

// A frame buffer whose render target cannot be made when the frame is
// prepared (its colour image, its depth image or its framebuffer fails) gets
// no target in the middle of the draws either (image clears and copies are
// not allowed inside another target's render pass): its draws are skipped for
// the frame and the next frame draws them.
TEST_F(GsDrawGpuTest, TargetThatCannotBeMadeSkipsItsDrawsUntilTheNextFrame) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {1, 2, 3, 128});
  Draw(first);  // the target at FBP 0 and the work images exist from here on
  static PFN_vkCreateFramebuffer real_create_framebuffer;
  real_create_framebuffer = vkCreateFramebuffer;
  const struct Case {
    const char* what;
    uint32_t fbp;
    int images_made;  // before the failing one; -1: the images are made, the framebuffer fails
  } cases[] = {{"colour image", 0x70, 0}, {"depth image", 0xE0, 1}, {"framebuffer", 0x150, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderer_->set_display_registers(0, 0);
    auto scene = [&] {
      GifBuilder g;
      Begin(g);
      Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
      g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, 8, 0)}});
      Sprite(g, 0, 0, 64, 448, {200, 0, 0, 128});
      g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
      Sprite(g, 0, 0, 16, 16, {0, 200, 0, 128});
      return g;
    };
    if (c.images_made < 0) {
      vkCreateFramebuffer = [](VkDevice, const VkFramebufferCreateInfo*, const VkAllocationCallbacks*,
                               VkFramebuffer*) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; };
    } else {
      renderer_->gs_renderer().FailImageCreationForTesting(1, c.images_made);
    }
    Draw(scene());
    vkCreateFramebuffer = real_create_framebuffer;
    EXPECT_EQ(renderer_->stats().draws.draw_calls, 2u);
    EXPECT_EQ(At(8, 8), 0x00C800u);
    EXPECT_EQ(At(100, 100), 0x1E140Au);
    Draw(scene());
    EXPECT_EQ(renderer_->stats().draws.draw_calls, 3u);
    renderer_->set_display_registers(c.fbp | 8 << 9, 0);
    Draw(scene());
    EXPECT_EQ(At(8, 8), 0x0000C8u);
    EXPECT_EQ(At(100, 100), 0u);  // never drawn: cleared when it was made
  }
}

// Texture work that cannot get its staging buffer leaves no texture behind in
// an undefined layout: its draws are skipped (the validation layer sees no
// undefined image sampled), and the memory updates and decodes go out with
// the next frame, which draws the texture. The image acquired for the failed
// frame waits in the pool like any retired texture: reusable two frames later.
TEST_F(GsDrawGpuTest, FailedStagingBufferLeavesNoUndefinedTextureAndRetriesNextFrame) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->SetTextureDecodeMode(2);
  auto scene = [&](bool upload, uint32_t seed = 77) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
    if (upload) g.Upload(kTexTbp, 2, gs::kPsmCt32, 0, 0, 64, 64, RandomBytes(64 * 64 * 4, seed));
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmCt32, 6, 6, 1, 1)}});
    TexturedSprite(g, 32, 32, 96, 96, 0, 0, 64, 64);
    return g;
  };
  renderer_->gs_renderer().FailBufferCreationForTesting(1);
  std::shared_ptr<const gs::DecodedTexture> texture;
  Draw(scene(true), [&] {
    for (const auto& d : renderer_->frame_draws().draws)
      if (d.texture) texture = d.texture;
  });
  ASSERT_TRUE(texture);
  EXPECT_EQ(At(40, 40), 0u);  // not drawn
  EXPECT_EQ(renderer_->gs_renderer().texture_cache_size(), 0u);
  EXPECT_EQ(renderer_->gs_renderer().texture_pool_size(), 1u);
  Draw(scene(false));  // the same texture, nothing uploaded again
  for (int j = 0; j < 64; j += 9)
    for (int i = 0; i < 64; i += 7)
      ASSERT_EQ(At(32 + i, 32 + j), texture->pixels[static_cast<size_t>(j) * texture->buffer_width + i] & 0xFFFFFF)
          << i << "," << j;
  // One frame after the failure the pooled image is not reused: a new one.
  EXPECT_EQ(renderer_->gs_renderer().texture_cache_size(), 1u);
  EXPECT_EQ(renderer_->gs_renderer().texture_pool_size(), 1u);
  // Two frames after, another texture of its size takes it.
  Draw(scene(true, 78));
  EXPECT_EQ(renderer_->gs_renderer().texture_cache_size(), 2u);
  EXPECT_EQ(renderer_->gs_renderer().texture_pool_size(), 0u);
}

PFN_vkQueueSubmit g_real_submit = nullptr;
int g_fail_submits = 0;
VKAPI_ATTR VkResult VKAPI_CALL FailingSubmit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
  if (g_fail_submits > 0) {
    --g_fail_submits;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  }
  return g_real_submit(q, n, s, f);
}

// A frame dropped after it took the GS memory updates (its submit failed) does
// not lose them: a later decode of those blocks reads what the CPU holds.
TEST_F(GsDrawGpuTest, AbandonedFrameKeepsTheGpuCopyOfLocalMemoryInStep) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(1));
  renderer_->SetTextureDecodeMode(2);
  auto scene = [&](uint32_t seed, uint32_t tw) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
    if (seed) g.Upload(kTexTbp, 2, gs::kPsmCt32, 0, 0, 64, 64, RandomBytes(64 * 64 * 4, seed));
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmCt32, tw, tw, 1, 1)}});
    TexturedSprite(g, 32, 32, 32 + (1 << tw), 32 + (1 << tw), 0, 0, 1 << tw, 1 << tw);
    return g;
  };
  Draw(scene(1, 6));
  g_real_submit = vkQueueSubmit;
  vkQueueSubmit = FailingSubmit;
  g_fail_submits = 1;
  Draw(scene(2, 6));  // new texels, dropped with the frame
  vkQueueSubmit = g_real_submit;
  EXPECT_EQ(g_fail_submits, 0);
  // Another texture over the same blocks: no new upload, only a decode.
  std::shared_ptr<const gs::DecodedTexture> texture;
  Draw(scene(0, 5), [&] {
    for (const auto& d : renderer_->frame_draws().draws)
      if (d.texture) texture = d.texture;
  });
  ASSERT_TRUE(texture);
  for (int j = 0; j < 32; j += 3)
    for (int i = 0; i < 32; i += 3)
      ASSERT_EQ(At(32 + i, 32 + j), texture->pixels[static_cast<size_t>(j) * texture->buffer_width + i] & 0xFFFFFF)
          << i << "," << j;
  for (int i = 0; i < 2; ++i) Draw(scene(0, 4));
  EXPECT_EQ(renderer_->gs_renderer().decodes_differing(), 0u);
}

// The display target is the frame buffer DISPFB names, not the one at FBP 0.
TEST_F(GsDrawGpuTest, DisplayTargetIsTheFrameBufferDispfbNames) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {255, 0, 0, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x70, 8, 0)}});
  Sprite(g, 0, 0, 512, 448, {0, 0, 255, 128});
  Draw(g);
  EXPECT_EQ(At(10, 10), 0x0000FFu);  // DISPFB 0: the target at FBP 0
  EXPECT_EQ(At(511, 447), 0x0000FFu);  // to its last row
  renderer_->set_display_registers(0x70 | 8 << 9, 0);
  GifBuilder again;
  Begin(again);
  again.SetRegisters({{gs::kRegFrame1, GsFrame(0x70, 8, 0)}});
  Sprite(again, 0, 0, 16, 16, {0, 255, 0, 128});
  Draw(again);
  EXPECT_EQ(At(10, 10), 0x00FF00u);
  EXPECT_EQ(At(100, 100), 0xFF0000u);
  EXPECT_EQ(At(511, 447), 0xFF0000u);
}

// The displayed frame buffer is the target whose FBP and FBW are DISPFB bits
// 0-8 and 9-14, in the 32-bit layout; DISPFB 0, or one naming no such target,
// shows the first target in key order at FBP 0 in the 32-bit layout (not the
// 16-bit one there whose key comes first). Its height is the rows its draws
// reached within their scissors, at least 1 and at most 448; without a target
// the display size is (0, 0).
TEST_F(GsDrawGpuTest, DisplaySizeIsThatOfTheTargetDispfbNames) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GsRenderer& gsr = renderer_->gs_renderer();
  int32_t w = -1, h = -1;
  gsr.GetDisplaySize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 4, 0x02)}, {gs::kRegScissor1, GsScissor(0, 255, 0, 99)}});
  Sprite(g, 0, 0, 256, 100, {200, 0, 0, 128});  // key 0x402, before 0x800 of the 32-bit target
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 299)}});
  Sprite(g, 0, 0, 512, 300, {0, 200, 0, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x71, 9, 0)}, {gs::kRegScissor1, GsScissor(0, 575, 0, 479)}});
  Sprite(g, 0, 0, 576, 480, {0, 0, 200, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x130, 8, 0)}, {gs::kRegScissor1, GsScissor(10, 9, 0, 447)}});
  Sprite(g, 0, 0, 16, 16, {200, 200, 0, 128});  // an empty scissor: the target is reached by no draw
  g.SetRegisters({{gs::kRegFrame1, GsFrame(1, 0, 0)}, {gs::kRegScissor1, GsScissor(0, 63, 0, 49)}});
  Sprite(g, 0, 0, 64, 50, {0, 200, 200, 128});  // FBW 0: 64 pixels wide
  std::vector<std::vector<uint8_t>> lists{g.bytes()};
  std::vector<MarkList> marks;
  std::vector<std::vector<uint8_t>> recycled;
  renderer_->ProcessPacketLists(lists, marks, recycled);
  ASSERT_TRUE(renderer_->DrawFrame());
  ASSERT_EQ(gsr.targets().count(0x1300800), 1u);
  const struct Case {
    uint64_t dispfb;
    int32_t width, height;
  } cases[] = {
      {0, 512, 300},                 // FBP 0 in the 32-bit layout
      {0x71 | 9 << 9, 576, 448},     // 480 rows drawn
      {0x70 | 9 << 9, 512, 300},     // no target there: FBP 0
      {0x71 | 8 << 9, 512, 300},     // the same
      {0 | 4 << 9, 512, 300},        // only a 16-bit target there: FBP 0
      {0x130 | 8 << 9, 512, 1},      // no row drawn
      {1, 64, 50},                   // DISPFB 1 is not 0: FBP 1, FBW 0
  };
  for (const Case& c : cases) {
    gsr.set_display_registers(c.dispfb, 0);
    gsr.GetDisplaySize(w, h);
    EXPECT_EQ(w, c.width) << std::hex << c.dispfb;
    EXPECT_EQ(h, c.height) << std::hex << c.dispfb;
  }
}

// A target drawn after two other layouts of its frame buffer takes over the
// content of the one written last. Each 16-bit fill covers the memory the 32-bit
// rows 0-223 read: PSMCT16 writes 0x001F everywhere, then PSMCT16S 0xE208.
TEST_F(GsDrawGpuTest, TargetTakesOverTheContentOfItsNewestAlias) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0x02)}});
  Sprite(g, 0, 0, 512, 448, {0xF8, 0, 0, 0});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0x0A)}});
  Sprite(g, 0, 0, 512, 448, {0x40, 0x80, 0xC0, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
  Sprite(g, 500, 440, 512, 448, {255, 255, 255, 128});
  Draw(g);
  // The three targets are new in this frame: the first 16-bit one has no
  // alias written before it; PSMCT16S takes over PSMCT16, the 32-bit target
  // PSMCT16S.
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[4], 2u);
  // Each 32-bit pixel is two halfwords 0xE208: R 0x08, G 0xE2, B 0x08.
  EXPECT_EQ(At(100, 50), 0x08E208u);
  EXPECT_EQ(At(511, 223), 0x08E208u);
  EXPECT_EQ(At(505, 444), 0xFFFFFFu);
}

// With the GPU profile on, every render pass of the draws is timed under its
// frame buffer (FBP, FBW and the 16-bit layout) with the draws recorded in
// it, and the report at shutdown gives each frame buffer's passes and draws
// per frame.
TEST_F(GsDrawGpuTest, GpuProfileTimesEachPassUnderItsFrameBuffer) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWindow(320, 240));
  renderer_ = std::make_unique<Renderer>();
  renderer_->set_gpu_profile(true);
  platform::PresentationSettings p;
  p.vsync = false;
  std::string error;
  ASSERT_TRUE(renderer_->Init(window_, p, false, {}, error)) << error;
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});  // FBP 0, first pass
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x70, 8, 0x02)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 63)}});
  Sprite(g, 0, 0, 16, 16, {200, 0, 0, 128});
  g.SetRegisters({{gs::kRegFogcol, 0x123456}});  // without fog: another draw record, the same pass
  Sprite(g, 16, 0, 32, 16, {0, 200, 0, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1A0, 5, 0x0A)}, {gs::kRegScissor1, GsScissor(0, 319, 0, 63)}});
  Sprite(g, 0, 0, 16, 16, {0, 0, 200, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  Sprite(g, 0, 0, 16, 16, {0, 0, 200, 128});  // FBP 0, second pass
  Draw(g);
  renderer_->Shutdown();
  std::string line;
  for (const std::string& l : platform::RecentLogLines(platform::kLogRingLines))
    if (l.find("GPU time of the draws by target (per frame with GS draws): ") != std::string::npos) line = l;
  ASSERT_NE(line, "");
  // "FBP 0x.. FBW .. <layout> t ms (passes, draws)" of one frame buffer.
  auto counts = [&](const std::string& name) {
    const size_t at = line.find(name);
    if (at == std::string::npos) return std::string("not named");
    const size_t open = line.find('(', at), close = line.find(')', at);
    return line.substr(open, close - open + 1);
  };
  EXPECT_EQ(counts("FBP 0x0 FBW 8 32-bit "), "(2.0 passes, 2.0 draws)") << line;
  EXPECT_EQ(counts("FBP 0x70 FBW 8 CT16 "), "(1.0 passes, 2.0 draws)") << line;
  EXPECT_EQ(counts("FBP 0x1A0 FBW 5 CT16S "), "(1.0 passes, 1.0 draws)") << line;
}

// A texture decoded again under the same key in a later frame does not
// destroy the image an earlier frame may still read: that image waits in the
// pool and is reused only two frames later.
TEST_F(GsDrawGpuTest, ReplacedTextureWaitsInThePoolUntilItsFramesAreDone) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GsRenderer& gsr = renderer_->gs_renderer();
  VulkanContext& vk = renderer_->context();
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = vk.queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(vk.device, &pci, nullptr, &pool), VK_SUCCESS);
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateCommandBuffers(vk.device, &ai, &cb), VK_SUCCESS);
  uint32_t slot = 0;
  const gs::DrawList no_draws;
  auto frame = [&](std::vector<gs::MemoryUpdate> updates) {
    vkDeviceWaitIdle(vk.device);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_EQ(vkBeginCommandBuffer(cb, &bi), VK_SUCCESS);
    gsr.RenderDrawList(cb, slot, no_draws, updates);
    ASSERT_EQ(vkEndCommandBuffer(cb), VK_SUCCESS);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    ASSERT_EQ(vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
    vkQueueWaitIdle(vk.queue);
    gsr.FrameSubmitted(slot);
    slot ^= 1;
  };
  auto texture = [](uint64_t id) {
    auto t = std::make_shared<gs::DecodedTexture>();
    t->id = id;
    t->psm = gs::kPsmCt32;
    t->buffer_width = t->buffer_height = 64;
    t->range_width = 64;
    t->range_height = 64;
    t->texture_width = t->texture_height = 64;
    t->sources.push_back({kTexTbp, 2, 0, 0, 64, 64, 0, 0});
    return t;
  };
  auto request = [](const std::shared_ptr<const gs::DecodedTexture>& t) {
    std::vector<gs::MemoryUpdate> u(1);
    u[0].texture = t;
    return u;
  };
  const auto a = texture(uint64_t{1} << 50);
  frame(request(a));
  EXPECT_EQ(gsr.texture_cache_size(), 1u);
  EXPECT_EQ(gsr.texture_pool_size(), 0u);
  frame(request(a));  // the same key again
  EXPECT_EQ(gsr.texture_cache_size(), 1u);
  EXPECT_EQ(gsr.texture_pool_size(), 1u);
  const auto b = texture((uint64_t{1} << 50) + 1);
  frame(request(b));  // one frame on: too early to reuse the pooled image
  EXPECT_EQ(gsr.texture_cache_size(), 2u);
  EXPECT_EQ(gsr.texture_pool_size(), 1u);
  const auto c = texture((uint64_t{1} << 50) + 2);
  frame(request(c));  // two frames on, the first frame it may be: reused
  EXPECT_EQ(gsr.texture_cache_size(), 3u);
  EXPECT_EQ(gsr.texture_pool_size(), 0u);
  vkDeviceWaitIdle(vk.device);
  vkDestroyCommandPool(vk.device, pool, nullptr);
}

// ---------------------------------------------------------------------------
// Frame buffers, palettes and Z buffers drawn on the GPU and read back by
// later draws.

constexpr uint32_t kOtherFbp = 0x40;     // a frame buffer that is not displayed
constexpr uint32_t kUnusedDispfb = 0x70 | 8 << 9;  // DISPFB naming no target: FBP 0 is shown, nothing is captured

uint64_t DateTest(uint32_t datm) { return uint64_t{1} << 14 | uint64_t{datm} << 15; }

// Fog mixes the fog colour and the colour by the vertex fog coefficient f:
// floor(FOGCOL + (C - FOGCOL) x f / 255). With C = (200, 100, 0) and FOGCOL
// (0xA1, 0xC0, 0xE0) = (161, 192, 224), the top bit of every byte set:
// f 64 gives (161 + 39 x 64 / 255, 192 - 92 x 64 / 255, 224 - 224 x 64 / 255)
// = (170.79, 168.91, 167.78) -> (170, 168, 167); f 128 gives (180.58, 145.82,
// 111.56) -> (180, 145, 111); f 255 the colour; f 0 the fog colour whole.
TEST_P(GsDrawScaleTest, FogMixesByTheCoefficientAndRoundsDown) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  struct Case {
    uint8_t f;
    uint32_t rgb;
  } cases[] = {{64, 0xA7A8AA}, {128, 0x6F91B4}, {255, 0x0064C8}, {0, 0xE0C0A1}};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFogcol, 0xE0C0A1}});  // all 24 bits: bits 0, 7, 15 and 23 among them
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    Sprite(g, x, 0, x + 16, 16, {200, 100, 0, 128}, GsPrim(kSprite, 0, 0, 0, 0, 0, 1), 0, cases[i].f);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(At(static_cast<int>(i) * 32 + 8, 8), cases[i].rgb) << "f " << int{cases[i].f} << std::hex << " "
                                                                  << At(static_cast<int>(i) * 32 + 8, 8);
}

// Draws with the same blend, mask and depth state but different flags, one
// after another in one render pass: each is drawn with its own flags, whatever
// the draw before it left bound (on a software device, once draws have
// covered enough pixels, the pipelines are copies built without the parts a
// draw's clear flags leave out: twenty rounds of plain and fogged full frames
// pass that mark). Then, in the next frame's pass, whose first draw binds
// such a copy: plain, fogged, plain, fogged sprites: C = (200, 100, 0),
// FOGCOL (161, 192, 224), f 128 gives (180, 145, 111) as above.
TEST_F(GsDrawGpuTest, DrawsOfOnePipelineKeyKeepTheirOwnFlagsInOnePass) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GifBuilder g;
  Begin(g);
  PlainAndFoggedFullFrames(g);
  Draw(g);
  GifBuilder next;
  Begin(next);
  next.SetRegisters({{gs::kRegFogcol, 0xE0C0A1}});
  for (int i = 0; i < 4; ++i) Sprite(next, i * 32, 0, i * 32 + 16, 16, {200, 100, 0, 128}, FogPrim(i & 1), 0, 128);
  Draw(next);
  const uint32_t want[4] = {0x0064C8, 0x6F91B4, 0x0064C8, 0x6F91B4};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(At(i * 32 + 8, 8), want[i]) << "sprite " << i << std::hex << " " << At(i * 32 + 8, 8);
  EXPECT_EQ(At(300, 300), 0x6F91B4u) << std::hex << At(300, 300);
}

// On a software device, a specialised copy that cannot be made: its draws
// are drawn by the whole pipeline, the failure is warned once and the copy is
// not tried again on later frames. The plain and the fogged sprites of the
// case above ask for two copies of one key, and for none while their draws
// have covered only a few pixels (sprites of 16 x 16, also in the far corner:
// what a draw covers is counted from its own bounds).
TEST_F(GsDrawGpuTest, SpecialisedPipelineThatCannotBeMadeLeavesItsDrawsToTheWholeOne) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  if (!renderer_->context().software_device) GTEST_SKIP() << "specialised pipelines are made on a software device only";
  // A copy is built with a fragment specialization constant that is not 0.
  auto failing = FailPipelines([](const VkGraphicsPipelineCreateInfo& info) {
    for (uint32_t j = 0; j < info.stageCount; ++j) {
      const VkSpecializationInfo* constants = info.pStages[j].pSpecializationInfo;
      int32_t dropped = 0;
      if (constants && constants->dataSize >= sizeof dropped) std::memcpy(&dropped, constants->pData, sizeof dropped);
      if (dropped != 0) return true;
    }
    return false;
  });
  MarkLog();
  const auto small_sprites = [](GifBuilder& g) {
    for (int i = 0; i < 4; ++i) Sprite(g, i * 32, 0, i * 32 + 16, 16, {200, 100, 0, 128}, FogPrim(i & 1), 0, 128);
  };
  GifBuilder few;
  Begin(few);
  small_sprites(few);
  for (int i = 0; i < 10; ++i) Sprite(few, 496, 432, 512, 448, {200, 100, 0, 128}, FogPrim(i & 1), 0, 128);
  Draw(few);
  EXPECT_EQ(g_failed_pipeline_builds, 0) << "a copy asked for before its draws covered enough pixels";
  GifBuilder g;
  Begin(g);
  PlainAndFoggedFullFrames(g);
  small_sprites(g);
  const uint32_t want[4] = {0x0064C8, 0x6F91B4, 0x0064C8, 0x6F91B4};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Draw(g);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(i * 32 + 8, 8), want[i]) << "sprite " << i;
    EXPECT_EQ(At(300, 300), 0x6F91B4u);
  }
  failing.reset();
  EXPECT_EQ(g_failed_pipeline_builds, 2);
  EXPECT_EQ(CountLogLinesSinceMark("cannot create a specialised GS pipeline"), 1);
}

// AA1 without ABE blends with the source alpha counted as 128: Cs over Cd
// with ALPHA (Cs, Cd, As, Cd) gives Cs, and (Cs, zero, As, Cs), drawn by the
// shader, 2 Cs. With ABE as well the source alpha is As = 32:
// (100 - 40) x 32 / 128 + 40 = 55 and 100 x 32 / 128 + 100 = 125.
TEST_P(GsDrawScaleTest, Aa1WithoutAbeCountsTheSourceAlphaAs128) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  constexpr uint64_t kAa1 = 1u << 7, kAbe = 1u << 6;
  struct Case {
    uint64_t alpha, prim_bits;
    uint32_t grey;
  } cases[] = {{Alpha(0, 1, 0, 1, 0), kAa1, 100},
               {Alpha(0, 2, 0, 0, 0), kAa1, 200},
               {Alpha(0, 1, 0, 1, 0), kAa1 | kAbe, 55},
               {Alpha(0, 2, 0, 0, 0), kAa1 | kAbe, 125}};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {40, 40, 40, 128});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int x = static_cast<int>(i) * 32;
    g.SetRegisters({{gs::kRegAlpha1, cases[i].alpha}});
    Sprite(g, x, 0, x + 16, 16, {100, 100, 100, 32}, GsPrim(kSprite) | cases[i].prim_bits);
  }
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(At(static_cast<int>(i) * 32 + 8, 8), Grey(cases[i].grey)) << "case " << i;
}

// State is sent only when it changes: within one render pass a draw with the
// same state binds nothing and pushes nothing; a new depth compare sets only
// that dynamic state; a new write mask binds another pipeline; new constants
// are pushed again. Every render pass starts with all of it unset.
TEST_F(GsDrawGpuTest, DrawStateIsSentOnlyWhenItChanges) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 16, 16, {10, 20, 30, 128});    // pass 1: bind, push, compare and write
  // FOGCOL without fog: another draw record, the same draw state.
  g.SetRegisters({{gs::kRegFogcol, 0x123456}});
  Sprite(g, 32, 0, 48, 16, {40, 50, 60, 128});   // the same state: nothing
  g.SetRegisters({{gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 64, 0, 80, 16, {40, 50, 60, 128});   // compare GEQUAL: one depth state
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF000000)}});
  Sprite(g, 96, 0, 112, 16, {40, 50, 60, 128});  // alpha masked: another pipeline
  g.SetRegisters({{gs::kRegTest1, GsTest(1, 1, 0, 0, 1, 2)}});
  Sprite(g, 128, 0, 144, 16, {40, 50, 60, 128});  // alpha test: new constants
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0, 0xFF000000)}});
  Sprite(g, 0, 0, 16, 16, {40, 50, 60, 128});  // pass 2: everything again
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF000000)}});
  Sprite(g, 0, 32, 16, 48, {40, 50, 60, 128});  // pass 3: everything again
  Draw(g);
  const GsDrawStats& s = renderer_->stats().draws;
  EXPECT_EQ(s.render_passes, 3u);
  EXPECT_EQ(s.draw_calls, 7u);
  EXPECT_EQ(s.pipeline_binds, 4u);
  EXPECT_EQ(s.parameter_updates, 4u);
  EXPECT_EQ(s.depth_state_changes, 7u);
  EXPECT_EQ(s.texture_binds, 0u);
  EXPECT_EQ(At(100, 8), 0x3C3228u);
}

// A Z clear sprite sets the depth of its rectangle to its colour read as a Z
// value; a depth copy draws one Z buffer into another, rescaled between the
// two Z formats. Later draws testing GEQUAL against values one below and at
// the expected depth show both exactly, and the copies past the sixteenth of
// a frame are dropped. Each slot's depth copy pool holds the sets of exactly
// sixteen copies.
TEST_P(GsDrawScaleTest, ZClearAndDepthCopyGiveTheDepthLaterDrawsTestAgainst) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(DescriptorPoolLimits::Install);
  ASSERT_TRUE(OpenOwnAt(GetParam()));
  int depth_pools = 0;
  for (const auto& [pool, use] : DescriptorPoolLimits::pools) {
    if (use.max_sets != 16) continue;
    ++depth_pools;
    EXPECT_EQ(use.max, (DescriptorPoolLimits::Counts{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16}}));
  }
  EXPECT_EQ(depth_pools, 2);
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  // FBP 0 with a 24-bit Z buffer at 0x80 of depth 100.
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x80, 1, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 100);
  // Another frame buffer with a 16-bit Z buffer at 0xA0 of depth 0x1234.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}, {gs::kRegZbuf1, Zbuf(0xA0, 2, false)}});
  Sprite(g, 0, 0, 512, 448, {1, 2, 3, 128}, GsPrim(kSprite), 0x1234);
  // Z clear of 0x80 over (64, 64)-(128, 128): colour (0x10, 0, 0, 0) is Z 16;
  // a second sprite of the same draw clears (150, 200)-(170, 220), and
  // nothing between the two.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x80, 8, 0)}, {gs::kRegTest1, 0}});
  Sprite(g, 64, 64, 128, 128, {0x10, 0, 0, 0});
  Sprite(g, 150, 200, 170, 220, {0x10, 0, 0, 0});
  // Depth copies from 0xA0 into 0x80: (200, 64)-(264, 128) first, then 15
  // one-pixel copies (each its own draw: the scissor changes), then a 17th.
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(0xA0 * 32, 8, gs::kPsmZ16, 9, 9, 0, 1)}});
  TexturedSprite(g, 200, 64, 264, 128, 200, 64, 264, 128);
  for (int i = 0; i < 16; ++i) {
    g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 446 - i)}});
    const int x = i < 15 ? 300 + 2 * i : 400;
    TexturedSprite(g, x, 300, i < 15 ? x + 1 : x + 16, i < 15 ? 301 : 316, x, 300, i < 15 ? x + 1 : x + 16,
                   i < 15 ? 301 : 316);
  }
  // Back on FBP 0 without depth writes: GEQUAL probes.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x80, 1, true)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  struct Probe {
    int x0, y0, x1, y1;
    uint32_t z;
  };
  const Probe probes[] = {
      {70, 70, 80, 80, 15},         // cleared to 16: fails
      {90, 70, 100, 80, 16},        // passes
      {56, 100, 136, 110, 16},      // passes only inside the cleared columns 64..127
      {130, 130, 180, 230, 16},     // passes only over the second sprite
      {210, 70, 220, 80, 0x1233},   // copied 0x1234 x 2^-8 as 24-bit: fails
      {230, 70, 240, 80, 0x1234},   // passes
      {400, 300, 416, 316, 0x1233}, // the 17th copy was dropped: depth 100, passes
  };
  for (const Probe& p : probes) Sprite(g, p.x0, p.y0, p.x1, p.y1, top, GsPrim(kSprite), p.z);
  Draw(g);
  EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 16u);
  EXPECT_EQ(At(75, 75), Rgb(base));
  EXPECT_EQ(At(95, 75), Rgb(top));
  EXPECT_EQ(At(63, 105), Rgb(base));
  EXPECT_EQ(At(64, 105), Rgb(top));
  EXPECT_EQ(At(127, 105), Rgb(top));
  EXPECT_EQ(At(128, 105), Rgb(base));
  EXPECT_EQ(At(140, 160), Rgb(base));
  EXPECT_EQ(At(149, 210), Rgb(base));
  EXPECT_EQ(At(150, 200), Rgb(top));
  EXPECT_EQ(At(169, 219), Rgb(top));
  EXPECT_EQ(At(170, 210), Rgb(base));
  EXPECT_EQ(At(215, 75), Rgb(base));
  EXPECT_EQ(At(235, 75), Rgb(top));
  EXPECT_EQ(At(408, 308), Rgb(top));
  // Outside the clear and the copies the depth is still 100.
  EXPECT_EQ(At(20, 20), Rgb(base));
}

// A Z clear's depth is its colour's four bytes R | G << 8 | B << 16 | A << 24
// in the Z buffer's format, and a Z clear or a depth copy reaches only the
// part of its sprite inside its SCISSOR (SCAX0..SCAX1, SCAY0..SCAY1
// inclusive), at the internal scale.
TEST_P(GsDrawScaleTest, ZClearAndDepthCopyStayInsideTheirScissorsAndTakeFourColourBytes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128}, second{200, 0, 200, 128};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, base);
  // Z 0x12345678 into the 32-bit Z buffer at 0x180, the sprite over
  // (40, 40)-(200, 200) and the scissor x 50..99, y 60..119. The bits of
  // SCISSOR above each 11-bit field, and those of FRAME between FBP and FBW
  // (bits 9-15), are unused: set here, they change nothing.
  const uint64_t unused = 1ull << 11 | 1ull << 27 | 1ull << 43 | 1ull << 59;
  const uint64_t unused_frame = 0x7Full << 9;
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x180, 8, 0) | unused_frame},
                  {gs::kRegScissor1, GsScissor(50, 99, 60, 119) | unused}});
  Sprite(g, 40, 40, 200, 200, {0x78, 0x56, 0x34, 0x12});
  // Sprites beyond the scissor on one axis only (right of it, below it) are
  // limited to empty rectangles: they clear nothing, and no clear of zero
  // width or height reaches Vulkan (the validation layer would report it).
  Sprite(g, 120, 70, 160, 90, {0x78, 0x56, 0x34, 0x12});
  Sprite(g, 60, 130, 80, 150, {0x78, 0x56, 0x34, 0x12});
  // A 16-bit Z buffer at 0xA0 of depth 0x1234 (on another frame buffer),
  // copied into 0x180 by a sprite over (110, 120)-(160, 160) inside the
  // scissor x 120..139, y 130..149: the raw 0x1234 lands there.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0xA0, 2, false)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 512, 448, {1, 2, 3, 128}, GsPrim(kSprite), 0x1234);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x180, 8, 0) | unused_frame},
                  {gs::kRegTest1, 0},
                  {gs::kRegScissor1, GsScissor(120, 139, 130, 149) | unused},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(0xA0 * 32, 8, gs::kPsmZ16, 9, 9, 0, 1)}});
  TexturedSprite(g, 110, 120, 160, 160, 110, 120, 160, 160);
  // Scissor ends past the target (SCAX1 1284, SCAY1 1174: bit 10 set), so a
  // Z clear over (250, 160)-(300, 200) and a depth copy over (320, 160)-(360,
  // 200) are whole.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 1284, 0, 1174)}});
  TexturedSprite(g, 320, 160, 360, 200, 320, 160, 360, 200);
  Sprite(g, 250, 160, 300, 200, {0x78, 0x56, 0x34, 0x12});
  // SCAX0 1074 and SCAY0 1334 (bit 10 set) start right of and below the
  // target: Z clears over (40, 300)-(100, 340) and (140, 300)-(180, 340)
  // clear nothing.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(1074, 1100, 300, 339)}});
  Sprite(g, 40, 300, 100, 340, {0x78, 0x56, 0x34, 0x12});
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 1334, 1400)}});
  Sprite(g, 140, 300, 180, 340, {0x78, 0x56, 0x34, 0x12});
  // A depth copy under SCAX0 1074 over (200, 300)-(230, 340) copies nothing
  // either (read as 10 bits, 1074 would be 50 and the copy would land).
  g.SetRegisters({{gs::kRegScissor1, GsScissor(1074, 1100, 0, 447)}});
  TexturedSprite(g, 200, 300, 230, 340, 200, 300, 230, 340);
  // Nor does one under SCAY0 1174 over (400, 150)-(440, 200) (read as 10
  // bits, 1174 would be 150 and the whole copy would land).
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 1174, 1300)}});
  TexturedSprite(g, 400, 150, 440, 200, 400, 150, 440, 200);
  // FBP 0 tested GEQUAL against 0x180 without Z writes: 0x12345600 fails only
  // where it was cleared (elsewhere the depth is 0 or 0x1234); 0x12345700
  // passes there; 0x1233 fails only where the copy went.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x180, 0, true)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 30, 30, 220, 220, top, GsPrim(kSprite), 0x12345600);
  Sprite(g, 60, 70, 70, 80, second, GsPrim(kSprite), 0x12345700);
  Sprite(g, 100, 125, 170, 170, second, GsPrim(kSprite), 0x1233);
  Sprite(g, 240, 150, 380, 210, top, GsPrim(kSprite), 0x12345600);
  Sprite(g, 240, 150, 380, 210, second, GsPrim(kSprite), 0x1233);
  Sprite(g, 30, 290, 190, 350, top, GsPrim(kSprite), 0x12345600);
  Sprite(g, 195, 295, 235, 345, top, GsPrim(kSprite), 0x1233);
  Sprite(g, 395, 145, 445, 205, top, GsPrim(kSprite), 0x1233);
  Draw(g);
  // Four copies were set up; the last two's scissors are empty.
  EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 4u);
  struct Probe {
    int x, y;
    Rgba colour;
  } probes[] = {{49, 80, top},  {50, 80, base},  {99, 80, base},   {100, 80, top},   {80, 59, top},
                {80, 60, base}, {80, 119, base}, {80, 120, top},   {150, 150, second}, {45, 45, top},
                {65, 75, second},
                // the depth copy
                {119, 140, second}, {120, 140, top}, {139, 140, top}, {140, 140, second},
                {130, 129, second}, {130, 130, top}, {130, 149, top}, {130, 150, second},
                // the whole Z clear and depth copy
                {245, 155, second}, {251, 161, base}, {299, 199, base}, {310, 180, second},
                {321, 161, top}, {359, 199, top}, {365, 205, second},
                // nothing cleared right of or below the target
                {41, 301, top}, {99, 339, top}, {141, 301, top}, {179, 339, top},
                // nothing copied right of or below the target
                {201, 301, top}, {215, 320, top}, {229, 339, top},
                {401, 151, top}, {420, 175, top}, {439, 199, top}};
  for (const Probe& p : probes) EXPECT_EQ(At(p.x, p.y), Rgb(p.colour)) << p.x << "," << p.y;
}

// What counts as a depth copy: a sprite reading a Z format (PSM above 47)
// from a named Z buffer into another one. A copy from a 32-bit Z buffer
// (PSM 0x30, an even TW) is one; a textured triangle reading the same Z
// buffer is not (it is not drawn); a sprite reading PSMCT32 with an odd TW
// from that page draws colour into a target of its own.
TEST_F(GsDrawGpuTest, DepthCopyIsASpriteReadingAZFormat) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  TwoZBuffers(g, base);
  // Into 0x80 from 0x120 (TBP0 0x120 x 32 = 0x2400, its bit 13 set; TBW 9,
  // odd, beside it): a sprite over (200, 64)-(264, 128),
  // then a triangle over (300, 64), (364, 64), (300, 128).
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x80, 8, 0)},
                  {gs::kRegTest1, 0},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(0x2400, 9, 0x30, 8, 8, 0, 1)}});
  TexturedSprite(g, 200, 64, 264, 128, 200, 64, 264, 128);
  g.SetRegisters({{gs::kRegPrim, GsPrim(kTriangle, 0, 1, 1)},
                  {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                  {gs::kRegUv, GsUv(300 * 16, 64 * 16)},
                  {gs::kRegXyz2, GsXyz(300 * 16, 64 * 16, 0)},
                  {gs::kRegUv, GsUv(364 * 16, 64 * 16)},
                  {gs::kRegXyz2, GsXyz(364 * 16, 64 * 16, 0)},
                  {gs::kRegUv, GsUv(300 * 16, 128 * 16)},
                  {gs::kRegXyz2, GsXyz(300 * 16, 128 * 16, 0)}});
  g.SetRegisters({{gs::kRegTex0_1, GsTex0(0x2400, 8, 0, 9, 8, 0, 1)}});
  TexturedSprite(g, 400, 64, 410, 74, 0, 0, 10, 10);
  // GEQUAL probes on FBP 0 without depth writes.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x80, 0, true)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 210, 70, 220, 80, top, GsPrim(kSprite), 0x1233F000);  // copied 0x12340000: fails
  Sprite(g, 230, 70, 240, 80, top, GsPrim(kSprite), 0x12340000);  // passes
  Sprite(g, 310, 70, 320, 80, top, GsPrim(kSprite), 0x1233F000);  // under the triangle: 0x1000, passes
  Draw(g);
  EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 1u);
  EXPECT_EQ(At(215, 75), Rgb(base));
  EXPECT_EQ(At(235, 75), Rgb(top));
  EXPECT_EQ(At(315, 75), Rgb(top));
  EXPECT_EQ(TargetFbps(), (std::vector<uint32_t>{0, 0x40, 0x80}));
}

// A depth copy keeps the raw Z value across Z formats: the source depth is
// scaled by 2^(source Z bits - destination Z bits), Z bits 32, 24 and 16 for
// the ZBUF PSM codes 0, 1 and any other (its low four bits; the unused bits
// 28-31 of ZBUF change nothing). GEQUAL probes one below and at the raw
// value, each case a frame of its own on Z buffers of its own.
TEST_F(GsDrawGpuTest, DepthCopyKeepsTheRawZValueBetweenZFormats) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  struct Case {
    uint32_t src_psm, dst_psm;
    uint64_t src_unused;  // set in the source's ZBUF
    uint32_t raw;
    uint32_t src_zbp, dst_zbp, src_fbp;
  };
  const Case cases[] = {
      {1, 0, 0, 0x123456, 0x100, 0x120, 0x70},                  // 24 into 32 bits: x 2^-8
      {0, 2, uint64_t{0xF} << 28, 0x1234, 0x140, 0x160, 0x78},  // 32 into 16 bits: x 2^16
      {2, 0, 0, 0x4321, 0x180, 0x1A0, 0x80},                    // 16 into 32 bits: x 2^-16
      {0xA, 1, 0, 0x8765, 0x1C0, 0x1E0, 0x88},                  // 16 (PSMZ16S) into 24 bits: x 2^-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source PSM " << c.src_psm << ", destination PSM " << c.dst_psm);
    GifBuilder g;
    Begin(g);
    // FBP 0 with the destination Z buffer at depth 0; a new frame buffer
    // with the source Z buffer at the raw value (GEQUAL: a Z buffer).
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(c.dst_zbp, c.dst_psm, false)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 0);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.src_fbp, 4, 0)},
                    {gs::kRegZbuf1, Zbuf(c.src_zbp, c.src_psm, false) | c.src_unused}});
    Sprite(g, 0, 0, 256, 256, {1, 2, 3, 128}, GsPrim(kSprite), c.raw);
    // The copy over (200, 64)-(264, 128).
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.dst_zbp, 8, 0)},
                    {gs::kRegTest1, 0},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(c.src_zbp * 32, 8, 0x30 | c.src_psm, 9, 9, 0, 1)}});
    TexturedSprite(g, 200, 64, 264, 128, 200, 64, 264, 128);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegZbuf1, Zbuf(c.dst_zbp, c.dst_psm, true)},
                    {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, 210, 70, 220, 80, top, GsPrim(kSprite), c.raw - 1);  // fails
    Sprite(g, 230, 70, 240, 80, top, GsPrim(kSprite), c.raw);      // passes
    Sprite(g, 100, 70, 110, 80, top, GsPrim(kSprite), 0);          // beside the copy: depth 0, passes
    Draw(g);
    EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 1u);
    EXPECT_EQ(At(215, 75), Rgb(base));
    EXPECT_EQ(At(235, 75), Rgb(top));
    EXPECT_EQ(At(105, 75), Rgb(top));
  }
}

// A depth copy whose scissor ends before it starts, on either axis (SCAX1 <
// SCAX0, or SCAY1 < SCAY0, both inside the target), copies nothing: not even
// the first column or row of the scissor.
TEST_F(GsDrawGpuTest, DepthCopyUnderAReversedScissorCopiesNothing) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  struct Case {
    const char* name;
    uint64_t scissor;
    int x0, y0, x1, y1;  // the copying sprite
    int px, py;          // the scissor's first column or row, inside the sprite
  } cases[] = {
      {"columns 100..49", GsScissor(100, 49, 0, 447), 40, 64, 120, 128, 100, 70},
      {"rows 200..149", GsScissor(0, 511, 200, 149), 200, 140, 260, 220, 230, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    TwoZBuffers(g, base);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x80, 8, 0)},
                    {gs::kRegTest1, 0},
                    {gs::kRegScissor1, c.scissor},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(0x120 * 32, 8, 0x30, 9, 9, 0, 1)}});
    TexturedSprite(g, c.x0, c.y0, c.x1, c.y1, c.x0, c.y0, c.x1, c.y1);
    // GEQUAL probe on FBP 0 without depth writes: 0x1233F000 passes over
    // depth 0x1000 and would fail where 0x12340000 was copied.
    g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegZbuf1, Zbuf(0x80, 0, true)},
                    {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, c.x0, c.y0, c.x1, c.y1, top, GsPrim(kSprite), 0x1233F000);
    Draw(g);
    EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 1u);
    EXPECT_EQ(At(c.px, c.py), Rgb(top));
    EXPECT_EQ(At(c.x0 + 2, c.y0 + 2), Rgb(top));
  }
}

// A Z clear or a depth copy whose Z buffer belongs to a frame buffer that got
// no target this frame (its colour image could not be made) is dropped: the
// Z buffer at 0x120 of FBP 0x40 is neither cleared nor copied from or into,
// and the depth of FBP 0 stays 0x1000. The next frame makes the target, and
// the same scene clears 0x120 to 0x22222222 and copies it into 0x80, where a
// GEQUAL probe of 0x1233F000 then fails.
TEST_F(GsDrawGpuTest, ZClearAndDepthCopyOfAZBufferWithoutATargetAreDropped) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, base);
  Draw(first);  // FBP 0 and the work images exist from here on
  GifBuilder g;
  Begin(g);
  TwoZBuffers(g, base);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x120, 8, 0)}, {gs::kRegTest1, 0}});
  Sprite(g, 200, 64, 264, 128, {0x22, 0x22, 0x22, 0x22});
  g.SetRegisters({{gs::kRegTex1_1, 0}, {gs::kRegClamp1, 0}});
  // From 0x120 into 0x80, then from 0x80 into 0x120.
  for (const auto& [from, into] : {std::pair{0x120u, 0x80u}, {0x80u, 0x120u}}) {
    g.SetRegisters({{gs::kRegFrame1, GsFrame(into, 8, 0)}, {gs::kRegTex0_1, GsTex0(from * 32, 8, 0x30, 9, 9, 0, 1)}});
    TexturedSprite(g, 200, 64, 264, 128, 200, 64, 264, 128);
  }
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x80, 0, true)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 210, 70, 220, 80, top, GsPrim(kSprite), 0x1233F000);
  renderer_->gs_renderer().FailImageCreationForTesting(1);
  Draw(g);
  EXPECT_EQ(renderer_->gs_renderer().targets().count(MakeTargetKey(0x40, 8, 0)), 0u);
  EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 0u);
  EXPECT_EQ(At(215, 75), Rgb(top));
  Draw(g);
  EXPECT_EQ(renderer_->gs_renderer().depth_copies_this_frame(), 2u);
  EXPECT_EQ(At(215, 75), Rgb(base));
}

// A frame buffer drawn in one frame is sampled as a texture in the next: the
// texels the draw reads are copied once while the frame buffer is unchanged,
// and again after it is drawn.
TEST_P(GsDrawScaleTest, FrameBufferSampledAsATextureTheFrameAfterItWasDrawn) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  Draw(QuadrantsFrame(kOtherFbp));

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 6, 6, 1, 1)}});
  TexturedSprite(g, 100, 100, 164, 164, 0, 0, 64, 64);
  // The same texels again (a draw of its own), edge to edge with the copy
  // made: no second copy.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 445)}});
  TexturedSprite(g, 100, 100, 164, 164, 0, 0, 64, 64);
  // Inside the texels already copied: no second copy.
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 446)}});
  TexturedSprite(g, 200, 100, 216, 116, 8, 8, 24, 24);
  // The frame buffer is drawn in between: copied again, with its new texels.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  Sprite(g, 0, 0, 32, 32, {90, 90, 250, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  TexturedSprite(g, 300, 100, 364, 164, 0, 0, 64, 64);
  Draw(g);
  const GsDrawStats& stats = renderer_->stats().draws;
  EXPECT_EQ(stats.copies_by_kind[0], 2u);
  // Each copy is the 64 x 64 texels the sprites read, at the internal scale.
  EXPECT_EQ(stats.pixels_by_kind[0], 2u * 64 * 64 * scale_ * scale_);
  EXPECT_EQ(stats.copies_by_kind[1], 0u);  // not drawn into the displayed buffer: no capture
  for (int q = 0; q < 4; ++q) {
    const int dx = (q & 1) * 32, dy = (q >> 1) * 32;
    for (auto [x, y] : {std::pair{0, 0}, {8, 8}, {31, 31}}) {
      EXPECT_EQ(AtLast(100 + dx + x, 100 + dy + y), Rgb(kQuadrant[q])) << q;
      EXPECT_EQ(AtLast(300 + dx + x, 100 + dy + y), q == 0 ? 0xFA5A5Au : Rgb(kQuadrant[q])) << q;
    }
  }
  EXPECT_EQ(AtLast(200, 100), Rgb(kQuadrant[0]));
  EXPECT_EQ(AtLast(215, 115), Rgb(kQuadrant[0]));
  EXPECT_EQ(AtLast(216, 116), 0x050505u);
}

// On a software device, once draws have covered enough pixels, textured draws
// are drawn by copies of their pipeline built without what their flags leave
// out: filtering and mip levels, the frame texture's scale, the texture
// image, all but bilinear filtering of level 0. Twenty rounds of full frames
// of a nearest, a bilinear and a mipmapped sprite from the mipmapped texture
// of the filter test and of a sprite from the frame
// buffer at kOtherFbp pass that mark (they draw the same on any device);
// then, in the same pass, sprites of the filter test's cases and a 1:1 read
// of the quadrants must show what the whole program draws: a copy taken for a
// draw that needs a part it was built without shows the wrong texel.
TEST_P(GsDrawScaleTest, TexturedDrawsOfPipelineCopiesSampleAsTheWholeProgram) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  Draw(QuadrantsFrame(kOtherFbp));
  const uint64_t frame_texture = GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 9, 9, 1, 1);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 0});
  UploadMipLevels(g);
  for (int round = 0; round < 20; ++round) {
    for (uint64_t tex1 : {FilterTex1(1, 0, 0, 0, 0), FilterTex1(1, 1, 1, 0, 0), FilterTex1(1, 0, 5, 0, 24)}) {
      MipTextureRegisters(g, tex1);
      TexturedSprite(g, 0, 0, 512, 448, 0, 0, 512, 448);
    }
    g.SetRegisters({{gs::kRegTex1_1, 0}, {gs::kRegTex0_1, frame_texture}});
    TexturedSprite(g, 0, 0, 512, 448, 0, 0, 512, 448);
  }
  struct Case {
    uint64_t tex1;
    uint32_t rgb;
    const char* what;
  } cases[] = {
      {FilterTex1(1, 0, 0, 0, 16), 0x0050A0, "LOD 1, MMIN nearest: level 0"},
      {FilterTex1(1, 1, 1, 0, 0), 0x0050A1, "LOD 0, MMAG linear"},
      {FilterTex1(1, 0, 1, 0, 16), 0x0050A1, "LOD 1, MMIN linear"},
      {FilterTex1(1, 0, 2, 0, 16), 0x4040A0, "LOD 1, nearest level 1"},
      {FilterTex1(1, 0, 3, 0, 20), 0x504098, "LOD 1.25, nearest texels of levels 1 and 2"},
      {FilterTex1(1, 0, 5, 0, 24), 0x604090, "LOD 1.5, linear between levels 1 and 2"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    MipTextureRegisters(g, cases[i].tex1);
    StqSprite(g, static_cast<int>(i) * 32, 0, static_cast<int>(i) * 32 + 16, 16, 10.56f / 16.0f, 5.5f / 16.0f, 1.0f);
  }
  g.SetRegisters({{gs::kRegTex1_1, 0}, {gs::kRegTex0_1, frame_texture}});
  TexturedSprite(g, 100, 100, 164, 164, 0, 0, 64, 64);
  Draw(g);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(At(static_cast<int>(i) * 32 + 8, 8), cases[i].rgb) << cases[i].what << std::hex << ": "
                                                                 << At(static_cast<int>(i) * 32 + 8, 8);
  for (int q = 0; q < 4; ++q) {
    const int dx = (q & 1) * 32, dy = (q >> 1) * 32;
    for (auto [x, y] : {std::pair{0, 0}, {8, 8}, {31, 31}})
      EXPECT_EQ(AtLast(100 + dx + x, 100 + dy + y), Rgb(kQuadrant[q])) << q << " at " << x << "," << y;
  }
}

// A draw whose texture names a frame buffer that got no target this frame
// (its colour image could not be made) copies nothing and samples the work
// image as it stands, at 1x. Here the work image, cleared when it was made,
// holds only the first draw's copy of FBP 0x40's texels 16..48 on each axis
// (and a few texels of margin) at internal scale 2: image pixels from about
// 30 to 100. So texel (u, v) of the second read is FBP 0x40's pixel
// (u / 2, v / 2) inside that square, and black outside it.
TEST_F(GsDrawGpuTest, FrameBufferTextureWithoutATargetSamplesTheWorkImageAt1x) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  Draw(QuadrantsFrame(kOtherFbp));

  constexpr uint32_t kFailedFbp = 0x90;
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 9, 9, 1, 1)}});
  TexturedSprite(g, 100, 100, 132, 132, 16, 16, 48, 48);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kFailedFbp, 8, 0)}});
  Sprite(g, 0, 0, 64, 64, {1, 2, 3, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegTex0_1, GsTex0(kFailedFbp * 32, 8, gs::kPsmCt32, 9, 9, 1, 1)}});
  TexturedSprite(g, 300, 100, 428, 228, 0, 0, 128, 128);
  renderer_->gs_renderer().FailImageCreationForTesting(1);
  Draw(g);
  EXPECT_EQ(renderer_->gs_renderer().targets().count(MakeTargetKey(kFailedFbp, 8, 0)), 0u);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[0], 1u);
  for (auto [u, v, colour] : {std::tuple{40, 40, Rgb(kQuadrant[0])}, {80, 40, Rgb(kQuadrant[1])},
                              {40, 80, Rgb(kQuadrant[2])}, {80, 80, Rgb(kQuadrant[3])}, {10, 10, 0u},
                              {110, 40, 0u}, {40, 110, 0u}})
    EXPECT_EQ(AtLast(300 + u, 100 + v), colour) << u << "," << v;
}

// A 32-bit frame buffer read as PSMCT32 or PSMCT24 with its own width as TBW
// is copied as it is, the texels the draw reaches (u, v 8..24 in CLAMP mode:
// 7..26 on each axis); read with another TBW it goes through a conversion.
// TBW is all six bits of its field: a buffer 40 x 64 pixels wide is read
// directly with TBW 40 and converted with TBW 8 (40 in five bits).
TEST_F(GsDrawGpuTest, FrameBufferReadAsItsOwnFormatAndWidthIsCopiedDirectly) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  constexpr uint32_t kWideFbp = 0x100;
  const Rgba colour{30, 160, 90, 128};
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  Sprite(first, 0, 0, 512, 448, colour);
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kWideFbp, 40, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 63)}});
  Sprite(first, 0, 0, 512, 64, colour);
  Draw(first);
  struct Case {
    const char* name;
    uint32_t fbp, psm, tbw;
    bool direct;
  } cases[] = {
      {"PSMCT32, TBW 8", kOtherFbp, gs::kPsmCt32, 8, true},
      {"PSMCT24, TBW 8", kOtherFbp, gs::kPsmCt24, 8, true},
      {"PSMCT32, TBW 4", kOtherFbp, gs::kPsmCt32, 4, false},
      {"FBW 40, TBW 40", kWideFbp, gs::kPsmCt32, 40, true},
      {"FBW 40, TBW 8", kWideFbp, gs::kPsmCt32, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(c.fbp * 32, c.tbw, c.psm, 6, 6, 0, 1)}});
    TexturedSprite(g, 100, 100, 116, 116, 8, 8, 24, 24);
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[0], c.direct ? 1u : 0u);
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[0], c.direct ? 19u * 19u : 0u);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[5], c.direct ? 0u : 1u);
    // The buffer is one colour: either way the sprite shows it.
    EXPECT_EQ(AtLast(108, 108), Rgb(colour));
  }
}

// Of the frame buffers at the FBP a texture names, the one drawn last is
// read. Two at equal stamps (a palette taken from the 32-bit one carries the
// newer 16-bit drawing over and gives it that drawing's stamp) go to the later
// in key order, the 16-bit one, when its FBW is the TBW, and stay with the
// earlier when it is not. A 32-bit buffer read
// as PSMCT32 with its own width is copied (kind 0); any other is converted
// (kind 5).
TEST_F(GsDrawGpuTest, FrameBufferTextureReadsTheBufferDrawnLastAtItsFbp) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  std::vector<uint8_t> indices(64 * 16, 0);
  struct Drawn {
    uint32_t fbw, psm;
  };
  struct Case {
    const char* name;
    uint32_t fbp;
    std::vector<Drawn> drawn;  // in drawing order
    bool palette_first;        // a palette is taken from the FBP before the read
    bool copied;
    uint32_t conversions;  // the read's, and the carry-over's before the palette
  } cases[] = {
      {"the 256-wide 32-bit buffer drawn last", 0x48, {{8, gs::kPsmCt32}, {4, gs::kPsmCt32}}, false, false, 1},
      {"the 512-wide 32-bit buffer drawn last", 0x50, {{4, gs::kPsmCt32}, {8, gs::kPsmCt32}}, false, true, 0},
      {"equal stamps after a palette: the 16-bit buffer", 0x58, {{8, gs::kPsmCt32}, {8, gs::kPsmCt16}}, true, false,
       2},
      {"equal stamps, the later one 768 wide: the 32-bit buffer", 0x60, {{8, gs::kPsmCt32}, {12, gs::kPsmCt16}}, true,
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder first;
    Begin(first);
    Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
    for (const Drawn& d : c.drawn) {
      first.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, d.fbw, d.psm)},
                          {gs::kRegScissor1, GsScissor(0, d.fbw * 64 - 1, 0, 127)}});
      Sprite(first, 0, 0, d.fbw * 64, 128, {30, 160, 90, 128});
    }
    Draw(first);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
    if (c.palette_first) {
      g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 16, indices);
      g.SetRegisters({{gs::kRegTex1_1, 0},
                      {gs::kRegClamp1, 0},
                      {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, c.fbp * 32, 0, 0, 0, 1)}});
      TexturedSprite(g, 300, 300, 316, 316, 0, 0, 16, 16);
    }
    g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 446)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(c.fbp * 32, 8, gs::kPsmCt32, 6, 6, 1, 1)}});
    TexturedSprite(g, 100, 100, 164, 164, 0, 0, 64, 64);
    Draw(g);
    const GsDrawStats& stats = renderer_->stats().draws;
    EXPECT_EQ(stats.copies_by_kind[3], c.palette_first ? 1u : 0u);
    EXPECT_EQ(stats.copies_by_kind[4], c.palette_first ? 1u : 0u);
    EXPECT_EQ(stats.copies_by_kind[0], c.copied ? 1u : 0u);
    EXPECT_EQ(stats.copies_by_kind[5], c.conversions);
  }
}

// Drawn into the displayed frame buffer, a frame-buffer texture is captured
// once a frame and shown instead, with the MODULATE colour as its tint.
TEST_F(GsDrawGpuTest, FrameBufferDrawnIntoTheDisplayedBufferIsCapturedOncePerFrame) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(0 | 8 << 9, 0);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 479)}});
  Sprite(first, 0, 0, 512, 448, {30, 160, 90, 128});
  Draw(first);
  EXPECT_FALSE(renderer_->gs_renderer().display_captured());

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 9, 9, 1, 0)}});
  g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite, 0, 1, 1)},
                  {gs::kRegRgbaq, GsRgbaq(64, 128, 96, 128)},
                  {gs::kRegUv, GsUv(0, 0)},
                  {gs::kRegXyz2, GsXyz(0, 0, 0)},
                  {gs::kRegUv, GsUv(512 * 16, 448 * 16)},
                  {gs::kRegXyz2, GsXyz(512 * 16, 448 * 16, 0)}});
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 0, 446)}});
  TexturedSprite(g, 0, 0, 16, 16, 0, 0, 16, 16);
  Draw(g);
  GsRenderer& gsr = renderer_->gs_renderer();
  EXPECT_TRUE(gsr.display_captured());
  EXPECT_EQ(gsr.captured_fbp(), kOtherFbp);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[1], 1u);
  EXPECT_FLOAT_EQ(gsr.capture_tint()[0], 0.5f);
  EXPECT_FLOAT_EQ(gsr.capture_tint()[1], 1.0f);
  EXPECT_FLOAT_EQ(gsr.capture_tint()[2], 0.75f);
  int32_t w = 0, h = 0;
  gsr.GetDisplaySize(w, h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);  // 480 rows of the captured buffer within its scissor
  // The captured frame buffer (30, 160, 90) is shown; the read-back applies
  // the tint as the output pass does.
  EXPECT_EQ(At(200, 200), 0x43A00Fu);

  // The next frame draws its displayed buffer without the captured one: it is
  // shown as drawn, without the tint of the capture that ended.
  GifBuilder plain;
  Begin(plain);
  Sprite(plain, 0, 0, 512, 448, {200, 100, 40, 128});
  Draw(plain);
  EXPECT_FALSE(gsr.display_captured());
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(gsr.capture_tint()[c], 1.0f) << c;
  EXPECT_EQ(At(200, 200), 0x2864C8u);

  // A new internal scale ends a capture together with the targets.
  Draw(g);
  ASSERT_TRUE(gsr.display_captured());
  gsr.SetInternalScale(2);
  EXPECT_FALSE(gsr.display_captured());
  gsr.GetDisplaySize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

// The capture takes the colour of a MODULATE draw as its tint (TFX is the two
// bits 35-36 of TEX0: an odd CBP above them changes nothing); the other
// texture functions leave it untinted. A job that carries no display frame buffer captures a frame
// buffer drawn into any buffer as wide as itself; one that names another
// buffer captures nothing; one that names it by an odd FBP (all nine bits)
// captures.
TEST_F(GsDrawGpuTest, CaptureTintFollowsTheTextureFunctionAndAJobWithoutDispfbCapturesAnyBuffer) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  Sprite(first, 0, 0, 512, 448, {30, 160, 90, 128});
  Draw(first);
  struct Case {
    const char* name;
    uint64_t dispfb;
    uint32_t fbp, tfx;
    bool captured;
    float tint[3];
    uint32_t cbp = 0;
  } cases[] = {
      {"MODULATE", 0 | 8 << 9, 0, 0, true, {0.5f, 1.0f, 0.75f}},
      {"DECAL", 0 | 8 << 9, 0, 1, true, {1, 1, 1}},
      {"HIGHLIGHT", 0 | 8 << 9, 0, 2, true, {1, 1, 1}},
      {"HIGHLIGHT2", 0 | 8 << 9, 0, 3, true, {1, 1, 1}},
      {"MODULATE, CBP 1", 0 | 8 << 9, 0, 0, true, {0.5f, 1.0f, 0.75f}, 1},
      {"no DISPFB, drawn into FBP 0x20", 0, 0x20, 0, true, {0.5f, 1.0f, 0.75f}},
      {"DISPFB at FBP 0, drawn into FBP 0x20", 0 | 8 << 9, 0x20, 0, false, {1, 1, 1}},
      {"DISPFB at the odd FBP 0x21, drawn into it", 0x21 | 8 << 9, 0x21, 0, true, {0.5f, 1.0f, 0.75f}},
  };
  GsRenderer& gsr = renderer_->gs_renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer_->set_display_registers(c.dispfb, 0);
    GifBuilder g;
    Begin(g);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, 8, 0)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 9, 9, 1, c.tfx, c.cbp)},
                    {gs::kRegPrim, GsPrim(kSprite, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(64, 128, 96, 128)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegUv, GsUv(512 * 16, 448 * 16)},
                    {gs::kRegXyz2, GsXyz(512 * 16, 448 * 16, 0)}});
    Draw(g);
    EXPECT_EQ(gsr.display_captured(), c.captured);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[1], c.captured ? 1u : 0u);
    if (c.captured) EXPECT_EQ(gsr.captured_fbp(), kOtherFbp);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(gsr.capture_tint()[i], c.tint[i]) << i;
  }
}

// The capture compares the whole six-bit FBW of the draw's FRAME with the
// frame buffer's, and nothing beyond it: a buffer 40 x 64 pixels wide drawn
// into one as wide is captured, and so is one drawn under a FRAME whose unused
// bit 22 is set.
TEST_F(GsDrawGpuTest, CaptureComparesTheSixBitsOfFbw) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(0, 0);
  struct Case {
    const char* name;
    uint32_t fbw;
    uint64_t frame_extra;
  } cases[] = {{"FBW 40", 40, 0}, {"FBW 8, FRAME bit 22 set", 8, uint64_t{1} << 22}};
  GsRenderer& gsr = renderer_->gs_renderer();
  std::vector<MarkList> marks;
  std::vector<std::vector<uint8_t>> recycled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x100, c.fbw, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 63)}});
    Sprite(g, 0, 0, 512, 64, {30, 160, 90, 128});
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    renderer_->ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(renderer_->DrawFrame());
    GifBuilder h;
    Begin(h);
    h.SetRegisters({{gs::kRegFrame1, GsFrame(0x20, c.fbw, 0) | c.frame_extra},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 63)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(0x100 * 32, c.fbw, gs::kPsmCt32, 6, 6, 1, 1)}});
    TexturedSprite(h, 0, 0, 64, 64, 0, 0, 64, 64);
    lists = {h.bytes()};
    renderer_->ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(renderer_->DrawFrame());
    EXPECT_TRUE(gsr.display_captured());
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[1], 1u);
    EXPECT_EQ(gsr.captured_fbp(), 0x100u);
  }
}

// A captured frame buffer that no draw reached (its one draw has an empty
// scissor) is reported one row high.
TEST_F(GsDrawGpuTest, CaptureOfABufferNoDrawReachedIsOneRowHigh) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(0 | 8 << 9, 0);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  Draw(first);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 10, 5)}});
  Sprite(g, 0, 0, 64, 64, {30, 160, 90, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 6, 6, 1, 1)}});
  TexturedSprite(g, 0, 0, 64, 64, 0, 0, 64, 64);
  Draw(g);
  GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_EQ(gsr.targets().at(MakeTargetKey(kOtherFbp, 8, 0)).drawn_height, 0);
  EXPECT_TRUE(gsr.display_captured());
  int32_t w = 0, h = 0;
  gsr.GetDisplaySize(w, h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 1);
}

// A narrower frame buffer (a 64-wide texture rendered off screen) drawn as a
// small sprite into the displayed buffer is a texture, not the picture to
// show: nothing is captured and the displayed buffer is shown as drawn.
TEST_F(GsDrawGpuTest, NarrowerFrameBufferDrawnIntoTheDisplayedBufferIsNotCaptured) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(0 | 8 << 9, 0);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 1, 0)}, {gs::kRegScissor1, GsScissor(0, 63, 0, 63)}});
  Sprite(first, 0, 0, 64, 64, {30, 160, 90, 128});
  Draw(first);

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 1, gs::kPsmCt32, 6, 6, 1, 1)}});
  TexturedSprite(g, 100, 100, 164, 164, 0, 0, 64, 64);
  Draw(g);
  EXPECT_FALSE(renderer_->gs_renderer().display_captured());
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[1], 0u);
  EXPECT_EQ(AtLast(120, 120), 0x5AA01Eu);  // the texture's (30, 160, 90) in the displayed frame
  EXPECT_EQ(AtLast(300, 300), 0x050505u);
}

// ---------------------------------------------------------------------------
// Frames the back end cannot complete as asked: buffers or images that cannot
// be made, decode requests that cannot be met, frames never submitted, frames
// without vertices, and texture windows beyond the copied image.

// Records GS frames on command buffers of the test's own: each is submitted
// and waited for, or dropped unsubmitted as the renderer drops a frame whose
// submit failed.
class GsFrameRecordTest : public GsDrawGpuTest {
 protected:
  void TearDown() override {
    if (renderer_ && pool_) {
      vkDeviceWaitIdle(renderer_->context().device);
      vkDestroyCommandPool(renderer_->context().device, pool_, nullptr);
    }
    GsDrawGpuTest::TearDown();
  }
  bool OpenRecording(bool own_renderer = false) {
    if (!(own_renderer ? OpenOwnAt(1) : OpenAt(1))) return false;
    VulkanContext& vk = renderer_->context();
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vk.queue_family;
    if (vkCreateCommandPool(vk.device, &pci, nullptr, &pool_) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    return vkAllocateCommandBuffers(vk.device, &ai, &cb_) == VK_SUCCESS;
  }
  void Record(std::vector<gs::MemoryUpdate> updates, const gs::DrawList& list = {}) {
    ASSERT_TRUE(SubmitGsFrame(cb_, slot_, list, updates));
  }

  // An 8 x 8 PSMCT32 texture at block `tbp` whose CPU decode is `word` in
  // every texel.
  static std::shared_ptr<gs::DecodedTexture> UniformTexture(uint64_t id, uint32_t tbp, uint32_t word,
                                                            uint32_t width = 8) {
    auto t = std::make_shared<gs::DecodedTexture>();
    t->id = id;
    t->psm = gs::kPsmCt32;
    t->buffer_width = t->texture_width = width;
    t->buffer_height = t->texture_height = 8;
    t->range_width = static_cast<int32_t>(width);
    t->range_height = 8;
    t->sources.push_back({tbp, 1, 0, 0, width, 8, 0, 0});
    t->pixels.assign(size_t{width} * 8, word);
    return t;
  }
  // A 16 x 16 PSMT8 texture over block 90 (width 2) whose indices all read
  // palette entry 255: `entry` when it has a palette (entry i of the others
  // is i x 0x01010101), 0 without one.
  static std::shared_ptr<gs::DecodedTexture> PalettedTexture(uint64_t id, uint32_t entry, bool with_palette) {
    auto t = std::make_shared<gs::DecodedTexture>();
    t->id = id;
    t->psm = 0x13;
    t->buffer_width = t->texture_width = 16;
    t->buffer_height = t->texture_height = 16;
    t->range_width = 16;
    t->range_height = 16;
    t->sources.push_back({90, 2, 0, 0, 16, 16, 0, 0});
    t->pixels.assign(256, with_palette ? entry : 0);
    if (with_palette) {
      auto palette = std::make_shared<gs::Palette>();
      for (uint32_t i = 0; i < 256; ++i) (*palette)[i] = i * 0x01010101u;
      (*palette)[255] = entry;
      t->palette = palette;
    }
    return t;
  }
  // One block of local memory holding `word` in every 32-bit word.
  static gs::MemoryUpdate Block(uint32_t block, uint32_t word) {
    gs::MemoryUpdate u;
    u.blocks = {block};
    u.bytes.resize(256);
    for (size_t i = 0; i < 256; i += 4) std::memcpy(&u.bytes[i], &word, 4);
    return u;
  }
  static gs::MemoryUpdate Request(std::shared_ptr<const gs::DecodedTexture> t) {
    gs::MemoryUpdate u;
    u.texture = std::move(t);
    return u;
  }
  // A draw list of one sprite draw into FBP 0 per texture, in order.
  static gs::DrawList Drawing(const std::vector<std::shared_ptr<const gs::DecodedTexture>>& textures) {
    gs::DrawList list;
    for (const auto& t : textures) {
      gs::DrawRecord d;
      d.kind = gs::kDrawSprites;
      d.tme = 1;
      d.frame = tavo::test::GsFrame(0, 8, 0);
      d.scissor = tavo::test::GsScissor(0, 511, 0, 447);
      d.texture = t;
      list.draws.push_back(d);
    }
    return list;
  }
  // Writes `word` into every word of a PSMCT32 block of the emulation's memory.
  void FillEmulationBlock(uint32_t block, uint32_t word) {
    gs::GsLocalMemory& memory = renderer_->gs_state().LocalMemory();
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) memory.WritePixel(gs::kPsmCt32, block, 1, x, y, word);
    const uint8_t* bytes = memory.Bytes() + size_t{block} * 256;
    for (size_t i = 0; i < 256; i += 4) ASSERT_EQ(std::memcmp(bytes + i, &word, 4), 0) << block;
  }

  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  uint32_t slot_ = 0;
};

// Texture work whose staging buffer cannot be made goes out with the next
// frame once. Carried a second time, its block copies and decode requests
// are dropped instead and their blocks and textures marked, so the carried
// work stays one frame's worth however long the failure lasts. Once buffers
// can be made, the marked blocks are copied from the emulation's memory as it
// is then, and the marked textures are decoded from it: the decodes show that
// memory, not the bytes of the frame that asked.
TEST_F(GsFrameRecordTest, TextureWorkCarriedTwiceIsDroppedAndRefreshedFromCurrentMemory) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  // What the blocks hold now; the first frame's update carries older bytes.
  FillEmulationBlock(10, 0x11223344u);
  FillEmulationBlock(30, 0x99AABBCCu);
  const auto t1 = UniformTexture(uint64_t{1} << 52, 10, 0x11223344u);
  const auto t2 = UniformTexture((uint64_t{1} << 52) + 1, 10, 0x11223344u);
  const auto t3 = UniformTexture((uint64_t{1} << 52) + 2, 30, 0x99AABBCCu);
  gsr.FailBufferCreationForTesting(1000);
  Record({Block(10, 0x01010101u), Request(t1)});
  EXPECT_EQ(gsr.carried_update_count(), 2u);
  Record({Request(t2)});  // block 10 and the first texture are marked here
  EXPECT_EQ(gsr.carried_update_count(), 1u);
  Record({Block(30, 0x99AABBCCu), Request(t3)});  // and the second texture here
  EXPECT_EQ(gsr.carried_update_count(), 2u);
  EXPECT_EQ(gsr.texture_cache_size(), 0u);
  gsr.FailBufferCreationForTesting(0);
  Record({});
  EXPECT_EQ(gsr.carried_update_count(), 0u);
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 3u);
  EXPECT_EQ(gsr.texture_cache_size(), 3u);
  Record({});  // the marks went out with the frame before
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 0u);
  EXPECT_EQ(gsr.texture_stats().memory_updates, 0u);
  Record({});  // the read-back of the refreshing frame is compared here
  EXPECT_EQ(gsr.decodes_compared(), 3u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// The marks of blocks go with the frame that copies them, a mark on a
// single block included: a block marked again later is copied again from the
// emulation's memory as it is then, and a block marked after another one's
// refresh is copied alone, the first block of memory as any other.
TEST_F(GsFrameRecordTest, RefreshedBlockMarksClearSoALaterMarkCopiesAgain) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  struct Round {
    const char* name;
    uint32_t block, word;
    uint32_t blocks;  // marked from `block` on; the texture is 8 texels wide per block
  } rounds[] = {
      {"first mark of block 12", 12, 0x12340001u, 1},
      {"block 12 marked again, memory rewritten", 12, 0x56780002u, 1},
      {"block 13 after block 12", 13, 0x9ABC0003u, 1},
      {"the first block of memory", 0, 0xDEF00004u, 1},
      {"blocks 16 and 17 at once", 16, 0x13570005u, 2},
  };
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 51;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    // An update of a frame not drawn (the window minimised): its blocks are
    // marked, their older bytes are not staged.
    std::vector<gs::MemoryUpdate> undrawn;
    for (uint32_t b = r.block; b < r.block + r.blocks; ++b) {
      FillEmulationBlock(b, r.word);
      undrawn.push_back(Block(b, 0x0F0F0F0Fu));
    }
    gsr.DropUndrawnUpdates(undrawn);
    EXPECT_TRUE(undrawn.empty());
    held.push_back(UniformTexture(id++, r.block, r.word, 8 * r.blocks));
    Record({Request(held.back())});
    EXPECT_EQ(gsr.texture_stats().memory_updates, 1u);
    EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1u);
    // The marked blocks and the palette of the one decode.
    EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 256u * r.blocks + 1024u);
    const uint64_t differing = gsr.decodes_differing();
    Record({});
    EXPECT_EQ(gsr.texture_stats().memory_updates, 0u);
    EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 0u);
    Record({});
    EXPECT_EQ(gsr.decodes_differing(), differing);
  }
  EXPECT_EQ(gsr.decodes_compared(), std::size(rounds));
}

// A decode request that is skipped (nothing else holds its texture) or that
// fails (its texture exceeds the image size limit) closes the open copy batch
// there: a block written again after it never shares one copy command with
// its earlier write, whose order against it Vulkan leaves undefined. Blocks
// written one after the other without a request between them share one.
TEST_F(GsFrameRecordTest, SkippedOrFailedDecodeRequestClosesTheCopyBatch) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  gsr.set_image_size_limit_for_testing(32);
  const uint32_t before = 0x0A0B0C0Du, after = 0x1A2B3C4Du;
  std::vector<std::shared_ptr<gs::DecodedTexture>> kept;
  struct Case {
    const char* name;
    int between;  // 0 nothing, 1 a skipped request, 2 a failed request
    uint32_t block_again;
    uint32_t batches;
  } cases[] = {
      {"skipped request", 1, 10, 2},
      {"failed request", 2, 10, 2},
      {"no request, the next block", 0, 11, 1},
  };
  uint64_t id = uint64_t{1} << 53;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<gs::MemoryUpdate> updates;
    updates.push_back(Block(10, before));
    if (c.between == 1) updates.push_back(Request(UniformTexture(id++, 10, before)));
    if (c.between == 2) {
      kept.push_back(UniformTexture(id++, 10, before, 40));  // 64 texels wide after rounding
      updates.push_back(Request(kept.back()));
    }
    updates.push_back(Block(c.block_again, after));
    kept.push_back(UniformTexture(id++, c.block_again, after));
    updates.push_back(Request(kept.back()));
    MarkLog();
    Record(std::move(updates));
    EXPECT_EQ(gsr.texture_stats().memory_updates, c.batches);
    EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1u);
    EXPECT_EQ(CountLogLinesSinceMark("texture larger than the device's image size limit"), c.between == 2 ? 1 : 0);
  }
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 3u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// With verification on, each GPU decode that also has CPU pixels is read back
// and compared once its slot comes round again: a match counts as compared
// only; a difference counts as differing and, for the first eight of the run,
// logs the texture's first region and the first texel that differs, at its
// place in the decoded image, with both values. A texture of two regions is
// compared region by region at their destinations.
TEST_F(GsFrameRecordTest, DecodeCheckCountsDifferencesAndLogsTheFirstEight) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  const uint64_t id = uint64_t{1} << 55;
  // Block 41 holds 0x0A0B0C00 + y at texel (x, y): its word index in a
  // PSMCT32 block is 32 x y2 + x0 + 2 y0 + 4 x1 + 8 x2 + 16 y1 (bit k of x, y).
  gs::MemoryUpdate rows = Block(41, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t word = 32 * (y >> 2 & 1) + (x & 1) + 2 * (y & 1) + 4 * (x >> 1 & 1) + 8 * (x >> 2 & 1) +
                            16 * (y >> 1 & 1);
      const uint32_t value = 0x0A0B0C00u + y;
      std::memcpy(&rows.bytes[word * 4], &value, 4);
    }
  std::vector<gs::MemoryUpdate> work{Block(40, 0x11223344u), rows};
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  // 16 x 8: block 40 at (0, 0), block 41 at (8, 0); its CPU decode differs at (10, 1).
  auto two = UniformTexture(id, 40, 0x11223344u, 16);
  two->sources = {{40, 1, 0, 0, 8, 8, 0, 0}, {41, 1, 0, 0, 8, 8, 8, 0}};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 8; x < 16; ++x) two->pixels[y * 16 + x] = 0x0A0B0C00u + y;
  two->pixels[1 * 16 + 10] = 0x99999999u;
  held.push_back(two);
  held.push_back(UniformTexture(id + 1, 40, 0x11223344u));  // the same as the GPU's
  for (uint64_t i = 0; i < 8; ++i) {
    held.push_back(UniformTexture(id + 2 + i, 40, 0x11223344u));
    held.back()->pixels[3 * 8 + 5] = 0x55667788u;  // texel (5, 3)
  }
  // A difference in the first texel of a row only (not logged: the tenth).
  held.push_back(UniformTexture(id + 10, 40, 0x11223344u));
  held.back()->pixels[2 * 8 + 0] = 0x55667788u;
  // A difference in the last texel of a row only.
  held.push_back(UniformTexture(id + 11, 40, 0x11223344u));
  held.back()->pixels[6 * 8 + 7] = 0x55667788u;
  // A region of one texel: compared like any other.
  held.push_back(UniformTexture(id + 12, 40, 0x11223344u));
  held.back()->sources = {{40, 1, 0, 0, 1, 1, 0, 0}};
  held.back()->pixels[0] = 0x55667788u;
  for (const auto& t : held) work.push_back(Request(t));
  MarkLog();
  Record(std::move(work));
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 0u);
  Record({});  // the first frame's slot again
  EXPECT_EQ(gsr.decodes_compared(), 13u);
  EXPECT_EQ(gsr.decodes_differing(), 12u);
  EXPECT_EQ(CountLogLinesSinceMark("texture decode differs (GPU vs CPU)"), 8);
  EXPECT_EQ(CountLogLinesSinceMark("texture decode differs (GPU vs CPU): PSM 0x00 TBP 0x28 TBW 1, 8x8 at (0,0), "
                                   "0 mip levels; texel (10,1) of the image: GPU 0A0B0C01, CPU 99999999"),
            1);
  EXPECT_EQ(CountLogLinesSinceMark("texture decode differs (GPU vs CPU): PSM 0x00 TBP 0x28 TBW 1, 8x8 at (0,0), "
                                   "0 mip levels; texel (5,3) of the image: GPU 11223344, CPU 55667788"),
            7);
}

// The decode check compares only textures whose CPU pixels cover their
// buffer and whose regions land inside it: a texture with a texel too few, a
// region one texel past the right or the bottom edge, or no CPU pixels at all
// is decoded but not compared. A region reaching exactly to both edges is.
TEST_F(GsFrameRecordTest, DecodeCheckComparesOnlyTexturesWhosePixelsCoverTheirRegions) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  const uint32_t word = 0x24681357u;
  struct Case {
    const char* name;
    gs::TextureSourceRect region;  // {tbp, tbw, x, y, w, h, dest x, dest y} in an 8 x 8 buffer
    size_t pixels;
    bool compared;
  } cases[] = {
      {"to both edges", {44, 1, 0, 0, 8, 8, 0, 0}, 64, true},
      {"a texel too few", {44, 1, 0, 0, 8, 8, 0, 0}, 63, false},
      {"one past the right edge", {44, 1, 0, 0, 7, 8, 2, 0}, 64, false},
      {"one past the bottom edge", {44, 1, 0, 0, 8, 7, 0, 2}, 64, false},
      {"no CPU pixels", {44, 1, 0, 0, 8, 8, 0, 0}, 0, false},
  };
  std::vector<gs::MemoryUpdate> work{Block(44, word)};
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 50;
  for (const Case& c : cases) {
    held.push_back(UniformTexture(id++, 44, word));
    held.back()->sources = {c.region};
    held.back()->pixels.resize(c.pixels, word);
    work.push_back(Request(held.back()));
  }
  Record(std::move(work));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, std::size(cases));
  Record({});
  Record({});
  size_t compared = 0;
  for (const Case& c : cases) compared += c.compared;
  EXPECT_EQ(gsr.decodes_compared(), compared);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// The read-back buffer holds every region a frame checks, beyond the smallest
// buffer made (64 KiB): a 128 x 160 region is 81920 bytes, and its GPU decode
// is compared texel by texel with the CPU decode.
TEST_F(GsFrameRecordTest, DecodeCheckReadsBackRegionsBeyondTheSmallestBuffer) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  const uint32_t word = 0x5A3C1E0Fu, tbp = 0x2000;
  // A PSMCT32 buffer two pages wide (TBW 2) and five pages tall: 320 blocks.
  std::vector<gs::MemoryUpdate> work;
  for (uint32_t b = 0; b < 320; ++b) work.push_back(Block(tbp + b, word));
  auto t = UniformTexture(uint64_t{1} << 48, tbp, word, 128);
  t->buffer_height = t->texture_height = 160;
  t->range_height = 160;
  t->sources = {{tbp, 2, 0, 0, 128, 160, 0, 0}};
  t->pixels.assign(size_t{128} * 160, word);
  work.push_back(Request(t));
  Record(std::move(work));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1u);
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 1u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Host-written buffers are never below 64 KiB and grow to the next power of
// two, keeping the buffer while it is large enough; an image needs a size of
// at least 1 x 1 and takes the depth aspect only for D32_SFLOAT; a render
// target is found at its FBP x 32 and at no other block of its page; a new
// internal scale drops the targets.
TEST_F(GsFrameRecordTest, BufferCapacitiesImageRecordsTargetAddressesAndScaleChanges) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  GsBuffer b;
  struct Grow {
    uint64_t size, capacity;
    bool same;  // the buffer is kept
  } grows[] = {{1, 65536, false},      {65536, 65536, true},   {65537, 131072, false},
               {100, 131072, true},    {131072, 131072, true}, {262144, 262144, false},
               {262145, 524288, false}};
  for (const Grow& g : grows) {
    SCOPED_TRACE(g.size);
    const VkBuffer before = b.buffer;
    ASSERT_TRUE(gsr.EnsureBuffer(b, g.size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false));
    EXPECT_EQ(b.capacity, g.capacity);
    // A kept buffer keeps its handle; a new one may get the freed handle's
    // value back (Wine's driver does), so only the capacity shows it grew.
    if (g.same) {
      EXPECT_EQ(b.buffer, before);
    }
    EXPECT_NE(b.mapped, nullptr);
  }
  gsr.DestroyBuffer(b);
  EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(b.capacity, 0u);

  struct Make {
    int32_t w, h;
    VkFormat format;
    bool made;
    uint32_t aspect;
  } makes[] = {{0, 8, VK_FORMAT_R8G8B8A8_UNORM, false, 1},   {8, 0, VK_FORMAT_R8G8B8A8_UNORM, false, 1},
               {-1, 8, VK_FORMAT_R8G8B8A8_UNORM, false, 1},  {1, 1, VK_FORMAT_R8G8B8A8_UNORM, true, 1},
               {3, 5, VK_FORMAT_D32_SFLOAT, true, 2}};
  for (const Make& m : makes) {
    SCOPED_TRACE(std::to_string(m.w) + "x" + std::to_string(m.h));
    GsImage image;
    const VkImageUsageFlags usage = m.format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                                      : VK_IMAGE_USAGE_SAMPLED_BIT;
    EXPECT_EQ(gsr.CreateImage(image, m.w, m.h, usage, m.format), m.made);
    if (!m.made) {
      EXPECT_EQ(image.image, VK_NULL_HANDLE);
      continue;
    }
    EXPECT_NE(image.view, VK_NULL_HANDLE);
    EXPECT_EQ(image.width, m.w);
    EXPECT_EQ(image.height, m.h);
    EXPECT_EQ(image.layout, 0u);
    EXPECT_EQ(image.aspect, m.aspect);
    // One level of one layer: the memory of such an image, no more.
    VkImageCreateInfo one{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    one.imageType = VK_IMAGE_TYPE_2D;
    one.format = m.format;
    one.extent = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), 1};
    one.mipLevels = one.arrayLayers = 1;
    one.samples = VK_SAMPLE_COUNT_1_BIT;
    one.tiling = VK_IMAGE_TILING_OPTIMAL;
    one.usage = usage;
    VkImage reference = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateImage(renderer_->context().device, &one, nullptr, &reference), VK_SUCCESS);
    VkMemoryRequirements made{}, expected{};
    vkGetImageMemoryRequirements(renderer_->context().device, image.image, &made);
    vkGetImageMemoryRequirements(renderer_->context().device, reference, &expected);
    vkDestroyImage(renderer_->context().device, reference, nullptr);
    EXPECT_EQ(made.size, expected.size);
    gsr.DestroyImage(image);
    EXPECT_EQ(image.image, VK_NULL_HANDLE);
    EXPECT_EQ(image.aspect, 1u);
    EXPECT_EQ(image.width, 0);
  }

  // Targets at FBP 0 and FBP 0x40 (block 0x800).
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 64, 64, {3, 2, 1, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x40, 8, 0)}});
  Sprite(g, 0, 0, 64, 64, {1, 2, 3, 128});
  Draw(g);
  EXPECT_TRUE(gsr.IsTargetAt(0x800));
  EXPECT_TRUE(gsr.IsTargetAt(0));  // the displayed buffer at FBP 0
  for (uint32_t block : {0x801u, 0x81Fu, 0x7E0u, 0x820u, 0x40u}) EXPECT_FALSE(gsr.IsTargetAt(block)) << block;

  // A new internal scale (kept within 1..8) drops every target, to be made
  // again at that scale, and is logged once; the same scale again does nothing.
  MarkLog();
  gsr.SetInternalScale(1);
  EXPECT_EQ(gsr.targets().size(), 2u);
  gsr.SetInternalScale(9);
  EXPECT_EQ(gsr.internal_scale(), 8);
  EXPECT_TRUE(gsr.targets().empty());
  EXPECT_FALSE(gsr.IsTargetAt(0x800));
  gsr.SetInternalScale(8);
  gsr.SetInternalScale(-3);
  EXPECT_EQ(gsr.internal_scale(), 1);
  EXPECT_EQ(CountLogLinesSinceMark("internal scale 8x"), 1);
  EXPECT_EQ(CountLogLinesSinceMark("internal scale 1x"), 1);
  EXPECT_EQ(CountLogLinesSinceMark("internal scale "), 2);
}

// An image handed over for destruction in a slot lives until that slot is
// recorded again (a frame in flight may still read it); its record is
// emptied at once.
TEST_F(GsFrameRecordTest, RetiredImagesLiveUntilTheirSlotIsRecordedAgain) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  static std::vector<VkImageView> destroyed;
  static PFN_vkDestroyImageView real_destroy;
  destroyed.clear();
  real_destroy = vkDestroyImageView;
  vkDestroyImageView = [](VkDevice d, VkImageView view, const VkAllocationCallbacks* a) {
    destroyed.push_back(view);
    real_destroy(d, view, a);
  };
  struct Restore {
    ~Restore() { vkDestroyImageView = real_destroy; }
  } restore;
  VkImageView views[2];
  for (uint32_t slot = 0; slot < 2; ++slot) {
    GsImage image;
    ASSERT_TRUE(gsr.CreateImage(image, 4, 4, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8G8B8A8_UNORM));
    views[slot] = image.view;
    gsr.DeferImageDestruction(slot, image);
    EXPECT_EQ(image.image, VK_NULL_HANDLE);
    EXPECT_EQ(image.view, VK_NULL_HANDLE);
  }
  auto destroyed_count = [](VkImageView view) { return std::count(destroyed.begin(), destroyed.end(), view); };
  EXPECT_TRUE(destroyed.empty());
  ASSERT_EQ(slot_, 0u);
  Record({});
  EXPECT_EQ(destroyed_count(views[0]), 1);
  EXPECT_EQ(destroyed_count(views[1]), 0);
  Record({});
  EXPECT_EQ(destroyed_count(views[0]), 1);
  EXPECT_EQ(destroyed_count(views[1]), 1);
}

// Images and buffers the device cannot make: the call says so and leaves an
// empty record; an image whose view cannot be made is not kept (the
// validation layer reports what is left behind), and a buffer that had to
// grow is gone rather than kept at its old size.
TEST_F(GsFrameRecordTest, ImagesAndBuffersTheDeviceCannotMakeLeaveEmptyRecords) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  struct Restore {
    PFN_vkCreateImage image = vkCreateImage;
    PFN_vkCreateImageView view = vkCreateImageView;
    PFN_vkCreateBuffer buffer = vkCreateBuffer;
    ~Restore() {
      vkCreateImage = image;
      vkCreateImageView = view;
      vkCreateBuffer = buffer;
    }
  } restore;
  struct Case {
    const char* name;
    void (*fail)();
  } cases[] = {
      {"image",
       [] {
         vkCreateImage = [](VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*, VkImage*) {
           return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         };
       }},
      {"view",
       [] {
         vkCreateImageView = [](VkDevice, const VkImageViewCreateInfo*, const VkAllocationCallbacks*, VkImageView*) {
           return VK_ERROR_OUT_OF_HOST_MEMORY;
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    GsImage image;
    EXPECT_FALSE(gsr.CreateImage(image, 8, 8, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(image.image, VK_NULL_HANDLE);
    EXPECT_EQ(image.view, VK_NULL_HANDLE);
    EXPECT_EQ(image.allocation, nullptr);
    EXPECT_EQ(image.width, 0);
    vkCreateImage = restore.image;
    vkCreateImageView = restore.view;
  }

  GsBuffer b;
  ASSERT_TRUE(gsr.EnsureBuffer(b, 1, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false));
  vkCreateBuffer = [](VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*, VkBuffer*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  };
  for (uint64_t size : {65537u, 100u}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(gsr.EnsureBuffer(b, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false));
    EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(b.allocation, nullptr);
    EXPECT_EQ(b.mapped, nullptr);
    EXPECT_EQ(b.capacity, 0u);
  }
  vkCreateBuffer = restore.buffer;
  ASSERT_TRUE(gsr.EnsureBuffer(b, 100, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false));
  EXPECT_EQ(b.capacity, 65536u);
  gsr.DestroyBuffer(b);
}

// The GPU copy of local memory starts as zeros: a texture over a block no
// update wrote decodes on the GPU to the zero texels its CPU decode gives.
TEST_F(GsFrameRecordTest, GpuCopyOfLocalMemoryStartsAsZeros) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  Record({Request(UniformTexture(uint64_t{1} << 49, 300, 0))});
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 1u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Creation calls of the device counted from the making of the GS render pass
// (the back end's first object, told apart by its depth attachment); the
// call a case names fails with VK_ERROR_OUT_OF_DEVICE_MEMORY.
struct GsInitFault {
  enum Call {
    kRenderPass, kSetLayout, kPipelineLayout, kSampler, kImage, kPool, kSets, kBuffer, kModule,
    kCompute, kGraphics, kCommandPool, kCommandBuffer, kBegin, kEnd, kSubmit, kWaitIdle, kCalls
  };
  static inline Call call = kCalls;
  static inline int nth = 0;
  static inline bool armed = false;
  static inline int seen[kCalls] = {};
  static constexpr VkResult kFault = VK_ERROR_OUT_OF_DEVICE_MEMORY;

  static bool Fails(Call c) {
    if (!armed) return false;
    const int i = seen[c]++;
    return c == call && i == nth;
  }
  // Replaces the device entry point `entry` by one that fails as call `c`
  // and otherwise forwards to the driver.
  template <auto& entry, Call c>
  static void Wrap() {
    static std::remove_reference_t<decltype(entry)> real;
    real = entry;
    entry = [](auto... args) { return Fails(c) ? kFault : real(args...); };
  }

  static void Install(VkDevice) {
    armed = false;
    std::fill(std::begin(seen), std::end(seen), 0);
    static PFN_vkCreateRenderPass render_pass;
    render_pass = vkCreateRenderPass;
    vkCreateRenderPass = [](VkDevice d, const VkRenderPassCreateInfo* i, const VkAllocationCallbacks* a,
                            VkRenderPass* out) {
      if (i->attachmentCount == 2 && i->pAttachments[1].format == VK_FORMAT_D32_SFLOAT) armed = true;
      return Fails(kRenderPass) ? kFault : render_pass(d, i, a, out);
    };
    Wrap<vkCreateDescriptorSetLayout, kSetLayout>();
    Wrap<vkCreatePipelineLayout, kPipelineLayout>();
    Wrap<vkCreateSampler, kSampler>();
    Wrap<vkCreateImage, kImage>();
    Wrap<vkCreateDescriptorPool, kPool>();
    Wrap<vkAllocateDescriptorSets, kSets>();
    Wrap<vkCreateBuffer, kBuffer>();
    Wrap<vkCreateShaderModule, kModule>();
    Wrap<vkCreateComputePipelines, kCompute>();
    Wrap<vkCreateGraphicsPipelines, kGraphics>();
    Wrap<vkCreateCommandPool, kCommandPool>();
    Wrap<vkAllocateCommandBuffers, kCommandBuffer>();
    Wrap<vkBeginCommandBuffer, kBegin>();
    Wrap<vkEndCommandBuffer, kEnd>();
    Wrap<vkQueueSubmit, kSubmit>();
    // The wait happens; only its result is a failure (the work is done).
    static PFN_vkQueueWaitIdle wait_idle;
    wait_idle = vkQueueWaitIdle;
    vkQueueWaitIdle = [](VkQueue q) {
      const VkResult r = wait_idle(q);
      return Fails(kWaitIdle) ? kFault : r;
    };
  }
};

// Start-up of the GS back end in its order, each creation failing in turn:
// the back end reports its reason, the renderer logs it once and runs on
// without GS output, and everything made before the failure is destroyed
// again (the validation layer reports any object left). A device without
// dual-source blending is refused before anything is made.
TEST_F(GsDrawGpuTest, BackEndThatCannotStartReportsWhyAndLeavesNothingBehind) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  {
    VulkanContext& vk = renderer_->context();
    vk.dual_source_blending = false;
    GsRenderer gsr;
    std::string error;
    EXPECT_FALSE(gsr.Init(&vk, error));
    EXPECT_EQ(error, "the GPU does not support dual-source blending (needed for the GS blend equation)");
    vk.dual_source_blending = true;
  }
  renderer_.reset();

  using F = GsInitFault;
  const std::string images = "cannot create the GS renderer images";
  const std::string frame_sets = "cannot create the GS frame descriptor sets";
  const std::string decode = "cannot create the GS texture decode pipeline";
  const std::string texture_pool = "cannot create the GS texture descriptor pool";
  const std::string modules = "cannot create the GS shader modules";
  const std::string prepare = "cannot prepare the GS renderer images: VK_ERROR_OUT_OF_DEVICE_MEMORY";
  const std::string conversion = "cannot create the GS format conversion pipeline";
  const std::string conversion_buffers = "cannot create the GS conversion buffers";
  const std::string depth_copy = "cannot create the GS depth copy pipeline";
  struct Case {
    F::Call call;
    int nth;
    std::string reason;
  } cases[] = {
      {F::kRenderPass, 0, "cannot create the GS render pass"},
      {F::kSetLayout, 0, "cannot create the GS descriptor set layouts"},
      {F::kSetLayout, 1, "cannot create the GS descriptor set layouts"},
      {F::kPipelineLayout, 0, "cannot create the GS pipeline layout"},
      {F::kSampler, 0, "cannot create the GS samplers"},
      {F::kSampler, 1, "cannot create the GS samplers"},
      // FrameBufferTextureImage, DestinationCopyImage, ClutImage, DisplayCaptureImage.
      {F::kImage, 0, images}, {F::kImage, 1, images}, {F::kImage, 2, images}, {F::kImage, 3, images},
      {F::kPool, 0, frame_sets}, {F::kSets, 0, frame_sets}, {F::kSets, 1, frame_sets},
      {F::kBuffer, 0, "cannot create the GPU copy of GS local memory"},
      {F::kSetLayout, 2, decode}, {F::kPipelineLayout, 1, decode}, {F::kModule, 0, decode}, {F::kCompute, 0, decode},
      {F::kImage, 4, images},  // the dummy texture
      {F::kPool, 1, texture_pool}, {F::kSets, 2, texture_pool},
      {F::kModule, 1, modules}, {F::kModule, 2, modules}, {F::kModule, 3, modules},
      {F::kCommandPool, 0, "cannot create the GS renderer's command pool"},
      {F::kCommandBuffer, 0, prepare}, {F::kBegin, 0, prepare}, {F::kEnd, 0, prepare},
      {F::kSubmit, 0, prepare}, {F::kWaitIdle, 0, prepare},
      {F::kSetLayout, 3, conversion}, {F::kPipelineLayout, 2, conversion}, {F::kModule, 4, conversion},
      {F::kCompute, 1, conversion},
      // Per slot a conversion pool and a conversion buffer, then the swizzle tables.
      {F::kPool, 2, conversion_buffers}, {F::kBuffer, 1, conversion_buffers},
      {F::kPool, 3, conversion_buffers}, {F::kBuffer, 2, conversion_buffers}, {F::kBuffer, 3, conversion_buffers},
      {F::kSetLayout, 4, depth_copy}, {F::kPipelineLayout, 3, depth_copy}, {F::kModule, 5, depth_copy},
      {F::kGraphics, 0, depth_copy}, {F::kPool, 4, depth_copy}, {F::kPool, 5, depth_copy},
  };
  SetDeviceLoadedHookForTesting(F::Install);
  platform::PresentationSettings p;
  p.vsync = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + " at call " + std::to_string(c.call) + "." + std::to_string(c.nth));
    F::call = c.call;
    F::nth = c.nth;
    MarkLog();
    renderer_ = std::make_unique<Renderer>();
    std::string error;
    ASSERT_TRUE(renderer_->Init(window_, p, false, {}, error)) << error;
    EXPECT_FALSE(renderer_->gs_renderer_available());
    EXPECT_EQ(CountLogLinesSinceMark("GS renderer unavailable: " + c.reason), 1);
    EXPECT_EQ(CountLogLinesSinceMark("GS renderer unavailable: "), 1);
    EXPECT_TRUE(renderer_->DrawFrame());
    renderer_.reset();
  }
  F::call = F::kCalls;
}

// The sizes of the images the device makes from the making of the GS render
// pass (the back end's first object, told apart by its depth attachment) on.
struct GsImageSizeLog {
  static inline bool armed = false;
  static inline std::vector<std::pair<uint32_t, uint32_t>> sizes;
  static void Install(VkDevice) {
    armed = false;
    sizes.clear();
    static PFN_vkCreateRenderPass render_pass;
    render_pass = vkCreateRenderPass;
    vkCreateRenderPass = [](VkDevice d, const VkRenderPassCreateInfo* i, const VkAllocationCallbacks* a,
                            VkRenderPass* out) {
      if (i->attachmentCount == 2 && i->pAttachments[1].format == VK_FORMAT_D32_SFLOAT) armed = true;
      return render_pass(d, i, a, out);
    };
    static PFN_vkCreateImage create_image;
    create_image = vkCreateImage;
    vkCreateImage = [](VkDevice d, const VkImageCreateInfo* i, const VkAllocationCallbacks* a, VkImage* out) {
      if (armed) sizes.emplace_back(i->extent.width, i->extent.height);
      return create_image(d, i, a, out);
    };
  }
};

// The back end's images made at start-up, from the making of the GS render
// pass on: the frame buffer texture and the destination copy at 2048 x 1024,
// the palette image at 16 x 16 and the display capture at 2048 x 1024, in that
// order; a frame at internal scale 1 needs no larger work image, so none is
// made again.
TEST_F(GsDrawGpuTest, WorkImagesAreMade2048By1024AtStartUpAndKeptAtScale1) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(GsImageSizeLog::Install);
  ASSERT_TRUE(OpenOwnAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const std::vector<std::pair<uint32_t, uint32_t>>& sizes = GsImageSizeLog::sizes;
  ASSERT_GE(sizes.size(), 4u);
  EXPECT_EQ(decltype(GsImageSizeLog::sizes)(sizes.begin(), sizes.begin() + 4),
            (decltype(GsImageSizeLog::sizes){{2048, 1024}, {2048, 1024}, {16, 16}, {2048, 1024}}));
  const size_t made = sizes.size();
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
  Draw(g);
  Draw(g);
  for (size_t i = made; i < sizes.size(); ++i) EXPECT_LT(sizes[i].first, 2048u) << "image " << i;
}

// The test programs hand one renderer from case to case, reset in between:
// after a frame at scale 2 that made targets and a texture from uploaded
// texels, the reset renderer at scale 1 holds no target, texture, count or
// frame of it, and the same textured sprite without the upload draws the
// zeros a new renderer's local memory holds (the GS state's and the GPU
// copy's both).
TEST_F(GsDrawGpuTest, ResetForTestingLeavesWhatInitLeaves) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(2));
  auto frame = [&](bool upload) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
    if (upload) g.Upload(0x2000, 2, gs::kPsmCt32, 0, 0, 64, 64, RandomBytes(64 * 64 * 4, 5));
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(0x2000, 2, gs::kPsmCt32, 6, 6, 1, 1)}});
    TexturedSprite(g, 32, 32, 96, 96, 0, 0, 64, 64);
    Draw(g);
  };
  renderer_->SetTextureDecodeMode(2);
  frame(true);
  GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_FALSE(gsr.targets().empty());
  ASSERT_GT(gsr.texture_cache_size(), 0u);
  ASSERT_NE(At(40, 40), 0u);
  ASSERT_NE(renderer_->gs_state().LocalMemory().ReadPixel(gs::kPsmCt32, 0x2000, 2, 8, 8), 0u);

  renderer_->ResetForTesting(AtScale(1));
  EXPECT_TRUE(gsr.targets().empty());
  EXPECT_EQ(gsr.texture_cache_size(), 0u);
  EXPECT_EQ(gsr.texture_pool_size(), 0u);
  EXPECT_EQ(gsr.frame_number(), 0u);
  EXPECT_EQ(gsr.device_waits(), 0u);
  EXPECT_EQ(gsr.draw_stats().draw_calls, 0u);
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 0u);
  EXPECT_FALSE(gsr.verify_decodes());
  EXPECT_EQ(gsr.internal_scale(), 1);
  EXPECT_EQ(renderer_->native_width(), 512);
  EXPECT_EQ(renderer_->native_height(), 448);
  EXPECT_EQ(renderer_->stats().frames_presented, 0u);
  EXPECT_EQ(renderer_->gs_state().LocalMemory().ReadPixel(gs::kPsmCt32, 0x2000, 2, 8, 8), 0u);
  std::vector<uint8_t> native;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(native, w, h));
  ASSERT_EQ(native.size(), 512u * 448 * 4);
  EXPECT_EQ(std::count(native.begin(), native.end(), 0), 512 * 448 * 3);  // black, alpha 255

  frame(false);
  EXPECT_EQ(At(5, 5), 0x1E140Au);
  for (int i = 0; i < 64; i += 9) EXPECT_EQ(At(32 + i, 32 + i), 0u) << i;
}

// Texture images are the texture's buffer size rounded up to multiples of 32
// (33 x 1 texels take 64 x 32, 34 x 32 take 64 x 32). Released images wait
// in the pool, reusable two frames after they were retired; beyond 128 MiB
// (134217728 bytes) the pool destroys its smallest reusable entries until at
// most 128 MiB are left, and an entry not yet reusable is not destroyed.
TEST_F(GsFrameRecordTest, TextureImagesRoundToThirtyTwoAndThePoolKeepsAtMost128MiB) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  // Textures without source rectangles: an image and no decode dispatch.
  auto texture = [](uint64_t id, uint32_t w, uint32_t h) {
    auto t = std::make_shared<gs::DecodedTexture>();
    t->id = id;
    t->psm = gs::kPsmCt32;
    t->buffer_width = t->texture_width = w;
    t->buffer_height = t->texture_height = h;
    return std::shared_ptr<const gs::DecodedTexture>(std::move(t));
  };
  const uint64_t id = uint64_t{1} << 54;
  // A buffer width near 2^32 rounds past every device's limit: skipped as too
  // large, no image is attempted. (Each warning is written once per process:
  // an earlier test may have written the "tex-big" one already.)
  const auto huge = texture(id + 20, 0xFFFFFFF0u, 1);
  MarkLog();
  Record({Request(huge)});
  EXPECT_EQ(CountLogLinesSinceMark("cannot create a texture image"), 0);
  EXPECT_EQ(gsr.texture_cache_size(), 0u);
  const auto kept = texture(id, 33, 1);  // stays in use throughout
  Record({Request(kept)});
  EXPECT_EQ(gsr.texture_stats().image_bytes, 64u * 32 * 4);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 1024u);  // one palette, nothing staged
  std::vector<std::shared_ptr<const gs::DecodedTexture>> held = {texture(id + 1, 34, 32)};
  for (uint64_t i = 0; i < 4; ++i) held.push_back(texture(id + 2 + i, 4096, 2048));  // 32 MiB each
  std::vector<gs::MemoryUpdate> work{Block(10, 0x01020304u)};
  for (const auto& t : held) work.push_back(Request(t));
  Record(std::move(work));
  const uint64_t small = 64 * 32 * 4, big = 4 * uint64_t{4096} * 2048 * 4;
  ASSERT_EQ(big, 134217728u);
  EXPECT_EQ(gsr.texture_stats().images_alive, 6u);
  EXPECT_EQ(gsr.texture_stats().image_bytes, 2 * small + big);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 256u + 5 * 1024);
  EXPECT_EQ(gsr.texture_pool_size(), 0u);

  held.clear();  // nothing draws them any more
  for (int frames = 0; gsr.texture_pool_size() == 0 && frames < 3; ++frames) Record({});
  // Retired: 128 MiB + 8 KiB, none reusable yet, so none destroyed.
  ASSERT_EQ(gsr.texture_pool_size(), 5u);
  EXPECT_EQ(gsr.texture_pool_bytes(), small + big);
  Record({});
  EXPECT_EQ(gsr.texture_pool_size(), 5u);
  EXPECT_EQ(gsr.texture_pool_bytes(), small + big);
  Record({});  // two frames on: the 64 x 32 image goes, the rest is exactly 128 MiB
  EXPECT_EQ(gsr.texture_pool_size(), 4u);
  EXPECT_EQ(gsr.texture_pool_bytes(), big);
  EXPECT_EQ(gsr.texture_stats().images_alive, 5u);
  EXPECT_EQ(gsr.texture_stats().image_bytes, small + big);
  // A texture of a pooled size takes a pooled image.
  const auto again = texture(id + 10, 4096, 2048);
  Record({Request(again)});
  EXPECT_EQ(gsr.texture_pool_size(), 3u);
  EXPECT_EQ(gsr.texture_pool_bytes(), big / 4 * 3);
  EXPECT_EQ(gsr.texture_stats().image_bytes, small + big);
  // One of a size the pool has none of takes a new image, not a larger one.
  const auto other = texture(id + 11, 100, 100);
  Record({Request(other)});
  EXPECT_EQ(gsr.texture_pool_size(), 3u);
  EXPECT_EQ(gsr.texture_pool_bytes(), big / 4 * 3);
  EXPECT_EQ(gsr.texture_stats().image_bytes, small + big + 128 * 128 * 4);
}

// A memory update's i-th block lands at block number x 256 of the GPU copy.
// Consecutive blocks share one copy region; blocks apart, or in falling
// order, take regions of their own. A record with more block numbers than
// whole 256-byte blocks of bytes copies only the blocks it has bytes for: the
// block numbers beyond them keep what they held.
TEST_F(GsFrameRecordTest, MemoryUpdatesLandOnTheirBlocksAndCopyOnlyTheBlocksWithBytes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  // One update of several blocks, each filled with its own word.
  auto blocks = [](std::vector<uint32_t> numbers, std::vector<uint32_t> words) {
    gs::MemoryUpdate u;
    u.blocks = std::move(numbers);
    for (uint32_t word : words)
      for (size_t i = 0; i < 256; i += 4) {
        u.bytes.resize(u.bytes.size() + 4);
        std::memcpy(&u.bytes[u.bytes.size() - 4], &word, 4);
      }
    return u;
  };
  struct Expect {
    uint32_t block, word;
  } expects[] = {
      {20, 0x20202020u}, {22, 0x22222222u},                     // apart
      {25, 0x25252525u}, {24, 0x24242424u},                     // falling
      {26, 0x26262626u}, {27, 0x27272727u},                     // rising: one region
      {30, 0x30303030u}, {31, 0x31313131u},                     // 31 written before the short record
  };
  std::vector<gs::MemoryUpdate> work;
  work.push_back(blocks({31}, {0x31313131u}));
  work.push_back(blocks({20, 22}, {0x20202020u, 0x22222222u}));
  work.push_back(blocks({25, 24}, {0x25252525u, 0x24242424u}));
  // Two block numbers, the bytes of one: block 31 is not written (the bytes
  // staged next are another record's).
  work.push_back(blocks({30, 31}, {0x30303030u}));
  work.push_back(blocks({26, 27}, {0x26262626u, 0x27272727u}));
  // Bytes without block numbers: nothing is written.
  work.push_back(blocks({}, {0x55555555u}));
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 56;
  for (const Expect& e : expects) {
    held.push_back(UniformTexture(id++, e.block, e.word));
    work.push_back(Request(held.back()));
  }
  Record(std::move(work));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, std::size(expects));
  // The staged bytes: the whole blocks of the records, 1 + 2 + 2 + 1 + 2 (the
  // record without block numbers stages nothing), and a palette per decode.
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 8u * 256 + std::size(expects) * 1024);
  Record({});
  Record({});  // the first frame's slot again: its decodes are compared
  EXPECT_EQ(gsr.decodes_compared(), std::size(expects));
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Textures decoded on the CPU are uploaded once per frame from the draws
// that use them, at their own staging offsets; a texture of zero size, one
// whose pixels do not cover its buffer, and one already decoded on the GPU
// this frame are not uploaded. The statistics count the distinct textures of
// the draws, the uploads and the staged bytes.
TEST_F(GsFrameRecordTest, CpuDecodedTexturesOfTheDrawsAreUploadedOnce) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  const uint64_t id = uint64_t{1} << 57;
  const auto a = UniformTexture(id, 10, 0x01020304u);       // 8 x 8: 256 bytes
  const auto b = UniformTexture(id + 1, 11, 0x05060708u, 16);  // 16 x 8: 512 bytes
  const auto zero = UniformTexture(id + 2, 12, 0x0A0B0C0Du);
  zero->buffer_width = 0;
  const auto lost = UniformTexture(id + 3, 13, 0);
  lost->pixels.clear();
  const auto shortfall = UniformTexture(id + 4, 14, 0);
  shortfall->pixels.pop_back();  // 63 of 64 texels
  const auto decoded = UniformTexture(id + 5, 15, 0x11111111u);
  const auto flat = UniformTexture(id + 6, 16, 0);
  flat->buffer_height = 0;
  const auto one = UniformTexture(id + 7, 17, 0x21222324u, 1);  // 1 x 1: 4 bytes
  one->buffer_height = 1;
  one->pixels.resize(1);
  const gs::DrawList list = Drawing({a, zero, b, lost, a, shortfall, decoded, b, flat, one});
  MarkLog();
  Record({Request(decoded)}, list);
  EXPECT_EQ(gsr.texture_stats().textures_drawn, 8u);
  EXPECT_EQ(gsr.texture_stats().cpu_uploaded, 3u);
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1u);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 256u + 512 + 4 + 1024);
  EXPECT_EQ(gsr.texture_cache_size(), 4u);
  EXPECT_EQ(gsr.texture_stats().image_bytes, 4u * 32 * 32 * 4);
  // No image is attempted for the textures of zero width or height.
  EXPECT_EQ(CountLogLinesSinceMark("cannot create a texture image"), 0);
  // The next frame finds them in the cache: nothing is uploaded again.
  Record({}, list);
  EXPECT_EQ(gsr.texture_stats().textures_drawn, 8u);
  EXPECT_EQ(gsr.texture_stats().cpu_uploaded, 0u);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 0u);
  EXPECT_EQ(gsr.texture_cache_size(), 4u);
}

// A region is decoded whole whatever its size: a single texel, and regions of
// nine texels a side (two groups of eight), at a source origin and a
// destination inside the image other than (0, 0). A region of zero width
// decodes nothing and is not compared.
TEST_F(GsFrameRecordTest, RegionsOfAnySizeAreDecodedWhole) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  const uint32_t word = 0x3C5A7E91u;
  // Blocks 60..63 hold texels (0..15, 0..15) of a PSMCT32 buffer at block 60.
  std::vector<gs::MemoryUpdate> work{Block(60, word), Block(61, word), Block(62, word), Block(63, word)};
  struct Region {
    const char* name;
    gs::TextureSourceRect rect;  // {tbp, tbw, x, y, w, h, dest x, dest y}
  } regions[] = {
      {"one texel", {60, 1, 0, 0, 1, 1, 0, 0}},
      {"nine a side", {60, 1, 0, 0, 9, 9, 0, 0}},
      {"nine a side, moved", {60, 1, 6, 5, 9, 9, 4, 2}},
      {"fifteen by one, moved", {60, 1, 0, 3, 15, 1, 1, 0}},
  };
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 58;
  for (const Region& r : regions) {
    held.push_back(UniformTexture(id++, 60, word, 16));
    held.back()->buffer_height = held.back()->texture_height = 16;
    held.back()->pixels.assign(16 * 16, word);
    held.back()->sources = {r.rect, {60, 1, 0, 0, 0, 8, 0, 0}};
    work.push_back(Request(held.back()));
  }
  Record(std::move(work));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, std::size(regions));
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), std::size(regions));
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Regions of the largest texture side, 1024 texels wide or tall, are decoded
// to their last texel: one block of memory, the one holding texel 1023 of the
// row or column, is filled and the CPU decode (the filled block's texels,
// zero elsewhere) is compared with the GPU decode.
TEST_F(GsFrameRecordTest, RegionsOfTheLargestSideAreDecodedToTheirLastTexel) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  const uint32_t word = 0x3C5A7E91u;
  struct Region {
    const char* name;
    uint32_t w, h;
  } regions[] = {{"a row of 1024", 1024, 1}, {"a column of 1024", 1, 1024}};
  std::vector<gs::MemoryUpdate> work;
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 57;
  for (const Region& r : regions) {
    // A PSMCT32 buffer at block 0, 1024 texels wide (TBW 16).
    const uint32_t block = gs::SwizzleGsAddress(gs::kPsmCt32, 0, 16, r.w - 1, r.h - 1) / 256;
    work.push_back(Block(block, word));
    auto t = UniformTexture(id++, 0, word, r.w);
    t->buffer_height = t->texture_height = r.h;
    t->range_height = static_cast<int32_t>(r.h);
    t->sources = {{0, 16, 0, 0, r.w, r.h, 0, 0}};
    t->pixels.assign(size_t{r.w} * r.h, 0);
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w; ++x)
        if (gs::SwizzleGsAddress(gs::kPsmCt32, 0, 16, x, y) / 256 == block) t->pixels[size_t{y} * r.w + x] = word;
    ASSERT_EQ(t->pixels.back(), word) << r.name;
    held.push_back(t);
    work.push_back(Request(held.back()));
  }
  Record(std::move(work));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, std::size(regions));
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), std::size(regions));
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// A decode takes a set from the slot's decode pools of 256 sets, starting at
// the pool the last set came from: a pool is made only when the pools are
// full, the decodes after it use it, and the slot's pools serve again when
// the slot comes round. A decode without a set is not made: its texture
// leaves the cache (its draws are skipped), once warned.
TEST_F(GsFrameRecordTest, DecodeSetsComeFromPoolsOf256PerSlot) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(DescriptorPoolLimits::Install);
  ASSERT_TRUE(OpenRecording(true));
  GsRenderer& gsr = renderer_->gs_renderer();
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  uint64_t id = uint64_t{1} << 59;
  auto decodes = [&](size_t count) {
    std::vector<gs::MemoryUpdate> work{Block(70, 0x01020304u)};
    held.clear();
    for (size_t i = 0; i < count; ++i) {
      held.push_back(UniformTexture(id++, 70, 0x01020304u));
      work.push_back(Request(held.back()));
    }
    return work;
  };
  struct Frame {
    size_t decodes;
    int pools_made;  // by this frame
  } frames[] = {
      {2, 1},    // slot 0: one pool, both sets from it
      {300, 2},  // slot 1: a second pool for the 257th set
      {257, 1},  // slot 0: its pool again, and one more
      {300, 0},  // slot 1: its two pools again
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.decodes);
    DescriptorPoolLimits::made.clear();
    Record(decodes(f.decodes));
    EXPECT_EQ(DescriptorPoolLimits::made[256], f.pools_made);
    EXPECT_EQ(gsr.texture_stats().gpu_decoded, f.decodes);
  }
  // Slot 0 has two pools: the 513th decode needs a third, which cannot be made.
  DescriptorPoolLimits::refused_max_sets = 256;
  MarkLog();
  Record(decodes(514));
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 512u);
  EXPECT_EQ(CountLogLinesSinceMark("cannot allocate a texture decode descriptor set"), 1);
  Record({});  // the textures of the frames before are retired by now
  EXPECT_EQ(gsr.texture_cache_size(), 512u);
}

// A texture's set comes from the last texture descriptor pool of 1024 sets
// (the first one is made at start-up and holds the dummy texture's set too);
// when it is full a pool is made and the textures after it take their sets
// from that one.
TEST_F(GsFrameRecordTest, TextureSetsComeFromPoolsOf1024) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(DescriptorPoolLimits::Install);
  ASSERT_TRUE(OpenRecording(true));
  GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_EQ(DescriptorPoolLimits::made[1024], 1);
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  auto decodes = [&](size_t count) {
    std::vector<gs::MemoryUpdate> work;
    for (size_t i = 0; i < count; ++i) {
      held.push_back(UniformTexture((uint64_t{1} << 60) + held.size(), 70, 0));
      held.back()->sources.clear();  // an image and a set, nothing to dispatch
      work.push_back(Request(held.back()));
    }
    return work;
  };
  struct Frame {
    size_t textures;
    int texture_pools_made, decode_pools_made;  // by this frame
  } frames[] = {
      {1023, 0, 4},  // the start-up pool's sets beside the dummy texture's; four decode pools
      {1, 1, 1},     // the 1025th texture: a new pool (and slot 1's first decode pool)
      {1022, 0, 0},  // 1023 sets of the new pool taken; slot 0's four decode pools again
      {1, 0, 0},     // its last set
      {1, 1, 0},     // and a third pool
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(held.size());
    DescriptorPoolLimits::made.clear();
    Record(decodes(f.textures));
    EXPECT_EQ(DescriptorPoolLimits::made[1024], f.texture_pools_made);
    EXPECT_EQ(DescriptorPoolLimits::made[256], f.decode_pools_made);
    EXPECT_EQ(gsr.texture_stats().gpu_decoded, f.textures);
  }
  EXPECT_EQ(gsr.texture_cache_size(), held.size());
}

// A frame makes only the buffers its texture work fills: one whose work
// stages no bytes (decode requests only) needs no staging buffer, one without
// decodes (CPU uploads only) needs no palette buffer. Buffers that cannot be
// made then do not stop its work while the slot has the buffer it needs.
TEST_F(GsFrameRecordTest, FrameMakesOnlyTheBuffersItsTextureWorkFills) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  uint64_t id = uint64_t{1} << 61;
  auto decode = [&] {
    auto t = UniformTexture(id++, 80, 0);
    t->sources.clear();  // an image and a set, nothing to dispatch
    return t;
  };
  const auto d1 = decode(), d2 = decode(), d3 = decode();
  const auto u1 = UniformTexture(id++, 81, 1), u2 = UniformTexture(id++, 82, 2), u3 = UniformTexture(id++, 83, 3);
  auto big = UniformTexture(id++, 84, 4, 256);  // 256 x 256: 256 KiB staged
  big->buffer_height = big->texture_height = 256;
  big->pixels.assign(size_t{256} * 256, 4);
  Record({Request(d1)}, Drawing({u1}));  // slot 0: both buffers, 64 KiB each
  Record({Request(d2)}, Drawing({u2}));  // slot 1: the same
  // Slot 0 loses its staging buffer: the upload needs a larger one, which
  // cannot be made (the frame's texture work is abandoned).
  gsr.FailBufferCreationForTesting(1);
  Record({}, Drawing({big}));
  // Slot 1 loses its palette buffer the same way, with 65 decodes.
  std::vector<std::shared_ptr<gs::DecodedTexture>> many;
  std::vector<gs::MemoryUpdate> work;
  for (int i = 0; i < 65; ++i) {
    many.push_back(decode());
    work.push_back(Request(many.back()));
  }
  gsr.FailBufferCreationForTesting(1);
  Record(std::move(work));
  EXPECT_EQ(gsr.carried_update_count(), 65u);
  many.clear();  // the carried requests are skipped: nothing draws their textures
  // Slot 0, decodes only: its palette buffer is enough.
  gsr.FailBufferCreationForTesting(1);
  Record({Request(d3)});
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1u);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 1024u);
  // Slot 1, uploads only: its staging buffer is enough.
  gsr.FailBufferCreationForTesting(1);
  Record({}, Drawing({u3}));
  EXPECT_EQ(gsr.texture_stats().cpu_uploaded, 1u);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 256u);
  gsr.FailBufferCreationForTesting(0);
  EXPECT_EQ(gsr.carried_update_count(), 0u);
}

// Each GPU decode of a frame reads its own 1024-byte palette, and one without
// a palette reads 1024 zero bytes, whatever an earlier frame left at its place
// in the palette buffer: its indices decode to 0.
TEST_F(GsFrameRecordTest, EachDecodeOfAFrameReadsItsOwnPalette) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  // Block 90 holds index 0xFF in every byte: every PSMT8 texel of its 16 x 16
  // reads palette entry 255, the last four bytes of the palette.
  uint64_t id = uint64_t{1} << 62;
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  auto frame = [&](std::vector<std::pair<uint32_t, bool>> textures) {
    std::vector<gs::MemoryUpdate> work{Block(90, 0xFFFFFFFFu)};
    for (const auto& [entry, with_palette] : textures) {
      held.push_back(PalettedTexture(id++, entry, with_palette));
      work.push_back(Request(held.back()));
    }
    Record(std::move(work));
    EXPECT_EQ(gsr.texture_stats().gpu_decoded, textures.size());
  };
  frame({{0x11223344u, true}, {0x8899AABBu, true}});  // slot 0
  Record({});
  // Slot 0 again: the texture without a palette takes the place of 0x8899AABB's.
  frame({{0x55667788u, true}, {0, false}, {0xCCDDEEFFu, true}});
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 5u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// The palette buffer holds 1024 bytes per GPU decode of the frame: the 1 MiB
// one made for 1024 decodes is kept for 1024 but not for 1025, which need a
// larger one. When that cannot be made the frame's texture work is carried,
// and the next frame decodes all 1025, each through its own palette.
TEST_F(GsFrameRecordTest, PaletteBufferGrowsPastAThousandAndTwentyFourDecodes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenRecording());
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  // Block 90 holds index 0xFF in every byte; entry 255 is a value of its own
  // per texture.
  uint64_t id = uint64_t{3} << 60;
  std::vector<std::shared_ptr<gs::DecodedTexture>> held;
  auto decodes = [&](uint32_t count) {
    std::vector<gs::MemoryUpdate> work;
    for (uint32_t i = 0; i < count; ++i) {
      held.push_back(PalettedTexture(id++, 0x80000000u | static_cast<uint32_t>(held.size()), true));
      work.push_back(Request(held.back()));
    }
    return work;
  };
  std::vector<gs::MemoryUpdate> first{Block(90, 0xFFFFFFFFu)};
  for (gs::MemoryUpdate& u : decodes(1024)) first.push_back(std::move(u));
  Record(std::move(first));  // slot 0: a 1 MiB palette buffer
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1024u);
  Record({});
  gsr.FailBufferCreationForTesting(1);
  Record(decodes(1025));  // slot 0 again
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 0u);
  EXPECT_EQ(gsr.carried_update_count(), 1025u);
  gsr.FailBufferCreationForTesting(0);
  Record({});  // slot 1 takes the carried work
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 1025u);
  EXPECT_EQ(gsr.texture_stats().bytes_uploaded, 1025u * 1024u);
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 2049u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Records every pipeline barrier call: its stages, dependency flags, memory
// barrier count, buffer barriers and image barriers. Installed as the device's
// entry points are loaded.
struct BarrierLog {
  struct Call {
    VkPipelineStageFlags src = 0, dst = 0;
    VkDependencyFlags flags = 0;
    uint32_t memory = 0;
    std::vector<VkBufferMemoryBarrier> buffers;
    std::vector<VkImageMemoryBarrier> images;
  };
  static inline PFN_vkCmdPipelineBarrier real = nullptr;
  static inline std::vector<Call> calls;

  static void Install(VkDevice) {
    calls.clear();
    real = vkCmdPipelineBarrier;
    vkCmdPipelineBarrier = Record;
  }
  static VKAPI_ATTR void VKAPI_CALL Record(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                           VkDependencyFlags flags, uint32_t memory_count,
                                           const VkMemoryBarrier* memory, uint32_t buffer_count,
                                           const VkBufferMemoryBarrier* buffers, uint32_t image_count,
                                           const VkImageMemoryBarrier* images) {
    Call c;
    c.src = src, c.dst = dst, c.flags = flags, c.memory = memory_count;
    if (buffer_count) c.buffers.assign(buffers, buffers + buffer_count);
    if (image_count) c.images.assign(images, images + image_count);
    calls.push_back(std::move(c));
    real(cb, src, dst, flags, memory_count, memory, buffer_count, buffers, image_count, images);
  }
};

// The texture work records one barrier call per step, each image's stages and
// access taken from its old and new layouts (UNDEFINED: top of pipe, no
// access; GENERAL: compute and fragment shaders, shader read and write;
// SHADER_READ_ONLY: the same stages, shader read; TRANSFER_SRC: transfer,
// transfer read; TRANSFER_DST: transfer, transfer write), no dependency flags,
// level 0 and layer 0 of the colour aspect: the decode and upload targets
// together into GENERAL and TRANSFER_DST (a texture decoded twice in the
// frame moves once), the memory update between a barrier on the local memory
// buffer and its reverse, the checked decodes into TRANSFER_SRC (and the
// read-back made visible to the host), then every image together into
// SHADER_READ_ONLY. The frame's barrier count holds the calls of these steps;
// a frame without texture work records none.
TEST_F(GsFrameRecordTest, TextureWorkBarriersMoveEachImageOnceWithItsLayoutsStagesAndAccess) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(BarrierLog::Install);
  ASSERT_TRUE(OpenRecording(true));
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.set_verify_decodes(true);
  Record({});  // the work images take their layouts
  struct Image {
    uint32_t old_layout, new_layout;
    VkAccessFlags src_access, dst_access;
  };
  struct Call {
    const char* name;
    VkPipelineStageFlags src, dst;
    uint32_t memory, buffers;
    std::vector<Image> images;
  };
  auto check = [](const std::vector<Call>& expected) {
    ASSERT_GE(BarrierLog::calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const Call& e = expected[i];
      const BarrierLog::Call& c = BarrierLog::calls[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(c.src, e.src);
      EXPECT_EQ(c.dst, e.dst);
      EXPECT_EQ(c.flags, 0u);
      EXPECT_EQ(c.memory, e.memory);
      EXPECT_EQ(c.buffers.size(), e.buffers);
      ASSERT_EQ(c.images.size(), e.images.size());
      for (size_t j = 0; j < e.images.size(); ++j) {
        const VkImageMemoryBarrier& b = c.images[j];
        EXPECT_EQ(static_cast<uint32_t>(b.oldLayout), e.images[j].old_layout) << j;
        EXPECT_EQ(static_cast<uint32_t>(b.newLayout), e.images[j].new_layout) << j;
        EXPECT_EQ(b.srcAccessMask, e.images[j].src_access) << j;
        EXPECT_EQ(b.dstAccessMask, e.images[j].dst_access) << j;
        EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_EQ(b.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
        EXPECT_NE(b.image, VK_NULL_HANDLE);
        EXPECT_EQ(b.subresourceRange.aspectMask, 1u);
        EXPECT_EQ(b.subresourceRange.baseMipLevel, 0u);
        EXPECT_EQ(b.subresourceRange.levelCount, 1u);
        EXPECT_EQ(b.subresourceRange.baseArrayLayer, 0u);
        EXPECT_EQ(b.subresourceRange.layerCount, 1u);
      }
    }
  };
  const uint64_t id = uint64_t{1} << 49;
  const uint32_t word = 0x0F1E2D3Cu;

  // A block and two decode requests of one texture: decoded twice, moved once.
  const auto twice = UniformTexture(id, 100, word);
  BarrierLog::calls.clear();
  Record({Block(100, word), Request(twice), Request(twice)});
  EXPECT_EQ(gsr.texture_stats().gpu_decoded, 2u);
  check({{"into GENERAL", 0x1, 0x880, 0, 0, {{0, 1, 0, 0x60}}},
         {"before the memory update", 0x1800, 0x1000, 0, 1, {}},
         {"after the memory update", 0x1000, 0x800, 0, 1, {}},
         {"into TRANSFER_SRC", 0x880, 0x1000, 0, 0, {{1, 6, 0x40, 0x800}}},
         {"the read-back to the host", 0x1000, 0x4000, 1, 0, {}},
         {"into SHADER_READ_ONLY", 0x1000, 0x880, 0, 0, {{6, 5, 0, 0x20}}}});
  ASSERT_EQ(BarrierLog::calls.size(), 6u);
  for (size_t i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const VkBufferMemoryBarrier& b = BarrierLog::calls[i].buffers[0];
    EXPECT_EQ(b.offset, 0u);
    EXPECT_EQ(b.size, VK_WHOLE_SIZE);
    EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(b.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
  }
  EXPECT_EQ(BarrierLog::calls[1].buffers[0].buffer, BarrierLog::calls[2].buffers[0].buffer);
  // Shader reads of earlier decodes end before the copy writes; the copy's
  // writes are seen by the decodes after it.
  EXPECT_TRUE(BarrierLog::calls[1].buffers[0].srcAccessMask & VK_ACCESS_SHADER_READ_BIT);
  EXPECT_EQ(BarrierLog::calls[1].buffers[0].dstAccessMask, VK_ACCESS_TRANSFER_WRITE_BIT);
  EXPECT_EQ(BarrierLog::calls[2].buffers[0].srcAccessMask, VK_ACCESS_TRANSFER_WRITE_BIT);
  EXPECT_EQ(BarrierLog::calls[2].buffers[0].dstAccessMask, VK_ACCESS_SHADER_READ_BIT);
  EXPECT_EQ(BarrierLog::calls[4].images.size(), 0u);
  // The read-back to the host is not one of the counted steps.
  EXPECT_EQ(gsr.draw_stats().barriers, 5u);

  // A decode without regions (nothing to check) and an upload from a draw.
  auto empty = UniformTexture(id + 1, 101, word);
  empty->sources.clear();
  const auto uploaded = UniformTexture(id + 2, 102, 0x4B5A6978u);
  BarrierLog::calls.clear();
  Record({Request(empty)}, Drawing({uploaded}));
  EXPECT_EQ(gsr.texture_stats().cpu_uploaded, 1u);
  check({{"into GENERAL and TRANSFER_DST", 0x1, 0x1880, 0, 0, {{0, 1, 0, 0x60}, {0, 7, 0, 0x1000}}},
         {"into SHADER_READ_ONLY", 0x1880, 0x880, 0, 0, {{1, 5, 0x40, 0x20}, {7, 5, 0x1000, 0x20}}}});

  BarrierLog::calls.clear();
  Record({});
  EXPECT_TRUE(BarrierLog::calls.empty());
  EXPECT_EQ(gsr.draw_stats().barriers, 0u);
  Record({});
  Record({});
  EXPECT_EQ(gsr.decodes_compared(), 2u);
  EXPECT_EQ(gsr.decodes_differing(), 0u);
}

// Layout transitions of the back end's images: one barrier call for the
// images of a list that are not yet in their new layout, each image's source
// access the write access of its old layout and its destination access the
// read and write access of its new one, the stage masks the union of the old
// and new layouts' stages, the subresource the record's aspect (colour or
// depth) at level 0 and layer 0. An image already in place, a record without
// an image (the program's own guard) and a list with nothing to move record
// nothing and count nothing;
// of more than four pairs only the first four move.
TEST_F(GsFrameRecordTest, TransitionsMoveOnlyImagesNotInPlaceInOneBarrierCall) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(BarrierLog::Install);
  ASSERT_TRUE(OpenRecording(true));
  GsRenderer& gsr = renderer_->gs_renderer();
  const VkImageUsageFlags colour_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
  GsImage colour[5], depth, empty;
  for (GsImage& image : colour) ASSERT_TRUE(gsr.CreateImage(image, 4, 4, colour_usage, VK_FORMAT_R8G8B8A8_UNORM));
  ASSERT_TRUE(gsr.CreateImage(depth, 4, 4, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                              VK_FORMAT_D32_SFLOAT));
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  ASSERT_EQ(vkBeginCommandBuffer(cb_, &bi), VK_SUCCESS);
  struct Image {
    const GsImage* image;
    uint32_t old_layout, new_layout;
    VkAccessFlags src_access, dst_access;
    uint32_t aspect;
  };
  // Each step: the call's stage masks and its image barriers in list order.
  auto check = [&](VkPipelineStageFlags src, VkPipelineStageFlags dst, const std::vector<Image>& images) {
    ASSERT_EQ(BarrierLog::calls.size(), 1u);
    const BarrierLog::Call& c = BarrierLog::calls[0];
    EXPECT_EQ(c.src, src);
    EXPECT_EQ(c.dst, dst);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.memory, 0u);
    EXPECT_TRUE(c.buffers.empty());
    ASSERT_EQ(c.images.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(i);
      const VkImageMemoryBarrier& b = c.images[i];
      EXPECT_EQ(b.image, images[i].image->image);
      EXPECT_EQ(static_cast<uint32_t>(b.oldLayout), images[i].old_layout);
      EXPECT_EQ(static_cast<uint32_t>(b.newLayout), images[i].new_layout);
      EXPECT_EQ(b.srcAccessMask, images[i].src_access);
      EXPECT_EQ(b.dstAccessMask, images[i].dst_access);
      EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
      EXPECT_EQ(b.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
      EXPECT_EQ(b.subresourceRange.aspectMask, images[i].aspect);
      EXPECT_EQ(b.subresourceRange.baseMipLevel, 0u);
      EXPECT_EQ(b.subresourceRange.levelCount, 1u);
      EXPECT_EQ(b.subresourceRange.baseArrayLayer, 0u);
      EXPECT_EQ(b.subresourceRange.layerCount, 1u);
      EXPECT_EQ(images[i].image->layout, images[i].new_layout);
    }
  };
  const uint32_t barriers = gsr.draw_stats().barriers;

  // Already in place, or nothing to move: no call.
  BarrierLog::calls.clear();
  gsr.TransitionImage(cb_, colour[0], 0);
  gsr.TransitionImages(cb_, {{nullptr, 7}, {&empty, 7}});
  EXPECT_TRUE(BarrierLog::calls.empty());
  EXPECT_EQ(gsr.draw_stats().barriers, barriers);
  EXPECT_EQ(empty.layout, 0u);

  // Three images of which one is in place: one call, two barriers.
  gsr.TransitionImage(cb_, colour[1], 7);
  BarrierLog::calls.clear();
  gsr.TransitionImages(cb_, {{&colour[0], 7}, {&colour[1], 7}, {&depth, 3}});
  check(0x1, 0x1300, {{&colour[0], 0, 7, 0, 0x1000, 1}, {&depth, 0, 3, 0, 0x600, 2}});
  EXPECT_EQ(gsr.draw_stats().barriers, barriers + 2);

  // From layouts that write: their write access is waited for.
  BarrierLog::calls.clear();
  gsr.TransitionImages(cb_, {{&colour[0], 5}, {&depth, 4}, {&colour[1], 1}});
  check(0x1300, 0xB80,
        {{&colour[0], 7, 5, 0x1000, 0x20, 1}, {&depth, 3, 4, 0x400, 0x220, 2}, {&colour[1], 7, 1, 0x1000, 0x60, 1}});
  BarrierLog::calls.clear();
  gsr.TransitionImages(cb_, {{&colour[0], 6}, {&colour[1], 5}});
  check(0x880, 0x1880, {{&colour[0], 5, 6, 0, 0x800, 1}, {&colour[1], 1, 5, 0x40, 0x20, 1}});

  // Five pairs: the fifth image keeps its layout.
  BarrierLog::calls.clear();
  gsr.TransitionImages(cb_, {{&colour[4], 1}, {&colour[3], 1}, {&colour[2], 1}, {&depth, 1}, {&colour[0], 1}});
  check(0x1 | 0x380, 0x880,
        {{&colour[4], 0, 1, 0, 0x60, 1}, {&colour[3], 0, 1, 0, 0x60, 1}, {&colour[2], 0, 1, 0, 0x60, 1},
         {&depth, 4, 1, 0, 0x60, 2}});
  EXPECT_EQ(colour[0].layout, 6u);
  EXPECT_EQ(gsr.draw_stats().barriers, barriers + 5);

  ASSERT_EQ(vkEndCommandBuffer(cb_), VK_SUCCESS);
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb_;
  ASSERT_EQ(vkQueueSubmit(renderer_->context().queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
  vkQueueWaitIdle(renderer_->context().queue);
  for (GsImage& image : colour) gsr.DestroyImage(image);
  gsr.DestroyImage(depth);
}

// Work images that cannot grow for a taller target leave the frame drawn:
// the destination copies are clamped to the images there are (rows 0..255
// of a target at scale 4), a draw reaching below them reads their last
// row, and the device is not waited for at every frame while the
// images cannot be made. Once they can, they grow.
TEST_F(GsDrawGpuTest, WorkImagesThatCannotGrowLeaveTheFrameDrawnWithoutWaiting) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(4));
  GsRenderer& gsr = renderer_->gs_renderer();
  auto draw_unread = [&](const GifBuilder& g) {
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    std::vector<MarkList> marks;
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(renderer_->DrawFrame());
  };
  // A target of 64 rows: 256 image rows, within the 1024 of the work images
  // (shown 64 rows high: not read back).
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 16, 16, {10, 20, 30, 128});
  draw_unread(first);
  const Rgba cd{40, 80, 120, 64};
  const Rgba cs{200, 100, 50, 128};
  const uint64_t by_destination_alpha = Alpha(0, 1, 1, 1, 0);  // (Cs - Cd) * Ad + Cd: blended in the shader
  const uint32_t blended = GsBlendFormula(by_destination_alpha, cs, cd);
  auto scene = [&] {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, cd);  // the target grows to 448 rows: 1792 image rows
    g.SetRegisters({{gs::kRegAlpha1, by_destination_alpha}});
    Sprite(g, 16, 16, 48, 48, cs, GsPrim(kSprite, 0, 0, 0, 0, 1));
    Sprite(g, 100, 240, 132, 300, cs, GsPrim(kSprite, 0, 0, 0, 0, 1));  // across row 256
    return g;
  };
  MarkLog();
  gsr.FailImageCreationForTesting(1000, 2);  // the target's two images are made, no work image
  draw_unread(scene());  // shown at the old height
  const uint64_t waits = gsr.device_waits();
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(Draw(scene()));
    EXPECT_EQ(renderer_->stats().draws.draw_calls, 2u);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[2], 1u);
    EXPECT_EQ(At(300, 300), Rgb(cd));
    EXPECT_EQ(At(32, 32), blended);
    EXPECT_EQ(At(116, 250), blended);
    EXPECT_EQ(At(116, 280), blended);
  }
  EXPECT_EQ(gsr.device_waits(), waits);
  EXPECT_EQ(CountLogLinesSinceMark("cannot create the GS renderer images for this internal scale"), 1);
  gsr.FailImageCreationForTesting(0);
  ASSERT_NO_FATAL_FAILURE(Draw(scene()));
  EXPECT_EQ(gsr.device_waits(), waits + 1);
  EXPECT_EQ(At(32, 32), blended);
  EXPECT_EQ(At(116, 280), blended);
  // Work images exactly as large as the target (2048 x 1792) are kept: the
  // next frame makes none and does not wait.
  ASSERT_NO_FATAL_FAILURE(Draw(scene()));
  EXPECT_EQ(gsr.device_waits(), waits + 1);
  EXPECT_EQ(At(116, 280), blended);
}

// A frame dropped after it was recorded (its submit failed) takes the targets
// it drew into with it; the targets it did not touch keep their images and
// pictures, and a later frame that shows one shows what was drawn there.
TEST_F(GsDrawGpuTest, DroppedFrameKeepsTheTargetsItDidNotTouch) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenOwnAt(1));
  GsRenderer& gsr = renderer_->gs_renderer();
  auto into = [](uint32_t fbp, Rgba c) {
    GifBuilder g;
    Begin(g);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(fbp, 8, 0)}});
    Sprite(g, 0, 0, 512, 448, c);
    return g;
  };
  GifBuilder both = into(0, {200, 10, 10, 128});
  both.SetRegisters({{gs::kRegFrame1, GsFrame(0x70, 8, 0)}});
  Sprite(both, 0, 0, 512, 448, {10, 200, 10, 128});
  Draw(both);
  const auto kept = gsr.targets().find(MakeTargetKey(0x70, 8, 0));
  ASSERT_NE(kept, gsr.targets().end());
  const VkImage kept_image = kept->second.color.image;
  g_real_submit = vkQueueSubmit;
  vkQueueSubmit = FailingSubmit;
  g_fail_submits = 1;
  Draw(into(0, {10, 10, 200, 128}));
  vkQueueSubmit = g_real_submit;
  EXPECT_EQ(g_fail_submits, 0);
  const auto after = gsr.targets().find(MakeTargetKey(0x70, 8, 0));
  ASSERT_NE(after, gsr.targets().end());
  EXPECT_EQ(after->second.color.image, kept_image);
  EXPECT_EQ(gsr.targets().count(MakeTargetKey(0, 8, 0)), 0u);  // drawn by the dropped frame
  renderer_->set_display_registers(0x70 | 8 << 9, 0);
  Draw(into(0, {90, 90, 90, 128}));
  EXPECT_EQ(At(100, 100), 0x0AC80Au);  // (10, 200, 10), drawn before the dropped frame
}

// A frame whose draws all come to no vertices (a line of length 0) still
// runs the frame-level steps of the draw loop: the display capture of the
// frame before ends with its tint, and the displayed frame buffer is shown.
TEST_F(GsDrawGpuTest, FrameWithoutVerticesEndsTheCaptureOfTheFrameBefore) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(0 | 8 << 9, 0);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {200, 100, 40, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(0x40, 8, 0)}});
  Sprite(first, 0, 0, 512, 448, {30, 160, 90, 128});
  Draw(first);
  GifBuilder capture;
  Begin(capture);
  capture.SetRegisters({{gs::kRegTex1_1, 0},
                        {gs::kRegClamp1, 0},
                        {gs::kRegTex0_1, GsTex0(0x40 * 32, 8, gs::kPsmCt32, 9, 9, 1, 0)}});
  capture.SetRegisters({{gs::kRegPrim, GsPrim(kSprite, 0, 1, 1)},
                        {gs::kRegRgbaq, GsRgbaq(64, 128, 96, 128)},
                        {gs::kRegUv, GsUv(0, 0)},
                        {gs::kRegXyz2, GsXyz(0, 0, 0)},
                        {gs::kRegUv, GsUv(16 * 16, 16 * 16)},
                        {gs::kRegXyz2, GsXyz(16 * 16, 16 * 16, 0)}});
  Draw(capture);
  GsRenderer& gsr = renderer_->gs_renderer();
  ASSERT_TRUE(gsr.display_captured());
  EXPECT_EQ(At(200, 200), 0x43A00Fu);  // (30, 160, 90) tinted by (64, 128, 96) / 128
  GifBuilder empty;
  Begin(empty);
  empty.SetRegisters({{gs::kRegPrim, GsPrim(1)},
                      {gs::kRegRgbaq, GsRgbaq(255, 255, 255, 128)},
                      {gs::kRegXyz2, GsXyz(100 * 16, 100 * 16, 0)},
                      {gs::kRegXyz2, GsXyz(100 * 16, 100 * 16, 0)}});
  Draw(empty, [&] { ASSERT_EQ(renderer_->frame_draws().draws.size(), 1u); });
  EXPECT_EQ(renderer_->stats().draws.draw_calls, 0u);
  EXPECT_FALSE(gsr.display_captured());
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(gsr.capture_tint()[c], 1.0f) << c;
  EXPECT_EQ(At(200, 200), 0x2864C8u);
}

// A frame buffer read as a texture in region-clamp or region-repeat mode
// with a window (MINV, MAXV) beyond the copied image reads the image's last
// row, never outside it: at scale 2 row 1000 of the texture lies at image row
// 2000, below the 1152 rows the work images have for a 576-row target.
TEST_F(GsDrawGpuTest, FrameBufferTextureWindowBeyondTheImageReadsItsLastRow) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->set_display_registers(0x70 | 8 << 9, 0);  // names no target: FBP 0 is shown, nothing captured
  const Rgba source{220, 120, 30, 128};
  const Rgba back{5, 6, 7, 128};
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, back);
  first.SetRegisters({{gs::kRegFrame1, GsFrame(0x40, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 575)}});
  Sprite(first, 0, 0, 512, 600, source);
  Draw(first);
  struct Case {
    const char* name;
    uint64_t clamp;
  } cases[] = {
      {"region clamp", Clamp(1, 2, 0, 0, 1000, 1000)},
      {"region repeat", Clamp(1, 3, 0, 0, 0, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, back);
    // Every texel of the frame buffer, drawn small: the copy fills the work
    // image down to its last row (the texture reaches beyond it).
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(0x40 * 32, 8, gs::kPsmCt32, 10, 10, 1, 1)}});
    TexturedSprite(g, 0, 0, 16, 16, 0, 0, 512, 640);
    g.SetRegisters({{gs::kRegClamp1, c.clamp}});
    TexturedSprite(g, 100, 100, 132, 132, 0, 0, 32, 32);
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[0], 1u);
    // Texels 0..497 by 0..621 (snapped sprite edges, plus the margins) at
    // scale 2, clamped to the 1152 rows of the image.
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[0], 996u * 1152u);
    EXPECT_EQ(At(116, 116), Rgb(source));
    EXPECT_EQ(At(200, 200), Rgb(back));
  }
}

// A frame buffer read as a texture whose texels all lie beyond its image
// (right of its 512 columns, or below the 64 rows of a scaled target) has an
// empty rectangle to copy: nothing is copied or counted.
TEST_F(GsDrawGpuTest, FrameBufferTextureBeyondTheImageCopiesNothing) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 6, 7, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 39)}});
  Sprite(first, 0, 0, 512, 40, {220, 120, 30, 128});
  Draw(first);
  const GsTarget& source = renderer_->gs_renderer().targets().at(MakeTargetKey(kOtherFbp, 8, 0));
  ASSERT_EQ(source.scale, 2);
  ASSERT_EQ(source.height, 64);
  struct Case {
    const char* name;
    int u0, v0;  // the 16 x 16 texels read
  } cases[] = {{"columns 600..615", 600, 8}, {"rows 100..115", 8, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {5, 6, 7, 128});
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt32, 10, 10, 1, 1)}});
    TexturedSprite(g, 100, 100, 116, 116, c.u0, c.v0, c.u0 + 16, c.v0 + 16);
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[0], 0u);
    EXPECT_EQ(renderer_->stats().draws.copies, 0u);
  }
}

// A frame buffer read as a texture of another format is converted on the
// GPU: a 32-bit frame buffer read as PSMCT16 gives the 16-bit pixels its
// memory holds, as the CPU model of local memory reads them.
TEST_P(GsDrawScaleTest, FrameBufferReadInAnotherFormatIsConverted) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  auto memory = std::make_unique<gs::GsLocalMemory>();
  // 8 x 8 cells of distinct colours over the 32-bit page (64 x 32 pixels).
  DrawCellBuffer(*memory, kOtherFbp, 8, 4, 8, 8, DistinctCell);

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  g.SetRegisters({{gs::kRegTexa, GsTexa(0x10, 0, 0x70)},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt16, 6, 6, 0, 1)}});
  TexturedSprite(g, 200, 200, 264, 264, 0, 0, 64, 64);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[5], 1u);
  ExpectTexels({200, 200, 0, 0, 64, 64, true}, [&](int u, int v) {
    const uint32_t h = memory->ReadPixel(gs::kPsmCt16, kOtherFbp * 32, 8, u, v);
    return TexelWant{(h & 31) << 3 | ((h >> 5) & 31) << 11 | ((h >> 10) & 31) << 19};
  });
}

// A palette drawn into a 32-bit frame buffer is taken from the 16 x 16
// pixels of the block its CBP names (block 12 of the page: pixels 16..31,
// 16..31), with the entries in the CSM1 arrangement.
TEST_P(GsDrawScaleTest, PaletteIsTakenFromTheFrameBufferItWasDrawnInto) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  auto colour = [](int x, int y) {
    return Rgba{static_cast<uint8_t>(x * 16 + 1), static_cast<uint8_t>(y * 16 + 2),
                static_cast<uint8_t>((x ^ y) * 8 + 3), 128};
  };
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {0, 0, 0, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) Sprite(first, 16 + x, 16 + y, 17 + x, 17 + y, colour(x, y));
  Draw(first);

  std::vector<uint8_t> indices(64 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) indices[v * 64 + u] = static_cast<uint8_t>(v * 16 + u);
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 16, indices);
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, kOtherFbp * 32 + 12, 0, 0, 0, 1)}});
  TexturedSprite(g, 300, 300, 316, 316, 0, 0, 16, 16);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[3], 1u);
  for (int i = 0; i < 256; ++i) {
    const int p = (i & 0xE7) | (i & 8) << 1 | (i & 16) >> 1;
    EXPECT_EQ(AtLast(300 + i % 16, 300 + i / 16), Rgb(colour(p & 15, p >> 4))) << "index " << i;
  }
}

// A frame buffer read as PSMCT16 takes its alpha from the draw's TEXA: TA1
// where bit 15 of the 16-bit texel is set, TA0 where it is clear, and 0 with
// AEM where its 15 colour bits are 0. An alpha test (GEQUAL 0x40, failing
// pixels kept) shows the alpha of every texel: a texel that fails leaves the
// background (5, 5, 5), which no converted colour can be.
TEST_F(GsDrawGpuTest, FrameBufferReadAs16BitTakesItsAlphaFromTexa) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  auto memory = std::make_unique<gs::GsLocalMemory>();
  // 8 x 8 cells over the 32-bit page (64 x 32 pixels); as 16-bit texels their
  // low and high halves have bit 15 set or clear and colour bits zero or not.
  const Rgba cells[8] = {{0, 0, 0, 0},      {0, 0x80, 0, 0x80}, {9, 0, 0, 0x80},   {0, 0x80, 0x21, 0},
                         {40, 0x81, 7, 0x81}, {0, 0, 0x40, 0x7F}, {0x10, 0x7F, 0, 0}, {0, 0, 0, 0x80}};
  DrawCellBuffer(*memory, kOtherFbp, 8, 4, 8, 8, [&](int cx, int cy) { return cells[(cx + 3 * cy) % 8]; });
  struct Case {
    const char* name;
    uint32_t ta0, aem, ta1;
  } cases[] = {
      {"TA1 passes, TA0 fails", 0x10, 0, 0x70},
      {"TA0 passes, TA1 fails", 0x70, 0, 0x10},
      {"both pass, AEM clears black", 0x70, 1, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
    g.SetRegisters({{gs::kRegTexa, GsTexa(c.ta0, c.aem, c.ta1)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTest1, GsTest(1, 5, 0x40, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt16, 6, 6, 1, 1)}});
    TexturedSprite(g, 200, 200, 264, 264, 0, 0, 64, 64);
    Draw(g);
    const TexelCounts n = ExpectTexels({200, 200, 0, 0, 64, 64, true}, [&](int u, int v) {
      const uint32_t h = memory->ReadPixel(gs::kPsmCt16, kOtherFbp * 32, 8, u, v);
      uint32_t alpha = h & 0x8000 ? c.ta1 : c.ta0;
      if (c.aem && (h & 0x7FFF) == 0) alpha = 0;
      const bool passes = alpha >= 0x40;
      return TexelWant{passes ? ((h & 31) << 3 | ((h >> 5) & 31) << 11 | ((h >> 10) & 31) << 19) : 0x050505u,
                       passes, h};
    });
    // Each case shows texels that pass and texels that fail.
    EXPECT_GT(n.passed, 0);
    EXPECT_GT(n.failed, 0);
  }
}

// A conversion reads every bit of TEX0's TBP (14 bits: 0x2000 here), TBW
// (6 bits: 3 and 40, over several pages of the texture) and PSM, and of TEXA
// only TA0 (bits 0-7), AEM (bit 15) and TA1 (bits 32-39): the unused bits 8,
// 16, 31 and 40 are set and change nothing. An alpha test (GEQUAL 0x41,
// failing pixels kept) tells TA0 and TA1 of 0x80 and 0x40 apart; a texel that
// fails leaves the background (5, 5, 5), which no converted colour can be.
TEST_F(GsDrawGpuTest, FrameBufferConversionReadsTheFieldsOfTex0AndTexa) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  constexpr uint32_t kFbp = 0x100;
  auto memory = std::make_unique<gs::GsLocalMemory>();
  const std::vector<uint8_t> bytes = RandomBytes(64 * 32 * 4, 57);
  // 16 x 8 cells over 512 x 512 pixels; every seventh cell is 0.
  DrawCellBuffer(*memory, kFbp, 32, 64, 16, 8, [&](int cx, int cy) {
    const int i = cy * 32 + cx;
    const uint8_t* b = &bytes[i * 4];
    return i % 7 == 0 ? Rgba{} : Rgba{b[0], b[1], b[2], b[3]};
  });
  const uint64_t unused = 1ull << 8 | 1ull << 16 | 1ull << 31 | 1ull << 40;
  struct Case {
    const char* name;
    uint32_t psm, tbw, ta0, aem, ta1;
    int v0, w, h;  // texels read from (0, v0)
  } cases[] = {
      {"PSMCT16, TBW 3, TA0 passes", gs::kPsmCt16, 3, 0x80, 0, 0x40, 0, 192, 128},
      {"PSMCT16, TBW 3, TA1 passes", gs::kPsmCt16, 3, 0x40, 0, 0x80, 0, 192, 128},
      {"PSMCT16, TBW 40", gs::kPsmCt16, 40, 0x80, 0, 0x40, 0, 64, 128},
      {"PSMCT24, TBW 3, AEM", gs::kPsmCt24, 3, 0x80, 1, 0x40, 0, 192, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {5, 5, 5, 128});
    g.SetRegisters({{gs::kRegTexa, GsTexa(c.ta0, c.aem, c.ta1) | unused},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                    {gs::kRegTest1, GsTest(1, 5, 0x41, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(kFbp * 32, c.tbw, c.psm, 8, 7, 1, 1)}});
    TexturedSprite(g, 100, 100, 100 + c.w, 100 + c.h, 0, c.v0, c.w, c.v0 + c.h);
    Draw(g);
    const TexelCounts n = ExpectTexels({100, 100, 0, c.v0, c.w, c.h}, [&](int u, int v) {
      const uint32_t p = memory->ReadPixel(c.psm, kFbp * 32, c.tbw, u, v);
      uint32_t rgb = 0, alpha = 0;
      if (c.psm == gs::kPsmCt16) {
        rgb = (p & 31) << 3 | ((p >> 5) & 31) << 11 | ((p >> 10) & 31) << 19;
        alpha = c.aem && (p & 0x7FFF) == 0 ? 0 : p & 0x8000 ? c.ta1 : c.ta0;
      } else {
        rgb = p & 0xFFFFFF;
        alpha = c.aem && rgb == 0 ? 0 : c.ta0;
      }
      return TexelWant{alpha >= 0x41 ? rgb : 0x050505u, alpha >= 0x41, p};
    });
    EXPECT_GT(n.passed, 0);
    EXPECT_GT(n.failed, 0);
  }
}

// A conversion reaches the last texel row of a 1024-row texture: a 32-bit
// frame buffer drawn over 512 x 512 pixels read as PSMCT16 (TBW 8, 1024
// rows) by STQ sprites that each sample one texel of row 1023 (a UV sprite
// cannot end at 1024.0). Each sprite shows the 16-bit pixel the CPU model of
// local memory reads there.
TEST_F(GsDrawGpuTest, FrameBufferConvertedForATextureReachesItsLastRow) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  constexpr uint32_t kFbp = 0x100;
  auto memory = std::make_unique<gs::GsLocalMemory>();
  DrawCellBuffer(*memory, kFbp, 64, 64, 8, 8, DistinctCell);

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  g.SetRegisters({{gs::kRegTexa, GsTexa(0x80, 0, 0x80)},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                  {gs::kRegTex0_1, GsTex0(kFbp * 32, 8, gs::kPsmCt16, 9, 10, 1, 1)}});
  // Sprite i samples texel (64 i + 37, 1023).
  for (int i = 0; i < 8; ++i)
    StqSprite(g, 100 + 16 * i, 100, 108 + 16 * i, 108, (64.0f * i + 37.5f) / 512.0f, 1023.5f / 1024.0f, 1.0f);
  Draw(g);
  EXPECT_GE(renderer_->stats().draws.copies_by_kind[5], 1u);
  for (int i = 0; i < 8; ++i) {
    const uint32_t h = memory->ReadPixel(gs::kPsmCt16, kFbp * 32, 8, 64 * i + 37, 1023);
    const uint32_t want = (h & 31) << 3 | ((h >> 5) & 31) << 11 | ((h >> 10) & 31) << 19;
    EXPECT_EQ(At(104 + 16 * i, 104), want) << "texel " << 64 * i + 37 << std::hex << " (" << h << ")";
  }
}

// A palette is taken from the newest 32-bit frame buffer at its FBP, and only
// when its 16 x 16 block lies inside that buffer: in a 64-pixel-wide buffer
// block 20 (columns 48..63) is taken, block 21 (columns 56..71) is not.
TEST_F(GsDrawGpuTest, PaletteComesFromTheNewestBufferAtItsFbpWhenItsBlockLiesInside) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba older{200, 40, 60, 128}, newer{30, 170, 220, 128};
  struct Drawn {
    uint32_t fbw;
    Rgba colour;
  };
  struct Case {
    const char* name;
    uint32_t fbp;
    std::vector<Drawn> drawn;  // in drawing order
    uint32_t block;            // CBP - 32 x FBP
    bool taken;
  } cases[] = {
      {"block 20 of a 64-wide buffer", 0x48, {{1, newer}}, 20, true},
      {"block 21 of a 64-wide buffer", 0x50, {{1, newer}}, 21, false},
      {"the 128-wide buffer drawn last", 0x58, {{1, older}, {2, newer}}, 0, true},
      {"the 64-wide buffer drawn last", 0x60, {{2, older}, {1, newer}}, 0, true},
  };
  std::vector<uint8_t> indices(64 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) indices[v * 64 + u] = static_cast<uint8_t>(v * 16 + u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder first;
    Begin(first);
    Sprite(first, 0, 0, 512, 448, {0, 0, 0, 128});
    for (const Drawn& d : c.drawn) {
      first.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, d.fbw, 0)},
                          {gs::kRegScissor1, GsScissor(0, d.fbw * 64 - 1, 0, 63)}});
      Sprite(first, 0, 0, d.fbw * 64, 64, d.colour);
    }
    Draw(first);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 16, indices);
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, c.fbp * 32 + c.block, 0, 0, 0, 1)}});
    TexturedSprite(g, 300, 300, 316, 316, 0, 0, 16, 16);
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[3], c.taken ? 1u : 0u);
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[3], c.taken ? 256u : 0u);  // the 16 x 16 entries
    // The newest buffer holds the picture already: nothing is carried over
    // into another one first.
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[4], 0u);
    for (int i : {0, 9, 130, 255}) {
      if (c.taken) EXPECT_EQ(AtLast(300 + i % 16, 300 + i / 16), Rgb(newer)) << "index " << i;
      else EXPECT_NE(AtLast(300 + i % 16, 300 + i / 16), Rgb(newer)) << "index " << i;
    }
  }
}

// A palette loaded from a frame buffer the GPU drew only in a 16-bit layout
// cannot be taken from it: one warning, and the draw shows the indices the
// GS emulation's palette holds for it (red = index); the frame presents.
TEST_F(GsDrawGpuTest, PaletteFromA16BitFrameBufferWarnsOnceAndDrawsTheIndices) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  MarkLog();
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {0, 0, 0, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, gs::kPsmCt16)}});
  Sprite(first, 0, 0, 64, 64, {200, 100, 50, 128});
  Draw(first);
  std::vector<uint8_t> indices(64 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) indices[v * 64 + u] = static_cast<uint8_t>(v * 16 + u);
  for (int frame = 0; frame < 2; ++frame) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 16, indices);
    g.SetRegisters({{gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0},
                    {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, kOtherFbp * 32, 0, 0, 0, 1)}});
    TexturedSprite(g, 300, 300, 316, 316, 0, 0, 16, 16);
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[3], 0u);
    for (int i : {0, 7, 77, 255}) EXPECT_EQ(At(300 + i % 16, 300 + i / 16), static_cast<uint32_t>(i)) << i;
  }
  EXPECT_EQ(CountLogLinesSinceMark(
                "palette drawn on the GPU without a 32-bit frame buffer at its CBP (drawn with indices)"),
            1);
}

// A palette at block 0 of FBP 0, drawn on the GPU earlier in the same frame,
// is taken from that frame buffer like a palette at any other block. A draw
// whose palette lies in memory (CBP 0x3000, no frame buffer there) reads it
// from memory, without the warning of a GPU palette missing its frame buffer.
TEST_F(GsDrawGpuTest, PaletteAtBlockZeroComesFromTheFrameBufferAndAMemoryPaletteWarnsNothing) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  MarkLog();
  const Rgba drawn{30, 170, 220, 128}, loaded{90, 15, 140, 128};
  std::vector<uint8_t> indices(64 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) indices[v * 64 + u] = static_cast<uint8_t>(v * 16 + u);
  std::vector<uint8_t> palette(256 * 4);
  for (int i = 0; i < 256; ++i) {
    palette[i * 4] = loaded.r;
    palette[i * 4 + 1] = loaded.g;
    palette[i * 4 + 2] = loaded.b;
    palette[i * 4 + 3] = loaded.a;
  }
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  Sprite(g, 0, 0, 16, 16, drawn);  // the 256 entries at block 0
  g.Upload(kTexTbp, 2, gs::kPsmT8, 0, 0, 64, 16, indices);
  g.Upload(kClutCbp, 1, gs::kPsmCt32, 0, 0, 16, 16, palette);
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, 0, 0, 0, 0, 1)}});
  TexturedSprite(g, 300, 300, 316, 316, 0, 0, 16, 16);
  g.SetRegisters({{gs::kRegTex0_1, GsTex0(kTexTbp, 2, gs::kPsmT8, 4, 4, 1, 1, kClutCbp, 0, 0, 0, 1)}});
  TexturedSprite(g, 340, 300, 356, 316, 0, 0, 16, 16);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[3], 1u);
  for (int i : {0, 9, 130, 255}) {
    EXPECT_EQ(AtLast(300 + i % 16, 300 + i / 16), Rgb(drawn)) << "index " << i;
    EXPECT_EQ(AtLast(340 + i % 16, 300 + i / 16), Rgb(loaded)) << "index " << i;
  }
  EXPECT_EQ(CountLogLinesSinceMark("palette drawn on the GPU without a 32-bit frame buffer"), 0);
}
// GS state the back end does not reproduce is warned once a run. A Z buffer
// format read as a texture outside a depth copy is not drawn. PABE and
// COLCLAMP 0 are warned only on blended draws, which go on as if PABE were
// clear and COLCLAMP 1. A partial FBMSK byte writes its whole channel.
TEST_F(GsDrawGpuTest, UnsupportedStateIsWarnedOnceAndDrawnAsStated) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  MarkLog();
  const char* kZTexture = "Z buffer read as a texture outside a depth copy (not drawn)";
  const char* kPabe = "PABE not implemented";
  const char* kColclamp = "COLCLAMP 0 (wrap) not implemented";
  const char* kFbmsk = "partial FBMSK channel mask not implemented";
  const Rgba back{40, 50, 60, 128};
  // A blended draw with PABE 0 and COLCLAMP 1, then PABE 1 and COLCLAMP 0 on
  // a draw without blending: nothing to warn about.
  GifBuilder plain;
  Begin(plain);
  plain.SetRegisters({{gs::kRegPabe, 0}});
  Sprite(plain, 0, 0, 512, 448, back);
  plain.SetRegisters({{gs::kRegAlpha1, Alpha(0, 2, 0, 1, 0)}});
  Sprite(plain, 40, 0, 56, 16, {200, 100, 20, 64}, GsPrim(kSprite, 0, 0, 0, 0, 1));  // (140, 100, 70), below
  plain.SetRegisters({{gs::kRegPabe, 1}, {gs::kRegColclamp, 0}});
  Sprite(plain, 60, 0, 76, 16, {7, 8, 9, 128});
  plain.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0, 0xFF00FF00)}});
  Sprite(plain, 0, 0, 16, 16, {1, 2, 3, 0});  // green and alpha kept: (1, 50, 3)
  Draw(plain);
  EXPECT_EQ(CountLogLinesSinceMark(kPabe), 0);
  EXPECT_EQ(CountLogLinesSinceMark(kColclamp), 0);
  EXPECT_EQ(CountLogLinesSinceMark(kFbmsk), 0);  // FBMSK bytes 0x00 and 0xFF only
  EXPECT_EQ(At(10, 10), 0x033201u);
  EXPECT_EQ(At(20, 20), Rgb(back));
  EXPECT_EQ(At(48, 8), 0x46648Cu);
  EXPECT_EQ(At(68, 8), 0x090807u);

  for (int frame = 0; frame < 2; ++frame) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, back);
    // PSMZ32 (0x30) and PSMZ16S (0x3A) textures at a block no Z buffer uses.
    for (const uint32_t psm : {0x30u, 0x3Au}) {
      const int x = psm == 0x30u ? 100 : 130;
      g.SetRegisters({{gs::kRegTex1_1, 0}, {gs::kRegClamp1, 0}, {gs::kRegTex0_1, GsTex0(kTexTbp, 1, psm, 4, 4, 1, 1)}});
      TexturedSprite(g, x, 100, x + 16, 116, 0, 0, 16, 16);
    }
    // Cs x As + Cd (A 0, B 2, C 0, D 1) with PABE 1 and As = 64: PABE would
    // leave these pixels unblended (top bit of As clear); drawn blended:
    //   R (200 x 64 >> 7) + 40 = 140, G (100 x 64 >> 7) + 50 = 100,
    //   B (20 x 64 >> 7) + 60 = 70.
    g.SetRegisters({{gs::kRegPabe, 1}, {gs::kRegAlpha1, Alpha(0, 2, 0, 1, 0)}});
    Sprite(g, 200, 100, 216, 116, {200, 100, 20, 64}, GsPrim(kSprite, 0, 0, 0, 0, 1));
    // The same with COLCLAMP 0 and As = 128: 250 + 40, 250 + 50, 250 + 60
    // clamp to 255 (wrapping would give 34, 44, 54).
    g.SetRegisters({{gs::kRegPabe, 0}, {gs::kRegColclamp, 0}});
    Sprite(g, 230, 100, 246, 116, {250, 250, 250, 128}, GsPrim(kSprite, 0, 0, 0, 0, 1));
    // FBMSK red 0xFF (kept), green 0x0F (partial: written whole), blue 0.
    g.SetRegisters({{gs::kRegColclamp, 1}, {gs::kRegFrame1, GsFrame(0, 8, 0, 0x00000FFF)}});
    Sprite(g, 260, 100, 276, 116, {10, 20, 30, 128});
    Draw(g);
    EXPECT_EQ(At(108, 108), Rgb(back)) << frame;
    EXPECT_EQ(At(138, 108), Rgb(back)) << frame;
    EXPECT_EQ(At(208, 108), 0x46648Cu) << frame;
    EXPECT_EQ(At(238, 108), 0xFFFFFFu) << frame;
    EXPECT_EQ(At(268, 108), 0x1E1428u) << frame;
  }
  for (const char* message : {kZTexture, kPabe, kColclamp, kFbmsk})
    EXPECT_EQ(CountLogLinesSinceMark(message), 1) << message;
}

// A target made at internal scale 2 is as tall as the draws of its frame
// reach: the largest of ceil(lowest y) + 2 over its draws, at most SCAY1 + 1,
// rounded up to a multiple of 64 rows.
TEST_F(GsDrawGpuTest, NewTargetIsAsTallAsItsDrawsReachWithinTheScissor) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  const Rgba c{40, 50, 60, 128};
  auto reaching = [](GifBuilder& g, uint32_t y16) {
    g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite)},
                    {gs::kRegRgbaq, GsRgbaq(40, 50, 60, 128)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegXyz2, GsXyz(64 * 16, y16, 0)}});
  };
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 100, c);
  // FBP 0: down to y = 447.25, 450 rows, cut to 448 by SCAY1 447.
  reaching(g, 447 * 16 + 4);
  // FBP 0x100: y = 509.25 gives 512 rows exactly (SCAY1 1023).
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x100, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 1023)}});
  reaching(g, 509 * 16 + 4);
  // FBP 0x180: y = 510.25 gives 513 rows, 576 once rounded; a draw after
  // it reaching less does not lower that.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x180, 8, 0)}});
  reaching(g, 510 * 16 + 4);
  reaching(g, 100 * 16);
  // FBP 0x40: y = 500.25 cut by SCAY1 448 to 449 rows, 512 once rounded.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x40, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 448)}});
  reaching(g, 500 * 16 + 4);
  // FBP 0x1C0: SCAY1 1471 (all 11 bits) leaves the 450 rows of y = 447.25.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1C0, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 1471)}});
  reaching(g, 447 * 16 + 4);
  // FBP 0x1FF (all 9 bits) with FBW 9 (an odd width, 576 pixels): y = 100
  // gives 102 rows, 128 once rounded.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1FF, 9, 0)}, {gs::kRegScissor1, GsScissor(0, 575, 0, 447)}});
  reaching(g, 100 * 16);
  // FBP 0x140 in PSMCT16, a layout no other target at that FBP has: scaled
  // like any other (y = 200: 202 rows, 256).
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x140, 8, 2)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  reaching(g, 200 * 16);
  // FBP 0x1A0: a line of no length draws nothing, yet its target is made,
  // with no rows asked: 64.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1A0, 8, 0)},
                  {gs::kRegPrim, GsPrim(1)},
                  {gs::kRegXyz2, GsXyz(160, 160, 0)},
                  {gs::kRegXyz2, GsXyz(160, 160, 0)}});
  // FBP 0x1E0 with FBW 0: 64 pixels wide, never scaled, 1024 rows.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1E0, 0, 0)}, {gs::kRegScissor1, GsScissor(0, 63, 0, 447)}});
  reaching(g, 10 * 16);
  Draw(g);
  const struct {
    uint32_t fbp, fbw;
    int32_t width, scale, height;
  } cases[] = {{0, 8, 512, 2, 448},   {0x100, 8, 512, 2, 512}, {0x180, 8, 512, 2, 576}, {0x40, 8, 512, 2, 512},
               {0x1C0, 8, 512, 2, 512}, {0x1FF, 9, 576, 2, 128}, {0x140, 8, 512, 2, 256}, {0x1A0, 8, 512, 2, 64},
               {0x1E0, 0, 64, 1, 1024}};
  auto target = [&](uint32_t fbp) -> const GsTarget* {
    const auto& targets = renderer_->gs_renderer().targets();
    const auto it = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.second.fbp == fbp; });
    return it == targets.end() ? nullptr : &it->second;
  };
  for (const auto& want : cases) {
    SCOPED_TRACE(want.fbp);
    const GsTarget* t = target(want.fbp);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fbw, want.fbw);
    EXPECT_EQ(t->width, want.width);
    EXPECT_EQ(t->scale, want.scale);
    EXPECT_EQ(t->height, want.height);
  }
  // A later frame reaching 513 rows of FBP 0x100 grows it to 576.
  GifBuilder more;
  Begin(more);
  more.SetRegisters({{gs::kRegFrame1, GsFrame(0x100, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 1023)}});
  reaching(more, 510 * 16 + 4);
  Draw(more);
  ASSERT_NE(target(0x100), nullptr);
  EXPECT_EQ(target(0x100)->height, 576);
  EXPECT_EQ(target(0x100)->color.height, 1152);
}

// At scale 2 a sprite's edges are snapped to the GS pixels it covers at 1x
// also in the frame that makes its target: a 2048-pixel-wide buffer (FBW 32)
// is scaled 2 when the device's images reach 4096 pixels. The sprite from
// (10.25, 10.25) to (20.25, 20.25) covers GS pixels 11-20 whole; unsnapped it
// would cover the right half of pixel 10 and the left half of pixel 20.
TEST_F(GsDrawGpuTest, SpritesAreSnappedInTheFrameThatMakesTheirTarget) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->gs_renderer().set_image_size_limit_for_testing(4096);
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba colour{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 32, 0)}});
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite)},
                  {gs::kRegRgbaq, GsRgbaq(colour.r, colour.g, colour.b, colour.a)},
                  {gs::kRegXyz2, GsXyz(164, 164, 0)},
                  {gs::kRegXyz2, GsXyz(324, 324, 0)}});
  Draw(g);
  ASSERT_EQ(renderer_->gs_renderer().targets().size(), 1u);
  EXPECT_EQ(renderer_->gs_renderer().targets().begin()->second.scale, 2);
  for (int y : {11, 15, 20}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(At(10, y), 0u);
    EXPECT_EQ(At(11, y), Rgb(colour));
    EXPECT_EQ(At(20, y), Rgb(colour));
    EXPECT_EQ(At(21, y), 0u);
  }
  EXPECT_EQ(At(15, 10), 0u);
  EXPECT_EQ(At(15, 21), 0u);
}

// The Z buffers a frame tests against are known before its first draw: a
// sprite into a Z buffer's pages (ZBP 0x180, all 9 bits) that comes before
// the first depth-tested draw naming that Z buffer is already a Z clear
// (colour (0x10, 0, 0) is Z 16), not a draw into a frame buffer of its own.
// Its FRAME also has the unused bits 9-15 above FBP set.
// Only a test with ZTE and GEQUAL or GREATER makes a Z buffer known: sprites
// into the pages of Z buffers named with ZTST ALWAYS, or with ZTST GREATER
// and ZTE off, draw into frame buffers, in the frame that names them and in
// the next one (were they Z clears there, the next frame's sprites into them
// would set FBP 0's depth at (0, 0)-(16, 16) to 0xC800, where a GEQUAL draw
// of Z 0 passes).
TEST_F(GsDrawGpuTest, ZClearBeforeTheFirstDepthTestedDrawOfTheFrame) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, base);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x180, 8, 0) | 0xFE00u}});
    Sprite(g, 64, 64, 128, 128, {0x10, 0, 0, 0});
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1C0, 8, 0)}});
    Sprite(g, 0, 0, 16, 16, top);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1E0, 8, 0)}});
    Sprite(g, 0, 0, 16, 16, top);
    // FBP 0 tested GEQUAL against the 24-bit Z buffer at 0x180, no Z writes.
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegZbuf1, Zbuf(0x180, 1, true)},
                    {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
    Sprite(g, 70, 70, 80, 80, top, GsPrim(kSprite), 15);   // fails against 16
    Sprite(g, 90, 70, 100, 80, top, GsPrim(kSprite), 16);  // passes
    Sprite(g, 20, 20, 30, 30, top, GsPrim(kSprite), 0);    // outside the clear: 0 passes
    Sprite(g, 5, 5, 10, 10, top, GsPrim(kSprite), 0);      // the same
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x1C0, 1, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 1)}});
    Sprite(g, 300, 300, 310, 310, top, GsPrim(kSprite), 0);
    g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x1E0, 1, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 0, 3)}});
    Sprite(g, 320, 300, 330, 310, top, GsPrim(kSprite), 0);
    Draw(g);
    EXPECT_EQ(At(75, 75), Rgb(base));
    EXPECT_EQ(At(95, 75), Rgb(top));
    EXPECT_EQ(At(25, 25), Rgb(top));
    EXPECT_EQ(At(7, 7), Rgb(top));
    EXPECT_EQ(At(305, 305), Rgb(top));
    EXPECT_EQ(At(325, 305), Rgb(top));
    EXPECT_EQ(TargetFbps(), (std::vector<uint32_t>{0, 0x1C0, 0x1E0}));
  }
}

// A Z clear drawn with a GEQUAL test of its own names no Z buffer: its ZBUF
// (0x1A0) stays out of the map, so a later untextured sprite into FBP 0x1A0
// is a colour draw with a target of its own, not a Z clear.
TEST_F(GsDrawGpuTest, ZClearWithItsOwnDepthTestNamesNoZBuffer) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const Rgba top{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegZbuf1, Zbuf(0x180, 1, true)}, {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 16, 16, top);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x180, 8, 0)}, {gs::kRegZbuf1, Zbuf(0x1A0, 1, false)}});
  Sprite(g, 64, 64, 128, 128, {0x10, 0, 0, 0});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x1A0, 8, 0)}, {gs::kRegTest1, 0}});
  Sprite(g, 0, 0, 16, 16, top);
  Draw(g);
  EXPECT_EQ(TargetFbps(), (std::vector<uint32_t>{0, 0x1A0}));
}

// A Z buffer named by two frame buffers in one frame belongs to the one that
// named it last when a Z clear reaches it: 0x120 is named first by FBP 0x40
// and then by FBP 0 (both GEQUAL with depth writes, Z 0x1000), so the clear
// of (64, 64)-(128, 128) to Z 16 sets FBP 0's depth, where a GEQUAL draw of
// Z 16 then passes. The ZBUF also has the unused bit 9 above ZBP set.
TEST_F(GsDrawGpuTest, ZClearReachesTheFrameBufferThatNamedItsZBufferLast) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  const Rgba base{10, 20, 30, 128}, top{0, 200, 0, 128};
  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x120, 0, false) | 1u << 9},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 0, 0, 512, 448, {1, 2, 3, 128}, GsPrim(kSprite), 0x1000);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}});
  Sprite(g, 0, 0, 512, 448, base, GsPrim(kSprite), 0x1000);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0x120, 8, 0)}, {gs::kRegTest1, 0}});
  Sprite(g, 64, 64, 128, 128, {0x10, 0, 0, 0});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegZbuf1, Zbuf(0x120, 0, true)},
                  {gs::kRegTest1, GsTest(0, 0, 0, 0, 1, 2)}});
  Sprite(g, 70, 70, 80, 80, top, GsPrim(kSprite), 16);  // inside the clear: passes
  Sprite(g, 20, 20, 30, 30, top, GsPrim(kSprite), 16);  // against 0x1000: fails
  Draw(g);
  EXPECT_EQ(At(75, 75), Rgb(top));
  EXPECT_EQ(At(25, 25), Rgb(base));
}

// The scissor clipped to the target: SCAX1 and SCAY1 are 11-bit fields (a
// value above 1023 reaches past the 512 x 448 target and clips to it), and a
// scissor that starts at or past the target's edge leaves nothing: the draw
// is skipped, no draw call is recorded.
TEST_F(GsDrawGpuTest, ScissorClipsToTheTargetAndAnEmptyOneSkipsTheDraw) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const Rgba back{40, 50, 60, 128}, red{200, 10, 10, 128};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, back);
  g.SetRegisters({{gs::kRegScissor1, GsScissor(1500, 1600, 0, 447)}});  // x0 = x1 = the target width
  Sprite(g, 0, 0, 512, 448, red);
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 511, 1500, 1600)}});  // y0 = y1 = the target height
  Sprite(g, 0, 0, 512, 448, red);
  g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 1100, 0, 1100)}});
  Sprite(g, 100, 100, 116, 200, red);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.draw_calls, 2u);
  EXPECT_EQ(At(100, 100), Rgb(red));
  EXPECT_EQ(At(115, 199), Rgb(red));
  EXPECT_EQ(At(116, 199), Rgb(back));
  EXPECT_EQ(At(10, 10), Rgb(back));
}

// A test switched off ignores its other fields: ATE 0 with ATST GEQUAL and
// AREF 200 draws a colour of alpha 128 everywhere; DATE 0 with DATM 1 draws
// over stored alpha of either top bit and copies no destination.
TEST_F(GsDrawGpuTest, FieldsOfTestsSwitchedOffAreIgnored) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const Rgba low{10, 20, 30, 127}, high{10, 20, 30, 128};
  const Rgba red{200, 0, 0, 128}, blue{0, 0, 200, 128};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 256, 448, low);
  Sprite(g, 256, 0, 512, 448, high);
  g.SetRegisters({{gs::kRegTest1, GsTest(0, 5, 200, 0, 0, 0)}});
  Sprite(g, 100, 100, 400, 150, red);
  g.SetRegisters({{gs::kRegTest1, uint64_t{1} << 15}});
  Sprite(g, 100, 200, 400, 250, blue);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[2], 0u);
  for (int x : {150, 350}) {
    EXPECT_EQ(At(x, 120), Rgb(red)) << x;
    EXPECT_EQ(At(x, 220), Rgb(blue)) << x;
  }
}

// The alpha test's fields reach the draw constants where the shader reads
// them: ATST (TEST bits 1-3) at flags bits 7-9, flag 6 unless AFAIL (bits
// 12-13) is 1 (FB_ONLY), and AREF (bits 4-11) whole. Each AREF has its top
// bit and bit 0 set, and the first case sets AFAIL's low bit above it, so a
// field read a bit narrow or a bit wide changes the block.
TEST_F(GsDrawGpuTest, AlphaTestFieldsReachTheDrawConstants) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  struct Case {
    const char* name;
    uint32_t atst, aref, afail;
    uint32_t flags;
  } cases[] = {
      {"GEQUAL 0xE5, FB_ONLY", 5, 0xE5, 1, 5u << 7},
      {"GREATER 0x81, KEEP", 6, 0x81, 0, 1u << 6 | 6u << 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    g.SetRegisters({{gs::kRegTest1, GsTest(1, c.atst, c.aref, c.afail, 0, 0)}});
    Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
    Draw(g);
    const GsDrawConstants& k = renderer_->gs_renderer().last_pushed_constants();
    EXPECT_EQ(static_cast<uint32_t>(k.flags), c.flags) << std::hex << k.flags;
    EXPECT_EQ(k.aref, static_cast<int32_t>(c.aref));
  }
}

// Frame buffers at one FBP are told apart by all six bits of FBW (FRAME bits
// 16-21): a draw into a buffer 40 pages wide (bit 21 set) at FBP 0 makes a
// target of its own and leaves the displayed buffer 8 pages wide as it was.
TEST_F(GsDrawGpuTest, BufferFortyPagesWideIsNotTheDisplayedOneAtItsFbp) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  const Rgba grey{60, 60, 60, 128}, red{200, 0, 0, 128};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, grey);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 40, 0)}});
  Sprite(g, 100, 100, 400, 150, red);
  Draw(g);
  EXPECT_EQ(At(150, 120), Rgb(grey));
  std::vector<uint32_t> widths;
  for (const auto& [key, t] : renderer_->gs_renderer().targets()) widths.push_back(t.fbw);
  std::sort(widths.begin(), widths.end());
  EXPECT_EQ(widths, (std::vector<uint32_t>{8, 40}));
}

// The destination alpha test draws only where the stored alpha's top bit
// differs from DATM: 0 draws over alpha below 128, 1 over alpha of 128 up.
// DATM is TEST bit 15 alone: ZTE (bit 16, with ZTST ALWAYS) set above a DATM
// of 0 leaves it 0.
// Beside an alpha test that every pixel fails (ATST NEVER) with AFAIL 1
// (FB_ONLY) the failing pixels are still written, where DATE lets them: the
// two bits of AFAIL sit just below DATE and are read apart from it.
TEST_P(GsDrawScaleTest, DestinationAlphaTestDrawsOnlyWhereTheStoredAlphaAllows) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba low{10, 20, 30, 127}, high{10, 20, 30, 128};
  const Rgba red{200, 0, 0, 128}, green{0, 200, 0, 128}, blue{0, 0, 200, 128};
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 256, 448, low);
  Sprite(g, 256, 0, 512, 448, high);
  g.SetRegisters({{gs::kRegTest1, DateTest(0)}});
  Sprite(g, 100, 100, 400, 150, red);
  g.SetRegisters({{gs::kRegTest1, DateTest(1)}});
  Sprite(g, 100, 200, 400, 250, green);
  g.SetRegisters({{gs::kRegTest1, DateTest(0) | GsTest(1, 0, 0, 1, 0, 0)}});
  Sprite(g, 100, 300, 400, 350, blue);
  g.SetRegisters({{gs::kRegTest1, DateTest(0) | GsTest(0, 0, 0, 0, 1, 1)}});
  Sprite(g, 100, 380, 400, 420, red);
  Draw(g);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[2], 4u);
  EXPECT_EQ(At(150, 120), Rgb(red));
  EXPECT_EQ(At(255, 120), Rgb(red));
  EXPECT_EQ(At(256, 120), Rgb(low));
  EXPECT_EQ(At(350, 120), Rgb(low));
  EXPECT_EQ(At(150, 220), Rgb(low));
  EXPECT_EQ(At(255, 220), Rgb(low));
  EXPECT_EQ(At(256, 220), Rgb(green));
  EXPECT_EQ(At(350, 220), Rgb(green));
  EXPECT_EQ(At(150, 320), Rgb(blue));
  EXPECT_EQ(At(255, 320), Rgb(blue));
  EXPECT_EQ(At(256, 320), Rgb(high));
  EXPECT_EQ(At(350, 320), Rgb(high));
  EXPECT_EQ(At(255, 400), Rgb(red));
  EXPECT_EQ(At(256, 400), Rgb(high));
}

// The destination copy of a DATE draw takes the pixels its vertices reach,
// one more to the left and above and two more to the right and below
// (floor(min) - 1 to ceil(max) + 2), cut to the draw's scissor within the
// target; a rectangle left empty by the scissor copies nothing and skips the
// draw.
TEST_F(GsDrawGpuTest, DestinationCopyTakesTheDrawsReachWithinItsScissor) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  struct Case {
    const char* name;
    int x0_16, y0_16, x1_16, y1_16;  // the sprite, in sixteenths of a pixel
    uint64_t scissor;
    uint32_t copies;
    uint64_t pixels;
  } cases[] = {
      {"inside", 100 * 16, 100 * 16, 164 * 16, 132 * 16, GsScissor(0, 511, 0, 447), 1, (166 - 99) * (134 - 99)},
      {"fractional corners", 100 * 16 + 8, 100 * 16 + 4, 110 * 16 + 12, 110 * 16 + 8, GsScissor(0, 511, 0, 447), 1,
       (113 - 99) * (113 - 99)},
      {"at the top left corner", 0, 0, 20 * 16, 20 * 16, GsScissor(0, 511, 0, 447), 1, 22 * 22},
      {"at the bottom right corner", 500 * 16, 440 * 16, 512 * 16, 448 * 16, GsScissor(0, 511, 0, 447), 1,
       (512 - 499) * (448 - 439)},
      {"inside a smaller scissor", 100 * 16, 100 * 16, 164 * 16, 132 * 16, GsScissor(120, 139, 110, 119), 1,
       (140 - 120) * (120 - 110)},
      {"beside the scissor", 200 * 16, 100 * 16, 300 * 16, 132 * 16, GsScissor(0, 99, 0, 447), 0, 0},
      {"below the scissor", 100 * 16, 200 * 16, 164 * 16, 232 * 16, GsScissor(0, 511, 0, 99), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
    g.SetRegisters({{gs::kRegTest1, DateTest(0)},
                    {gs::kRegScissor1, c.scissor},
                    {gs::kRegPrim, GsPrim(kSprite)},
                    {gs::kRegRgbaq, GsRgbaq(200, 0, 0, 128)},
                    {gs::kRegXyz2, GsXyz(c.x0_16, c.y0_16, 0)},
                    {gs::kRegXyz2, GsXyz(c.x1_16, c.y1_16, 0)}});
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[2], c.copies);
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[2], c.pixels);
  }
}

// Blends the fixed-function stage cannot reproduce are drawn by the shader
// from a copy of the destination, and equal the GS formula; source colours
// above 128 included (Cs x Ad + Cd among them).
TEST_P(GsDrawScaleTest, ShaderBlendsMatchTheGsFormula) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(GetParam()));
  const Rgba cd{90, 180, 40, 100};
  const Rgba cs{200, 60, 150, 96};
  const uint32_t fix = 40;
  // Every blend by the destination alpha (C = Ad), and every blend the
  // fixed-function stage cannot express.
  const std::vector<BlendCell> cells = DrawBlendCells(cd, cs, fix, [](uint32_t a, uint32_t b, uint32_t c, uint64_t alpha) {
    return a != b && (c == 1 || !DecodeAlphaBlend(alpha).exact);
  });
  ASSERT_EQ(cells.size(), 26u);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[2], cells.size());
  for (const BlendCell& cell : cells) {
    const uint32_t want = GsBlendFormula(cell.alpha, cs, cd);
    EXPECT_EQ(At(cell.x + 8, cell.y + 8), want)
        << BlendName(cell.alpha) << std::hex << ": " << At(cell.x + 8, cell.y + 8) << " vs " << want;
  }
}

// A frame buffer drawn in a 16-bit layout and then in the 32-bit layout at
// the same FBP: the 32-bit target receives the 16-bit pixels converted, as
// the CPU model of local memory reads the same memory, for the rows the
// 16-bit drawing covers (448 16-bit rows are 224 32-bit rows).
TEST_F(GsDrawGpuTest, FrameBufferDrawnInTheOtherLayoutCarriesItsPixelsOver) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));  // a frame buffer drawn in both layouts is kept at 1x anyway
  auto memory = std::make_unique<gs::GsLocalMemory>();
  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
  Draw(g);  // the 32-bit target exists and is older than what follows

  GifBuilder h;
  Begin(h);
  h.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, gs::kPsmCt16)}});
  Sprite(h, 0, 0, 512, 448, {0, 0, 0, 0});
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 0; cx < 8; ++cx) {
      const Rgba c{static_cast<uint8_t>(cx * 32), static_cast<uint8_t>(cy * 32), static_cast<uint8_t>((cx + cy) * 16),
                   static_cast<uint8_t>((cx + cy) & 1 ? 128 : 0)};
      Sprite(h, cx * 8, cy * 8, cx * 8 + 8, cy * 8 + 8, c);
    }
  // The 32-bit target is drawn again: first it takes the 16-bit content.
  h.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, gs::kPsmCt32)}});
  Sprite(h, 400, 400, 410, 410, {255, 255, 255, 128});
  Draw(h);
  // Two carries: the 32-bit picture of the first frame into the new 16-bit
  // target before its first draw (448 32-bit rows are 896 16-bit rows), then
  // the 16-bit drawing back into the 32-bit target (224 rows).
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[4], 2u);
  EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[4], 512u * 896u + 512u * 224u);
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 512; ++x) {
      uint32_t r = 0, gg = 0, b = 0, a = 0;
      if (x < 64 && y < 64) {
        const int cx = x / 8, cy = y / 8;
        r = cx * 32, gg = cy * 32, b = (cx + cy) * 16, a = (cx + cy) & 1;
      }
      memory->WritePixel(gs::kPsmCt16, 0, 8, x, y, r >> 3 | (gg >> 3) << 5 | (b >> 3) << 10 | a << 15);
    }
  ExpectPixelsOfMemory(*memory, 0, 512, 224, 5, 3);
  EXPECT_EQ(At(405, 405), 0xFFFFFFu);
}

// A 32-bit picture carried into the 16-bit layout and back keeps every bit of
// its halfwords. Going into the 16-bit target, a halfword's top bit becomes
// the alpha of its pixel (0x80 when set, 0 when clear, whatever the colour);
// coming back, an alpha of 128 or more sets that bit again. The top bit of a
// 32-bit pixel's low halfword is bit 7 of its green, which the read-back
// shows. The carried alphas are what a blend of black with the destination
// alpha as factor, (Cs - Cd) x Ad / 128 + Cd, reads: 0x80 blacks a pixel,
// 0 keeps its colour. The 16-bit draw's scissor ends at row 127, so 128 x 512
// halfwords (rows 0-63 of the 32-bit picture) come back. The buffer lies at
// FBP 0x20, which DISPFB shows.
TEST_F(GsDrawGpuTest, AliasCarriedIntoSixteenBitsAndBackKeepsEachHalfwordsTopBit) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  constexpr uint32_t kFbp = 0x20;
  renderer_->set_display_registers(kFbp | 8 << 9, 0);
  auto memory = std::make_unique<gs::GsLocalMemory>();
  auto sprite32 = [&](GifBuilder& g, int x0, int y0, int x1, int y1, Rgba c) {
    Sprite(g, x0, y0, x1, y1, c);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        memory->WritePixel(gs::kPsmCt32, kFbp * 32, 8, x, y, Rgb(c) | static_cast<uint32_t>(c.a) << 24);
  };
  GifBuilder first;
  Begin(first);
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 8, 0)}});
  // Low halfwords with the top bit clear and colour bits set, with it set,
  // with nothing but it set, and 0; upper halfwords likewise.
  sprite32(first, 0, 0, 512, 448, {0x21, 0x44, 0x63, 0x12});
  const Rgba cells[] = {{0xFF, 0x7F, 0x10, 0x80}, {0x00, 0x80, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00},
                        {0x5A, 0xC3, 0xFF, 0xFF}, {0x08, 0x01, 0x00, 0x80}, {0xF0, 0xFF, 0x0F, 0x7F}};
  for (int i = 0; i < 48; ++i)
    sprite32(first, (i % 8) * 64, (i / 8) * 12, (i % 8) * 64 + 40, (i / 8) * 12 + 9, cells[(i * 5) % 6]);
  Draw(first);

  GifBuilder h;
  Begin(h);
  h.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 8, gs::kPsmCt16)},
                  {gs::kRegScissor1, GsScissor(0, 511, 0, 127)},
                  {gs::kRegAlpha1, Alpha(0, 1, 1, 1, 0)}});
  Sprite(h, 0, 0, 512, 96, {0, 0, 0, 0x80}, GsPrim(kSprite, 0, 0, 0, 0, 1));
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t p = memory->ReadPixel(gs::kPsmCt16, kFbp * 32, 8, x, y);
      memory->WritePixel(gs::kPsmCt16, kFbp * 32, 8, x, y, (p & 0x8000 ? 0 : p & 0x7FFF) | 0x8000);
    }
  h.SetRegisters({{gs::kRegAlpha1, 0}});
  Sprite(h, 500, 120, 512, 128, {0xF8, 0x08, 0x80, 0x80});
  for (int y = 120; y < 128; ++y)
    for (int x = 500; x < 512; ++x)
      memory->WritePixel(gs::kPsmCt16, kFbp * 32, 8, x, y, 0x1F | 1 << 5 | 16 << 10 | 0x8000);
  h.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 8, gs::kPsmCt32)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  Sprite(h, 400, 400, 402, 402, {255, 255, 255, 128});
  Draw(h);
  EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[4], 512u * 896u + 512u * 64u);
  ExpectPixelsOfMemory(*memory, kFbp * 32, 512, 72);
}

// The rows a carry-over converts: the newer buffer's bytes (its rows drawn,
// at least 1, times max(FBW, 1) x 64 pixels of 2 or 4 bytes) in rows of the
// older one, rounded up, at most 1024. Each case draws a 32-bit buffer over
// rows 0-63, then, the frame after, a 16-bit one at its FBP (which first takes
// the 32-bit picture over) and the 32-bit one again (which takes the 16-bit
// drawing back); the pixels counted are width x rows of each carry.
TEST_F(GsDrawGpuTest, CarryOverConvertsTheNewerBuffersBytesInRowsOfTheOlder) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  struct Case {
    const char* name;
    uint32_t fbp, fbw16;
    uint64_t scissor16;
    uint64_t pixels;
  } cases[] = {
      // 64 x 64 x 4 bytes are 128 rows of 64 x 2; 64 x 64 x 2 are 32 rows of 64 x 4.
      {"both 64 wide", 0x100, 1, GsScissor(0, 63, 0, 63), 64 * 128 + 64 * 32},
      // 16384 bytes are 64 rows of 128 x 2; no row drawn counts as one: 256
      // bytes, one row of 64 x 4.
      {"16-bit drawn under an empty scissor", 0x140, 2, GsScissor(0, 127, 10, 5), 128 * 64 + 64 * 1},
      // 16384 bytes are 16 rows of 512 x 2; 448 x 512 x 2 bytes are 1792 rows
      // of 64 x 4: 1024.
      {"16-bit 512 wide", 0x180, 8, GsScissor(0, 511, 0, 447), 512 * 16 + 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder first;
    Begin(first);
    first.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, 1, 0)}, {gs::kRegScissor1, GsScissor(0, 63, 0, 63)}});
    Sprite(first, 0, 0, 64, 64, {200, 100, 50, 128});
    Draw(first);
    GifBuilder g;
    Begin(g);
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, c.fbw16, gs::kPsmCt16)}, {gs::kRegScissor1, c.scissor16}});
    Sprite(g, 0, 0, 512, 448, {8, 16, 24, 128});
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, 1, 0)}, {gs::kRegScissor1, GsScissor(0, 63, 0, 63)}});
    Sprite(g, 0, 0, 8, 8, {255, 255, 255, 128});
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[4], 2u);
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[4], c.pixels);
  }
}

// At internal scale 2 a frame buffer drawn 640 wide and then 512 wide (one
// layout, two widths: both scaled) carries the wider drawing over into the
// narrower target at its scale: the memory of 448 rows of 640 pixels is 560
// rows of 512, converted at 1x and scaled up into the grown target, as the
// CPU model of local memory reads them.
TEST_F(GsDrawGpuTest, ScaledTargetTakesOverAWiderAliasAtItsScale) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  auto memory = std::make_unique<gs::GsLocalMemory>();
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {5, 5, 5, 128});
  Draw(first);

  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 10, 0)}, {gs::kRegScissor1, GsScissor(0, 639, 0, 447)}});
  for (int cy = 0; cy < 28; ++cy)
    for (int cx = 0; cx < 40; ++cx) {
      const Rgba c{static_cast<uint8_t>(cx * 6), static_cast<uint8_t>(cy * 9), static_cast<uint8_t>((cx + cy) * 3),
                   128};
      Sprite(g, cx * 16, cy * 16, cx * 16 + 16, cy * 16 + 16, c);
      for (int y = cy * 16; y < cy * 16 + 16; ++y)
        for (int x = cx * 16; x < cx * 16 + 16; ++x) memory->WritePixel(gs::kPsmCt32, 0, 10, x, y, Rgb(c) | 128u << 24);
    }
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  Sprite(g, 500, 440, 512, 448, {255, 255, 255, 128});
  Draw(g);
  const GsTarget& t = renderer_->gs_renderer().targets().at(MakeTargetKey(0, 8, 0));
  EXPECT_EQ(t.scale, 2);
  EXPECT_GE(t.height, 560);
  // Two carries: first the 512-wide picture of the frame before into the new
  // 640-wide target (448 rows of 512 are 358.4 rows of 640: 359), then the
  // 640-wide drawing back, each counted at the scale (x 4).
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[4], 2u);
  EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[4], 640u * 359u * 4u + 512u * 560u * 4u);
  ExpectPixelsOfMemory(*memory, 0, 512, 440, 5, 3);
  EXPECT_EQ(At(505, 444), 0xFFFFFFu);
}

// A target wider than 2048 pixels (FBW 33: 2112) takes over at most its
// first 2048 columns from a newer alias: the columns beyond keep what the
// target held. Frame 1 draws the wide buffer in A over columns 0-2047 (no
// scissor reaches further) and rows 0-63; frame 2 draws the 512-wide buffer
// at its FBP in B, then the wide one (which takes B over), then the narrow
// one again (which takes the wide one back). Both are 32-bit, so page p of
// one is page p of the other: page 31 of the narrow buffer (columns 448-511,
// rows 96-127) is columns 1984-2047 of the wide one's first page row, which
// came over as B; page 32 (columns 0-63, rows 128-159) is its columns
// 2048-2111, never drawn and never carried over: still the cleared 0.
TEST_F(GsDrawGpuTest, TargetWiderThan2048TakesOverItsFirst2048Columns) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));  // the conversion's work image grows with the scaled wide target
  constexpr uint32_t kFbp = 0x100;
  renderer_->set_display_registers(kFbp | 8 << 9, 0);
  const Rgba a{200, 100, 50, 128}, b{30, 160, 90, 128};
  GifBuilder first;
  Begin(first);
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 33, 0)}, {gs::kRegScissor1, GsScissor(0, 2047, 0, 63)}});
  Sprite(first, 0, 0, 2048, 64, a);
  Draw(first);
  ASSERT_EQ(renderer_->gs_renderer().targets().at(MakeTargetKey(kFbp, 33, 0)).scale, 2);

  GifBuilder g;
  Begin(g);
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 8, 0)}});
  Sprite(g, 0, 0, 512, 448, b);
  // Rows 0-63 of the wide buffer, in its pages 0 and 33: the narrow
  // buffer's columns 0-7 of rows 0-31 and 64-71 of rows 128-159.
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 33, 0)}, {gs::kRegScissor1, GsScissor(0, 2047, 0, 63)}});
  Sprite(g, 0, 0, 8, 64, {255, 255, 255, 128});
  g.SetRegisters({{gs::kRegFrame1, GsFrame(kFbp, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  Sprite(g, 500, 440, 512, 448, {255, 255, 255, 128});
  Draw(g);
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    uint32_t want;
  } cases[] = {
      {"columns 1984-2047", 448, 96, 512, 128, Rgb(b)},
      {"columns 2048-2111", 0, 128, 64, 160, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTexels({c.x0, c.y0, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0}, [&](int, int) { return TexelWant{c.want}; });
  }
}

// A frame makes at most 512 frame-buffer format conversions: the 513th draw
// that needs one is skipped with a warning given once a run, and the next frame
// converts again. Every draw below reads its own texel of a 32-bit frame
// buffer as PSMCT16 (CLAMP: one texel run each, one conversion), and a FOGCOL
// that changes at each draw keeps the draws apart. Each slot's conversion
// pool holds the sets of exactly 512 conversions.
TEST_F(GsDrawGpuTest, ConversionsBeyondTheFiveHundredTwelfthOfAFrameAreSkipped) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(DescriptorPoolLimits::Install);
  ASSERT_TRUE(OpenOwnAt(1));
  int conversion_pools = 0;
  for (const auto& [pool, use] : DescriptorPoolLimits::pools) {
    if (use.max_sets != 512) continue;
    ++conversion_pools;
    EXPECT_EQ(use.max, (DescriptorPoolLimits::Counts{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1024},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 512}}));
  }
  EXPECT_EQ(conversion_pools, 2);
  renderer_->set_display_registers(kUnusedDispfb, 0);
  MarkLog();
  auto memory = std::make_unique<gs::GsLocalMemory>();
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {0, 0, 0, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  // One colour per 32-bit pixel of the first 64 x 16 rows: the halfwords read
  // back as PSMCT16 differ from texel to texel.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgba c{static_cast<uint8_t>(x * 4 + 3), static_cast<uint8_t>(y * 16 + 5),
                   static_cast<uint8_t>((x * 7 + y * 13) & 0xFF), static_cast<uint8_t>((x + y) & 1 ? 0x80 : 0x10)};
      Sprite(first, x, y, x + 1, y + 1, c);
      memory->WritePixel(gs::kPsmCt32, kOtherFbp * 32, 8, x, y,
                         c.r | c.g << 8 | c.b << 16 | static_cast<uint32_t>(c.a) << 24);
    }
  Draw(first);
  // At internal scale 1 a target 512 wide is made at 1x, all 1024 rows high.
  const GsTarget& source = renderer_->gs_renderer().targets().at(MakeTargetKey(kOtherFbp, 8, 0));
  EXPECT_EQ(source.scale, 1);
  EXPECT_EQ(source.height, 1024);
  auto want = [&](int u, int v) {
    const uint32_t h = memory->ReadPixel(gs::kPsmCt16, kOtherFbp * 32, 8, u, v);
    return (h & 31) << 3 | ((h >> 5) & 31) << 11 | ((h >> 10) & 31) << 19;
  };
  // Draw i shows texel (i % 64, i / 64) at (100 + 2 (i % 64), 100 + 2 (i / 64)).
  auto frame = [&](int from, int draws) {
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    g.SetRegisters({{gs::kRegTexa, GsTexa(0x10, 0, 0x70)},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)},
                    {gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, gs::kPsmCt16, 6, 6, 0, 1)}});
    for (int i = from; i < from + draws; ++i) {
      const int u = i % 64, v = i / 64;
      g.SetRegisters({{gs::kRegFogcol, static_cast<uint64_t>(i & 1)}});
      TexturedSprite(g, 100 + 2 * u, 100 + 2 * v, 101 + 2 * u, 101 + 2 * v, u, v, u + 1, v + 1);
    }
    Draw(g);
  };
  const char* kFull = "too many frame-buffer format conversions in one frame (skipped)";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    frame(0, 513);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[5], 512u);
    for (int i : {0, 1, 63, 64, 300, 510, 511})
      EXPECT_EQ(At(100 + 2 * (i % 64), 100 + 2 * (i / 64)), want(i % 64, i / 64)) << "draw " << i;
    EXPECT_EQ(CountLogLinesSinceMark(kFull), 1);
  }
  // The texel of the skipped draw alone the frame after: converted and drawn.
  frame(512, 1);
  EXPECT_EQ(renderer_->stats().draws.copies_by_kind[5], 1u);
  EXPECT_EQ(At(100, 116), want(0, 8));
  EXPECT_EQ(CountLogLinesSinceMark(kFull), 1);
}

// When an FBP is drawn in a second layout, the info line is given once when
// either target would be scaled (the one there, or the new one at its own
// width); only targets of that FBP at a scale of 2 or more are made again at
// 1x, and targets at other FBPs keep their scale.
TEST_F(GsDrawGpuTest, SecondLayoutAtAnFbpLogsWhenEitherWouldBeScaledAndRescalesOnlyThatFbp) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  MarkLog();
  const struct {
    uint32_t fbp, fbw32, fbw16;
    int scale32;  // the 32-bit target's scale before the 16-bit draw
    bool logged;
  } cases[] = {
      {0x100, 8, 4, 2, true},   // the target there is scaled, the new one would not be
      {0x140, 4, 8, 1, true},   // the new one (512 wide) would be scaled
      {0x180, 4, 4, 1, false},  // neither is
  };
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {10, 20, 30, 128});
  for (const auto& c : cases) {
    first.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, c.fbw32, 0)}});
    Sprite(first, 0, 0, 16, 16, {200, 0, 0, 128});
  }
  Draw(first);
  const GsRenderer& gsr = renderer_->gs_renderer();
  VkImage before[3];
  for (int i = 0; i < 3; ++i) {
    const GsTarget& t = gsr.targets().at(MakeTargetKey(cases[i].fbp, cases[i].fbw32, 0));
    ASSERT_EQ(t.scale, cases[i].scale32) << std::hex << cases[i].fbp;
    before[i] = t.color.image;
  }
  const VkImage display_before = gsr.targets().at(MakeTargetKey(0, 8, 0)).color.image;

  GifBuilder g;
  Begin(g);
  Sprite(g, 0, 0, 512, 448, {10, 20, 30, 128});
  for (const auto& c : cases) {
    g.SetRegisters({{gs::kRegFrame1, GsFrame(c.fbp, c.fbw16, 2)}});
    Sprite(g, 32, 0, 48, 16, {0, 200, 0, 128});
  }
  Draw(g);
  for (int i = 0; i < 3; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.fbp);
    const GsTarget& t32 = gsr.targets().at(MakeTargetKey(c.fbp, c.fbw32, 0));
    EXPECT_EQ(t32.scale, 1);
    // A target already at 1x is left as it was (its images are not made again).
    if (c.scale32 == 1) { EXPECT_EQ(t32.color.image, before[i]); }
    else EXPECT_NE(t32.color.image, before[i]);
    const GsTarget& t16 = gsr.targets().at(MakeTargetKey(c.fbp, c.fbw16, 2));
    EXPECT_EQ(t16.scale, 1);
    EXPECT_EQ(t16.height, 1024);
    char line[96];
    std::snprintf(line, sizeof line, "frame buffer FBP 0x%X drawn in 32- and 16-bit layouts: kept at 1x", c.fbp);
    EXPECT_EQ(CountLogLinesSinceMark(line), c.logged ? 1 : 0);
  }
  const GsTarget& display = gsr.targets().at(MakeTargetKey(0, 8, 0));
  EXPECT_EQ(display.scale, 2);
  EXPECT_EQ(display.color.image, display_before);
  EXPECT_EQ(At(100, 100), 0x1E140Au);
}

// Two draws of one frame read a 32-bit frame buffer through two different
// palettes: each conversion takes its own palette (the second one from the
// second 1024-byte slot), whole to the alpha of its last entry, which an
// alpha test (GEQUAL 0x40, every entry's alpha 0x80) shows. The indices are
// the pixels' bytes (PSMT8) or the low or high nibble of their top bytes
// (PSMT4HL, PSMT4HH), as the CPU model of local memory reads them.
TEST_F(GsDrawGpuTest, FrameBufferReadAsIndicesGoesThroughEachDrawsOwnPalette) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(1));
  renderer_->set_display_registers(kUnusedDispfb, 0);
  auto memory = std::make_unique<gs::GsLocalMemory>();
  const std::vector<uint8_t> bytes = RandomBytes(64 * 32 * 4, 31);
  GifBuilder first;
  Begin(first);
  Sprite(first, 0, 0, 512, 448, {0, 0, 0, 128});
  first.SetRegisters({{gs::kRegFrame1, GsFrame(kOtherFbp, 8, 0)}});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* b = &bytes[(y * 64 + x) * 4];
      // One pixel in the memory each PSMT8 draw reads is 0xFFFFFFFF: both meet entry 255.
      const bool full = (x == 0 && y == 0) || (x == 32 && y == 8);
      const Rgba c = full ? Rgba{255, 255, 255, 255} : Rgba{b[0], b[1], b[2], b[3]};
      Sprite(first, x, y, x + 1, y + 1, c);
      memory->WritePixel(gs::kPsmCt32, kOtherFbp * 32, 8, x, y,
                         c.r | c.g << 8 | c.b << 16 | static_cast<uint32_t>(c.a) << 24);
    }
  Draw(first);

  // Entry i of palette k.
  auto entry = [](int k, int i) {
    return Rgba{static_cast<uint8_t>(i * 7 + 40 * k + 1), static_cast<uint8_t>(i * 13 + 90 * k + 2),
                static_cast<uint8_t>(255 - i - 60 * k), 0x80};
  };
  struct Case {
    const char* name;
    uint32_t psm;
    int entries;
    int du, dv;  // draw k reads texels (du k .. du k + 64, dv k .. dv k + 32)
    uint64_t pixels;
  } cases[] = {
      // CLAMP texel runs one texel before and two after the coordinates
      // reached: u -1..66 clamped to 0..66 and v -1..34 to 0..34; u 63..130
      // to 63..128 and v 15..50.
      {"PSMT8", gs::kPsmT8, 256, 64, 16, 66u * 34 + 65u * 35},
      // The 4-bit texels are the 32-bit pixels themselves: both draws read
      // the 64 x 32 pixels drawn.
      {"PSMT4HL", gs::kPsmT4HL, 16, 0, 0, 2 * 66u * 34},
      {"PSMT4HH", gs::kPsmT4HH, 16, 0, 0, 2 * 66u * 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    Begin(g);
    Sprite(g, 0, 0, 512, 448, {0, 0, 0, 128});
    for (int k = 0; k < 2; ++k) {
      // A PSMCT32 CLUT of 256 entries is 16 x 16 with bits 3 and 4 of the
      // position swapped; one of 16 entries is 8 x 2 in order.
      std::vector<uint8_t> clut(c.entries * 4);
      for (int q = 0; q < c.entries; ++q) {
        const Rgba e = entry(k, c.entries == 256 ? (q & 0xE7) | (q & 8) << 1 | (q & 16) >> 1 : q);
        clut[q * 4] = e.r, clut[q * 4 + 1] = e.g, clut[q * 4 + 2] = e.b, clut[q * 4 + 3] = e.a;
      }
      g.Upload(kClutCbp + 4 * k, 1, gs::kPsmCt32, 0, 0, c.entries == 256 ? 16 : 8, c.entries == 256 ? 16 : 2, clut);
    }
    g.SetRegisters(
        {{gs::kRegTex1_1, 0}, {gs::kRegClamp1, Clamp(1, 1, 0, 0, 0, 0)}, {gs::kRegTest1, GsTest(1, 5, 0x40, 0, 0, 0)}});
    // Draw k shows its texels at (100, 100 + 100 k).
    for (int k = 0; k < 2; ++k) {
      g.SetRegisters({{gs::kRegTex0_1, GsTex0(kOtherFbp * 32, 8, c.psm, 7, 6, 1, 1, kClutCbp + 4 * k, 0, 0, 0, 1)}});
      TexturedSprite(g, 100, 100 + 100 * k, 164, 132 + 100 * k, c.du * k, c.dv * k, c.du * k + 64, c.dv * k + 32);
    }
    Draw(g);
    EXPECT_EQ(renderer_->stats().draws.copies_by_kind[5], 2u);
    // TEX1 0 and no decoded texture (the texels come from the frame buffer):
    // no filter bits and no mip levels in the draw's constants.
    EXPECT_EQ(renderer_->gs_renderer().last_pushed_constants().tex1, 0);
    EXPECT_EQ(renderer_->stats().draws.pixels_by_kind[5], c.pixels);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      bool met_last = false;
      ExpectTexels({100, 100 + 100 * k, c.du * k, c.dv * k, 64, 32}, [&](int u, int v) {
        const uint32_t index = memory->ReadPixel(c.psm, kOtherFbp * 32, 8, u, v);
        met_last |= index == static_cast<uint32_t>(c.entries - 1);
        return TexelWant{Rgb(entry(k, static_cast<int>(index))), true, index};
      });
      EXPECT_TRUE(met_last);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GsDrawScaleTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace gs_draw_gpu_test
}  // namespace tavo::render::test
