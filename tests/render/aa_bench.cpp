// GPU time of the GS back end's anti-aliasing at 1280 x 960 (a 640 x 480
// frame buffer at internal scale 2, the marker covering all of it): the same
// frame of a few hundred triangles recorded with anti-aliasing off, FXAA and
// SMAA, timed with timestamps around the frame's commands; the filter's cost
// is the difference to the frame without it. On lavapipe only the relative
// figures mean anything. Built with the tests, not run by ctest:
//   xvfb-run -a build/tests/aa_bench
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <memory>

#include "gif_builder.h"
#include "renderer.h"
#include "vulkan_context.h"

namespace tavo::render {
namespace {

using tavo::test::GifBuilder;
using tavo::test::GsFrame;
using tavo::test::GsPrim;
using tavo::test::GsRgbaq;
using tavo::test::GsScissor;
using tavo::test::GsXyz;

struct Bench {
  SDL_Window* window = nullptr;
  std::unique_ptr<Renderer> renderer;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkQueryPool queries = VK_NULL_HANDLE;
  double period_ns = 1.0;
  uint32_t slot = 0;

  bool Open(int mode, benchmark::State& state) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    window = SDL_CreateWindow("aa bench", 640, 480, SDL_WINDOW_VULKAN);
    if (!window) {
      state.SkipWithError(SDL_GetError());
      return false;
    }
    renderer = std::make_unique<Renderer>();
    platform::PresentationSettings p;
    p.vsync = false;
    p.internal_scale = 2;
    p.antialiasing = mode;
    std::string error;
    if (!renderer->Init(window, p, false, {}, error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    if (mode != 0 && !renderer->gs_renderer().antialiasing_ready()) {
      state.SkipWithError("anti-aliasing unavailable");
      return false;
    }
    VulkanContext& vk = renderer->context();
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(vk.physical_device, &props);
    period_ns = props.limits.timestampPeriod;
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vk.queue_family;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkQueryPoolCreateInfo qci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qci.queryCount = 2;
    if (vkCreateCommandPool(vk.device, &pci, nullptr, &pool) != VK_SUCCESS ||
        vkCreateQueryPool(vk.device, &qci, nullptr, &queries) != VK_SUCCESS) {
      state.SkipWithError("cannot create the command or query pool");
      return false;
    }
    ai.commandPool = pool;
    return vkAllocateCommandBuffers(vk.device, &ai, &cb) == VK_SUCCESS;
  }

  // Records and runs one frame; the GPU milliseconds between its first and
  // last command.
  double Frame(const gs::DrawList& list, std::vector<gs::MemoryUpdate>& updates) {
    VulkanContext& vk = renderer->context();
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &bi);
    vkCmdResetQueryPool(cb, queries, 0, 2);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries, 0);
    renderer->gs_renderer().RenderDrawList(cb, slot, list, updates);
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queries, 1);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE);
    vkQueueWaitIdle(vk.queue);
    renderer->gs_renderer().FrameSubmitted(slot);
    slot ^= 1;
    uint64_t t[2] = {};
    vkGetQueryPoolResults(vk.device, queries, 0, 2, sizeof t, t, sizeof t[0],
                          VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    return static_cast<double>(t[1] - t[0]) * period_ns / 1e6;
  }

  ~Bench() {
    if (renderer) {
      VkDevice device = renderer->context().device;
      vkDeviceWaitIdle(device);
      if (queries) vkDestroyQueryPool(device, queries, nullptr);
      if (pool) vkDestroyCommandPool(device, pool, nullptr);
      renderer->Shutdown();
    }
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
  }
};

// A 640 x 480 frame buffer with 300 triangles of many slopes over a flat
// background, and the view marker over all of it.
gs::DrawList Scene(Renderer& r, std::vector<gs::MemoryUpdate>& updates) {
  GifBuilder g;
  g.SetRegisters({{gs::kRegPrmodecont, 1},
                  {gs::kRegFrame1, GsFrame(0, 10, 0)},
                  {gs::kRegScissor1, GsScissor(0, 639, 0, 479)},
                  {gs::kRegZbuf1, 0x80 | 1ull << 24 | 1ull << 32},
                  {gs::kRegTest1, 0},
                  {gs::kRegAlpha1, 0},
                  {gs::kRegXyOffset1, 0},
                  {gs::kRegPrim, GsPrim(6)},
                  {gs::kRegRgbaq, GsRgbaq(20, 40, 60, 128)},
                  {gs::kRegXyz2, GsXyz(0, 0, 0)},
                  {gs::kRegXyz2, GsXyz(640 * 16, 480 * 16, 0)}});
  for (uint32_t i = 0; i < 300; ++i) {
    const uint32_t x = (i * 97) % 600, y = (i * 53) % 440;
    g.SetRegisters({{gs::kRegPrim, GsPrim(3)},
                    {gs::kRegRgbaq, GsRgbaq((i * 37) & 255, (i * 71) & 255, (i * 13) & 255, 128)},
                    {gs::kRegXyz2, GsXyz(x * 16, y * 16, 0)},
                    {gs::kRegXyz2, GsXyz((x + 20 + i % 23) * 16, (y + 3 + i % 7) * 16, 0)},
                    {gs::kRegXyz2, GsXyz((x + i % 11) * 16, (y + 25 + i % 17) * 16, 0)}});
  }
  const std::vector<uint8_t> bytes = g.bytes();
  r.gs_state().ProcessGifPackets(bytes.data(), bytes.size());
  gs::DrawList list;
  r.gs_state().TakeDraws(list);
  updates = r.gs_state().TakeMemoryUpdates();
  gs::DrawRecord mark;
  mark.first_vertex = static_cast<uint32_t>(list.vertices.size());
  mark.frame = GsFrame(0, 10, 0);
  mark.scissor = GsScissor(0, 639, 0, 479);
  mark.mark = 1;
  list.draws.push_back(mark);
  return list;
}

// Arg: 0 off, 1 FXAA, 2 SMAA. Time per iteration = GPU time of the frame.
void BM_GsFrameWithAntiAliasing(benchmark::State& state) {
  Bench b;
  if (!b.Open(static_cast<int>(state.range(0)), state)) return;
  std::vector<gs::MemoryUpdate> updates;
  const gs::DrawList list = Scene(*b.renderer, updates);
  b.Frame(list, updates);  // targets, pipelines and images made here
  std::vector<gs::MemoryUpdate> none;
  b.Frame(list, none);
  double total = 0.0;
  for (auto _ : state) {
    const double ms = b.Frame(list, none);
    total += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const auto& t = b.renderer->gs_renderer().targets().begin()->second;
  state.counters["width"] = t.color.width;
  state.counters["height"] = t.color.height;
  state.counters["aa_copies"] = b.renderer->gs_renderer().draw_stats().copies_by_kind[6];
  state.counters["gpu_ms"] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_GsFrameWithAntiAliasing)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(40)->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
