// A guest-memory fixture for tests of the sky's passes that build packets
// into a view's ordering table (the cloud layer, the cloud deck, the sun's
// sprites): the sky's guest words pointing at the main context, the sky
// state and record, the random table, the sky grid, the terrain map and the
// flight work area at fixed test addresses; the main context's packet
// pointer and its drawing-context-1 pairs; and a camera with an identity
// view, unit projection factors, a 640 x 448 viewport around (2048, 2048)
// and its scissor pair. The screen matrix is each test's own.
#pragma once

#include <cstdint>

#include "guest_memory_fixture.h"

namespace tavo::test {

class SkyFixture : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kState = 0x4C3000u;
  static constexpr std::uint32_t kRecord = 0x4C3100u;
  static constexpr std::uint32_t kCamera = 0x4C4000u;
  static constexpr std::uint32_t kTable = 0x4C5000u;
  static constexpr std::uint32_t kRandom = 0x4C6000u;
  static constexpr std::uint32_t kMap = 0x4C8000u;
  static constexpr std::uint32_t kWork = 0x4CA000u;
  static constexpr std::uint32_t kGrid = 0x4D0000u;
  static constexpr std::uint32_t kPackets = 0x800000u;
  static constexpr std::uint32_t kTableTags = 0x900000u;  // the ordering table's tags and slot pointers
  static constexpr std::uint32_t kS = 0x70000000u;         // the scratchpad

  // The main context's FRAME_1, ZBUF_1, XYOFFSET_1 and TEST_1 values, the
  // camera's SCISSOR_1 and the sky state's depth: made-up values a packet
  // shows where it copies them.
  static constexpr std::uint64_t kFrame = 0xF1F1, kZbuf = 0x2B2B, kXyoffset = 0x9D9D, kTest = 0x4747;
  static constexpr std::uint64_t kScissor = 0x5C5C;
  static constexpr std::uint32_t kSkyDepth = 0x00ABCDEFu;

  void SetUp() override;

  // A fresh 16-slot ordering table at kTable, its tags at kTableTags; the
  // packet pointer back at kPackets.
  static void NewTable();
  // Whether a packet was linked into the slot since NewTable.
  static bool SlotUsed(std::uint32_t slot);
  // Every sky grid cell set to `cell`, read at density cell / 128.
  static void FillSkyGrid(std::uint8_t cell);
};

}  // namespace tavo::test
