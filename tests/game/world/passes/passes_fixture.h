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
#include "guest_math_tables.h"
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
    // The VU0 sine series' coefficients (a rotation by 0 is the identity).
    test::WriteFittedVu0SineCoefficients();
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

namespace tavo::game::test_passes {

// A ModelInstance of `joints` joints built by hand: its ModelDef (joint
// count +8, ModelJoint array +32 with the MeshHeader +8 and set-up packet
// +40 of each joint), per-joint flag words (+0), world matrices (+16, the
// identity translated by (100 j, 0, 0)) and vertex packets (+44). Every
// packet the drawing calls is a lone DMA ret tag at its own address:
// joint j's set-up packet at SetupPacket(j), its vertex packet at
// VertexPacket(j).
struct HandModel {
  static constexpr std::uint32_t kInstance = 0x4D0000u;
  static constexpr std::uint32_t kDef = 0x4D0100u;
  static constexpr std::uint32_t kFlags = 0x4D0200u;
  static constexpr std::uint32_t kWorlds = 0x4D1000u;
  static constexpr std::uint32_t kPacketTable = 0x4D0300u;
  static constexpr std::uint32_t kJoints = 0x4D2000u;
  static constexpr std::uint32_t kMeshes = 0x4D3000u;
  static std::uint32_t SetupPacket(std::uint32_t j) { return 0x4D4000u + 0x100 * j; }
  static std::uint32_t VertexPacket(std::uint32_t j) { return 0x4D5000u + 0x100 * j; }

  // flags[j] is joint j's flag word; fan[j] sets bit 3 of its mesh flags.
  static void Write(const std::vector<std::uint32_t>& flags, const std::vector<bool>& fan = {}) {
    guest::StoreU32(kInstance + 0, kFlags);
    guest::StoreU32(kInstance + 16, kWorlds);
    guest::StoreU32(kInstance + 44, kPacketTable);
    guest::StoreU32(kInstance + 48, kDef);
    guest::StoreU32(kDef + 8, static_cast<std::uint32_t>(flags.size()));
    guest::StoreU32(kDef + 32, kJoints);
    for (std::uint32_t j = 0; j < flags.size(); ++j) {
      guest::StoreU32(kFlags + 4 * j, flags[j]);
      const std::uint32_t world = kWorlds + 64 * j;
      for (std::uint32_t k = 0; k < 16; ++k) guest::StoreF32(world + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
      guest::StoreF32(world + 48, 100.0f * static_cast<float>(j));
      guest::StoreU32(kPacketTable + 4 * j, VertexPacket(j));
      const std::uint32_t joint = kJoints + 80 * j;
      guest::StoreU32(joint + 8, kMeshes + 16 * j);
      guest::StoreU32(joint + 40, SetupPacket(j));
      guest::StoreU32(kMeshes + 16 * j + 12, j < fan.size() && fan[j] ? 8u : 0u);
      guest::StoreU32(SetupPacket(j), 0x60000000u);
      guest::StoreU32(VertexPacket(j), 0x60000000u);
    }
  }

  // A model of 1100 joints whose first 1024 are hidden and whose others are
  // visible, every packet of it a ret tag at 0x1900000: a drawing that keeps
  // to 1024 joints calls nothing.
  static void WriteBeyondJointBound() {
    constexpr std::uint32_t kBig = 0x1800000u, kRet = 0x1900000u, kCount = 1100;
    const std::uint32_t flags = kBig, worlds = kBig + 0x10000, packets = kBig + 0x30000, joints = kBig + 0x40000;
    guest::StoreU32(kInstance + 0, flags);
    guest::StoreU32(kInstance + 16, worlds);
    guest::StoreU32(kInstance + 44, packets);
    guest::StoreU32(kInstance + 48, kDef);
    guest::StoreU32(kDef + 8, kCount);
    guest::StoreU32(kDef + 32, joints);
    guest::StoreU32(kRet, 0x60000000u);
    for (std::uint32_t j = 0; j < kCount; ++j) {
      guest::StoreU32(flags + 4 * j, j < 1024 ? 1u : 0u);
      guest::StoreU32(packets + 4 * j, kRet);
      guest::StoreU32(joints + 80 * j + 8, kRet + 16);
      guest::StoreU32(joints + 80 * j + 40, kRet);
    }
  }
};

// Addresses the walk's call tags reached, in order.
inline std::vector<std::uint32_t> CalledAddresses(const test::DmaWalk& walk) {
  std::vector<std::uint32_t> out;
  for (const auto& t : walk.tags)
    if (t.id == 5) out.push_back(t.addr);
  return out;
}

}  // namespace tavo::game::test_passes
