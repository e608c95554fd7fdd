// Presented frames per second of the renderer on the test display and the
// render thread's CPU time per frame for an empty frame (the output pass
// only); the GS draw back end's render-thread CPU time for a busy synthetic
// frame of 3,000 draws at internal scale 1 and 3; the time per frame of eight
// large textured sprites; and the cost of decoding a
// 256 x 256 texture on the GPU and on the CPU. V-sync off. Built with the
// tests, not run by ctest:
//   xvfb-run -a build/tests/render_bench
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gif_builder.h"
#include "renderer.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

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
// Records GS frames straight into a command buffer of its own, submitted and
// waited for outside the timed part.
struct GsHarness {
  Session session;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  uint32_t slot = 0;

  bool Open(int scale, benchmark::State& state) {
    if (!session.Open(scale, state)) return false;
    VulkanContext& vk = session.renderer->context();
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = vk.queue_family;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkCreateCommandPool(vk.device, &pci, nullptr, &pool) != VK_SUCCESS) return false;
    ai.commandPool = pool;
    return vkAllocateCommandBuffers(vk.device, &ai, &cb) == VK_SUCCESS;
  }
  // Records one frame; returns the CPU milliseconds RenderDrawList took.
  double Frame(const gs::DrawList& list, std::vector<gs::MemoryUpdate>& updates) {
    VulkanContext& vk = session.renderer->context();
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &bi);
    const auto t = std::chrono::steady_clock::now();
    session.renderer->gs_renderer().RenderDrawList(cb, slot, list, updates);
    const double ms = Ms(t);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE);
    vkQueueWaitIdle(vk.queue);
    session.renderer->gs_renderer().FrameSubmitted(slot);
    slot ^= 1;
    return ms;
  }
  ~GsHarness() {
    if (session.renderer && pool) {
      vkDeviceWaitIdle(session.renderer->context().device);
      vkDestroyCommandPool(session.renderer->context().device, pool, nullptr);
    }
  }
};

// 3,000 sprites of two triangles each into one 640 x 448 frame buffer; every
// draw has its own scissor, and every 8th draw changes the blend, the depth
// test and the texture (four 64 x 64 textures).
std::vector<uint8_t> BusyFramePackets() {
  using namespace tavo::test;
  GifBuilder g;
  g.SetRegisters({{gs::kRegPrmodecont, 1},
                  {gs::kRegFrame1, GsFrame(0, 10, 0)},
                  {gs::kRegZbuf1, 0x80 | 1ull << 24},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0}});
  for (uint32_t t = 0; t < 4; ++t) {
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * (t + 3));
    g.Upload(0x2000 + t * 64, 1, gs::kPsmCt32, 0, 0, 64, 64, texels);
  }
  for (uint32_t d = 0; d < 3000; ++d) {
    const uint32_t group = d / 8;
    const uint32_t x = (d * 37) % 576, y = (d * 13) % 384;
    g.SetRegisters({{gs::kRegScissor1, GsScissor(0, 639 - d % 8, 0, 447)},
                    {gs::kRegAlpha1, group % 2 ? 0x44u : 0x48u},
                    {gs::kRegTest1, 1ull << 16 | uint64_t{2 + group % 2} << 17},
                    {gs::kRegTex0_1, GsTex0(0x2000 + (group % 4) * 64, 1, gs::kPsmCt32, 6, 6, 1, 0)},
                    {gs::kRegPrim, GsPrim(6, 0, 1, 1, 0, group % 3 == 0 ? 1 : 0)},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 64)},
                    {gs::kRegUv, GsUv(0, 0)},
                    {gs::kRegXyz2, GsXyz(x * 16, y * 16, d)},
                    {gs::kRegUv, GsUv(64 * 16, 64 * 16)},
                    {gs::kRegXyz2, GsXyz((x + 64) * 16, (y + 64) * 16, d)}});
  }
  return g.bytes();
}

void BM_GsBusyFrame(benchmark::State& state) {
  GsHarness h;
  if (!h.Open(static_cast<int>(state.range(0)), state)) return;
  Renderer& r = *h.session.renderer;
  const std::vector<uint8_t> packets = BusyFramePackets();
  r.gs_state().ProcessGifPackets(packets.data(), packets.size());
  gs::DrawList list;
  r.gs_state().TakeDraws(list);
  std::vector<gs::MemoryUpdate> updates = r.gs_state().TakeMemoryUpdates();
  h.Frame(list, updates);  // textures and targets made here
  std::vector<gs::MemoryUpdate> none;
  h.Frame(list, none);
  double total_ms = 0.0;
  for (auto _ : state) {
    const double ms = h.Frame(list, none);
    total_ms += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const double per_frame = total_ms / static_cast<double>(state.iterations());
  state.counters["draws"] = static_cast<double>(list.draws.size());
  state.counters["draw_calls"] = r.gs_renderer().draw_stats().draw_calls;
  state.counters["pipeline_binds"] = r.gs_renderer().draw_stats().pipeline_binds;
  state.counters["us_per_draw"] = per_frame * 1000.0 / static_cast<double>(list.draws.size());
  state.counters["tick_share"] = per_frame / 16.683333;
}

// Eight 64 x 224 textured sprites (fst, nearest) into the displayed 512 x 448
// frame buffer, read either from another frame buffer drawn earlier in the
// frame (the frame used as a texture) or from a 64 x 64 texture uploaded once.
std::vector<uint8_t> TexturedSpritesPackets(bool frame_texture) {
  using namespace tavo::test;
  GifBuilder g;
  g.SetRegisters({{gs::kRegPrmodecont, 1},
                  {gs::kRegZbuf1, 0x80 | 1ull << 32},
                  {gs::kRegTest1, 0},
                  {gs::kRegAlpha1, 0},
                  {gs::kRegTex1_1, 0},
                  {gs::kRegClamp1, 0},
                  {gs::kRegScissor1, GsScissor(0, 511, 0, 447)}});
  uint32_t tbp = 0x2000, tw = 6, th = 6;
  if (frame_texture) {
    tbp = 0x70 * 32, tw = 9, th = 9;
    g.SetRegisters({{gs::kRegFrame1, GsFrame(0x70, 8, 0)}});
    for (uint32_t i = 0; i < 8; ++i)
      g.SetRegisters({{gs::kRegPrim, GsPrim(6)},
                      {gs::kRegRgbaq, GsRgbaq(static_cast<uint8_t>(30 * i), 90, 200, 128)},
                      {gs::kRegXyz2, GsXyz(i * 64 * 16, 0, 0)},
                      {gs::kRegXyz2, GsXyz((i + 1) * 64 * 16, 224 * 16, 0)}});
  } else {
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7);
    g.Upload(tbp, 1, gs::kPsmCt32, 0, 0, 64, 64, texels);
  }
  g.SetRegisters({{gs::kRegFrame1, GsFrame(0, 8, 0)},
                  {gs::kRegTex0_1, GsTex0(tbp, frame_texture ? 8 : 1, gs::kPsmCt32, tw, th, 1, 1)}});
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t x = (i % 4) * 128, y = (i / 4) * 224;
    g.SetRegisters({{gs::kRegPrim, GsPrim(6, 0, 1, 1)},
                    {gs::kRegRgbaq, GsRgbaq(128, 128, 128, 128)},
                    {gs::kRegUv, GsUv(i * 64 * 16 % (64 * 16 * (frame_texture ? 8 : 1)), 0)},
                    {gs::kRegXyz2, GsXyz(x * 16, y * 16, 0)},
                    {gs::kRegUv, GsUv((i * 64 % (64 * (frame_texture ? 8 : 1)) + 64) * 16, 224 * 16)},
                    {gs::kRegXyz2, GsXyz((x + 64) * 16, (y + 224) * 16, 0)}});
  }
  return g.bytes();
}

// Wall time per frame from recording to the end of the GPU work (on a
// software device, the fragment program's cost). Arguments: internal scale,
// and 1 for the frame used as a texture, 0 for an uploaded texture. The
// warm-up frames cover the pixels a software device waits for before it
// builds the pipeline copies these draws use.
void BM_GsTexturedSprites(benchmark::State& state) {
  GsHarness h;
  if (!h.Open(static_cast<int>(state.range(0)), state)) return;
  Renderer& r = *h.session.renderer;
  const std::vector<uint8_t> packets = TexturedSpritesPackets(state.range(1) == 1);
  r.gs_state().ProcessGifPackets(packets.data(), packets.size());
  gs::DrawList list;
  r.gs_state().TakeDraws(list);
  std::vector<gs::MemoryUpdate> updates = r.gs_state().TakeMemoryUpdates();
  h.Frame(list, updates);
  std::vector<gs::MemoryUpdate> none;
  for (int i = 0; i < 60; ++i) h.Frame(list, none);
  // The process's CPU time (all threads, the device's among them): less
  // disturbed than the wall time by other work on a busy machine.
  const std::clock_t cpu_start = std::clock();
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    h.Frame(list, none);
    state.SetIterationTime(Ms(t) / 1000.0);
  }
  state.counters["cpu_ms"] = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC /
                             static_cast<double>(state.iterations());
  state.counters["draw_calls"] = r.gs_renderer().draw_stats().draw_calls;
}

// GPU: recording and running decodes of fresh 256 x 256 PSMT8 textures, per
// texture (wall time from recording to the end of the GPU work). CPU: the GS
// emulation's decode of the same texture after one texel changed.
gs::DrawRecord DecodeDraw() {
  gs::DrawRecord d;
  d.tme = 1;
  d.fst = 1;
  d.kind = gs::kDrawSprites;
  d.tex0 = tavo::test::GsTex0(0x2000, 4, gs::kPsmT8, 8, 8, 1, 0, 0x3000, 0, 0, 0, 0);
  return d;
}
std::vector<gs::VertexRecord> DecodeVertices() {
  std::vector<gs::VertexRecord> v(2);
  v[1].u = 256;
  v[1].v = 256;
  v[1].x = 256;
  v[1].y = 256;
  return v;
}

void BM_TextureDecode(benchmark::State& state) {
  const bool gpu = state.range(0) == 1;
  GsHarness h;
  if (!h.Open(1, state)) return;
  Renderer& r = *h.session.renderer;
  r.SetTextureDecodeMode(gpu ? 1 : 0);
  gs::DrawRecord draw = DecodeDraw();
  const std::vector<gs::VertexRecord> vertices = DecodeVertices();
  constexpr int kBatch = 16;
  gs::DrawList none;
  uint64_t decoded = 0;
  for (auto _ : state) {
    // A new TEXA each time makes a new texture of the same texels: a full decode.
    if (!gpu) {
      draw.texa += 1;
      const auto t = std::chrono::steady_clock::now();
      auto texture = r.gs_state().DecodeTexture(draw, vertices.data(), 2);
      benchmark::DoNotOptimize(texture);
      state.SetIterationTime(Ms(t) / 1000.0);
      continue;
    }
    std::vector<std::shared_ptr<const gs::DecodedTexture>> keep;
    for (int i = 0; i < kBatch; ++i) {
      draw.texa += 1;
      keep.push_back(r.gs_state().DecodeTexture(draw, vertices.data(), 2));
    }
    std::vector<gs::MemoryUpdate> updates = r.gs_state().TakeMemoryUpdates();
    const auto t = std::chrono::steady_clock::now();
    h.Frame(none, updates);
    state.SetIterationTime(Ms(t) / 1000.0 / kBatch);
    decoded += r.gs_renderer().texture_stats().gpu_decoded;
  }
  state.counters["textures_per_iteration"] = gpu ? kBatch : 1;
  state.counters["gpu_decodes"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}

// A fixed count: at scale 3 lavapipe takes long to run each frame's GPU work.
BENCHMARK(BM_GsBusyFrame)->Arg(1)->Arg(3)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsTexturedSprites)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
// Arg 1: GPU decode; 0: CPU decode. Time per texture.
BENCHMARK(BM_TextureDecode)->Arg(1)->Arg(0)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_EmptyFrame)->Arg(1)->Arg(3)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
