// settings.json is edited by hand: the reader must take any text without
// crashing, and whatever it accepts must be written back into a text that
// reads again to the same values.
#include <cstdlib>
#include <string>
#include <vector>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::platform;
  Settings settings;
  std::vector<std::string> warnings, details;
  // With the details (where and what is allowed), as the start-up load reads it.
  if (!settings.ParseText(std::string(reinterpret_cast<const char*>(data), size), warnings, &details)) return 0;
  Settings back;
  if (!back.ParseText(settings.ToJsonText(), warnings) || !(back.values() == settings.values())) std::abort();
  return 0;
}
