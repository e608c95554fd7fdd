// controls.ini: the parser with its exact warnings, the default text, input
// names, the bindings made from a configuration, and the file's start-up
// load, reload and change watch.
#include <gtest/gtest.h>

#include <SDL3/SDL_scancode.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bounded_call.h"
#include "child_process.h"
#include "controls_file.h"
#include "log_lines.h"
#include "platform.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace controls_file_test {
namespace {

namespace fs = std::filesystem;
using test::CountLogLines;
using test::ReadFileText;
using test::WriteFileText;

InputBinding Key(SDL_Scancode code) { return {kInputKey, code, 1}; }
InputBinding Pad(int button) { return {kInputGamepadButton, button, 1}; }
InputBinding Axis(int axis, int direction) { return {kInputGamepadAxis, axis, direction}; }
InputBinding Mouse(int button) { return {kInputMouseButton, button, 1}; }
InputBinding Wheel(int direction) { return {kInputMouseWheel, 0, direction}; }

int ActionIndex(const std::string& name) {
  for (int i = 0; i < kControlsActionCount; ++i)
    if (name == kControlsActions[i].name) return i;
  ADD_FAILURE() << name;
  return 0;
}

ControlsConfig Parse(const std::string& text, std::vector<std::string>& warnings) {
  ControlsConfig start = DefaultControls();
  start.version = 0;
  return ParseControlsIni(text, start, warnings);
}

// A text, the exact warnings its parse gives, and a check of the result.
struct ParseCase {
  std::string text;
  std::vector<std::string> warnings;
  std::function<void(const ControlsConfig&)> check;
};

void ExpectParses(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    const ControlsConfig config = Parse(c.text, warnings);
    EXPECT_EQ(warnings, c.warnings);
    if (c.check) c.check(config);
  }
}

TEST(ControlsDefaults, DefaultTextParsesWithoutWarningsToTheDefaultControls) {
  std::vector<std::string> warnings;
  const ControlsConfig c = ParseControlsIni(DefaultControlsText(), ControlsConfig{}, warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(c.version, 1);
  const std::vector<std::vector<InputBinding>> keyboard = {
      {Key(SDL_SCANCODE_3)}, {Key(SDL_SCANCODE_1)}, {Key(SDL_SCANCODE_A)}, {Key(SDL_SCANCODE_D)},
      {Key(SDL_SCANCODE_Q)}, {Key(SDL_SCANCODE_E)}, {Key(SDL_SCANCODE_W)}, {Key(SDL_SCANCODE_S)},
      {Mouse(1), Key(SDL_SCANCODE_LCTRL)}, {Key(SDL_SCANCODE_SPACE), Mouse(3)},
      {Wheel(1), Wheel(-1), Key(SDL_SCANCODE_2)}, {Key(SDL_SCANCODE_R), Mouse(2)}, {Key(SDL_SCANCODE_M)},
      {Key(SDL_SCANCODE_V)}, {Key(SDL_SCANCODE_C)}, {Key(SDL_SCANCODE_X)}, {Key(SDL_SCANCODE_KP_8)},
      {Key(SDL_SCANCODE_KP_2)}, {Key(SDL_SCANCODE_KP_4)}, {Key(SDL_SCANCODE_KP_6)}, {},
      {Key(SDL_SCANCODE_ESCAPE)}, {Key(SDL_SCANCODE_UP)}, {Key(SDL_SCANCODE_DOWN)}, {Key(SDL_SCANCODE_LEFT)},
      {Key(SDL_SCANCODE_RIGHT)}, {Key(SDL_SCANCODE_RETURN), Key(SDL_SCANCODE_KP_ENTER)},
      {Key(SDL_SCANCODE_BACKSPACE)}};
  for (int a = 0; a < kControlsActionCount; ++a)
    EXPECT_EQ(c.keyboard_actions[a], keyboard[static_cast<std::size_t>(a)]) << kControlsActions[a].name;
  // Select, L3, R3, Start, Up, Right, Down, Left, L2, R2, L1, R1, Triangle,
  // Circle, Cross, Square, then the stick halves.
  const std::vector<InputBinding> gamepad = {
      Pad(4),      Pad(7),      Pad(8),      Pad(6),      Pad(11),     Pad(14),     Pad(12),     Pad(13),
      Axis(4, 1),  Axis(5, 1),  Pad(9),      Pad(10),     Pad(3),      Pad(1),      Pad(0),      Pad(2),
      Axis(0, -1), Axis(0, 1),  Axis(1, -1), Axis(1, 1),  Axis(2, -1), Axis(2, 1),  Axis(3, -1), Axis(3, 1)};
  for (int i = 0; i < kPs2InputCount; ++i)
    EXPECT_EQ(c.gamepad_buttons[i], BindingList{gamepad[static_cast<std::size_t>(i)]}) << kPs2InputNames[i];
  EXPECT_EQ(c.mouse_left_right, kMouseRoll);
  EXPECT_EQ(c.mouse_up_down, kMousePitch);
  EXPECT_FLOAT_EQ(c.sensitivity, 1.0f);
  EXPECT_FALSE(c.invert_up_down);
  EXPECT_TRUE(c.return_to_centre);
  EXPECT_EQ(c.hold_to_swap, (BindingList{Key(SDL_SCANCODE_LALT), Key(SDL_SCANCODE_RALT)}));
  for (char ch : DefaultControlsText()) ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << "plain ASCII";
  // The text starts with its first note (no empty line before it) and each
  // line, the last too, is ended by a line feed.
  const std::string_view text = DefaultControlsText();
  EXPECT_TRUE(text.starts_with("; Corvanel controls: keyboard, mouse and gamepad\n"));
  EXPECT_TRUE(text.ends_with("\n"));
  // The notes that tell the user which names to write.
  for (const char* note : {"; INPUT NAMES (upper or lower case, both work)\n",
                           "A ... Z, 0 ... 9, F1 ... F12, Space, Enter, Esc, Backspace, Tab,",
                           "Keypad 0 ... Keypad 9, Keypad Enter, Keypad +, Keypad -,",
                           "(face buttons by position: South = A on Xbox, Cross on PlayStation)",
                           "Joy Axis 7 (whole axis)   Joy Axis 7+ / Joy Axis 7- (half)   Joy Button 4\n",
                           "; nose up (with REVERSE off on CONTROLLER SETUP)\n",
                           "; each press: radar, map near, map half, whole map, radar\n", "; 0.1 to 10\n",
                           "; no: mouse forward = nose down, like pushing a stick\n",
                           "; yes: stop the mouse and the stick centres; no: it stays where you left it\n",
                           "; Layout version of this file, do not change it: a file of another version is replaced "
                           "with the defaults.\nVersion = 1\n"})
    EXPECT_NE(text.find(note), std::string_view::npos) << note;

  // A file with only its version line gives exactly these controls.
  std::vector<std::string> only_version;
  ControlsConfig v = Parse("Version = 1\n", only_version);
  EXPECT_TRUE(only_version.empty());
  EXPECT_EQ(v, c);
}

TEST(ControlsParse, MalformedLinesWarnAndKeepTheDefault) {
  const ControlsConfig& d = DefaultControls();
  const int missile = ActionIndex("Missile"), map = ActionIndex("Map");
  using namespace std::literals;
  const std::vector<ParseCase> cases = {
      {"Version = 1\n[Keyboard]\nMissile = Space, Bogus\n",
       {"controls.ini line 3: 'Bogus' is not a known key, mouse or gamepad input (Missile keeps its default)"},
       [&](const ControlsConfig& c) { EXPECT_EQ(c.keyboard_actions[missile], d.keyboard_actions[missile]); }},
      {"[Keyboard]\nMap =\n", {}, [&](const ControlsConfig& c) { EXPECT_TRUE(c.keyboard_actions[map].empty()); }},
      {"[Keyboard]\nMissile = Space   ; a note, Mouse Right\n", {},
       [&](const ControlsConfig& c) { EXPECT_EQ(c.keyboard_actions[missile], BindingList{Key(SDL_SCANCODE_SPACE)}); }},
      {"[Keyboard]\nMissile = Space;note\n",
       {"controls.ini line 2: 'Space;note' is not a known key, mouse or gamepad input (Missile keeps its default)"},
       nullptr},
      {"[Keyboard]\nMap = a#b\n",
       {"controls.ini line 2: 'a#b' is not a known key, mouse or gamepad input (Map keeps its default)"}, nullptr},
      // Nor does one right after a line's first character start a note.
      {"[Keyboard]\nM;ap = N\n", {"controls.ini line 2: unknown action 'M;ap'"}, nullptr},
      {"[Keyboard]\nMap = N, n, key:N\n", {},
       [&](const ControlsConfig& c) { EXPECT_EQ(c.keyboard_actions[map], BindingList{Key(SDL_SCANCODE_N)}); }},
      // Items need no blank after their comma; empty items are skipped.
      {"[Keyboard]\nMap = N,B,,Space\n", {},
       [&](const ControlsConfig& c) {
         EXPECT_EQ(c.keyboard_actions[map],
                   (BindingList{Key(SDL_SCANCODE_N), Key(SDL_SCANCODE_B), Key(SDL_SCANCODE_SPACE)}));
       }},
      {"[Mouse]\nLeft/right = look\nUP_DOWN = CAMERA\n", {},
       [](const ControlsConfig& c) {
         EXPECT_EQ(c.mouse_left_right, kMouseCamera);
         EXPECT_EQ(c.mouse_up_down, kMouseCamera);
       }},
      {"[mouse]\nleft right = Sideways\n", {"controls.ini line 2: 'Sideways' is not Roll, Pitch, Yaw, Camera or None"},
       [](const ControlsConfig& c) { EXPECT_EQ(c.mouse_left_right, kMouseRoll); }},
      {"[Mouse]\nSensitivity = 2,5\n", {}, [](const ControlsConfig& c) { EXPECT_FLOAT_EQ(c.sensitivity, 2.5f); }},
      {"[Mouse]\nSensitivity = 0.05\nSensitivity = 3x\n",
       {"controls.ini line 2: sensitivity '0.05' is not 0.1 to 10", "controls.ini line 3: sensitivity '3x' is not 0.1 to 10"},
       [](const ControlsConfig& c) { EXPECT_FLOAT_EQ(c.sensitivity, 1.0f); }},
      {"[Mouse]\nInvert = ON\nReturn to center = 0\nInvert up/down = maybe\n",
       {"controls.ini line 4: 'maybe' is not yes or no"},
       [](const ControlsConfig& c) {
         EXPECT_TRUE(c.invert_up_down);
         EXPECT_FALSE(c.return_to_centre);
       }},
      {"[Mouse]\nWheel = 3\n", {"controls.ini line 2: unknown mouse entry 'Wheel'"}, nullptr},
      {"[Sounds]\nno equals here\nVolume = 3\n[Mouse]\nSwap stick =\n",
       {"controls.ini line 1: unknown section [Sounds] (its lines are ignored)"},
       [](const ControlsConfig& c) { EXPECT_TRUE(c.hold_to_swap.empty()); }},
      {"[Gamepad]\nCross = Joy Axis 3-\nCircle = Joy Axis 300\nSquare = Joy Button 4+\nL1 = Joy Axis 7\n",
       {"controls.ini line 3: 'Joy Axis 300' is not a known key, mouse or gamepad input (Circle keeps its default)",
        "controls.ini line 4: 'Joy Button 4+' is not a known key, mouse or gamepad input (Square keeps its default)"},
       [&](const ControlsConfig& c) {
         EXPECT_EQ(c.gamepad_buttons[kPs2Cross], (BindingList{{kInputJoystickAxis, 3, -1}}));
         EXPECT_EQ(c.gamepad_buttons[kPs2Circle], d.gamepad_buttons[kPs2Circle]);
         EXPECT_EQ(c.gamepad_buttons[kPs2L1], (BindingList{{kInputJoystickAxis, 7, 0}}));
       }},
      {"[Gamepad]\nL4 = South\n", {"controls.ini line 2: unknown PS2 button 'L4'"}, nullptr},
      {"[Keyboard]\nJump = Space\nFire Everything\n",
       {"controls.ini line 2: unknown action 'Jump'", "controls.ini line 3: 'Fire Everything' has no '='"}, nullptr},
      {"Volume = 3\nVersion = two\nVersion = 0\n",
       {"controls.ini line 1: 'Volume' is outside [Keyboard], [Mouse] or [Gamepad]",
        "controls.ini line 2: version 'two' is not a number", "controls.ini line 3: version '0' is not a number"},
       [](const ControlsConfig& c) { EXPECT_EQ(c.version, 0); }},
      // The user's bytes reach the log escaped when they are not printable:
      // controls, DEL, bytes outside well-formed UTF-8, C1 controls, overlong
      // forms and surrogates; printable UTF-8 stays as it is.
      {"[Keyboard]\nMap = N\0\xFF\xC3\xBC\x7F\n"s,
       {"controls.ini line 2: 'N\\x00\\xFF\xC3\xBC\\x7F' is not a known key, mouse or gamepad input (Map keeps its "
        "default)"},
       [&](const ControlsConfig& c) { EXPECT_EQ(c.keyboard_actions[map], d.keyboard_actions[map]); }},
      {"[So\x07unds]\n[Keyboard]\nFire\tAll\nMap = \xC2\x85\xC0\xAF\xED\xA0\x80\xF0\x9F\x98\x80\n"s,
       {"controls.ini line 1: unknown section [So\\x07unds] (its lines are ignored)",
        "controls.ini line 3: 'Fire\\x09All' has no '='",
        "controls.ini line 4: '\\xC2\\x85\\xC0\\xAF\\xED\\xA0\\x80\xF0\x9F\x98\x80' is not a known key, mouse or "
        "gamepad input (Map keeps its default)"},
       nullptr},
      // Vertical tab and form feed are white space too; a ';' right after the
      // value's last character starts no note, even with a blank after it.
      {"[Keyboard]\n\v\fMap\f=\vN\f\v\n", {},
       [&](const ControlsConfig& c) { EXPECT_EQ(c.keyboard_actions[map], BindingList{Key(SDL_SCANCODE_N)}); }},
      {"[Keyboard]\nMap = N; a note\n",
       {"controls.ini line 2: 'N; a note' is not a known key, mouse or gamepad input (Map keeps its default)"}, nullptr},
      {"\xEF\xBB\xBFVersion = 1\r\n[Keyboard]\r\nMap = N\r\n", {},
       [&](const ControlsConfig& c) {
         EXPECT_EQ(c.version, 1);
         EXPECT_EQ(c.keyboard_actions[map], BindingList{Key(SDL_SCANCODE_N)});
       }},
  };
  ExpectParses(cases);
}

// Every word of the mouse targets (None 0, Roll 1, Pitch 2, Yaw 3, Camera 4)
// on each name of the two steering keys, and every yes/no word on each name
// of the two switches; the other key of each pair keeps its default.
TEST(ControlsParse, MouseEntriesTakeEveryWordOnEveryKeyName) {
  struct Target {
    const char* word;
    std::int32_t target;
  };
  const Target targets[] = {{"Roll", 1}, {"PITCH", 2},   {"yaw", 3},     {"Camera", 4},
                            {"look", 4}, {"None", 0},    {"nothing", 0}, {"Off", 0}};
  for (const Target& t : targets) {
    for (const char* key : {"Left/right", "Horizontal", "Up/down", "VERTICAL"}) {
      SCOPED_TRACE(testing::Message() << key << " = " << t.word);
      std::vector<std::string> warnings;
      const ControlsConfig c = Parse(std::string("[Mouse]\n") + key + " = " + t.word + "\n", warnings);
      EXPECT_TRUE(warnings.empty());
      const bool left_right = key[0] == 'L' || key[0] == 'H';
      EXPECT_EQ(c.mouse_left_right, left_right ? t.target : 1);
      EXPECT_EQ(c.mouse_up_down, left_right ? 2 : t.target);
    }
  }
  struct Switch {
    const char* word;
    bool on;
  };
  const Switch words[] = {{"yes", true}, {"ON", true},   {"True", true},  {"1", true},
                          {"no", false}, {"off", false}, {"FALSE", false}, {"0", false}};
  for (const Switch& w : words) {
    for (const char* key : {"Invert up/down", "invert", "Return to centre", "Return to center"}) {
      SCOPED_TRACE(testing::Message() << key << " = " << w.word);
      std::vector<std::string> warnings;
      const ControlsConfig c = Parse(std::string("[Mouse]\n") + key + " = " + w.word + "\n", warnings);
      EXPECT_TRUE(warnings.empty());
      const bool invert = key[0] == 'I' || key[0] == 'i';
      EXPECT_EQ(c.invert_up_down, invert ? w.on : false);
      EXPECT_EQ(c.return_to_centre, invert ? true : w.on);
    }
  }
}

// The ends of the accepted ranges: sensitivity 0.1 and 10 are taken and what
// lies past them refused; a version is any whole number above 0 that the
// 32-bit signed field holds (2147483647 at most: 2147483648, and 4294967297
// and 21474836481, which 32-bit arithmetic would wrap to a negative number
// and to 1, are no version); a section line without its "]" names the rest of
// the line; both names of the swap key.
TEST(ControlsParse, BoundsOfTheMouseAndVersionValues) {
  const std::vector<ParseCase> cases = {
      {"[Mouse]\nSensitivity = 0.1\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.sensitivity, 0.1f); }},
      {"[Mouse]\nSensitivity = 10\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.sensitivity, 10.0f); }},
      {"[Mouse]\nSensitivity = 0.09\nSensitivity = 10.01\n",
       {"controls.ini line 2: sensitivity '0.09' is not 0.1 to 10",
        "controls.ini line 3: sensitivity '10.01' is not 0.1 to 10"},
       [](const ControlsConfig& c) { EXPECT_EQ(c.sensitivity, 1.0f); }},
      {"Version = 907\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.version, 907); }},
      {"Version = 999999999\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.version, 999999999); }},
      {"Version = 2147483647\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.version, 2147483647); }},
      {"Version = 0000000000001\n", {}, [](const ControlsConfig& c) { EXPECT_EQ(c.version, 1); }},
      {"Version = 2147483648\nVersion = 4294967297\nVersion = 21474836481\nVersion = 99999999999999999999\n",
       {"controls.ini line 1: version '2147483648' is not a number",
        "controls.ini line 2: version '4294967297' is not a number",
        "controls.ini line 3: version '21474836481' is not a number",
        "controls.ini line 4: version '99999999999999999999' is not a number"},
       [](const ControlsConfig& c) { EXPECT_EQ(c.version, 0); }},
      {"Version = 1a\nVersion = -1\nVersion =\n",
       {"controls.ini line 1: version '1a' is not a number", "controls.ini line 2: version '-1' is not a number",
        "controls.ini line 3: version '' is not a number"},
       [](const ControlsConfig& c) { EXPECT_EQ(c.version, 0); }},
      {"[Mouse\nSensitivity = 3\n[Gamepad] and a tail\nCross = North\n", {},
       [](const ControlsConfig& c) {
         EXPECT_EQ(c.sensitivity, 3.0f);
         EXPECT_EQ(c.gamepad_buttons[kPs2Cross], BindingList{Pad(3)});
       }},
      {"[Mouse]\nHold to swap stick = Mouse Back, South\n", {},
       [](const ControlsConfig& c) { EXPECT_EQ(c.hold_to_swap, (BindingList{Mouse(4), Pad(0)})); }},
      {"[Mouse]\nSwap stick = Q\n", {},
       [](const ControlsConfig& c) { EXPECT_EQ(c.hold_to_swap, BindingList{Key(SDL_SCANCODE_Q)}); }},
  };
  ExpectParses(cases);
}

// What reaches the log of the user's bytes: printable ASCII and well-formed
// UTF-8 from U+00A0 on stay; every other byte is written as \xNN, one byte at
// a time (so a broken sequence shows all of its bytes).
TEST(ControlsParse, EscapingForTheLogKeepsOnlyPrintableText) {
  struct Case {
    std::string in, out;
  };
  using namespace std::literals;
  const Case cases[] = {
      {" ~", " ~"},
      {"\x1F\x7F", "\\x1F\\x7F"},
      {"\xC2\xA0", "\xC2\xA0"},                      // U+00A0, the first printable one
      {"\xC2\x9F", "\\xC2\\x9F"},                    // U+009F, a C1 control
      {"\xC3\x80", "\xC3\x80"},                      // U+00C0: every bit of the lead byte counts
      {"\xE1\x80\x80", "\xE1\x80\x80"},              // U+1000
      {"\xF1\x80\x80\x80", "\xF1\x80\x80\x80"},      // U+40000
      {"\xDF\xBF", "\xDF\xBF"},                      // U+07FF: the last two-byte lead
      {"\xC1\xBF", "\\xC1\\xBF"},                    // an overlong two-byte form
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},              // U+0800
      {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},          // overlong three-byte form of U+07FF
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // around the surrogates
      {"\xED\xBF\xBF", "\\xED\\xBF\\xBF"},          // U+DFFF, the last surrogate
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},              // the last three-byte lead
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},      // U+10000
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},  // overlong four-byte form
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      {"\x80\x90\x80\x80", "\\x80\\x90\\x80\\x80"},  // a continuation byte leads nothing
      {"\xF8\x90\x80\x80", "\\xF8\\x90\\x80\\x80"},  // nor does a five-byte lead
      {"a\xE2\x82", "a\\xE2\\x82"},                  // cut short at the end
      {"\xE2\x82(", "\\xE2\\x82("},                  // a continuation byte missing
      {"\0"s, "\\x00"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << EscapeForLog(c.in);
}

TEST(ControlsParse, GarbageAndHugeTextsOnlyWarn) {
  std::mt19937 random(7);
  std::string garbage(1 << 18, '\0');
  for (char& ch : garbage) ch = static_cast<char>(random());
  std::vector<std::string> warnings;
  const ControlsConfig c = Parse(garbage, warnings);
  EXPECT_EQ(c.version, 0);
  EXPECT_FALSE(warnings.empty());
  std::string long_line = "[Keyboard]\nMap = " + std::string(1 << 20, 'x') + "\n";
  warnings.clear();
  Parse(long_line, warnings);
  ASSERT_EQ(warnings.size(), 1u);
}

// A file of faulty lines lists its first hundred and counts the rest in one
// line, so a large broken file cannot fill the session log. A line can give
// two warnings (an unknown action bound to an unknown key): the bound and
// the count are of lines, as the count's text says.
TEST(ControlsParse, FaultyLinesPastTheHundredthAreCountedNotListed) {
  struct Case {
    const char* line;
    int faulty;
    std::size_t warnings;
    const char* hundredth_line_last;  // the last warning of line 101, the hundredth faulty line
    const char* last;
  };
  constexpr const char* kJunk = "controls.ini line 101: 'junk' has no '='";
  constexpr const char* kBoth = "controls.ini line 101: unknown action 'Bogus'";
  for (const Case& c : {Case{"junk", 100, 100, kJunk, kJunk},
                        Case{"junk", 101, 101, kJunk, "controls.ini: 1 more faulty lines after line 101 are not listed"},
                        Case{"junk", 50000, 101, kJunk,
                             "controls.ini: 49900 more faulty lines after line 101 are not listed"},
                        Case{"Bogus = Nokey", 100, 200, kBoth, kBoth},
                        Case{"Bogus = Nokey", 103, 201, kBoth,
                             "controls.ini: 3 more faulty lines after line 101 are not listed"}}) {
    SCOPED_TRACE(c.line);
    std::string text = "[Keyboard]\n";
    for (int i = 0; i < c.faulty; ++i) text += std::string(c.line) + "\n";
    std::vector<std::string> warnings;
    Parse(text, warnings);
    ASSERT_EQ(warnings.size(), c.warnings) << c.faulty;
    EXPECT_EQ(warnings[c.warnings == 101 || c.warnings == 100 ? 99 : 199], c.hundredth_line_last) << c.faulty;
    EXPECT_EQ(warnings.back(), c.last) << c.faulty;
  }
  // Faulty from the file's first line on: line 1 is the first of the hundred.
  std::string from_first;
  for (int i = 0; i < 101; ++i) from_first += "junk\n";
  std::vector<std::string> warnings;
  Parse(from_first, warnings);
  ASSERT_EQ(warnings.size(), 101u);
  EXPECT_EQ(warnings[0], "controls.ini line 1: 'junk' has no '='");
  EXPECT_EQ(warnings.back(), "controls.ini: 1 more faulty lines after line 100 are not listed");
}

TEST(ControlsParse, InputNamesAndTokens) {
  struct Case {
    const char* item;
    std::optional<InputBinding> expected;
  };
  const Case cases[] = {
      {"Mouse Back", Mouse(4)},          {"mouse forward", Mouse(5)},        {"Enter", Key(SDL_SCANCODE_RETURN)},
      {"ESC", Key(SDL_SCANCODE_ESCAPE)}, {"Comma", Key(SDL_SCANCODE_COMMA)}, {"ctrl", Key(SDL_SCANCODE_LCTRL)},
      {"Keypad 8", Key(SDL_SCANCODE_KP_8)}, {"f1", Key(SDL_SCANCODE_F1)},    {"D-Pad Up", Pad(11)},
      {"Left Stick Up", Axis(1, -1)},    {"Right Trigger", Axis(5, 1)},      {"Guide", Pad(5)},
      {"Mouse Wheel Down", Wheel(-1)},   {"pad:dpright", Pad(14)},           {"axis:lefttrigger", Axis(4, 1)},
      {"axis:rightx-", Axis(2, -1)},     {"joyaxis:7", InputBinding{kInputJoystickAxis, 7, 0}},
      {"joyaxis:255+", InputBinding{kInputJoystickAxis, 255, 1}}, {"Joy Button 4", InputBinding{kInputJoystickButton, 4, 1}},
      {"joybutton:256", std::nullopt},   {"joyaxis:0012", std::nullopt},     {"joyaxis:", std::nullopt},
      {"key:", std::nullopt},            {"key:NoSuchKey", std::nullopt},    {"pad:select", std::nullopt},
      {"wheel:left", std::nullopt},      {"bogus:x", std::nullopt},          {"Mouse Side", std::nullopt},
      // The digits of a joystick number end at 0 and 9; any other byte, or a
      // sign on a button, is refused.
      {"joybutton:0", InputBinding{kInputJoystickButton, 0, 1}}, {"joyaxis:9-", InputBinding{kInputJoystickAxis, 9, -1}},
      {"Joy Axis 12+", InputBinding{kInputJoystickAxis, 12, 1}},  {"joyaxis:0", InputBinding{kInputJoystickAxis, 0, 0}},
       {"joyaxis:1/", std::nullopt},
      {"joyaxis:1:", std::nullopt},      {"Joy Button 4-", std::nullopt},    {"axis:righty", Axis(3, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInputName(c.item), c.expected) << c.item;
  // Binary bytes in a key name: SDL would read only up to the NUL.
  using namespace std::literals;
  EXPECT_EQ(ParseInputName("A\0garbage"sv), std::nullopt);
  EXPECT_EQ(ParseInputName("key:Space\0x"sv), std::nullopt);
  std::vector<std::string> warnings;
  const ControlsConfig c = Parse("[Keyboard]\nMap = N\0\xFF\n"s, warnings);
  EXPECT_EQ(c.keyboard_actions[ActionIndex("Map")], BindingList{Key(SDL_SCANCODE_M)}) << "keeps its default";
  EXPECT_EQ(warnings.size(), 1u);
}

// All 43 names of the alias table, each written as a user might (any case,
// with spaces or dashes), to the input it stands for.
TEST(ControlsParse, EveryAliasNamesItsInput) {
  struct Case {
    const char* name;
    InputBinding expected;
  };
  const Case cases[] = {
      {"South", Pad(0)},                 {"EAST", Pad(1)},
      {"west", Pad(2)},                  {"North", Pad(3)},
      {"Back", Pad(4)},                  {"Guide", Pad(5)},
      {"Start", Pad(6)},                 {"Left Shoulder", Pad(9)},
      {"Right-Shoulder", Pad(10)},       {"Left Stick Button", Pad(7)},
      {"right stick button", Pad(8)},    {"D-Pad Up", Pad(11)},
      {"D-Pad Down", Pad(12)},           {"dpad left", Pad(13)},
      {"D_Pad_Right", Pad(14)},          {"Left Trigger", Axis(4, 1)},
      {"Right Trigger", Axis(5, 1)},     {"Left Stick Left", Axis(0, -1)},
      {"Left Stick Right", Axis(0, 1)},  {"Left Stick Up", Axis(1, -1)},
      {"Left Stick Down", Axis(1, 1)},   {"Right Stick Left", Axis(2, -1)},
      {"Right Stick Right", Axis(2, 1)}, {"Right Stick Up", Axis(3, -1)},
      {"Right Stick Down", Axis(3, 1)},  {"Mouse Left", Mouse(1)},
      {"Mouse Right", Mouse(3)},         {"Mouse Middle", Mouse(2)},
      {"Mouse Back", Mouse(4)},          {"Mouse X1", Mouse(4)},
      {"Mouse Forward", Mouse(5)},       {"mouse x2", Mouse(5)},
      {"Mouse Wheel Up", Wheel(1)},      {"Mouse Wheel Down", Wheel(-1)},
      {"Enter", Key(SDL_SCANCODE_RETURN)}, {"Esc", Key(SDL_SCANCODE_ESCAPE)},
      {"Comma", Key(SDL_SCANCODE_COMMA)}, {"PERIOD", Key(SDL_SCANCODE_PERIOD)},
      {"Semi-colon", Key(SDL_SCANCODE_SEMICOLON)}, {"Minus", Key(SDL_SCANCODE_MINUS)},
      {"Ctrl", Key(SDL_SCANCODE_LCTRL)}, {"shift", Key(SDL_SCANCODE_LSHIFT)},
      {"ALT", Key(SDL_SCANCODE_LALT)},
  };
  static_assert(std::size(cases) == 43);
  for (const Case& c : cases) EXPECT_EQ(ParseInputName(c.name), c.expected) << c.name;
}

TEST(ControlsApply, ActionsMergeOntoTheirConsoleInputWithoutRepeats) {
  std::vector<std::string> warnings;
  ControlsConfig c = Parse("[Keyboard]\nAccept = Enter, Left Ctrl\n[Mouse]\nUp/down = None\nSensitivity = 4\n", warnings);
  ASSERT_TRUE(warnings.empty());
  const InputBindings b = ApplyControls(c);
  EXPECT_EQ(b.keyboard[kPs2Cross], (BindingList{Mouse(1), Key(SDL_SCANCODE_LCTRL), Key(SDL_SCANCODE_RETURN)}));
  EXPECT_EQ(b.keyboard[kPs2Up], (BindingList{Key(SDL_SCANCODE_X), Key(SDL_SCANCODE_UP)}));
  // The first action of the table (Pitch up) drives the stick like the others.
  EXPECT_EQ(b.keyboard[kPs2LeftStickDown], BindingList{Key(SDL_SCANCODE_3)});
  EXPECT_EQ(b.gamepad[kPs2Square], BindingList{Pad(2)});
  EXPECT_EQ(b.mouse_up_down, kMouseNone);
  EXPECT_FLOAT_EQ(b.sensitivity, 4.0f);
  EXPECT_EQ(b.hold_to_swap.size(), 2u);
}

class ControlsFileTest : public ::testing::Test {
 protected:
  fs::path Ini() const { return dir_ / "controls.ini"; }
  test::TempDir dir_;
};

TEST_F(ControlsFileTest, MissingFileIsWrittenWithTheDefaultText) {
  ControlsFile file(Ini());
  const InputBindings b = file.Load();
  EXPECT_EQ(ReadFileText(Ini()), std::string(DefaultControlsText()));
  EXPECT_EQ(CountLogLines("controls.ini written with the default controls"), 1);
  EXPECT_EQ(b.keyboard, ApplyControls(DefaultControls()).keyboard);
  EXPECT_NE(file.last_write_time(), ControlsFile::kTimeUnknown);
}

TEST_F(ControlsFileTest, FileOfAnotherVersionIsMovedAsideNeverDeleted) {
  const std::string first = "Version = 2\n[Keyboard]\nMap = N\n";
  const std::string second = "[Keyboard]\nMap = B\n";  // no version line: version 0
  WriteFileText(Ini(), first);
  ControlsFile file(Ini());
  const InputBindings b = file.Load();
  EXPECT_EQ(b.keyboard[kPs2Square], BindingList{Key(SDL_SCANCODE_M)}) << "the defaults apply";
  EXPECT_EQ(ReadFileText(dir_ / "controls.ini.bak"), first);
  EXPECT_EQ(ReadFileText(Ini()), std::string(DefaultControlsText()));
  EXPECT_EQ(CountLogLines("controls.ini is not of version 1: kept as controls.ini.bak and replaced with the default "
                          "controls"),
            1);
  // The next file of another version takes the next free name.
  WriteFileText(Ini(), second);
  ControlsFile(Ini()).Load();
  EXPECT_EQ(ReadFileText(dir_ / "controls.ini.bak"), first);
  EXPECT_EQ(ReadFileText(dir_ / "controls.ini.bak.1"), second);
  EXPECT_EQ(CountLogLines("kept as controls.ini.bak.1"), 1);
}

TEST_F(ControlsFileTest, FileThatCannotBeExaminedIsLeftAlone) {
  // A link to itself: its status cannot be read, yet it is not known to be absent.
  std::error_code linked;
  fs::create_symlink("controls.ini", Ini(), linked);
  if (linked) GTEST_SKIP() << "this system cannot make symbolic links (" << linked.message() << ")";
  ControlsFile file(Ini());
  const InputBindings b = file.Load();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Ini())));
  EXPECT_EQ(fs::read_symlink(Ini()), fs::path("controls.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "controls.ini.tmp"));
  EXPECT_EQ(CountLogLines("cannot examine controls.ini"), 1);
  EXPECT_EQ(CountLogLines("controls.ini written"), 0);
  EXPECT_EQ(b.keyboard, ApplyControls(DefaultControls()).keyboard);
  EXPECT_EQ(file.last_write_time(), ControlsFile::kTimeUnknown);
}

// What is not a regular file under the name, or under the temporary name a
// missing file's default text is written through, is refused without waiting
// (a FIFO nobody writes to would otherwise hold start-up) and left in place;
// the defaults apply. The load runs with a time limit, so that one that waits
// fails instead of hanging the test.
TEST_F(ControlsFileTest, WhatIsNotARegularFileGivesTheDefaultsAtOnce) {
  struct Case {
    const char* what;
    const char* name;  // made in the folder
    bool fifo;         // else a folder
    const char* logged;
  };
  const Case cases[] = {
      {"a folder", "controls.ini", false, "cannot read controls.ini: not a regular file (default controls used)"},
      {"a FIFO", "controls.ini", true, "cannot read controls.ini: not a regular file (default controls used)"},
      {"a FIFO at the temporary name", "controls.ini.tmp", true,
       "cannot write controls.ini: not a regular file (default controls used)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fifo && test::NoFifoReason()) continue;  // no FIFOs on this system
    test::TempDir dir;
    const fs::path made = dir / c.name;
    if (c.fifo)
      ASSERT_TRUE(test::MakeFifo(made));
    else
      fs::create_directory(made);
    const fs::file_type type = fs::status(made).type();
    const fs::path ini = dir / "controls.ini";
    test::MarkLog();
    const std::optional<InputBindings> b =
        test::CallWithin<InputBindings>([ini] { return ControlsFile(ini).Load(); });
    ASSERT_TRUE(b) << "the load waited on the file";
    EXPECT_EQ(CountLogLines(c.logged), 1);
    EXPECT_EQ(b->keyboard, ApplyControls(DefaultControls()).keyboard);
    EXPECT_EQ(fs::status(made).type(), type);
  }
}

TEST_F(ControlsFileTest, WarningsAreLoggedAndAReloadNeverRewritesTheFile) {
  WriteFileText(Ini(), "Version = 1\n[Keyboard]\nMap = N, Bogus\nPause = P\n");
  ControlsFile file(Ini());
  InputBindings b = file.Load();
  EXPECT_EQ(CountLogLines("controls.ini line 3: 'Bogus' is not a known key"), 1);
  EXPECT_EQ(b.keyboard[kPs2Start], BindingList{Key(SDL_SCANCODE_P)});

  WriteFileText(Ini(), "Version = 1\n[Keyboard]\nPause = O\n");
  std::optional<InputBindings> reloaded = file.Reload();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->keyboard[kPs2Start], BindingList{Key(SDL_SCANCODE_O)});

  const std::string other = "Version = 3\n[Keyboard]\nPause = I\n";
  WriteFileText(Ini(), other);
  EXPECT_FALSE(file.Reload()) << "the bindings in effect stay";
  EXPECT_EQ(ReadFileText(Ini()), other);
  EXPECT_FALSE(fs::exists(dir_ / "controls.ini.bak"));
  EXPECT_EQ(CountLogLines("controls.ini is not of version 1: the controls in effect are kept"), 1);
}

TEST_F(ControlsFileTest, ChangesArePolledAtMostOnceASecond) {
  WriteFileText(Ini(), "Version = 1\n");
  ControlsFile file(Ini());
  file.Load();
  const std::uint64_t t0 = MonotonicNanoseconds();
  constexpr std::uint64_t kSecond = 1'000'000'000;
  auto touch = [&](int seconds) {
    fs::last_write_time(Ini(), fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  };
  EXPECT_FALSE(file.PollChanged(t0 + kSecond)) << "unchanged";
  touch(10);
  EXPECT_FALSE(file.PollChanged(t0 + kSecond + kSecond / 2)) << "within a second of the last poll";
  EXPECT_TRUE(file.PollChanged(t0 + 2 * kSecond));
  touch(20);
  EXPECT_FALSE(file.PollChanged(t0 + 2 * kSecond + kSecond / 10));
  EXPECT_FALSE(file.PollChanged(t0 + 3 * kSecond - 1)) << "one nanosecond short of a second";
  EXPECT_TRUE(file.PollChanged(t0 + 3 * kSecond)) << "the second save is seen on a later poll";
  EXPECT_FALSE(file.PollChanged(t0 + 4 * kSecond));
  // A removed file has no write time to compare: not a change, until it is
  // written again.
  fs::remove(Ini());
  EXPECT_FALSE(file.PollChanged(t0 + 5 * kSecond)) << "removed";
  WriteFileText(Ini(), "Version = 1\n");
  touch(30);
  EXPECT_TRUE(file.PollChanged(t0 + 6 * kSecond)) << "written again";
}

// The backup names run from controls.ini.bak through controls.ini.bak.99:
// with all but the last taken the last is used; with all taken the file of
// another version is left as it is and the defaults apply.
TEST_F(ControlsFileTest, BackupNamesEndAtBak99) {
  WriteFileText(dir_ / "controls.ini.bak", "taken\n");
  for (int n = 1; n <= 98; ++n) WriteFileText(dir_ / ("controls.ini.bak." + std::to_string(n)), "taken\n");
  const std::string first = "Version = 2\n", second = "Version = 3\n";
  WriteFileText(Ini(), first);
  ControlsFile(Ini()).Load();
  EXPECT_EQ(ReadFileText(dir_ / "controls.ini.bak.99"), first);
  EXPECT_EQ(ReadFileText(Ini()), std::string(DefaultControlsText()));

  WriteFileText(Ini(), second);
  const InputBindings b = ControlsFile(Ini()).Load();
  EXPECT_EQ(ReadFileText(Ini()), second);
  EXPECT_FALSE(fs::exists(dir_ / "controls.ini.bak.100"));
  EXPECT_EQ(CountLogLines("controls.ini is not of version 1 and no free controls.ini.bak name is left: default "
                          "controls used, the file is left as it is"),
            1);
  EXPECT_EQ(b.keyboard, ApplyControls(DefaultControls()).keyboard);
}

// Only the first 1 MiB (1048576 bytes) of the file is read: a file of
// exactly that size is read whole without a warning; past it, the rest is
// dropped with one warning.
TEST_F(ControlsFileTest, OnlyTheFirstMebibyteIsRead) {
  const std::string head = "Version = 1\n[Keyboard]\n", last = "Pause = P\n";
  std::string text = head + ";" + std::string(1048576 - head.size() - last.size() - 2, 'x') + "\n" + last;
  ASSERT_EQ(text.size(), 1048576u);
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer);
    WriteFileText(Ini(), longer ? text + "Pause = O\n" : text);
    const int before = CountLogLines("controls.ini is larger than 1 MiB: only its first 1 MiB is read");
    const InputBindings b = ControlsFile(Ini()).Load();
    EXPECT_EQ(b.keyboard[kPs2Start], BindingList{Key(SDL_SCANCODE_P)});
    EXPECT_EQ(CountLogLines("controls.ini is larger than 1 MiB: only its first 1 MiB is read") - before, longer ? 1 : 0);
  }
}

}  // namespace
}  // namespace controls_file_test
}  // namespace tavo::platform
