// A guest-memory fixture for code that sends GS data through the DMA library:
// the EE registers are mapped, the game's DMA channel table is in place
// (VIF0, VIF1, GIF, then the others), the real VIF1 emulation is installed
// and starts fresh, and the tick's GIF list starts empty. What was sent is
// read back as bytes or decoded into GS register writes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gif_decoder.h"
#include "guest_memory_fixture.h"

namespace tavo::test {

// What the fixture's SetUp and TearDown do beyond clearing guest memory,
// for programs without a test fixture (benchmarks).
void StartGsCapture();
void StopGsCapture();

class GsCaptureFixture : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kVif1Base = 0x10009000u;
  static constexpr std::uint32_t kGifBase = 0x1000A000u;

  void SetUp() override;
  void TearDown() override;

  // The GIF bytes sent since the test started (or since ClearSent).
  static const std::vector<std::uint8_t>& SentGif();
  static std::vector<GifRecord> SentRecords() { return DecodeGifList(SentGif()); }
  static std::vector<std::pair<std::uint32_t, std::uint64_t>> SentRegisterWrites() {
    return GifRegisterWrites(SentRecords());
  }
  static void ClearSent();
};

}  // namespace tavo::test
