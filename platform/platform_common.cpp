// Parts of the platform layer that are the same on every system.
#include "platform.h"

#include <atomic>

#include "platform_internal.h"

namespace tavo::platform {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

namespace {
// The name a ThreadCrashStack gave the calling thread; empty: none.
thread_local char t_thread_name[48] = "";
std::atomic<ThreadStartObserver> g_thread_start_observer{nullptr};
}  // namespace

void RememberThreadName(const char* name) {
  std::size_t n = 0;
  if (name)
    for (; name[n] && n + 1 < sizeof t_thread_name; ++n) t_thread_name[n] = name[n];
  t_thread_name[n] = '\0';
}

const char* GivenThreadName() { return t_thread_name[0] ? t_thread_name : nullptr; }

void NotifyThreadStart(const char* name) {
  if (const ThreadStartObserver observer = g_thread_start_observer.load()) observer(name);
}

void SetThreadStartObserverForTesting(ThreadStartObserver observer) { g_thread_start_observer.store(observer); }

std::uint64_t UnixTimeTo1601(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600ll;
  const std::int64_t s = seconds + kSecondsFrom1601To1970;
  if (s < 0) return 0;
  return static_cast<std::uint64_t>(s) * 10000000ull + static_cast<std::uint64_t>(nanoseconds / 100);
}

}  // namespace tavo::platform
