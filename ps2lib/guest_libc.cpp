#include "guest_libc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::sce {

namespace {

constexpr std::uint32_t kMaxRequest = 0x7FFFFFF0u;
constexpr std::uint32_t kFormatMax = 4096;
constexpr std::size_t kConversionBuffer = 512;
constexpr std::uint32_t kReentRecordPointer = 0x401D74u;
constexpr std::uint32_t kRandomStateOffset = 88;
constexpr std::uint32_t kConstructorList = 0x29F308u;
constexpr std::uint32_t kConstructorsDone = 0x4CC56Cu;

std::uint8_t ByteAt(std::uint32_t address) { return *guest::GuestMemory::Instance().HostPointer(address, 1); }
void SetByteAt(std::uint32_t address, std::uint8_t value) { *guest::GuestMemory::Instance().HostPointer(address, 1) = value; }

std::uint32_t RandomStateAddress() { return guest::LoadU32(kReentRecordPointer) + kRandomStateOffset; }

// Widths and precisions come from the guest (a '*' argument or digits in the format) and reach 0x7FFFFFFF,
// which the host C library formats in full although only the first 511 characters are kept: seconds of padding
// for a width, minutes of digits for a float precision. Up to this bound a conversion is formatted as written.
constexpr std::int64_t kDirectBound = 4096;
// Above it the precision is lowered to this value. From here on more precision only adds zeros: an integer's
// leading zeros, a float's digits past its exact decimal expansion (at most 1074 decimals, 767 significant
// digits), and nothing at all for a string (the guest string has at most 4096 characters), a character or a %g
// without '#'. So every extra unit of precision adds the same 0 or 1 characters and keeps what comes first.
constexpr std::int64_t kPrecisionBound = 4096;
constexpr std::int64_t kHostIntMax = INT_MAX;
constexpr std::int64_t kVisible = kConversionBuffer - 1;

// A conversion specification as the host C library reads it: '%', flags, width, '.' and precision.
struct ConversionSpec {
  std::string flags;
  std::int64_t width = -1;      // -1: none; saturates at kHostIntMax + 1
  std::int64_t precision = -1;  // -1: none
};

std::int64_t ReadCount(const std::string& text, std::size_t& i) {
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), kHostIntMax + 1);
  return value;
}

// Null when the text is not a plain specification: a negative '*' precision leaves "-" after the '.', and the
// host then prints the specification as text, which costs nothing whatever the numbers.
std::optional<ConversionSpec> ParseConversion(const std::string& conversion) {
  ConversionSpec spec;
  std::size_t i = 1;
  while (i < conversion.size() && std::string_view("-+ #0").find(conversion[i]) != std::string_view::npos)
    spec.flags += conversion[i++];
  if (i < conversion.size() && conversion[i] != '.') spec.width = ReadCount(conversion, i);
  if (i < conversion.size() && conversion[i] == '.') spec.precision = ReadCount(conversion, ++i);
  if (i != conversion.size()) return std::nullopt;
  return spec;
}

std::string SpecText(const ConversionSpec& spec, const char* type) {
  std::string text = "%" + spec.flags;
  if (spec.width >= 0) text += std::to_string(spec.width);
  if (spec.precision >= 0) text += "." + std::to_string(spec.precision);
  return text + type;
}

// The specification that formats the same first 511 characters as `spec` with bounded work, or nothing when the
// host C library refuses `spec`: a width or precision above INT_MAX, or a result longer than INT_MAX characters,
// gives no text (glibc reports EOVERFLOW; for "%s" and "%c" it even returns a length over an empty buffer).
template <typename... Args>
std::optional<std::string> BoundedSpec(ConversionSpec spec, const char* type, Args... args) {
  if (spec.width > kHostIntMax || spec.precision > kHostIntMax) return std::nullopt;
  const std::int64_t width = spec.width;
  const std::int64_t precision = spec.precision;
  auto content_length = [&](std::int64_t p) -> std::int64_t {
    ConversionSpec bare{spec.flags, -1, p};
    return std::snprintf(nullptr, 0, SpecText(bare, type).c_str(), args...);
  };
  spec.precision = std::min(precision, kPrecisionBound);
  const std::int64_t bounded_length = content_length(spec.precision);
  if (bounded_length < 0) return std::nullopt;
  std::int64_t length = bounded_length;  // of the text without padding, at the requested precision
  if (precision > spec.precision) {
    const std::int64_t step = content_length(spec.precision + 1) - bounded_length;
    length += step * (precision - spec.precision);
  }
  if (std::max(width, length) > kHostIntMax) return std::nullopt;
  // The same padding up to what stays visible: padding comes first (or last, left-justified) and the text's
  // leading part is the same at both precisions.
  const std::int64_t padding = width - length;
  spec.width = padding > 0 ? bounded_length + std::min(padding, kVisible) : -1;
  return SpecText(spec, type);
}

// Formats one conversion (`conversion` is the specification up to the precision, `type` the length and
// conversion letters) with the host C library and appends its first 511 characters.
template <typename... Args>
void AppendFormatted(std::string& out, const std::string& conversion, const char* type, Args... args) {
  std::string text = conversion + type;
  if (const auto spec = ParseConversion(conversion);
      spec && (spec->width > kDirectBound || spec->precision > kDirectBound)) {
    const auto bounded = BoundedSpec(*spec, type, args...);
    if (!bounded) return;
    text = *bounded;
  }
  char buf[kConversionBuffer];
  const int n = std::snprintf(buf, sizeof buf, text.c_str(), args...);
  if (n > 0) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

GuestHeap::GuestHeap() { free_blocks.emplace(kGuestHeapStart, kGuestHeapSize); }

GuestHeap& GuestHeap::Instance() {
  static GuestHeap heap;
  return heap;
}

std::uint32_t malloc(std::uint32_t n) {
  if (n > kMaxRequest) return 0;
  const std::uint32_t s = std::max<std::uint32_t>(16, (n + 19) & ~15u);
  GuestHeap& heap = GuestHeap::Instance();
  for (auto it = heap.free_blocks.begin(); it != heap.free_blocks.end(); ++it) {
    if (it->second < s) continue;
    const std::uint32_t a = it->first, b = it->second;
    heap.free_blocks.erase(it);
    if (b > s) heap.free_blocks.emplace(a + s, b - s);
    heap.allocated.emplace(a, s);
    guest::StoreU32(a + 4, s | 1u);
    return a + 8;
  }
  return 0;
}

void free(std::uint32_t p) {
  if (p == 0) return;
  GuestHeap& heap = GuestHeap::Instance();
  auto found = heap.allocated.find(p - 8);
  if (found == heap.allocated.end()) {
    Log(platform::kLogWarn, "libc", "free(0x%08X): not a malloc block", p);
    return;
  }
  std::uint32_t a = found->first, s = found->second;
  heap.allocated.erase(found);
  auto next = heap.free_blocks.lower_bound(a);
  if (next != heap.free_blocks.end() && next->first == a + s) {
    s += next->second;
    next = heap.free_blocks.erase(next);
  }
  if (next != heap.free_blocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == a) {
      a = prev->first;
      s += prev->second;
      heap.free_blocks.erase(prev);
    }
  }
  heap.free_blocks.emplace(a, s);
}

std::string FormatGuestPrintf(std::uint32_t format, const std::uint64_t* words, std::uint32_t count) {
  const std::string f = ReadGuestString(format, kFormatMax);
  std::uint32_t arg = 0;
  auto next_word = [&]() -> std::uint64_t {
    const std::uint64_t w = (words && arg < count) ? words[arg] : 0;
    ++arg;
    return w;
  };
  std::string out;
  std::size_t i = 0;
  const std::size_t n = f.size();
  while (i < n) {
    const char ch = f[i++];
    if (ch != '%') {
      out += ch;
      continue;
    }
    std::string conversion = "%";
    while (i < n && std::strchr("-+ #0", f[i])) conversion += f[i++];
    if (i < n && f[i] == '*') {
      ++i;
      conversion += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(next_word())));
    }
    while (i < n && f[i] >= '0' && f[i] <= '9') conversion += f[i++];
    if (i < n && f[i] == '.') {
      conversion += f[i++];
      if (i < n && f[i] == '*') {
        ++i;
        conversion += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(next_word())));
      }
      while (i < n && f[i] >= '0' && f[i] <= '9') conversion += f[i++];
    }
    int longs = 0;
    while (i < n && std::strchr("hlLqjzt", f[i])) {
      if (f[i] == 'l' || f[i] == 'q' || f[i] == 'L') ++longs;
      ++i;
    }
    if (i >= n) break;  // the format ends inside a conversion
    const char c = f[i++];
    switch (c) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i': {
        const std::uint64_t w = next_word();
        const long long v = longs >= 2 ? static_cast<long long>(w)
                                       : static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(w)));
        AppendFormatted(out, conversion, "lld", v);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const std::uint64_t w = next_word();
        const unsigned long long v = longs >= 2 ? w : static_cast<std::uint32_t>(w);
        const char type[] = {'l', 'l', c, '\0'};
        AppendFormatted(out, conversion, type, v);
        break;
      }
      case 'c':
        AppendFormatted(out, conversion, "c", static_cast<int>(static_cast<std::uint8_t>(next_word())));
        break;
      case 's': {
        const std::string s = ReadGuestString(static_cast<std::uint32_t>(next_word()), kFormatMax);
        AppendFormatted(out, conversion, "s", s.c_str());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        double d;
        const std::uint64_t w = next_word();
        std::memcpy(&d, &w, 8);
        const char type[] = {c, '\0'};
        AppendFormatted(out, conversion, type, d);
        break;
      }
      case 'p':
        out += "0x";
        AppendFormatted(out, "%08", "x", static_cast<unsigned>(static_cast<std::uint32_t>(next_word())));
        break;
      default:
        out += '%';
        out += c;
        break;
    }
  }
  return out;
}

std::uint32_t printf(std::uint32_t format, const std::uint64_t* words, std::uint32_t count) {
  const std::string text = FormatGuestPrintf(format, words, count);
  char key[32];
  std::snprintf(key, sizeof key, "printf:%08X", format);
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  LogOnce(key, platform::kLogInfo, "game", "printf: %s", trimmed.c_str());
  return static_cast<std::uint32_t>(text.size());
}

std::uint32_t FormatGuestString(std::uint32_t destination, std::uint32_t format, const std::uint64_t* words,
                                std::uint32_t count) {
  const std::string text = FormatGuestPrintf(format, words, count);
  guest::GuestMemory::Instance().Write(destination, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  return static_cast<std::uint32_t>(text.size());
}

std::uint32_t GuestRandom() {
  const std::uint32_t at = RandomStateAddress();
  const std::uint32_t state = guest::LoadU32(at) * 1103515245u + 12345u;
  guest::StoreU32(at, state);
  return state & 0x7FFFFFFFu;
}

void SeedGuestRandom(std::uint32_t seed) { guest::StoreU32(RandomStateAddress(), seed); }

std::uint32_t FillGuestMemory(std::uint32_t destination, std::uint32_t value, std::uint32_t count) {
  guest::GuestMemory::Instance().Fill(destination, static_cast<std::uint8_t>(value), count);
  return destination;
}

std::uint32_t GuestStringLength(std::uint32_t s) {
  std::uint32_t n = 0;
  while (ByteAt(s + n) != 0) ++n;
  return n;
}

std::uint32_t CopyGuestString(std::uint32_t d, std::uint32_t s) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t b = ByteAt(s + i);
    SetByteAt(d + i, b);
    if (b == 0) break;
  }
  return d;
}

std::uint32_t AppendGuestString(std::uint32_t d, std::uint32_t s) {
  CopyGuestString(d + GuestStringLength(d), s);
  return d;
}

std::int32_t CompareGuestStrings(std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t x = ByteAt(a + i), y = ByteAt(b + i);
    if (x != y) return static_cast<std::int32_t>(x) - static_cast<std::int32_t>(y);
    if (x == 0) return 0;
  }
}

std::uint32_t FindGuestChar(std::uint32_t s, std::uint32_t c) {
  const std::uint8_t want = static_cast<std::uint8_t>(c);
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t b = ByteAt(s + i);
    if (b == want) return s + i;
    if (b == 0) return 0;
  }
}

void RunGlobalConstructors() {
  if (guest::LoadU32(kConstructorsDone) != 0) return;
  guest::StoreU32(kConstructorsDone, 1);
  std::uint32_t n = guest::LoadU32(kConstructorList);
  if (n == 0xFFFFFFFFu) {
    n = 0;
    while (guest::LoadU32(kConstructorList + 4 + 4 * n) != 0) ++n;
  }
  for (std::uint32_t k = n; k >= 1; --k) {
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{};
    guest::CallTranslatedIndirect(&result, guest::LoadU32(kConstructorList + 4 * k), &args);
  }
}

}  // namespace tavo::sce
