// GPU time of the movie upscaler to a 1280 x 960 picture, measured with
// timestamps around its recorded commands (the frame's upload into the source
// image and the upscaling passes): 320 x 240 at factor 4 (two passes) and
// 640 x 480 at factor 2 (one pass). For comparison, a plain bilinear blit of
// a 640 x 480 image to 1280 x 960. Only the ratios mean something on a
// software driver. Built with the tests, not run by ctest:
//   xvfb-run -a build/tests/movie_upscaler_bench
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie_upscaler.h"
#include "renderer.h"
#include "vk_mem_alloc.h"

namespace tavo::render {
namespace {

// Measures GPU time by recording commands between two timestamp queries and running them to
// completion. GpuHarness opens a window and a Renderer, borrows that renderer's device and queue,
// and adds one command buffer and one pair of queries, which each Time call reuses. A benchmark
// calls Open first, makes its own resources, does one unmeasured run and then reports every later
// run through SetIterationTime. The harness is declared first in each benchmark, so its destructor
// shuts the renderer down after the benchmark's own objects are gone.
struct GpuHarness {
  SDL_Window* window = nullptr;
  std::unique_ptr<Renderer> renderer;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkQueryPool queries = VK_NULL_HANDLE;
  // Nanoseconds per timestamp tick; Open replaces it with the device's own value.
  double period_ns = 1.0;

  // The handles start out null, so after a failure at any step the destructor destroys just what
  // was made.
  bool Open(benchmark::State& state) {
    // The library may run a benchmark function several times in one process, each with a new
    // harness, so SDL may already be up.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    window = SDL_CreateWindow("movie upscaler bench", 320, 240, SDL_WINDOW_VULKAN);
    if (!window) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    renderer = std::make_unique<Renderer>();
    std::string error;
    if (!renderer->Init(window, {}, false, {}, error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    VulkanContext& vk = renderer->context();
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(vk.physical_device, &props);
    period_ns = props.limits.timestampPeriod;
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Time records the same command buffer again and again; without this flag vkBeginCommandBuffer
    // could not reset it implicitly.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vk.queue_family;
    if (vkCreateCommandPool(vk.device, &pci, nullptr, &pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(vk.device, &ai, &cb) != VK_SUCCESS) return false;
    VkQueryPoolCreateInfo qci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qci.queryCount = 2;
    return vkCreateQueryPool(vk.device, &qci, nullptr, &queries) == VK_SUCCESS;
  }

  // Records `body` between two timestamps, runs it and returns its GPU time
  // in milliseconds.
  template <typename Body>
  double Time(Body body) {
    VulkanContext& vk = renderer->context();
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &bi);
    // A query must be reset before it is written again, so the reset is recorded ahead of both
    // timestamps.
    vkCmdResetQueryPool(cb, queries, 0, 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries, 0);
    body(cb);
    // Bottom of pipe: this stamp is written once the body's commands have finished, while the
    // first one waits for nothing.
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queries, 1);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE);
    // With the queue idle, the next call may record the command buffer again and the caller may
    // change or free what the body used.
    vkQueueWaitIdle(vk.queue);
    uint64_t stamps[2] = {};
    vkGetQueryPoolResults(vk.device, queries, 0, 2, sizeof(stamps), stamps, sizeof(uint64_t),
                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    // Ticks times nanoseconds per tick, then to milliseconds: 3,000,000 ticks at a period of 1.0
    // give 3.0.
    return static_cast<double>(stamps[1] - stamps[0]) * period_ns / 1e6;
  }

  ~GpuHarness() {
    // The query and command pools belong to the renderer's device, so they go before Shutdown; the
    // command buffer is freed with its pool. The window goes last because the renderer was made on
    // it.
    if (renderer && renderer->context().device) {
      VkDevice dev = renderer->context().device;
      vkDeviceWaitIdle(dev);
      if (queries) vkDestroyQueryPool(dev, queries, nullptr);
      if (pool) vkDestroyCommandPool(dev, pool, nullptr);
      renderer->Shutdown();
    }
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
  }
};

// Opaque, tightly packed RGBA with both smooth and hard detail: a red ramp that wraps at 256, a
// green checkerboard of 8 x 8 blocks and blue as x xor y. Pixel (100, 0) has red 300 - 256 = 44,
// green 20 (100 / 8 = 12, even) and blue 100.
std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>(x * 3 + y);
      q[1] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 230 : 20);
      q[2] = static_cast<uint8_t>(x ^ y);
      q[3] = 255;
    }
  return p;
}

// Args: source width, source height, factor.
void BM_MovieUpscale(benchmark::State& state) {
  GpuHarness h;
  if (!h.Open(state)) return;
  const int32_t w = static_cast<int32_t>(state.range(0)), hgt = static_cast<int32_t>(state.range(1));
  const int32_t factor = static_cast<int32_t>(state.range(2));
  auto upscaler = CreateFsr1MovieUpscaler();
  std::string error;
  if (!upscaler->CreatePipeline(&h.renderer->context(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<uint8_t> pixels = Picture(w, hgt);
  uint32_t slot = 0;
  bool ok = true;
  // The time of this first run is dropped, which keeps the cost of setting up out of the results.
  // Time calls the lambda before it returns, so ok is set by the check below.
  h.Time([&](VkCommandBuffer cb) { ok = upscaler->Prepare(cb, slot, pixels, w, hgt, factor); });  // images made here
  if (!ok) {
    state.SkipWithError("Prepare failed");
    return;
  }
  for (auto _ : state) {
    // Alternates between slots 1 and 0, starting with the one the first run did not use.
    slot ^= 1;
    // Only execution on the GPU lies between the timestamps; processor time spent in Prepare while
    // recording is not counted.
    const double ms = h.Time([&](VkCommandBuffer cb) { upscaler->Prepare(cb, slot, pixels, w, hgt, factor); });
    // SetIterationTime takes seconds: 5 ms becomes 0.005.
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["out_w"] = upscaler->OutputWidth();
  state.counters["out_h"] = upscaler->OutputHeight();
  upscaler->Release();
}

// The same picture uploaded and blitted with bilinear filtering to 1280 x 960.
void BM_BilinearBlit(benchmark::State& state) {
  GpuHarness h;
  if (!h.Open(state)) return;
  VulkanContext& vk = h.renderer->context();
  constexpr int32_t kW = 640, kH = 480, kOutW = 1280, kOutH = 960;
  struct Img {
    VkImage image = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
  } src, dst;
  auto make = [&](int32_t w, int32_t hgt, VkImageUsageFlags usage, Img& out) {
    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = VK_FORMAT_R8G8B8A8_UNORM;
    ici.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(hgt), 1};
    ici.mipLevels = 1;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = usage;
    VmaAllocationCreateInfo aci{};
    aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    return vmaCreateImage(vk.allocator, &ici, &aci, &out.image, &out.allocation, nullptr) == VK_SUCCESS;
  };
  Staging staging;
  const std::vector<uint8_t> pixels = Picture(kW, kH);
  // The tests stop at the first failure, so later objects may not exist; the clean-up at the end
  // checks each handle.
  if (!make(kW, kH, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, src) ||
      !make(kOutW, kOutH, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, dst) ||
      CreateStaging(vk.allocator, pixels.size(), true, staging) != VK_SUCCESS) {
    state.SkipWithError("cannot create the images");
  } else {
    std::memcpy(staging.mapped, pixels.data(), pixels.size());
    // Needed where the mapped memory is not host coherent; otherwise the copy might not see the
    // pixels.
    vmaFlushAllocation(vk.allocator, staging.allocation, 0, VK_WHOLE_SIZE);
    auto record = [&](VkCommandBuffer cb) {
      // The old layout is given as undefined because the copy overwrites the whole image. This
      // also lets the same commands run again although the last run left the image in the transfer
      // source layout.
      ImageBarrier(cb, src.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {kW, kH, 1};
      vkCmdCopyBufferToImage(cb, staging.buffer, src.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
      // Makes the blit wait for the copy and see its writes.
      ImageBarrier(cb, src.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_ACCESS_TRANSFER_READ_BIT);
      ImageBarrier(cb, dst.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      // The first corner stays at zero from the initialiser, so the two corners span the full
      // image; the same holds for the destination.
      blit.srcOffsets[1] = {kW, kH, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.dstOffsets[1] = {kOutW, kOutH, 1};
      vkCmdBlitImage(cb, src.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.image,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    };
    h.Time(record);
    for (auto _ : state) state.SetIterationTime(h.Time(record) / 1000.0);
  }
  // Reached after a failure too, since both branches lead here.
  vkDeviceWaitIdle(vk.device);
  if (staging.buffer) vmaDestroyBuffer(vk.allocator, staging.buffer, staging.allocation);
  if (src.image) vmaDestroyImage(vk.allocator, src.image, src.allocation);
  if (dst.image) vmaDestroyImage(vk.allocator, dst.image, dst.allocation);
}

// Manual time makes the library use the values given to SetIterationTime, not the wall clock,
// which would include recording and waiting.
BENCHMARK(BM_MovieUpscale)
    ->Args({320, 240, 4})
    ->Args({640, 480, 2})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearBlit)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
