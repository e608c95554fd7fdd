// The renderer on lavapipe under the test display, with validation on: test
// pictures through the native target, the output pass and the swapchain,
// swapchain re-creation, pipelines.bin, and the failure paths reached by
// replacing Vulkan entry points with failing ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "gpu_fixture.h"
#include "pipeline_cache.h"
#include "session_log.h"
#include "thread_starts.h"

namespace tavo::render::test {
namespace renderer_gpu_test {
namespace {

TEST_F(RendererGpuTest, TestPatternIsPresentedAndReadBackExactly) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(320, 240));
  ASSERT_EQ(renderer_->native_width(), 512);
  ASSERT_EQ(renderer_->native_height(), 448);
  // The picture arrives while frames are in flight.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(renderer_->DrawFrame());
  const auto pattern = GradientPattern(512, 448);
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer_->DrawFrame());

  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  ASSERT_EQ(pixels.size(), pattern.size());
  size_t mismatches = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t want = (i % 4 == 3) ? 255 : pattern[i];
    mismatches += pixels[i] != want;
  }
  EXPECT_EQ(mismatches, 0u);

  // Timestamps of the first frame were read when its slot came round again.
  EXPECT_GE(renderer_->gpu_timer().frames_resolved(), 1u);
  EXPECT_EQ(renderer_->stats().frames_presented, 5u);
  const int reports = CountLogLines("GPU time per frame (timestamps): ");
  renderer_->Shutdown();
  EXPECT_EQ(CountLogLines("GPU time per frame (timestamps): "), reports + 1);
}

TEST_F(RendererGpuTest, SwapchainFollowsResizeAndVsync) {
  CORVANEL_REQUIRE_DISPLAY();
  platform::PresentationSettings p;
  p.vsync = true;
  const int made_320 = CountLogLines("swapchain 320x240, ");
  ASSERT_TRUE(Open(320, 240, p));
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_EQ(renderer_->context().present_mode, VK_PRESENT_MODE_FIFO_KHR);
  const VkPipeline pipeline = renderer_->output_pipeline();
  const VkSwapchainKHR first = renderer_->context().swapchain;

  p.vsync = false;
  renderer_->ApplySettings(p);
  EXPECT_TRUE(renderer_->swapchain_out_of_date());
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_FALSE(renderer_->swapchain_out_of_date());
  EXPECT_NE(renderer_->context().swapchain, first);
  EXPECT_NE(renderer_->context().present_mode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(CountLogLines("swapchain 320x240, "), made_320 + 2);
  const int made_400 = CountLogLines("swapchain 400x300, ");

  ResizeWindow(400, 300);
  ASSERT_TRUE(renderer_->DrawFrame());
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_EQ(renderer_->context().swapchain_width, 400u);
  EXPECT_EQ(renderer_->context().swapchain_height, 300u);
  EXPECT_EQ(CountLogLines("swapchain 400x300, "), made_400 + 1);
  // The format stayed, so the output pipeline was kept.
  EXPECT_EQ(renderer_->output_pipeline(), pipeline);
}

// A stack overflow while pipelines are built ahead must still leave a crash
// report: the prebuild threads hold the crash handler's stack and are named.
TEST_F(RendererGpuTest, PipelinePrebuildThreadsHaveTheCrashHandlersStack) {
  CORVANEL_REQUIRE_DISPLAY();
  tavo::test::ThreadStartRecorder started;
  ASSERT_TRUE(Open(160, 120));
  renderer_->gs_renderer().WaitForPrebuildForTesting();
  const std::vector<std::string> threads = started.Started();
  const auto builders = std::count(threads.begin(), threads.end(), "shader builds (crash stack)");
  EXPECT_GE(builders, 1);
  EXPECT_EQ(static_cast<std::size_t>(builders), threads.size()) << ::testing::PrintToString(threads);
}

TEST_F(RendererGpuTest, PipelineCacheFileIsWrittenReloadedAndRejected) {
  CORVANEL_REQUIRE_DISPLAY();
  const auto cache = dir_ / "cache" / "pipelines.bin";
  std::filesystem::create_directories(cache.parent_path());
  ASSERT_TRUE(Open(160, 120, {}, cache));
  EXPECT_EQ(renderer_->pipeline_cache_bytes_loaded(), 0u);  // no file: no message, empty cache
  // The GS pipelines of the start-up list are all in the saved cache.
  renderer_->gs_renderer().WaitForPrebuildForTesting();
  renderer_->Shutdown();
  std::vector<uint8_t> saved;
  ASSERT_TRUE(ReadWholeFile(cache, saved));
  VkPhysicalDeviceProperties props{};

  // A second run loads it; it creates no new pipeline, so the file stays as is.
  auto reopen = [&]() {
    renderer_ = std::make_unique<Renderer>();
    std::string error;
    return renderer_->Init(window_, {}, false, cache, error);
  };
  ASSERT_TRUE(reopen());
  vkGetPhysicalDeviceProperties(renderer_->context().physical_device, &props);
  ASSERT_TRUE(CheckPipelineCacheHeader(saved.data(), saved.size(), props.vendorID, props.deviceID,
                                       props.pipelineCacheUUID));
  EXPECT_EQ(renderer_->pipeline_cache_bytes_loaded(), saved.size());
  const auto written = std::filesystem::last_write_time(cache);
  renderer_->Shutdown();
  EXPECT_EQ(std::filesystem::last_write_time(cache), written);
  EXPECT_FALSE(std::filesystem::exists(cache.string() + ".tmp"));

  struct Case {
    const char* name;
    size_t size;      // file size after the change
    size_t patch_at;  // SIZE_MAX: none
  } cases[] = {{"other vendor", saved.size(), 8}, {"other device", saved.size(), 12},
               {"other uuid", saved.size(), 20},  {"header version", saved.size(), 4},
               {"truncated", 31, SIZE_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = saved;
    if (c.patch_at != SIZE_MAX) bad[c.patch_at] ^= 0x5A;
    bad.resize(c.size);
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(cache, bad, error)) << error;
    const int before = CountLogLines("pipeline cache made for another GPU or driver: deleted, rebuilt this session");
    ASSERT_TRUE(reopen());
    EXPECT_FALSE(std::filesystem::exists(cache));  // deleted at load
    EXPECT_EQ(renderer_->pipeline_cache_bytes_loaded(), 0u);
    EXPECT_EQ(CountLogLines("pipeline cache made for another GPU or driver: deleted, rebuilt this session"),
              before + 1);
    renderer_->Shutdown();
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(ReadWholeFile(cache, rebuilt));  // and written anew at shutdown
    EXPECT_TRUE(CheckPipelineCacheHeader(rebuilt.data(), rebuilt.size(), props.vendorID, props.deviceID,
                                         props.pipelineCacheUUID));
  }
}

TEST_F(RendererGpuTest, GpuProfileKeepsToThePerFrameTimestampBudget) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  VulkanContext& ctx = renderer_->context();
  GpuTimer timer;
  timer.Init(&ctx, 1, true);
  ASSERT_TRUE(timer.available());  // lavapipe has timestamps

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.queueFamilyIndex = ctx.queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(ctx.device, &pci, nullptr, &pool), VK_SUCCESS);
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = pool;
  cai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateCommandBuffers(ctx.device, &cai, &cb), VK_SUCCESS);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  vkBeginCommandBuffer(cb, &bi);
  timer.BeginFrame(cb, 0);
  // 2046 marks fit after the frame-start stamp with room for the end stamp.
  for (int i = 0; i < 2100; ++i) timer.Mark(cb, kSectionDraws, 0x20, 3);
  timer.EndFrame(cb, kSectionOutputPass, true);
  vkEndCommandBuffer(cb);
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  ASSERT_EQ(vkQueueSubmit(ctx.queue, 1, &si, VK_NULL_HANDLE), VK_SUCCESS);
  vkQueueWaitIdle(ctx.queue);
  timer.ResolveAll();
  EXPECT_EQ(timer.frames_resolved(), 1u);
  const auto lines = timer.ReportLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].second.find("draws "), std::string::npos);
  EXPECT_NE(lines[1].second.find("(2046.0)"), std::string::npos) << lines[1].second;
  EXPECT_NE(lines[2].second.find("FBP 0x20 FBW 0 32-bit "), std::string::npos) << lines[2].second;
  EXPECT_NE(lines[2].second.find("(2046.0 passes, 6138.0 draws)"), std::string::npos) << lines[2].second;
  EXPECT_EQ(lines[3].second, "GPU profile: 54 section marks over the per-frame budget (counted in the next section)");
  timer.Destroy();
  vkDestroyCommandPool(ctx.device, pool, nullptr);
}

// ---- failure injection: volk's entry points replaced by failing ones ----

enum class InitFault { kCommandPool, kFence, kDescriptorPool, kDescriptorSet, kNativeImage, kStagingBuffer };
InitFault g_init_fault;

void InjectInitFault(VkDevice) {
  switch (g_init_fault) {
    case InitFault::kCommandPool:
      vkCreateCommandPool = [](VkDevice, const VkCommandPoolCreateInfo*, const VkAllocationCallbacks*,
                               VkCommandPool*) { return VK_ERROR_OUT_OF_HOST_MEMORY; };
      break;
    case InitFault::kFence:
      vkCreateFence = [](VkDevice, const VkFenceCreateInfo*, const VkAllocationCallbacks*, VkFence*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      };
      break;
    case InitFault::kDescriptorPool:
      vkCreateDescriptorPool = [](VkDevice, const VkDescriptorPoolCreateInfo*, const VkAllocationCallbacks*,
                                  VkDescriptorPool*) { return VK_ERROR_OUT_OF_HOST_MEMORY; };
      break;
    case InitFault::kDescriptorSet:
      vkAllocateDescriptorSets = [](VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      };
      break;
    case InitFault::kNativeImage:
      vkCreateImage = [](VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*, VkImage*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      };
      break;
    case InitFault::kStagingBuffer:
      vkCreateBuffer = [](VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*, VkBuffer*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      };
      break;
  }
}

TEST_F(RendererGpuTest, InitFailsWithAClearErrorWhenACreationFails) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(OpenWindow(160, 120));
  struct Case {
    InitFault fault;
    const char* error;
  } cases[] = {
      {InitFault::kCommandPool, "cannot create the command pool: VK_ERROR_OUT_OF_HOST_MEMORY"},
      {InitFault::kFence, "cannot create a frame fence: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {InitFault::kDescriptorPool, "cannot create the output pipeline: descriptor pool: VK_ERROR_OUT_OF_HOST_MEMORY"},
      {InitFault::kDescriptorSet, "cannot create the output pipeline: descriptor set: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {InitFault::kNativeImage, "cannot create the native render target: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {InitFault::kStagingBuffer, "cannot create a staging buffer: VK_ERROR_OUT_OF_DEVICE_MEMORY"},
  };
  SetDeviceLoadedHookForTesting(InjectInitFault);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    g_init_fault = c.fault;
    Renderer r;
    std::string error;
    EXPECT_FALSE(r.Init(window_, {}, false, {}, error));
    EXPECT_EQ(error, c.error);
    // The destructor releases what was made; validation reports any leak.
  }
}

// Runs `body` on another thread and fails the whole test program when it does
// not return in time (a hung render thread cannot be recovered).
template <typename F>
auto WithinSeconds(int seconds, F body) {
  auto future = std::async(std::launch::async, body);
  if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "the renderer did not return within %d s\n", seconds);
    _exit(1);
  }
  return future.get();
}

// Frame submits (the only ones with a fence) that reached the driver.
PFN_vkQueueSubmit g_real_submit;
int g_frame_submits = 0;
VkResult CountingSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* info, VkFence fence) {
  const VkResult r = g_real_submit(queue, count, info, fence);
  if (r == VK_SUCCESS && fence != VK_NULL_HANDLE) ++g_frame_submits;
  return r;
}

// Presents the frame (so its image goes back to the swapchain) and answers
// as for a surface that has just been lost.
PFN_vkQueuePresentKHR g_real_present;
VkResult PresentThenLoseTheSurface(VkQueue queue, const VkPresentInfoKHR* info) {
  g_real_present(queue, info);
  return VK_ERROR_SURFACE_LOST_KHR;
}

TEST_F(RendererGpuTest, FailedSubmitDoesNotHangTheNextFrames) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  const auto pattern = GradientPattern(512, 448);
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  g_real_submit = vkQueueSubmit;
  g_frame_submits = 0;
  vkQueueSubmit = CountingSubmit;
  ASSERT_TRUE(renderer_->DrawFrame());

  // Each failing call of the frame path in turn; the frame is dropped (never
  // submitted half-recorded) and the run goes on, except on a lost device or
  // surface.
  // This device's entry points (a run that repeats the case has another device).
  const PFN_vkEndCommandBuffer real_end = vkEndCommandBuffer;
  const PFN_vkBeginCommandBuffer real_begin = vkBeginCommandBuffer;
  const PFN_vkResetCommandBuffer real_reset = vkResetCommandBuffer;
  const PFN_vkWaitForFences real_wait = vkWaitForFences;
  const PFN_vkAcquireNextImageKHR real_acquire = vkAcquireNextImageKHR;
  g_real_present = vkQueuePresentKHR;
  struct Case {
    const char* line;
    void (*inject)();
    bool result;
    int submitted = 0;  // frames of the case that reached the driver
  } cases[] = {
      {"vkQueueSubmit: VK_ERROR_OUT_OF_HOST_MEMORY",
       [] { vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_OUT_OF_HOST_MEMORY; }; },
       true},
      {"vkEndCommandBuffer: VK_ERROR_OUT_OF_DEVICE_MEMORY",
       [] { vkEndCommandBuffer = [](VkCommandBuffer) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; }; }, true},
      {"vkEndCommandBuffer: VK_ERROR_DEVICE_LOST",
       [] { vkEndCommandBuffer = [](VkCommandBuffer) { return VK_ERROR_DEVICE_LOST; }; }, false},
      {"vkBeginCommandBuffer: VK_ERROR_OUT_OF_HOST_MEMORY",
       [] {
         vkBeginCommandBuffer = [](VkCommandBuffer, const VkCommandBufferBeginInfo*) {
           return VK_ERROR_OUT_OF_HOST_MEMORY;
         };
       },
       true},
      {"vkResetCommandBuffer: VK_ERROR_OUT_OF_DEVICE_MEMORY",
       [] {
         vkResetCommandBuffer = [](VkCommandBuffer, VkCommandBufferResetFlags) {
           return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         };
       },
       true},
      {"vkWaitForFences: VK_ERROR_OUT_OF_HOST_MEMORY",
       [] {
         vkWaitForFences = [](VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {
           return VK_ERROR_OUT_OF_HOST_MEMORY;
         };
       },
       true},
      // The window's display went away: no frame can be shown again.
      {"vkAcquireNextImageKHR: VK_ERROR_SURFACE_LOST_KHR",
       [] {
         vkAcquireNextImageKHR = [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
           return VK_ERROR_SURFACE_LOST_KHR;
         };
       },
       false},
      {"vkQueuePresentKHR: VK_ERROR_SURFACE_LOST_KHR", [] { vkQueuePresentKHR = PresentThenLoseTheSurface; }, false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = CountLogLines(c.line);
    const int submits = g_frame_submits;
    c.inject();
    EXPECT_EQ(renderer_->DrawFrame(), c.result);
    vkQueueSubmit = CountingSubmit;
    vkEndCommandBuffer = real_end;
    vkBeginCommandBuffer = real_begin;
    vkResetCommandBuffer = real_reset;
    vkWaitForFences = real_wait;
    vkAcquireNextImageKHR = real_acquire;
    vkQueuePresentKHR = g_real_present;
    EXPECT_EQ(g_frame_submits, submits + c.submitted);
    if (!c.result) {
      EXPECT_EQ(renderer_->frame_failure(), c.line);
    }
    // Logged once per run and result (once per failure for a lost device).
    EXPECT_GE(CountLogLines(c.line), 1);
    EXPECT_LE(CountLogLines(c.line) - before, 1);
    if (c.result) {
      EXPECT_TRUE(renderer_->swapchain_out_of_date());
    }

    const bool all = WithinSeconds(60, [&] {
      bool ok = true;
      for (int i = 0; i < 4; ++i) ok = renderer_->DrawFrame() && ok;
      return ok;
    });
    EXPECT_TRUE(all);
  }
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  EXPECT_EQ(pixels[4 * 1000], pattern[4 * 1000]);
  vkQueueSubmit = g_real_submit;
  // Only frames that were submitted are timed: a dropped frame's timestamps
  // never ran and are not read.
  renderer_->Shutdown();
  EXPECT_EQ(renderer_->gpu_timer().frames_resolved(), static_cast<uint64_t>(g_frame_submits));
}

TEST_F(RendererGpuTest, FailedNativeTargetResizeKeepsTheOldTarget) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  const auto pattern = GradientPattern(512, 448);
  std::string error;
  ASSERT_TRUE(renderer_->UploadNativeTarget(pattern, error)) << error;
  const VkImage before = renderer_->native_image();

  const PFN_vkCreateImage real = vkCreateImage;
  vkCreateImage = [](VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*, VkImage*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  };
  const int errors = CountLogLines("cannot create the native render target: VK_ERROR_OUT_OF_DEVICE_MEMORY");
  EXPECT_FALSE(renderer_->ResizeNativeTarget(640, 448));
  vkCreateImage = real;
  EXPECT_EQ(CountLogLines("cannot create the native render target: VK_ERROR_OUT_OF_DEVICE_MEMORY"), errors + 1);
  EXPECT_EQ(renderer_->native_image(), before);
  EXPECT_EQ(renderer_->native_width(), 512);

  // Frames go on with the old target, and it still holds the picture.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer_->DrawFrame());
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  ASSERT_EQ(w, 512);
  for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], pattern[i]) << i;

  // A later size succeeds and replaces it with a black target.
  MarkLog();
  ASSERT_TRUE(renderer_->ResizeNativeTarget(320, 224));
  EXPECT_EQ(renderer_->native_width(), 320);
  EXPECT_EQ(CountLogLinesSinceMark("native image 320x224"), 1);
  ASSERT_TRUE(renderer_->DrawFrame());
  ASSERT_TRUE(renderer_->ReadbackNativeTarget(pixels, w, h));
  ASSERT_EQ(pixels.size(), 320u * 224 * 4);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3], 255);
}

// The main loop reads the render size while the render thread changes it: it reads the published value, which
// always belongs to one native target and follows Init, ApplySettings and DrawFrame.
TEST_F(RendererGpuTest, PublishedRenderSizeIsReadWhileTheRenderThreadDraws) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  EXPECT_EQ(renderer_->published_render_size(), (RenderSize{512, 448, 1}));
  std::atomic<bool> done{false};
  std::thread render_thread([&] {
    platform::PresentationSettings p = renderer_->presentation();
    for (int round = 0; round < 3; ++round) {
      for (const int scale : {2, 3, 1}) {
        p.internal_scale = scale;
        renderer_->ApplySettings(p);
        if (!renderer_->ResizeNativeTarget(512, 448)) break;
        if (!renderer_->DrawFrame()) break;
      }
    }
    p.internal_scale = 2;
    renderer_->ApplySettings(p);
    done = true;
  });
  int reads = 0, torn = 0;
  while (!done) {
    const RenderSize size = renderer_->published_render_size();
    ++reads;
    if (size.width * 448 != size.height * 512 || size.width / 512 < 1 || size.width / 512 > 3 ||
        size.internal_scale < 1 || size.internal_scale > 3)
      ++torn;
  }
  render_thread.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
  // After the last frame's 512 x 448 target (scale 1), a scale change shows at once, the target at the next frame.
  EXPECT_EQ(renderer_->published_render_size(), (RenderSize{512, 448, 2}));
  ASSERT_TRUE(renderer_->ResizeNativeTarget(320, 224));
  ASSERT_TRUE(renderer_->DrawFrame());
  EXPECT_EQ(renderer_->published_render_size(), (RenderSize{640, 448, 2}));
}

TEST_F(RendererGpuTest, PersistentAcquireOrPresentErrorLogsOnceAndEndsAsDeviceLoss) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(160, 120));
  ASSERT_TRUE(renderer_->DrawFrame());
  static PFN_vkQueuePresentKHR real_present;
  real_present = vkQueuePresentKHR;
  const PFN_vkAcquireNextImageKHR real_acquire = vkAcquireNextImageKHR;
  struct Case {
    const char* line;
    void (*inject)();
  } cases[] = {
      // (A lost surface is no such error: it ends the run at once.)
      {"vkAcquireNextImageKHR: VK_ERROR_OUT_OF_DEVICE_MEMORY",
       [] {
         vkAcquireNextImageKHR = [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
           return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         };
       }},
      {"vkQueuePresentKHR: VK_ERROR_(other)",
       [] {
         // The picture is presented, but the call reports a failure.
         vkQueuePresentKHR = [](VkQueue q, const VkPresentInfoKHR* info) {
           real_present(q, info);
           return VK_ERROR_FRAGMENTED_POOL;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int giving_up = CountLogLines("giving up as on a lost GPU");
    c.inject();
    int frames = 0;
    while (frames < 100 && renderer_->DrawFrame()) ++frames;
    vkAcquireNextImageKHR = real_acquire;
    vkQueuePresentKHR = real_present;
    EXPECT_EQ(frames, kMaxConsecutiveFrameErrors - 1);
    // One line for the call and result, and the final line that names them again.
    EXPECT_EQ(CountLogLines(c.line), 2);
    EXPECT_EQ(CountLogLines("giving up as on a lost GPU"), giving_up + 1);
    EXPECT_EQ(CountLogLines(std::to_string(kMaxConsecutiveFrameErrors) + " frames in a row failed, the last with " +
                            c.line + "; giving up as on a lost GPU"),
              1);
    EXPECT_EQ(renderer_->frame_failure(), c.line);
    // The swapchain is re-created and frames work again.
    EXPECT_TRUE(renderer_->DrawFrame());
    EXPECT_TRUE(renderer_->DrawFrame());
    EXPECT_FALSE(renderer_->swapchain_out_of_date());
  }
}

}  // namespace
}  // namespace renderer_gpu_test
}  // namespace tavo::render::test
