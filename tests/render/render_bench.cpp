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

  ~Session() {
    if (renderer) {
      vkDeviceWaitIdle(renderer->context().device);
      renderer->Shutdown();
    }
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
  }
};

void RunFrames(benchmark::State& state) {
  Session s;
  if (!s.Open(static_cast<int>(state.range(0)), state)) return;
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

void BM_EmptyFrame(benchmark::State& state) { RunFrames(state); }

// items_per_second = presented frames per second (wall clock); the CPU column
// is the calling (render) thread's CPU time per frame.
BENCHMARK(BM_EmptyFrame)->Arg(1)->Arg(3)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
