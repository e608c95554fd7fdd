/*
 * Tests SHA-1 from three sides: published digests, input fed in pieces against a one-call hash,
 * and the two block compressors against each other. The random input comes from fixed seeds, so a
 * failing run repeats with the same bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sha1.h"

namespace tavo::platform {
namespace sha1_test {
namespace {

TEST(Sha1, FipsTestMessages) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha1Hex(c.message.data(), c.message.size()), c.digest) << c.message.size();
}

TEST(Sha1, SplitUpdatesMatchOneCall) {
  std::vector<std::uint8_t> data(10000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::string whole = Sha1Hex(data.data(), data.size());
  // The steps crowd the 64-byte block and its padding limit: 55 bytes plus the 0x80 marker leave
  // exactly 8 for the length, while 56 push the length into another block.
  for (std::size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 4099u}) {
    Sha1 sha;
    // The minimum trims the last piece: step 4099 feeds 4099, 4099 and 1802 bytes.
    for (std::size_t pos = 0; pos < data.size(); pos += step) sha.Update(data.data() + pos, std::min(step, data.size() - pos));
    EXPECT_EQ(sha.FinishHex(), whole) << step;
  }
}

TEST(Sha1, HardwareAndPortableCompressionAgree) {
  if (!Sha1HardwareAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 rng(11);
  for (std::size_t blocks : {1u, 2u, 7u, 64u}) {
    std::vector<std::uint8_t> data(blocks * 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Compression updates the state in place, so each path needs its own copy of the SHA-1
    // starting state.
    std::uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint32_t b[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    Sha1CompressPortable(a, data.data(), blocks);
    Sha1CompressHardware(b, data.data(), blocks);
    EXPECT_EQ(std::vector<std::uint32_t>(a, a + 5), std::vector<std::uint32_t>(b, b + 5)) << blocks;
  }
}

}  // namespace
}  // namespace sha1_test
}  // namespace tavo::platform
