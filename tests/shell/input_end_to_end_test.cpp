// The program's input path end to end: controls.ini read as the program
// reads it at start-up, a key pressed on the X server (XTest), the main loop
// building and publishing the pads each tick, and the game thread reading
// port 1 through the pad library replacement. An edit of controls.ini while
// the loop runs is picked up.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "command_line.h"
#include "controls_file.h"
#include "display.h"
#include "dma.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "input_devices.h"
#include "log_lines.h"
#include "main_loop.h"
#include "pad.h"
#include "pad_source.h"
#include "platform.h"
#include "render_worker.h"
#include "sce_runtime.h"
#include "settings.h"
#include "temp_dir.h"
#include "translated_registry.h"
#include "xtest_input.h"

namespace tavo::platform {
namespace {

constexpr std::uint32_t kPadBuffer = 0x100000u;
std::atomic<std::uint32_t> g_port1_buttons{0};

// A game that opens pad port 1 and reads it every frame.
void PadReadingEntry() {
  sce::PadPortOpen(0, 0, kPadBuffer);
  for (;;) {
    if (sce::PadRead(0, 0, kPadBuffer) > 0)
      g_port1_buttons = guest::LoadU8(kPadBuffer + 2) | (guest::LoadU8(kPadBuffer + 3) << 8);
    sce::EndFrameAndWaitVsync();
  }
}

class InputEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANEL_REQUIRE_DISPLAY();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    KeepGamepadLibraryLoaded();  // as the program does: SDL_Quit must not unload it
    std::string error;
    ASSERT_TRUE(x_.Open(error)) << error;
    sce::GsFrameState& gs = sce::GsFrameState::Instance();
    gs.closed_gif.clear();
    gs.closed_marks.clear();
    gs.closed_captures.clear();
    gs.current_gif.clear();
    std::vector<std::string> warnings;
    settings_.Load(dir_ / "settings.json", warnings);
    SettingsValues v = settings_.values();
    v.presentation.vsync = false;
    v.presentation.frame_cap = 0;
    settings_.Apply(v);
    test::WriteFileText(dir_ / "controls.ini", "Version = 1\n[Keyboard]\nMissile = K\n");
    controls_ = std::make_unique<ControlsFile>(dir_ / "controls.ini");
    devices_.ApplySettings(settings_.values().modern_controls);
    devices_.SetBindings(controls_->Load());
    devices_.OpenGamepads();
    PadSource& pads = PadSource::Instance();
    pads.Reset();
    pads.SetDevices(devices_.PadStates());
    InstallPadSource(pads);
    parts_.command_line = &cl_;
    parts_.settings = &settings_;
    parts_.render_worker = &worker_;
    parts_.input = &devices_;
    parts_.controls = controls_.get();
    parts_.pacer = &pacer_;
    parts_.frame_cap = &cap_;
    parts_.presentation = &presentation_;
    parts_.statistics = &stats_;
    presentation_.pacer = &pacer_;
    sce::GameRuntime::Instance().Start(&PadReadingEntry);
    worker_.Start([](render::FrameJob&) {});
    loop_ = std::make_unique<MainLoop>(parts_, now_);
  }
  void TearDown() override {
    worker_.Stop();
    sce::GameRuntime::Instance().Stop();
    sce::SceRuntime::Instance().pad_callback = nullptr;
    PadSource::Instance().Reset();
    SDL_Quit();
  }
  // One pass of 17 ms: one tick. The window's focus is checked first (the
  // keys held stay down as long as it keeps it).
  void Pass() {
    ASSERT_TRUE(x_.PumpUntil([] { return true; }));
    now_ += 17'000'000;
    ASSERT_EQ(loop_->Pass(now_), MainLoop::PassResult::Continue);
  }
  void Key(unsigned long keysym, SDL_Scancode code, bool down) {
    x_.Key(keysym, down);
    ASSERT_TRUE(x_.PumpUntil([&] { return SDL_GetKeyboardState(nullptr)[code] == down; }));
  }
  static bool CirclePressed() { return (g_port1_buttons >> 13 & 1) == 0; }

  test::XTestInput x_;
  test::TempDir dir_;
  CommandLine cl_;
  Settings settings_;
  std::unique_ptr<ControlsFile> controls_;
  InputDevices devices_;
  render::RenderWorker worker_;
  sce::TickPacer pacer_{0.0, 4, 0};
  FrameCap cap_;
  PresentationState presentation_;
  LoopStatistics stats_;
  MainLoopParts parts_;
  std::uint64_t now_ = MonotonicNanoseconds();
  std::unique_ptr<MainLoop> loop_;
};

TEST_F(InputEndToEndTest, KeyFromControlsIniReachesTheGameAndAnEditIsReloaded) {
  Pass();
  Pass();
  EXPECT_EQ(g_port1_buttons.load(), 0xFFFFu);
  Key(XK_k, SDL_SCANCODE_K, true);
  Pass();
  Pass();
  EXPECT_TRUE(CirclePressed()) << "Missile = K drives Circle";
  Key(XK_k, SDL_SCANCODE_K, false);
  Pass();
  Pass();
  EXPECT_FALSE(CirclePressed());

  test::WriteFileText(dir_ / "controls.ini", "Version = 1\n[Keyboard]\nMissile = J\n");
  std::filesystem::last_write_time(dir_ / "controls.ini",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  // The file is polled at most once a second of real time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (test::CountLogLines("controls.ini changed on disk, reloaded") == 0 && std::chrono::steady_clock::now() < end) {
    Pass();
    SDL_Delay(20);
  }
  ASSERT_EQ(test::CountLogLines("controls.ini changed on disk, reloaded"), 1);
  Key(XK_j, SDL_SCANCODE_J, true);
  Pass();
  Pass();
  EXPECT_TRUE(CirclePressed()) << "Missile = J after the reload";
  Key(XK_j, SDL_SCANCODE_J, false);
  Key(XK_k, SDL_SCANCODE_K, true);
  Pass();
  Pass();
  EXPECT_FALSE(CirclePressed()) << "K no longer fires";
  Key(XK_k, SDL_SCANCODE_K, false);
}

}  // namespace
}  // namespace tavo::platform
