#include <gtest/gtest.h>

#include <chrono>

#include "command_line.h"
#include "log_lines.h"
#include "session_log.h"
#include "settings.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDesktopDisplayInfo({1920, 1080, 60});
    SetValidationRunDefaults(false);
    SetIntegratedGpuDefaults(false);
  }
  void TearDown() override { SetDesktopDisplayInfo({}); }
  fs::path File() const { return tmp_ / "settings.json"; }
  // Only what this test logged counts.
  bool LogHas(const std::string& text) const { return test::CountLogLines(text) > 0; }
  test::TempDir tmp_;
};

TEST_F(SettingsTest, DisplayDependentDefaults) {
  struct Case {
    DisplayInfo display;
    bool integrated;
    int frame_cap, internal_scale, antialiasing;
  };
  const Case cases[] = {
      {{2560, 1440, 144}, false, 144, 3, kAntiAliasingFxaa},
      {{2560, 1440, 144}, true, 144, 1, kAntiAliasingOff},
      {{1920, 1080, 120}, false, 360, 2, kAntiAliasingFxaa},
      {{1920, 1080, 59}, false, 60, 2, kAntiAliasingFxaa},
      {{1920, 1080, 75}, false, 60, 2, kAntiAliasingFxaa},
      {{1920, 1080, 165}, false, 144, 2, kAntiAliasingFxaa},
      {{1920, 1080, 500}, false, 360, 2, kAntiAliasingFxaa},
      {{3840, 2160, 0}, false, 360, 5, kAntiAliasingFxaa},
      {{7680, 4320, 60}, false, 360, 8, kAntiAliasingFxaa},
      {{1280, 720, 60}, false, 360, 2, kAntiAliasingFxaa},
      {{0, 0, 0}, false, 360, 1, kAntiAliasingFxaa},
  };
  for (const Case& c : cases) {
    SetIntegratedGpuDefaults(c.integrated);
    SettingsValues v = MakeDefaultSettings(c.display);
    EXPECT_EQ(v.presentation.frame_cap, c.frame_cap) << c.display.refresh_hz;
    EXPECT_EQ(v.presentation.internal_scale, c.internal_scale) << c.display.height;
    EXPECT_EQ(v.presentation.antialiasing, c.antialiasing);
  }
  SetIntegratedGpuDefaults(false);
  SetValidationRunDefaults(true);
  EXPECT_EQ(MakeDefaultSettings({2560, 1440, 144}).presentation.internal_scale, 1);
}

struct ParseCase {
  const char* text;
  std::vector<std::string> warnings;
};

TEST_F(SettingsTest, ParserWarnings) {
  const ParseCase cases[] = {
      {"[1,2]", {"settings.json is not valid JSON"}},
      {"{\"version\": 2,", {"settings.json is not valid JSON"}},
      {"", {"settings.json is not valid JSON"}},
      {"{\"version\": 3}", {"version: not 2"}},
      {"{\"version\": 2.0}", {"version: not 2"}},
      {"{\"versoin\": 2}", {"versoin: unknown key"}},
      {"{\"presentation\": []}", {"presentation: not an object"}},
      {"{\"debug\": {\"overlay\": true}}", {"debug.overlay: unknown key"}},
      {"{\"presentation\": {\"frame_cap\": 100}}", {"presentation.frame_cap: invalid value"}},
      {"{\"presentation\": {\"frame_cap\": 0}}", {"presentation.frame_cap: invalid value"}},
      {"{\"presentation\": {\"window_width\": 319}}", {"presentation.window_width: invalid value"}},
      {"{\"presentation\": {\"window_height\": 16385}}", {"presentation.window_height: invalid value"}},
      {"{\"presentation\": {\"internal_scale\": 2.0}}", {"presentation.internal_scale: invalid value"}},
      {"{\"presentation\": {\"filter\": \"Sharp\"}}", {"presentation.filter: invalid value"}},
      {"{\"presentation\": {\"vsync\": 1}}", {"presentation.vsync: invalid value"}},
      {"{\"input\": {\"modern_controls\": [true]}}", {"input.modern_controls: invalid value"}},
      {"{\"input\": {\"modern_controls\": true}}", {"input.modern_controls: invalid value"}},
      {"{\"debug\": {\"overlay_toggle\": \"\"}}", {"debug.overlay_toggle: invalid value"}},
      {"{\"paths\": {\"iso\": 5}}", {"paths.iso: invalid value"}},
      {"{\"audio\": {\"on_focus_loss\": \"pause\"}}", {"audio.on_focus_loss: invalid value"}},
      {"{\"x\": 1, \"version\": 1, \"audio\": 3}", {"x: unknown key", "version: not 2", "audio: not an object"}},
  };
  for (const ParseCase& c : cases) {
    Settings s;
    std::vector<std::string> warnings;
    SettingsValues before = s.values();
    EXPECT_FALSE(s.ParseText(c.text, warnings)) << c.text;
    EXPECT_EQ(warnings, c.warnings) << c.text;
    EXPECT_EQ(s.values(), before) << c.text << ": a rejected text must leave the defaults";
  }
}

TEST_F(SettingsTest, ParserAcceptsCommentsAnyOrderAndPartialFiles) {
  Settings s;
  std::vector<std::string> warnings;
  ASSERT_TRUE(s.ParseText(R"(// edited by hand
    { "input": {"modern_controls": [false, true]}, /* block */
      "presentation": {"vsync": false, "window_mode": "borderless", "frame_cap": 144},
      "paths": {"iso": ""}, "debug": {"overlay_toggle": "F1"} })",
                          warnings));
  EXPECT_TRUE(warnings.empty());
  const SettingsValues& v = s.values();
  EXPECT_FALSE(v.presentation.vsync);
  EXPECT_EQ(v.presentation.window_mode, kWindowModeFullscreen);
  EXPECT_EQ(v.presentation.frame_cap, 144);
  EXPECT_EQ(v.modern_controls, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(v.debug.overlay_toggle, "F1");
  EXPECT_EQ(v.presentation.internal_scale, 2);  // untouched keys keep the display default
  // "borderless" is written back as "fullscreen".
  EXPECT_NE(s.ToJsonText().find("\"window_mode\": \"fullscreen\""), std::string::npos);
}

TEST_F(SettingsTest, WriterOutputReadsBackWithoutWarnings) {
  Settings s;
  SettingsValues v = s.values();
  v.presentation.filter = kFilterSmooth;
  v.presentation.window_mode = kWindowModeWindowed;
  v.presentation.antialiasing = kAntiAliasingSmaa;
  v.iso = "/discs/ü\"quoted\".iso";
  v.on_focus_loss = kFocusLossMute;
  v.modern_controls = {true, false};
  v.debug = {true, "`", true};
  s.Apply(v);
  std::string text = s.ToJsonText();
  EXPECT_EQ(text.rfind("{\n  \"version\": 2,\n  \"presentation\": {\n    \"filter\": \"smooth\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"modern_controls\": [\n      true,\n      false\n    ]"), std::string::npos) << text;
  EXPECT_NE(text.find("ü"), std::string::npos) << "non-ASCII must be written as UTF-8";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LT(text.find("\"paths\""), text.find("\"audio\""));
  EXPECT_LT(text.find("\"input\""), text.find("\"debug\""));
  Settings back;
  std::vector<std::string> warnings;
  ASSERT_TRUE(back.ParseText(text, warnings));
  EXPECT_EQ(back.values(), v);
}

TEST_F(SettingsTest, AbsentFileGetsDefaultsWritten) {
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsAbsent);
  Settings back;
  std::vector<std::string> warnings;
  EXPECT_EQ(back.Load(File(), warnings), kSettingsLoaded);
  EXPECT_EQ(back.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.tmp"));
}

TEST_F(SettingsTest, GoodPartialFileIsNotRewritten) {
  const std::string text = "{\"presentation\": {\"vsync\": false}}";
  test::WriteFileText(File(), text);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsLoaded);
  EXPECT_FALSE(s.values().presentation.vsync);
  EXPECT_EQ(test::ReadFileText(File()), text);
}

TEST_F(SettingsTest, RejectedFileIsKeptAsBadAndReplaced) {
  const std::string text = "{\"version\": 2, \"presentation\": {\"vsync\": false, \"hdr\": true}}";
  test::WriteFileText(File(), text);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_TRUE(s.values().presentation.vsync) << "no partial acceptance";
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad"), text);
  EXPECT_EQ(test::ReadFileText(File()), s.ToJsonText());
  EXPECT_TRUE(LogHas("presentation.hdr: unknown key"));
  EXPECT_TRUE(LogHas("settings.json rejected; kept as settings.json.bad and replaced with the defaults"));
}

TEST_F(SettingsTest, LaterRejectedFilesKeepTheEarlierCopies) {
  // Each rejected file gets the first free numbered name; no copy is replaced.
  test::WriteFileText(tmp_ / "settings.json.bad.1", "a copy from before");
  const char* const expected_names[] = {"settings.json.bad", "settings.json.bad.2", "settings.json.bad.3"};
  for (int i = 0; i < 3; ++i) {
    const std::string text = "{\"version\": " + std::to_string(10 + i) + "}";
    test::WriteFileText(File(), text);
    Settings s;
    EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
    EXPECT_EQ(test::ReadFileText(tmp_ / expected_names[i]), text);
    EXPECT_EQ(test::CountLogLines(std::string("settings.json rejected; kept as ") + expected_names[i] +
                                  " and replaced with the defaults"),
              1);
  }
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad.1"), "a copy from before");
  EXPECT_EQ(test::ReadFileText(File()), Settings().ToJsonText());
}

TEST_F(SettingsTest, RejectedFileStaysWhenEveryCopyNameIsTaken) {
  test::WriteFileText(tmp_ / "settings.json.bad", "copy");
  for (int i = 1; i < 100; ++i) test::WriteFileText(tmp_ / ("settings.json.bad." + std::to_string(i)), "copy");
  const std::string text = "{\"version\": 3}";
  test::WriteFileText(File(), text);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  EXPECT_EQ(test::ReadFileText(File()), text) << "the user's file is neither replaced nor lost";
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad.99"), "copy");
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.bad.100"));
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.tmp"));
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot keep " + File().string() +
                     ": settings.json.bad to settings.json.bad.99 all exist"));
  EXPECT_FALSE(LogHas("kept as"));
}

TEST_F(SettingsTest, NothingIsWrittenWhenTheStatusCannotBeRead) {
  // A name longer than the system allows: its status is an error, not "absent".
  fs::path unknown = tmp_ / (std::string(300, 'x') + ".json");
  Settings s;
  std::vector<std::string> warnings;
  EXPECT_EQ(s.Load(unknown, warnings), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));

  EXPECT_EQ(LoadSettingsAtStartup(s, unknown), kSettingsRejected);
  EXPECT_TRUE(fs::is_empty(tmp_.path())) << "no defaults may be written over a file that may exist";
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot keep"));
}

TEST_F(SettingsTest, FolderUnderTheNameIsUnreadableAndLeftInPlace) {
  fs::create_directories(File() / "inside");
  test::WriteFileText(File() / "inside" / "notes.txt", "mine");
  Settings s;
  std::vector<std::string> warnings;
  EXPECT_EQ(s.Load(File(), warnings), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});

  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  EXPECT_EQ(test::ReadFileText(File() / "inside" / "notes.txt"), "mine") << "the folder is not moved or emptied";
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.bad"));
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.tmp"));
  EXPECT_TRUE(LogHas("settings.json cannot be read"));
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot replace " + File().string() + ": "));
  EXPECT_FALSE(LogHas("kept as settings.json.bad"));
}

#ifdef __linux__
TEST_F(SettingsTest, ReadFailureIsReportedAsUnreadable) {
  // A regular file whose read fails: the process's own memory at address 0.
  Settings s;
  std::vector<std::string> warnings;
  EXPECT_EQ(s.Load("/proc/self/mem", warnings), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
}
#endif

TEST_F(SettingsTest, KeptCopyIsLoggedWhenTheDefaultsCannotBeWritten) {
  const std::string text = "{\"version\": 3}";
  test::WriteFileText(File(), text);
  fs::create_directories(tmp_ / "settings.json.tmp" / "inside");  // the defaults cannot be written
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad"), text);
  EXPECT_TRUE(LogHas("settings.json rejected; kept as settings.json.bad and replaced with the defaults"));
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot write " + (tmp_ / "settings.json.tmp").string()));
}

TEST_F(SettingsTest, SaveErrors) {
  Settings s;
  std::string error;
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error, "no settings file path");
  std::vector<std::string> warnings;
  s.Load(tmp_ / "missing" / "settings.json", warnings);
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error, "cannot write " + (tmp_ / "missing" / "settings.json.tmp").string());
  fs::create_directories(tmp_ / "dir" / "settings.json" / "inside");
  s.Load(tmp_ / "dir" / "settings.json", warnings);
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error.rfind("cannot replace " + (tmp_ / "dir" / "settings.json").string() + ": ", 0), 0u) << error;
}

TEST_F(SettingsTest, ObserversRunOncePerChangedCategoryInOrder) {
  Settings s;
  std::vector<std::string> calls;
  for (std::uint32_t category = 0; category < 5; ++category) {
    s.AddObserver(category, [&calls, category](const Settings&) { calls.push_back("a" + std::to_string(category)); });
  }
  std::uint32_t id = s.AddObserver(kSettingsPresentation, [&](const Settings&) { calls.push_back("b0"); });
  EXPECT_EQ(id, 6u);
  SettingsValues v = s.values();
  v.presentation.vsync = false;
  v.presentation.frame_cap = 60;
  v.modern_controls[1] = false;
  v.debug.overlay_toggle = "F2";
  s.Apply(v);
  EXPECT_EQ(calls, (std::vector<std::string>{"a0", "b0", "a3", "a4"}));
  calls.clear();
  s.Apply(v);
  EXPECT_TRUE(calls.empty());
  v.iso = "x.iso";
  v.on_focus_loss = kFocusLossMute;
  s.Apply(v);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(SettingsTest, CommandLineOverrides) {
  CommandLine cl;
  SettingsValues v = MakeDefaultSettings({});
  SettingsValues untouched = v;
  ApplyCommandLineOverrides(cl, v);
  EXPECT_EQ(v, untouched);
  const std::pair<const char*, int> aa[] = {{"smaa", kAntiAliasingSmaa}, {"fxaa", kAntiAliasingFxaa}, {"bogus", kAntiAliasingOff}};
  for (auto [text, mode] : aa) {
    cl.antialiasing = text;
    v.presentation.antialiasing = -1;
    ApplyCommandLineOverrides(cl, v);
    EXPECT_EQ(v.presentation.antialiasing, mode) << text;
  }
  cl.debug_overlay = true;
  cl.fps_overlay = false;
  cl.internal_scale = 7;
  cl.iso = "d.iso";
  v.debug.fps_overlay = true;
  ApplyCommandLineOverrides(cl, v);
  EXPECT_TRUE(v.debug.overlay_enabled);
  EXPECT_FALSE(v.debug.fps_overlay);
  EXPECT_EQ(v.presentation.internal_scale, 7);
  EXPECT_EQ(v.iso, "d.iso");
}

void SetWriteTime(const fs::path& p, int seconds_ahead) {
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(seconds_ahead));
}

TEST_F(SettingsTest, WatcherReloadsEditsAndKeepsOverrides) {
  Settings live;
  ASSERT_EQ(LoadSettingsAtStartup(live, File()), kSettingsAbsent);
  std::vector<int> seen_scales;
  live.AddObserver(kSettingsPresentation, [&](const Settings& s) { seen_scales.push_back(s.values().presentation.internal_scale); });
  live.AddObserver(kSettingsDebug, [&](const Settings&) { ADD_FAILURE() << "debug did not change"; });
  CommandLine cl;
  cl.internal_scale = 6;
  SettingsWatcher watcher(live, [&](SettingsValues& v) { ApplyCommandLineOverrides(cl, v); });

  std::uint64_t now = 10'000'000'000ull;
  watcher.PollAt(now);  // unchanged file: nothing
  EXPECT_TRUE(seen_scales.empty());

  test::WriteFileText(File(), "{\"presentation\": {\"vsync\": false, \"internal_scale\": 3}}");
  SetWriteTime(File(), 5);
  watcher.PollAt(now + 500'000'000ull);  // within the second: not yet looked at
  EXPECT_TRUE(live.values().presentation.vsync);
  watcher.PollAt(now + 1'000'000'000ull);
  EXPECT_FALSE(live.values().presentation.vsync);
  EXPECT_EQ(live.values().presentation.internal_scale, 6) << "the command-line override still wins";
  EXPECT_EQ(seen_scales, std::vector<int>{6});
  EXPECT_TRUE(LogHas("settings.json changed on disk, reloaded"));
}

TEST_F(SettingsTest, RejectedReloadKeepsSettingsAndFile) {
  test::WriteFileText(File(), "{\"presentation\": {\"vsync\": false}}");
  Settings live;
  ASSERT_EQ(LoadSettingsAtStartup(live, File()), kSettingsLoaded);
  SettingsWatcher watcher(live, nullptr);
  const std::string half_saved = "{\"presentation\": {\"vsync\": tr";
  test::WriteFileText(File(), half_saved);
  SetWriteTime(File(), 5);
  watcher.PollAt(20'000'000'000ull);
  EXPECT_FALSE(live.values().presentation.vsync) << "the settings in effect stay";
  EXPECT_EQ(test::ReadFileText(File()), half_saved) << "a reload never rewrites the file";
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.bad"));
  EXPECT_TRUE(LogHas("settings.json changed on disk but was rejected; the settings in effect are kept"));

  // The finished save is then picked up.
  test::WriteFileText(File(), "{\"presentation\": {\"vsync\": true}}");
  SetWriteTime(File(), 10);
  watcher.PollAt(22'000'000'000ull);
  EXPECT_TRUE(live.values().presentation.vsync);
}

}  // namespace
}  // namespace tavo::platform
