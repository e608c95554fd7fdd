// controls.ini: the user's keys and mouse buttons for the game's 28 actions,
// how the mouse steers, and which gamepad input stands for each console
// button. Loaded at start-up (written with the defaults when missing; a file
// of another layout version is moved aside and replaced), watched for changes
// while the program runs, and turned into the InputBindings the input devices
// use. A malformed line is a warning and its entry keeps the default.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input_devices.h"

namespace tavo::platform {

constexpr int kControlsActionCount = 28;
constexpr std::int32_t kControlsVersion = 1;
// Only this much of controls.ini is read; a longer file is cut there.
constexpr std::size_t kControlsMaxBytes = 1u << 20;
// Faulty lines listed one by one in the warnings of one read; the rest are
// counted in a single line.
constexpr int kControlsMaxListedWarnings = 100;

struct ControlsAction {
  const char* name;  // as the [Keyboard] section writes it
  int ps2_input;     // the console input it drives
};
extern const ControlsAction kControlsActions[kControlsActionCount];
// The [Gamepad] names of the 24 console inputs, in input order.
extern const char* const kPs2InputNames[kPs2InputCount];

struct ControlsConfig {
  std::int32_t version = 0;
  std::array<BindingList, kControlsActionCount> keyboard_actions;
  std::array<BindingList, kPs2InputCount> gamepad_buttons;
  std::int32_t mouse_left_right = kMouseRoll;
  std::int32_t mouse_up_down = kMousePitch;
  float sensitivity = 1.0f;
  bool invert_up_down = false;
  bool return_to_centre = true;
  BindingList hold_to_swap;

  bool operator==(const ControlsConfig&) const = default;
};

// The built-in default file, written when controls.ini is missing.
std::string_view DefaultControlsText();
// The defaults: the default text parsed over an empty configuration (made once).
const ControlsConfig& DefaultControls();

// The text with every byte that is not printable (controls, DEL, bytes that
// are not well-formed UTF-8 of a printable character) written as \xNN.
std::string EscapeForLog(std::string_view text);
// Lower case, without spaces, tabs, '-', '/' and '_'.
std::string NormaliseControlsName(std::string_view text);
// A binding token "type:name" ("key:Space", "pad:south", "axis:leftx-",
// "joyaxis:7+", "joybutton:4", "mouse:x1", "wheel:up").
std::optional<InputBinding> ParseInputToken(std::string_view token);
// A name as controls.ini writes it ("Space", "Mouse Right", "South",
// "Joy Axis 7-", "Left Stick Up") or a binding token.
std::optional<InputBinding> ParseInputName(std::string_view item);

// Parses `text` over a copy of `start`; warnings ("controls.ini line N: ...")
// are appended to `warnings`.
ControlsConfig ParseControlsIni(std::string_view text, const ControlsConfig& start, std::vector<std::string>& warnings);

// The bindings of a configuration: gamepad lists and mouse entries copied,
// each action's keys appended (without repeats) to its console input's list.
InputBindings ApplyControls(const ControlsConfig& config);

class ControlsFile {
 public:
  static constexpr std::int64_t kTimeUnknown = INT64_MIN;

  explicit ControlsFile(std::filesystem::path path) : path_(std::move(path)) {}

  // The start-up load: a missing file is written with the defaults; a file of
  // another version is moved aside (controls.ini.bak, .bak.1, ...) and
  // replaced with the default text; a file that cannot be examined is left
  // alone and the defaults apply for this run.
  InputBindings Load();
  // The load after a change on disk: never moves or writes the file. Nothing
  // when the file is of another version (the bindings in effect stay).
  std::optional<InputBindings> Reload();
  // At most once a second: true when the modification time could be read and
  // differs from the one last seen (which it then replaces).
  bool PollChanged();
  bool PollChanged(std::uint64_t now_ns);

  const std::filesystem::path& path() const { return path_; }
  std::int64_t last_write_time() const { return last_write_time_; }

 private:
  enum class ReadResult { kOk, kUnreadable, kOtherVersion };
  // kUnreadable with the reason ("not a regular file", the system's own).
  ReadResult Read(ControlsConfig& config, std::vector<std::string>& warnings, std::string& reason) const;
  void RememberWriteTime();

  std::filesystem::path path_;
  std::int64_t last_write_time_ = kTimeUnknown;
  std::uint64_t last_poll_ns_ = 0;
};

}  // namespace tavo::platform
