// The render thread's frame job on a real renderer (lavapipe under Xvfb):
// screenshots and their names, dumps, and the way ticks and interpolation
// records reach the renderer. The step-capture files need no GPU.
#include "frame_job_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "../render/gpu_fixture.h"
#include "frame_interpolator.h"
#include "gif_builder.h"
#include "png_reader.h"
#include "session_log.h"
#include "temp_dir.h"
#include "vu1_frame_builder.h"

namespace tavo::platform {
namespace frame_job_test {
namespace {

int CountLog(const std::string& text) {
  int n = 0;
  for (const std::string& line : RecentLogLines(kLogRingLines)) n += line.find(text) != std::string::npos;
  return n;
}

using Png = tavo::test::PngImage;
using tavo::test::ReadPng;

TEST(StepCapture, WritesPairsLittleEndianAndGifBytesAndLogsTheCounts) {
  tavo::test::TempDir dir("corvanel-capture");
  Paths paths;
  paths.root = dir.path();
  std::vector<std::uint32_t> pairs;
  for (std::uint32_t i = 0; i < 10; ++i) {
    pairs.push_back(0x00100000 + 4 * i);
    pairs.push_back(0xA0B0C000 + i);
  }
  const std::vector<std::uint8_t> gif = {1, 2, 3, 4, 5};
  const int before = CountLog("step capture at vblank 1234567: 10 VIF1 words, 5 GIF bytes");
  WriteStepCapture(paths, 1234567, pairs, gif);
  const auto vif1 = tavo::test::ReadFileBytes(dir / "dumps" / "vif1_1234567.bin");
  ASSERT_EQ(vif1.size(), 80u);
  EXPECT_EQ(vif1[0], 0x00);
  EXPECT_EQ(vif1[2], 0x10);
  EXPECT_EQ(vif1[4], 0x00);
  EXPECT_EQ(vif1[7], 0xA0);
  EXPECT_EQ(vif1[76], 0x09);
  EXPECT_EQ(tavo::test::ReadFileBytes(dir / "dumps" / "gif_1234567.bin"), gif);
  EXPECT_EQ(CountLog("step capture at vblank 1234567: 10 VIF1 words, 5 GIF bytes"), before + 1);

  // A capture whose files cannot be written still logs its line.
  Paths blocked;
  blocked.root = dir / "dumps" / "gif_1234567.bin";
  WriteStepCapture(blocked, 42, pairs, gif);
  EXPECT_GE(CountLog("step capture at vblank 42: 10 VIF1 words, 5 GIF bytes"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "dumps" / "vif1_000042.bin"));
}

// Frames of one volume-program call through the real VIF1 emulation: the
// call sits at x = `x` and is keyed by `header`.
void VolumeFrame(tavo::test::Vu1FrameBuilder& frame, float x, std::uint32_t header = 0x00500000) {
  tavo::test::VolumeConstants(frame);
  frame.Filler(2);
  frame.Mark();
  frame.Call(tavo::test::VolumeBuffer(tavo::test::VuMatrix::Translation(x, 0), 3), header);
  frame.Filler(2);
  frame.Mark();
}

void Capture(render::FrameInterpolator& interpolator, tavo::test::Vu1FrameBuilder& frame) {
  render::gs::Vu1CallCapture copy = frame.capture();
  interpolator.Capture(frame.gif(), frame.marks(), copy);
}

class FrameJobGpuTest : public render::test::RendererGpuTest {
 protected:
  bool Start(const PresentationSettings& p) {
    if (!Open(320, 240, p)) return false;
    paths_.root = dir_.path() / "user";
    context_.renderer = renderer_.get();
    context_.interpolator = interpolator_.get();
    context_.paths = &paths_;
    context_.command_line = &command_line_;
    SetFrameJobContext(&context_);
    return true;
  }
  void TearDown() override {
    SetFrameJobContext(nullptr);
    RendererGpuTest::TearDown();
  }
  static render::TickOutput Tick(int lists) {
    render::TickOutput t;
    for (int i = 0; i < lists; ++i) {
      t.packet_lists.emplace_back(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(i + 1)));
      t.mark_lists.emplace_back();
    }
    return t;
  }

  Paths paths_;
  CommandLine command_line_;
  std::unique_ptr<render::FrameInterpolator> interpolator_ = std::make_unique<render::FrameInterpolator>(0);
  FrameJobContext context_;
};

TEST_F(FrameJobGpuTest, ScreenshotAtScaleOneWritesOnlyTheNativePng) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  const auto pattern = render::test::GradientPattern(renderer_->native_width(), renderer_->native_height());
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  command_line_.dump_vram = true;
  renderer_->gs_state().LocalMemory().WritePixel(0, 0, 1, 3, 2, 0xDEADBEEF);  // PSMCT32 pixel
  render::FrameJob job;
  job.screenshot = true;
  job.frame_number = 42;
  EXPECT_TRUE(ExecuteFrameJob(job));
  EXPECT_FALSE(job.gpu_lost);
  const Png png = ReadPng(paths_.root / "screenshots" / "native_000042.png");
  ASSERT_EQ(png.width, 512u);
  ASSERT_EQ(png.height, 448u);
  for (std::size_t i = 0; i < pattern.size(); i += 4) {
    ASSERT_EQ(std::memcmp(&png.rgba[i], &pattern[i], 3), 0) << "pixel " << i / 4;
    ASSERT_EQ(png.rgba[i + 3], 255);
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(paths_.root / "screenshots")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no internal picture at scale 1 and no movie picture at movie factor 1
  // The GS emulation's local memory, byte for byte.
  const auto vram = tavo::test::ReadFileBytes(paths_.root / "dumps" / "vram_000042.bin");
  ASSERT_EQ(vram.size(), 4194304u);
  EXPECT_EQ(std::memcmp(vram.data(), renderer_->gs_state().LocalMemory().Bytes(), vram.size()), 0);
  EXPECT_NE(std::count(vram.begin(), vram.end(), 0xEF), 0);
}

TEST_F(FrameJobGpuTest, ScreenshotAtScaleTwoWritesInternalAndReducedNativePictures) {
  CORVANEL_REQUIRE_DISPLAY();
  PresentationSettings p;
  p.internal_scale = 2;
  ASSERT_TRUE(Start(p));
  const int w = renderer_->native_width(), h = renderer_->native_height();
  ASSERT_EQ(w, 1024);
  const auto pattern = render::test::GradientPattern(w, h);
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  render::FrameJob job;
  job.screenshot = true;
  job.frame_number = 1234567;
  EXPECT_TRUE(ExecuteFrameJob(job));
  const Png internal = ReadPng(paths_.root / "screenshots" / "internal_x2_1234567.png");
  const Png native = ReadPng(paths_.root / "screenshots" / "native_1234567.png");
  ASSERT_EQ(internal.width, 1024u);
  ASSERT_EQ(internal.height, 896u);
  ASSERT_EQ(native.width, 512u);
  ASSERT_EQ(native.height, 448u);
  // Native pixel (x, y) is the rounded mean of the internal 2 x 2 block.
  for (int y = 0; y < 448; y += 37) {
    for (int x = 0; x < 512; x += 29) {
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int b = 0; b < 4; ++b) sum += pattern[((2 * y + b / 2) * w + 2 * x + b % 2) * 4 + c];
        ASSERT_EQ(native.rgba[(y * 512 + x) * 4 + c], (sum + 2) / 4) << x << "," << y << " c" << c;
      }
    }
  }
}

TEST_F(FrameJobGpuTest, UnwritableScreenshotIsLoggedAndTheFrameStillDrawn) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  std::filesystem::create_directories(paths_.root);
  tavo::test::WriteFileText(paths_.root / "screenshots", "a file where the folder should be");
  const int before = CountLog("cannot write the screenshot native_000007");
  render::FrameJob job;
  job.screenshot = true;
  job.frame_number = 7;
  EXPECT_TRUE(ExecuteFrameJob(job));
  EXPECT_EQ(CountLog("cannot write the screenshot native_000007"), before + 1);
}

// A frame the renderer gives up on marks the job, with the failing call and result for the report.
TEST_F(FrameJobGpuTest, LostDeviceMarksTheJobWithTheFailingCall) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  const PFN_vkWaitForFences real_wait = vkWaitForFences;
  vkWaitForFences = [](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) { return VK_ERROR_DEVICE_LOST; };
  render::FrameJob job;
  const bool ok = ExecuteFrameJob(job);
  vkWaitForFences = real_wait;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(job.gpu_lost);
  EXPECT_EQ(job.gpu_lost_reason, "vkWaitForFences: VK_ERROR_DEVICE_LOST");
}

TEST_F(FrameJobGpuTest, TicksAndInterpolationRecordsReachTheRendererInOrder) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  // The interpolator holds `seeded` frames before the job (the call at x = 0,
  // under another key when the seed does not pair); the job's newest list
  // and last record are the frame with the call at x = 32.
  struct Case {
    const char* name;
    int lists;                // GIF lists of the newest tick
    std::size_t records;      // interpolation records
    int ticks_run;
    int seeded;
    bool seed_pairs;
    std::uint64_t counter;    // the interpolator's capture counter afterwards
    std::size_t lists_left;   // lists fed of the newest tick (the rest replaced by the in-between stream)
    std::uint64_t interpolated;
    bool screenshot;          // the job takes a screenshot
    bool interpolation_on = true;
  } cases[] = {
      {"mismatched records reset", 3, 2, 1, 1, true, 2, 3, 0, false},
      {"one list with two records resets", 1, 2, 1, 1, true, 2, 1, 0, false},
      {"one list is captured and blended", 1, 1, 1, 1, true, 2, 0, 1, false},
      {"built in-between stream", 2, 2, 1, 1, true, 2, 1, 1, false},
      {"no matching call presents the plain frame", 2, 2, 1, 1, false, 2, 2, 0, false},
      {"a first frame has nothing to blend with", 2, 2, 1, 0, true, 1, 2, 0, false},
      {"two ticks show their own output", 2, 2, 2, 1, true, 2, 2, 0, false},
      {"empty job still builds", 0, 0, 0, 2, true, 2, 0, 1, false},
      // Without packet lists there is nothing to capture and no count to
      // check a record against: the interpolator builds from what it holds.
      {"a tick without lists builds whatever records came", 0, 1, 0, 2, true, 2, 0, 1, false},
      {"interpolation off leaves the interpolator alone", 2, 2, 1, 1, true, 1, 2, 0, false, false},
      // The picture of a screenshot is its vblank's tick, not a blend whose
      // factor depends on host timing; the tick is still captured.
      {"a screenshot shows its own tick", 2, 2, 1, 1, true, 2, 2, 0, true},
  };
  tavo::test::Vu1FrameBuilder seed, other_seed, newest, blended;
  VolumeFrame(seed, 0);
  VolumeFrame(other_seed, 0, 0x00600000);
  VolumeFrame(newest, 32);
  VolumeFrame(blended, 8);  // a quarter of the way
  std::uint32_t newest_draws = 0;
  for (const Case& c : cases) {
    interpolator_ = std::make_unique<render::FrameInterpolator>(0);
    context_.interpolator = interpolator_.get();
    context_.interpolated_frames = 0;
    context_.interpolation_build_ms = 0.0;
    context_.interpolated_stream.clear();
    if (c.seeded >= 1) Capture(*interpolator_, c.seed_pairs ? seed : other_seed);
    if (c.seeded >= 2) Capture(*interpolator_, newest);
    render::FrameJob job;
    job.interpolate = c.interpolation_on;
    job.tick_count = c.ticks_run;
    job.interpolation_factor = 0.25;
    job.screenshot = c.screenshot;
    if (c.lists > 0) {
      job.ticks.push_back(Tick(1));
      job.ticks.push_back(Tick(c.lists));
      job.ticks.back().packet_lists.back() = newest.gif();
      job.ticks.back().mark_lists.back() = newest.marks();
    }
    job.interpolation_records.resize(c.records);
    if (c.records > 0) job.interpolation_records.back() = newest.capture();
    const auto& stats = renderer_->stats();
    const std::uint64_t blended_before = stats.blended_processed + stats.blended_reused;
    EXPECT_TRUE(ExecuteFrameJob(job)) << c.name;
    EXPECT_EQ(interpolator_->capture_counter(), c.counter) << c.name;
    // The renderer is handed an in-between stream only when one was built.
    EXPECT_EQ(stats.blended_processed + stats.blended_reused - blended_before, c.interpolated) << c.name;
    // The newest frame is drawn once: its real list or the blended one in
    // its place, never both.
    if (!newest_draws) newest_draws = stats.draws.draw_calls;
    EXPECT_NE(newest_draws, 0u);
    EXPECT_EQ(stats.draws.draw_calls, newest_draws) << c.name;
    EXPECT_EQ(context_.interpolated_frames, c.interpolated) << c.name;
    if (c.interpolated) {
      EXPECT_EQ(context_.interpolated_stream, blended.gif()) << c.name;
    } else {
      // The build time is that of blended frames only.
      EXPECT_EQ(context_.interpolation_build_ms, 0.0) << c.name;
    }
    // Every list handed to the renderer comes back as a spare buffer (at most 4).
    const std::size_t handed = (c.lists > 0 ? 1 : 0) + c.lists_left + (c.lists_left < std::size_t(c.lists) ? 1 : 0);
    EXPECT_EQ(job.spare_buffers.size(), std::min<std::size_t>(handed, 4)) << c.name;
    for (const auto& b : job.spare_buffers) EXPECT_TRUE(b.empty()) << c.name;
    ASSERT_FALSE(job.ticks.empty()) << c.name;  // an empty job gets its newest tick
    for (const auto& r : job.interpolation_records) EXPECT_TRUE(r.calls.empty() && r.words.empty()) << c.name;
  }
}

TEST_F(FrameJobGpuTest, InterpolationSwitchResetsAndPresentationIsAppliedFirst) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  render::FrameJob job;
  job.interpolation_changed = true;
  PresentationSettings p;
  p.internal_scale = 3;
  job.presentation = p;
  job.aspect_x = 16;
  job.aspect_y = 9;
  EXPECT_TRUE(ExecuteFrameJob(job));
  EXPECT_EQ(interpolator_->capture_counter(), 1u);  // the reset
  EXPECT_EQ(renderer_->internal_scale(), 3);
  EXPECT_EQ(renderer_->aspect_numerator(), 16);
  EXPECT_EQ(renderer_->aspect_denominator(), 9);
}

// One tick's GIF list over two frame buffers 512 x 448: the one at FBP 0x70
// drawn in `background` with a green 64 x 64 square at (x, y), the one at
// FBP 0 red. DISPFB names 0x70.
render::TickOutput SquareTick(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
  using namespace tavo::test;
  namespace gs = render::gs;
  GifBuilder gif;
  gif.SetRegisters({{gs::kRegPrmodecont, 1},
                    {gs::kRegScissor1, GsScissor(0, 511, 0, 447)},
                    {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                    {gs::kRegFrame1, GsFrame(0, 8, 0)},
                    {gs::kRegPrim, GsPrim(6)},
                    {gs::kRegRgbaq, GsRgbaq(255, 0, 0, 128)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegXyz2, GsXyz(512 * 16, 448 * 16, 0)},
                    {gs::kRegFrame1, GsFrame(0x70, 8, 0)},
                    {gs::kRegRgbaq, GsRgbaq(r, g, b, 128)},
                    {gs::kRegXyz2, GsXyz(0, 0, 0)},
                    {gs::kRegXyz2, GsXyz(512 * 16, 448 * 16, 0)},
                    {gs::kRegRgbaq, GsRgbaq(0, 255, 0, 128)},
                    {gs::kRegXyz2, GsXyz(x * 16, y * 16, 0)},
                    {gs::kRegXyz2, GsXyz((x + 64) * 16, (y + 64) * 16, 0)}});
  render::TickOutput tick;
  tick.packet_lists.push_back(gif.bytes());
  tick.mark_lists.emplace_back();
  return tick;
}

constexpr std::uint64_t kShownFrameBuffer = 0x70 | 8 << 9;

// A job whose one tick draws a square on the displayed frame buffer.
render::FrameJob SquareJob(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
  render::FrameJob job;
  job.ticks.push_back(SquareTick(r, g, b, x, y));
  job.dispfb = kShownFrameBuffer;
  return job;
}

// The same with a screenshot asked for as the given vblank.
render::FrameJob SquareShot(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y, std::uint64_t vblank) {
  render::FrameJob job = SquareJob(r, g, b, x, y);
  job.screenshot = true;
  job.frame_number = vblank;
  return job;
}

std::uint32_t RgbAt(const std::uint8_t* rgba, int width, int x, int y) {
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

TEST_F(FrameJobGpuTest, PacketListsOfTheJobReachTheNativeTargetAsTheFrameBufferDispfbNames) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  render::FrameJob job = SquareJob(0, 0, 255, 100, 50);
  EXPECT_TRUE(ExecuteFrameJob(job));
  EXPECT_FALSE(job.gpu_lost);
  std::vector<std::uint8_t> pixels;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  EXPECT_EQ(RgbAt(pixels.data(), w, 10, 10), 0x0000FFu);
  EXPECT_EQ(RgbAt(pixels.data(), w, 100, 50), 0x00FF00u);
  EXPECT_EQ(RgbAt(pixels.data(), w, 163, 113), 0x00FF00u);
  EXPECT_EQ(RgbAt(pixels.data(), w, 164, 113), 0x0000FFu);
  EXPECT_EQ(RgbAt(pixels.data(), w, 511, 447), 0x0000FFu);
}

// The screenshot of a job is the picture of that job's own ticks, not the
// frame the previous job left on screen: which earlier vblank that was
// depends on how the main loop split its passes.
TEST_F(FrameJobGpuTest, ScreenshotShowsTheFrameOfItsOwnJob) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Start({}));
  render::FrameJob earlier = SquareJob(255, 255, 0, 300, 300);
  ASSERT_TRUE(ExecuteFrameJob(earlier));
  EXPECT_FALSE(std::filesystem::exists(paths_.root / "screenshots")) << "a job that asks for none writes none";
  render::FrameJob shot = SquareShot(0, 0, 255, 100, 50, 600);
  ASSERT_TRUE(ExecuteFrameJob(shot));
  const Png png = ReadPng(paths_.root / "screenshots" / "native_000600.png");
  ASSERT_EQ(png.width, 512u);
  ASSERT_EQ(png.height, 448u);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 10, 10), 0x0000FFu);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 100, 50), 0x00FF00u);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 164, 113), 0x0000FFu);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 320, 320), 0x0000FFu);
}

// A frame the renderer skips without giving up (an out-of-date swapchain, a
// failed wait or submit it retries next frame) leaves the native target with
// the previous job's picture: writing that under this job's vblank would pass
// an older frame off as the one asked for, so no screenshot is written.
TEST_F(FrameJobGpuTest, ScreenshotOfAFrameNotDrawnIsSkippedNotTakenFromTheOlderPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    void (*install)();
    void (*restore)();
  };
  static PFN_vkAcquireNextImageKHR real_acquire;
  static PFN_vkWaitForFences real_wait;
  static PFN_vkQueueSubmit real_submit;
  const Case cases[] = {
      {"acquire out of date",
       [] {
         vkAcquireNextImageKHR = [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
           return VK_ERROR_OUT_OF_DATE_KHR;
         };
       },
       [] { vkAcquireNextImageKHR = real_acquire; }},
      {"fence wait timed out",
       [] { vkWaitForFences = [](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) { return VK_TIMEOUT; }; },
       [] { vkWaitForFences = real_wait; }},
      {"submit failed",
       [] {
         vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_OUT_OF_HOST_MEMORY; };
       },
       [] { vkQueueSubmit = real_submit; }},
  };
  ASSERT_TRUE(Start({}));
  // The device's entry points exist only once the renderer is open.
  real_acquire = vkAcquireNextImageKHR;
  real_wait = vkWaitForFences;
  real_submit = vkQueueSubmit;
  std::uint64_t number = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render::FrameJob earlier = SquareJob(255, 255, 0, 300, 300);
    ASSERT_TRUE(ExecuteFrameJob(earlier));
    render::FrameJob shot = SquareShot(0, 0, 255, 100, 50, ++number);
    char native[32];
    std::snprintf(native, sizeof native, "native_%06llu", static_cast<unsigned long long>(number));
    const std::string line = std::string("screenshot ") + native + " skipped: its frame was not drawn";
    const int before = CountLog(line);
    c.install();
    const bool ok = ExecuteFrameJob(shot);
    c.restore();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(shot.gpu_lost);
    EXPECT_FALSE(std::filesystem::exists(paths_.root / "screenshots" / (std::string(native) + ".png")));
    EXPECT_EQ(CountLog(line), before + 1);
  }
  // The renderer recovers: the next screenshot is of its own frame again.
  render::FrameJob shot = SquareShot(0, 0, 255, 100, 50, 800);
  ASSERT_TRUE(ExecuteFrameJob(shot));
  const Png png = ReadPng(paths_.root / "screenshots" / "native_000800.png");
  ASSERT_EQ(png.width, 512u);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 10, 10), 0x0000FFu);
  EXPECT_EQ(RgbAt(png.rgba.data(), 512, 100, 50), 0x00FF00u);
}

}  // namespace
}  // namespace frame_job_test
}  // namespace tavo::platform
