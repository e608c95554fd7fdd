// The running program's pieces that need no window or GPU: the image
// downscale, the frame cap, the screenshot list, the interpolation decision,
// the game's settings requests and the saves that keep command-line
// overrides out of settings.json, and the start-up reports' texts.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_line.h"
#include "debug_overlay.h"
#include "frame_job_executor.h"
#include "frontend/graphics_page.h"
#include "game_runtime.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "main_loop.h"
#include "menu_page_guest.h"
#include "platform.h"
#include "played_effects.h"
#include "presentation.h"
#include "run.h"
#include "settings.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace run_logic_test {
namespace {

TEST(DownscaleImage, AveragesBoxesWithRounding) {
  struct Case {
    int width, height, factor;
    std::vector<std::uint8_t> red;  // one value per input pixel; g = 10, b = 20
    int out_width, out_height;
    std::vector<std::uint8_t> out_red;
    std::vector<std::uint8_t> alpha = {};      // per input pixel; empty: all 255
    std::vector<std::uint8_t> out_alpha = {};  // empty: all 255
  };
  const Case cases[] = {
      {2, 2, 2, {0, 1, 2, 2}, 1, 1, {1}},                  // (5 + 2) / 4
      {4, 2, 2, {0, 0, 255, 255, 0, 1, 254, 253}, 2, 1, {0, 254}},  // (1019 + 2) / 4
      {3, 3, 2, {4, 4, 99, 4, 4, 99, 99, 99, 99}, 1, 1, {4}},  // the odd row and column are dropped
      {2, 2, 1, {7, 8, 9, 10}, 2, 2, {7, 8, 9, 10}},
      {2, 3, 3, {1, 2, 3, 4, 5, 6}, 0, 1, {}},             // factor wider than the image: no pixels
      // Two blocks side by side: each output pixel comes from its own block,
      // alpha is averaged like the colours, the fifth column and third row go.
      {5, 3, 2, {0, 1, 10, 10, 200, 1, 1, 11, 12, 0, 200, 0, 0, 0, 0}, 2, 1, {1, 11},
       {255, 255, 254, 254, 0, 255, 255, 253, 252, 0, 0, 0, 0, 0, 0}, {255, 253}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.factor);
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < c.red.size(); ++i)
      pixels.insert(pixels.end(), {c.red[i], 10, 20, c.alpha.empty() ? std::uint8_t{255} : c.alpha[i]});
    int w = c.width, h = c.height;
    DownscaleImage(pixels, w, h, c.factor);
    EXPECT_EQ(w, c.out_width);
    EXPECT_EQ(h, c.out_height);
    ASSERT_EQ(pixels.size(), c.out_red.size() * 4);
    for (std::size_t i = 0; i < c.out_red.size(); ++i) {
      EXPECT_EQ(pixels[i * 4], c.out_red[i]) << "pixel " << i;
      EXPECT_EQ(pixels[i * 4 + 1], 10);
      EXPECT_EQ(pixels[i * 4 + 3], c.out_alpha.empty() ? 255 : c.out_alpha[i]) << "pixel " << i;
    }
  }
}

// What the start-up reports tell the user to check must exist on this
// system: the one system's text in them is the platform layer's hint (its
// words for each system are checked beside it), and apart from it no report
// names Windows settings, which would be wrong outside Windows.
TEST(StartReports, NameThisSystemsOwnSettings) {
  const std::string hint = DedicatedGpuHint();
  const ProblemReport reports[] = {DataFolderReport("r"), SdlStartReport("r"), WindowReport("r"), RendererReport("r")};
  for (const ProblemReport& report : reports) {
    std::string text = ProblemToText(report);
    for (std::size_t at = text.find(hint); at != std::string::npos; at = text.find(hint)) text.erase(at, hint.size());
    EXPECT_EQ(text.find("Windows"), std::string::npos) << report.title;
  }
  const std::string renderer = ProblemToText(RendererReport("r"));
  EXPECT_NE(renderer.find("make sure the port runs on the dedicated one (" + hint + ")."), std::string::npos)
      << renderer;
}

TEST(FrameCap, KeepsCadenceAndRestartsAfterStall) {
  FrameCap cap;
  cap.Reset(0);
  EXPECT_EQ(cap.WaitAt(5000, false), 5000u);  // no cap: now

  cap.Reset(100);  // 10 ms period
  const std::uint64_t t = 1'000'000'000;
  EXPECT_EQ(cap.WaitAt(t, false), t);                        // first frame: now
  EXPECT_EQ(cap.WaitAt(t + 3'000'000, false), t + 10'000'000);  // cadence continues
  EXPECT_EQ(cap.WaitAt(t + 25'000'000, false), t + 20'000'000);  // late within two periods: no catch-up gap
  // A stall of several seconds restarts from now instead of sleeping to catch up.
  EXPECT_EQ(cap.WaitAt(t + 5'000'000'000, false), t + 5'000'000'000);
  cap.Reset(-5);
  EXPECT_EQ(cap.cap(), 0);
}

TEST(ScreenshotList, SeveralDueEntriesMakeOneScreenshot) {
  std::vector<std::uint32_t> list{100, 100, 300};
  EXPECT_FALSE(TakeDueScreenshots(list, 99));
  EXPECT_TRUE(TakeDueScreenshots(list, 100));
  EXPECT_EQ(list, std::vector<std::uint32_t>{300});
  EXPECT_FALSE(TakeDueScreenshots(list, 299));
  EXPECT_TRUE(TakeDueScreenshots(list, 450));
  EXPECT_TRUE(list.empty());
}

TEST(Interpolation, NeedsMoreThan62FramesAndNormalSpeed) {
  struct Case {
    std::optional<bool> option;
    bool setting, validation, fast;
    double rate;
    bool wanted;
  };
  const Case cases[] = {
      {{}, true, false, false, 144, true},   {{}, true, false, false, 60, false},
      {{}, true, false, false, 62, false},   {{}, true, true, false, 144, false},
      {{}, true, false, true, 144, false},   {{}, false, false, false, 144, false},
      {true, false, true, false, 144, true}, {false, true, false, false, 144, false},
  };
  for (const Case& c : cases) {
    CommandLine cl;
    cl.frame_interpolation = c.option;
    PresentationSettings p;
    p.frame_interpolation = c.setting;
    EXPECT_EQ(InterpolationWanted(cl, p, c.validation, c.fast, c.rate), c.wanted) << c.rate;
  }
}

TEST(GamePresentation, RequestRules) {
  PresentationSettings p;
  p.frame_cap = 144;
  p.antialiasing = 1;
  guest::GamePresentation r;
  r.fullscreen = 0;
  r.vsync = 0;
  r.frame_cap = 100;  // not offered: kept
  r.internal_scale = 0;
  r.smooth_filter = 1;
  r.antialiasing = 3;  // not offered: kept
  r.frame_interpolation = 0;
  ApplyGamePresentation(r, p);
  EXPECT_EQ(p.window_mode, kWindowModeWindowed);
  EXPECT_FALSE(p.vsync);
  EXPECT_EQ(p.frame_cap, 144);
  EXPECT_EQ(p.internal_scale, 1);
  EXPECT_EQ(p.filter, kFilterSmooth);
  EXPECT_EQ(p.antialiasing, 1);
  EXPECT_FALSE(p.frame_interpolation);
  r.internal_scale = 12;
  r.frame_cap = 240;
  r.antialiasing = 2;
  ApplyGamePresentation(r, p);
  EXPECT_EQ(p.internal_scale, 8);
  EXPECT_EQ(p.frame_cap, 240);
  EXPECT_EQ(p.antialiasing, 2);

  const guest::GamePresentation packed = PackPresentationForGame(p);
  PresentationSettings back;
  ApplyGamePresentation(packed, back);
  EXPECT_EQ(back.window_mode, p.window_mode);
  EXPECT_EQ(back.frame_cap, p.frame_cap);
  EXPECT_EQ(back.filter, p.filter);
}

class GameRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "settings.json";
    std::vector<std::string> warnings;
    settings_.Load(path_, warnings);
    std::string error;
    ASSERT_TRUE(settings_.Save(error)) << error;
  }
  nlohmann::json File() const {
    std::ifstream in(path_);
    return nlohmann::json::parse(in, nullptr, true, true);
  }
  test::TempDir dir_;
  std::filesystem::path path_;
  Settings settings_;
  guest::HostSettingsBlock block_{};
  GamePreviewState previews_;
};

TEST_F(GameRequests, SaveByteAloneWaitsForARequest) {
  block_.save_request = 1;
  const SettingsValues before = settings_.values();
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  EXPECT_EQ(block_.save_request, 1);
  EXPECT_TRUE(settings_.values() == before);
}

TEST_F(GameRequests, ControlsRequestAppliesAndSaves) {
  block_.requested_controls = 0x0100;  // port 1 classic, port 2 modern
  block_.controls_request = 1;
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  EXPECT_EQ(block_.controls_request, 0);
  EXPECT_FALSE(settings_.values().modern_controls[0]);
  EXPECT_TRUE(settings_.values().modern_controls[1]);
  EXPECT_EQ(ControlsValue(settings_.values()), 0x0100);
  Settings reread;
  std::vector<std::string> warnings;
  ASSERT_EQ(reread.Load(path_, warnings), kSettingsLoaded);
  EXPECT_FALSE(reread.values().modern_controls[0]);
  EXPECT_TRUE(reread.values().modern_controls[1]);
}

TEST_F(GameRequests, SaveKeepsCommandLineOverridesOutOfTheFile) {
  const int file_scale = settings_.values().presentation.internal_scale;
  CommandLine cl;
  cl.internal_scale = file_scale == 4 ? 5 : 4;
  SettingsValues live = settings_.values();
  ApplyCommandLineOverrides(cl, live);
  settings_.Apply(live);

  block_.requested_presentation = PackPresentationForGame(settings_.values().presentation);
  block_.requested_presentation.vsync = settings_.values().presentation.vsync ? 0 : 1;
  block_.presentation_request = 1;
  block_.save_request = 1;
  int notified = 0;
  settings_.AddObserver(kSettingsPresentation, [&](const Settings&) { ++notified; });
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(block_.save_request, 0);
  Settings reread;
  std::vector<std::string> warnings;
  ASSERT_EQ(reread.Load(path_, warnings), kSettingsLoaded);
  EXPECT_EQ(reread.values().presentation.vsync, settings_.values().presentation.vsync);
  EXPECT_EQ(reread.values().presentation.internal_scale, file_scale);
  EXPECT_EQ(settings_.values().presentation.internal_scale, *cl.internal_scale);

  // A request without save changes the live settings only.
  block_.requested_presentation.frame_cap = 60;
  block_.presentation_request = 1;
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  EXPECT_EQ(settings_.values().presentation.frame_cap, 60);
  ASSERT_EQ(reread.Load(path_, warnings), kSettingsLoaded);
  EXPECT_NE(reread.values().presentation.frame_cap, 60);
}

// The graphics page previews each change (a request without save) and on
// confirm sends the same values again with the save request: by then the
// previews are in effect, and the save must still write them. Cancel asks
// for the entry values again without saving, which ends the previews.
TEST_F(GameRequests, ConfirmAfterPreviewsSavesThePreviewedValues) {
  enum Kind { kPreview, kConfirm };
  struct Step {
    Kind kind;
    bool vsync;
    int scale;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool file_vsync;
    int file_scale;
  };
  // The file starts with v-sync on and scale 2.
  const Case cases[] = {
      {"one preview, then confirm", {{kPreview, false, 2}, {kConfirm, false, 2}}, false, 2},
      {"two previews, then confirm", {{kPreview, false, 2}, {kPreview, false, 5}, {kConfirm, false, 5}}, false, 5},
      {"confirm one more change", {{kPreview, false, 2}, {kConfirm, false, 3}}, false, 3},
      {"a preview undone before confirm", {{kPreview, false, 2}, {kPreview, true, 2}, {kConfirm, true, 2}}, true, 2},
      {"cancel (entry values), nothing saved", {{kPreview, false, 4}, {kPreview, true, 2}}, true, 2},
      {"cancel, then a later confirm of scale alone",
       {{kPreview, false, 4}, {kPreview, true, 2}, {kPreview, true, 6}, {kConfirm, true, 6}},
       true,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    previews_ = {};
    block_ = {};
    SettingsValues start = settings_.values();
    start.presentation.vsync = true;
    start.presentation.internal_scale = 2;
    settings_.Apply(start);
    std::string error;
    ASSERT_TRUE(settings_.Save(error)) << error;
    for (const Step& step : c.steps) {
      block_.requested_presentation = PackPresentationForGame(settings_.values().presentation);
      block_.requested_presentation.vsync = step.vsync ? 1 : 0;
      block_.requested_presentation.internal_scale = step.scale;
      block_.presentation_request = 1;
      block_.save_request = step.kind == kConfirm ? 1 : 0;
      HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
      EXPECT_EQ(settings_.values().presentation.vsync, step.vsync);
      EXPECT_EQ(settings_.values().presentation.internal_scale, step.scale);
    }
    Settings reread;
    std::vector<std::string> warnings;
    ASSERT_EQ(reread.Load(path_, warnings), kSettingsLoaded);
    EXPECT_EQ(reread.values().presentation.vsync, c.file_vsync);
    EXPECT_EQ(reread.values().presentation.internal_scale, c.file_scale);
  }
}

// With --internal-scale on the command line, previews of v-sync confirmed
// later write v-sync and leave the file's own scale; a refused save keeps
// the previewed field for the next one.
TEST_F(GameRequests, PreviewedFieldsSavedLaterKeepOverridesOutAndSurviveARefusedSave) {
  const int file_scale = settings_.values().presentation.internal_scale;
  CommandLine cl;
  cl.internal_scale = file_scale == 4 ? 5 : 4;
  SettingsValues live = settings_.values();
  ApplyCommandLineOverrides(cl, live);
  settings_.Apply(live);
  const bool vsync = settings_.values().presentation.vsync;

  block_.requested_presentation = PackPresentationForGame(settings_.values().presentation);
  block_.requested_presentation.vsync = vsync ? 0 : 1;
  block_.presentation_request = 1;
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);

  // The user breaks the file meanwhile: the confirm's save is refused.
  const std::string broken = "{\"presentation\": {\"vsync\": tr";
  test::WriteFileText(path_, broken);
  block_.presentation_request = 1;
  block_.save_request = 1;
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  EXPECT_EQ(test::ReadFileText(path_), broken);

  // Mended; the next confirm (nothing new) writes the previewed v-sync.
  std::string error;
  Settings mended;
  std::vector<std::string> warnings;
  mended.Load(path_, warnings);
  SettingsValues file_values = mended.values();
  file_values.presentation.internal_scale = file_scale;
  file_values.presentation.vsync = vsync;
  mended.Apply(file_values);
  ASSERT_TRUE(mended.Save(error)) << error;
  block_.presentation_request = 1;
  block_.save_request = 1;
  HandleGameSettingsRequests(block_, settings_, nullptr, previews_);
  Settings reread;
  ASSERT_EQ(reread.Load(path_, warnings), kSettingsLoaded);
  EXPECT_EQ(reread.values().presentation.vsync, !vsync);
  EXPECT_EQ(reread.values().presentation.internal_scale, file_scale);
  EXPECT_EQ(settings_.values().presentation.internal_scale, *cl.internal_scale);
}

// The game's graphics page and the shell together, tick by tick as the main
// loop runs them: before a tick the block gets the presentation in effect,
// the game runs the page, after the tick the shell takes the requests. A
// change on the page reaches the presentation observer (the next frame job
// carries it to the renderer) at once and settings.json on confirm; an edit
// of settings.json made outside shows in the page's rows when it is entered
// again.
class GraphicsPageRoundTrip : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380, kPage = 0x600000;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    *guest::GetHostSettingsBlock() = {};
    test::WriteMenuPageGuest({.context = kContext, .packets = 0x1C00000, .arena = 0x800000, .background = 0x700000});
    WriteF32(0x410108, 0.25f);  // the panel opens in a few frames
    WriteF32(0x41010C, 0.5f);
    path_ = dir_.path() / "settings.json";
    test::WriteFileText(path_, R"({"version": 2, "presentation": {"window_mode": "windowed", "vsync": false,
        "frame_cap": 144, "internal_scale": 2, "filter": "sharp", "antialiasing": "fxaa",
        "frame_interpolation": true}})");
    ASSERT_EQ(LoadSettingsAtStartup(live_, path_), kSettingsLoaded);
    state_.render_thread_running = true;
    live_.AddObserver(kSettingsPresentation, [&](const Settings& s) { OnPresentationChanged(s, state_); });
  }
  void TearDown() override {
    *guest::GetHostSettingsBlock() = {};
    GuestMemoryFixture::TearDown();
  }

  static guest::HostSettingsBlock& Block() { return *guest::GetHostSettingsBlock(); }
  // The main loop's writes before a tick.
  void BeforeTick() {
    Block().controls = ControlsValue(live_.values());
    Block().presentation = PackPresentationForGame(live_.values().presentation);
    Block().display_defaults = PackPresentationForGame(MakeDefaultSettings({1920, 1080, 60}).presentation);
  }
  void Tick(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    BeforeTick();
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
    game::RunGraphicsPage(kPage);
    WriteU32(kContext + 40, ReadU32(kContext + 40) + 1);
    HandleGameSettingsRequests(Block(), live_, nullptr, previews_);
  }
  void EnterPage() {
    BeforeTick();
    game::EnterGraphicsPage(kPage);
    for (int i = 0; i < 40 && ReadU32(kPage + 1808) != 1; ++i) Tick();
    ASSERT_EQ(ReadU32(kPage + 1808), 1u) << "the page's panel never opened";
  }
  // A fresh read of settings.json.
  PresentationSettings File() const {
    Settings file;
    std::vector<std::string> warnings;
    EXPECT_EQ(file.Load(path_, warnings), kSettingsLoaded);
    return file.values().presentation;
  }

  test::TempDir dir_;
  std::filesystem::path path_;
  Settings live_;
  PresentationState state_;
  GamePreviewState previews_;
  test::PlayedEffects effects_;
};

TEST_F(GraphicsPageRoundTrip, ChangesReachTheRendererAtOnceAndTheFileOnConfirm) {
  EnterPage();
  const PresentationSettings entry = live_.values().presentation;
  struct Move {
    const char* name;
    std::uint32_t repeat;
    int vsync, scale, antialiasing;  // the live values after it
  } moves[] = {
      {"down to V-SYNC", 0x02, 0, 2, 1},  {"V-SYNC on", 0x04, 1, 2, 1},
      {"down to INTERPOLATION", 0x02, 1, 2, 1}, {"down past the cap to INTERNAL RES.", 0x02, 1, 2, 1},
      {"3X", 0x08, 1, 3, 1},              {"4X", 0x08, 1, 4, 1},
      {"down to SCALING FILTER", 0x02, 1, 4, 1}, {"down to ANTI-ALIASING", 0x02, 1, 4, 1},
      {"SMAA", 0x08, 1, 4, 2},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    state_.pending.reset();
    const PresentationSettings before = live_.values().presentation;
    Tick(0, m.repeat);
    const PresentationSettings& p = live_.values().presentation;
    EXPECT_EQ(p.vsync, m.vsync != 0);
    EXPECT_EQ(p.internal_scale, m.scale);
    EXPECT_EQ(p.antialiasing, m.antialiasing);
    if (p == before) {
      EXPECT_FALSE(state_.pending.has_value());
    } else {
      ASSERT_TRUE(state_.pending.has_value()) << "the change goes to the renderer with the next frame job";
      EXPECT_EQ(*state_.pending, p);
    }
    EXPECT_EQ(File(), entry) << "a preview is not saved";
  }
  Tick(0x10);  // confirm
  const PresentationSettings saved = File();
  EXPECT_TRUE(saved.vsync);
  EXPECT_EQ(saved.internal_scale, 4);
  EXPECT_EQ(saved.antialiasing, 2);
  EXPECT_EQ(saved.frame_cap, 144);
  EXPECT_EQ(saved.window_mode, entry.window_mode);
  EXPECT_EQ(Block().presentation_request, 0u);
  EXPECT_EQ(Block().save_request, 0u);
}

TEST_F(GraphicsPageRoundTrip, CancelBringsTheEntryValuesBackAndSavesNothing) {
  EnterPage();
  const PresentationSettings entry = live_.values().presentation;
  const std::string file_text = test::ReadFileText(path_);
  Tick(0, 0x04);  // fullscreen
  Tick(0, 0x01);  // up to ANTI-ALIASING
  Tick(0, 0x04);  // off
  EXPECT_EQ(live_.values().presentation.window_mode, kWindowModeFullscreen);
  EXPECT_EQ(live_.values().presentation.antialiasing, 0);
  state_.pending.reset();
  Tick(0x20);  // cancel
  EXPECT_EQ(live_.values().presentation, entry);
  ASSERT_TRUE(state_.pending.has_value());
  EXPECT_EQ(*state_.pending, entry);
  EXPECT_EQ(test::ReadFileText(path_), file_text);
}

// A move and a cancel in the same tick leave the entry values live and
// unsaved: entering again and confirming without a change saves nothing of
// the cancelled move. A move and a default in one tick leave the defaults
// live, also when they are in effect already.
TEST_F(GraphicsPageRoundTrip, AMoveInTheTickOfACancelOrDefaultDoesNotStay) {
  EnterPage();
  const PresentationSettings entry = live_.values().presentation;
  const PresentationSettings file_entry = File();
  Tick(0x20, 0x04);  // fullscreen on, and cancel
  EXPECT_EQ(live_.values().presentation, entry);
  EnterPage();
  Tick(0x10);  // confirm without a change
  EXPECT_EQ(live_.values().presentation, entry);
  EXPECT_EQ(File(), file_entry);

  EnterPage();
  Tick(0x4000);
  const PresentationSettings defaults = live_.values().presentation;
  const bool fullscreen = game::GetGraphicsPageState().values.fullscreen != 0;
  Tick(0x4000, fullscreen ? 0x08 : 0x04);  // row 0 changed, and default again
  EXPECT_EQ(live_.values().presentation, defaults);
  EXPECT_EQ(File(), file_entry) << "a default is a preview";
}

TEST_F(GraphicsPageRoundTrip, AnOutsideEditShowsWhenThePageIsEnteredAgain) {
  SettingsWatcher watcher(live_, nullptr);
  EnterPage();
  EXPECT_EQ(game::GetGraphicsPageState().values.frame_cap, 144u);
  test::WriteFileText(path_, R"({"version": 2, "presentation": {"window_mode": "fullscreen", "vsync": false,
      "frame_cap": 240, "internal_scale": 7, "filter": "smooth", "antialiasing": "smaa",
      "frame_interpolation": false}})");
  std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  watcher.PollAt(50'000'000'000ull);
  ASSERT_EQ(live_.values().presentation.frame_cap, 240);
  EnterPage();
  const guest::GamePresentation& v = game::GetGraphicsPageState().values;
  const std::int32_t cells[7] = {0, 1, 1, 3, 6, 1, 2};  // ON, OFF, OFF, 240 FPS, 7X, SMOOTH, SMAA
  for (std::int32_t r = 0; r < 7; ++r) EXPECT_EQ(game::GraphicsValueIndex(v, r), cells[r]) << r;
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kPage + 724)), 5504) << "row 0's cursor on ON";
}

// Every save the program makes while it runs re-reads settings.json first. A
// file the reader rejects (a typo made while the program runs) or cannot read
// is the user's: it stays as it is, and one line says the change was not saved.
TEST(SettingsSaves, RejectedOrUnreadableFileIsLeftAsItIs) {
  struct FileCase {
    const char* name;
    const char* text;  // null: a folder under the name
    const char* reason;
  };
  const FileCase files[] = {
      {"typo", "{\"presentation\": {\"vsync\": tr", "settings.json is not valid JSON"},
      {"unknown key", "{\"presentation\": {\"vsync\": false, \"hdr\": true}}", "presentation.hdr: unknown key"},
      {"several warnings", "{\"x\": 1, \"version\": 3}", "x: unknown key and 1 more"},
      {"folder", nullptr, "settings.json cannot be read"},
  };
  struct SaveCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> save;
  };
  const SaveCase saves[] = {
      {"window size at shutdown",
       [](const std::filesystem::path& path) {
         EXPECT_FALSE(SaveSettingsChange(
             [](SettingsValues& v) {
               v.presentation.window_width = 1600;
               v.presentation.window_height = 1000;
             },
             path, nullptr));
       }},
      {"integrated GPU at start-up",
       [](const std::filesystem::path& path) {
         // The start-up load found the file rejected and could not move it aside.
         Settings live;
         std::vector<std::string> warnings;
         live.Load(path, warnings);
         ApplyIntegratedGpuDefaults(kSettingsRejected, CommandLine{}, {2560, 1440, 60}, live);
         SetIntegratedGpuDefaults(false);
         EXPECT_EQ(live.values().presentation.internal_scale, 1) << "the lighter defaults still apply to this run";
       }},
      {"debug overlay",
       [](const std::filesystem::path& path) {
         PresentationSettings edited;
         edited.vsync = false;
         EXPECT_FALSE(SaveOverlayPresentation(edited, kFieldVsync, path, nullptr));
         EXPECT_EQ(test::CountLogLines("presentation saved to settings.json"), 0);
       }},
      {"game page",
       [](const std::filesystem::path& path) {
         Settings live;
         std::vector<std::string> warnings;
         live.Load(path, warnings);
         guest::HostSettingsBlock block{};
         GamePreviewState previews;
         block.requested_controls = 0x0100;
         block.controls_request = 1;
         HandleGameSettingsRequests(block, live, nullptr, previews);
         EXPECT_FALSE(live.values().modern_controls[0]) << "the change still applies to this run";
       }},
  };
  for (const FileCase& f : files) {
    for (const SaveCase& c : saves) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      test::MarkLog();
      test::TempDir dir;
      const std::filesystem::path path = dir / "settings.json";
      if (f.text) {
        test::WriteFileText(path, f.text);
      } else {
        std::filesystem::create_directories(path / "inside");
        test::WriteFileText(path / "inside" / "notes.txt", "mine");
      }
      c.save(path);
      if (f.text) { EXPECT_EQ(test::ReadFileText(path), f.text); }
      else EXPECT_EQ(test::ReadFileText(path / "inside" / "notes.txt"), "mine");
      EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
      EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.bad"));
      EXPECT_EQ(test::CountLogLines(std::string("settings.json not saved: the file on disk was rejected (") +
                                    f.reason + "); it is left as it is"),
                1);
      EXPECT_EQ(test::CountLogLines("cannot save settings.json"), 0);
    }
  }
}

// The writer does not keep comments: the run's first rewrite of a file that
// has them copies it to settings.json.bak first.
TEST(SettingsSaves, CommentedFileIsCopiedBeforeTheFirstRewrite) {
  const auto save_size = [](const std::filesystem::path& path, int width) {
    return SaveSettingsChange([&](SettingsValues& v) { v.presentation.window_width = width; }, path, nullptr);
  };
  const std::string copied = "settings.json has comments, which the program's saves do not keep: copied to settings.json.bak";
  test::TempDir dir;
  const std::filesystem::path path = dir / "settings.json";
  test::WriteFileText(dir / "settings.json.bak", "a copy from an earlier run");
  const std::string commented =
      "// tuned for the laptop\n{\"presentation\": {\"vsync\": false /* tearing is fine */}}\n";
  test::WriteFileText(path, commented);
  ASSERT_TRUE(save_size(path, 1600));
  EXPECT_EQ(test::ReadFileText(dir / "settings.json.bak"), commented);
  EXPECT_EQ(test::CountLogLines(copied), 1);
  Settings reread;
  std::vector<std::string> warnings;
  ASSERT_EQ(reread.Load(path, warnings), kSettingsLoaded);
  EXPECT_FALSE(reread.values().presentation.vsync);
  EXPECT_EQ(reread.values().presentation.window_width, 1600);

  // Later rewrites in the same run leave the copy as it was made.
  test::WriteFileText(path, "// edited again\n{}");
  ASSERT_TRUE(save_size(path, 1700));
  EXPECT_EQ(test::ReadFileText(dir / "settings.json.bak"), commented);
  EXPECT_EQ(test::CountLogLines(copied), 1);

  // Slashes inside a string are no comment: nothing is copied.
  test::TempDir plain_dir;
  const std::string plain = "{\"paths\": {\"iso\": \"//server/discs/a.iso\"}}";
  test::WriteFileText(plain_dir / "settings.json", plain);
  ASSERT_TRUE(save_size(plain_dir / "settings.json", 1600));
  EXPECT_FALSE(std::filesystem::exists(plain_dir / "settings.json.bak"));

  // A copy that cannot be written stops the rewrite: the comments stay.
  test::TempDir blocked_dir;
  test::WriteFileText(blocked_dir / "settings.json", commented);
  std::filesystem::create_directories(blocked_dir / "settings.json.bak.tmp" / "inside");
  EXPECT_FALSE(save_size(blocked_dir / "settings.json", 1600));
  EXPECT_EQ(test::ReadFileText(blocked_dir / "settings.json"), commented);
  EXPECT_EQ(test::CountLogLines("cannot save settings.json: cannot keep its comments: cannot write " +
                                (blocked_dir / "settings.json.bak.tmp").string()),
            1);
}

// The Graphics panel starts from the presentation in effect, which holds the
// command line's per-run overrides; its save writes only what the user
// changed in the panel, so the overrides never reach settings.json.
TEST(GraphicsPanelSave, WritesOnlyWhatTheUserChangedInThePanel) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "settings.json";
  test::WriteFileText(path, R"({"presentation": {"internal_scale": 3, "antialiasing": "off", "vsync": true,
                                                  "frame_cap": 144}})");
  Settings live;
  std::vector<std::string> warnings;
  ASSERT_EQ(live.Load(path, warnings), kSettingsLoaded);
  CommandLine cl;
  cl.internal_scale = 6;
  cl.antialiasing = "smaa";
  SettingsValues values = live.values();
  ApplyCommandLineOverrides(cl, values);
  live.Apply(values);

  std::uint32_t edited_since_save = 0;
  PresentationRequest request;
  // One frame: v-sync off (applied for the session, not saved yet).
  PresentationSettings edited = live.values().presentation;
  edited.vsync = false;
  RecordGraphicsPanelEdit(live.values().presentation, edited, false, edited_since_save, request);
  EXPECT_TRUE(request.apply);
  EXPECT_FALSE(request.save);
  values.presentation = request.settings;
  live.Apply(values);
  // A later frame: frame cap 60, then the save button on its own.
  edited = live.values().presentation;
  edited.frame_cap = 60;
  RecordGraphicsPanelEdit(live.values().presentation, edited, false, edited_since_save, request);
  values.presentation = request.settings;
  live.Apply(values);
  RecordGraphicsPanelEdit(live.values().presentation, live.values().presentation, true, edited_since_save, request);
  ASSERT_TRUE(request.save);
  EXPECT_EQ(request.edited_fields, kFieldVsync | kFieldFrameCap);

  ASSERT_TRUE(SaveOverlayPresentation(request.settings, request.edited_fields, path, nullptr));
  Settings reread;
  ASSERT_EQ(reread.Load(path, warnings), kSettingsLoaded);
  EXPECT_FALSE(reread.values().presentation.vsync);
  EXPECT_EQ(reread.values().presentation.frame_cap, 60);
  EXPECT_EQ(reread.values().presentation.internal_scale, 3) << "--internal-scale must not be saved";
  EXPECT_EQ(reread.values().presentation.antialiasing, kAntiAliasingOff) << "--antialiasing must not be saved";
  EXPECT_EQ(test::CountLogLines("presentation saved to settings.json from the debug overlay"), 1);

  // The next save starts counting anew: a save without changes writes nothing
  // of the panel's, and a scale the user picks in the panel is saved.
  RecordGraphicsPanelEdit(live.values().presentation, live.values().presentation, true, edited_since_save, request);
  EXPECT_EQ(request.edited_fields, 0u);
  edited = live.values().presentation;
  edited.internal_scale = 2;
  RecordGraphicsPanelEdit(live.values().presentation, edited, true, edited_since_save, request);
  EXPECT_EQ(request.edited_fields, kFieldInternalScale);
  ASSERT_TRUE(SaveOverlayPresentation(request.settings, request.edited_fields, path, nullptr));
  ASSERT_EQ(reread.Load(path, warnings), kSettingsLoaded);
  EXPECT_EQ(reread.values().presentation.internal_scale, 2);
  EXPECT_EQ(reread.values().presentation.antialiasing, kAntiAliasingOff);
}

TEST(PresentationObserver, PendingWhileRenderThreadRunsAndCapFollowsVsync) {
  test::TempDir dir;
  Settings settings;
  std::vector<std::string> warnings;
  settings.Load(dir.path() / "settings.json", warnings);
  sce::TickPacer pacer;
  FrameCap cap;
  PresentationState state;
  state.pacer = &pacer;
  state.frame_cap = &cap;
  state.render_thread_running = true;
  state.frames = 17;
  pacer.dropped = 5;
  settings.AddObserver(kSettingsPresentation, [&](const Settings& s) { OnPresentationChanged(s, state); });

  SettingsValues v = settings.values();
  v.presentation.vsync = false;
  v.presentation.frame_cap = 120;
  settings.Apply(v);
  ASSERT_TRUE(state.pending.has_value());
  EXPECT_FALSE(state.pending->vsync);
  EXPECT_EQ(cap.cap(), 120);
  EXPECT_EQ(state.frames, 0u);
  EXPECT_EQ(state.dropped_at_start, 5u);

  v.presentation.vsync = true;
  settings.Apply(v);
  EXPECT_EQ(cap.cap(), 0);
}

}  // namespace
}  // namespace run_logic_test
}  // namespace tavo::platform
