// controls.ini is edited by hand: the parser must take any text without
// crashing, warn per bad line, and keep every entry it did not accept at the
// value it started from. Bindings it accepts are well formed.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "controls_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> warnings;
  const ControlsConfig config = ParseControlsIni(text, DefaultControls(), warnings);
  if (!(config.sensitivity >= 0.1f && config.sensitivity <= 10.0f)) std::abort();
  if (config.mouse_left_right < kMouseNone || config.mouse_left_right > kMouseCamera) std::abort();
  auto check = [](const BindingList& list) {
    for (const InputBinding& b : list) {
      if (b.kind < kInputKey || b.kind > kInputMouseWheel || b.code < 0 || b.code > 511) std::abort();
      if (b.direction < -1 || b.direction > 1) std::abort();
    }
  };
  for (const BindingList& l : config.keyboard_actions) check(l);
  for (const BindingList& l : config.gamepad_buttons) check(l);
  check(config.hold_to_swap);
  ApplyControls(config);
  return 0;
}
