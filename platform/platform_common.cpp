// Parts of the platform layer that are the same on every system.
#include "platform.h"

namespace tavo::platform {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::uint64_t UnixTimeTo1601(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600ll;
  const std::int64_t s = seconds + kSecondsFrom1601To1970;
  if (s < 0) return 0;
  return static_cast<std::uint64_t>(s) * 10000000ull + static_cast<std::uint64_t>(nanoseconds / 100);
}

}  // namespace tavo::platform
