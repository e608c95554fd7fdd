// The movie upscaler on lavapipe under the validation layer: movie frames go
// through the renderer's frame path and are read back upscaled (constant
// pictures, ramps, the no-ringing bound), the GS back end draws the upscaled
// picture in place of the movie texture, and failures turn upscaling off for
// the frame or the run while the frames still present.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gif_builder.h"
#include "gpu_fixture.h"
#include "movie_upscaler.h"
#include "session_log.h"

namespace tavo::render::test {
namespace movie_upscaler_gpu_test {
namespace {

using tavo::test::GifBuilder;

std::vector<uint8_t> Filled(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
  return p;
}

TEST(MovieUpscalePasses, EachPassAtMostDoublesAndTheLastReachesTheFactor) {
  struct Case {
    int32_t factor;
    std::vector<int32_t> scales;
  } cases[] = {{-3, {}},        {1, {}},           {2, {2}},          {3, {2, 3}},
               {4, {2, 4}},     {5, {2, 4, 5}},    {8, {2, 4, 8}},    {9, {2, 4, 8, 9}},
               {16, {2, 4, 8, 16}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    int32_t scales[kMaxMovieUpscalePasses] = {};
    const int n = MovieUpscalePassScales(c.factor, scales);
    EXPECT_EQ(std::vector<int32_t>(scales, scales + n), c.scales);
  }
}

class MovieUpscalerGpuTest : public RendererGpuTest {
 protected:
  // The first renderer of a case is the program's shared one (see
  // OpenShared), or one of the case's own for a case that installs device
  // hooks or fails a submission.
  bool OpenAt(int scale, bool own_renderer = false) {
    platform::PresentationSettings p;
    p.internal_scale = scale;
    p.vsync = false;
    if (!window_) return own_renderer ? Open(160, 120, p) : OpenShared(160, 120, p);
    // Another renderer on the same window.
    renderer_.reset();
    renderer_ = std::make_unique<Renderer>();
    std::string error;
    if (!renderer_->Init(window_, p, false, {}, error)) {
      ADD_FAILURE() << "Init: " << error;
      return false;
    }
    return true;
  }
  // Hands a movie frame to the renderer and draws one frame.
  void Show(uint64_t id, int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    renderer_->SetMovieFrame(id, 0x100000, static_cast<uint32_t>(pixels.size()), width, height, pixels);
    ASSERT_TRUE(renderer_->DrawFrame());
  }
  bool ReadMovie() { return renderer_->ReadbackMovieFrame(movie_, width_, height_); }
  const uint8_t* Pixel(int x, int y) const { return &movie_[(static_cast<size_t>(y) * width_ + x) * 4]; }

  std::vector<uint8_t> movie_;
  int32_t width_ = 0, height_ = 0;
};

TEST_F(MovieUpscalerGpuTest, ConstantFrameStaysConstantThroughTwoPasses) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  ASSERT_TRUE(renderer_->movie_upscaler_available());
  EXPECT_FALSE(ReadMovie());  // nothing upscaled yet
  renderer_->SetMovieUpscaleOverride(3);
  MarkLog();
  Show(1, 320, 224, Filled(320, 224, 37, 142, 201, 90));
  EXPECT_EQ(CountLogLinesSinceMark("movie upscaling: 320x224 x3 (FSR 1 EASU, 2 passes)"), 1);
  ASSERT_TRUE(ReadMovie());
  ASSERT_EQ(width_, 960);
  ASSERT_EQ(height_, 672);
  ASSERT_EQ(movie_.size(), 960u * 672 * 4);
  size_t wrong = 0;
  for (size_t i = 0; i < movie_.size(); i += 4)
    wrong += movie_[i] != 37 || movie_[i + 1] != 142 || movie_[i + 2] != 201 || movie_[i + 3] != 255;
  EXPECT_EQ(wrong, 0u);

  // A new frame of the same size reuses the images; another size or factor
  // makes new ones and logs again, in the singular for one pass.
  Show(2, 320, 224, Filled(320, 224, 0, 0, 0, 255));
  renderer_->SetMovieUpscaleOverride(2);
  Show(3, 100, 60, Filled(100, 60, 250, 1, 128, 255));
  EXPECT_EQ(CountLogLinesSinceMark("movie upscaling: "), 2);
  EXPECT_EQ(CountLogLinesSinceMark("movie upscaling: 100x60 x2 (FSR 1 EASU, 1 pass)"), 1);
  ASSERT_TRUE(ReadMovie());
  ASSERT_EQ(width_, 200);
  ASSERT_EQ(height_, 120);
  EXPECT_EQ(Pixel(199, 119)[0], 250);
  EXPECT_EQ(Pixel(0, 0)[2], 128);
}

TEST_F(MovieUpscalerGpuTest, SmoothRampStaysOnTheRamp) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(4));
  // Red rises 3 a texel to the right, green 4 a texel down, blue along the
  // diagonal; output sizes are not multiples of 8 (4 x 61 = 244).
  constexpr int kW = 61, kH = 47;
  std::vector<uint8_t> ramp(kW * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &ramp[(y * kW + x) * 4];
      p[0] = static_cast<uint8_t>(30 + 3 * x);
      p[1] = static_cast<uint8_t>(20 + 4 * y);
      p[2] = static_cast<uint8_t>(10 + 2 * x + 2 * y);
      p[3] = 255;
    }
  Show(1, kW, kH, ramp);
  ASSERT_TRUE(ReadMovie());
  ASSERT_EQ(width_, 4 * kW);
  ASSERT_EQ(height_, 4 * kH);
  // Per channel: the largest error, and the mean error, which shows a
  // position shift (a quarter texel moves green by one level everywhere).
  double worst[3] = {}, sum[3] = {};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // The output pixel centre on the source texel grid, clamped at the edges.
      const double u = std::clamp((x + 0.5) / 4.0 - 0.5, 0.0, kW - 1.0);
      const double v = std::clamp((y + 0.5) / 4.0 - 0.5, 0.0, kH - 1.0);
      const double want[3] = {30 + 3 * u, 20 + 4 * v, 10 + 2 * u + 2 * v};
      for (int c = 0; c < 3; ++c) {
        const double e = Pixel(x, y)[c] - want[c];
        worst[c] = std::max(worst[c], std::abs(e));
        sum[c] += e;
      }
    }
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_LE(worst[c], 2.0);
    EXPECT_LE(std::abs(sum[c] / (width_ * height_)), 0.3);
  }
}

TEST_F(MovieUpscalerGpuTest, HardEdgesDoNotRingBeyondTheirNeighbours) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  // Random texels: every output pixel lies within the 2 x 2 texels around
  // its position, so the kernel's negative lobes never overshoot.
  constexpr int kW = 40, kH = 30;
  std::vector<uint8_t> noise(kW * kH * 4);
  uint32_t s = 12345;
  for (auto& b : noise) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 16);
  Show(1, kW, kH, noise);
  ASSERT_TRUE(ReadMovie());
  ASSERT_EQ(width_, 2 * kW);
  int outside = 0, changed = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const int fx = static_cast<int>(std::floor((x + 0.5) / 2.0 - 0.5));
      const int fy = static_cast<int>(std::floor((y + 0.5) / 2.0 - 0.5));
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) {
            const int tx = std::clamp(fx + i, 0, kW - 1), ty = std::clamp(fy + j, 0, kH - 1);
            const int t = noise[(ty * kW + tx) * 4 + c];
            lo = std::min(lo, t), hi = std::max(hi, t);
          }
        const int got = Pixel(x, y)[c];
        outside += got < lo - 1 || got > hi + 1;
        changed += got != lo && got != hi;
      }
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(changed, 0);  // and it does interpolate
}

// The kernel follows the edge: across a hard diagonal edge it is short, so
// far fewer pixels take in-between values than bilinear upscaling of the
// same frame gives. A kernel that ignores the edge, or is turned or
// stretched the wrong way, blurs the edge as much as bilinear does.
TEST_F(MovieUpscalerGpuTest, HardDiagonalEdgesStaySharperThanBilinear) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  constexpr int kN = 24;
  struct Case {
    const char* name;
    bool (*bright)(int x, int y);
  } cases[] = {{"falling diagonal", [](int x, int y) { return x > y; }},
               {"rising diagonal", [](int x, int y) { return x + y > kN; }}};
  uint64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> edge(kN * kN * 4);
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        uint8_t* p = &edge[(y * kN + x) * 4];
        p[0] = p[1] = p[2] = c.bright(x, y) ? 255 : 0;
        p[3] = 255;
      }
    Show(++id, kN, kN, edge);
    ASSERT_TRUE(ReadMovie());
    ASSERT_EQ(width_, 2 * kN);
    // In-between pixels away from the frame's border, upscaled and bilinear.
    int upscaled = 0, bilinear = 0;
    for (int y = 4; y < 2 * kN - 4; ++y)
      for (int x = 4; x < 2 * kN - 4; ++x) {
        const uint8_t got = Pixel(x, y)[0];
        upscaled += got > 32 && got < 223;
        const double u = (x + 0.5) / 2 - 0.5, v = (y + 0.5) / 2 - 0.5;
        const int tx = static_cast<int>(std::floor(u)), ty = static_cast<int>(std::floor(v));
        const double fx = u - tx, fy = v - ty;
        auto t = [&](int i, int j) { return c.bright(tx + i, ty + j) ? 255.0 : 0.0; };
        const double want = (t(0, 0) * (1 - fx) + t(1, 0) * fx) * (1 - fy) + (t(0, 1) * (1 - fx) + t(1, 1) * fx) * fy;
        bilinear += want > 32 && want < 223;
      }
    EXPECT_GT(upscaled, 0);  // still smoothed, not a staircase
    EXPECT_LE(upscaled * 2, bilinear) << upscaled << " in-between pixels against " << bilinear << " bilinear";
  }
}

// The movie frame lies in guest memory as 16-pixel-wide columns; the game
// uploads it with IMAGE transfers and draws it as a texture. At internal
// scale 2 the GS back end samples the upscaled picture instead.
TEST_F(MovieUpscalerGpuTest, GsBackEndDrawsTheUpscaledPictureInPlaceOfTheMovieTexture) {
  CORVANEL_REQUIRE_DISPLAY();
  using namespace tavo::test;
  struct Case {
    int scale;
    int factor;
    bool upscaled_drawn;
  } cases[] = {{2, 2, true}, {2, 1, false}, {1, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " factor " << c.factor);
    ASSERT_TRUE(OpenAt(c.scale));
    renderer_->SetMovieUpscaleOverride(c.factor);

    constexpr uint32_t kMovieAddress = 0x100000;
    GifBuilder g;
    g.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                    {gs::kRegTest1, 0},
                    {gs::kRegAlpha1, 0},
                    {gs::kRegXyOffset1, 0},
                    {gs::kRegColclamp, 1},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0}});
    // The game's copy of the frame in GS memory: black, one 16 x 16 column.
    const size_t data_at = g.size() + 6 * 16;  // behind the four transfer registers and the IMAGE tag
    g.Upload(0x2000, 1, gs::kPsmCt32, 0, 0, 16, 16, Filled(16, 16, 0, 0, 0, 255));
    g.SetRegisters({{gs::kRegTex0_1, GsTex0(0x2000, 1, gs::kPsmCt32, 4, 4, 1, 1)},
                    {gs::kRegPrim, GsPrim(6, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegUv, GsUv(16 * 16, 16 * 16)},
                    {gs::kRegXyz2, GsXyz(16 * 16, 16 * 16, 0)}});
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    gs::GifSideRecord source;
    source.position = static_cast<uint32_t>(data_at);
    source.length = 16 * 16 * 4;
    source.guest_address = kMovieAddress;
    std::vector<MarkList> marks{{source}};
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);

    // The decoded frame: left half orange, right half blue.
    std::vector<uint8_t> frame = Filled(16, 16, 250, 120, 10, 255);
    for (int y = 0; y < 16; ++y)
      for (int x = 8; x < 16; ++x) {
        uint8_t* p = &frame[(y * 16 + x) * 4];
        p[0] = 20, p[1] = 60, p[2] = 230;
      }
    renderer_->SetMovieFrame(1, kMovieAddress, 16 * 16 * 4, 16, 16, frame);
    ASSERT_TRUE(renderer_->DrawFrame());
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
    auto at = [&](int gx, int gy) {
      const uint8_t* p = &pixels[(static_cast<size_t>(gy * c.scale) * w + gx * c.scale) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    if (c.upscaled_drawn) {
      EXPECT_EQ(at(2, 8), (std::array<int, 3>{250, 120, 10}));
      EXPECT_EQ(at(13, 8), (std::array<int, 3>{20, 60, 230}));
    } else {
      EXPECT_EQ(at(2, 8), (std::array<int, 3>{0, 0, 0}));
      EXPECT_EQ(at(13, 8), (std::array<int, 3>{0, 0, 0}));
    }
    // The upscaler itself runs whenever the factor is 2 or more.
    EXPECT_EQ(renderer_->ReadbackMovieFrame(pixels, w, h), c.factor > 1);
  }
}

// Columns after the first: the strip a texture was uploaded from gives the
// origin in the movie picture. The frame is 48 x 16, three columns of 16
// pixels, each 16 x 16 x 4 = 1024 bytes in guest memory; a strip uploaded
// from guest address m + a starts at pixel p = a / 4 of the column-major
// layout: x = (p div 256) x 16, y = (p mod 256) div 16. Column 2 from its
// top: a = 2048, origin (32, 0); column 1 from row 8: a = 1024 + 8 x 64,
// origin (16, 8). The picture ramps inside each column so that an origin one
// texel off shows: pixel (x, y) of column c = x div 16 is (40 + 10 (x mod
// 16), 20 + 12 y, 200 - 60 c). GS pixel (8, 4) of the strip, read at its
// first scaled pixel, lies 7.25 to 7.75 texels (with or without the half
// texel of the pixel centres) right of and 3.25 to 3.75 below the origin's
// texel centre: red 112.5 to 117.5 and green 20 + 12 (y0 + 3.25 .. 3.75),
// each within 3 levels through the upscaler; blue is the column's own.
// A strip is the movie's only when m <= address < m + the frame's bytes and
// the address is a multiple of 64 bytes from m (m itself need not be): the
// byte after the frame (a = 3072) and a = 2048 + 32 draw their own (black)
// texels, and so does a texture whose source address is 0 (none), even with
// the movie at address 0. A frame one row tall
// (32 x 1, columns of 64 bytes) is a movie too: a = 64 is column 1. A strip
// of rows 14 and 15 of column 1 (p = 480) is read at its top row instead,
// and so is one of rows 16-19 of column 1 of a 48 x 32 frame (columns of
// 2048 bytes: a = 2048 + 16 x 64, p mod 512 = 256, row 256 div 16 = 16).
TEST_F(MovieUpscalerGpuTest, StripsOfLaterColumnsSampleTheirOwnPlaceInThePicture) {
  CORVANEL_REQUIRE_DISPLAY();
  using namespace tavo::test;
  ASSERT_TRUE(OpenAt(2));
  renderer_->SetMovieUpscaleOverride(2);
  auto picture = [&](int width, int height) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<uint8_t>(40 + 10 * (x % 16));
        p[1] = static_cast<uint8_t>(20 + 12 * y);
        p[2] = static_cast<uint8_t>(200 - 60 * (x / 16));
        p[3] = 255;
      }
    return frame;
  };
  const std::array<int, 3> kOwnTexels{0, 0, 0};
  struct Case {
    const char* name;
    uint32_t movie_at;
    int32_t width, height;
    uint32_t offset;
    uint32_t rows;
    int column;  // -1: the strip is not the movie's
    int first_row;
  } cases[] = {
      {"column 2", 0x100000, 48, 16, 2048, 16, 2, 0},
      {"column 1 from row 8", 0x100000, 48, 16, 1024 + 8 * 64, 8, 1, 8},
      {"column 1 from row 14", 0x100000, 48, 16, 1024 + 14 * 64, 2, 1, 14},
      {"column 1 from row 16 of a 32-row frame", 0x100000, 48, 32, 2048 + 16 * 64, 4, 1, 16},
      {"movie 16 bytes past a 64-byte boundary", 0x100010, 48, 16, 1024, 16, 1, 0},
      {"the byte after the frame", 0x100000, 48, 16, 3072, 16, -1, 0},
      {"32 bytes into a row", 0x100000, 48, 16, 2048 + 32, 16, -1, 0},
      {"one row tall", 0x100000, 32, 1, 64, 1, 1, 0},
      {"source address 0", 0, 48, 16, 0, 16, -1, 0},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder g;
    g.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                    {gs::kRegTest1, 0},
                    {gs::kRegAlpha1, 0},
                    {gs::kRegXyOffset1, 0},
                    {gs::kRegColclamp, 1},
                    {gs::kRegTex1_1, 0},
                    {gs::kRegClamp1, 0}});
    const size_t data_at = g.size() + 6 * 16;  // behind the four transfer registers and the IMAGE tag
    g.Upload(0x2000, 1, gs::kPsmCt32, 0, 0, 16, c.rows, Filled(16, static_cast<int>(c.rows), 0, 0, 0, 255));
    g.SetRegisters({{gs::kRegTex0_1, GsTex0(0x2000, 1, gs::kPsmCt32, 4, 4, 1, 1)},
                    {gs::kRegPrim, GsPrim(6, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegUv, GsUv(16 * 16, c.rows * 16)},
                    {gs::kRegXyz2, GsXyz(16 * 16, c.rows * 16, 0)}});
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    gs::GifSideRecord source;
    source.position = static_cast<uint32_t>(data_at);
    source.length = 16 * c.rows * 4;
    source.guest_address = c.movie_at + c.offset;
    std::vector<MarkList> marks{{source}};
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);
    std::vector<uint8_t> frame = picture(c.width, c.height);
    renderer_->SetMovieFrame(id++, c.movie_at, static_cast<uint32_t>(frame.size()), c.width, c.height, frame);
    ASSERT_TRUE(renderer_->DrawFrame());
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
    auto at = [&](int gx, int gy) {
      const uint8_t* p = &pixels[(static_cast<size_t>(gy * 2) * w + gx * 2) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const int sy = c.rows >= 8 ? 4 : 0;
    const std::array<int, 3> got = at(8, sy);
    if (c.column < 0) {
      EXPECT_EQ(got, kOwnTexels);
      continue;
    }
    EXPECT_GE(got[0], 112 - 3);
    EXPECT_LE(got[0], 118 + 3);
    if (c.height == 1) {
      EXPECT_EQ(got[1], 20);
    } else {
      EXPECT_GE(got[1], 20 + 12 * c.first_row + 12 * sy - 9 - 3);
      EXPECT_LE(got[1], 20 + 12 * c.first_row + 12 * sy - 3 + 3);
    }
    EXPECT_EQ(got[2], 200 - 60 * c.column);
  }
}

TEST_F(MovieUpscalerGpuTest, MovieSizesAndFactorsBeyondBoundsAreRefused) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  auto upscaler = CreateFsr1MovieUpscaler();
  std::string error;
  ASSERT_TRUE(upscaler->CreatePipeline(&renderer_->context(), error)) << error;
  struct Case {
    const char* name;
    int32_t width, height, factor;
    size_t bytes;
  } cases[] = {
      {"factor 1", 32, 32, 1, 32 * 32 * 4},
      {"factor 0", 32, 32, 0, 32 * 32 * 4},
      {"no width", 0, 32, 2, 32 * 32 * 4},
      {"negative height", 32, -4, 2, 32 * 32 * 4},
      {"short pixel buffer", 32, 32, 2, 32 * 32 * 4 - 1},
      {"side above the stream bound", kMaxMovieSide + 1, 2, 2, size_t{kMaxMovieSide + 1} * 2 * 4},
      {"factor beyond four doublings", 32, 32, kMaxMovieUpscaleFactor + 1, 32 * 32 * 4},
      {"output beyond the device's image size", kMaxMovieSide, 2, kMaxMovieUpscaleFactor,
       size_t{kMaxMovieSide} * 2 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels(c.bytes, 7);
    // Nothing may be recorded: the null command buffer would fault.
    EXPECT_FALSE(upscaler->Prepare(VK_NULL_HANDLE, 0, pixels, c.width, c.height, c.factor));
    EXPECT_EQ(upscaler->OutputImage(), VK_NULL_HANDLE);
    EXPECT_EQ(upscaler->OutputView(), VK_NULL_HANDLE);
    EXPECT_EQ(upscaler->OutputWidth(), 0);
  }
  upscaler->Release();

  // Through the renderer: a refused frame is drawn unscaled and not read
  // back, and the picture of the frame before it does not stand in for it.
  uint64_t id = 0;
  for (const bool oversize : {true, false}) {
    SCOPED_TRACE(oversize ? "oversize" : "short pixel buffer");
    Show(++id, 32, 32, Filled(32, 32, 1, 2, 3, 4));
    ASSERT_TRUE(ReadMovie());
    if (oversize) {
      Show(++id, kMaxMovieSide + 1, 2, Filled(kMaxMovieSide + 1, 2, 1, 2, 3, 4));
    } else {
      std::vector<uint8_t> few(100, 9);
      renderer_->SetMovieFrame(++id, 0x100000, 100, 32, 32, few);
      ASSERT_TRUE(renderer_->DrawFrame());
    }
    EXPECT_FALSE(ReadMovie());
  }
  EXPECT_GE(CountLogLines("is beyond what it can make; the movie is drawn unscaled"), 1);
}

// ---- failures: volk's entry points replaced by failing ones ----

PFN_vkAllocateDescriptorSets g_real_allocate_sets;

void FailUpscalerSets(VkDevice) {
  g_real_allocate_sets = vkAllocateDescriptorSets;
  // The upscaler is the one user that allocates its four sets at once.
  vkAllocateDescriptorSets = [](VkDevice d, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
    if (info->descriptorSetCount == kMaxMovieUpscalePasses) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return g_real_allocate_sets(d, info, sets);
  };
}

TEST_F(MovieUpscalerGpuTest, UpscalerWithoutDescriptorSetsIsTurnedOffAndFramesStillPresent) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(FailUpscalerSets);
  MarkLog();
  ASSERT_TRUE(OpenAt(2, true));
  vkAllocateDescriptorSets = g_real_allocate_sets;
  EXPECT_FALSE(renderer_->movie_upscaler_available());
  EXPECT_EQ(CountLogLinesSinceMark("movie upscaling unavailable: cannot create the movie upscaling pipeline: "
                                   "descriptor sets: VK_ERROR_OUT_OF_DEVICE_MEMORY"),
            1);
  for (uint64_t id = 1; id <= 3; ++id) Show(id, 64, 48, Filled(64, 48, 9, 9, 9, 255));
  EXPECT_FALSE(ReadMovie());
  EXPECT_EQ(renderer_->stats().frames_presented, 3u);
  // Validation (checked at tear-down) reports any object left behind.
}

TEST_F(MovieUpscalerGpuTest, ImagesThatCannotBeMadeSkipUpscalingUntilTheyCanBe) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2));
  const PFN_vkCreateImage real_image = vkCreateImage;
  const PFN_vkCreateImageView real_view = vkCreateImageView;
  const PFN_vkCreateBuffer real_buffer = vkCreateBuffer;
  static int s_calls = 0;
  struct Case {
    const char* name;
    void (*inject)();
  } cases[] = {
      {"staging buffer",
       [] {
         vkCreateBuffer = [](VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*, VkBuffer*) {
           return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         };
       }},
      {"source image",
       [] {
         vkCreateImage = [](VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*, VkImage*) {
           return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         };
       }},
      {"last pass image view",  // the views before it were made: they are released again
       [] {
         s_calls = 0;
         static PFN_vkCreateImageView real = vkCreateImageView;
         real = vkCreateImageView;
         vkCreateImageView = [](VkDevice d, const VkImageViewCreateInfo* info, const VkAllocationCallbacks* a,
                                VkImageView* view) {
           if (++s_calls == 3) return VK_ERROR_OUT_OF_HOST_MEMORY;
           return real(d, info, a, view);
         };
       }},
  };
  uint64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from another size, so the images are made anew.
    const int32_t w = 40 + static_cast<int32_t>(id);
    renderer_->SetMovieUpscaleOverride(4);  // source, x2 and x4: three images and views
    MarkLog();
    c.inject();
    Show(++id, w, 30, Filled(w, 30, 200, 10, 10, 255));
    vkCreateImage = real_image;
    vkCreateImageView = real_view;
    vkCreateBuffer = real_buffer;
    EXPECT_EQ(CountLogLinesSinceMark("movie upscaling: cannot create its images"), 1);
    EXPECT_FALSE(ReadMovie());
    // The next frame tries again, with the same movie frame.
    ASSERT_TRUE(renderer_->DrawFrame());
    ASSERT_TRUE(ReadMovie());
    EXPECT_EQ(width_, 4 * w);
    EXPECT_EQ(Pixel(5, 5)[0], 200);
  }
}

// A frame whose submit fails never ran its upscaling passes: until a later
// frame runs them, there is no upscaled picture to draw or read back.
TEST_F(MovieUpscalerGpuTest, UpscaledFrameOfADroppedSubmitIsUpscaledAgain) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenAt(2, true));
  static PFN_vkQueueSubmit real_submit;
  real_submit = vkQueueSubmit;
  vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_OUT_OF_HOST_MEMORY; };
  Show(1, 48, 32, Filled(48, 32, 90, 180, 45, 255));
  vkQueueSubmit = real_submit;
  EXPECT_FALSE(ReadMovie());
  ASSERT_TRUE(renderer_->DrawFrame());
  ASSERT_TRUE(ReadMovie());
  ASSERT_EQ(width_, 96);
  EXPECT_EQ(Pixel(50, 30)[1], 180);
}

}  // namespace
}  // namespace movie_upscaler_gpu_test
}  // namespace tavo::render::test
