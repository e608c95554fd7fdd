// The overlay on a real renderer (lavapipe under Xvfb, validation layer on):
// set-up, the toggle, a built frame drawn once inside the output pass, and
// shutting down when both switches go off.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "../render/gpu_fixture.h"
#include "debug_overlay.h"

namespace tavo::platform {
namespace debug_overlay_gpu_test {
namespace {

class DebugOverlayGpuTest : public render::test::RendererGpuTest {};

SDL_Event TextEvent(const char* text) {
  SDL_Event e{};
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.text = text;
  return e;
}

SDL_Event KeyEvent(SDL_Scancode code, bool repeat) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.repeat = repeat;
  return e;
}

TEST_F(DebugOverlayGpuTest, TogglesBuildsADrawnFrameAndShutsDown) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(Open(640, 480));
  ASSERT_TRUE(renderer_->DrawFrame());  // the first swapchain brings the output render pass
  DebugOverlay overlay;
  DebugSettings settings;
  settings.overlay_enabled = true;
  const int ready_lines = CountLogLines("debug overlay ready (toggle '\\')");
  std::string error;
  ASSERT_TRUE(overlay.Apply(settings, window_, *renderer_, error)) << error;
  ASSERT_TRUE(overlay.ready());
  EXPECT_EQ(CountLogLines("debug overlay ready (toggle '\\')"), ready_lines + 1);
  EXPECT_FALSE(overlay.IsShown());

  // Closed window and no counter: keys other than the toggle pass through and
  // no frame is built.
  EXPECT_FALSE(overlay.HandleEvent(KeyEvent(SDL_SCANCODE_A, false)));
  EXPECT_FALSE(overlay.HandleEvent(TextEvent("a")));
  OverlayFrameData info;
  info.frame_seconds = 1.0 / 60;
  overlay.BuildFrame(info);
  EXPECT_FALSE(overlay.frame_built());

  EXPECT_TRUE(overlay.HandleEvent(TextEvent("\\")));
  EXPECT_TRUE(overlay.IsShown());
  info.render_width = 512;
  info.render_height = 448;
  for (int frame = 0; frame < 3; ++frame) {
    overlay.BuildFrame(info);
    EXPECT_TRUE(overlay.frame_built());
    ASSERT_TRUE(renderer_->DrawFrame());
    EXPECT_FALSE(overlay.frame_built());  // drawn once by the output pass
  }
  PresentationRequest request;
  overlay.TakePresentationRequest(request);
  EXPECT_FALSE(request.apply);  // nothing was changed in the Graphics panel

  EXPECT_TRUE(overlay.HandleEvent(TextEvent("\\")));
  EXPECT_FALSE(overlay.IsShown());

  // The counter alone still builds frames; then both off tears ImGui down.
  settings.fps_overlay = true;
  settings.overlay_enabled = false;
  ASSERT_TRUE(overlay.Apply(settings, window_, *renderer_, error)) << error;
  EXPECT_FALSE(overlay.HandleEvent(TextEvent("\\")));  // no toggle while the overlay is off
  overlay.BuildFrame(info);
  EXPECT_TRUE(overlay.frame_built());
  ASSERT_TRUE(renderer_->DrawFrame());
  settings.fps_overlay = false;
  ASSERT_TRUE(overlay.Apply(settings, window_, *renderer_, error));
  EXPECT_FALSE(overlay.ready());
  ASSERT_TRUE(renderer_->DrawFrame());  // the renderer no longer calls into the overlay

  // Set up anew with a key toggle: key down toggles, a repeat does not.
  settings.overlay_enabled = true;
  settings.overlay_toggle = "key:F1";
  ASSERT_TRUE(overlay.Apply(settings, window_, *renderer_, error)) << error;
  EXPECT_FALSE(overlay.HandleEvent(KeyEvent(SDL_SCANCODE_F1, true)));
  EXPECT_TRUE(overlay.HandleEvent(KeyEvent(SDL_SCANCODE_F1, false)));
  EXPECT_TRUE(overlay.IsShown());
  overlay.BuildFrame(info);
  ASSERT_TRUE(renderer_->DrawFrame());
  overlay.Shutdown();
  EXPECT_FALSE(overlay.ready());
}

}  // namespace
}  // namespace debug_overlay_gpu_test
}  // namespace tavo::platform
