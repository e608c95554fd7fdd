#include "world/models/model_defs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "archive_builder.h"
#include "framework/camera_setup.h"
#include "models_fixture.h"
#include "world/models/joints.h"

namespace tavo::game {
namespace model_defs_test {
namespace {

using test::MeshBatch;
using test::ModelLayout;
using test::SyntheticNode;
using test::SyntheticModel;

// Root 0 with children A (with child A1) and B, each with a one-batch mesh.
SyntheticModel Tree(std::int32_t version) {
  SyntheticModel recipe;
  recipe.version = version;
  recipe.nodes = {MeshNode(), MeshNode(), MeshNode(), MeshNode()};
  recipe.nodes[0].children = {1, 3};
  recipe.nodes[1].children = {2};
  return recipe;
}

TEST_F(ModelsTest, JointsAreNumberedInPreOrderThroughEitherChildList) {
  for (const std::int32_t version : {179, 180}) {
    SCOPED_TRACE(version);
    SetArena(kArenaBase, kArenaSize);
    const ModelLayout layout = test::WriteModelData(kData, Tree(version));
    InitModelDef(kDef, kData);
    EXPECT_EQ(ReadU32(kDef + 0), kData);
    EXPECT_EQ(ReadU32(kDef + 28), kData);
    EXPECT_EQ(ReadU32(kDef + 8), 4u);
    EXPECT_EQ(ReadU32(kDef + 16), kData + layout.setup_packet);
    EXPECT_EQ(ReadU32(kDef + 20), kData + layout.node[0]);
    // The working word ends on the last node in pre-order: B.
    EXPECT_EQ(ReadU32(kDef + 24), kData + layout.mesh_header[3]);
    const std::uint32_t order[4] = {0, 1, 2, 3};  // root, A, A1, B
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(Joint(i) + 0), kData + layout.node[order[i]]) << i;
    // Child lists: the count and the children's node addresses.
    EXPECT_EQ(ReadU32(Joint(0) + 64), 2u);
    EXPECT_EQ(ReadU32(ReadU32(Joint(0) + 68) + 0), kData + layout.node[1]);
    EXPECT_EQ(ReadU32(ReadU32(Joint(0) + 68) + 4), kData + layout.node[3]);
    EXPECT_EQ(ReadU32(Joint(1) + 64), 1u);
    EXPECT_EQ(ReadU32(ReadU32(Joint(1) + 68)), kData + layout.node[2]);
    for (std::uint32_t leaf : {2u, 3u}) {
      EXPECT_EQ(ReadU32(Joint(leaf) + 64), 0u);
      EXPECT_EQ(ReadU32(Joint(leaf) + 68), 0u);
    }
  }
}

TEST_F(ModelsTest, VersionThresholdsChooseTheSizeWordExtraWordAndExtraTable) {
  struct Case {
    std::int32_t version;
    std::uint32_t size_word, extra_word, extra_count;
  };
  // Header +56 = 0x1111, root +40 = 0x2222, header +24 = 0x3333; the child has extra index 3.
  const Case cases[] = {{179, 0x2222, 0, 0},      {180, 0x1111, 0, 0},      {189, 0x1111, 0, 0},
                        {190, 0x1111, 0x3333, 0}, {191, 0x1111, 0x3333, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.version = c.version;
    recipe.size_word = 0x1111;
    recipe.extra_word = 0x3333;
    recipe.surface_kind = 0x4444;
    recipe.nodes = {MeshNode(), MeshNode()};
    recipe.nodes[0].size_word = 0x2222;
    recipe.nodes[0].children = {1};
    recipe.nodes[1].extra = 3;
    Load(recipe);
    EXPECT_EQ(ReadU32(kDef + 8), 2u);
    EXPECT_EQ(ReadU32(kDef + 12), c.extra_count);
    EXPECT_EQ(ReadU32(kInstance + 60), static_cast<std::uint32_t>(c.version));
    EXPECT_EQ(ReadU32(kInstance + 64), c.size_word);
    EXPECT_EQ(ReadU32(kInstance + 68), c.extra_word);
    EXPECT_EQ(ReadU32(kInstance + 56), 0x4444u);
    EXPECT_EQ(ReadU32(kInstance + 52), kData + 32);
    EXPECT_EQ(ReadU32(kInstance + 48), kDef);
    if (c.extra_count != 0) {
      EXPECT_EQ(ReadU16(ReadU32(kDef + 36) + 2 * 3), 1u);
    }
  }
}

TEST_F(ModelsTest, ExtraTableListsTheJointOfEachExtraIndex) {
  SyntheticModel recipe = Tree(191);
  recipe.nodes[0].extra = 2;
  recipe.nodes[2].extra = 0;
  recipe.nodes[3].extra = 5;
  const std::uint32_t top = ArenaTop();
  Load(recipe);
  EXPECT_EQ(ReadU32(kDef + 12), 6u);
  const std::uint32_t table = ReadU32(kDef + 36);
  EXPECT_EQ(table, top);
  EXPECT_EQ(ReadU16(table + 0), 2u);   // A1
  EXPECT_EQ(ReadU16(table + 4), 0u);   // the root
  EXPECT_EQ(ReadU16(table + 10), 3u);  // B
  // 12 bytes of table, then the joint array at the next 16-byte boundary.
  EXPECT_EQ(ReadU32(kDef + 32), top + 16);
  // Each joint's extra byte in the instance, 255 for none.
  const std::uint32_t bytes = ReadU32(kInstance + 12);
  EXPECT_EQ(ReadBytes(bytes, 4), (std::vector<std::uint8_t>{2, 255, 0, 5}));
}

TEST_F(ModelsTest, NoExtraIndicesGiveAnEmptyTable) {
  const std::uint32_t top = ArenaTop();
  Load(Tree(191));
  EXPECT_EQ(ReadU32(kDef + 12), 0u);
  // A 0-byte table: the joint array starts where it does.
  EXPECT_EQ(ReadU32(kDef + 36), top);
  EXPECT_EQ(ReadU32(kDef + 32), top);
}

TEST_F(ModelsTest, ChannelCountFollowsTheLargestChannelIndex) {
  struct Case {
    std::int32_t channels[3];
    std::uint32_t count;
  };
  const Case cases[] = {{{0, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, 3, 1}, 4}, {{-2, 0, 0}, 1}};
  for (const Case& c : cases) {
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.nodes = {MeshNode(), MeshNode(), MeshNode()};
    recipe.nodes[0].children = {1, 2};
    for (int i = 0; i < 3; ++i) recipe.nodes[i].channel = c.channels[i];
    Load(recipe);
    EXPECT_EQ(ReadU32(kDef + 4), c.count);
    const std::uint32_t values = ReadU32(kInstance + 4);
    if (c.count < 2) {
      EXPECT_EQ(values, 0u);
    } else {
      for (std::uint32_t k = 0; k < c.count; ++k) EXPECT_EQ(ReadF32(values + 4 * k), 0.5f);
    }
    for (std::uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(ReadU32(ReadU32(kInstance + 8) + 4 * i), static_cast<std::uint32_t>(c.channels[i]));
  }
}

TEST_F(ModelsTest, JointRecordsHoldAbsoluteAddressesOfKeysMeshAndFrames) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(), MeshNode(2)};
  recipe.nodes[0].children = {1};
  recipe.nodes[0].channel = 1;
  recipe.nodes[0].mesh_flags = 9;  // translucent, fans
  recipe.nodes[0].joint_keys = {{0, {1, 2, 3}, {0, 0, 0}}, {100, {4, 5, 6}, {0, 0, 0}}};
  test::VertexFrame frame{recipe.nodes[1].mesh};
  recipe.nodes[1].vertex_keys = {{0, 1}, {100, 0}};
  recipe.nodes[1].vertex_frames = {frame, frame};
  const ModelLayout layout = Load(recipe);

  const std::uint32_t j0 = Joint(0), j1 = Joint(1);
  EXPECT_EQ(ReadU32(j0 + 4), kData + layout.joint_key_header[0]);
  EXPECT_EQ(ReadU32(j0 + 32), kData + layout.key_times[0]);
  EXPECT_EQ(ReadU32(j0 + 36), kData + layout.joint_keys[0]);
  EXPECT_EQ(ReadU32(j0 + 24), 3u);  // translucent, joint keys
  EXPECT_EQ(ReadU32(j0 + 8), kData + layout.mesh_header[0]);
  EXPECT_EQ(ReadU32(j0 + 40), kData + layout.mesh_setup[0]);
  EXPECT_EQ(ReadU32(j0 + 44), kData + layout.mesh_packet[0]);
  EXPECT_EQ(ReadU32(j0 + 12), 0u);
  EXPECT_EQ(ReadU32(j0 + 56), 0u);
  EXPECT_EQ(ReadU32(j0 + 60), 0u);

  const std::uint32_t h = kData + layout.vertex_key_header[1];
  EXPECT_EQ(ReadU32(j1 + 4), 0u);
  EXPECT_EQ(ReadU32(j1 + 36), 0u);
  EXPECT_EQ(ReadU32(j1 + 24), 4u);  // vertex keys
  EXPECT_EQ(ReadU32(j1 + 12), h);
  EXPECT_EQ(ReadU32(j1 + 48), h);
  EXPECT_EQ(ReadU32(j1 + 20), h + 16);
  EXPECT_EQ(ReadU32(j1 + 52), kData + layout.vertex_key_table[1]);
  EXPECT_EQ(ReadU32(j1 + 60), 2u);
  const std::uint32_t frames = ReadU32(j1 + 56);
  EXPECT_EQ(ReadU32(frames + 0), kData + layout.vertex_frames[1][0]);
  EXPECT_EQ(ReadU32(frames + 4), kData + layout.vertex_frames[1][1]);
}

TEST_F(ModelsTest, PacketSizesAndTriangleCountsFollowTheBatches) {
  struct Case {
    std::vector<std::uint32_t> qwc;  // per batch; vertices (4 qwc - 4) / 9
    std::uint32_t quadwords;
    std::int32_t triangles;
  };
  const Case cases[] = {
      {{}, 1, 0},            // only the end quadword: empty
      {{6}, 13, 0},          // two vertices: no triangle, empty
      {{25}, 32, 8},         // ten vertices
      {{25, 8}, 46, 9},      // ten and three vertices
      {{1}, 8, -2},          // no vertices at all counts -2
  };
  for (const Case& c : cases) {
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.nodes = {MeshNode(3), SyntheticNode{}};
    recipe.nodes[0].children = {1};
    for (std::uint32_t q : c.qwc) {
      MeshBatch batch;
      batch.qwc = q;
      batch.vertices.resize(static_cast<std::size_t>((4 * static_cast<std::int32_t>(q) - 4) / 9));
      recipe.nodes[1].mesh.push_back(batch);
    }
    Load(recipe);
    EXPECT_EQ(ReadU32(Joint(1) + 28), c.quadwords);
    EXPECT_EQ(ReadU32(Joint(0) + 28), 15u);
    EXPECT_EQ(ReadU32(kInstance + 72), static_cast<std::uint32_t>(1 + c.triangles));
    EXPECT_EQ(ReadU32(FlagWord(1)), c.triangles == 0 ? 8u : 0u);
    EXPECT_EQ(ReadU32(FlagWord(0)), 0u);
  }
}

TEST_F(ModelsTest, InstanceArraysAreAllocatedInOrderAndStartAtRest) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(), MeshNode(), MeshNode(2)};
  recipe.nodes[0].children = {1, 2};
  recipe.nodes[1].channel = 1;
  test::VertexFrame frame{recipe.nodes[2].mesh};
  recipe.nodes[2].vertex_keys = {{0, 0}};
  recipe.nodes[2].vertex_frames = {frame};
  test::WriteModelData(kData, recipe);
  const std::uint32_t def_start = ArenaTop();
  InitModelDef(kDef, kData);
  // The definition took a joint array of 3 x 80 bytes, the root's child
  // list (2 x 4) and joint 2's frame list (1 x 4).
  EXPECT_EQ(ArenaTop(), def_start + 252);
  const std::uint32_t b = (ArenaTop() + 15) & ~15u;
  InitModelInstance(kInstance, kDef);
  // J = 3, C = 2: (field, address) in allocation order, each aligned as asked.
  const std::pair<std::uint32_t, std::uint32_t> arrays[] = {
      {16, b},       {20, b + 192}, {24, b + 384}, {28, b + 432}, {0, b + 480},  {32, b + 492},
      {12, b + 495}, {4, b + 512},  {8, b + 528},  {36, b + 544}, {40, b + 560}, {44, b + 576}};
  for (const auto& [field, address] : arrays) EXPECT_EQ(ReadU32(kInstance + field), address) << field;
  // Joint 2's two buffers of 64 bytes per packet quadword follow.
  // Nothing was written past the three extra bytes (b + 495..497).
  EXPECT_EQ(ReadU8(b + 498), 0xA5u);
  const std::uint32_t size = 64 * ReadU32(Joint(2) + 28);
  EXPECT_EQ(Buffer(0, 2), b + 592);
  EXPECT_EQ(Buffer(1, 2), b + 592 + size);
  EXPECT_EQ(ArenaTop(), b + 592 + 2 * size);
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Buffer(0, i), ReadU32(Joint(i) + 44));
    EXPECT_EQ(Buffer(1, i), ReadU32(Joint(i) + 44));
    EXPECT_EQ(CurrentPacket(i), ReadU32(Joint(i) + 44));
  }
  // The first update toggled every selector once and filled buffer 1.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Selector(i), 1u);
  EXPECT_EQ(CurrentPacket(2), Buffer(1, 2));
  // Joint 2's two vertices make no triangle: it is marked empty.
  EXPECT_EQ(ReadU32(FlagWord(0)), 0u);
  EXPECT_EQ(ReadU32(FlagWord(1)), 0u);
  EXPECT_EQ(ReadU32(FlagWord(2)), 8u);
}

TEST_F(ModelsTest, FirstPoseIsKeyTimeFiftyWithChannelsAndRestWithout) {
  // Joint 1 has keys at 0 and 100 (translations 10 and 30) over a rest
  // translation of 7: the instance starts at the keys' midpoint when the
  // model has channel values, at rest when it has one channel only.
  for (const std::int32_t channel : {0, 1}) {
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.nodes = {MeshNode(), MeshNode()};
    recipe.nodes[0].children = {1};
    recipe.nodes[1].channel = channel;
    recipe.nodes[1].translation = {7.0f, 0.0f, 0.0f, 1.0f};
    recipe.nodes[1].joint_keys = {{0, {10, 0, 0}, {0, 0, 0}}, {100, {30, 0, 0}, {0, 0, 0}}};
    Load(recipe);
    EXPECT_EQ(ReadF32(World(1) + 48), channel == 1 ? 20.0f : 7.0f) << channel;
    EXPECT_EQ(ReadF32(Origin(1)), channel == 1 ? 20.0f : 7.0f);
  }
}

TEST_F(ModelsTest, ModelsLoadFromArchiveEntries) {
  SyntheticModel small;
  small.nodes = {MeshNode()};
  SyntheticModel larger = Tree(180);
  const std::vector<std::uint32_t> entries = test::WriteArchive(
      0x200000, {test::BuildModelData(small).bytes, test::BuildModelData(larger).bytes});
  OpenArchive(0x1F0000, 0x200000);
  EXPECT_EQ(ReadU32(0x200000), 2u);
  EXPECT_EQ(GetArchiveEntry(0x1F0000, 1), entries[1]);
  InitModelDef(kDef, GetArchiveEntry(0x1F0000, 1));
  EXPECT_EQ(ReadU32(kDef + 8), 4u);
  EXPECT_EQ(ReadU32(kDef + 0), entries[1]);
  // Every address lies inside the second entry.
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_GT(ReadU32(Joint(i)), entries[1]);
    EXPECT_GT(ReadU32(Joint(i) + 44), entries[1]);
  }
  InitModelDef(kDef + 64, entries[0]);
  EXPECT_EQ(ReadU32(kDef + 64 + 8), 1u);
  EXPECT_LT(ReadU32(ReadU32(kDef + 64 + 32) + 44), entries[1]);
}

// --- Damaged blocks -----------------------------------------------------------

TEST_F(ModelsTest, CyclesAndHugeChildCountsAreCutAtTheJointLimit) {
  struct Case {
    const char* name;
    void (*damage)(const ModelLayout&);
  };
  const Case cases[] = {
      // The root lists itself as its child.
      {"cycle", [](const ModelLayout& l) { WriteU32(kData + ReadU32(kData + l.node[0] + 52), l.node[0]); }},
      // Node 1 claims 2^31 - 1 children, its table listing the leaf node 2 again and again.
      {"huge count",
       [](const ModelLayout& l) {
         WriteU32(kData + l.node[1] + 48, 0x7FFFFFFF);
         WriteU32(kData + l.node[1] + 52, 0x10000);
         for (std::uint32_t k = 0; k < 1100; ++k) WriteU32(kData + 0x10000 + 4 * k, l.node[2]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.version = 180;
    recipe.nodes = {MeshNode(), MeshNode(), MeshNode()};
    // The cut comes inside the root's first child: its second child finds
    // the count reached and is left out.
    recipe.nodes[0].children = {1, 2};
    const ModelLayout layout = test::WriteModelData(kData, recipe);
    c.damage(layout);
    InitModelDef(kDef, kData);
    InitModelInstance(kInstance, kDef);
    EXPECT_EQ(ReadU32(kDef + 8), 1024u);
    // Every numbered joint's children are numbered too: the count of
    // children over all joints is one less than the joints.
    std::uint32_t children = 0;
    for (std::uint32_t i = 0; i < 1024; ++i) children += ReadU32(Joint(i) + 64);
    EXPECT_EQ(children, 1023u);
    EXPECT_EQ(ReadU32(Joint(0) + 64), 1u);
    EXPECT_EQ(test::CountLogLinesEver("has more than 1024 joints"), 1);
    // The instance was built and updated: the last joint's selector toggled.
    EXPECT_EQ(Selector(1023), 1u);
    EXPECT_EQ(ReadU32(kInstance + 72), 1024u);
  }
}

TEST_F(ModelsTest, NegativeCountsAndOutOfRangeIndicesAreNotUsed) {
  SyntheticModel recipe = Tree(191);
  recipe.nodes[1].extra = 1;
  recipe.nodes[2].extra = -3;   // before the table
  recipe.nodes[3].extra = 300;  // past any extra byte
  recipe.nodes[3].channel = 5000;
  const ModelLayout layout = test::WriteModelData(kData, recipe);
  WriteU32(kData + layout.node[3] + 48, 0xFFFFFFFF);  // B: -1 children
  const std::uint32_t top = ArenaTop();
  InitModelDef(kDef, kData);
  EXPECT_EQ(ReadU32(kDef + 8), 4u);
  EXPECT_EQ(ReadU32(Joint(3) + 64), 0u);
  EXPECT_EQ(ReadU32(Joint(3) + 68), 0u);
  EXPECT_EQ(ReadU32(kDef + 12), 2u);  // only extra index 1 counts
  EXPECT_EQ(ReadU32(kDef + 4), 1u);   // channel 5000 is not counted
  EXPECT_EQ(ReadU32(kDef + 36), top);
  EXPECT_EQ(ReadU16(top + 2), 1u);
  // Nothing was written before the table or where index 300 would lie.
  EXPECT_EQ(ReadU32(top - 8), 0u);
  EXPECT_EQ(ReadU32(top - 4), 0u);
  EXPECT_EQ(ReadU16(top + 600), 0xA5A5u);  // as the arena left it
  EXPECT_EQ(test::CountLogLinesEver("child count of -1"), 1);
  EXPECT_EQ(test::CountLogLinesEver("uses channel 5000"), 1);
  EXPECT_EQ(test::CountLogLinesEver("has extra index 300"), 1);
}

TEST_F(ModelsTest, ChannelAndExtraIndicesAreCountedUpToTheirLimits) {
  struct Case {
    std::int32_t channel, extra;
    std::uint32_t channels, extras;
  };
  const Case cases[] = {{1023, 254, 1024, 255}, {1024, 255, 1, 0}, {1023, 256, 1024, 0}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.nodes = {MeshNode()};
    recipe.nodes[0].channel = c.channel;
    recipe.nodes[0].extra = c.extra;
    Load(recipe);
    EXPECT_EQ(ReadU32(kDef + 4), c.channels);
    EXPECT_EQ(ReadU32(kDef + 12), c.extras);
    if (c.extras != 0) {
      EXPECT_EQ(ReadU16(ReadU32(kDef + 36) + 2 * static_cast<std::uint32_t>(c.extra)), 0u);  // joint 0
    }
  }
}

TEST_F(ModelsTest, VertexFrameCountsOutsideTheBoundReadAsNone) {
  for (const std::uint32_t count : {0xFFFFFFFFu, 4097u}) {
    SCOPED_TRACE(count);
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.nodes = {MeshNode(2)};
    recipe.nodes[0].channel = 1;
    test::VertexFrame frame{recipe.nodes[0].mesh};
    recipe.nodes[0].vertex_keys = {{0, 0}};
    recipe.nodes[0].vertex_frames = {frame};
    const ModelLayout layout = test::WriteModelData(kData, recipe);
    WriteU32(kData + layout.vertex_key_header[0] + 12, count);
    InitModelDef(kDef, kData);
    EXPECT_EQ(ReadU32(Joint(0) + 60), 0u);
    EXPECT_EQ(ReadU32(Joint(0) + 24), 4u);
    InitModelInstance(kInstance, kDef);
    // Key 0 names frame 0 of none: the joint's packet is the end alone.
    EXPECT_EQ(ReadWords(CurrentPacket(0), 4), (std::vector<std::uint32_t>{0x60000000u, 0, 0, 0}));
  }
  EXPECT_EQ(test::CountLogLinesEver("has -1 frames; read as none"), 1);
}

TEST_F(ModelsTest, MeshPacketWithoutAnEndIsBounded) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode()};
  const ModelLayout layout = test::WriteModelData(kData, recipe);
  // The packet lies in zeroed memory (0x400000 on) with no end quadword.
  WriteU32(kData + layout.mesh_header[0] + 4, 0x400000 - kData);
  InitModelDef(kDef, kData);
  InitModelInstance(kInstance, kDef);
  EXPECT_EQ(ReadU32(Joint(0) + 28), 0x10000u);
  EXPECT_EQ(test::CountLogLinesEver("has no end quadword within 65536 quadwords"), 1);
  // Zero tags are batches of no vertices, -2 triangles each, walked no
  // further than the packet's bound: ceil(65536 / 6) of them.
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kInstance + 72)), -2 * 10923);
  EXPECT_EQ(test::CountLogLinesEver("its batches run past its end quadword"), 1);
}

TEST_F(ModelsTest, TriangleWalkStopsAtTheScannedPacketSize) {
  // The last trailing quadword of the only batch starts with the end word:
  // the packet's size ends there and the walk, landing just past it, stops
  // without reading on.
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(10)};
  recipe.nodes[0].mesh[0].trailer[16] = 0x60000000u;
  Load(recipe);
  EXPECT_EQ(ReadU32(Joint(0) + 28), 24u + 6u);
  EXPECT_EQ(ReadU32(kInstance + 72), 8u);
  EXPECT_EQ(test::CountLogLinesEver("its batches run past its end quadword"), 1);
}

TEST_F(ModelsTest, ArenaExhaustionStopsTheStepThatNeededTheRoom) {
  SyntheticModel recipe = Tree(180);
  test::WriteModelData(kData, recipe);

  // No room for the joint array: a model of no joints.
  SetArena(kArenaBase, 64);
  InitModelDef(kDef, kData);
  EXPECT_EQ(ReadU32(kDef + 32), 0u);
  EXPECT_EQ(ReadU32(kDef + 8), 0u);
  EXPECT_EQ(test::CountLogLinesEver("InitModelDef: the work arena has no room for 320 bytes"), 1);

  // No room for an extra table: no extra indices.
  SyntheticModel extras = Tree(191);
  extras.nodes[2].extra = 4;
  test::WriteModelData(0x180000, extras);
  SetArena(kArenaBase, 0);
  InitModelDef(kDef, 0x180000);
  EXPECT_EQ(ReadU32(kDef + 36), 0u);
  EXPECT_EQ(ReadU32(kDef + 12), 0u);

  // Room for exactly the joint array: the root's child list fails, so only
  // the root is numbered and it has no children.
  SetArena(kArenaBase, 320);
  InitModelDef(kDef, kData);
  EXPECT_EQ(ReadU32(kDef + 32), kArenaBase);
  EXPECT_EQ(ReadU32(kDef + 8), 1u);
  EXPECT_EQ(ReadU32(Joint(0) + 64), 0u);
  EXPECT_EQ(ReadU32(Joint(0) + 68), 0u);
  EXPECT_EQ(test::CountLogLinesEver("InitModelJoints: the work arena has no room for 8 bytes"), 1);

  // A whole definition but no room for the instance: its arrays are all 0
  // and the joint code leaves it alone.
  SetArena(kArenaBase, 0x1000);
  InitModelDef(kDef, kData);
  ASSERT_EQ(ReadU32(kDef + 8), 4u);
  WriteU32(0x411784, ArenaTop() - kArenaBase + 200);
  InitModelInstance(kInstance, kDef);
  for (std::uint32_t field = 0; field <= 44; field += 4) EXPECT_EQ(ReadU32(kInstance + field), 0u) << field;
  EXPECT_EQ(ReadU32(kInstance + 48), kDef);
  EXPECT_EQ(test::CountLogLinesEver("InitModelInstance: the work arena has no room"), 1);
  WriteU32(0x1F0000, 0);
  EXPECT_EQ(BuildJointPackets(kInstance, 0x300000, 0x310000, 0x320000, 0x320040, 0), 0x300000u);
  UpdateJointMatrices(kInstance, 0x1F0000, 0x320000, 0x320040, 0);
  EXPECT_EQ(ReadU32(0x300000), 0u);
  EXPECT_EQ(test::CountLogLinesEver("has no joint arrays"), 2);
}

TEST_F(ModelsTest, VertexBufferWithoutRoomLeavesTheInstanceWithoutArrays) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(2)};
  test::VertexFrame frame{recipe.nodes[0].mesh};
  recipe.nodes[0].vertex_keys = {{0, 0}};
  recipe.nodes[0].vertex_frames = {frame};
  test::WriteModelData(kData, recipe);
  InitModelDef(kDef, kData);
  // Room for the arrays and one buffer, not the second.
  const std::uint32_t arrays_end = ArenaTop() + 256;
  WriteU32(0x411784, arrays_end - kArenaBase + 64 * ReadU32(Joint(0) + 28));
  InitModelInstance(kInstance, kDef);
  EXPECT_EQ(ReadU32(kInstance + 0), 0u);
  EXPECT_EQ(ReadU32(kInstance + 36), 0u);
  EXPECT_EQ(ReadU32(kInstance + 44), 0u);
  EXPECT_EQ(ReadU32(kInstance + 72), 0u);
}

}  // namespace
}  // namespace model_defs_test
}  // namespace tavo::game
