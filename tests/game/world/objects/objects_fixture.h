// The fixture of the object, unit, weapon and own-aircraft drawing tests: the
// model tests' guest memory (work arena, sine series), the maths tables, a
// MainContext with its packet pointer, ordering tables, synthetic models
// loaded at addresses the test chooses, and a reader of one ordering-table
// slot's packets through the DMA walker.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "../models/models_fixture.h"
#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "world/models/joints.h"

namespace tavo::game {

using RegisterWrites = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// What one slot of an ordering table sends: its tags and VIF codes (those of
// the called vertex chains included) and the GIF register writes of its
// DIRECT codes, up to the next slot's tag.
struct SlotContent {
  std::vector<test::WalkedTag> tags;
  std::vector<test::VifCode> codes;
  RegisterWrites writes;
  std::vector<std::uint32_t> gif_loops;  // NLOOP of each GIF tag, in order
};

// One joint packet as the VU1 program gets it: the control word, the first
// matrix (screen x world x joint), the third (rotation x joint rotation) and
// the joint's vertex packet called.
struct JointDraw {
  std::uint32_t control = 0;
  std::array<float, 16> screen{};
  std::array<float, 16> rotation{};
  std::uint32_t vertices = 0;
};

class ObjectsTest : public ModelsTest {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380;
  static constexpr std::uint32_t kPackets = 0x600000;

  void SetUp() override {
    ModelsTest::SetUp();
    test::WriteGuestMathTables(0x3FF000);
    test::WriteFittedVu0SineCoefficients();  // a rotation by 0 is exact
    WriteU32(0x4104A8, kContext);
    SetPacketPointer(kPackets);
  }

  static SlotContent Slot(std::uint32_t table, std::uint32_t slot) {
    const std::uint32_t tags = ReadU32(table);
    const std::uint32_t next = tags + 16 * (slot + 1);
    const test::DmaWalk walk = test::WalkDmaChain(tags + 16 * slot);
    EXPECT_TRUE(walk.clean) << walk.problem;
    SlotContent out;
    std::size_t cut = walk.tags.size();
    for (std::size_t i = 1; i < walk.tags.size(); ++i) {
      if (walk.tags[i].address == next) {
        cut = i;
        break;
      }
    }
    // Every slot's packets lead on to the next slot (the last one to the
    // table's end tag).
    EXPECT_LT(cut, walk.tags.size()) << "slot " << slot << " does not reach the next slot";
    out.tags.assign(walk.tags.begin(), walk.tags.begin() + static_cast<std::ptrdiff_t>(cut));
    // The DMA controller reads tags and their data on quadword boundaries.
    for (const test::WalkedTag& tag : out.tags) {
      EXPECT_EQ(tag.address % 16, 0u) << std::hex << tag.address;
      EXPECT_EQ(tag.data_address % 16, 0u) << std::hex << tag.address;
    }
    std::vector<std::uint8_t> gif;
    for (const test::VifCode& code : walk.codes) {
      if (code.tag >= cut) break;
      out.codes.push_back(code);
      if (code.gif_bytes != 0)
        gif.insert(gif.end(), walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset),
                   walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset + code.gif_bytes));
    }
    const std::vector<test::GifRecord> records = test::DecodeGifList(gif);
    out.writes = test::GifRegisterWrites(records);
    for (const test::GifRecord& r : records)
      if (r.kind == test::GifRecord::kTag) out.gif_loops.push_back(r.nloop);
    return out;
  }

  // The register writes of one register in order.
  static std::vector<std::uint64_t> Values(const SlotContent& s, std::uint32_t reg) {
    std::vector<std::uint64_t> out;
    for (const auto& [r, v] : s.writes)
      if (r == reg) out.push_back(v);
    return out;
  }

  // The joint packets of a slot in order; `vertex_packets` are the vertex
  // packet addresses of the instances the test drew (the other DMA calls
  // of a joint packet are its mesh set-up).
  static std::vector<JointDraw> Joints(const SlotContent& s, const std::set<std::uint32_t>& vertex_packets) {
    std::vector<JointDraw> out;
    std::size_t controls = 0, matrices = 0, calls = 0;
    for (const test::VifCode& code : s.codes) {
      if (code.word == 0x6E01C01Du && controls++ % 2 == 0 && !code.payload.empty()) {
        out.emplace_back();
        out.back().control = code.payload[0];
      }
      if (code.word == 0x6C0C8000u && matrices++ % 2 == 0 && code.payload.size() >= 16 && !out.empty()) {
        for (int i = 0; i < 16; ++i) out.back().screen[i] = std::bit_cast<float>(code.payload[i]);
        if (code.payload.size() >= 48)
          for (int i = 0; i < 16; ++i) out.back().rotation[i] = std::bit_cast<float>(code.payload[32 + i]);
      }
    }
    for (const test::WalkedTag& tag : s.tags) {
      if (tag.id == 5 && vertex_packets.count(tag.addr) != 0 && calls < out.size()) out[calls++].vertices = tag.addr;
    }
    return out;
  }

  // A model of `joints` joints (the root and its children), one three-vertex
  // batch each, written at `data`, its definition at `def` and one instance
  // at `instance`, its joint matrices brought to the rest pose under an
  // identity parent. Returns the vertex packet of its first joint.
  // `flags` are node flags (hide groups), `translucent` marks translucent
  // meshes.
  std::uint32_t MakeModel(std::uint32_t data, std::uint32_t def, std::uint32_t instance, std::size_t joints = 1,
                          std::vector<std::int32_t> extras = {}, std::vector<std::int32_t> channels = {},
                          std::vector<std::uint8_t> flags = {}, std::vector<bool> translucent = {}) {
    test::SyntheticModel recipe;
    recipe.version = 191;
    for (std::size_t i = 0; i < joints; ++i) {
      recipe.nodes.push_back(MeshNode());
      if (i < extras.size()) recipe.nodes.back().extra = extras[i];
      if (i < channels.size()) recipe.nodes.back().channel = channels[i];
      if (i < flags.size()) recipe.nodes.back().flags = flags[i];
      if (i < translucent.size() && translucent[i]) recipe.nodes.back().mesh_flags = 1;
      if (i > 0) recipe.nodes[0].children.push_back(i);
    }
    test::WriteModelData(data, recipe);
    InitModelDef(def, data);
    InitModelInstance(instance, def);
    UpdatePose(instance);
    return VertexPacket(instance, 0);
  }

  static void UpdatePose(std::uint32_t instance) {
    constexpr std::uint32_t kCounter = 0x1E0100, kParent = 0x1E0200;
    WriteMatrix(kParent, ToFloats(Identity()));
    WriteU32(kCounter, 0);
    UpdateJointMatrices(instance, kCounter, kParent, kParent, 0);
  }

  static std::uint32_t VertexPacket(std::uint32_t instance, std::uint32_t joint) {
    return ReadU32(ReadU32(instance + 44) + 4 * joint);
  }

  static void WriteAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
    WriteU64(at, value);
    WriteU64(at + 8, reg);
  }

  static std::array<float, 3> Translation(const std::array<float, 16>& m) { return {m[12], m[13], m[14]}; }
};

}  // namespace tavo::game
