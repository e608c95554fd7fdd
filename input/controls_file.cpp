/*
 * Turns controls.ini into input bindings, and creates, replaces and watches that file. Load comes
 * first: it writes the default text if the file is absent, reads it, and swaps a file of another
 * layout version for the defaults after setting the old one aside. The text goes through Parser,
 * which overwrites the entries it understands in a start configuration, then through
 * ApplyControls, which folds actions into one list per PS2 input. Afterwards PollChanged reports a
 * new write time and Reload reads the file again. The embedded default text is parsed by the same
 * code to obtain the default configuration.
 */
#include "controls_file.h"

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform.h"
#include "session_log.h"

namespace tavo::platform {

namespace fs = std::filesystem;

// Several actions share a PS2 input, such as Machine gun and Accept on Cross; ApplyControls merges
// their lists. The position in this table is the index into keyboard_actions, and the normalised
// names are the keys accepted under [Keyboard], so the default text has to use the same ones.
const ControlsAction kControlsActions[kControlsActionCount] = {
    {"Pitch up", kPs2LeftStickDown},     {"Pitch down", kPs2LeftStickUp},      {"Roll left", kPs2LeftStickLeft},
    {"Roll right", kPs2LeftStickRight},  {"Yaw left", kPs2L2},                 {"Yaw right", kPs2R2},
    {"Throttle up", kPs2R1},             {"Throttle down", kPs2L1},            {"Machine gun", kPs2Cross},
    {"Missile", kPs2Circle},             {"Change weapon", kPs2Select},        {"Change target", kPs2Triangle},
    {"Map", kPs2Square},                 {"Change view", kPs2Down},            {"Rear view", kPs2R3},
    {"Level aircraft", kPs2Up},          {"Look up", kPs2RightStickUp},        {"Look down", kPs2RightStickDown},
    {"Look left", kPs2RightStickLeft},   {"Look right", kPs2RightStickRight},  {"Left stick button", kPs2L3},
    {"Pause", kPs2Start},                {"Menu up", kPs2Up},                  {"Menu down", kPs2Down},
    {"Menu left", kPs2Left},             {"Menu right", kPs2Right},            {"Accept", kPs2Cross},
    {"Back", kPs2Triangle},
};

// The position of a name is the index of its list in gamepad_buttons, which ApplyControls hands
// over unchanged, so reordering the names would move bindings to other PS2 inputs.
const char* const kPs2InputNames[kPs2InputCount] = {
    "Select", "L3", "R3", "Start", "Up", "Right", "Down", "Left", "L2", "R2", "L1", "R1",
    "Triangle", "Circle", "Cross", "Square", "Left stick left", "Left stick right", "Left stick up",
    "Left stick down", "Right stick left", "Right stick right", "Right stick up", "Right stick down",
};

namespace {

constexpr const char* kModule = "input";

// The raw string begins with a line break, which DefaultControlsText cuts off. This text is both
// written to disk and parsed for the built-in defaults, so an edit here changes both.
constexpr std::string_view kDefaultText = R"ini(
; Corvanel controls: keyboard, mouse and gamepad
;
; HOW TO CHANGE A CONTROL
;   Write the action, "=" and the input that should do it:
;       Missile = Space
;   Several inputs for one action are separated by commas:
;       Missile = Space, Mouse Right
;   Nothing after "=" leaves the action without an input:
;       Map =
;   Saving this file applies the change at once, also while playing.
;   Lines starting with ";" are notes and change nothing.
;   Delete this file to get the default controls back.
;
; INPUT NAMES (upper or lower case, both work)
;   Keys:     A ... Z, 0 ... 9, F1 ... F12, Space, Enter, Esc, Backspace, Tab,
;             Up, Down, Left, Right, Insert, Delete, Home, End, PageUp, PageDown,
;             Left Shift, Right Shift, Left Ctrl, Right Ctrl, Left Alt, Right Alt,
;             Keypad 0 ... Keypad 9, Keypad Enter, Keypad +, Keypad -,
;             Comma, Period, Semicolon, Minus
;   Mouse:    Mouse Left, Mouse Right, Mouse Middle, Mouse Back, Mouse Forward,
;             Mouse Wheel Up, Mouse Wheel Down
;   Gamepad:  South, East, West, North
;             (face buttons by position: South = A on Xbox, Cross on PlayStation)
;             Left Shoulder, Right Shoulder, Left Trigger, Right Trigger,
;             Left Stick Button, Right Stick Button, Start, Back, Guide,
;             D-Pad Up, D-Pad Down, D-Pad Left, D-Pad Right,
;             Left Stick Up / Down / Left / Right, Right Stick Up / Down / Left / Right
;   Adapters: Joy Axis 7 (whole axis)   Joy Axis 7+ / Joy Axis 7- (half)   Joy Button 4
;   [Mouse] steers: Roll, Pitch, Yaw, Camera or None
;   Mouse Back and Mouse Forward are the side buttons; they have no action by default.

; Layout version of this file, do not change it: a file of another version is replaced with the defaults.
Version = 1

[Keyboard]
; The flight keys follow the common keyboard layout of PC flight games. Keys and
; mouse keep their action with every CONTROL TYPE (NORMAL or EASY, Modern or
; Classic). EASY has no yaw, so the yaw keys then do nothing.
Pitch up          = 3        ; nose up (with REVERSE off on CONTROLLER SETUP)
Pitch down        = 1
Roll left         = A
Roll right        = D
Yaw left          = Q
Yaw right         = E
Throttle up       = W
Throttle down     = S
Machine gun       = Mouse Left, Left Ctrl
Missile           = Space, Mouse Right
Change weapon     = Mouse Wheel Up, Mouse Wheel Down, 2
Change target     = R, Mouse Middle
Map               = M        ; each press: radar, map near, map half, whole map, radar
Change view       = V
Rear view         = C
Level aircraft    = X
Look up           = Keypad 8
Look down         = Keypad 2
Look left         = Keypad 4
Look right        = Keypad 6
Left stick button =
Pause             = Esc
; Menu up and Menu down are the PS2 d-pad, which also levels the aircraft and
; changes the view in flight.
Menu up           = Up
Menu down         = Down
Menu left         = Left
Menu right        = Right
Accept            = Enter, Keypad Enter
Back              = Backspace

[Mouse]
; What the mouse steers. The game window keeps the mouse pointer only in
; flight; in menus, while paused and in other windows it is free.
Left/right        = Roll
Up/down           = Pitch
Sensitivity       = 1.0      ; 0.1 to 10
Invert up/down    = no       ; no: mouse forward = nose down, like pushing a stick
Return to centre  = yes      ; yes: stop the mouse and the stick centres; no: it stays where you left it
; While the swap input is held the mouse steers the other stick: Roll, Pitch and
; Yaw become Camera, Camera becomes Roll or Pitch. Keys, mouse or gamepad
; buttons may be used; empty means never.
Hold to swap stick = Left Alt, Right Alt

[Gamepad]
; Each PS2 button is given a button of your gamepad by position: South is the
; lower face button (A on Xbox, Cross on PlayStation). What each PS2 button does
; in the game is set by CONTROL TYPE on the game's CONTROLLER SETUP page.
Cross             = South
Circle            = East
Square            = West
Triangle          = North
L1                = Left Shoulder
R1                = Right Shoulder
L2                = Left Trigger
R2                = Right Trigger
L3                = Left Stick Button
R3                = Right Stick Button
Start             = Start
Select            = Back
Up                = D-Pad Up
Down              = D-Pad Down
Left              = D-Pad Left
Right             = D-Pad Right
Left stick left   = Left Stick Left
Left stick right  = Left Stick Right
Left stick up     = Left Stick Up
Left stick down   = Left Stick Down
Right stick left  = Right Stick Left
Right stick right = Right Stick Right
Right stick up    = Right Stick Up
Right stick down  = Right Stick Down
)ini";

// The length of the well-formed UTF-8 sequence of a printable character
// (U+00A0 and above) at the start of `s`; 0 for anything else.
std::size_t PrintableUtf8Length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes from 0xF5 up would go past
  // U+10FFFF, so neither counts as a lead byte. ASCII ends in the last branch as well.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
  else return 0;
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // Indexed by length. A code below the smallest for its length is an overlong form, such as E0 80
  // AF for '/'. The next test also refuses surrogates and the control characters U+0080 to U+009F.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0) return 0;
  return length;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A ';' or '#' at the start of the line or right after white space ends the
// line's content; one inside a value is kept.
std::string_view StripComment(std::string_view line) {
  // The blank in front decides: "Space ; fire" is cut after the blank, while "a;b" stays whole.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((line[i] == ';' || line[i] == '#') && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

struct Alias {
  const char* name;
  const char* token;
};
// Comma and semicolon need a word because the characters themselves split a list or start a note.
// A word not listed here goes to SDL as a key name, so plain Up is the arrow key while the
// gamepad's is dpadup. Names must be in normalised form, lower case without spaces or hyphens, or
// they would not match.
constexpr Alias kAliases[] = {
    {"south", "pad:south"}, {"east", "pad:east"}, {"west", "pad:west"}, {"north", "pad:north"},
    {"back", "pad:back"}, {"guide", "pad:guide"}, {"start", "pad:start"},
    {"leftshoulder", "pad:leftshoulder"}, {"rightshoulder", "pad:rightshoulder"},
    {"leftstickbutton", "pad:leftstick"}, {"rightstickbutton", "pad:rightstick"},
    {"dpadup", "pad:dpup"}, {"dpaddown", "pad:dpdown"}, {"dpadleft", "pad:dpleft"}, {"dpadright", "pad:dpright"},
    {"lefttrigger", "axis:lefttrigger+"}, {"righttrigger", "axis:righttrigger+"},
    {"leftstickleft", "axis:leftx-"}, {"leftstickright", "axis:leftx+"}, {"leftstickup", "axis:lefty-"},
    {"leftstickdown", "axis:lefty+"},
    {"rightstickleft", "axis:rightx-"}, {"rightstickright", "axis:rightx+"}, {"rightstickup", "axis:righty-"},
    {"rightstickdown", "axis:righty+"},
    {"mouseleft", "mouse:left"}, {"mouseright", "mouse:right"}, {"mousemiddle", "mouse:middle"},
    {"mouseback", "mouse:x1"}, {"mousex1", "mouse:x1"}, {"mouseforward", "mouse:x2"}, {"mousex2", "mouse:x2"},
    {"mousewheelup", "wheel:up"}, {"mousewheeldown", "wheel:down"},
    {"enter", "key:Return"}, {"esc", "key:Escape"},
    {"comma", "key:,"}, {"period", "key:."}, {"semicolon", "key:;"}, {"minus", "key:-"},
    {"ctrl", "key:Left Ctrl"}, {"shift", "key:Left Shift"}, {"alt", "key:Left Alt"},
};
static_assert(std::size(kAliases) == 43);

// The position becomes the binding's code and follows SDL_GamepadButton, from south as 0 to
// dpright as 14. kPadAxes follows SDL_GamepadAxis in the same way, so neither list may be
// reordered.
constexpr const char* kPadButtons[] = {"south", "east", "west", "north", "back", "guide", "start", "leftstick",
                                       "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft",
                                       "dpright"};
constexpr const char* kPadAxes[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

int IndexOf(const char* const* names, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

// 1 to 3 decimal digits with a value up to 255; -1 otherwise.
int SmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 3) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 255 ? n : -1;
}

bool ParseYesNo(std::string_view value, bool& out) {
  const std::string v = NormaliseControlsName(value);
  if (v == "yes" || v == "on" || v == "true" || v == "1") return out = true, true;
  if (v == "no" || v == "off" || v == "false" || v == "0") return out = false, true;
  return false;
}

bool ParseTarget(std::string_view value, std::int32_t& out) {
  const std::string v = NormaliseControlsName(value);
  if (v == "roll") return out = kMouseRoll, true;
  if (v == "pitch") return out = kMousePitch, true;
  if (v == "yaw") return out = kMouseYaw, true;
  if (v == "camera" || v == "look") return out = kMouseCamera, true;
  if (v == "none" || v == "nothing" || v == "off") return out = kMouseNone, true;
  return false;
}

bool ParseSensitivity(std::string_view value, float& out) {
  std::string text(value);
  // Accepts a decimal comma: 1,5 is read as 1.5. from_chars takes the point whatever the locale.
  std::replace(text.begin(), text.end(), ',', '.');
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // The whole text must be used up, so "1.0x" fails. Negating the range test also turns away NaN,
  // which from_chars can produce from "nan" and which compares false with both limits.
  if (ec != std::errc() || end != text.data() + text.size() || !(v >= 0.1f && v <= 10.0f)) return false;
  out = v;
  return true;
}

// A whole decimal number above 0 that fits the 32-bit signed version field
// (leading zeros allowed); a larger number is no version.
bool ParseVersion(std::string_view value, std::int32_t& out) {
  if (value.empty()) return false;
  std::int32_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const std::int32_t digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With v = 214748364 a 7 passes and
    // gives 2147483647, while for an 8 the bound falls to 214748363 and the number is refused.
    if (v > (std::numeric_limits<std::int32_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v <= 0) return false;
  out = v;
  return true;
}

// Works on a copy of the start configuration, so an entry that is missing or faulty keeps its
// start value. section_ carries the current heading from line to line. One object serves one Run,
// as line numbers and warning counts are not reset. The warnings vector belongs to the caller and
// must outlive the parser.
class Parser {
 public:
  Parser(const ControlsConfig& start, std::vector<std::string>& warnings) : config_(start), warnings_(warnings) {}

  ControlsConfig Run(std::string_view text) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t end = text.find('\n', pos);
      std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      // Some editors put a UTF-8 byte order mark at the start of a file; left in place it would
      // stick to the first line and hide its leading ';' or key.
      if (++line_number_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      Line(line);
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    if (unlisted_ > 0)
      warnings_.push_back("controls.ini: " + std::to_string(unlisted_) + " more faulty lines after line " +
                          std::to_string(last_listed_line_) + " are not listed");
    return config_;
  }

 private:
  enum class Section { kNone, kKeyboard, kMouse, kGamepad, kUnknown };

  // The user's text in a warning may hold any bytes: escaped, so that a log
  // line is one printable line and a NUL does not end it early.
  // A file of faulty lines (up to its 1 MiB) would otherwise put half a
  // million lines in the session log at every start and reload: the first
  // kControlsMaxListedWarnings faulty lines are listed (each with all its
  // warnings: a line gives at most two), the rest counted in one line.
  void Warn(const std::string& text) {
    // A line that is already listed skips the limit, so its second warning is kept even if it was
    // the last line allowed. Past the limit, last_unlisted_line_ makes a line with two warnings
    // count once.
    if (line_number_ != last_listed_line_) {
      if (listed_ >= kControlsMaxListedWarnings) {
        if (line_number_ != last_unlisted_line_) ++unlisted_;
        last_unlisted_line_ = line_number_;
        return;
      }
      ++listed_;
      last_listed_line_ = line_number_;
    }
    warnings_.push_back("controls.ini line " + std::to_string(line_number_) + ": " + EscapeForLog(text));
  }

  void Line(std::string_view raw) {
    // The note is cut before trimming, because the cut leaves the blanks in front of it behind.
    // Trim also removes the CR of a file with CRLF line ends.
    const std::string_view line = Trim(StripComment(raw));
    if (line.empty()) return;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // Without a ']' find gives npos and the rest of the line is taken, so "[Mouse" still opens
      // the section. Text after the ']' is ignored.
      name = name.substr(0, name.find(']'));
      const std::string n = NormaliseControlsName(name);
      if (n == "keyboard") section_ = Section::kKeyboard;
      else if (n == "mouse") section_ = Section::kMouse;
      else if (n == "gamepad") section_ = Section::kGamepad;
      else {
        section_ = Section::kUnknown;
        Warn("unknown section " + std::string(line) + " (its lines are ignored)");
      }
      return;
    }
    if (section_ == Section::kUnknown) return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      Warn("'" + std::string(line) + "' has no '='");
      return;
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    const std::string k = NormaliseControlsName(key);
    switch (section_) {
      case Section::kNone:
        if (k == "version") {
          if (!ParseVersion(value, config_.version)) Warn("version '" + std::string(value) + "' is not a number");
        } else {
          Warn("'" + std::string(key) + "' is outside [Keyboard], [Mouse] or [Gamepad]");
        }
        break;
      case Section::kKeyboard: {
        int action = -1;
        for (int i = 0; i < kControlsActionCount; ++i)
          if (k == NormaliseControlsName(kControlsActions[i].name)) action = i;
        BindingList list;
        // The list is parsed even for an unknown action, so one line can report both mistakes. It
        // is stored if all its items were known: a faulty line leaves the earlier bindings whole,
        // an empty value clears them, and a repeated action replaces them.
        const bool ok = InputList(key, value, list);
        if (action < 0) Warn("unknown action '" + std::string(key) + "'");
        else if (ok) config_.keyboard_actions[static_cast<std::size_t>(action)] = std::move(list);
        break;
      }
      case Section::kGamepad: {
        int input = -1;
        for (int i = 0; i < kPs2InputCount; ++i)
          if (k == NormaliseControlsName(kPs2InputNames[i])) input = i;
        BindingList list;
        const bool ok = InputList(key, value, list);
        if (input < 0) Warn("unknown PS2 button '" + std::string(key) + "'");
        else if (ok) config_.gamepad_buttons[static_cast<std::size_t>(input)] = std::move(list);
        break;
      }
      case Section::kMouse: Mouse(key, k, value); break;
      case Section::kUnknown: break;
    }
  }

  // key is the name as typed, for the warnings, and k its normalised form, so "Left/right" arrives
  // as leftright. A setting changes after its value has parsed; a bad value leaves it as it was.
  void Mouse(std::string_view key, const std::string& k, std::string_view value) {
    if (k == "leftright" || k == "horizontal" || k == "updown" || k == "vertical") {
      std::int32_t target = 0;
      if (!ParseTarget(value, target)) {
        Warn("'" + std::string(value) + "' is not Roll, Pitch, Yaw, Camera or None");
        return;
      }
      (k == "leftright" || k == "horizontal" ? config_.mouse_left_right : config_.mouse_up_down) = target;
    } else if (k == "sensitivity") {
      if (!ParseSensitivity(value, config_.sensitivity)) Warn("sensitivity '" + std::string(value) + "' is not 0.1 to 10");
    } else if (k == "invertupdown" || k == "invert" || k == "returntocentre" || k == "returntocenter") {
      bool on = false;
      if (!ParseYesNo(value, on)) {
        Warn("'" + std::string(value) + "' is not yes or no");
        return;
      }
      (k == "invertupdown" || k == "invert" ? config_.invert_up_down : config_.return_to_centre) = on;
    } else if (k == "holdtoswapstick" || k == "swapstick") {
      BindingList list;
      if (InputList(key, value, list)) config_.hold_to_swap = std::move(list);
    } else {
      Warn("unknown mouse entry '" + std::string(key) + "'");
    }
  }

  // False (with the warning) at the first item that is not a known input.
  bool InputList(std::string_view key, std::string_view value, BindingList& list) {
    while (true) {
      const std::size_t comma = value.find(',');
      // With no comma left, substr gets npos and takes the rest. Empty items are skipped, so
      // "Space,," is one input and an empty value succeeds with an empty list.
      const std::string_view item = Trim(value.substr(0, comma));
      if (!item.empty()) {
        const std::optional<InputBinding> b = ParseInputName(item);
        if (!b) {
          Warn("'" + std::string(item) + "' is not a known key, mouse or gamepad input (" + std::string(key) +
               " keeps its default)");
          return false;
        }
        AppendUnique(list, *b);
      }
      if (comma == std::string_view::npos) return true;
      value.remove_prefix(comma + 1);
    }
  }

  ControlsConfig config_;
  std::vector<std::string>& warnings_;
  Section section_ = Section::kNone;
  int line_number_ = 0;
  int listed_ = 0;
  int unlisted_ = 0;
  int last_listed_line_ = 0;
  int last_unlisted_line_ = 0;
};

// The first free name of controls.ini.bak, controls.ini.bak.1, ... .bak.99;
// empty when all are taken or cannot be examined.
fs::path FreeBackupName(const fs::path& path) {
  for (int n = 0; n < 100; ++n) {
    fs::path candidate = path;
    candidate += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken. A name that cannot
    // be examined has a type other than not_found and is passed over too. This matters because
    // rename can replace an existing file.
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
  }
  return {};
}

std::string Utf8Name(const fs::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

bool WriteDefaultText(const fs::path& path, std::error_code& ec) {
  fs::path tmp = path;
  tmp += ".tmp";
  const std::string_view text = DefaultControlsText();
  return ReplaceFileContents(path, tmp, text.data(), text.size(), ec) == ReplaceFileResult::kOk;
}

}  // namespace

std::string_view DefaultControlsText() { return kDefaultText.substr(1); }

const ControlsConfig& DefaultControls() {
  // Parsed once, on first use. The start is a default-constructed ControlsConfig, because calling
  // DefaultControls() here would re-enter this initialiser. The warnings are discarded, so a
  // mistake in the embedded text would not show up in the log.
  static const ControlsConfig defaults = [] {
    std::vector<std::string> dropped;
    return ParseControlsIni(DefaultControlsText(), ControlsConfig{}, dropped);
  }();
  return defaults;
}

// Printable ASCII and whole printable UTF-8 sequences are copied; other bytes become \xNN one at a
// time, so reading resumes right after a broken lead byte. A tab comes out as \x09. A backslash in
// the text is not doubled.
std::string EscapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (const std::size_t n = PrintableUtf8Length(text.substr(i)); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++i;
    }
  }
  return out;
}

// Makes spelling forgiving: "D-Pad Up", "dpad up" and "DPAD_UP" all become dpadup. The lowering
// covers A to Z alone, so the result does not depend on the locale and bytes of other alphabets
// pass unchanged. Different texts can give the same name, and a lone "-" gives an empty one.
std::string NormaliseControlsName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-' || c == '/' || c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// Takes "type:name", split at the first colon, so "key::" names the colon key. Types and the names
// in the tables must match exactly, in lower case. nullopt means an unknown type or name; the
// warning is left to the caller.
std::optional<InputBinding> ParseInputToken(std::string_view token) {
  const std::size_t colon = token.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view type = token.substr(0, colon);
  std::string_view name = token.substr(colon + 1);
  if (name.empty()) return std::nullopt;
  if (type == "key") {
    // SDL reads the name up to its first NUL: "A", a NUL and more would pass as A.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key_name(name);
    const SDL_Scancode code = SDL_GetScancodeFromName(key_name.c_str());
    if (code == SDL_SCANCODE_UNKNOWN) return std::nullopt;
    return InputBinding{kInputKey, static_cast<std::int32_t>(code), 1};
  }
  if (type == "pad") {
    const int i = IndexOf(kPadButtons, std::size(kPadButtons), name);
    if (i < 0) return std::nullopt;
    return InputBinding{kInputGamepadButton, i, 1};
  }
  if (type == "mouse") {
    static constexpr const char* kNames[] = {"left", "right", "middle", "x1", "x2"};
    // SDL numbers the buttons left 1, middle 2, right 3, so the codes do not run in the order of
    // kNames.
    static constexpr int kCodes[] = {1, 3, 2, 4, 5};
    const int i = IndexOf(kNames, std::size(kNames), name);
    if (i < 0) return std::nullopt;
    return InputBinding{kInputMouseButton, kCodes[i], 1};
  }
  if (type == "wheel") {
    if (name == "up") return InputBinding{kInputMouseWheel, 0, 1};
    if (name == "down") return InputBinding{kInputMouseWheel, 0, -1};
    return std::nullopt;
  }
  int direction = 0;
  // The sign is split off here, after the key branch, because it belongs to the name in keys such
  // as "Keypad +". name is known not to be empty, so back() is valid.
  if (name.back() == '+' || name.back() == '-') {
    direction = name.back() == '+' ? 1 : -1;
    name.remove_suffix(1);
  }
  if (type == "axis") {
    const int i = IndexOf(kPadAxes, std::size(kPadAxes), name);
    if (i < 0) return std::nullopt;
    // A gamepad axis without a sign means its positive half. A joystick axis without one keeps
    // direction 0, the whole axis.
    return InputBinding{kInputGamepadAxis, i, direction == 0 ? 1 : direction};
  }
  if (type == "joyaxis") {
    const int n = SmallNumber(name);
    if (n < 0) return std::nullopt;
    return InputBinding{kInputJoystickAxis, n, direction};
  }
  if (type == "joybutton") {
    const int n = SmallNumber(name);
    if (n < 0 || direction != 0) return std::nullopt;
    return InputBinding{kInputJoystickButton, n, 1};
  }
  return std::nullopt;
}

std::optional<InputBinding> ParseInputName(std::string_view item) {
  item = Trim(item);
  if (item.empty()) return std::nullopt;
  // A longer text with a colon is taken as a token; a lone ":" is the key itself and goes on to
  // the key lookup.
  if (item.size() > 1 && item.find(':') != std::string_view::npos) return ParseInputToken(item);
  const std::string n = NormaliseControlsName(item);
  // For "Joy Axis 7-" normalising drops the hyphen and leaves joyaxis7, the number is 7, and the
  // sign comes back from the typed item, giving joyaxis:7-. A '+' survives normalising and is
  // taken off first, or it would stand there twice.
  for (const char* prefix : {"joyaxis", "joybutton"}) {
    if (!n.starts_with(prefix)) continue;
    std::string number = n.substr(std::strlen(prefix));
    while (!number.empty() && number.back() == '+') number.pop_back();
    std::string token = std::string(prefix) + ":" + number;
    if (item.back() == '+' || item.back() == '-') token.push_back(item.back());
    return ParseInputToken(token);
  }
  for (const Alias& a : kAliases)
    if (n == a.name) return ParseInputToken(a.token);
  // SDL's key names contain spaces and signs, such as "Left Shift" or "Keypad -", so the typed
  // text is passed on, not the normalised one.
  return ParseInputToken("key:" + std::string(item));
}

ControlsConfig ParseControlsIni(std::string_view text, const ControlsConfig& start, std::vector<std::string>& warnings) {
  return Parser(start, warnings).Run(text);
}

InputBindings ApplyControls(const ControlsConfig& config) {
  InputBindings b;
  b.gamepad = config.gamepad_buttons;
  b.mouse_left_right = config.mouse_left_right;
  b.mouse_up_down = config.mouse_up_down;
  b.sensitivity = config.sensitivity;
  b.invert_up_down = config.invert_up_down;
  b.return_to_centre = config.return_to_centre;
  b.hold_to_swap = config.hold_to_swap;
  for (int a = 0; a < kControlsActionCount; ++a) {
    // The list may already hold inputs of an earlier action, so it is added to, not assigned. With
    // the defaults, Cross gets Mouse Left and Left Ctrl from Machine gun, then Enter and Keypad
    // Enter from Accept.
    BindingList& list = b.keyboard[static_cast<std::size_t>(kControlsActions[a].ps2_input)];
    for (const InputBinding& binding : config.keyboard_actions[static_cast<std::size_t>(a)]) AppendUnique(list, binding);
  }
  return b;
}

void ControlsFile::RememberWriteTime() {
  std::uint64_t t = 0;
  last_write_time_ = FileLastWriteTime(path_, t) ? static_cast<std::int64_t>(t) : kTimeUnknown;
}

// Fills config for kOk and kOtherVersion; for kUnreadable it leaves config alone and sets reason.
// Warnings are collected, not logged, and the callers log them for kOk alone. An oversized file is
// still parsed, with a warning.
ControlsFile::ReadResult ControlsFile::Read(ControlsConfig& config, std::vector<std::string>& warnings,
                                            std::string& reason) const {
  // The open never waits on what is not a regular file (a FIFO under the
  // name would otherwise hold the program's start-up), and refuses it.
  std::string text;
  std::error_code ec;
  switch (ReadRegularFile(path_, kControlsMaxBytes, text, ec)) {
    case ReadFileResult::kOk: break;
    case ReadFileResult::kTooLarge:
      warnings.push_back("controls.ini is larger than 1 MiB: only its first 1 MiB is read");
      break;
    case ReadFileResult::kMissing:
    case ReadFileResult::kNotRegular:
    case ReadFileResult::kFailed:
      reason = ec.message();
      return ReadResult::kUnreadable;
  }
  ControlsConfig start = DefaultControls();
  // The defaults carry the version of the embedded text. Clearing it makes a file with no valid
  // Version line end with 0 instead of passing as the current version.
  start.version = 0;
  config = ParseControlsIni(text, start, warnings);
  return config.version == kControlsVersion ? ReadResult::kOk : ReadResult::kOtherVersion;
}

InputBindings ControlsFile::Load() {
  // Starts the poll interval, so PollChanged does not look at the file until a second after
  // loading.
  last_poll_ns_ = MonotonicNanoseconds();
  std::error_code ec;
  const fs::file_status status = fs::status(path_, ec);
  // Tested before ec, as status() may set ec for a missing file too. A freshly written file is
  // then read like one that was already there.
  if (status.type() == fs::file_type::not_found) {
    if (WriteDefaultText(path_, ec))
      Log(kLogInfo, kModule, "controls.ini written with the default controls");
    else
      Log(kLogError, kModule, "cannot write controls.ini: %s (default controls used)", ec.message().c_str());
  } else if (ec) {
    // Not known to be absent: the file may well be there. Leave it alone.
    Log(kLogWarn, kModule, "cannot examine controls.ini (%s): default controls used for this run, the file is left as it is",
        ec.message().c_str());
    last_write_time_ = kTimeUnknown;
    return ApplyControls(DefaultControls());
  }
  // Taken before reading: a save that falls between the two leaves another time on disk, and the
  // next poll reports it. In the other order that edit would be missed.
  RememberWriteTime();

  ControlsConfig config;
  std::vector<std::string> warnings;
  std::string reason;
  switch (Read(config, warnings, reason)) {
    case ReadResult::kUnreadable:
      Log(kLogError, kModule, "cannot read controls.ini: %s (default controls used)", reason.c_str());
      return ApplyControls(DefaultControls());
    case ReadResult::kOk:
      for (const std::string& w : warnings) Log(kLogWarn, kModule, "%s", w.c_str());
      return ApplyControls(config);
    case ReadResult::kOtherVersion: break;
  }
  // Another layout version: the user's file is kept under a free backup name
  // before the default text takes its place.
  const fs::path backup = FreeBackupName(path_);
  if (backup.empty()) {
    Log(kLogWarn, kModule,
        "controls.ini is not of version %d and no free controls.ini.bak name is left: default controls used, the file "
        "is left as it is",
        kControlsVersion);
    return ApplyControls(DefaultControls());
  }
  // Move first, write second: if the move fails, the user's file is still in place and nothing has
  // been overwritten.
  fs::rename(path_, backup, ec);
  if (ec) {
    Log(kLogWarn, kModule, "controls.ini is not of version %d and cannot be moved to %s (%s): default controls used, the "
        "file is left as it is", kControlsVersion, Utf8Name(backup).c_str(), ec.message().c_str());
    return ApplyControls(DefaultControls());
  }
  const bool written = WriteDefaultText(path_, ec);
  Log(kLogWarn, kModule, "controls.ini is not of version %d: kept as %s and replaced with the default controls%s",
      kControlsVersion, Utf8Name(backup.filename()).c_str(), written ? "" : " (cannot write the new file)");
  // Remembers the time of the text just written, so PollChanged does not take it for an edit.
  RememberWriteTime();
  return ApplyControls(DefaultControls());
}

// Unlike Load it neither writes nor moves a file. nullopt tells the caller to keep the bindings in
// effect, while an unreadable file gives the defaults. The write time is not touched here, as
// PollChanged has already stored it.
std::optional<InputBindings> ControlsFile::Reload() {
  ControlsConfig config;
  std::vector<std::string> warnings;
  std::string reason;
  switch (Read(config, warnings, reason)) {
    case ReadResult::kUnreadable:
      Log(kLogError, kModule, "cannot read controls.ini: %s (default controls used)", reason.c_str());
      return ApplyControls(DefaultControls());
    case ReadResult::kOk:
      for (const std::string& w : warnings) Log(kLogWarn, kModule, "%s", w.c_str());
      return ApplyControls(config);
    case ReadResult::kOtherVersion: break;
  }
  Log(kLogWarn, kModule,
      "controls.ini is not of version %d: the controls in effect are kept (the file is replaced at the next start)",
      kControlsVersion);
  return std::nullopt;
}

bool ControlsFile::PollChanged() { return PollChanged(MonotonicNanoseconds()); }

// Meant to be called often: it returns early until 1,000,000,000 ns have passed since the last
// look at the file. A change is reported once, because the new time is stored before returning
// true.
bool ControlsFile::PollChanged(std::uint64_t now_ns) {
  if (now_ns - last_poll_ns_ < 1'000'000'000u) return false;
  last_poll_ns_ = now_ns;
  std::uint64_t t = 0;
  if (!FileLastWriteTime(path_, t)) return false;
  // A different time counts even if it is older, as after restoring a backup. When the time cannot
  // be read, the remembered one stays, so a file that vanishes for a moment and returns with a new
  // time is still noticed.
  if (static_cast<std::int64_t>(t) == last_write_time_) return false;
  last_write_time_ = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace tavo::platform
