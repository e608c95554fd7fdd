// Parts of the platform layer that are the same on every system.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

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

namespace {

class FileKindCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

// Reads the file at `path` into `bytes` (a std::string or a byte vector) on
// the terms of ReadRegularFile.
template <typename Bytes>
ReadFileResult ReadRegularFileInto(const std::filesystem::path& path, std::uint64_t max_bytes, Bytes& bytes,
                                   std::error_code& error) {
  bytes.clear();
  error.clear();
  ReadFileResult result = ReadFileResult::kOk;
  const FileHandle file = OpenFileForReading(path, result, error);
  if (file == kNoFile) return result;
  std::uint64_t size = 0, time = 0;
  const std::uint64_t held = std::min<std::uint64_t>(max_bytes, bytes.max_size() - 1);
  if (QueryOpenFileSizeAndTime(file, size, time)) bytes.reserve(static_cast<std::size_t>(std::min(size, held)));
  constexpr std::uint32_t kBlock = 1u << 20;
  for (;;) {
    const std::uint64_t room = held - bytes.size();
    if (room == 0) {
      // At the bound: one byte more tells whether the file goes on past it.
      char extra = 0;
      const std::int64_t got = ReadFromFile(file, &extra, 1, error);
      if (got != 0) result = got < 0 ? ReadFileResult::kFailed : ReadFileResult::kTooLarge;
      break;
    }
    const std::size_t at = bytes.size();
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, kBlock));
    bytes.resize(at + want);
    const std::int64_t got = ReadFromFile(file, &bytes[at], want, error);
    bytes.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (got < 0) result = ReadFileResult::kFailed;
    if (got <= 0) break;
  }
  CloseFile(file);
  if (result == ReadFileResult::kFailed) {
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return result;
}

}  // namespace

std::error_code NotRegularFileError() {
  static const FileKindCategory category;
  return std::error_code(1, category);
}

ReadFileResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& bytes,
                               std::error_code& error) {
  return ReadRegularFileInto(path, max_bytes, bytes, error);
}

ReadFileResult ReadRegularFile(const std::filesystem::path& path, std::uint64_t max_bytes,
                               std::vector<std::uint8_t>& bytes, std::error_code& error) {
  return ReadRegularFileInto(path, max_bytes, bytes, error);
}

bool WriteFileContents(const std::filesystem::path& path, const void* data, std::size_t size, std::error_code& error) {
  error.clear();
  std::FILE* file = OpenStdioFile(path, "wb", &error);
  if (!file) return false;
  errno = 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (!written) error = std::error_code(errno ? errno : EIO, std::generic_category());
  // Closing writes out what the stream still buffers, and may fail doing so.
  errno = 0;
  if (std::fclose(file) != 0 && written) error = std::error_code(errno ? errno : EIO, std::generic_category());
  return !error;
}

std::uint64_t UnixTimeTo1601(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600ll;
  const std::int64_t s = seconds + kSecondsFrom1601To1970;
  if (s < 0) return 0;
  return static_cast<std::uint64_t>(s) * 10000000ull + static_cast<std::uint64_t>(nanoseconds / 100);
}

}  // namespace tavo::platform
