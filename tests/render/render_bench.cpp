// Presented frames per second of the renderer on the test display, and the
// render thread's CPU time per frame: an empty frame (the output pass only) and
// a frame that first copies a picture into the native render target, at
// internal scale 1 and 3. V-sync off. Built with the tests, not run by ctest:
//   xvfb-run -a build/tests/render_bench
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "renderer.h"
#include "vk_mem_alloc.h"

namespace tavo::render {
namespace {

// Wall time spent inside acquire and present, which block on the window
// system rather than use the render thread's CPU.
PFN_vkQueuePresentKHR g_present = nullptr;
PFN_vkAcquireNextImageKHR g_acquire = nullptr;
double g_present_ms = 0.0, g_acquire_ms = 0.0;

double Ms(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void TimeWindowSystemCalls() {
  g_present = vkQueuePresentKHR;
  g_acquire = vkAcquireNextImageKHR;
  g_present_ms = g_acquire_ms = 0.0;
  vkQueuePresentKHR = [](VkQueue q, const VkPresentInfoKHR* info) {
    const auto t = std::chrono::steady_clock::now();
    VkResult r = g_present(q, info);
    g_present_ms += Ms(t);
    return r;
  };
  vkAcquireNextImageKHR = [](VkDevice d, VkSwapchainKHR sc, uint64_t timeout, VkSemaphore sem, VkFence f,
                             uint32_t* index) {
    const auto t = std::chrono::steady_clock::now();
    VkResult r = g_acquire(d, sc, timeout, sem, f, index);
    g_acquire_ms += Ms(t);
    return r;
  };
}

struct Session {
  SDL_Window* window = nullptr;
  std::unique_ptr<Renderer> renderer;
  VkImage source = VK_NULL_HANDLE;
  VmaAllocation source_allocation = nullptr;

  bool Open(int scale, benchmark::State& state) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    window = SDL_CreateWindow("render bench", 1024, 768, SDL_WINDOW_VULKAN);
    if (!window) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    SDL_SyncWindow(window);
    renderer = std::make_unique<Renderer>();
    platform::PresentationSettings p;
    p.vsync = false;
    p.internal_scale = scale;
    std::string error;
    if (!renderer->Init(window, p, false, {}, error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    return true;
  }

  // A picture of the native target's size that every frame copies in, as the
  // GS back end's present copy does.
  bool MakeSource(benchmark::State& state) {
    const int w = renderer->native_width(), h = renderer->native_height();
    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = VK_FORMAT_R8G8B8A8_UNORM;
    ici.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    ici.mipLevels = 1;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VmaAllocationCreateInfo aci{};
    aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(renderer->context().allocator, &ici, &aci, &source, &source_allocation, nullptr) !=
        VK_SUCCESS) {
      state.SkipWithError("cannot create the source picture");
      return false;
    }
    // Fill it once through the native target: upload there, copy across.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
    std::string error;
    if (!renderer->UploadNativeTarget(pixels, error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    first_copy = true;
    renderer->set_display_copy([this](VkCommandBuffer cb, VkImage native, int32_t width, int32_t height) {
      Record(cb, native, width, height);
      return true;
    });
    return true;
  }

  void Record(VkCommandBuffer cb, VkImage native, int32_t w, int32_t h) {
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    const auto kTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const auto kFragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if (first_copy) {
      // native -> source once, so the source holds the uploaded picture.
      ImageBarrier(cb, source, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kTransfer, kTransfer, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
      ImageBarrier(cb, native, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kFragment, kTransfer, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
      vkCmdCopyImage(cb, native, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &region);
      ImageBarrier(cb, source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kTransfer, kTransfer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
      ImageBarrier(cb, native, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kTransfer, kFragment, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT);
      first_copy = false;
    }
    ImageBarrier(cb, native, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kFragment, kTransfer, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    vkCmdCopyImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, native, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &region);
    ImageBarrier(cb, native, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kTransfer, kFragment, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
  }

  ~Session() {
    if (renderer) {
      vkDeviceWaitIdle(renderer->context().device);
      if (source) vmaDestroyImage(renderer->context().allocator, source, source_allocation);
      renderer->Shutdown();
    }
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
  }

  bool first_copy = false;
};

void RunFrames(benchmark::State& state, bool copy) {
  Session s;
  if (!s.Open(static_cast<int>(state.range(0)), state)) return;
  if (copy && !s.MakeSource(state)) return;
  for (int i = 0; i < 5; ++i) s.renderer->DrawFrame();  // warm-up
  TimeWindowSystemCalls();
  for (auto _ : state) {
    if (!s.renderer->DrawFrame()) {
      state.SkipWithError("DrawFrame failed");
      break;
    }
  }
  vkDeviceWaitIdle(s.renderer->context().device);
  state.SetItemsProcessed(state.iterations());
  const RendererStats& stats = s.renderer->stats();
  state.counters["native_w"] = s.renderer->native_width();
  state.counters["native_h"] = s.renderer->native_height();
  vkQueuePresentKHR = g_present;
  vkAcquireNextImageKHR = g_acquire;
  state.counters["present_ms"] = g_present_ms / static_cast<double>(state.iterations());
  state.counters["acquire_ms"] = g_acquire_ms / static_cast<double>(state.iterations());
  state.counters["fence_wait_ms"] = stats.total_fence_wait_ms / static_cast<double>(stats.frames_presented);
}

void BM_EmptyFrame(benchmark::State& state) { RunFrames(state, false); }
void BM_NativeTargetCopy(benchmark::State& state) { RunFrames(state, true); }

// items_per_second = presented frames per second (wall clock); the CPU column
// is the calling (render) thread's CPU time per frame.
BENCHMARK(BM_EmptyFrame)->Arg(1)->Arg(3)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeTargetCopy)->Arg(1)->Arg(3)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
