/*
 * Hashes a byte stream in pieces of whatever size the caller has. Update tops up a partial block,
 * compresses whole 64-byte blocks and keeps the remainder, and FinishHex feeds the padding through
 * the same Update and prints the state. The running state, total byte count and partial block live
 * in the Sha1 object, so one object serves one stream at a time. Between calls fewer than 64 bytes
 * are buffered, which the padding arithmetic relies on.
 */
#include "sha1.h"

#include <algorithm>
#include <cstring>

namespace tavo::platform {

namespace {

inline std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

CompressFn PickCompress() { return Sha1HardwareAvailable() ? Sha1CompressHardware : Sha1CompressPortable; }

void Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
  // The static is initialised on the first call only, so the processor is queried once and later
  // calls just go through the pointer.
  static const CompressFn fn = PickCompress();
  fn(state, blocks, count);
}

}  // namespace

void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t* p, std::size_t block_count) {
  for (; block_count > 0; --block_count, p += 64) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
      w[t] = std::uint32_t{p[4 * t]} << 24 | std::uint32_t{p[4 * t + 1]} << 16 | std::uint32_t{p[4 * t + 2]} << 8 |
             std::uint32_t{p[4 * t + 3]};
    }
    for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // One loop per round function, so no round has to branch on its number.
    auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
      std::uint32_t temp = Rol(a, 5) + f + e + k + wt;
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = temp;
    };
    for (int t = 0; t < 20; ++t) step((b & c) | (~b & d), 0x5A827999, w[t]);
    for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (int t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6, w[t]);
    // Adding to the old state chains the blocks: the next one starts from these sums.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

void Sha1::Reset() {
  h_[0] = 0x67452301;
  h_[1] = 0xEFCDAB89;
  h_[2] = 0x98BADCFE;
  h_[3] = 0x10325476;
  h_[4] = 0xC3D2E1F0;
  count_ = 0;
  buffered_ = 0;
}

void Sha1::Update(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  count_ += count;
  if (buffered_ > 0) {
    std::size_t take = std::min<std::size_t>(64 - buffered_, count);
    std::memcpy(block_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    count -= take;
    // Input ran out before the block filled. Going on would set buffered_ to 0 and lose the
    // gathered bytes.
    if (buffered_ < 64) return;
    Compress(h_, block_, 1);
    buffered_ = 0;
  }
  // Whole blocks straight from the caller's buffer.
  std::size_t whole = count / 64;
  if (whole > 0) Compress(h_, p, whole);
  p += whole * 64;
  count -= whole * 64;
  std::memcpy(block_, p, count);
  buffered_ = count;
}

std::string Sha1::FinishHex() {
  // Taken before the padding goes through Update, which raises count_ as well.
  const std::uint64_t bits = count_ * 8;
  std::uint8_t pad[72] = {0x80};
  // Pads to 56 mod 64, leaving 8 bytes for the length: 3 buffered bytes give 53 + 8, filling one
  // block; 56 give 64 + 8, the full 72 of pad, and end a second block.
  std::size_t pad_len = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) pad[pad_len + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(pad, pad_len + 8);
  static const char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 8; ++j) out[i * 8 + j] = kDigits[(h_[i] >> (28 - 4 * j)) & 0xF];
  }
  return out;
}

std::string Sha1Hex(const void* bytes, std::size_t count) {
  Sha1 sha;
  sha.Update(bytes, count);
  return sha.FinishHex();
}

}  // namespace tavo::platform
