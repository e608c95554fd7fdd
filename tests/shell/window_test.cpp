#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "display.h"
#include "session_log.h"
#include "window.h"

namespace tavo::platform {
namespace window_test {
namespace {

int WindowLines() {
  int n = 0;
  for (const std::string& line : RecentLogLines(kLogRingLines))
    if (line.find(" window ") != std::string::npos && line.find(" pixels") != std::string::npos) ++n;
  return n;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANEL_REQUIRE_DISPLAY();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    sdl_ = true;
  }
  void TearDown() override {
    if (sdl_) SDL_Quit();
  }
  bool sdl_ = false;
};

TEST_F(WindowTest, WindowedFullscreenAndBack) {
  Settings settings;
  SettingsValues v = settings.values();
  v.presentation.window_mode = kWindowModeWindowed;
  v.presentation.window_width = 640;
  v.presentation.window_height = 480;
  settings.Apply(v);

  Window window;
  std::string error;
  const int lines_before = WindowLines();
  ASSERT_TRUE(window.Create("Corvanel test", settings, error)) << error;
  EXPECT_EQ(WindowLines(), lines_before + 1);
  int w = 0, h = 0;
  window.GetSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_FALSE(SDL_GetWindowFlags(window.handle()) & SDL_WINDOW_HIDDEN);

  window.ApplyPresentation(v.presentation);  // the same again: nothing to do, nothing logged
  EXPECT_EQ(WindowLines(), lines_before + 1);

  if (tavo::test::UnderWine())
    GTEST_SKIP() << "Wine grants fullscreen itself, without a window manager, so the window takes the screen's "
                    "size here";
  // Xvfb has no window manager, which is what grants fullscreen on X11: the
  // test checks the request (borderless desktop mode, the log line) and that
  // the windowed size is neither touched in fullscreen nor lost.
  PresentationSettings p = v.presentation;
  p.window_mode = kWindowModeFullscreen;
  window.ApplyPresentation(p);
  EXPECT_EQ(SDL_GetWindowFullscreenMode(window.handle()), nullptr) << "borderless desktop fullscreen";
  EXPECT_EQ(WindowLines(), lines_before + 2);
  EXPECT_NE(RecentLogLines(1)[0].find("fullscreen, "), std::string::npos);
  p.window_width = 800;
  p.window_height = 600;
  window.ApplyPresentation(p);  // a size change alone does nothing to a fullscreen window
  window.GetSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  p.window_mode = kWindowModeWindowed;
  window.ApplyPresentation(p);
  EXPECT_FALSE(SDL_GetWindowFlags(window.handle()) & SDL_WINDOW_FULLSCREEN);
  window.GetSize(w, h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  window.SetTitle("new title");
  EXPECT_STREQ(SDL_GetWindowTitle(window.handle()), "new title");
  window.Destroy();
  window.GetSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  window.SetTitle("ignored without a window");
}

}  // namespace
}  // namespace window_test
}  // namespace tavo::platform
