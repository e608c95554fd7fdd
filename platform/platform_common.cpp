// Parts of the platform layer that are the same on every system.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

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

// One step through a name: a code point, or a unit (byte or UTF-16 code
// unit) that is no part of a well-formed one.
struct NameStep {
  char32_t value = 0;
  bool lone = false;
};

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF (what the JSON library accepts and writes unchanged).
NameStep NextStep(std::string_view name, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(name[i]);
  if (lead < 0x80) {
    ++i;
    return {lead, false};
  }
  // Below 0xC2: a continuation byte, or the lead of an overlong form.
  const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  // The second byte's range, narrower where it would make an overlong form,
  // a surrogate or a code point past U+10FFFF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  bool whole = length != 0 && name.size() - i >= length;
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t k = 1; whole && k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(name[i + k]);
    whole = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (!whole) return {name[i++] & 0xFFu, true};
  i += length;
  return {value, false};
}

NameStep NextStep(std::u16string_view name, std::size_t& i) {
  const char16_t unit = name[i++];
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, false};
  if (unit <= 0xDBFF && i < name.size() && name[i] >= 0xDC00 && name[i] <= 0xDFFF)
    return {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (name[i++] - 0xDC00), false};
  return {unit, true};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The plain UTF-8 text, unless a lone unit or the escape's own prefix asks
// for the escaped one.
template <typename Name>
std::string StoredText(Name name, const char* lone_format) {
  std::string plain;
  bool valid = true;
  for (std::size_t i = 0; valid && i < name.size();) {
    const NameStep step = NextStep(name, i);
    valid = !step.lone;
    AppendUtf8(plain, step.value);
  }
  if (valid && !plain.starts_with(kStoredTextEscape)) return plain;
  std::string escaped = kStoredTextEscape;
  for (std::size_t i = 0; i < name.size();) {
    const NameStep step = NextStep(name, i);
    if (step.lone) {
      char hex[8];
      std::snprintf(hex, sizeof hex, lone_format, static_cast<unsigned>(step.value));
      escaped += hex;
    } else if (step.value == U'%') {
      escaped += "%25";
    } else {
      AppendUtf8(escaped, step.value);
    }
  }
  return escaped;
}

// The name a ThreadCrashStack gave the calling thread; empty: none.
thread_local char t_thread_name[48] = "";
std::atomic<ThreadStartObserver> g_thread_start_observer{nullptr};
}  // namespace

std::string StoredTextOfBytes(std::string_view name) { return StoredText(name, "%%%02X"); }

std::string StoredTextOfUtf16(std::u16string_view name) { return StoredText(name, "%%u%04X"); }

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
