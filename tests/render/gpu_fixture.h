// Shared by the renderer's GPU tests: an SDL window under the test display, the
// Khronos validation layer switched on through the loader's environment with
// its messages written to a file that must stay empty, and a grab of the
// window's presented pixels through X11.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display.h"
#include "renderer.h"
#include "temp_dir.h"

namespace tavo::render::test {

class RendererGpuTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Opens the window and initialises a renderer on it; false (with a test
  // failure) when that does not work.
  bool Open(int width, int height, const platform::PresentationSettings& p = {},
            const std::filesystem::path& cache = {});
  bool OpenWindow(int width, int height);
  // As Open, but on the test program's shared renderer when one of that
  // window size is left by an earlier case, brought back to the state Init
  // leaves (Renderer::ResetForTesting); made as by Open otherwise. A case
  // that passes hands it on at TearDown; one that fails, or that shut it
  // down, destroys it. Cases that install device hooks, shut the renderer
  // down, count pipelines or break it on purpose use Open instead.
  bool OpenShared(int width, int height, const platform::PresentationSettings& p = {});
  // Resizes the window and tells the renderer, as the frame-job function does.
  void ResizeWindow(int width, int height);
  // The window's presented pixels as 0xRRGGBB, row by row.
  std::vector<uint32_t> GrabWindow(int& width, int& height);
  // Presentation reaches the X server some time after the queue is idle:
  // grabs the window until `ready` accepts the picture or 5 s have passed,
  // and returns the last grab.
  using PictureTest = std::function<bool(const std::vector<uint32_t>& pixels, int width, int height)>;
  std::vector<uint32_t> GrabWindowWhen(int& width, int& height, const PictureTest& ready);
  // Records `list` (with `updates`) into `cb` as the GS frame of `slot`,
  // submits it, waits for the queue, tells the back end the frame went out
  // and turns `slot` over to the other one. False (with a test failure) when
  // a Vulkan call fails.
  bool SubmitGsFrame(VkCommandBuffer cb, uint32_t& slot, const gs::DrawList& list,
                     std::vector<gs::MemoryUpdate>& updates);
  // Lines of the session log that contain `text`.
  static int CountLogLines(const std::string& text);
  // Writes a marker line unique in the process; CountLogLinesSinceMark counts
  // only the lines behind the latest marker, so a test may run repeatedly.
  static void MarkLog();
  static int CountLogLinesSinceMark(const std::string& text);

  tavo::test::TempDir dir_{"corvanel-render"};
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::string validation_log_;
  uintmax_t validation_log_start_ = 0;
  bool shared_ = false;  // renderer_ and window_ are the program's shared ones
};
// The renderer side of this fixture for use inside another test fixture (a
// test of game code that also draws): a window and the renderer on it at
// internal scale 1 without vertical sync, closed with Close.
class EmbeddedRenderer : public RendererGpuTest {
 public:
  void TestBody() override {}
  bool OpenAtScaleOne(int width, int height) {
    platform::PresentationSettings p;
    p.internal_scale = 1;
    p.vsync = false;
    return Open(width, height, p);
  }
  // The same at another internal scale.
  bool OpenAtScale(int width, int height, int scale) {
    platform::PresentationSettings p;
    p.internal_scale = scale;
    p.vsync = false;
    return Open(width, height, p);
  }
  void Close() { TearDown(); }
  Renderer& renderer() { return *renderer_; }
};

// RGBA bytes of a picture whose every pixel differs from its neighbours.
std::vector<uint8_t> GradientPattern(int width, int height);

// Four solid quadrants, top left, top right, bottom left, bottom right, as
// 0xRRGGBB.
constexpr uint32_t kQuadrant[4] = {0xC81E28, 0x14B43C, 0x1E3CDC, 0xF0F014};
std::vector<uint8_t> QuadrantPattern(int width, int height);

}  // namespace tavo::render::test
