#include "hash_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bounded_call.h"
#include "child_process.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace hash_log_test {
namespace {

std::uint64_t Le64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[at + i];
  return v;
}
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le64(bytes, at) & 0xFFFFFFFFu);
}

TEST(HashMemory64, EmptyRegionIsTheFinalisationOfTheUntouchedLanes) {
  // The finalisation worked out by hand for size 0 and the initial lanes.
  const std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = (0 ^ 0x9E3779B97F4A7C15ull) * k;
  h = ((h ^ (h >> 31)) ^ 0xC2B2AE3D27D4EB4Full) * k;
  h = ((h ^ (h >> 31)) ^ 0x165667B19E3779F9ull) * k;
  h = ((h ^ (h >> 31)) ^ 0x27D4EB2F165667C5ull) * k;
  EXPECT_EQ(HashMemory64(nullptr, 0), h ^ (h >> 31));
}

TEST(HashMemory64, TailBytesOnlyEnterThroughTheSize) {
  const std::uint8_t a[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9};
  std::uint8_t b[15];
  std::memcpy(b, a, sizeof a);
  b[10] = 0x55;  // in the tail after the last whole word
  EXPECT_EQ(HashMemory64(a, 15), HashMemory64(b, 15));
  EXPECT_NE(HashMemory64(a, 15), HashMemory64(a, 14));
  const std::uint8_t seven[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t zeros[7] = {};
  EXPECT_EQ(HashMemory64(seven, 7), HashMemory64(zeros, 7));
  EXPECT_NE(HashMemory64(seven, 7), HashMemory64(seven, 0));
}

TEST(HashMemory64, EveryWordOfEveryLaneCountsAndLanesAreNotInterchangeable) {
  // 72 bytes: two 32-byte blocks of four lanes and one word for the tail loop.
  std::vector<std::uint8_t> base(72, 0);
  const std::uint64_t reference = HashMemory64(base.data(), base.size());
  std::vector<std::uint64_t> seen{reference};
  for (std::size_t word = 0; word < 9; ++word) {
    std::vector<std::uint8_t> changed = base;
    changed[word * 8 + 3] = 0x5A;
    const std::uint64_t h = HashMemory64(changed.data(), changed.size());
    for (std::uint64_t other : seen) EXPECT_NE(h, other) << "word " << word;
    seen.push_back(h);
  }
}

TEST(HashLog, FileHoldsHeaderAndOneRecordPerTickWithChunkHashes) {
  tavo::test::TempDir dir("corvanel-hashlog");
  constexpr std::uint32_t kRam = 0x2000000;
  std::vector<std::uint8_t> ram(kRam, 0);
  std::vector<std::uint8_t> scratch(0x4000, 0);
  for (std::size_t i = 0; i < ram.size(); i += 4097) ram[i] = static_cast<std::uint8_t>(i * 7);
  scratch[100] = 42;

  HashLog log;
  ASSERT_TRUE(log.Open(dir / "hashes.tvoh", kRam));
  log.Append(17, ram.data(), kRam, scratch.data(), 0x4000);
  ram[5 * 0x10000 + 1234] ^= 0xFF;  // one change inside RAM chunk 5
  log.Append(18, ram.data(), kRam, scratch.data(), 0x4000);
  log.Close();

  const auto file = tavo::test::ReadFileBytes(dir / "hashes.tvoh");
  ASSERT_EQ(file.size(), 16u + 2u * 4120u);
  EXPECT_EQ(std::memcmp(file.data(), "TVOH", 4), 0);
  EXPECT_EQ(Le32(file, 4), 1u);
  EXPECT_EQ(Le32(file, 8), 0x10000u);
  EXPECT_EQ(Le32(file, 12), 513u);

  const std::size_t r0 = 16, r1 = 16 + 4120;
  EXPECT_EQ(Le64(file, r0), 17u);
  EXPECT_EQ(Le64(file, r1), 18u);
  std::uint64_t combined = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < 513; ++i) {
    const std::uint64_t expected = i < 512 ? HashMemory64(ram.data() + i * 0x10000, 0x10000)
                                           : HashMemory64(scratch.data(), scratch.size());
    EXPECT_EQ(Le64(file, r1 + 16 + 8 * i), expected) << "chunk " << i;
    combined = (combined ^ expected) * 0x100000001B3ull;
    if (i != 5) {
      EXPECT_EQ(Le64(file, r0 + 16 + 8 * i), Le64(file, r1 + 16 + 8 * i)) << "chunk " << i;
    }
  }
  EXPECT_NE(Le64(file, r0 + 16 + 8 * 5), Le64(file, r1 + 16 + 8 * 5));
  EXPECT_EQ(Le64(file, r1 + 8), combined);
  EXPECT_NE(Le64(file, r0 + 8), Le64(file, r1 + 8));
}

TEST(HashLog, SmallerRamLeavesUnhashedChunksZeroAndScratchpadLast) {
  tavo::test::TempDir dir("corvanel-hashlog");
  // Opened for 3 chunks (+ scratchpad) but handed 2.5 chunks of RAM: the third
  // chunk is not whole, so it keeps its zero and the half chunk is not hashed.
  std::vector<std::uint8_t> ram(0x28000, 0xAB);
  const std::uint8_t extra[16] = {1};
  HashLog log;
  ASSERT_TRUE(log.Open(dir / "h.tvoh", 0x30000));
  log.Append(1, ram.data(), 0x28000, extra, 16);
  log.Close();
  const auto file = tavo::test::ReadFileBytes(dir / "h.tvoh");
  ASSERT_EQ(file.size(), 16u + 16u + 4u * 8u);
  EXPECT_EQ(Le32(file, 12), 4u);
  EXPECT_EQ(Le64(file, 32 + 8), HashMemory64(ram.data() + 0x10000, 0x10000));
  EXPECT_EQ(Le64(file, 32 + 16), 0u);
  EXPECT_EQ(Le64(file, 32 + 24), HashMemory64(extra, 16));
}

TEST(HashLog, OpenFailsWhereNoFileCanBeMadeAndAppendIsThenANoOp) {
  tavo::test::TempDir dir("corvanel-hashlog");
  HashLog log;
  EXPECT_FALSE(log.Open(dir / "missing" / "hashes.tvoh", 0x2000000));
  std::uint8_t byte = 0;
  log.Append(1, &byte, 0, &byte, 1);  // must not crash or create anything
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A FIFO under the log's name is not opened, and the open does not wait on
// it: it runs with a time limit, so that one that waits fails instead of
// hanging the test.
TEST(HashLog, AFifoUnderTheNameIsRefusedAtOnce) {
  if (const char* reason = tavo::test::NoFifoReason()) GTEST_SKIP() << reason;
  tavo::test::TempDir dir("corvanel-hashlog");
  const std::filesystem::path fifo = dir / "hashes.tvoh";
  ASSERT_TRUE(tavo::test::MakeFifo(fifo));
  const std::optional<bool> opened = tavo::test::CallWithin<bool>([fifo] { return HashLog().Open(fifo, 0x2000000); });
  ASSERT_TRUE(opened) << "the open waited on the FIFO";
  EXPECT_FALSE(*opened);
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace hash_log_test
}  // namespace tavo::platform
