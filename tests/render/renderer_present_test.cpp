// The renderer's presented pictures as the window shows them, read through
// X11: letterboxing, the sharp filter and a window that gets its size late.
// These run alone (no other window may cover theirs).
#include <gtest/gtest.h>

#include <cstring>

#include "gif_builder.h"
#include "gpu_fixture.h"

namespace tavo::render::test {
namespace {

TEST_F(RendererGpuTest, LetterboxesOnOddWindowSizes) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(643, 481));
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(QuadrantPattern(512, 448), error)) << error;
  struct Case {
    int w, h, num, den;
  } cases[] = {{643, 481, 4, 3}, {641, 479, 16, 9}, {355, 401, 4, 3}, {401, 355, 16, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.num << ":" << c.den);
    ResizeWindow(c.w, c.h);
    renderer_->SetDisplayAspect(c.num, c.den);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer_->DrawFrame());
    vkDeviceWaitIdle(renderer_->context().device);
    ASSERT_EQ(renderer_->context().swapchain_width, static_cast<uint32_t>(c.w));
    ASSERT_EQ(renderer_->context().swapchain_height, static_cast<uint32_t>(c.h));

    const Rect r = FitAspect(c.w, c.h, c.num, c.den);
    auto corners_shown = [&](const std::vector<uint32_t>& p, int w, int h) {
      if (w != c.w || h != c.h) return false;
      auto px = [&](int x, int y) { return p[static_cast<size_t>(y) * w + x]; };
      return px(r.x, r.y) == kQuadrant[0] && px(r.x + r.width - 1, r.y + r.height - 1) == kQuadrant[3];
    };
    int gw = 0, gh = 0;
    const auto shot = GrabWindowWhen(gw, gh, corners_shown);
    ASSERT_EQ(gw, c.w);
    ASSERT_EQ(gh, c.h);
    auto at = [&](int x, int y) { return shot[static_cast<size_t>(y) * gw + x]; };
    // The picture's corners carry the pattern's corner colours...
    EXPECT_EQ(at(r.x, r.y), kQuadrant[0]);
    EXPECT_EQ(at(r.x + r.width - 1, r.y), kQuadrant[1]);
    EXPECT_EQ(at(r.x, r.y + r.height - 1), kQuadrant[2]);
    EXPECT_EQ(at(r.x + r.width - 1, r.y + r.height - 1), kQuadrant[3]);
    // ...and everything outside the rectangle is black.
    int outside_not_black = 0;
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        if (!inside && at(x, y) != 0) ++outside_not_black;
      }
    EXPECT_EQ(outside_not_black, 0);
    EXPECT_EQ(r.x > 0 || r.y > 0, true);  // every case has bars
  }
}
TEST_F(RendererGpuTest, SharpFilterRepeatsTexelsAtAnIntegerScale) {
  CORVANEL_REQUIRE_DISPLAY();
  // 512 x 448 shown 2x in a 1024 x 896 window (8:7 is the target's own shape).
  platform::PresentationSettings p;
  p.filter = platform::kFilterSharp;
  ASSERT_TRUE(Open(1024, 896, p));
  renderer_->SetDisplayAspect(8, 7);
  const auto pattern = GradientPattern(512, 448);
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  auto mismatches_in = [&](const std::vector<uint32_t>& shot, int w, int h) {
    if (w != 1024 || h != 896) return -1;
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* t = &pattern[(static_cast<size_t>(y / 2) * 512 + x / 2) * 4];
        const uint32_t want = static_cast<uint32_t>(t[0]) << 16 | t[1] << 8 | t[2];
        mismatches += shot[static_cast<size_t>(y) * w + x] != want;
      }
    return mismatches;
  };
  // Draws a few frames, then waits until the window shows a picture that
  // passes `ready`; returns that picture's mismatches.
  auto count_mismatches = [&](const std::function<bool(int)>& ready) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(renderer_->DrawFrame());
    vkDeviceWaitIdle(renderer_->context().device);
    int w = 0, h = 0;
    const auto shot = GrabWindowWhen(
        w, h, [&](const std::vector<uint32_t>& s, int sw, int sh) { return ready(mismatches_in(s, sw, sh)); });
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 896);
    return shot.empty() ? -1 : mismatches_in(shot, w, h);
  };
  const int blended = 1024 * 896 / 2;
  // Every output pixel is its texel, unblended.
  EXPECT_EQ(count_mismatches([](int n) { return n == 0; }), 0);

  p.filter = platform::kFilterSmooth;  // plain bilinear blends neighbours
  renderer_->ApplySettings(p);
  EXPECT_GT(count_mismatches([&](int n) { return n > blended; }), blended);
}
TEST_F(RendererGpuTest, GsFrameAtScaleTwoReachesTheWindowThroughTheSharpFilter) {
  CORVANEL_REQUIRE_DISPLAY();
  using namespace tavo::test;
  // A 512 x 448 GS frame of 16 x 16 cells drawn at internal scale 2 and shown
  // in a 1024 x 896 window: every window pixel is its GS pixel's colour.
  platform::PresentationSettings p;
  p.filter = platform::kFilterSharp;
  p.internal_scale = 2;
  ASSERT_TRUE(Open(1024, 896, p));
  renderer_->SetDisplayAspect(8, 7);
  auto cell = [](int cx, int cy) {
    return static_cast<uint32_t>((cx * 37 + cy * 11) & 0xFF) << 16 | static_cast<uint32_t>((cx * 5 + cy * 71) & 0xFF) << 8 |
           static_cast<uint32_t>((cx ^ cy) * 9 & 0xFF);
  };
  GifBuilder g;
  g.SetRegisters({{gs::kRegPrmodecont, 1},
                  {gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                  {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                  {gs::kRegPrim, GsPrim(6)}});
  for (int cy = 0; cy < 28; ++cy)
    for (int cx = 0; cx < 32; ++cx) {
      const uint32_t c = cell(cx, cy);
      g.SetRegisters({{gs::kRegRgbaq, GsRgbaq(c >> 16, (c >> 8) & 0xFF, c & 0xFF, 128)},
                      {gs::kRegXyz2, GsXyz(cx * 256, cy * 256, 0)},
                      {gs::kRegXyz2, GsXyz(cx * 256 + 256, cy * 256 + 256, 0)}});
    }
  std::vector<std::vector<uint8_t>> lists{g.bytes()};
  std::vector<MarkList> marks;
  std::vector<std::vector<uint8_t>> recycled;
  renderer_->ProcessPacketLists(lists, marks, recycled);
  ASSERT_TRUE(renderer_->DrawFrame());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(renderer_->DrawFrame());
  vkDeviceWaitIdle(renderer_->context().device);
  auto mismatches_in = [&](const std::vector<uint32_t>& shot, int w, int h) {
    if (w != 1024 || h != 896) return -1;
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += shot[static_cast<size_t>(y) * w + x] != cell(x / 32, y / 32);
    return n;
  };
  int w = 0, h = 0;
  const auto shot = GrabWindowWhen(w, h, [&](const std::vector<uint32_t>& s, int sw, int sh) {
    return mismatches_in(s, sw, sh) == 0;
  });
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(mismatches_in(shot, w, h), 0);
  EXPECT_EQ(renderer_->native_width(), 1024);
  EXPECT_EQ(renderer_->native_height(), 896);
}

// A surface that reports a zero extent, as for a minimised window.
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR g_real_caps;
void MinimiseSurface(VkDevice) {
  g_real_caps = vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR = [](VkPhysicalDevice gpu, VkSurfaceKHR surface,
                                                 VkSurfaceCapabilitiesKHR* caps) {
    VkResult r = g_real_caps(gpu, surface, caps);
    caps->currentExtent = {0, 0};
    return r;
  };
}

// The frames of a window without a size are not drawn: their draws and
// memory updates do not pile up until it has one again, and what their
// transfers wrote reaches the picture of the first frame drawn afterwards.
TEST_F(RendererGpuTest, FramesOfAZeroSizeWindowKeepNoWorkAndTheirUploadsAreDrawnLater) {
  CORVANEL_REQUIRE_DISPLAY();
  using namespace tavo::test;
  ASSERT_TRUE(OpenWindow(160, 120));
  SetDeviceLoadedHookForTesting(MinimiseSurface);
  renderer_ = std::make_unique<Renderer>();
  std::string error;
  ASSERT_TRUE(renderer_->Init(window_, {}, false, {}, error)) << error;
  ASSERT_TRUE(renderer_->swapchain_missing());
  auto feed = [&](const GifBuilder& g) {
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    std::vector<MarkList> marks;
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);
  };
  auto begin = [](GifBuilder& g) {
    g.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                    {gs::kRegTest1, 0},
                    {gs::kRegAlpha1, 0},
                    {gs::kRegXyOffset1, 0}});
  };
  // A 64 x 64 32-bit texture at block 0x2000, one colour per frame.
  auto texture = [](uint32_t colour) {
    std::vector<uint8_t> bytes(64 * 64 * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(&bytes[i], &colour, 4);
    return bytes;
  };
  const uint32_t colours[] = {0x80102030u, 0x80405060u, 0x80A0B0C0u};
  for (uint32_t colour : colours) {
    GifBuilder g;
    begin(g);
    g.Upload(0x2000, 1, gs::kPsmCt32, 0, 0, 64, 64, texture(colour));
    g.SetRegisters({{gs::kRegPrim, GsPrim(6)},
                    {gs::kRegRgbaq, GsRgbaq(9, 9, 9, 128)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegXyz2, GsXyz(64 * 16, 64 * 16, 0)}});
    feed(g);
    ASSERT_TRUE(renderer_->DrawFrame());
    EXPECT_TRUE(renderer_->frame_draws().draws.empty());
    EXPECT_TRUE(renderer_->frame_draws().vertices.empty());
    EXPECT_EQ(renderer_->pending_memory_updates(), 0u);
  }

  // The window has a size again: a decal sprite reads the texture the last
  // undrawn frame uploaded, texel for pixel.
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR = g_real_caps;
  GifBuilder g;
  begin(g);
  g.SetRegisters({{gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegTex0_1, GsTex0(0x2000, 1, gs::kPsmCt32, 6, 6, 1, 1, 0, 0, 0, 0, 0)},
                  {gs::kRegPrim, GsPrim(6, 0, 1, 1)},
                  {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                  {gs::kRegUv, GsUv(0, 0)},
                  {gs::kRegXyz2, GsXyz(0, 0, 0)},
                  {gs::kRegUv, GsUv(64 * 16, 64 * 16)},
                  {gs::kRegXyz2, GsXyz(64 * 16, 64 * 16, 0)}});
  feed(g);
  ASSERT_TRUE(renderer_->DrawFrame());
  ASSERT_FALSE(renderer_->swapchain_missing());
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  ASSERT_GE(w, 64);
  ASSERT_GE(h, 64);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 17}, std::pair{63, 63}}) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
    EXPECT_EQ(p[0], 0xC0) << x << "," << y;
    EXPECT_EQ(p[1], 0xB0) << x << "," << y;
    EXPECT_EQ(p[2], 0xA0) << x << "," << y;
  }
}

TEST_F(RendererGpuTest, ZeroSizeWindowSkipsFramesUntilItHasASize) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWindow(160, 120));
  SetDeviceLoadedHookForTesting(MinimiseSurface);
  renderer_ = std::make_unique<Renderer>();
  std::string error;
  ASSERT_TRUE(renderer_->Init(window_, {}, false, {}, error)) << error;  // no failure
  EXPECT_TRUE(renderer_->swapchain_missing());
  EXPECT_EQ(renderer_->context().swapchain, VK_NULL_HANDLE);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(renderer_->DrawFrame());
  EXPECT_EQ(renderer_->stats().frames_presented, 0u);  // skipped frames are not presented

  vkGetPhysicalDeviceSurfaceCapabilitiesKHR = g_real_caps;  // the window has a size again
  const auto pattern = QuadrantPattern(512, 448);
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_FALSE(renderer_->swapchain_missing());
  EXPECT_NE(renderer_->output_pipeline(), VK_NULL_HANDLE);  // made with the first swapchain
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_EQ(renderer_->stats().frames_presented, 2u);
  vkDeviceWaitIdle(renderer_->context().device);
  int w = 0, h = 0;
  const auto shot = GrabWindowWhen(w, h, [](const std::vector<uint32_t>& p, int pw, int ph) {
    const Rect pr = FitAspect(pw, ph, 4, 3);
    return p[static_cast<size_t>(pr.y) * pw + pr.x] == kQuadrant[0];
  });
  const Rect r = FitAspect(w, h, 4, 3);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(shot[static_cast<size_t>(r.y) * w + r.x], kQuadrant[0]);
}

}  // namespace
}  // namespace tavo::render::test
