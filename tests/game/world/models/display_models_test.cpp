/*
 * Drives one display model record at a fixed guest address through its life: initialisation, setup
 * from synthetic model and texture data, placing, joint updates and packet output. Load runs the
 * initialise and setup calls in that order, and the small accessors then follow the pointers that
 * setup stored in the record. The packet tests create an empty table, send into one slot, and read
 * that slot back as tags, register writes and VIF codes to compare with expected words. Tests that
 * loop over cases reset the packet pointer and the table first, so that a slot holds the output of
 * one case.
 */
#include "world/models/display_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../objects/objects_fixture.h"
#include "framework/packets.h"
#include "log_lines.h"
#include "texture_data_builder.h"

namespace tavo::game {
namespace display_models_test {
namespace {

using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t kModel = 0x4D0000;    // the DisplayModel (208 bytes)
constexpr std::uint32_t kModelData = 0x100000;
constexpr std::uint32_t kTextureData = 0x0A0000;
constexpr std::uint32_t kTable = 0x0E2000;
// The tests fill just the two matrices at +224 and +288 and the float at +360.
constexpr std::uint32_t kCamera = 0x500000;

// Shares one record, one model and one texture among the tests. The accessors read guest memory
// afresh on each call, because every Load can put the instance and the texture record at new arena
// addresses; before setup they would follow null pointers.
class DisplayModels : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The main context's draw and depth pixel format bytes.
    WriteU8(kContext + 124, 0x02);
    // These two bytes come back as whole words at +184 and +192 of an initialised record.
    WriteU8(kContext + 125, 0x31);
    // The fill makes fields that no call has written recognisable as 0xEEEEEEEE.
    Memory().Fill(kModel, 0xEE, 208);
    OtCreate(kTable, 16);
    // With unit camera matrices the expected screen matrix is simply world x joint, which the draw
    // test compares exactly.
    WriteMatrix(kCamera + 224, ToFloats(Identity()));
    WriteMatrix(kCamera + 288, ToFloats(Identity()));
    WriteF32(kCamera + 360, 100.0f);
  }

  // A model of two joints, the root opaque and its child translucent, with
  // the size word 0x44556677, loaded into kModel with a texture.
  void Load(std::int32_t type, bool clut = true) {
    test::SyntheticModel recipe;
    recipe.version = 191;
    recipe.size_word = 0x44556677;
    recipe.nodes = {MeshNode(), MeshNode()};
    recipe.nodes[0].children = {1};
    recipe.nodes[0].flags = 1;  // recomputed by dirty-only updates when marked
    recipe.nodes[1].flags = 1;
    // The root keeps the recipe's default channel, so the channel test can mark the child through
    // channel 1 and the root through channel 0 independently.
    recipe.nodes[1].channel = 1;
    // The offset tells the child from the root: at the rest pose its world matrix is the root's
    // moved by (5, 6, 7).
    recipe.nodes[1].translation = {5.0f, 6.0f, 7.0f, 1.0f};
    recipe.nodes[1].mesh_flags = 1;
    test::WriteModelData(kModelData, recipe);
    test::SyntheticTexture texture;
    texture.psm = 0x14;
    texture.clut = clut;
    test::WriteTextureData(kTextureData, texture);
    // Initialisation must come first: it zeroes the instance and texture pointers that setup then
    // fills in, and it selects the setup packet from the type.
    InitDisplayModel(kModel, type);
    SetupDisplayModel(kModel, kModelData, kTextureData);
  }

  static std::uint32_t Instance() { return ReadU32(kModel + 144); }
  // The instance holds a pointer to an array of 64-byte matrices, one per joint, so joint 1 starts
  // 64 bytes in.
  static std::uint32_t JointWorld(std::uint32_t i) { return ReadU32(Instance() + 16) + 64 * i; }
  static std::uint32_t JointRotation(std::uint32_t i) { return ReadU32(Instance() + 20) + 64 * i; }
  // Joint matrices at the rest pose under a unit parent.
  static void Pose() { UpdatePose(Instance()); }
  static std::uint32_t Texture() { return ReadU32(kModel + 160); }
  // Zero when the texture was built without a CLUT, so it is dereferenced only in the CLUT cases.
  static std::uint32_t ClutHeader() { return ReadU32(Texture() + 8); }
};

// Types 3 and -1 lie on either side of the three known types: they get no setup packet, but the
// rest of the record is initialised just the same.
TEST_F(DisplayModels, InitialisationPicksTheTypesSetupPacketAndClearsTheRecord) {
  const struct {
    std::int32_t type;
    std::uint32_t packet;
  } cases[] = {{0, 0x298AC0}, {1, 0x297C00}, {2, 0x299820}, {3, 0}, {-1, 0}};
  // Sentinels around the record: nothing outside its 208 bytes is written.
  Memory().Fill(kModel - 256, 0x3C, 256);
  Memory().Fill(kModel + 208, 0x3C, 256);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Memory().Fill(kModel, 0xEE, 208);
    InitDisplayModel(kModel, c.type);
    EXPECT_EQ(ReadU32(kModel + 0), 0x42C80000u);  // 100.0
    EXPECT_EQ(ReadU32(kModel + 152), c.packet);
    EXPECT_EQ(ReadU32(kModel + 156), static_cast<std::uint32_t>(c.type));
    EXPECT_EQ(ReadU8(kModel + 172), 128);
    for (const std::uint32_t w : {144u, 148u, 160u, 164u, 168u, 176u, 180u}) EXPECT_EQ(ReadU32(kModel + w), 0u) << w;
    EXPECT_EQ(ReadU32(kModel + 184), 0x02u);
    EXPECT_EQ(ReadU32(kModel + 192), 0x31u);
    // Matrices and counts are the loader's and the placing's.
    EXPECT_EQ(ReadU32(kModel + 4), 0xEEEEEEEEu);
    EXPECT_EQ(ReadU32(kModel + 16), 0xEEEEEEEEu);
  }
  for (std::uint32_t at = 0; at < 256; at += 4) {
    EXPECT_EQ(ReadU32(kModel - 256 + at), 0x3C3C3C3Cu) << at;
    EXPECT_EQ(ReadU32(kModel + 208 + at), 0x3C3C3C3Cu) << at;
  }
}

TEST_F(DisplayModels, SetupBuildsTheModelAndTextureInTheWorkArena) {
  Load(1);
  const std::uint32_t instance = Instance();
  ASSERT_NE(instance, 0u);
  // Definition, instance and texture record come from the arena, 16-aligned.
  const std::uint32_t def = ReadU32(instance + 48);
  EXPECT_GE(def, kArenaBase);
  EXPECT_EQ(def % 16, 0u);
  // The three allocations must ascend in the order definition, instance, texture record; the
  // comparison with the record further down completes the chain.
  EXPECT_GT(instance, def);
  EXPECT_EQ(instance % 16, 0u);
  EXPECT_EQ(ReadU32(def + 0), kModelData);
  EXPECT_EQ(ReadU32(def + 8), 2u);
  EXPECT_EQ(ReadU32(kModel + 0), 0x44556677u) << "the instance's size word";
  // The record's word at +4 mirrors the instance's word at +72, and the non-zero check below keeps
  // two zeros from passing as a match.
  EXPECT_EQ(ReadU32(kModel + 4), ReadU32(instance + 72));
  EXPECT_NE(ReadU32(kModel + 4), 0u);
  EXPECT_EQ(ReadU32(kModel + 8), 2u);
  const std::uint32_t record = Texture();
  EXPECT_GT(record, instance);
  EXPECT_EQ(record % 16, 0u);
  EXPECT_EQ(ReadU32(record + 0), kTextureData);
  EXPECT_EQ(ReadU32(record + 4), kTextureData + 16);
  EXPECT_NE(ClutHeader(), 0u);
  EXPECT_EQ(ReadU32(kModel + 152), 0x297C00u) << "the type's packet stays";
}

TEST_F(DisplayModels, SetupWithoutDataClearsOnlyTheCounts) {
  InitDisplayModel(kModel, 0);
  // Initialisation leaves +4 and +8 alone, so non-zero values are planted here to prove that setup
  // itself clears them even when there is no data.
  WriteU32(kModel + 4, 77);
  WriteU32(kModel + 8, 88);
  const std::uint32_t top = ArenaTop();
  SetupDisplayModel(kModel, 0, 0);
  EXPECT_EQ(ReadU32(kModel + 4), 0u);
  EXPECT_EQ(ReadU32(kModel + 8), 0u);
  EXPECT_EQ(ReadU32(kModel + 144), 0u);
  EXPECT_EQ(ReadU32(kModel + 160), 0u);
  EXPECT_EQ(ReadU32(kModel + 0), 0x42C80000u);
  EXPECT_EQ(ArenaTop(), top) << "nothing allocated";
}

TEST_F(DisplayModels, AFullWorkArenaLeavesTheModelWithoutWhatDidNotFit) {
  test::SyntheticModel recipe;
  recipe.nodes = {MeshNode()};
  test::WriteModelData(kModelData, recipe);
  test::WriteTextureData(kTextureData, {});
  InitDisplayModel(kModel, 0);
  // Both the definition and the texture record need 40 bytes, so each allocation fails on its own.
  // The two log lines checked below show that setup still goes on to the texture after the model
  // has failed.
  SetArena(kArenaBase, 32);  // not even the 40-byte definition fits
  SetupDisplayModel(kModel, kModelData, kTextureData);
  EXPECT_EQ(ReadU32(kModel + 144), 0u);
  EXPECT_EQ(ReadU32(kModel + 160), 0u);
  EXPECT_EQ(ReadU32(kModel + 0), 0x42C80000u);
  EXPECT_EQ(ReadU32(kModel + 4), 0u);
  EXPECT_EQ(ReadU32(0), 0u) << "nothing written at guest 0";
  EXPECT_GE(test::CountLogLinesEver("the work arena has no room for the model definition (40 bytes)"), 1);
  EXPECT_GE(test::CountLogLinesEver("the work arena has no room for the texture record (40 bytes)"), 1);
}

TEST_F(DisplayModels, TextureWordsSetTheImageAndClutBases) {
  for (const bool clut : {true, false}) {
    SCOPED_TRACE(clut);
    Load(0, clut);
    WriteU16(kTextureData + 16 + 2, 0xABCD);  // buffer width and format bytes next to the base
    // Both arguments are wider than 16 bits on purpose: 0x12D00 must be stored as 0x2D00 and
    // 0x13800 as 0x3800, without the extra bit spilling into the neighbouring halfword.
    SetDisplayModelTextureWords(kModel, 0x12D00, 0x13800);
    EXPECT_EQ(ReadU16(kTextureData + 16), 0x2D00u) << "16 bits of the base";
    EXPECT_EQ(ReadU16(kTextureData + 18), 0xABCDu);
    if (clut) {
      EXPECT_EQ(ReadU16(ClutHeader()), 0x3800u);
    } else {
      EXPECT_EQ(ClutHeader(), 0u);
    }
  }
  // Without a texture nothing is written.
  InitDisplayModel(kModel, 0);
  // The texture data from the last Load is still in memory, but initialisation has cleared the
  // record's pointer to it, so the call must leave these words alone.
  const std::vector<std::uint32_t> before = ReadWords(kTextureData, 12);
  SetDisplayModelTextureWords(kModel, 0x2D00, 0x3800);
  EXPECT_EQ(ReadWords(kTextureData, 12), before);
}

TEST_F(DisplayModels, PlacingTurnsYThenXThenZAndMovesToThePosition) {
  constexpr std::uint32_t kAngles = 0x1E0000, kPosition = 0x1E0010;
  const double x = 0.3, y = -0.5, z = 0.7;
  WriteVector(kAngles, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f});
  // x a denormal: the VU add flushes it to 0.
  WriteU32(kPosition + 0, 0x00000123);
  WriteF32(kPosition + 4, -250.5f);
  WriteF32(kPosition + 8, 4096.25f);
  WriteF32(kPosition + 12, 99.0f);  // w is not added
  Memory().Fill(kModel, 0xEE, 208);
  PlaceDisplayModel(kModel, kAngles, kPosition);
  // The three angles are non-zero and differ from one another, so a product taken in another order
  // would miss the tolerance. The reference is computed in double precision, hence 2e-6 instead of
  // equality.
  const Mat r = Mul(RotY(y), Mul(RotX(x), RotZ(z)));
  const std::array<float, 16> rotation = ReadMatrix(kModel + 80);
  const std::array<float, 16> world = ReadMatrix(kModel + 16);
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(rotation[i], r[i], 2e-6) << i;
    EXPECT_EQ(world[i], rotation[i]) << i;
  }
  EXPECT_EQ(ReadMatrix(kModel + 80)[12], 0.0f);
  EXPECT_EQ(ReadMatrix(kModel + 80)[13], 0.0f);
  EXPECT_EQ(ReadMatrix(kModel + 80)[14], 0.0f);
  EXPECT_EQ(ReadMatrix(kModel + 80)[15], 1.0f);
  // The raw word is compared so that a negative zero would fail as well.
  EXPECT_EQ(ReadU32(kModel + 16 + 48), 0u) << "the denormal flushed";
  EXPECT_EQ(world[13], -250.5f);
  EXPECT_EQ(world[14], 4096.25f);
  // The position's w is 99, so adding it would give 100 here.
  EXPECT_EQ(world[15], 1.0f);
}

TEST_F(DisplayModels, SetMatricesCopiesRotationAndWorld) {
  constexpr std::uint32_t kRotation = 0x1E0000, kWorld = 0x1E0040;
  std::array<float, 16> rotation{}, world{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    // Rotation runs from 1.5 to 16.5 and world from -100 to -115, so a swapped matrix or a shifted
    // element shows up. All values are exact floats, which allows plain equality.
    rotation[i] = 1.5f + static_cast<float>(i);
    world[i] = -100.0f - static_cast<float>(i);
  }
  WriteMatrix(kRotation, rotation);
  WriteMatrix(kWorld, world);
  // The call takes rotation before world, while the record stores world at +16 and rotation at
  // +80.
  SetDisplayModelMatrices(kModel, kRotation, kWorld);
  EXPECT_EQ(ReadMatrix(kModel + 80), rotation);
  EXPECT_EQ(ReadMatrix(kModel + 16), world);
}

TEST_F(DisplayModels, ChannelsAndJointUpdatesReachTheInstanceOnly) {
  Load(0);
  Pose();
  const std::uint32_t selectors = ReadU32(Instance() + 32);
  const std::uint32_t flag_words = ReadU32(Instance() + 0);
  std::array<float, 16> away = ToFloats(Identity());
  away[12] = 1000.0f;
  // The child expected under the displaced root: 1000 + 5 = 1005 in x, with 6 and 7 unchanged in y
  // and z.
  std::array<float, 16> child = away;
  child[12] = 1005.0f;
  child[13] = 6.0f;
  child[14] = 7.0f;

  // The child's channel: only the child is recomputed (dirty-only), under
  // the root as it stands.
  WriteMatrix(JointWorld(0), away);
  const std::uint8_t root_selector = ReadU8(selectors);
  SetDisplayModelChannel(0.75f, kModel, 1);
  // Channel values are consecutive floats behind the instance's pointer at +4, so channel 1 sits 4
  // bytes in.
  EXPECT_EQ(ReadF32(ReadU32(Instance() + 4) + 4), 0.75f);
  EXPECT_EQ(ReadU32(flag_words + 4) & 4u, 4u) << "the channel's joint marked dirty";
  UpdateDisplayModelJoints(kModel);
  EXPECT_EQ(ReadMatrix(JointWorld(0)), away) << "the clean root is not recomputed";
  EXPECT_EQ(ReadMatrix(JointWorld(1)), child);
  // One update flips the low bit of the root's selector byte even though the root's matrix is left
  // as it was.
  EXPECT_EQ(ReadU8(selectors), root_selector ^ 1) << "the walk starts at the root";
  EXPECT_EQ(ReadU32(flag_words + 4) & 4u, 0u);

  // The root's channel: the root is recomputed under a unit parent, and the
  // child with it.
  SetDisplayModelChannel(0.25f, kModel, 0);
  UpdateDisplayModelJoints(kModel);
  // The root is back at the origin, so the child's x drops from 1005 to 5.
  child = ToFloats(Identity());
  child[12] = 5.0f;
  child[13] = 6.0f;
  child[14] = 7.0f;
  EXPECT_EQ(ReadMatrix(JointWorld(0)), ToFloats(Identity()));
  EXPECT_EQ(ReadMatrix(JointRotation(0)), ToFloats(Identity()));
  EXPECT_EQ(ReadMatrix(JointWorld(1)), child);

  // A model without instance: nothing is set or updated.
  InitDisplayModel(kModel, 0);
  // The instance pointer is now 0, so a store through it without a check could land on this
  // sentinel.
  WriteU32(0, 0x5A5A5A5A);
  SetDisplayModelChannel(0.5f, kModel, 0);
  UpdateDisplayModelJoints(kModel);
  EXPECT_EQ(ReadU32(0), 0x5A5A5A5Au);
}

TEST_F(DisplayModels, SetupPacketIsReferencedByItsSixteenBitCount) {
  // The upper half 0xABCD must be ignored: only the low 16 bits, here 3, give the quadword count.
  // The referenced data starts 16 bytes after the packet, so 0x298AC0 yields 0x298AD0.
  WriteU32(0x298AC0, 0xABCD0003);
  WriteU32(0x297C00, 0xABCD0005);
  WriteU32(0x299820, 0xABCD0007);
  const struct {
    std::int32_t type;
    std::uint32_t data, quadwords;
  } cases[] = {{0, 0x298AD0, 3}, {1, 0x297C10, 5}, {2, 0x299830, 7}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetPacketPointer(kPackets);
    OtCreate(kTable, 16);
    InitDisplayModel(kModel, c.type);
    SendDisplayModelSetup(kModel, kTable, 4);
    const SlotContent s = Slot(kTable, 4);
    if (c.data == 0) {
      EXPECT_EQ(s.tags.size(), 1u) << "only the slot's own tag";
      continue;
    }
    ASSERT_EQ(s.tags.size(), 3u);  // slot, the reference, the closing tag
    // Id 3 is the DMA reference tag: the data stays where addr points instead of following the
    // tag.
    EXPECT_EQ(s.tags[1].id, 3u);
    EXPECT_EQ(s.tags[1].addr, c.data);
    EXPECT_EQ(s.tags[1].qwc, c.quadwords);
  }
}

// The TEX2 quadwords sent through VU1 after the texture state, word by word.
struct Tex2Case {
  const char* name;
  bool clut;
  std::uint32_t flags;
  bool upload;
};

TEST_F(DisplayModels, TexturePacketSendsStateAndTex2WithOrWithoutTheImage) {
  const Tex2Case cases[] = {{"CLUT, flags 0", true, 0, false},
                            {"CLUT, flags 1", true, 1, true},
                            {"CLUT, flags 2: only bit 0 uploads", true, 2, false},
                            {"no CLUT, flags 0", false, 0, false},
                            {"no CLUT, flags 3", false, 3, true}};
  for (const Tex2Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPacketPointer(kPackets);
    SetArena(kArenaBase, kArenaSize);
    OtCreate(kTable, 16);
    Load(0, c.clut);
    if (c.clut) {
      // Patched after Load, which rewrites the texture data. The two values reappear in the second
      // TEX2 word checked below.
      WriteU16(ClutHeader() + 0, 0x3F04);
      WriteU8(ClutHeader() + 3, 0x0A);
    }
    SendDisplayModelTexture(kModel, kTable, 6, c.flags);
    const SlotContent s = Slot(kTable, 6);

    const std::vector<std::uint64_t> bitblt = Values(s, 0x50);
    // Each upload writes register 0x50 once, so image plus CLUT gives two values, the image alone
    // one, and no upload none.
    EXPECT_EQ(bitblt.size(), c.upload ? (c.clut ? 2u : 1u) : 0u) << "image (and CLUT) uploads";
    ASSERT_FALSE(s.writes.empty());
    // The texture state is the last GIF write.
    EXPECT_EQ(s.writes.back().first, 0x06u);
    if (!c.upload) EXPECT_EQ(s.writes.size(), 1u);
    // The upload sets context 1's TEX0 and CLAMP (then the state's TEX0);
    // nothing of context 2.
    EXPECT_EQ(Values(s, 0x06).size(), c.upload ? 2u : 1u);
    EXPECT_EQ(Values(s, 0x08).size(), c.upload ? 1u : 0u);
    EXPECT_TRUE(Values(s, 0x07).empty());
    EXPECT_TRUE(Values(s, 0x09).empty());
    // VU1 gets the two TEX2 copies and nothing else.
    Words unpacks;
    for (const test::VifCode& code : s.codes)
      if (code.IsUnpack()) unpacks.push_back(code.word);
    EXPECT_EQ(unpacks, (Words{0x6C01C01C, 0x6C01C01C}));

    // The last seven tags: 2 x (cnt 1 with the TEX2, cnt 0 with MSCAL), the
    // closing tag.
    ASSERT_GE(s.tags.size(), 6u);
    // With a CLUT this is 0x7E080 + 0x500000 + 0x20000000 = 0x2057E080; without one the whole word
    // is 0.
    const std::uint32_t w1 = c.clut ? (0x3F04u << 5 | 0x0Au << 19 | 0x20000000u) : 0u;
    for (std::size_t copy = 0; copy < 2; ++copy) {
      SCOPED_TRACE(copy);
      // Counted from the end because an upload puts a varying number of tags in front. Copy 0
      // takes the fifth and fourth tags from the end, copy 1 the third and second, and the closing
      // tag stays last.
      const test::WalkedTag& tex2 = s.tags[s.tags.size() - 5 + 2 * copy];
      const test::WalkedTag& kick = s.tags[s.tags.size() - 4 + 2 * copy];
      EXPECT_EQ(ReadWords(tex2.address, 4), (Words{0x10000001, 0, 0, 0x6C01C01C}));
      EXPECT_EQ(ReadWords(tex2.address + 16, 3), (Words{0x14u << 20, w1, 0x16}));
      EXPECT_EQ(ReadWords(kick.address, 4), (Words{0x10000000, 0, 0, 0x14000000}));
      // The first tag occupies 16 bytes and its single data quadword another 16, so the next tag
      // follows at +32.
      EXPECT_EQ(kick.address, tex2.address + 32);
    }
  }
}

TEST_F(DisplayModels, TexturePacketWithoutTextureLinksNothing) {
  InitDisplayModel(kModel, 0);
  const std::uint32_t pointer = PacketPointer();
  SendDisplayModelTexture(kModel, kTable, 6, 1);
  EXPECT_EQ(Slot(kTable, 6).tags.size(), 1u);
  EXPECT_EQ(PacketPointer(), pointer);
  EXPECT_EQ(ReadU32(0x4117A4), 0u) << "no packet left open";
}

// One draw set-up with its expected result. The alpha byte goes into +172 and reaches the packet
// only for type 2.
struct DrawCase {
  std::int32_t type;
  std::uint32_t flags;  // +176
  std::uint8_t alpha;
  std::vector<std::uint32_t> controls;  // low 16 bits of the control words, in order
};

TEST_F(DisplayModels, DrawnInPassZeroAndForTypeTwoAlsoInTheAdditivePasses) {
  // Setting bit 0 of the flags removes 0x100 from every control word. For type 2 the first
  // additive pass also has bit 0 of the control word set, giving 0x101 or 0x001.
  const DrawCase cases[] = {
      {0, 0, 128, {0x100}},
      {1, 1, 128, {0x000}},
      {1, 6, 128, {0x100}},  // only bit 0 of the flags counts
      {2, 0, 0x37, {0x100, 0x101, 0x100}},
      {2, 1, 0xC9, {0x000, 0x001, 0x000}},
  };
  constexpr std::uint32_t kRotation = 0x1E0000, kWorld = 0x1E0040;
  // World is a pure translation and rotation a pure turn, so using one in place of the other
  // cannot go unnoticed.
  Mat turn = RotZ(0.5);
  WriteMatrix(kRotation, ToFloats(turn));
  WriteMatrix(kWorld, ToFloats(Translate(100.0, 200.0, 300.0)));
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
    SetPacketPointer(kPackets);
    SetArena(kArenaBase, kArenaSize);
    OtCreate(kTable, 16);
    Load(c.type);
    Pose();
    // Both fields are written after Load, since initialisation resets the flags to 0 and the alpha
    // to 128.
    WriteU32(kModel + 176, c.flags);
    WriteU8(kModel + 172, c.alpha);
    SetDisplayModelMatrices(kModel, kRotation, kWorld);
    DrawDisplayModel(kModel, kCamera, kTable, 7, 0x12345678);
    const SlotContent s = Slot(kTable, 7);

    // The root's vertex packet in pass 0, the translucent child's in the
    // passes 2 and 1.
    const std::uint32_t root = VertexPacket(Instance(), 0), child = VertexPacket(Instance(), 1);
    const std::vector<JointDraw> joints = Joints(s, {root, child});
    ASSERT_EQ(joints.size(), c.controls.size());
    for (std::size_t i = 0; i < joints.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(joints[i].control & 0xFFFF, c.controls[i]);
      EXPECT_EQ(joints[i].vertices, i == 0 ? root : child);
      // Screen = camera x world matrix x joint; rotation = +80 x joint rotation.
      const Mat joint = i == 0 ? Identity() : Translate(5.0, 6.0, 7.0);
      // For the child this is a translation by (105, 206, 307), the camera being a unit matrix.
      const std::array<float, 16> screen = ToFloats(Mul(Translate(100.0, 200.0, 300.0), joint));
      EXPECT_EQ(joints[i].screen, screen);
      EXPECT_EQ(joints[i].rotation, ReadMatrix(kRotation));
    }
    // No mesh set-up call of the model (pass 0 without it).
    const std::uint32_t setup = ReadU32(ReadU32(Instance() + 48) + 16);
    // Id 5 is the DMA call tag; the test against zero skips models that have no set-up packet.
    for (const test::WalkedTag& t : s.tags) EXPECT_FALSE(t.id == 5 && t.addr == setup && setup != 0);

    // ALPHA_2: (Cs - 0) x As + Cd, then for type 2 (Cs - 0) x FIX + Cd.
    std::vector<std::uint64_t> alpha = {0x58};
    // The record's alpha byte goes in the upper word: 0x37 gives 0x0000003700000068.
    if (c.type == 2) alpha.push_back(0x68 | std::uint64_t{c.alpha} << 32);
    EXPECT_EQ(Values(s, 0x43), alpha);
    EXPECT_EQ(s.writes.size(), alpha.size());

    // Word by word: the register packets and the closing flush.
    std::vector<std::uint32_t> heads;
    for (const test::WalkedTag& t : s.tags)
      if (t.vif[1] == 0x50000002u) heads.push_back(t.address);
    ASSERT_EQ(heads.size(), alpha.size());
    // Tag 0 is the slot's own, so tag 1 is the first one the draw call produced.
    EXPECT_EQ(heads[0], s.tags[1].address) << "the packet opens with the pass-0 alpha";
    for (std::size_t k = 0; k < heads.size(); ++k) {
      EXPECT_EQ(ReadWords(heads[k], 4), (Words{0x10000002, 0, 0x11000000, 0x50000002}));
      EXPECT_EQ(ReadWords(heads[k] + 16, 3), (Words{0x8001, 0x10000000, 14}));
      EXPECT_EQ(ReadWords(heads[k] + 32, 4),
                (Words{k == 0 ? 0x58u : 0x68u, k == 0 ? 0u : c.alpha, 0x43, 0}));
    }
    ASSERT_GE(s.tags.size(), 3u);
    const test::WalkedTag& flush = s.tags[s.tags.size() - 2];
    EXPECT_EQ(ReadWords(flush.address, 4), (Words{0x10000000, 0, 0x11000000, 0}));
    // The flush tag carries no data, so the closing tag comes only 16 bytes later.
    EXPECT_EQ(s.tags.back().address, flush.address + 16) << "closed right after the flush";
    EXPECT_EQ(s.tags.back().id, 2u);
  }
}

TEST_F(DisplayModels, DrawingAModelWithoutInstanceDrawsNothing) {
  // Type 2 has the most passes, so this also shows that the additive ones are skipped.
  InitDisplayModel(kModel, 2);
  const std::uint32_t pointer = PacketPointer();
  DrawDisplayModel(kModel, kCamera, kTable, 7, 0);
  EXPECT_EQ(Slot(kTable, 7).tags.size(), 1u);
  EXPECT_EQ(PacketPointer(), pointer);
  EXPECT_GE(test::CountLogLinesEver("DrawDisplayModel: display model at 0x004D0000 has no model loaded"), 1);
}

}  // namespace
}  // namespace display_models_test
}  // namespace tavo::game
