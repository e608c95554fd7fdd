#include "gpu_fixture.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "session_log.h"
#include "temp_dir.h"

namespace tavo::render::test {

namespace {

// Every message of the validation layer goes to one log file of the process:
// the layer reads its settings file once, when the process first loads it,
// so later tests of the same program keep writing where the first one said.
// The folder lives until the process ends. Empty where the process
// environment does not reach the Vulkan loader (see
// NoVulkanLayerFromEnvironmentReason).
const std::string& ProcessValidationLog() {
  static const std::string log = [] {
    if (const char* why = tavo::test::NoVulkanLayerFromEnvironmentReason()) {
      std::fprintf(stderr, "GPU tests run without the validation layer: %s\n", why);
      return std::string();
    }
    static tavo::test::TempDir dir("corvanel-validation");
    const std::filesystem::path settings = dir / "vk_layer_settings.txt";
    const std::string path = (dir / "validation.log").string();
    std::ofstream out(settings);
    out << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.report_flags = error,warn,perf\n"
        << "khronos_validation.log_filename = " << path << "\n";
    out.close();
    tavo::test::SetEnvironment("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    tavo::test::SetEnvironment("VK_LAYER_SETTINGS_PATH", settings.string());
    return path;
  }();
  return log;
}

uintmax_t FileSizeOrZero(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// What the validation layer wrote to `log` from byte `start` on.
std::string ValidationLogSince(const std::string& log, uintmax_t start) {
  // A log shorter than at the start was begun anew by a later instance.
  return tavo::test::ReadFileText(log, FileSizeOrZero(log) >= start ? start : 0);
}

// volk's entry points are the process's: each device made loads its own,
// and a case's device hook may have replaced some. The shared renderer's
// device gets its own back before it is used again.
void LoadEntryPointsOf(Renderer& renderer) {
  volkLoadInstance(renderer.context().instance);
  volkLoadDevice(renderer.context().device);
}

// The renderer the cases of one test program share (OpenShared), with its
// window, between the case that hands it on and the next that takes it.
struct SharedRenderer {
  std::unique_ptr<Renderer> renderer;
  SDL_Window* window = nullptr;
  int width = 0, height = 0;

  // Destroys it; its validation messages (leaks reported at destruction)
  // fail the caller.
  void Destroy() {
    if (!renderer && !window) return;
    const std::string& log = ProcessValidationLog();
    const uintmax_t start = log.empty() ? 0 : FileSizeOrZero(log);
    if (renderer && renderer->context().device) LoadEntryPointsOf(*renderer);
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (!log.empty()) EXPECT_EQ(ValidationLogSince(log, start), "") << "validation messages";
  }
};
SharedRenderer g_shared;

// The shared renderer goes at the end of the program's tests, inside them so
// that what its destruction reports still fails the run.
class SharedRendererEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { g_shared.Destroy(); }
};
[[maybe_unused]] ::testing::Environment* const g_shared_environment =
    ::testing::AddGlobalTestEnvironment(new SharedRendererEnvironment);

}  // namespace

std::vector<uint8_t> GradientPattern(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>(x * 7 + y);
      q[1] = static_cast<uint8_t>(y * 5 + (x >> 3));
      q[2] = static_cast<uint8_t>(x ^ y);
      q[3] = static_cast<uint8_t>(x + y * 3);  // read back as 255
    }
  }
  return p;
}

std::vector<uint8_t> QuadrantPattern(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = kQuadrant[(y >= height / 2) * 2 + (x >= width / 2)];
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = c >> 16, q[1] = (c >> 8) & 0xFF, q[2] = c & 0xFF, q[3] = 255;
    }
  return p;
}

bool RendererGpuTest::SubmitGsFrame(VkCommandBuffer cb, uint32_t& slot, const gs::DrawList& list,
                                    std::vector<gs::MemoryUpdate>& updates) {
  VulkanContext& vk = renderer_->context();
  GsRenderer& gsr = renderer_->gs_renderer();
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  EXPECT_EQ(vkBeginCommandBuffer(cb, &bi), VK_SUCCESS);
  gsr.RenderDrawList(cb, slot, list, updates);
  if (vkEndCommandBuffer(cb) != VK_SUCCESS) {
    ADD_FAILURE() << "vkEndCommandBuffer failed";
    return false;
  }
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  if (vkQueueSubmit(vk.queue, 1, &si, VK_NULL_HANDLE) != VK_SUCCESS || vkQueueWaitIdle(vk.queue) != VK_SUCCESS) {
    ADD_FAILURE() << "the frame's submission failed";
    return false;
  }
  gsr.FrameSubmitted(slot);
  slot ^= 1;
  return true;
}

bool RendererGpuTest::OpenWindow(int width, int height) {
  validation_log_ = ProcessValidationLog();
  // Only what this test's instance adds to the process's log is its own.
  validation_log_start_ = validation_log_.empty() ? 0 : FileSizeOrZero(validation_log_);
  // SDL stays initialised for the whole test program, as in the application.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO)) {
    ADD_FAILURE() << SDL_GetError();
    return false;
  }
  window_ = SDL_CreateWindow("renderer test", width, height, SDL_WINDOW_VULKAN);
  if (!window_) {
    ADD_FAILURE() << SDL_GetError();
    return false;
  }
  SDL_SyncWindow(window_);
  return true;
}

bool RendererGpuTest::Open(int width, int height, const platform::PresentationSettings& p,
                           const std::filesystem::path& cache) {
  if (!OpenWindow(width, height)) return false;
  renderer_ = std::make_unique<Renderer>();
  std::string error;
  if (!renderer_->Init(window_, p, false, cache, error)) {
    ADD_FAILURE() << "Init: " << error;
    return false;
  }
  return true;
}

bool RendererGpuTest::OpenShared(int width, int height, const platform::PresentationSettings& p) {
  if (!g_shared.renderer || g_shared.width != width || g_shared.height != height) {
    g_shared.Destroy();
    if (!Open(width, height, p)) return false;
  } else {
    validation_log_ = ProcessValidationLog();
    validation_log_start_ = validation_log_.empty() ? 0 : FileSizeOrZero(validation_log_);
    renderer_ = std::move(g_shared.renderer);
    window_ = g_shared.window;
    g_shared.window = nullptr;
    LoadEntryPointsOf(*renderer_);
    renderer_->ResetForTesting(p);
  }
  shared_ = true;
  return true;
}

void RendererGpuTest::ResizeWindow(int width, int height) {
  SDL_SetWindowSize(window_, width, height);
  SDL_SyncWindow(window_);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  renderer_->set_window_pixel_size(w, h);
  renderer_->set_swapchain_out_of_date();
}

std::vector<uint32_t> RendererGpuTest::GrabWindowWhen(int& width, int& height, const PictureTest& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::vector<uint32_t> shot = GrabWindow(width, height);
    if (shot.empty() || ready(shot, width, height) || std::chrono::steady_clock::now() >= deadline) return shot;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int RendererGpuTest::CountLogLines(const std::string& text) {
  int n = 0;
  for (const auto& line : platform::RecentLogLines(platform::kLogRingLines))
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

namespace {
int g_log_marks = 0;
std::string MarkText(int n) { return "renderer test mark " + std::to_string(n) + " ."; }
}  // namespace

void RendererGpuTest::MarkLog() {
  ++g_log_marks;
  platform::Log(platform::kLogInfo, "test", "%s", MarkText(g_log_marks).c_str());
}

int RendererGpuTest::CountLogLinesSinceMark(const std::string& text) {
  const std::string mark = MarkText(g_log_marks);
  int n = 0;
  bool after_mark = false;
  for (const auto& line : platform::RecentLogLines(platform::kLogRingLines)) {
    if (line.find(mark) != std::string::npos) {
      after_mark = true;
      n = 0;
    } else if (after_mark && line.find(text) != std::string::npos) {
      ++n;
    }
  }
  return after_mark ? n : -1;
}

void RendererGpuTest::TearDown() {
  SetDeviceLoadedHookForTesting(nullptr);
  const bool hand_on = shared_ && renderer_ && renderer_->context().device;
  shared_ = false;
  if (hand_on) {
    // Its pipeline prebuild ends (and logs) now, not during a later case
    // that counts log lines.
    renderer_->gs_renderer().WaitForPrebuildForTesting();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    g_shared.renderer = std::move(renderer_);
    g_shared.window = window_;
    g_shared.width = w;
    g_shared.height = h;
    window_ = nullptr;
  }
  renderer_.reset();  // destroys every Vulkan object, so leaks are reported too
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (!validation_log_.empty()) {
    // The layer opens its log file when it loads: no file, no validation.
    EXPECT_TRUE(std::filesystem::exists(validation_log_)) << "the validation layer did not load";
    EXPECT_EQ(ValidationLogSince(validation_log_, validation_log_start_), "") << "validation messages";
  }
  // A case that failed may have left the renderer in any state: the next
  // case starts a new one.
  if (hand_on && HasFailure()) g_shared.Destroy();
}

}  // namespace tavo::render::test
