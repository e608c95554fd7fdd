// Little-endian writers over a growing byte vector, for the synthetic disc's
// files and guest data: each grows the vector (with zeros) to hold what it
// writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavo::test {

inline void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutF32(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put32(bytes, at, bits);
}
inline void Put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  Put32(bytes, at, static_cast<std::uint32_t>(value));
  Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}
inline void PutBytes(std::vector<std::uint8_t>& bytes, std::size_t at, const std::vector<std::uint8_t>& data) {
  if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}
// A message file at `at` in `member`: the font header with its "go18" tag,
// `count` messages and their glyphs (each message ended by its terminator).
inline void PutMessageFile(std::vector<std::uint8_t>& member, std::size_t at, std::uint32_t count,
                           const std::vector<std::uint16_t>& glyphs) {
  Put32(member, at + 4, 32);
  Put32(member, at + 8, 48);
  Put32(member, at + 16, 40);
  member.resize(std::max(member.size(), at + 36), 0);
  std::memcpy(member.data() + at + 32, "go18", 4);
  Put32(member, at + 48, count);
  for (std::size_t i = 0; i < glyphs.size(); ++i) Put16(member, at + 52 + 2 * i, glyphs[i]);
}
inline std::size_t Align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }
// A zero-terminated text.
inline std::vector<std::uint8_t> TextBytes(const char* s) {
  std::vector<std::uint8_t> bytes(s, s + std::strlen(s));
  bytes.push_back(0);
  return bytes;
}

}  // namespace tavo::test
