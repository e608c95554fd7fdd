/*
 * Exercises the settings store from its defaults to live reloads, mostly against real files in a
 * temporary folder. Text goes through ParseText, which takes a document whole or not at all; Load
 * adds the reading of the file, and LoadSettingsAtStartup adds logging, keeping a rejected file
 * aside and writing the defaults. Apply hands changed values to observers, and SettingsWatcher
 * repeats the load when the file changes, with command-line overrides laid on top. The tests share
 * process-wide state, namely the desktop display, two default switches and the log, so the fixture
 * sets the first three before each of its tests. Expected messages are compared word for word, so
 * a change of wording in the settings code has to be made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "bounded_call.h"
#include "child_process.h"
#include "command_line.h"
#include "log_lines.h"
#include "session_log.h"
#include "settings.h"
#include "temp_dir.h"
#include "user_file.h"

namespace tavo::platform {
namespace settings_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Pins what the defaults depend on, so that a plain Settings object has known values: on this
// 1920x1080 display at 60 Hz the tests expect an internal scale of 2 and vsync on. googletest
// builds a new fixture object for each test, so files left in tmp_ by one test are not seen by the
// next.
class SettingsTest : public ::testing::Test {
 protected:
  // Sets both switches explicitly because they outlive a test: DisplayDependentDefaults ends with
  // the validation switch still on, and this call turns it off again for the next test of the
  // fixture.
  void SetUp() override {
    SetDesktopDisplayInfo({1920, 1080, 60});
    SetValidationRunDefaults(false);
    SetIntegratedGpuDefaults(false);
  }
  // The display is process-wide too and is cleared here, so tests outside this fixture do not
  // inherit the 1920x1080 desktop.
  void TearDown() override { SetDesktopDisplayInfo({}); }
  fs::path File() const { return tmp_ / "settings.json"; }
  // Only what this test logged counts.
  bool LogHas(const std::string& text) const { return test::CountLogLines(text) > 0; }
  test::TempDir tmp_;
};

// Feeds displays straight to MakeDefaultSettings, so the desktop set in SetUp plays no part here.
TEST_F(SettingsTest, DisplayDependentDefaults) {
  struct Case {
    DisplayInfo display;
    bool integrated;
    int frame_cap, internal_scale, antialiasing;
  };
  // Rates of 60 and 120, which divide 360 evenly, and a rate of 0 expect a cap of 360. The other
  // rates expect the nearest allowed cap: 59 and 75 give 60, 165 gives 144 (21 away, against 75 to
  // 240) and 500 gives 360. The scale follows the height but stays within 1 to 8, as the rows for
  // 4320 and 0 show. The first two rows differ in the integrated switch alone, which lowers the
  // scale and turns antialiasing off but leaves the cap.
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
    // The streamed rate, and the height on the next line, tell which row failed, since the loop
    // sets no trace.
    EXPECT_EQ(v.presentation.frame_cap, c.frame_cap) << c.display.refresh_hz;
    EXPECT_EQ(v.presentation.internal_scale, c.internal_scale) << c.display.height;
    EXPECT_EQ(v.presentation.antialiasing, c.antialiasing);
  }
  // With the integrated switch off, this display expects a scale of 3 in the first row, so the 1
  // below can come from the validation switch alone.
  SetIntegratedGpuDefaults(false);
  SetValidationRunDefaults(true);
  EXPECT_EQ(MakeDefaultSettings({2560, 1440, 144}).presentation.internal_scale, 1);
}

// One text and the complete list of warnings it must give, in order; an extra warning fails the
// test as much as a missing one.
struct ParseCase {
  const char* text;
  std::vector<std::string> warnings;
};

// Covers the fixed warning texts without their details. A text with any warning must be refused,
// whatever else in it is valid.
TEST_F(SettingsTest, ParserWarnings) {
  // Several rows sit right at a limit: 319 is one below the smallest window width, 16385 one above
  // the largest size. Types are strict as well: 2.0 is refused where the whole number 2 is meant,
  // and 1 is not accepted for true. The misspelt version key gives one warning, not two, because a
  // missing version is no error.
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
    // Taken before the parse, so the last check compares against the defaults this very object
    // started with.
    SettingsValues before = s.values();
    EXPECT_FALSE(s.ParseText(c.text, warnings)) << c.text;
    EXPECT_EQ(warnings, c.warnings) << c.text;
    EXPECT_EQ(s.values(), before) << c.text << ": a rejected text must leave the defaults";
  }
}

// Beside each fixed warning text, one line says where in the file it points
// (line and column counted from 1, in bytes) and what would be accepted there.
TEST_F(SettingsTest, RejectionsSayWhereAndWhatIsAllowed) {
  struct Case {
    // A std::string rather than the plain pointer of ParseCase, because two rows contain a NUL
    // byte, at which a C string would end.
    std::string text;
    std::vector<std::string> warnings;
    std::vector<std::string> details;
  };
  const Case cases[] = {
      {"{\n  \"version\": 2,\n  \"paths\": {\"iso\": x}\n}",
       {"settings.json is not valid JSON"},
       {"settings.json: at line 3, column 20; syntax error while parsing value - invalid literal; last read: '\"iso\": x'"}},
      {"[1, 2]", {"settings.json is not valid JSON"}, {"settings.json: the file must be one object in braces { }"}},
      {"{\n  \"presentation\": {\"window_width\": 319}\n}",
       {"presentation.window_width: invalid value"},
       {"presentation.window_width: at line 2, column 20; allowed: a whole number from 320 to 16384"}},
      {"{\"presentation\": {\"frame_cap\": 100, \"filter\": \"Sharp\", \"window_mode\": 1}}",
       {"presentation.filter: invalid value", "presentation.frame_cap: invalid value",
        "presentation.window_mode: invalid value"},
       {"presentation.filter: at line 1, column 37; allowed: \"sharp\" or \"smooth\" (exactly so, in lower case)",
        "presentation.frame_cap: at line 1, column 19; allowed: 60, 120, 144, 240 or 360",
        "presentation.window_mode: at line 1, column 56; allowed: \"windowed\", \"fullscreen\" or \"borderless\" "
        "(exactly so, in lower case)"}},
      {"// mine\n{\"input\": {\"modern_controls\": [true]}, \"debug\": {\"overlay_toggle\": \"\", \"fps_overlay\": 0}}",
       {"input.modern_controls: invalid value", "debug.overlay_toggle: invalid value", "debug.fps_overlay: invalid value"},
       {"input.modern_controls: at line 2, column 12; allowed: two of true or false in brackets, port 1 then port 2, "
        "such as [true, false]",
        "debug.overlay_toggle: at line 2, column 50; allowed: a text in quotes that is not empty",
        "debug.fps_overlay: at line 2, column 72; allowed: true or false"}},
      {"{\"version\": 3, \"audio\": [], \"x\": 1, \"paths\": {\"iso\": 5, \"isos\": 1}}",
       {"x: unknown key", "version: not 2", "paths.isos: unknown key", "paths.iso: invalid value", "audio: not an object"},
       {"x: at line 1, column 29; known: version, presentation, paths, audio, input, debug",
        "version: at line 1, column 2; allowed: 2", "paths.isos: at line 1, column 57",
        "paths.iso: at line 1, column 47; allowed: a text in quotes",
        "audio: at line 1, column 16; allowed: an object in braces { }"}},
      // A NUL byte is named as what it is, wherever it stands: the JSON
      // library saw the end of the text there, which it called "unexpected
      // end of input" or, after a whole object, accepted.
      {"{\n  \"version\": 2,\0\n}"s,
       {"settings.json is not valid JSON"},
       {"settings.json: at line 2, column 16; a NUL byte (value 0), which JSON does not allow"}},
      {"{\"version\": 2}\0{"s,
       {"settings.json is not valid JSON"},
       {"settings.json: at line 1, column 15; a NUL byte (value 0), which JSON does not allow"}},
      // A key written twice: the place is that of the value the reader took.
      {"{\"audio\": {\"on_focus_loss\": \"mute\",\n \"on_focus_loss\": \"pause\"}}",
       {"audio.on_focus_loss: invalid value"},
       {"audio.on_focus_loss: at line 2, column 2; allowed: \"keep_playing\" or \"mute\" (exactly so, in lower case)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s;
    std::vector<std::string> warnings, details;
    EXPECT_FALSE(s.ParseText(c.text, warnings, &details));
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(details, c.details);
  }

  // The start-up load logs each detail right after its warning.
  test::WriteFileText(File(), "{\n  \"presentation\": {\"internal_scale\": 9}\n}");
  // Goes through the start-up path because ParseText only returns its messages in lists; what is
  // checked here is their order in the log.
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  const std::vector<std::string> lines = test::LogLinesSinceMark();
  // Matches the end of the line, so whatever the log puts before the message does not matter.
  const auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.ends_with("presentation.internal_scale: invalid value");
  });
  // Both assertions stop the test before the end iterator could be dereferenced below: first when
  // the warning is missing, then when it is the last line.
  ASSERT_NE(warning, lines.end());
  ASSERT_NE(warning + 1, lines.end());
  EXPECT_TRUE((warning + 1)->ends_with("presentation.internal_scale: at line 2, column 20; allowed: a whole number "
                                       "from 1 to 8"))
      << *(warning + 1);
}

// Nesting deeper than any settings file needs is refused before the JSON
// library sees the text (it recurses once per level): the file is rejected
// like any faulty one, kept as settings.json.bad, and the defaults are used.
TEST_F(SettingsTest, DeepNestingIsRefusedBeforeTheParse) {
  // Builds valid JSON whose depth is the given number of arrays plus two objects. The text before
  // the first array is 27 bytes long, so array n starts at offset 27 + n - 1. The paths key after
  // the arrays makes the reader go on once they are closed.
  const auto nested = [](int arrays) {
    return "{\"presentation\": {\"vsync\": " + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "}, \"paths\": {}}";
  };
  // Two object levels and 62 arrays reach the bound of 64: the reader's own
  // warning. One array more is refused at that array (offset 27 + 62).
  {
    Settings s;
    std::vector<std::string> warnings, details;
    // Still false, but for another reason than the next block: the text gets past the bound, and
    // the reader then objects that vsync holds an array instead of true or false.
    EXPECT_FALSE(s.ParseText(nested(62), warnings, &details));
    EXPECT_EQ(warnings, std::vector<std::string>{"presentation.vsync: invalid value"});
  }
  {
    Settings s;
    std::vector<std::string> warnings, details;
    EXPECT_FALSE(s.ParseText(nested(63), warnings, &details));
    EXPECT_EQ(warnings, std::vector<std::string>{"settings.json is not valid JSON"});
    // The 63rd array would be level 65. It stands at offset 89 counted from 0, which is column 90
    // counted from 1.
    EXPECT_EQ(details, std::vector<std::string>{"settings.json: at line 1, column 90; nested deeper than 64 levels"});
  }
  // A NUL byte ends a "//" comment for the JSON library, which reads on
  // from there; the nesting walk counts the rest of the line as comment.
  {
    Settings s;
    std::vector<std::string> warnings, details;
    // nested() writes no line break, so for the walk the whole text is a single comment with no
    // depth at all. The refusal therefore has to come from the NUL byte, at column 4 after two
    // slashes and a space.
    EXPECT_FALSE(s.ParseText("// \0"s + nested(100000), warnings, &details));
    EXPECT_EQ(details, std::vector<std::string>{"settings.json: at line 1, column 4; a NUL byte (value 0), which "
                                                "JSON does not allow"});
  }
  // About 100,000 levels with a key after them: before the bound, this took
  // the program down at every start.
  const std::string deep = nested(100000);
  test::WriteFileText(File(), deep);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  // The copy must equal the original byte for byte: a file that is refused unparsed is still the
  // user's.
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad"), deep);
  EXPECT_EQ(test::ReadFileText(File()), s.ToJsonText());
  // The same place as for 63 arrays, since the text up to the 63rd bracket is the same however
  // many follow.
  EXPECT_TRUE(LogHas("settings.json: at line 1, column 90; nested deeper than 64 levels"));
  EXPECT_TRUE(LogHas("settings.json rejected; kept as settings.json.bad and replaced with the defaults"));
}

// The JSON library keeps an object's members in the order written and looks
// every new member up among the earlier ones, so a hand-made file of many
// thousand keys took minutes to read (100,000 keys, 1 MB: over a minute, at
// every start). No settings file has more than a few dozen keys: one with
// more than 1024 in all its objects together is refused before the parse,
// like a file nested too deeply.
TEST_F(SettingsTest, FileOfThousandsOfKeysIsRefusedBeforeTheParse) {
  // Line 1 holds two keys (presentation, vsync); key i >= 2 starts line i.
  const auto keys = [](int count) {
    std::string text = "{\"presentation\": {\"vsync\": false}";
    for (int i = 2; i < count; ++i) text += ",\n\"k" + std::to_string(i) + "\": 0";
    return text + "}";
  };
  {
    Settings s;
    std::vector<std::string> warnings, details;
    // Exactly at the bound the text is parsed, so the result is false merely because k2 to k1023
    // are unknown, which makes 1022 warnings.
    EXPECT_FALSE(s.ParseText(keys(1024), warnings, &details));
    // An assertion, since back() below must not be called on an empty list.
    ASSERT_EQ(warnings.size(), 1022u);
    EXPECT_EQ(warnings.back(), "k1023: unknown key");
    EXPECT_EQ(details.back(), "k1023: at line 1023, column 1; known: version, presentation, paths, audio, input, debug");
  }
  {
    Settings s;
    std::vector<std::string> warnings, details;
    EXPECT_FALSE(s.ParseText(keys(1025), warnings, &details));
    EXPECT_EQ(warnings, std::vector<std::string>{"settings.json is not valid JSON"});
    EXPECT_EQ(details, std::vector<std::string>{"settings.json: at line 1024, column 1; more than 1024 keys"});
  }
  // Keys of nested objects count as well.
  {
    // The debug key itself plus 1024 keys inside it make 1025, one too many, although neither
    // object alone holds more than 1024.
    std::string text = "{\"debug\": {";
    for (int i = 0; i < 1024; ++i) text += (i ? ", \"" : "\"") + std::to_string(i) + "\": 1";
    Settings s;
    std::vector<std::string> warnings, details;
    EXPECT_FALSE(s.ParseText(text + "}}", warnings, &details));
    EXPECT_EQ(warnings, std::vector<std::string>{"settings.json is not valid JSON"});
  }
  // Refused at the same place as the text of 1025 keys, because counting gives its verdict at the
  // first key over the bound.
  const std::string many = keys(100000);
  test::WriteFileText(File(), many);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad"), many);
  EXPECT_TRUE(LogHas("settings.json: at line 1024, column 1; more than 1024 keys"));
}

// A file above 16 MiB is not read at all: it counts as unreadable.
TEST_F(SettingsTest, FileAboveTheSizeBoundIsUnreadable) {
  // 16 times 2 to the 20th, or 16,777,216 bytes.
  const std::size_t bound = 16u << 20;
  const std::string body = "{\"presentation\": {\"vsync\": false}}";
  // Spaces after the closing brace are valid JSON, so the padding changes the size and nothing
  // else. Subtracting the body's length makes the file exactly as large as the bound.
  test::WriteFileText(File(), body + std::string(bound - body.size(), ' '));
  {
    Settings s;
    std::vector<std::string> warnings;
    EXPECT_EQ(s.Load(File(), warnings), kSettingsLoaded) << "exactly 16 MiB is read";
    EXPECT_FALSE(s.values().presentation.vsync);
  }
  // One byte more than before with the same settings in it, so a different result can be due to
  // the size alone.
  test::WriteFileText(File(), body + std::string(bound + 1 - body.size(), ' '));
  Settings s;
  std::vector<std::string> warnings, details;
  EXPECT_EQ(s.Load(File(), warnings, nullptr, &details), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});
  EXPECT_EQ(details, std::vector<std::string>{"settings.json: larger than 16 MiB, which no settings file needs"});
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  // The file says false, so true shows that nothing was taken from it.
  EXPECT_TRUE(s.values().presentation.vsync);
  // Comparing the size shows that the oversized file was kept whole, without reading 16 MiB back
  // into memory.
  EXPECT_EQ(fs::file_size(tmp_ / "settings.json.bad"), bound + 1);
  EXPECT_EQ(test::ReadFileText(File()), s.ToJsonText());
}

// The structure walk under the nesting bound: brackets inside strings (with
// escaped quotes) and comments do not count; keys of the first two levels
// are found with their places.
TEST(JsonShape, CountsOnlyRealBracketsAndFindsTheFirstTwoLevelsOfKeys) {
  // too_deep_at is the offset, counted from 0, of the first bracket that goes beyond max_depth, or
  // kNone when the text stays within it.
  struct Case {
    std::string text;
    int max_depth;
    std::size_t too_deep_at;
  };
  const std::size_t none = JsonShape::kNone;
  // In the fourth row depth falls back to 1 after the inner pair closes at offset 2, rises to 2 at
  // offset 5 and reaches 3 at offset 6, which is the answer for a bound of 2. Unfinished and
  // unbalanced texts are included because the walk runs before anything has checked that the text
  // is JSON.
  const Case cases[] = {
      {"[\"[[[[\", {\"a\": \"]\\\"[[{\"}]", 2, none},
      {"[\"\\\\\", [[1]]]", 2, 8},  // an escaped backslash leaves the closing quote alone
      {"// [[[[\n/* {{{ */ [[]]", 2, none},
      {"[[], [[]]]", 2, 6},
      {"[[[", 3, none},
      {"[[[", 2, 2},
      {"]]]] [[", 2, none},  // closing more than was opened does not go below 0
  };
  for (const Case& c : cases) EXPECT_EQ(ScanJsonShape(c.text, c.max_depth).too_deep_at, c.too_deep_at) << c.text;

  const std::string text = R"({"a": {"b": 1, "c": [{"d": 2}], "e": {"f": 3}}, "g": "h", "i": [{"j": 4}]})";
  const JsonShape shape = ScanJsonShape(text, 64, true);
  // Each key comes with its section's name in front and the offset of its opening quote. The keys
  // d, f and j are absent because they lie below the second level; arrays count as levels too,
  // which is what puts j on the third.
  const std::vector<std::pair<std::string, std::size_t>> keys = {
      {"a", 1}, {"a.b", 7}, {"a.c", 15}, {"a.e", 32}, {"g", 48}, {"i", 58}};
  EXPECT_EQ(shape.keys, keys);
  // Keys are collected on request only; with false the walk leaves the list empty.
  EXPECT_TRUE(ScanJsonShape(text, 64, false).keys.empty());

  EXPECT_EQ(PlaceInText("ab\ncd\n", 0).line, 1u);
  EXPECT_EQ(PlaceInText("ab\ncd\n", 4).line, 2u);
  EXPECT_EQ(PlaceInText("ab\ncd\n", 4).column, 2u);
  EXPECT_EQ(PlaceInText("ab\ncd\n", 6).line, 3u);
  EXPECT_EQ(PlaceInText("ab\ncd\n", 6).column, 1u);
}

// An absent version, an absent section and an empty iso path are all fine, whereas an empty
// overlay_toggle is refused in ParserWarnings.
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
  // Borderless has no value of its own: it is read as fullscreen, so a later save cannot give the
  // word back.
  EXPECT_EQ(v.presentation.window_mode, kWindowModeFullscreen);
  EXPECT_EQ(v.presentation.frame_cap, 144);
  EXPECT_EQ(v.modern_controls, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(v.debug.overlay_toggle, "F1");
  EXPECT_EQ(v.presentation.internal_scale, 2);  // untouched keys keep the display default
  // "borderless" is written back as "fullscreen".
  EXPECT_NE(s.ToJsonText().find("\"window_mode\": \"fullscreen\""), std::string::npos);
}

// Checks both the layout a user sees in the file and that reading it restores the same values.
TEST_F(SettingsTest, WriterOutputReadsBackWithoutWarnings) {
  Settings s;
  SettingsValues v = s.values();
  v.presentation.filter = kFilterSmooth;
  v.presentation.window_mode = kWindowModeWindowed;
  v.presentation.antialiasing = kAntiAliasingSmaa;
  // The quotes have to be escaped in JSON, while the ü must appear as itself and not as an escape.
  v.iso = "/discs/ü\"quoted\".iso";
  v.on_focus_loss = kFocusLossMute;
  v.modern_controls = {true, false};
  v.debug = {true, "`", true};
  s.Apply(v);
  std::string text = s.ToJsonText();
  // rfind with a start position of 0 can match at the beginning only, so this tests how the text
  // starts. It fixes the two-space indent and puts version first.
  EXPECT_EQ(text.rfind("{\n  \"version\": 2,\n  \"presentation\": {\n    \"filter\": \"smooth\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"modern_controls\": [\n      true,\n      false\n    ]"), std::string::npos) << text;
  EXPECT_NE(text.find("ü"), std::string::npos) << "non-ASCII must be written as UTF-8";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LT(text.find("\"paths\""), text.find("\"audio\""));
  EXPECT_LT(text.find("\"input\""), text.find("\"debug\""));
  // Starts from the defaults, so a changed value that the writer left out would come back as its
  // default and break the comparison.
  Settings back;
  std::vector<std::string> warnings;
  ASSERT_TRUE(back.ParseText(text, warnings));
  EXPECT_EQ(back.values(), v);
}

// The result still says absent although a file now exists: it describes what the load found, not
// what it left behind. A second object reads the file to prove that the written defaults are
// accepted.
TEST_F(SettingsTest, AbsentFileGetsDefaultsWritten) {
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsAbsent);
  Settings back;
  std::vector<std::string> warnings;
  EXPECT_EQ(back.Load(File(), warnings), kSettingsLoaded);
  EXPECT_EQ(back.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  // A save goes through this temporary name, which must be gone once the save has succeeded.
  EXPECT_FALSE(fs::exists(tmp_ / "settings.json.tmp"));
}

// Keys missing from the file are filled in memory only. Writing them back would freeze
// display-dependent defaults in the user's file.
TEST_F(SettingsTest, GoodPartialFileIsNotRewritten) {
  const std::string text = "{\"presentation\": {\"vsync\": false}}";
  test::WriteFileText(File(), text);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsLoaded);
  EXPECT_FALSE(s.values().presentation.vsync);
  EXPECT_EQ(test::ReadFileText(File()), text);
}

// The vsync value is valid and would be taken if stood alone; the unknown hdr key next to it makes
// the whole file count for nothing.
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
  // With .bad.1 taken beforehand, the first round uses the plain name, the second finds .bad and
  // .bad.1 occupied and takes .bad.2, and the third takes .bad.3.
  const char* const expected_names[] = {"settings.json.bad", "settings.json.bad.2", "settings.json.bad.3"};
  for (int i = 0; i < 3; ++i) {
    // Versions 10, 11 and 12 are all refused and make the three texts different, so a copy under
    // the wrong name would be noticed.
    const std::string text = "{\"version\": " + std::to_string(10 + i) + "}";
    test::WriteFileText(File(), text);
    Settings s;
    EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
    EXPECT_EQ(test::ReadFileText(tmp_ / expected_names[i]), text);
    // The log is not marked anew between rounds, yet the count stays 1: each message has a
    // different name, and the words after it keep .bad from matching .bad.2.
    EXPECT_EQ(test::CountLogLines(std::string("settings.json rejected; kept as ") + expected_names[i] +
                                  " and replaced with the defaults"),
              1);
  }
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad.1"), "a copy from before");
  EXPECT_EQ(test::ReadFileText(File()), Settings().ToJsonText());
}

TEST_F(SettingsTest, RejectedFileStaysWhenEveryCopyNameIsTaken) {
  test::WriteFileText(tmp_ / "settings.json.bad", "copy");
  // Together with the plain name this occupies the 100 names that are tried, .bad and .bad.1 to
  // .bad.99.
  for (int i = 1; i < 100; ++i) test::WriteFileText(tmp_ / ("settings.json.bad." + std::to_string(i)), "copy");
  const std::string text = "{\"version\": 3}";
  test::WriteFileText(File(), text);
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
  // Defaults may replace the file only after it has been kept. With no free name the save is given
  // up and the defaults apply in memory alone.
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
  // The error_code form of status does not throw. Where the system calls such a name absent, the
  // case cannot be set up and the test is skipped.
  std::error_code probe;
  if (fs::status(unknown, probe).type() == fs::file_type::not_found) GTEST_SKIP() << "this system reports a name longer than it allows as absent, not as an error";
  Settings s;
  std::vector<std::string> warnings;
  EXPECT_EQ(s.Load(unknown, warnings), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));

  EXPECT_EQ(LoadSettingsAtStartup(s, unknown), kSettingsRejected);
  // An empty folder rules out a defaults file, a temporary file and a kept copy all at once.
  EXPECT_TRUE(fs::is_empty(tmp_.path())) << "no defaults may be written over a file that may exist";
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot keep"));
}

// Unlike other rejected files, a folder is not moved aside to a .bad name, so the save then fails
// at the step that puts the new file in place.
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
  // The temporary file must not be left behind when replacing the target fails.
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
  // Calls Load alone, since the start-up load would go on to keep the file aside and write
  // defaults beside it.
  EXPECT_EQ(s.Load("/proc/self/mem", warnings), kSettingsRejected);
  EXPECT_EQ(warnings, std::vector<std::string>{"settings.json cannot be read"});
  EXPECT_EQ(s.values(), MakeDefaultSettings(DesktopDisplayInfo()));
}
#endif

// Keeping the old file and writing the defaults are separate steps; if the second fails, the log
// must still tell the user where the old file went.
TEST_F(SettingsTest, KeptCopyIsLoggedWhenTheDefaultsCannotBeWritten) {
  const std::string text = "{\"version\": 3}";
  test::WriteFileText(File(), text);
  // A folder under the temporary name prevents the save from opening its file there.
  fs::create_directories(tmp_ / "settings.json.tmp" / "inside");  // the defaults cannot be written
  Settings s;
  EXPECT_EQ(LoadSettingsAtStartup(s, File()), kSettingsRejected);
  EXPECT_EQ(test::ReadFileText(tmp_ / "settings.json.bad"), text);
  EXPECT_TRUE(LogHas("settings.json rejected; kept as settings.json.bad and replaced with the defaults"));
  EXPECT_TRUE(LogHas("cannot save settings.json: cannot write " + (tmp_ / "settings.json.tmp").string()));
}

// A FIFO under the file's name, or under the temporary name a save goes
// through, is refused without waiting (it would otherwise hold start-up until
// somebody wrote to it). The start-up load runs with a time limit, so that
// one that waits fails instead of hanging the test.
TEST_F(SettingsTest, AFifoIsRefusedAtOnce) {
  if (const char* reason = test::NoFifoReason()) GTEST_SKIP() << reason;
  struct Case {
    const char* what;
    const char* fifo;  // in the folder
    int result;
    const char* logged;
    const char* fifo_after;  // where the FIFO is afterwards
    bool written;            // settings.json holds the defaults afterwards
  };
  // In the first case the FIFO is moved aside, which frees the name for the defaults. In the
  // second, settings.json is absent and the load wants to write defaults, but the FIFO occupies
  // the temporary name, so the save is refused and the FIFO stays.
  const Case cases[] = {
      // Rejected as unreadable: kept aside as any rejected file is.
      {"settings.json", "settings.json", kSettingsRejected, "settings.json cannot be read", "settings.json.bad", true},
      {"the temporary file", "settings.json.tmp", kSettingsAbsent,
       "cannot save settings.json: cannot write SETTINGS.tmp: not a regular file", "settings.json.tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, since the first leaves a .bad and a settings.json that would change
    // the outcome of the second.
    test::TempDir dir;
    const fs::path file = dir / "settings.json";
    ASSERT_TRUE(test::MakeFifo(dir / c.fifo));
    test::MarkLog();
    // The lambda owns a copy of the path and its own Settings, so the call does not lean on
    // variables of this loop while it runs. An empty result means the time limit passed.
    const std::optional<int> result =
        test::CallWithin<int>([file] { Settings s; return LoadSettingsAtStartup(s, file); });
    ASSERT_TRUE(result) << "the start-up load waited on the FIFO";
    EXPECT_EQ(*result, c.result);
    std::string logged = c.logged;
    // The folder is known only at run time, so SETTINGS (8 letters) in the table marks where the
    // path goes. The search respects case and leaves the lower-case settings.json in the message
    // alone.
    if (const std::size_t at = logged.find("SETTINGS"); at != std::string::npos) logged.replace(at, 8, file.string());
    EXPECT_TRUE(LogHas(logged)) << logged;
    EXPECT_EQ(fs::status(dir / c.fifo_after).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::is_regular_file(file), c.written);
  }
}

// Walks through three ways a save fails, in the order a save meets them: no path, the temporary
// file cannot be written, the target cannot be replaced.
TEST_F(SettingsTest, SaveErrors) {
  Settings s;
  std::string error;
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error, "no settings file path");
  std::vector<std::string> warnings;
  // Load is called for its side effect: it gives the object the path Save uses, even though there
  // is no file to read. The folder is missing as well, and Save does not create it.
  s.Load(tmp_ / "missing" / "settings.json", warnings);
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error.rfind("cannot write " + (tmp_ / "missing" / "settings.json.tmp").string() + ": ", 0), 0u) << error;
  // A folder that is not empty stands where the file should go, so writing the temporary file
  // works and putting it in place does not.
  fs::create_directories(tmp_ / "dir" / "settings.json" / "inside");
  s.Load(tmp_ / "dir" / "settings.json", warnings);
  EXPECT_FALSE(s.Save(error));
  EXPECT_EQ(error.rfind("cannot replace " + (tmp_ / "dir" / "settings.json").string() + ": ", 0), 0u) << error;
}

TEST_F(SettingsTest, ObserversRunOncePerChangedCategoryInOrder) {
  Settings s;
  std::vector<std::string> calls;
  // Registers one observer for each of the categories 0 to 4, which take the ids 1 to 5; the next
  // one therefore gets 6.
  for (std::uint32_t category = 0; category < 5; ++category) {
    s.AddObserver(category, [&calls, category](const Settings&) { calls.push_back("a" + std::to_string(category)); });
  }
  // Registered last but for category 0, so it has to run right after a0 and before a3: category
  // order comes first, registration order second.
  std::uint32_t id = s.AddObserver(kSettingsPresentation, [&](const Settings&) { calls.push_back("b0"); });
  EXPECT_EQ(id, 6u);
  SettingsValues v = s.values();
  v.presentation.vsync = false;
  v.presentation.frame_cap = 60;
  v.modern_controls[1] = false;
  v.debug.overlay_toggle = "F2";
  s.Apply(v);
  // Two presentation fields changed, yet a0 and b0 ran once each. Categories 1 and 2 did not
  // change and stay silent.
  EXPECT_EQ(calls, (std::vector<std::string>{"a0", "b0", "a3", "a4"}));
  calls.clear();
  // Applying equal values again is no change, so no observer runs.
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
  // An empty command line must leave the values as they are, so an option that was not given has
  // to be told apart from one given as false or 0.
  ApplyCommandLineOverrides(cl, v);
  EXPECT_EQ(v, untouched);
  const std::pair<const char*, int> aa[] = {{"smaa", kAntiAliasingSmaa}, {"fxaa", kAntiAliasingFxaa}, {"bogus", kAntiAliasingOff}};
  for (auto [text, mode] : aa) {
    cl.antialiasing = text;
    // No valid mode is -1, so a mode that was never written shows up in each round, also where off
    // is expected.
    v.presentation.antialiasing = -1;
    ApplyCommandLineOverrides(cl, v);
    EXPECT_EQ(v.presentation.antialiasing, mode) << text;
  }
  cl.debug_overlay = true;
  cl.fps_overlay = false;
  cl.internal_scale = 7;
  cl.iso = "d.iso";
  // Set to true first so that the explicit false on the command line has something to override.
  v.debug.fps_overlay = true;
  ApplyCommandLineOverrides(cl, v);
  EXPECT_TRUE(v.debug.overlay_enabled);
  EXPECT_FALSE(v.debug.fps_overlay);
  EXPECT_EQ(v.presentation.internal_scale, 7);
  EXPECT_EQ(v.iso, "d.iso");
}

// Moves the write time ahead of the clock, so an edit made right after the previous write still
// gets a clearly different time. Call it after writing, as a write sets the time anew.
void SetWriteTime(const fs::path& p, int seconds_ahead) {
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(seconds_ahead));
}

// Time is passed to PollAt in nanoseconds, so the one-second interval is tested without waiting.
TEST_F(SettingsTest, WatcherReloadsEditsAndKeepsOverrides) {
  Settings live;
  ASSERT_EQ(LoadSettingsAtStartup(live, File()), kSettingsAbsent);
  std::vector<int> seen_scales;
  live.AddObserver(kSettingsPresentation, [&](const Settings& s) { seen_scales.push_back(s.values().presentation.internal_scale); });
  // The edit below touches presentation only; a reload that notified other categories as well
  // would fail here.
  live.AddObserver(kSettingsDebug, [&](const Settings&) { ADD_FAILURE() << "debug did not change"; });
  CommandLine cl;
  cl.internal_scale = 6;
  // The callback changes the freshly read values before they are applied. Without it, a reload
  // would undo what the command line asked for.
  SettingsWatcher watcher(live, [&](SettingsValues& v) { ApplyCommandLineOverrides(cl, v); });

  std::uint64_t now = 10'000'000'000ull;
  watcher.PollAt(now);  // unchanged file: nothing
  EXPECT_TRUE(seen_scales.empty());

  test::WriteFileText(File(), "{\"presentation\": {\"vsync\": false, \"internal_scale\": 3}}");
  SetWriteTime(File(), 5);
  // Half a second after the last look: the file has already changed, but the watcher must not act
  // yet. At exactly one second, below, it does.
  watcher.PollAt(now + 500'000'000ull);  // within the second: not yet looked at
  EXPECT_TRUE(live.values().presentation.vsync);
  watcher.PollAt(now + 1'000'000'000ull);
  EXPECT_FALSE(live.values().presentation.vsync);
  EXPECT_EQ(live.values().presentation.internal_scale, 6) << "the command-line override still wins";
  // One call, with 6: the 3 from the file is overridden before observers run, so they never see
  // it.
  EXPECT_EQ(seen_scales, std::vector<int>{6});
  EXPECT_TRUE(LogHas("settings.json changed on disk, reloaded"));
}

// A reload treats a bad file differently from start-up. The user may be in the middle of saving,
// so the file is neither moved aside nor replaced, and the values in effect stay rather than
// falling back to the defaults.
TEST_F(SettingsTest, RejectedReloadKeepsSettingsAndFile) {
  test::WriteFileText(File(), "{\"presentation\": {\"vsync\": false}}");
  Settings live;
  ASSERT_EQ(LoadSettingsAtStartup(live, File()), kSettingsLoaded);
  // Constructed before the edit, because the very first PollAt below must already see a
  // difference. Passing nullptr means there are no overrides to lay on top.
  SettingsWatcher watcher(live, nullptr);
  // Cut off in the middle of the word true, as a reader may find a file that is still being
  // written.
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
  // 10 seconds ahead instead of 5, so the write time differs from that of the rejected version.
  // The poll time also moves on by two seconds, past the interval.
  SetWriteTime(File(), 10);
  watcher.PollAt(22'000'000'000ull);
  EXPECT_TRUE(live.values().presentation.vsync);
}

}  // namespace
}  // namespace settings_test
}  // namespace tavo::platform
