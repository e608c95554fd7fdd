// Shared by the world pass tests: a main context with its draw environment
// pairs, packet memory and an ordering table, and the walk of that table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"

namespace tavo::game::test_passes {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

enum : std::uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kSt = 0x02, kUv = 0x03, kXyzf2 = 0x04, kXyz2 = 0x05, kTex0_1 = 0x06, kTex0_2 = 0x07,
  kClamp1 = 0x08, kClamp2 = 0x09, kXyzf3 = 0x0C, kTex1_1 = 0x14, kTex1_2 = 0x15, kXyoffset1 = 0x18,
  kXyoffset2 = 0x19, kTexa = 0x3B, kTexflush = 0x3F, kScissor1 = 0x40, kScissor2 = 0x41, kAlpha1 = 0x42,
  kAlpha2 = 0x43, kTest1 = 0x47, kTest2 = 0x48, kPabe = 0x49, kFba2 = 0x4B, kFrame1 = 0x4C, kFrame2 = 0x4D,
  kZbuf1 = 0x4E, kZbuf2 = 0x4F,
};

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTableSlots = 32;

// The main context's draw environment pairs.
constexpr std::uint64_t kCtxFrame = 0x0000000A000A0000ull, kCtxZbuf = 0x1000000A8ull;
constexpr std::uint64_t kCtxXyoff = 0x7200000070C0ull, kCtxTest = 0x5000Dull;

class PassesFixture : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    const std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> pairs[] = {
        {208, {kCtxFrame, kFrame1}}, {224, {kCtxZbuf, kZbuf1}}, {240, {kCtxXyoff, kXyoffset1}},
        {272, {kCtxTest, kTest1}}};
    for (const auto& [offset, pair] : pairs) {
      WriteU64(kContext + offset, pair.first);
      WriteU64(kContext + offset + 8, pair.second);
    }
    NewTable();
  }
  static void NewTable() {
    SetPacketPointer(kPackets);
    OtCreate(kTable, kTableSlots);
  }
  // The walk of the whole table, which must end cleanly.
  static test::DmaWalk Walk() {
    test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk;
  }
  static Writes TableWrites() { return test::GifRegisterWrites(Walk().GifRecords()); }
  // Only the writes to the given registers, in order.
  static Writes Only(const Writes& writes, const std::vector<std::uint32_t>& regs) {
    Writes out;
    for (const auto& w : writes)
      for (const std::uint32_t r : regs)
        if (w.first == r) out.push_back(w);
    return out;
  }
  // The writes that come before the first write of a vertex register.
  static Writes Head(const Writes& writes) {
    Writes out;
    for (const auto& w : writes) {
      if (w.first == kXyzf2 || w.first == kXyz2 || w.first == kXyzf3 || w.first == kUv) break;
      out.push_back(w);
    }
    return out;
  }
  // A packet writer's output linked into slot 0 behind a DIRECT tag, as its
  // callers send it.
  template <typename Writer>
  static std::uint32_t LinkWriter(Writer&& write) {
    const std::uint32_t start = PacketPointer();
    const std::uint32_t end = write(start + 16);
    OtInsertPacket(kTable, 0, start, CloseDirectPacket(start, end));
    return end - (start + 16);
  }
  static void SetViewport(std::uint32_t camera, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    WriteU16(camera + 392, static_cast<std::uint16_t>(x));
    WriteU16(camera + 394, static_cast<std::uint16_t>(y));
    WriteU16(camera + 396, static_cast<std::uint16_t>(w));
    WriteU16(camera + 398, static_cast<std::uint16_t>(h));
  }
};

inline std::uint64_t Xy(std::int64_t x, std::int64_t y) {
  return static_cast<std::uint16_t>(x) | std::uint64_t{static_cast<std::uint16_t>(y)} << 16;
}

}  // namespace tavo::game::test_passes
