// Anti-aliasing of the GS back end on lavapipe under the validation layer:
// GS scenes with a view marker are recorded through the back end's draw loop
// into command buffers of the test's own, and the render target is read back
// and compared with the same scene drawn without the marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "descriptor_pool_limits.h"
#include "gif_builder.h"
#include "gpu_fixture.h"
#include "gpu_timer.h"
#include "gs_renderer.h"
#include "session_log.h"
#include "smaa_lookup_textures.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render::test {
namespace gs_antialiasing_gpu_test {
namespace {

using tavo::test::GifBuilder;
using tavo::test::GsFrame;
using tavo::test::GsPrim;
using tavo::test::GsRgbaq;
using tavo::test::GsScissor;
using tavo::test::GsXyz;

constexpr uint32_t kSprite = 6;
constexpr uint32_t kTriangle = 3;

struct Colour {
  uint8_t r, g, b, a;
};
constexpr Colour kBack{20, 40, 60, 0x30};
constexpr Colour kFront{230, 200, 160, 0x70};

class AaGpuTest : public RendererGpuTest {
 protected:
  // On the program's shared renderer (see OpenShared), or on one of the
  // case's own for cases that install device hooks.
  bool OpenWith(int mode, int scale, bool own_renderer = false) {
    platform::PresentationSettings p;
    p.internal_scale = scale;
    p.vsync = false;
    p.antialiasing = mode;
    if (!(own_renderer ? Open(320, 240, p) : OpenShared(320, 240, p))) return false;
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
  void TearDown() override {
    if (renderer_ && pool_) {
      vkDeviceWaitIdle(renderer_->context().device);
      vkDestroyCommandPool(renderer_->context().device, pool_, nullptr);
    }
    RendererGpuTest::TearDown();
  }


 public:
  static void Begin(GifBuilder& g, uint32_t fbp = 0, uint32_t fbw = 8) {
    g.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegFrame1, GsFrame(fbp, fbw, 0)},
                    {gs::kRegScissor1, GsScissor(0, fbw * 64 - 1, 0, 447)},
                    {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                    {gs::kRegTest1, 0},
                    {gs::kRegAlpha1, 0},
                    {gs::kRegXyOffset1, 0},
                    {gs::kRegColclamp, 1}});
  }
  static void Background(GifBuilder& g, int width) {
    g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite)},
                    {gs::kRegRgbaq, GsRgbaq(kBack.r, kBack.g, kBack.b, kBack.a)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegXyz2, GsXyz(width * 16, 448 * 16, 0)}});
  }
  static void Triangle(GifBuilder& g, int x0, int y0, int x1, int y1, int x2, int y2) {
    g.SetRegisters({{gs::kRegPrim, GsPrim(kTriangle)},
                    {gs::kRegRgbaq, GsRgbaq(kFront.r, kFront.g, kFront.b, kFront.a)},
                    {gs::kRegXyz2, GsXyz(x0 * 16, y0 * 16, 0)},
                    {gs::kRegXyz2, GsXyz(x1 * 16, y1 * 16, 0)},
                    {gs::kRegXyz2, GsXyz(x2 * 16, y2 * 16, 0)}});
  }


 protected:
  // The draws of a GIF scene, with view markers (FRAME, SCISSOR) appended.
  gs::DrawList Scene(const GifBuilder& g, const std::vector<std::pair<uint64_t, uint64_t>>& marks) {
    gs::GsState& gs = renderer_->gs_state();
    const std::vector<uint8_t> bytes = g.bytes();
    gs.ProcessGifPackets(bytes.data(), bytes.size());
    gs::DrawList list;
    gs.TakeDraws(list);
    updates_ = gs.TakeMemoryUpdates();
    for (const auto& [frame, scissor] : marks) {
      gs::DrawRecord m;
      m.first_vertex = static_cast<uint32_t>(list.vertices.size());
      m.frame = frame;
      m.scissor = scissor;
      m.mark = 1;
      list.draws.push_back(m);
    }
    return list;
  }

  void Frame(const gs::DrawList& list) {
    ASSERT_TRUE(SubmitGsFrame(cb_, slot_, list, updates_));
    updates_.clear();
  }

  // The colour image of the target of FRAME (FBP, FBW, PSMCT32), RGBA.
  std::vector<uint8_t> ReadTarget(uint32_t fbp, uint32_t fbw, int& width, int& height) {
    std::vector<uint8_t> out;
    const auto& targets = renderer_->gs_renderer().targets();
    auto it = targets.find(MakeTargetKey(fbp, fbw, 0));
    if (it == targets.end()) {
      ADD_FAILURE() << "no target";
      return out;
    }
    const GsImage& image = it->second.color;
    width = image.width;
    height = image.height;
    VulkanContext& vk = renderer_->context();
    const VkDeviceSize size = VkDeviceSize(width) * height * 4;
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = size;
    bci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo aci{};
    aci.usage = VMA_MEMORY_USAGE_AUTO;
    aci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
    VmaAllocationInfo info{};
    if (vmaCreateBuffer(vk.allocator, &bci, &aci, &buffer, &allocation, &info) != VK_SUCCESS) {
      ADD_FAILURE() << "no read-back buffer";
      return out;
    }
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb_, &bi);
    auto barrier = [&](VkImageLayout from, VkImageLayout to) {
      VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
      b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
      b.oldLayout = from;
      b.newLayout = to;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = image.image;
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdPipelineBarrier(cb_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
    };
    const auto layout = static_cast<VkImageLayout>(image.layout);
    barrier(layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    vkCmdCopyImageToBuffer(cb_, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    barrier(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout);
    vkEndCommandBuffer(cb_);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb_;
    EXPECT_EQ(vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
    vkQueueWaitIdle(vk.queue);
    vmaInvalidateAllocation(vk.allocator, allocation, 0, VK_WHOLE_SIZE);
    out.resize(size);
    std::memcpy(out.data(), info.pMappedData, size);
    vmaDestroyBuffer(vk.allocator, buffer, allocation);
    return out;
  }

  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  uint32_t slot_ = 0;
  std::vector<gs::MemoryUpdate> updates_;
};

// Two triangles over a flat background: one in the left half of the frame
// buffer (the view the marker covers), one in the right half.
GifBuilder TwoTriangles() {
  GifBuilder g;
  AaGpuTest::Begin(g);
  AaGpuTest::Background(g, 512);
  AaGpuTest::Triangle(g, 30, 20, 250, 60, 60, 300);
  AaGpuTest::Triangle(g, 290, 20, 500, 70, 320, 310);
  return g;
}

class AaModeTest : public AaGpuTest, public ::testing::WithParamInterface<int> {};

TEST_P(AaModeTest, FiltersOnlyTheViewRegionKeepsAlphaAndSoftensTheEdges) {
  CORVANEL_REQUIRE_DISPLAY();
  // The set-up succeeds without an error line, its four sets coming from
  // their pool also on a driver that keeps to the pool's counts.
  SetDeviceLoadedHookForTesting(DescriptorPoolLimits::Install);
  constexpr int kScale = 2;
  MarkLog();
  ASSERT_TRUE(OpenWith(GetParam(), kScale, true));
  ASSERT_TRUE(renderer_->gs_renderer().antialiasing_ready());
  EXPECT_EQ(CountLogLinesSinceMark("anti-aliasing unavailable"), 0);
  Frame(Scene(TwoTriangles(), {}));
  int w = 0, h = 0;
  const std::vector<uint8_t> before = ReadTarget(0, 8, w, h);
  ASSERT_EQ(w, 512 * kScale);
  ASSERT_GE(h, 448 * kScale);
  Frame(Scene(TwoTriangles(), {{GsFrame(0, 8, 0), GsScissor(0, 255, 0, 447)}}));
  const GsDrawStats& stats = renderer_->gs_renderer().draw_stats();
  EXPECT_EQ(stats.copies_by_kind[6], 2u);
  EXPECT_EQ(stats.pixels_by_kind[6], uint64_t(w) * h + uint64_t(256 * kScale) * 448 * kScale);
  const std::vector<uint8_t> after = ReadTarget(0, 8, w, h);
  ASSERT_EQ(after.size(), before.size());

  auto px = [&](const std::vector<uint8_t>& img, int x, int y) { return &img[(size_t(y) * w + x) * 4]; };
  auto same = [&](int x, int y, int xx, int yy) { return std::memcmp(px(before, x, y), px(before, xx, yy), 3) == 0; };
  // Distance (in pixels, at most 3) from a pixel to the nearest colour change
  // of the unfiltered picture.
  auto near_edge = [&](int x, int y, int radius) {
    for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j)
      for (int i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i)
        if ((i + 1 < w && !same(i, j, i + 1, j)) || (j + 1 < h && !same(i, j, i, j + 1))) return true;
    return false;
  };
  int changed = 0, intermediate = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = px(before, x, y);
      const uint8_t* b = px(after, x, y);
      ASSERT_EQ(a[3], b[3]) << "alpha at " << x << "," << y;
      if (std::memcmp(a, b, 4) == 0) continue;
      ASSERT_LT(x, 256 * kScale) << "changed outside the view at " << x << "," << y;
      ASSERT_LT(y, 448 * kScale);
      ++changed;
      ASSERT_TRUE(near_edge(x, y, 2)) << "changed away from any edge at " << x << "," << y;
      // A mix of the two colours, strictly between them.
      bool between = true;
      const uint8_t lo[3] = {kBack.r, kBack.g, kBack.b}, hi[3] = {kFront.r, kFront.g, kFront.b};
      for (int c = 0; c < 3; ++c) {
        ASSERT_GE(b[c] + 1, lo[c]) << x << "," << y;
        ASSERT_LE(b[c], hi[c] + 1) << x << "," << y;
        between = between && b[c] > lo[c] + 2 && b[c] + 2 < hi[c];
      }
      intermediate += between;
    }
  EXPECT_GT(changed, 200);
  EXPECT_GT(intermediate, 200);
}

TEST_P(AaModeTest, FlatPictureStaysTheSame) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(GetParam(), 1));
  GifBuilder g;
  Begin(g);
  Background(g, 512);
  Frame(Scene(g, {}));
  int w = 0, h = 0;
  const std::vector<uint8_t> before = ReadTarget(0, 8, w, h);
  // Rows from 448 on were never drawn: the region stops short of that edge.
  Frame(Scene(g, {{GsFrame(0, 8, 0), GsScissor(0, 511, 0, 399)}}));
  EXPECT_EQ(renderer_->gs_renderer().draw_stats().copies_by_kind[6], 2u);
  EXPECT_EQ(ReadTarget(0, 8, w, h), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, AaModeTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Fxaa" : "Smaa"; });

// Blends SMAA gives lines whose areas the lookup texture fixes, read back
// through the whole chain (edges, line search, crossing edges, AreaTex
// lookup, neighbourhood blending). A staircase going down one pixel every
// eight: each inner step is a Z shape whose silhouette runs from the middle
// of the jog before it to the middle of the jog after it.
TEST_F(AaGpuTest, SmaaBlendsAStaircaseByTheAreasOfItsLines) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(2, 1));
  constexpr int kX0 = 40, kY0 = 100, kSteps = 10, kRun = 8;
  GifBuilder g;
  Begin(g);
  Background(g, 512);
  for (int k = 0; k < kSteps; ++k)
    g.SetRegisters({{gs::kRegPrim, GsPrim(kSprite)},
                    {gs::kRegRgbaq, GsRgbaq(kFront.r, kFront.g, kFront.b, kFront.a)},
                    {gs::kRegXyz2, GsXyz((kX0 + kRun * k) * 16, (kY0 + k) * 16, 0)},
                    {gs::kRegXyz2, GsXyz((kX0 + kRun * (k + 1)) * 16, 300 * 16, 0)}});
  Frame(Scene(g, {{GsFrame(0, 8, 0), GsScissor(0, 511, 0, 447)}}));
  int w = 0, h = 0;
  const std::vector<uint8_t> img = ReadTarget(0, 8, w, h);
  ASSERT_GE(w, 512);

  // The area texture as the shader reads it: bilinear, distances stored as
  // square roots, the cell of the end codes.
  const std::vector<uint8_t> area = smaa::BuildAreaTexture();
  auto sample = [&](int e1, int e2, int left, int right, int channel) {
    const double u = smaa::kOrthoCell * e1 + std::sqrt(double(left));
    const double v = smaa::kOrthoCell * e2 + std::sqrt(double(right));
    const int iu = int(std::floor(u)), iv = int(std::floor(v));
    const double fu = u - iu, fv = v - iv;
    auto at = [&](int x, int y) { return area[(size_t(y) * smaa::kAreaTexWidth + x) * 2 + channel] / 255.0; };
    return (at(iu, iv) * (1 - fu) + at(iu + 1, iv) * fu) * (1 - fv) +
           (at(iu, iv + 1) * (1 - fu) + at(iu + 1, iv + 1) * fu) * fv;
  };
  auto mix = [](Colour a, Colour b, double t, int c) {
    const double x[3] = {double(a.r), double(a.g), double(a.b)}, y[3] = {double(b.r), double(b.g), double(b.b)};
    return x[c] + (y[c] - x[c]) * t;
  };
  int blended = 0;
  for (int k = 1; k + 1 < kSteps; ++k)
    for (int i = 0; i < kRun; ++i) {
      // The left end's crossing edge is in the row above (code 1), the right
      // end's in the line's own row (code 3).
      const double first = sample(1, 3, i, kRun - 1 - i, 0), second = sample(1, 3, i, kRun - 1 - i, 1);
      const int x = kX0 + kRun * k + i, y = kY0 + k;
      const uint8_t* front = &img[(size_t(y) * w + x) * 4];
      const uint8_t* above = &img[(size_t(y - 1) * w + x) * 4];
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(front[c], mix(kFront, kBack, first, c), 3.0) << "step " << k << " pixel " << i;
        EXPECT_NEAR(above[c], mix(kBack, kFront, second, c), 3.0) << "step " << k << " pixel " << i;
      }
      blended += first > 0.05 || second > 0.05;
    }
  EXPECT_GT(blended, 40);
}

// The region is the marker's SCISSOR at the target's scale, clamped to the
// image; an empty one does nothing.
TEST_F(AaGpuTest, RegionIsTheScaledScissorClampedToTheImage) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(1, 3));
  GifBuilder g;
  Begin(g, 0, 10);
  Background(g, 640);
  Triangle(g, 30, 20, 250, 60, 60, 300);
  const GsRenderer& gsr = renderer_->gs_renderer();
  struct Case {
    uint64_t scissor;
    int64_t region_w, region_h;  // -1: the whole image
  } cases[] = {{GsScissor(0, 639, 0, 447), 1920, 1344},
               {GsScissor(0, 2047, 0, 2047), -1, -1},
               {GsScissor(100, 199, 10, 19), 300, 30},
               {GsScissor(101, 199, 11, 19), 297, 27},  // odd origins: (303, 33) to (600, 60)
               {GsScissor(200, 100, 0, 447), 0, 0},
               {GsScissor(700, 800, 0, 447), 0, 0},  // both ends clamped to 1920: empty
               {GsScissor(0, 639, 300, 299), 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scissor);
    Frame(Scene(g, {{GsFrame(0, 10, 0), c.scissor}}));
    const GsTarget& t = gsr.targets().at(MakeTargetKey(0, 10, 0));
    ASSERT_EQ(t.color.width, 1920);
    ASSERT_GE(t.color.height, 1344);
    const uint64_t all = uint64_t(t.color.width) * t.color.height;
    const GsDrawStats& s = gsr.draw_stats();
    if (c.region_w == 0) {
      EXPECT_EQ(s.copies_by_kind[6], 0u);
      continue;
    }
    const uint64_t region = c.region_w < 0 ? all : uint64_t(c.region_w * c.region_h);
    EXPECT_EQ(s.copies_by_kind[6], 2u);
    EXPECT_EQ(s.pixels_by_kind[6], all + region);
  }
}

// The images follow the target's size: made again once when it changes. Two
// sizes in one frame would replace images and descriptor sets the frame's
// commands already use: the second marker waits for a frame of its own.
TEST_F(AaGpuTest, ImagesFollowTheTargetSizeAndTwoSizesInOneFrameFilterOnlyTheFirst) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(2, 1));
  GsRenderer& gsr = renderer_->gs_renderer();
  auto scene = [](uint32_t fbp, uint32_t fbw) {
    GifBuilder g;
    Begin(g, fbp, fbw);
    Background(g, fbw * 64);
    Triangle(g, 10, 10, 200, 40, 30, 200);
    return g;
  };
  const auto mark_a = std::pair{GsFrame(0, 8, 0), GsScissor(0, 511, 0, 447)};
  const auto mark_b = std::pair{GsFrame(0x100, 4, 0), GsScissor(0, 255, 0, 447)};
  Frame(Scene(scene(0, 8), {mark_a}));
  EXPECT_EQ(gsr.antialiasing_image_builds(), 1u);
  Frame(Scene(scene(0, 8), {mark_a}));
  EXPECT_EQ(gsr.antialiasing_image_builds(), 1u);
  Frame(Scene(scene(0x100, 4), {mark_b}));
  EXPECT_EQ(gsr.antialiasing_image_builds(), 2u);
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);

  MarkLog();
  GifBuilder both = scene(0, 8);
  both.SetRegisters({{gs::kRegFrame1, GsFrame(0x100, 4, 0)}, {gs::kRegScissor1, GsScissor(0, 255, 0, 447)}});
  Background(both, 256);
  for (int i = 0; i < 2; ++i) {
    Frame(Scene(both, {mark_a, mark_b}));
    EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);  // the first marker only
  }
  EXPECT_EQ(gsr.antialiasing_image_builds(), 3u);  // back to the first size once
  EXPECT_EQ(CountLogLinesSinceMark("anti-aliasing of frame buffers of two sizes in one frame"), 1);

  // Sizes apart in height only: at internal scale 2 a target is as tall as
  // its draws reach (448 and 224 rows here); the second marker waits as well.
  gsr.SetInternalScale(2);
  Frame(Scene(scene(0, 8), {mark_a}));
  EXPECT_EQ(gsr.antialiasing_image_builds(), 4u);
  GifBuilder low = scene(0, 8);
  low.SetRegisters({{gs::kRegFrame1, GsFrame(0x100, 8, 0)}, {gs::kRegScissor1, GsScissor(0, 511, 0, 223)}});
  Background(low, 512);
  const auto mark_c = std::pair{GsFrame(0x100, 8, 0), GsScissor(0, 511, 0, 223)};
  Frame(Scene(low, {mark_a, mark_c}));
  const GsImage& a = gsr.targets().at(MakeTargetKey(0, 8, 0)).color;
  const GsImage& c = gsr.targets().at(MakeTargetKey(0x100, 8, 0)).color;
  ASSERT_EQ(a.width, c.width);
  ASSERT_NE(a.height, c.height);
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);
  EXPECT_EQ(gsr.antialiasing_image_builds(), 4u);
}

// Fails the anti-aliasing framebuffers of a 1024-pixel-wide target (the
// only one-attachment framebuffers a frame makes) every other time while
// `failures` lasts: the edges framebuffer is made, the weights one is not.
struct AaFramebufferFaults {
  static inline PFN_vkCreateFramebuffer real = nullptr;
  static inline int failures = 0;
  static inline int seen = 0;

  static void Install(VkDevice) {
    failures = seen = 0;
    real = vkCreateFramebuffer;
    vkCreateFramebuffer = Create;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Create(VkDevice device, const VkFramebufferCreateInfo* info,
                                               const VkAllocationCallbacks* callbacks, VkFramebuffer* out) {
    if (failures > 0 && info->attachmentCount == 1 && info->width == 1024 && seen++ % 2 == 1) {
      --failures;
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return real(device, info, callbacks, out);
  }
};

enum class AaImageFault { kImage, kFramebuffer };
class AaImageFaultTest : public AaGpuTest, public ::testing::WithParamInterface<AaImageFault> {};

// Images or framebuffers that cannot be made skip the pass (one warning
// however often) and the frame still presents; a later frame makes them.
TEST_P(AaImageFaultTest, ImagesThatCannotBeMadeSkipThePassAndTheFramePresents) {
  CORVANEL_REQUIRE_DISPLAY();
  SetDeviceLoadedHookForTesting(AaFramebufferFaults::Install);
  ASSERT_TRUE(OpenWith(2, 1, true));
  auto frame = [&] {
    GifBuilder g = TwoTriangles();
    std::vector<std::vector<uint8_t>> lists{g.bytes()};
    gs::GifSideRecord mark;
    mark.position = static_cast<uint32_t>(lists[0].size());
    mark.kind = 1;
    mark.x0 = 0;
    mark.x1 = 255;
    mark.y0 = 0;
    mark.y1 = 447;
    std::vector<MarkList> marks{{mark}};
    std::vector<std::vector<uint8_t>> recycled;
    renderer_->ProcessPacketLists(lists, marks, recycled);
    EXPECT_TRUE(renderer_->DrawFrame());
    return renderer_->stats().draws.copies_by_kind[6];
  };
  EXPECT_EQ(frame(), 2u);
  // A new target size: the images are made again.
  GsRenderer& gsr = renderer_->gs_renderer();
  gsr.SetInternalScale(2);
  gsr.set_antialiasing_mode(0);
  EXPECT_EQ(frame(), 0u);  // the target at the new scale is made here
  gsr.set_antialiasing_mode(2);
  MarkLog();
  if (GetParam() == AaImageFault::kImage)
    gsr.FailImageCreationForTesting(2);
  else
    AaFramebufferFaults::failures = 2;
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(CountLogLinesSinceMark("cannot create the anti-aliasing images (pass skipped)"), 1);
  EXPECT_EQ(frame(), 2u);
  EXPECT_EQ(gsr.antialiasing_image_builds(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, AaImageFaultTest,
                         ::testing::Values(AaImageFault::kImage, AaImageFault::kFramebuffer),
                         [](const auto& info) { return info.param == AaImageFault::kImage ? "Image" : "Framebuffer"; });

// Set-up failures, injected into the device's entry points: the renderer
// starts with anti-aliasing off and one ERROR line; markers then cause no
// pass and no warning, the frames present, and nothing is left behind (the
// validation layer reports leaks when the device goes).
enum class AaFault {
  kRenderPass,
  kSetLayout,
  kPipelineLayout,
  kSets,
  kVertexModule,
  kFragmentModule,
  kPipeline,
  kLookupImage,
  kStaging,
  kUpload
};
AaFault g_fault;
PFN_vkCreateRenderPass g_create_pass = nullptr;
PFN_vkCreateDescriptorSetLayout g_create_set_layout = nullptr;
PFN_vkCreatePipelineLayout g_create_layout = nullptr;
PFN_vkAllocateDescriptorSets g_allocate_sets = nullptr;
PFN_vkCreateShaderModule g_create_module = nullptr;
PFN_vkCreateGraphicsPipelines g_create_pipelines = nullptr;
PFN_vkCreateImage g_create_image = nullptr;
PFN_vkCreateBuffer g_create_buffer = nullptr;
PFN_vkQueueSubmit g_submit = nullptr;
bool g_search_tex_made = false;
bool g_rg_pass_made = false;
VkPipelineLayout g_aa_layout = VK_NULL_HANDLE;
int g_modules_after_layout = 0, g_aa_pipelines = 0;

// The anti-aliasing pipeline layout is the one with 16 bytes of push
// constants for the fragment stage alone; the modules made right after it are
// the full-screen vertex module and then the fragment modules in pass order.
VKAPI_ATTR VkResult VKAPI_CALL CreateLayoutNoting(VkDevice d, const VkPipelineLayoutCreateInfo* info,
                                                  const VkAllocationCallbacks* a, VkPipelineLayout* layout) {
  const bool aa = info->pushConstantRangeCount == 1 &&
                  info->pPushConstantRanges[0].stageFlags == VK_SHADER_STAGE_FRAGMENT_BIT &&
                  info->pPushConstantRanges[0].size == 16;
  if (aa && g_fault == AaFault::kPipelineLayout) return VK_ERROR_OUT_OF_HOST_MEMORY;
  const VkResult r = g_create_layout(d, info, a, layout);
  if (aa && r == VK_SUCCESS) {
    g_aa_layout = *layout;
    g_modules_after_layout = 0;
  }
  return r;
}

void InjectAaFault(VkDevice) {
  g_search_tex_made = g_rg_pass_made = false;
  g_aa_layout = VK_NULL_HANDLE;
  g_modules_after_layout = -1;
  g_aa_pipelines = 0;
  g_create_layout = vkCreatePipelineLayout;
  vkCreatePipelineLayout = CreateLayoutNoting;
  switch (g_fault) {
    case AaFault::kRenderPass:
      // The RGBA pass, made after the two-channel one.
      g_create_pass = vkCreateRenderPass;
      vkCreateRenderPass = [](VkDevice d, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks* a,
                              VkRenderPass* pass) {
        if (g_rg_pass_made) {
          g_rg_pass_made = false;
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        g_rg_pass_made = info->attachmentCount == 1 && info->pAttachments[0].format == VK_FORMAT_R8G8_UNORM;
        return g_create_pass(d, info, a, pass);
      };
      break;
    case AaFault::kSetLayout:
      g_create_set_layout = vkCreateDescriptorSetLayout;
      vkCreateDescriptorSetLayout = [](VkDevice d, const VkDescriptorSetLayoutCreateInfo* info,
                                       const VkAllocationCallbacks* a, VkDescriptorSetLayout* layout) {
        if (info->bindingCount == 3 && info->pBindings[0].stageFlags == VK_SHADER_STAGE_FRAGMENT_BIT)
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        return g_create_set_layout(d, info, a, layout);
      };
      break;
    case AaFault::kPipelineLayout:
      break;
    case AaFault::kVertexModule:
    case AaFault::kFragmentModule:
      // The vertex module, or the blending weights' fragment module.
      g_create_module = vkCreateShaderModule;
      vkCreateShaderModule = [](VkDevice d, const VkShaderModuleCreateInfo* info, const VkAllocationCallbacks* a,
                                VkShaderModule* module) {
        if (g_modules_after_layout >= 0 &&
            g_modules_after_layout++ == (g_fault == AaFault::kVertexModule ? 0 : 2)) {
          g_modules_after_layout = -1;
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return g_create_module(d, info, a, module);
      };
      break;
    case AaFault::kPipeline:
      // The second of the four.
      g_create_pipelines = vkCreateGraphicsPipelines;
      vkCreateGraphicsPipelines = [](VkDevice d, VkPipelineCache c, uint32_t n,
                                     const VkGraphicsPipelineCreateInfo* info, const VkAllocationCallbacks* a,
                                     VkPipeline* pipelines) {
        if (g_aa_layout && info[0].layout == g_aa_layout && ++g_aa_pipelines == 2) {
          for (uint32_t i = 0; i < n; ++i) pipelines[i] = VK_NULL_HANDLE;
          return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return g_create_pipelines(d, c, n, info, a, pipelines);
      };
      break;
    case AaFault::kSets:
      g_allocate_sets = vkAllocateDescriptorSets;
      vkAllocateDescriptorSets = [](VkDevice d, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
        if (info->descriptorSetCount == 4) return VK_ERROR_OUT_OF_POOL_MEMORY;
        return g_allocate_sets(d, info, sets);
      };
      break;
    case AaFault::kLookupImage:
      g_create_image = vkCreateImage;
      vkCreateImage = [](VkDevice d, const VkImageCreateInfo* info, const VkAllocationCallbacks* a, VkImage* image) {
        if (info->format == VK_FORMAT_R8G8_UNORM && info->extent.width == 160) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        return g_create_image(d, info, a, image);
      };
      break;
    case AaFault::kStaging:
      g_create_buffer = vkCreateBuffer;
      vkCreateBuffer = [](VkDevice d, const VkBufferCreateInfo* info, const VkAllocationCallbacks* a, VkBuffer* b) {
        if (info->size == 180224) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        return g_create_buffer(d, info, a, b);
      };
      break;
    case AaFault::kUpload:
      // The submit right after SearchTex was made is its upload.
      g_create_image = vkCreateImage;
      vkCreateImage = [](VkDevice d, const VkImageCreateInfo* info, const VkAllocationCallbacks* a, VkImage* image) {
        if (info->format == VK_FORMAT_R8_UNORM && info->extent.width == 64 && info->extent.height == 16)
          g_search_tex_made = true;
        return g_create_image(d, info, a, image);
      };
      g_submit = vkQueueSubmit;
      vkQueueSubmit = [](VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
        if (g_search_tex_made) {
          g_search_tex_made = false;
          return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return g_submit(q, n, s, f);
      };
      break;
  }
}

TEST_F(AaGpuTest, FailedSetUpLeavesAntiAliasingOffAndTheFramesPresent) {
  CORVANEL_REQUIRE_DISPLAY();
  struct Case {
    AaFault fault;
    const char* reason;
  } cases[] = {
      {AaFault::kRenderPass, "cannot allocate the anti-aliasing descriptor sets"},
      {AaFault::kSetLayout, "cannot allocate the anti-aliasing descriptor sets"},
      {AaFault::kPipelineLayout, "cannot allocate the anti-aliasing descriptor sets"},
      {AaFault::kSets, "cannot allocate the anti-aliasing descriptor sets"},
      {AaFault::kVertexModule, "cannot create the anti-aliasing pipelines"},
      {AaFault::kFragmentModule, "cannot create the anti-aliasing pipelines"},
      {AaFault::kPipeline, "cannot create the anti-aliasing pipelines"},
      {AaFault::kLookupImage, "cannot create the SMAA lookup textures"},
      {AaFault::kStaging, "cannot create the SMAA staging buffer"},
      {AaFault::kUpload, "cannot upload the SMAA lookup textures: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
  };
  SetDeviceLoadedHookForTesting(InjectAaFault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    g_fault = c.fault;
    MarkLog();
    ASSERT_TRUE(OpenWith(2, 1, true));
    EXPECT_FALSE(renderer_->gs_renderer().antialiasing_ready());
    EXPECT_EQ(CountLogLinesSinceMark(std::string("anti-aliasing unavailable: ") + c.reason), 1);
    for (int i = 0; i < 2; ++i) {
      Frame(Scene(TwoTriangles(), {{GsFrame(0, 8, 0), GsScissor(0, 255, 0, 447)}}));
      EXPECT_EQ(renderer_->gs_renderer().draw_stats().copies_by_kind[6], 0u);
      EXPECT_TRUE(renderer_->DrawFrame());
    }
    EXPECT_EQ(CountLogLinesSinceMark("anti-aliasing images"), 0);
    vkDeviceWaitIdle(renderer_->context().device);
    vkDestroyCommandPool(renderer_->context().device, pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Frames the back end cannot complete as recorded, and frames without
// vertices.

// A frame dropped after it was recorded (never submitted) with the pass that
// made the images leaves their layouts as the device has them: the next
// pass moves them from there, and the validation layer agrees.
TEST_F(AaGpuTest, DroppedFrameLeavesTheImagesLayoutsTrue) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(1, 1));
  GsRenderer& gsr = renderer_->gs_renderer();
  const std::pair<uint64_t, uint64_t> mark{GsFrame(0, 8, 0), GsScissor(0, 255, 0, 447)};
  Frame(Scene(TwoTriangles(), {}));
  ASSERT_EQ(gsr.antialiasing_image_builds(), 0u);
  const gs::DrawList dropped = Scene(TwoTriangles(), {mark});
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  ASSERT_EQ(vkBeginCommandBuffer(cb_, &bi), VK_SUCCESS);
  gsr.RenderDrawList(cb_, slot_, dropped, updates_);
  ASSERT_EQ(vkEndCommandBuffer(cb_), VK_SUCCESS);
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);
  gsr.RequeueFrameUpdates(slot_, updates_);
  EXPECT_EQ(gsr.antialiasing_image_builds(), 1u);
  Frame(Scene(TwoTriangles(), {mark}));
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);
  EXPECT_EQ(gsr.antialiasing_image_builds(), 1u);
}

// A frame whose draws all come to no vertices (a line of length 0) still
// runs its view marker's pass.
TEST_F(AaGpuTest, FrameWithoutVerticesStillFiltersItsView) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(1, 1));
  GsRenderer& gsr = renderer_->gs_renderer();
  Frame(Scene(TwoTriangles(), {}));
  GifBuilder g;
  AaGpuTest::Begin(g);
  g.SetRegisters({{gs::kRegPrim, GsPrim(1)},
                  {gs::kRegRgbaq, GsRgbaq(255, 255, 255, 128)},
                  {gs::kRegXyz2, GsXyz(100 * 16, 100 * 16, 0)},
                  {gs::kRegXyz2, GsXyz(100 * 16, 100 * 16, 0)}});
  const gs::DrawList list = Scene(g, {{GsFrame(0, 8, 0), GsScissor(0, 255, 0, 447)}});
  ASSERT_EQ(list.draws.size(), 2u);
  Frame(list);
  EXPECT_EQ(gsr.draw_stats().draw_calls, 0u);
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);
  EXPECT_EQ(gsr.antialiasing_image_builds(), 1u);
}

// With GPU timing on, the pass at a view marker is timed as a section of its
// own, once for each marker it filters; a marker while anti-aliasing is off
// is not timed.
TEST_F(AaGpuTest, PassAtAMarkerIsTimedAsItsOwnSection) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWith(1, 1));
  GsRenderer& gsr = renderer_->gs_renderer();
  GpuTimer timer;
  timer.Init(&renderer_->context(), 1, true);
  ASSERT_TRUE(timer.available());
  gsr.set_gpu_timer(&timer);
  auto timed_frame = [&](const gs::DrawList& list) {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_EQ(vkBeginCommandBuffer(cb_, &bi), VK_SUCCESS);
    timer.BeginFrame(cb_, 0);
    gsr.RenderDrawList(cb_, slot_, list, updates_);
    timer.EndFrame(cb_, kSectionOutputPass, true);
    ASSERT_EQ(vkEndCommandBuffer(cb_), VK_SUCCESS);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb_;
    ASSERT_EQ(vkQueueSubmit(renderer_->context().queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
    ASSERT_EQ(vkQueueWaitIdle(renderer_->context().queue), VK_SUCCESS);
    gsr.FrameSubmitted(slot_);
    slot_ ^= 1;
    updates_.clear();
  };
  const std::pair<uint64_t, uint64_t> mark{GsFrame(0, 8, 0), GsScissor(0, 255, 0, 447)};
  timed_frame(Scene(TwoTriangles(), {mark}));
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 2u);  // the target into the pass, the region back
  gsr.set_antialiasing_mode(0);
  timed_frame(Scene(TwoTriangles(), {mark}));
  EXPECT_EQ(gsr.draw_stats().copies_by_kind[6], 0u);
  timer.ResolveAll();
  gsr.set_gpu_timer(nullptr);
  const auto lines = timer.ReportLines();
  timer.Destroy();
  ASSERT_GE(lines.size(), 2u);
  const std::string& line = lines[1].second;
  const std::string sections = ", " + line.substr(line.find("): ") + 3);
  // "name t ms (count)" of one section, per frame with GS draws.
  auto count = [&](const std::string& name) {
    const size_t at = sections.find(", " + name + " ");
    if (at == std::string::npos) return std::string("not named");
    const size_t open = sections.find('(', at), close = sections.find(')', at);
    return sections.substr(open, close - open + 1);
  };
  EXPECT_EQ(count("anti-aliasing"), "(0.5)") << sections;  // one of the two frames
  // Each frame's one render pass: ended by the marker in the first frame, by
  // the end of the frame in the second.
  EXPECT_EQ(count("draws"), "(1.0)") << sections;
}

}  // namespace
}  // namespace gs_antialiasing_gpu_test
}  // namespace tavo::render::test
