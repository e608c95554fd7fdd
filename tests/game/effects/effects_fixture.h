// Guest memory for the effect tests: the main context with its packet
// pointer, packet memory filled with a canary pattern (the effect code leaves
// many words of its packets unwritten on purpose: they must keep what the
// memory held), the draw scratch pointer word and an ordering table.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/packets.h"
#include "guest_memory_fixture.h"

namespace tavo::game::effects_test {

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kTable = 0x700000u;    // OrderingTable record
constexpr std::uint32_t kPackets = 0x800000u;  // this frame's packet memory
constexpr std::uint32_t kPacketBytes = 0x40000u;
constexpr std::uint32_t kCanary = 0xC3A5C3A5u;
constexpr std::uint64_t kCanary64 = 0xC3A5C3A5C3A5C3A5ull;

class EffectsFixture : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    FillCanary(kPackets, kPacketBytes);
    WriteU32(kContext + 56, kPackets);
    WriteU32(0x410BACu, 0x70000000u);
  }

  static void FillCanary(std::uint32_t at, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; i += 4) WriteU32(at + i, kCanary);
  }
  // Four words from `at`.
  static std::vector<std::uint32_t> Qword(std::uint32_t at) {
    return {ReadU32(at), ReadU32(at + 4), ReadU32(at + 8), ReadU32(at + 12)};
  }
  // An ordering table of `slots` slots at the packet pointer; its packets go
  // after it.
  static void MakeTable(std::uint32_t slots) { OtCreate(kTable, slots); }
};

}  // namespace tavo::game::effects_test
