#include "world/models/own_aircraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/maths.h"
#include "framework/sprite_packets.h"
#include "log_lines.h"
#include "objects_fixture.h"
#include "terrain_builder.h"
#include "texture_data_builder.h"
#include "vu0_math.h"
#include "world/models/drop_shadow.h"
#include "world/models/lighting_block.h"
#include "world/models/render_targets.h"
#include "world/sky/offscreen_target.h"
#include "world/sky/screen_overlays.h"
#include "world/terrain/terrain_objects.h"

namespace tavo::game {
namespace own_aircraft_test {
namespace {

using Args = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

constexpr std::uint32_t kSet = 0x4C9000, kProj = 0x4CA000, kUnit = 0x4C6000, kState = 0x4C7000,
                        kType = 0x4C7800, kView = 0x500000, kCamera = kView + 176, kSecond = kView + 624,
                        kMain = 0x0E2000, kDepth = 0x0E3000, kOther = 0x0E4000, kBlock = 0x4CB000,
                        kMission = 0x4C0000, kTextures = 0x4CC000, kEffects = 0x4CD000, kUnitTable = 0x4CE000;
constexpr std::uint32_t kEffectArena = 0x1000000;
constexpr std::uint32_t kVariants = 0x0F3000, kCollision = 0x0F3400, kWeapon = 0x0F3600, kTextureData = 0x0A0000;
constexpr std::uint64_t kFrame1 = 0x0000010000000009ull, kZbuf1 = 0x000000000000008Cull,
                        kFrame2 = 0x00000000000A0012ull, kZbuf2 = 0x0000000000000091ull,
                        kXyoffset2 = 0x0000700000006C00ull, kScissor2 = 0x01BF0000027F0000ull;
// Variant 0's joints: 0 opaque, 1 translucent (with a node effect), then
// one joint per visibility channel.
const std::vector<std::int32_t> kChannels = {0, 0, 30, 37, 52, 57, 58, 61, 62, 65};

std::uint32_t Variant(std::uint32_t k) { return kVariants + 76 * k; }
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class OwnAircraft : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    terrain.emplace();  // flat ground at height 0, after the memory is cleared
    map = terrain->Map();
    WriteU32(0x4106A4, kSet);
    WriteU32(0x4106A8, kProj);
    WriteU32(0x410688, kBlock);
    WriteU32(0x4104A4, kMission);
    WriteU32(0x2A1F70, kUnit);
    InitLightingBlock(kBlock);
    for (const std::uint32_t t : {kMain, kDepth}) OtCreate(t, t == kMain ? 16 : 32);
    // An effect arena for the effect projection, which tells the two cameras
    // apart by their aspect x (the view's +528 for the first).
    WriteU32(0x4106B4, kEffectArena);
    WriteF32(0x40E7F4, 1.0f);
    WriteF32(kSecond + 352, 2.0f);
    calls.BeforeEach([this] { ProbeEffectProjection(); });

    // The view: camera matrices identity, projection inputs, second camera.
    for (const std::uint32_t cam : {kCamera, kSecond}) {
      WriteMatrix(cam + 224, ToFloats(Identity()));
      WriteMatrix(cam + 288, ToFloats(Identity()));
      WriteMatrix(cam + 32, ToFloats(Identity()));
      WriteF32(cam + 360, 100.0f);
      WriteAd(cam + 432, kScissor2, 0x41);
    }
    WriteF32(kView + 528, 320.0f);
    WriteF32(kView + 532, 224.0f);
    WriteF32(kView + 544, 30000.0f);
    WriteAd(kContext + 208, kFrame1, 0x4C);
    WriteAd(kContext + 224, kZbuf1, 0x4E);
    WriteAd(kContext + 336, kFrame2, 0x4D);
    WriteAd(kContext + 352, kZbuf2, 0x4F);
    WriteAd(kContext + 368, kXyoffset2, 0x19);
    // Prebuilt packets of the game data: quadword counts.
    WriteU16(0x299820, 2);
    WriteU16(0x29B0F0, 3);
    WriteU16(0x298AC0, 1);
    WriteU16(0x29A930, 1);
    WriteF32(0x40E510, 1.0f);

    // The unit: close to the origin, above flat ground at height 0.
    WriteVector(kUnit, {100.0f, -500.0f, 2000.0f, 1.0f});
    WriteU32(kUnit + 76, 0x20000000);
    WriteU32(kUnit + 68, kState);
    WriteU32(kState + 272, kType);

    // The terrain map's values.
    WriteF32(map + 136, 1.0f);  // sun pitch: the light points down
    WriteF32(map + 140, 0.3f);
    WriteU8(map + 180, 90);
    WriteU8(map + 181, 0x21);
    WriteU8(map + 182, 0x43);
    WriteU8(map + 244, 0x02);

    // The model set of player 0: five variants, a collision model, two
    // textures, node effects.
    MakeModel(0x100000, 0x0F2000, Variant(0), kChannels.size(), {255, 0}, kChannels, {}, {false, true});
    for (std::uint32_t k = 1; k < 5; ++k)
      MakeModel(0x100000 + 0x4000 * k, 0x0F2000 + 0x40 * k, Variant(k), 3, {255, 255, 1}, {0, 0, 0},
                {0, 0, 0x10}, {false, true, false});
    MakeModel(0x118000, 0x0F2200, kCollision);
    Player(0, 0x138, kVariants);
    Player(8, 0x100, kCollision);
    Player(20, 0x108, kEffects);
    WriteWords(kEffects, {kEffects + 0x100, kEffects + 0x140});
    Player(24, 0x110, 0);
    WriteU32(kSet + 28, kSet + 0x118);
    WriteU8(kSet + 0x118, 5);
    Player(48, 0x120, 0xDA7A);
    Player(52, 0x128, kTextures);
    Player(68, 0x130, 0);
    test::SyntheticTexture texture;
    texture.clut_base = 0x1234;
    test::WriteTextureData(kTextureData, texture);
    test::WriteTextureData(kTextureData + 0x1000, texture);
    InitTextureRecord(kTextures, kTextureData);
    InitTextureRecord(kTextures + 40, kTextureData + 0x1000);
    WriteVector(kSet + 80, {0.0f, 1.0f, 0.0f, 0.0f});
    WriteU32(kSet + 112, 0x80402010u);
    WriteU32(kSet + 120, 0x10204080u);
    WriteVector(0x404730, {0.0f, 0.0f, 1.0f, 0.0f});

    // One weapon pair with fixed weapon 0 shown, on joint 1 (channel 50).
    MakeModel(0x11C000, 0x0F2240, kWeapon);
    MakeModel(0x11E000, 0x0F2280, kWeapon + 76);
    WriteU32(kProj + 12, kProj + 0x100);
    WriteU32(kProj + 0x100, kProj + 0x110);
    WriteU32(kProj + 0x110, kWeapon);
    WriteU32(kProj + 60, kProj + 0x120);
    WriteU32(kProj + 0x120, 1);
    WriteU32(kProj + 64, kProj + 0x128);
    WriteU32(kProj + 0x128, kProj + 0x130);
    WriteWords(kProj + 0x130, {1, 0});
    WriteU32(kProj + 68, kProj + 0x140);
    WriteU32(kProj + 0x140, kProj + 0x150);
  }
  void Player(std::uint32_t field, std::uint32_t block, std::uint32_t value) {
    WriteU32(kSet + field, kSet + block);
    WriteU32(kSet + block, value);
    WriteU32(kSet + block + 4, 0);
  }
  void SetMode(std::uint8_t mode) { WriteU8(kView + 7, mode); }
  static std::uint32_t JointCount(std::uint32_t k) { return k == 0 ? 10 : 3; }
  std::set<std::uint32_t> VariantPackets() const {
    std::set<std::uint32_t> out;
    for (std::uint32_t k = 0; k < 5; ++k)
      for (std::uint32_t j = 0; j < JointCount(k); ++j) out.insert(VertexPacket(Variant(k), j));
    return out;
  }
  // Joint draws of a slot as "variant.joint/control".
  Names Drawn(std::uint32_t slot) const {
    Names out;
    for (const JointDraw& d : Joints(Slot(kMain, slot), VariantPackets())) {
      for (std::uint32_t k = 0; k < 5; ++k)
        for (std::uint32_t j = 0; j < JointCount(k); ++j)
          if (d.vertices == VertexPacket(Variant(k), j))
            out.push_back(std::to_string(k) + "." + std::to_string(j) + "/" + std::to_string(d.control & 0xFFFF));
    }
    return out;
  }
  // The effect projection is built by the real SetupEffectProjection: a
  // projection made since the last look is recorded in order with the
  // stand-in calls, under the camera whose aspect x made its [0][0] (2 x
  // focal 100 / aspect), and the entry is cleared for the next look.
  void ProbeEffectProjection() {
    const float m00 = ReadF32(kEffectArena + 402720);
    if (m00 == 0.0f) return;
    const auto made_by = [m00](std::uint32_t camera) { return m00 == 200.0f / ReadF32(camera + 352); };
    calls.Insert({"SetupEffectProjection", {made_by(kCamera) ? kCamera : made_by(kSecond) ? kSecond : 0u}});
    WriteF32(kEffectArena + 402720, 0.0f);
  }
  Names Stubs() {
    ProbeEffectProjection();
    Names out;
    for (const std::string& n : calls.Names())
      if (n == "SetupEffectProjection" || n == "DrawNodeEffect") out.push_back(n);
    return out;
  }
  // The red of light slot 2 in each copy of the lighting block a slot sends
  // (both VU1 buffers each time), in order.
  static std::vector<float> LightTwoReds(const SlotContent& s) {
    std::vector<float> out;
    for (const test::VifCode& c : s.codes)
      if (c.word == 0x6C09800Cu && c.payload.size() == 36) out.push_back(std::bit_cast<float>(c.payload[24]));
    return out;
  }
  static std::vector<std::uint32_t> RefTags(const SlotContent& s) {
    std::vector<std::uint32_t> out;
    for (const test::WalkedTag& t : s.tags)
      if (t.id == 3) out.push_back(t.addr);
    return out;
  }
  static bool Hidden(std::uint32_t instance, std::uint32_t joint) {
    return (ReadU32(ReadU32(instance) + 4 * joint) & 1) != 0;
  }
  static bool GroupHidden(std::uint32_t instance, std::uint32_t joint) {
    return (ReadU32(ReadU32(instance) + 4 * joint) & 2) != 0;
  }

  std::optional<test::TerrainBuilder> terrain;
  std::uint32_t map = 0;
  test::CallRecorder calls;
};

TEST_F(OwnAircraft, CloseViewDrawsTheModelsLightsEffectsAndShadeInSlotEight) {
  SetMode(0x43);  // mode 3 with the near-model bit
  Player(24, 0x110, 2);  // no drop shadow here
  WriteU8(map + 244, 0x00);  // no shade overlay
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);

  // The node effects between the opaque and the translucent packet, in the
  // view's camera.
  EXPECT_EQ(Stubs(), (Names{"SetupEffectProjection", "DrawNodeEffect", "DrawNodeEffect", "SetupEffectProjection"}));
  // Light slot 2 in the lighting copies of slot 8: the shadow step's and
  // the model step's lighting packets (still black), then in each of the
  // opaque and translucent packets the own light (the model set's colour,
  // red 0x10 / 128) and black again; the block is left black.
  EXPECT_EQ(LightTwoReds(Slot(kMain, 8)),
            (std::vector<float>{0, 0, 0, 0, 0.125f, 0.125f, 0, 0, 0.125f, 0.125f, 0, 0}));
  EXPECT_EQ(ReadVector(kBlock + 144 + 32), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(calls.CallsOf("SetupEffectProjection").at(0).args, (Args{kCamera}));
  EXPECT_EQ(calls.CallsOf("SetupEffectProjection").at(1).args, (Args{kCamera}));
  // Node effects of variant 0 (joint 1) and variant 4 (joint 2), placed at
  // the unit.
  EXPECT_EQ(calls.CallsOf("DrawNodeEffect").at(0).args, (Args{kCamera, kDepth, kEffects + 0x100}));
  EXPECT_EQ(calls.CallsOf("DrawNodeEffect").at(1).args, (Args{kCamera, kDepth, kEffects + 0x140}));
  EXPECT_EQ(ReadVector(kEffects + 0x100), (std::array<float, 4>{100.0f, -500.0f, 2000.0f, 1.0f}));

  // Joints: variant 0 and variant 4, opaque first, then each translucent
  // joint in pass 2 and pass 1; the near-model bit sets byte 1. Of variant
  // 0's channel joints only channel 37 shows (weapon group 3, first light).
  EXPECT_EQ(Drawn(8), (Names{"0.0/256", "0.3/256", "4.0/256", "4.2/256", "0.1/257", "0.1/256", "4.1/257",
                             "4.1/256"}));
  const SlotContent eight = Slot(kMain, 8);
  const std::vector<JointDraw> joints = Joints(eight, VariantPackets());
  ASSERT_FALSE(joints.empty());
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{100.0f, -500.0f, 2000.0f}));
  EXPECT_TRUE(Slot(kMain, 14).writes.empty());

  // The prebuilt close-view packet, referenced with its own count.
  const std::vector<std::uint32_t> refs = RefTags(eight);
  EXPECT_EQ(refs, (std::vector<std::uint32_t>{0x299830u}));
  for (const test::WalkedTag& t : eight.tags)
    if (t.id == 3) EXPECT_EQ(t.qwc, 2u);

  // Register writes: packet A, packet B's three set-ups and blend, packet
  // C's two fixed alphas; no depth-write switch in mode 3.
  const RegisterWrites& w = eight.writes;
  const auto at = std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x08, 0x1FF001FFFull});
  ASSERT_NE(at, w.end());
  const RegisterWrites expected{{0x08, 0x1FF001FFFull}, {0x3B, 0},         {0x4D, kFrame2},  {0x19, kXyoffset2},
                                {0x41, kScissor2},      {0x4F, kZbuf2},    {0x15, 0x60},     {0x43, 0x58},
                                {0x09, 0},              {0x48, 0x50000},   {0x42, 0x44},     {0x14, 0x60},
                                {0x47, 0x5000D},        {0x08, 0},         {0x43, 0x58}};
  ASSERT_GE(static_cast<std::size_t>(w.end() - at), expected.size());
  EXPECT_EQ(RegisterWrites(at, at + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(Values(eight, 0x43),
            (std::vector<std::uint64_t>{0x58, 0x58, 0x68 | 0x21ull << 32, 0x68 | 0x43ull << 32}));
  EXPECT_EQ(Values(eight, 0x4F), (std::vector<std::uint64_t>{kZbuf2}));
  // Texture record 0 through VU1 twice (packets B and C, two buffers each).
  std::size_t tex2 = 0;
  for (const test::VifCode& c : eight.codes) tex2 += c.word == 0x6C01C01Cu;
  EXPECT_EQ(tex2, 4u);
  // Packet D closes the slot: cnt 0 with FLUSH.
  const test::WalkedTag& last = eight.tags[eight.tags.size() - 2];
  EXPECT_EQ(last.qwc, 0u);
  EXPECT_EQ(last.vif[1], 0x11000000u);

  // The carried weapon in slot 9, low-detail away from the chase view.
  std::set<std::uint32_t> weapon{VertexPacket(kWeapon, 0), VertexPacket(kWeapon + 76, 0)};
  const std::vector<JointDraw> weapons = Joints(Slot(kMain, 9), weapon);
  ASSERT_EQ(weapons.size(), 1u);
  EXPECT_EQ(weapons[0].vertices, VertexPacket(kWeapon + 76, 0));
}

TEST_F(OwnAircraft, ACockpitAttachedViewDrawsByRotationOnlyInTheSecondCamera) {
  SetMode(0x83);  // mode 3, cockpit-attached
  Player(24, 0x110, 2);
  WriteU8(map + 244, 0x00);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  // The model without the unit's position, its node effects in the second
  // camera (then the view's own camera back).
  const std::vector<JointDraw> joints = Joints(Slot(kMain, 8), VariantPackets());
  ASSERT_FALSE(joints.empty());
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  ProbeEffectProjection();
  const auto projections = calls.CallsOf("SetupEffectProjection");
  ASSERT_EQ(projections.size(), 2u);
  EXPECT_EQ(projections[0].args, (Args{kSecond}));
  EXPECT_EQ(projections[1].args, (Args{kCamera}));
  const auto effects = calls.CallsOf("DrawNodeEffect");
  ASSERT_FALSE(effects.empty());
  EXPECT_EQ(effects[0].args, (Args{kSecond, kDepth, kEffects + 0x100}));
  EXPECT_EQ(ReadVector(kEffects + 0x100), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(OwnAircraft, TheShadowStepsLightingUploadsTheBlocksTextureInTheViewsOwnCamera) {
  // A lighting block with a texture: the lighting packet after the shadow
  // step uploads it and sets up the additive pass with the scissor of the
  // view's own camera, also in a cockpit-attached view.
  constexpr std::uint64_t kSecondScissor = 0x00DF0000013F0000ull;
  WriteAd(kSecond + 432, kSecondScissor, 0x41);
  test::SyntheticTexture texture;
  texture.clut_base = 0x1234;
  test::WriteTextureData(kTextureData + 0x2000, texture);
  AttachModelTexture(kBlock, kTextureData + 0x2000, 0x2400, 0x3F00);
  Player(24, 0x110, 2);  // no drop shadow
  for (const std::uint8_t mode : {0x00, 0x80}) {
    SCOPED_TRACE(int{mode});
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    SetMode(mode);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    const SlotContent eight = Slot(kMain, 8);
    std::vector<std::uint64_t> bases;
    for (std::uint64_t v : Values(eight, 0x50)) bases.push_back(v >> 32 & 0x3FFF);
    EXPECT_EQ(bases, (std::vector<std::uint64_t>{0x2400, 0x3F00}));
    EXPECT_EQ(Values(eight, 0x41), (std::vector<std::uint64_t>{kScissor2}));
  }
}

TEST_F(OwnAircraft, TheModelStepsLightingUploadsTheBlocksTextureAndTheViewportAlphaIsCleared) {
  // Chase view: the model's slot 14 gets the lighting block's texture once,
  // with the model step's lighting, and the viewport's alpha filled with 0.
  test::SyntheticTexture texture;
  texture.clut_base = 0x1234;
  test::WriteTextureData(kTextureData + 0x2000, texture);
  AttachModelTexture(kBlock, kTextureData + 0x2000, 0x2400, 0x3F00);
  Player(24, 0x110, 2);
  SetMode(0x02);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  const SlotContent fourteen = Slot(kMain, 14);
  std::vector<std::uint64_t> bases;
  for (std::uint64_t v : Values(fourteen, 0x50)) bases.push_back(v >> 32 & 0x3FFF);
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{0x2400, 0x3F00}));
  EXPECT_EQ(Values(fourteen, 0x01), (std::vector<std::uint64_t>{0x3F80000000808080ull}));  // the fill's RGBAQ
}

TEST_F(OwnAircraft, NodeEffectsFollowBitZeroOfTheModelSetsFlags) {
  SetMode(0x03);
  Player(24, 0x110, 2);
  const struct {
    std::uint32_t flags;
    std::size_t effects;
  } cases[] = {{0, 2}, {1, 0}, {0xFFFFFFFE, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    calls.Clear();
    WriteU32(kSet + 64, c.flags);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    ProbeEffectProjection();
    EXPECT_EQ(calls.Count("DrawNodeEffect"), c.effects);
    EXPECT_EQ(calls.Count("SetupEffectProjection"), c.effects == 0 ? 0u : 2u);
  }
}

TEST_F(OwnAircraft, TheCarriedWeaponIsLowDetailOutsideTheChaseView) {
  // The aircraft within 2048 of the world's origin: the view alone picks
  // the weapon's level.
  WriteVector(kUnit, {100.0f, -500.0f, 1000.0f, 1.0f});
  Player(24, 0x110, 2);
  const std::uint32_t near = VertexPacket(kWeapon, 0), low = VertexPacket(kWeapon + 76, 0);
  for (const std::uint8_t mode : {0x02, 0x03}) {
    SCOPED_TRACE(int{mode});
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    SetMode(mode);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    const std::vector<JointDraw> weapons = Joints(Slot(kMain, 9), {near, low});
    ASSERT_EQ(weapons.size(), 1u);
    EXPECT_EQ(weapons[0].vertices, mode == 0x02 ? near : low);
  }
}

TEST_F(OwnAircraft, ChaseViewDrawsVariantsTwoAndOneWithTheSecondLightInSlotFourteen) {
  SetMode(0x02);
  Player(24, 0x110, 2);
  WriteU8(map + 244, 0x22);  // shade allowed (not in mode 2) and the second light
  WriteVector(kView + 48, {1.0f, 2.0f, -4.0f, 0.0f});
  WriteVector(0x404730, {0.6f, 0.0f, 0.8f, 0.0f});  // the second light's direction
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);

  EXPECT_EQ(Stubs(), (Names{"SetupEffectProjection", "DrawNodeEffect", "DrawNodeEffect", "SetupEffectProjection"}));
  // The second light shines along the game's light vector (the aircraft
  // is not turned).
  for (const test::VifCode& c : Slot(kMain, 14).codes)
    if (c.word == 0x6C09800Cu && c.payload.size() == 36 && std::bit_cast<float>(c.payload[24]) == 1.0f)
      EXPECT_EQ((std::array<float, 3>{std::bit_cast<float>(c.payload[2]), std::bit_cast<float>(c.payload[6]),
                                      std::bit_cast<float>(c.payload[10])}),
                (std::array<float, 3>{0.6f, 0.0f, 0.8f}));
  // Light slot 2 in slot 14: the model step's lighting, then per packet the
  // own light (black outside mode 3), the second light for the second model
  // (colour 0x10204080: red 0x80 / 128) and black again.
  EXPECT_EQ(LightTwoReds(Slot(kMain, 14)),
            (std::vector<float>{0, 0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0}));
  EXPECT_EQ(LightTwoReds(Slot(kMain, 8)).size(), 2u);  // the shadow step's lighting only

  // Mode 2 always sets byte 1 of the joints' control word.
  EXPECT_EQ(Drawn(14), (Names{"2.0/256", "2.2/256", "1.0/256", "1.2/256", "2.1/257", "2.1/256", "1.1/257",
                              "1.1/256"}));
  EXPECT_TRUE(Drawn(8).empty());
  const SlotContent fourteen = Slot(kMain, 14);
  const std::vector<std::uint32_t> refs = RefTags(fourteen);
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(refs.front(), 0x29B100u);
  EXPECT_EQ(std::count(refs.begin(), refs.end(), 0x29A940u), 0);  // never the shade overlay
  // The eye offset: 15 units against the view's offset vector.
  const std::vector<JointDraw> joints = Joints(fourteen, VariantPackets());
  ASSERT_FALSE(joints.empty());
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{85.0f, -530.0f, 2060.0f}));
  // Depth writes off around the translucent passes, then back on (after
  // the viewport alpha fill's own pair).
  const std::vector<std::uint64_t> zbuf1 = Values(fourteen, 0x4E);
  ASSERT_GE(zbuf1.size(), 2u);
  EXPECT_EQ(std::vector<std::uint64_t>(zbuf1.end() - 2, zbuf1.end()),
            (std::vector<std::uint64_t>{kZbuf1 | 1ull << 32, kZbuf1}));
  EXPECT_EQ(Values(fourteen, 0x4F), (std::vector<std::uint64_t>{kZbuf2, kZbuf2 | 1ull << 32, kZbuf2}));
  // The restore is a two-register list and the slot's last register write.
  ASSERT_GE(fourteen.writes.size(), 2u);
  EXPECT_EQ(RegisterWrites(fourteen.writes.end() - 2, fourteen.writes.end()),
            (RegisterWrites{{0x4E, kZbuf1}, {0x4F, kZbuf2}}));
  ASSERT_FALSE(fourteen.gif_loops.empty());
  EXPECT_EQ(fourteen.gif_loops.back(), 2u);
  // Texture record 1 for the second model, through VU1 and as state.
  std::vector<std::uint32_t> tex2;
  for (const test::VifCode& c : fourteen.codes)
    if (c.word == 0x6C01C01Cu && !c.payload.empty()) tex2.push_back(c.payload.at(0));
  EXPECT_EQ(tex2.size(), 8u);
  // The weapon is drawn near (far flag 0).
  const std::vector<JointDraw> weapons = Joints(Slot(kMain, 9), {VertexPacket(kWeapon, 0)});
  EXPECT_EQ(weapons.size(), 1u);
}

TEST_F(OwnAircraft, ChaseViewsSecondLightTurnsWithTheAircraft) {
  SetMode(0x02);
  Player(24, 0x110, 2);
  WriteU8(map + 244, 0x20);
  WriteVector(kUnit + 16, {0.25f, 1.25f, -0.5f, 0.0f});
  WriteVector(0x404730, {0.6f, 0.0f, 0.8f, 0.0f});
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  constexpr std::uint32_t kM = 0x1E0400, kLight = 0x1E0440;
  sce::MakeUnitMatrix(kM);
  RotateMatrixZXY(kM, kM, kUnit + 16);
  WriteVector(kLight, {0.6f, 0.0f, 0.8f, 0.0f});
  sce::TransformVector(kLight, kM, kLight);
  const std::array<float, 4> want = ReadVector(kLight);
  ASSERT_GT(std::fabs(want[1]), 0.1f);  // a turn that moves the light
  std::size_t seen = 0;
  for (const test::VifCode& c : Slot(kMain, 14).codes)
    if (c.word == 0x6C09800Cu && c.payload.size() == 36 && std::bit_cast<float>(c.payload[24]) == 1.0f) {
      ++seen;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::bit_cast<float>(c.payload[2 + 4 * k]), want[k], 1e-5) << k;
    }
  EXPECT_GT(seen, 0u);
}

TEST_F(OwnAircraft, ChaseViewsSecondModelUsesTheSecondTexture) {
  test::SyntheticTexture texture;
  texture.clut_base = 0x2345;
  test::WriteTextureData(kTextureData + 0x1000, texture);
  InitTextureRecord(kTextures + 40, kTextureData + 0x1000);
  SetMode(0x02);
  Player(24, 0x110, 2);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  // Record 1's registers, built apart; they differ from record 0's.
  constexpr std::uint32_t kScratch = 0x1E0A00;
  WriteVuTextureRegisterPacket(kScratch, kTextures);
  const std::uint64_t first_tex2 = ReadU64(kScratch + 16);
  WriteVuTextureRegisterPacket(kScratch, kTextures + 40);
  const std::uint64_t tex2 = ReadU64(kScratch + 16);
  WriteTextureStatePacket(kTextures + 40, kScratch + 0x100);
  const std::uint64_t tex0 = ReadU64(kScratch + 0x100 + 32);
  ASSERT_NE(first_tex2, tex2);
  const SlotContent fourteen = Slot(kMain, 14);
  std::size_t sent = 0;
  for (const test::VifCode& c : fourteen.codes)
    if (c.word == 0x6C01C01Cu && c.payload.size() >= 2)
      sent += (c.payload[0] | static_cast<std::uint64_t>(c.payload[1]) << 32) == tex2;
  EXPECT_EQ(sent, 4u);  // both VU1 buffers, in the opaque and the translucent packet
  const std::vector<std::uint64_t> tex0s = Values(fourteen, 0x06);
  EXPECT_EQ(std::count(tex0s.begin(), tex0s.end(), tex0), 1);  // the opaque packet's state
}

TEST_F(OwnAircraft, ChaseViewWithoutTheSecondLightKeepsTheOwnLightForTheSecondModel) {
  // Map flags without bit 5: no second light is set or sent.
  SetMode(0x02);
  Player(24, 0x110, 2);
  WriteU8(map + 244, 0xDF);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  EXPECT_EQ(LightTwoReds(Slot(kMain, 14)), (std::vector<float>(10, 0.0f)));
  EXPECT_EQ(Drawn(14).size(), 8u);
}

TEST_F(OwnAircraft, ATurnedAircraftIsDrawnTurnedAtItsPosition) {
  SetMode(0x03);
  Player(24, 0x110, 2);
  WriteU8(map + 244, 0x00);
  WriteVector(kUnit + 16, {0.25f, 1.25f, -0.5f, 0.0f});
  // Joint 1 (with variant 0's node effect) 10 units along the model's x.
  WriteF32(ReadU32(Variant(0) + 16) + 64 + 48, 10.0f);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  constexpr std::uint32_t kTurned = 0x1E0400, kUnitMatrix = 0x1E0440;
  WriteMatrix(kUnitMatrix, ToFloats(Identity()));
  RotateMatrixZXY(kTurned, kUnitMatrix, kUnit + 16);
  const std::array<float, 16> turned = ReadMatrix(kTurned);
  const std::vector<JointDraw> joints = Joints(Slot(kMain, 8), VariantPackets());
  ASSERT_FALSE(joints.empty());
  EXPECT_EQ(joints[0].rotation, turned);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(joints[0].screen[k], turned[k]) << k;
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{100.0f, -500.0f, 2000.0f}));
  // The node effect sits on joint 1, turned with the aircraft.
  const std::array<float, 4> effect = ReadVector(kEffects + 0x100);
  const std::array<float, 3> want{100.0f + 10.0f * turned[0], -500.0f + 10.0f * turned[1],
                                  2000.0f + 10.0f * turned[2]};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(effect[k], want[k], 1e-3) << k;
}

TEST_F(OwnAircraft, NodeEffectsStartAtJointZero) {
  // Variant 0 with its node effect on the root joint.
  MakeModel(0x100000, 0x0F2000, Variant(0), 2, {0, 255}, {0, 0}, {}, {false, true});
  SetMode(0x03);
  Player(24, 0x110, 2);
  WriteU8(kSet + 0x118, 4);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  const auto effects = calls.CallsOf("DrawNodeEffect");
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].args, (Args{kCamera, kDepth, kEffects + 0x100}));
  EXPECT_EQ(ReadVector(kEffects + 0x100), (std::array<float, 4>{100.0f, -500.0f, 2000.0f, 1.0f}));
}

TEST_F(OwnAircraft, ChaseViewFacingPicksTheHiddenNodeGroup) {
  struct Case {
    float yaw;
    bool hidden;  // the 0x10 group joint of variants 1 and 2
  };
  // Facing backwards (z < -0.5) hides group 0x10; forwards hides 0x20;
  // sideways hides none.
  const Case cases[] = {{0.0f, false}, {3.1415927f, true}, {1.5707964f, false}, {-1.5707964f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    SetMode(0x02);
    WriteF32(kView + 64 + 4, c.yaw);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    EXPECT_EQ(GroupHidden(Variant(2), 2), c.hidden);
    EXPECT_EQ(GroupHidden(Variant(1), 2), c.hidden);
  }
}

TEST_F(OwnAircraft, ChaseViewFacingExactlyHalfWayHidesNoGroup) {
  // Variant 1 with one joint of each hide group: joint 1 in 0x20, joint 2
  // in 0x10.
  MakeModel(0x104000, 0x0F2040, Variant(1), 3, {255, 255, 1}, {0, 0, 0}, {0, 0x20, 0x10}, {false, true, false});
  // Yaws whose facing z is exactly -0.5 and 0.5 by the game's own rotation.
  constexpr std::uint32_t kM = 0x1E0900, kV = 0x1E0940, kAngles = 0x1E0950;
  auto facing_z = [&](float yaw) {
    WriteVector(kAngles, {0.0f, yaw, 0.0f, 0.0f});
    sce::MakeUnitMatrix(kM);
    RotateMatrixZXY(kM, kM, kAngles);
    WriteVector(kV, {0.0f, 0.0f, 1.0f, 0.0f});
    sce::TransformVector(kV, kM, kV);
    return ReadF32(kV + 8);
  };
  // The nearest float yaw around `start` (either side) with that facing.
  auto yaw_of = [&](float z, float start) -> std::optional<float> {
    float up = start, down = start;
    for (int k = 0; k < 4096; ++k) {
      if (facing_z(up) == z) return up;
      if (facing_z(down) == z) return down;
      up = std::nextafter(up, 4.0f);
      down = std::nextafter(down, 0.0f);
    }
    return std::nullopt;
  };
  struct Case {
    float z, start;
    bool group10, group20;  // hidden
  };
  const Case cases[] = {
      {-0.5f, 2.0943954f, false, false},
      {-0.5f, 2.2f, true, false},  // just beyond: backwards
      {0.5f, 1.0471977f, false, false},
      {0.5f, 1.0f, false, true},   // just beyond: forwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " from " << c.start);
    float yaw = c.start;
    if (c.group10 == c.group20) {
      const std::optional<float> exact = yaw_of(c.z, c.start);
      ASSERT_TRUE(exact.has_value());
      yaw = *exact;
    }
    SetMode(0x02);
    WriteF32(kView + 64 + 4, yaw);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    EXPECT_EQ(GroupHidden(Variant(1), 2), c.group10);
    EXPECT_EQ(GroupHidden(Variant(1), 1), c.group20);
  }
}

TEST_F(OwnAircraft, PlayerOnesViewUsesItsOwnWeaponGroupAndLight) {
  // Player 1 flies a copy of player 0's aircraft, from its own blocks; its
  // unit and aircraft state are its own.
  constexpr std::uint32_t kUnit1 = 0x4C6800, kState1 = 0x4C7400;
  for (const std::uint32_t field : {0u, 8u, 20u, 24u, 48u, 52u, 68u})
    WriteU32(ReadU32(kSet + field) + 4, ReadU32(ReadU32(kSet + field)));
  WriteU32(kSet + 0x114, 2);  // player 1: no drop shadow
  WriteU8(kSet + 0x118 + 1, 5);
  WriteU32(0x2A1F74, kUnit1);
  WriteVector(kUnit1, {100.0f, -500.0f, 2000.0f, 1.0f});
  WriteU32(kUnit1 + 76, 0x20000000);
  WriteU32(kUnit1 + 68, kState1);
  WriteU8(kState + 370, 0);
  WriteU8(kState1 + 370, 2);
  WriteU32(0x410640, 0x4C5000);
  WriteU32(0x4106A0, kUnitTable);
  // Player 1's light: its own direction and colour (red 0x40 / 128).
  WriteVector(kSet + 96, {0.6f, 0.0f, 0.8f, 0.0f});
  WriteU32(kSet + 116, 0x80402040u);
  // Player 1's textures wait for their upload, player 0's do not.
  WriteU32(kSet + 0x130, 0x100);
  WriteU32(kSet + 0x134, 0x101);
  SetMode(0x03);
  WriteU8(kView + 6, 1);
  WriteU8(map + 244, 0x00);
  DrawViewModels(kView, kMain, kDepth);
  EXPECT_EQ(ReadU32(kSet + 0x134), 0x100u);
  EXPECT_EQ(ReadU32(kSet + 0x130), 0x100u);
  EXPECT_EQ(Values(Slot(kMain, 8), 0x50).size(), 4u);  // two images, two CLUTs
  // Player 1's variant count (5) brings in variant 4.
  const Names drawn = Drawn(8);
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const std::string& n) { return n.rfind("4.", 0) == 0; }));

  // Weapon group 2 from player 1's aircraft state: channels 62-65 show.
  std::vector<bool> hidden;
  for (std::uint32_t j = 4; j < 10; ++j) hidden.push_back(Hidden(Variant(0), j));
  EXPECT_EQ(hidden, (std::vector<bool>{true, true, true, true, false, false}));
  // Light slot 2 in the opaque and translucent packets: player 1's colour
  // and direction (row-wise: x, y, z words of light 2).
  std::vector<std::array<float, 4>> lit;
  for (const test::VifCode& c : Slot(kMain, 8).codes)
    if (c.word == 0x6C09800Cu && c.payload.size() == 36 && std::bit_cast<float>(c.payload[24]) != 0.0f)
      lit.push_back({std::bit_cast<float>(c.payload[2]), std::bit_cast<float>(c.payload[6]),
                     std::bit_cast<float>(c.payload[10]), std::bit_cast<float>(c.payload[24])});
  EXPECT_EQ(lit, (std::vector<std::array<float, 4>>(4, {0.6f, 0.0f, 0.8f, 0.5f})));

  // The chase view with the second light: player 1's second colour (red
  // 0x20 / 128) for variant 1, in both packets and both buffers.
  SetPacketPointer(kPackets);
  OtCreate(kMain, 16);
  WriteU32(kSet + 124, 0x10203020u);
  SetMode(0x02);
  WriteU8(map + 244, 0x20);
  DrawViewModels(kView, kMain, kDepth);
  const std::vector<float> reds = LightTwoReds(Slot(kMain, 14));
  EXPECT_EQ(std::count(reds.begin(), reds.end(), 0.25f), 4);
  EXPECT_EQ(std::count(reds.begin(), reds.end(), 1.0f), 0);  // never player 0's
}

TEST_F(OwnAircraft, WeaponGroupAndLightFlagPickTheVisibleJoints) {
  SetMode(0x03);
  Player(24, 0x110, 2);
  // Joints 2..9 of variant 0: channels 30, 37, 52, 57, 58, 61, 62, 65.
  struct Case {
    std::uint32_t group;
    std::uint8_t map_flags;
    std::vector<bool> hidden;
  };
  const Case cases[] = {
      {0, 0x00, {true, false, false, false, true, true, true, true}},
      {1, 0x20, {false, true, true, true, false, false, true, true}},
      {2, 0x00, {true, false, true, true, true, true, false, false}},
      {3, 0x20, {false, true, true, true, true, true, true, true}},
      // Only bit 5 selects the second light's joint.
      {1, 0x01, {true, false, true, true, false, false, true, true}},
      {2, 0xDF, {true, false, true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    WriteU8(map + 244, c.map_flags);
    DrawOwnAircraft(kSet, kView, kMain, c.group, kDepth);
    std::vector<bool> hidden;
    for (std::uint32_t j = 2; j < 10; ++j) hidden.push_back(Hidden(Variant(0), j));
    EXPECT_EQ(hidden, c.hidden);
  }
}

TEST_F(OwnAircraft, WeaponGroupsOwnChannels52To65Only) {
  // Joints 2..5 of variant 0 on channels 51, 52, 65 and 66: the weapon
  // groups show or hide the inner two and leave the outer two as they were.
  MakeModel(0x100000, 0x0F2000, Variant(0), 6, {255, 0}, {0, 0, 51, 52, 65, 66}, {}, {false, true});
  SetMode(0x03);
  Player(24, 0x110, 2);
  struct Case {
    std::uint32_t group;
    bool before;  // every joint hidden or shown before the draw
    std::vector<bool> hidden;
  };
  const Case cases[] = {
      {3, false, {false, true, true, false}},
      {0, true, {true, false, true, true}},
      {2, true, {true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::uint32_t flags = ReadU32(Variant(0));
    for (std::uint32_t j = 2; j < 6; ++j)
      WriteU32(flags + 4 * j, c.before ? ReadU32(flags + 4 * j) | 1 : ReadU32(flags + 4 * j) & ~1u);
    DrawOwnAircraft(kSet, kView, kMain, c.group, kDepth);
    std::vector<bool> hidden;
    for (std::uint32_t j = 2; j < 6; ++j) hidden.push_back(Hidden(Variant(0), j));
    EXPECT_EQ(hidden, c.hidden);
  }
}

TEST_F(OwnAircraft, FourVariantsLeaveTheFifthAlone) {
  SetMode(0x03);
  Player(24, 0x110, 2);
  WriteU8(kSet + 0x118, 4);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  EXPECT_EQ(Drawn(8), (Names{"0.0/0", "0.3/0", "0.1/1", "0.1/0"}));
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 1u);
  EXPECT_EQ(test::CountLogLines("has no joint arrays"), 0);
}

TEST_F(OwnAircraft, TheShadeOverlayNeedsTheAircraftInsideTheCloseView) {
  struct Case {
    const char* name;
    std::array<float, 4> position;
    std::uint8_t map_flags;
    std::uint32_t draw_flags;
    bool overlay;
  };
  const Case cases[] = {
      {"inside", {100.0f, -500.0f, 2000.0f, 1.0f}, 0x02, 2, true},
      // x 6400 projects to 6400 x 200 / 640 = 2000, the clip depth: on the
      // volume's side is still inside.
      {"on the right edge", {6400.0f, -500.0f, 2000.0f, 1.0f}, 0x02, 2, true},
      {"on the left edge", {-6400.0f, -500.0f, 2000.0f, 1.0f}, 0x02, 2, true},
      {"beside", {20000.0f, -500.0f, 2000.0f, 1.0f}, 0x02, 2, false},
      // y -3000 projects to -3000 x 200 / 448 = -1339: inside by the
      // view's full height.
      {"low", {100.0f, -3000.0f, 2000.0f, 1.0f}, 0x02, 2, true},
      {"below", {100.0f, -5000.0f, 2000.0f, 1.0f}, 0x02, 2, false},
      {"behind", {100.0f, -500.0f, -2000.0f, 1.0f}, 0x02, 2, false},
      {"not allowed", {100.0f, -500.0f, 2000.0f, 1.0f}, 0x00, 2, false},
      {"other flag bits", {100.0f, -500.0f, 2000.0f, 1.0f}, 0xFD, 2, false},
      {"switched off", {100.0f, -500.0f, 2000.0f, 1.0f}, 0x02, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    SetMode(0x03);
    WriteVector(kUnit, c.position);
    WriteU8(map + 244, c.map_flags);
    Player(24, 0x110, c.draw_flags);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    const std::vector<std::uint32_t> refs = RefTags(Slot(kMain, 8));
    EXPECT_EQ(std::count(refs.begin(), refs.end(), 0x29A940u), c.overlay ? 1 : 0);
    EXPECT_FALSE(Drawn(8).empty());  // the model itself always
    // The overlay calls variant 3's vertex packets, nothing else does.
    std::size_t fourth = 0;
    for (const test::WalkedTag& t : Slot(kMain, 8).tags)
      for (std::uint32_t j = 0; j < 3; ++j) fourth += t.id == 5 && t.addr == VertexPacket(Variant(3), j);
    EXPECT_EQ(fourth != 0, c.overlay);
    // Its shade in the map's strength (90).
    const std::vector<std::uint64_t> rgbaq = Values(Slot(kMain, 8), 0x01);
    EXPECT_EQ(std::count(rgbaq.begin(), rgbaq.end(), 0x3F800000805A5A5Aull), c.overlay ? 1 : 0);
    // Its buffers: the model at block 0x2500, the depth copy and mask at
    // 0x2A00, each read twice as a texture (the 16-bit copy and the pass
    // after it); the mask is drawn into three times (depth layout, colour,
    // its 16-bit view), the model twice (colour, its 16-bit view).
    std::map<std::uint64_t, int> read, drawn;
    for (const std::uint64_t v : Values(Slot(kMain, 8), 0x06)) ++read[v & 0x3FFF];
    for (const std::uint64_t v : Values(Slot(kMain, 8), 0x4C)) ++drawn[v & 0x1FF];
    EXPECT_EQ(read[0x2500], c.overlay ? 2 : 0);
    EXPECT_EQ(read[0x2A00], c.overlay ? 2 : 0);
    EXPECT_EQ(drawn[0x2500 / 32], c.overlay ? 2 : 0);
    EXPECT_EQ(drawn[0x2A00 / 32], c.overlay ? 3 : 0);
  }
}

TEST_F(OwnAircraft, TheCloseViewsShadeOverlayStandsAtTheUnitWhateverTheEyeOffset) {
  // The eye offset moves the chase view's model only: the close view's
  // overlay joints are placed at the unit, never 15 offsets away.
  SetMode(0x03);
  WriteVector(kView + 48, {1.0f, 2.0f, -4.0f, 0.0f});
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  const SlotContent eight = Slot(kMain, 8);
  const std::vector<std::uint32_t> refs = RefTags(eight);
  ASSERT_EQ(std::count(refs.begin(), refs.end(), 0x29A940u), 1);
  std::vector<std::uint32_t> words;
  for (const test::VifCode& c : eight.codes) words.insert(words.end(), c.payload.begin(), c.payload.end());
  const auto placed_at = [&](float x, float y, float z) {
    const std::uint32_t t[] = {Bits(x), Bits(y), Bits(z)};
    return std::search(words.begin(), words.end(), std::begin(t), std::end(t)) != words.end();
  };
  EXPECT_TRUE(placed_at(100.0f, -500.0f, 2000.0f));
  EXPECT_FALSE(placed_at(85.0f, -530.0f, 2060.0f));
}

// The shadow chain of slot 8, against the passes called by hand in the
// order the shadow needs them on a second table.
class ShadowChain : public OwnAircraft {
 protected:
  // Everything a slot sends, addresses of packet memory left out (and the
  // TEXFLUSH data, which the passes do not write).
  struct Sent {
    RegisterWrites writes;
    std::vector<std::uint32_t> codes, refs;
  };
  static Sent SentBy(std::uint32_t table, std::uint32_t slot) {
    const SlotContent s = Slot(table, slot);
    Sent out{s.writes, {}, RefTags(s)};
    for (auto& [reg, value] : out.writes)
      if (reg == 0x3F) value = 0;
    for (const test::VifCode& c : s.codes) {
      out.codes.push_back(c.word);
      out.codes.insert(out.codes.end(), c.payload.begin(), c.payload.end());
    }
    return out;
  }
  void Reference(bool hit, bool five, bool masked, bool mask_mesh) {
    constexpr std::uint32_t kM = 0x1E0800, kZ = 0x1E0840, kLight = 0x1E0850;
    sce::MakeUnitMatrix(kM);
    sce::RotateMatrixX(kM, kM, ReadF32(map + 136));
    sce::RotateMatrixY(kM, kM, ReadF32(map + 140));
    WriteVector(kZ, {0.0f, 0.0f, 1.0f, 0.0f});
    sce::TransformVector(kLight, kM, kZ);
    sce::NormalizeVector(kLight, kLight);
    DrawScreenAlphaPass(kOther, 8, 0);
    std::int32_t drawn = DrawModelDropShadow(kCollision, kCamera, kOther, 8, kUnit, kUnit + 16, kLight, masked);
    if (five) drawn |= DrawModelDropShadow(Variant(4), kCamera, kOther, 8, kUnit, kUnit + 16, kLight, masked);
    ASSERT_EQ(drawn != 0, hit);
    if (hit) {
      DownsampleAlphaToTarget(kOther, 8, 0, 512, 448, 0x2500);
      FillRenderTarget(kOther, 8, 0x2500, 256, 224, 0, 0x246, 0x80808080u);
      FillRenderTarget(kOther, 8, 0x2880, 512, 448, 0, 0x206, 0);
      BlendUpscaledTarget(kOther, 8, 0x2500, 256, 224, 0x2880, 42, 16, 0);
      BlendUpscaledTarget(kOther, 8, 0x2500, 256, 224, 0x2880, 43, 0, 24);
      BlendUpscaledTarget(kOther, 8, 0x2500, 256, 224, 0x2880, 43, 32, 24);
      const std::uint32_t start = BeginPacket();
      const std::uint32_t end = CopyRedGreenToBlueAlpha(start + 16, 0x2880, 0x2880, 512, 448);
      const std::uint32_t n = (end - start - 16) / 16;
      WriteWords(start, {0x10000000u | n, 0, 0, 0x50000000u | n});
      EndPacket(kOther, 8, end);
      if (masked) {
        FillRenderTarget(kOther, 8, 0, 512, 448, 0x00FFFFFF, 0x206, 0);
        if (mask_mesh) DrawAreaMaskMesh(terrain->DrawState(), kCamera, kOther);
      }
      DarkenFrameByTarget(kOther, 8, 0, 512, 448, 0x2880, 0x28808080u, masked ? 1 : 0);
    }
    BuildLightingPackets(kBlock, kCamera, kOther, 8, 1);
  }
};

TEST_F(ShadowChain, TheDropShadowIsBlurredAndDarkensTheFrameInOrder) {
  struct Case {
    const char* name;
    std::uint32_t variants;
    std::uint8_t context, mission;
    float y, pitch;
    bool hit, masked, mask_mesh;
    std::uint32_t draw_flags = 0;
  };
  // The area's mask mesh: the terrain draw state's first mesh, drawn in the
  // view's own camera.
  MakeModel(0x122000, 0x0F22C0, 0x0F3700);
  WriteU32(terrain->DrawState() + 0x7004, 0x0F3700);
  const Case cases[] = {
      {"five variants", 5, 0, 30, -500.0f, 1.0f, true, false, false},
      {"four variants, masked, low", 4, 2, 5, -500.0f, 1.0f, true, true, true},
      {"masked, near the ground", 4, 0, 70, -85.0f, 1.0f, true, true, false},
      {"masked, at -90", 4, 0, 70, -90.0f, 1.0f, true, true, false},
      {"light from below", 5, 0, 30, -500.0f, -1.0f, false, false, false},
      // Bit 0 of the draw flags switches the shade overlay off, not the
      // shadow.
      {"shade overlay switched off", 5, 0, 30, -500.0f, 1.0f, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    OtCreate(kOther, 16);
    SetMode(0x00);
    WriteU8(kSet + 0x118, static_cast<std::uint8_t>(c.variants));
    WriteU8(kMission, c.context);
    WriteU8(kMission + 39, c.mission);
    WriteF32(kUnit + 4, c.y);
    WriteVector(kUnit + 16, {0.1f, 0.7f, -0.2f, 0.0f});  // the shadow turns with the aircraft
    WriteF32(map + 136, c.pitch);
    Player(24, 0x110, c.draw_flags);
    Reference(c.hit, c.variants == 5, c.masked, c.mask_mesh);
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    const Sent got = SentBy(kMain, 8), want = SentBy(kOther, 8);
    EXPECT_EQ(got.writes, want.writes);
    EXPECT_EQ(got.codes, want.codes);
    EXPECT_EQ(got.refs, want.refs);
    EXPECT_EQ(std::count(got.refs.begin(), got.refs.end(), 0x298AD0u), c.hit ? (c.variants == 5 ? 2 : 1) : 0);
    // Mode 0 draws no model.
    ProbeEffectProjection();
    EXPECT_EQ(calls.Count("SetupEffectProjection"), 0u);
    EXPECT_EQ(std::count(got.refs.begin(), got.refs.end(), 0x299830u), 0);
  }
}

TEST_F(OwnAircraft, WithoutTheModelConditionsOnlyUploadsShadowAndLightingAreSent) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint32_t unit_flags, variants, texture_data;
  };
  const Case cases[] = {
      {"mode 0", 0x00, 0x20000000, kVariants, 0xDA7A},
      {"mode 1", 0x41, 0x20000000, kVariants, 0xDA7A},
      {"no model flag", 0x03, 0x10000000, kVariants, 0xDA7A},
      {"no variants", 0x03, 0x20000000, 0, 0xDA7A},
      {"no textures", 0x02, 0x20000000, kVariants, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    calls.Clear();
    SetMode(c.mode);
    WriteU32(kUnit + 76, c.unit_flags);
    Player(0, 0x138, c.variants);
    Player(48, 0x120, c.texture_data);
    Player(24, 0x110, 2);
    Player(68, 0x130, 0x101);  // upload the first two textures
    DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
    EXPECT_EQ(ReadU32(kSet + 0x130), 0x100u);  // bit 0 cleared, the rest kept
    const SlotContent eight = Slot(kMain, 8);
    // The two textures' images and CLUTs, then the lighting with its flag 1.
    std::vector<std::uint64_t> bases;
    for (std::uint64_t v : Values(eight, 0x50)) bases.push_back(v >> 32 & 0x3FFF);
    EXPECT_EQ(bases.size(), 4u);
    // Context 1 texture state for each, no TEX2 through VU1.
    EXPECT_EQ(Values(eight, 0x06).size(), 2u);
    EXPECT_TRUE(Values(eight, 0x07).empty());
    for (const test::VifCode& code : eight.codes)
      EXPECT_FALSE((code.command & 0x60) == 0x60 && code.UnpackAddress() == 1) << std::hex << code.word;
    EXPECT_TRUE(Stubs().empty());
    for (const std::uint32_t prebuilt : {0x299830u, 0x29B100u, 0x298AD0u, 0x29A940u}) {
      const std::vector<std::uint32_t> refs = RefTags(eight);
      EXPECT_EQ(std::count(refs.begin(), refs.end(), prebuilt), 0) << prebuilt;
    }
    EXPECT_TRUE(Slot(kMain, 14).writes.empty());
    EXPECT_TRUE(Slot(kMain, 9).writes.empty());
  }
}

TEST_F(OwnAircraft, ViewsOfOtherUnitsAndPlayersWithoutAShadowModelDrawNoOwnAircraft) {
  SetMode(0x03);
  Player(68, 0x130, 1);
  WriteU8(kView + 6, 2);
  WriteU32(0x2A1F78, kUnit);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  for (std::uint32_t slot = 0; slot < 16; ++slot) EXPECT_TRUE(Slot(kMain, slot).writes.empty()) << slot;
  EXPECT_EQ(test::CountLogLines("DrawOwnAircraft: view of unit 2"), 1);

  WriteU8(kView + 6, 0);
  Player(8, 0x100, 0);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  for (std::uint32_t slot = 0; slot < 16; ++slot) EXPECT_TRUE(Slot(kMain, slot).writes.empty()) << slot;
  EXPECT_EQ(ReadU32(kSet + 0x130), 1u);  // not even the uploads
  EXPECT_EQ(test::CountLogLines("player 0 has no collision model for its drop shadow"), 1);
  EXPECT_TRUE(Stubs().empty());

  // Player 1's own block entry decides, whatever player 0's holds.
  Player(8, 0x100, 0x01000000);
  WriteU32(kSet + 0x104, 0);
  WriteU8(kView + 6, 1);
  WriteU32(0x2A1F74, kUnit);
  DrawOwnAircraft(kSet, kView, kMain, 3, kDepth);
  for (std::uint32_t slot = 0; slot < 16; ++slot) EXPECT_TRUE(Slot(kMain, slot).writes.empty()) << slot;
}

TEST_F(OwnAircraft, ViewModelsDrawTheUnitsTheOwnAircraftAndTheMissionsExtraEffects) {
  constexpr std::uint32_t kHeader = 0x4C5000;
  WriteU32(0x410640, kHeader);
  WriteU32(0x4106A0, kUnitTable);
  WriteU32(kUnitTable, kUnitTable + 0x100);
  WriteU32(kHeader, 4);
  for (std::uint32_t i = 1; i < 4; ++i) WriteU32(0x2A1F70 + 4 * i, kUnit + 0x100 * i);
  SetMode(0x03);
  Player(24, 0x110, 2);
  WriteU8(kState + 370, 1);  // weapon group 1
  // The projectile texture waits for its upload (bit 1), other flags kept.
  WriteU32(kProj + 72, 0x82);
  test::WriteTextureData(kTextureData + 0x2000, {});
  InitTextureRecord(kProj + 16, kTextureData + 0x2000);

  struct Case {
    std::uint8_t mission;
    std::uint16_t step;
    std::uint32_t extra;  // units 1 and 2 have both flags and type 178
  };
  const Case cases[] = {{25, 10, 2}, {25, 11, 2}, {25, 12, 0}, {24, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mission " << int{c.mission} << " step " << c.step);
    calls.Clear();
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    WriteU8(kMission + 39, c.mission);
    WriteU16(kContext + 14, c.step);
    WriteU32(kUnit + 0x100 * 1 + 76, 0x11000000);  // player 1: qualifies too
    WriteU8(kUnit + 0x100 * 1 + 105, 178);
    WriteU32(kUnit + 0x100 * 2 + 76, 0x11000000);
    WriteU8(kUnit + 0x100 * 2 + 105, 178);
    WriteU32(kUnit + 0x100 * 3 + 76, 0x10000000);  // one flag only
    WriteU8(kUnit + 0x100 * 3 + 105, 178);
    DrawViewModels(kView, kMain, kDepth);
    const auto extra = calls.CallsOf("DrawSceneExtraEffects");
    ASSERT_EQ(extra.size(), c.extra);
    if (c.extra != 0) {
      EXPECT_EQ(extra[0].args, (Args{kCamera, kDepth, kUnit + 0x100, 500}));
      EXPECT_EQ(extra[1].args, (Args{kCamera, kDepth, kUnit + 0x200, 500}));
    }
  }
  // The projectile texture went up once, into slot 9, and its bit is clear.
  EXPECT_EQ(ReadU32(kProj + 72), 0x80u);
  // Units in slot 6, the own aircraft in slot 8 with weapon group 1.
  EXPECT_EQ(Values(Slot(kMain, 6), 0x47).front(), 0x5040Du);
  EXPECT_FALSE(Drawn(8).empty());
  EXPECT_TRUE(Hidden(Variant(0), 4));   // channel 52: group 0
  EXPECT_FALSE(Hidden(Variant(0), 6));  // channel 58: group 1

  // From unit 0 on, below the unit count; other flag bits do not matter.
  calls.Clear();
  SetPacketPointer(kPackets);
  OtCreate(kMain, 16);
  WriteU8(kMission + 39, 25);
  WriteU16(kContext + 14, 10);
  WriteU32(kUnit + 76, 0x31000001);
  WriteU8(kUnit + 105, 178);
  WriteU32(0x2A1F70 + 16, kUnit + 0x400);  // unit 4, past the count
  WriteU32(kUnit + 0x400 + 76, 0x11000000);
  WriteU8(kUnit + 0x400 + 105, 178);
  DrawViewModels(kView, kMain, kDepth);
  std::vector<std::uint32_t> extra_units;
  for (const auto& call : calls.CallsOf("DrawSceneExtraEffects")) extra_units.push_back(call.args.at(2));
  EXPECT_EQ(extra_units, (std::vector<std::uint32_t>{kUnit, kUnit + 0x100, kUnit + 0x200}));

  // A view of unit 2 draws the units, not the own aircraft (group 3).
  calls.Clear();
  SetPacketPointer(kPackets);
  OtCreate(kMain, 16);
  WriteU8(kView + 6, 2);
  DrawViewModels(kView, kMain, kDepth);
  EXPECT_EQ(Values(Slot(kMain, 6), 0x47).front(), 0x5040Du);
  EXPECT_TRUE(Slot(kMain, 8).writes.empty());
}

TEST_F(OwnAircraft, ViewModelsDrawTheUnitsInTheViewsCamera) {
  // Unit 2 with a one-level model in front of the camera: drawn in slot 6
  // through the view's first camera (identity), so placed at its position.
  constexpr std::uint32_t kHeader = 0x4C5000, kEntries = kUnitTable + 0x100, kVariant = kUnitTable + 0x200,
                          kInstance = 0x0F3800, kUnit2 = kUnit + 0x200;
  WriteU32(0x410640, kHeader);
  WriteU32(kHeader, 3);
  WriteU32(0x4106A0, kUnitTable);
  WriteU32(kUnitTable, kEntries);
  WriteU32(0x2A1F78, kUnit2);
  WriteU32(kUnit2 + 76, 0x20000000);
  WriteVector(kUnit2, {3.0f, -2.0f, 50.0f, 1.0f});
  WriteU32(kEntries + 48 + 4, 1);
  WriteU32(kEntries + 48 + 8, kVariant);
  const std::uint32_t vertices = MakeModel(0x124000, 0x0F2300, kInstance);
  WriteU32(kVariant + 0, kInstance);
  WriteU32(kVariant + 8, kTextureData + 0x2000);
  test::WriteTextureData(kTextureData + 0x2000, {});
  WriteU32(kVariant + 12, 7);
  WriteF32(kInstance + 64, 10.0f);
  WriteF32(map + 164, 1.0e6f);
  WriteF32(kCamera + 352, 640.0f);
  WriteF32(kCamera + 356, 100.0f);
  WriteF32(kCamera + 364, 1.0f);
  WriteF32(kView + 536, 100.0f);
  SetMode(0x00);
  DrawViewModels(kView, kMain, kDepth);
  const std::vector<JointDraw> joints = Joints(Slot(kMain, 6), {vertices});
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].vertices, vertices);
  EXPECT_EQ(Translation(joints[0].screen), (std::array<float, 3>{3.0f, -2.0f, 50.0f}));
}

TEST_F(OwnAircraft, ProjectileTextureUploadGoesToSlotNine) {
  WriteU32(0x410640, 0x4C5000);
  WriteU32(0x4106A0, kUnitTable);
  WriteU32(kProj + 72, 0x3);
  test::SyntheticTexture texture;
  texture.base = 0x1800;
  texture.clut_base = 0x1900;
  test::WriteTextureData(kTextureData + 0x2000, texture);
  InitTextureRecord(kProj + 16, kTextureData + 0x2000);
  SetMode(0x00);
  DrawViewModels(kView, kMain, kDepth);
  EXPECT_EQ(ReadU32(kProj + 72), 1u);  // bit 1 cleared, bit 0 kept
  std::vector<std::uint64_t> bases;
  for (std::uint64_t v : Values(Slot(kMain, 9), 0x50)) bases.push_back(v >> 32 & 0x3FFF);
  EXPECT_EQ(bases, (std::vector<std::uint64_t>{0x1800, 0x1900}));
  // Its state for context 1, straight to the GS.
  EXPECT_EQ(Values(Slot(kMain, 9), 0x06).size(), 1u);
  EXPECT_TRUE(Values(Slot(kMain, 9), 0x07).empty());
  for (const test::VifCode& code : Slot(kMain, 9).codes) EXPECT_FALSE(code.IsUnpack()) << std::hex << code.word;

  // Without bit 1 nothing goes up and the flags stay.
  for (const std::uint32_t flags : {0x0u, 0x81u}) {
    SCOPED_TRACE(flags);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 16);
    WriteU32(kProj + 72, flags);
    DrawViewModels(kView, kMain, kDepth);
    EXPECT_EQ(ReadU32(kProj + 72), flags);
    EXPECT_TRUE(Values(Slot(kMain, 9), 0x50).empty());
  }
}

class MaskedShadow : public ObjectsTest {};

TEST_F(MaskedShadow, MissionBytesAndTheFirstSeriesBits) {
  WriteU32(0x4104A4, 0x4C0000);
  struct Case {
    std::uint8_t context, mission;
    bool masked;
  };
  const Case cases[] = {
      {2, 5, true},   {4, 18, true},  {8, 0, true},    {14, 3, true},   {21, 3, true},   {3, 5, false},
      {22, 5, false}, {34, 5, true},  {2, 19, false},  {0, 61, true},   {0, 78, true},   {0, 60, false},
      {0, 79, false}, {2, 61, true},  {31, 18, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    WriteU8(0x4C0000, c.context);
    WriteU8(0x4C0000 + 39, c.mission);
    EXPECT_EQ(IsMaskedShadowMission(), c.masked) << int{c.context} << " " << int{c.mission};
  }
}

TEST_F(MaskedShadow, VuTextureRegisterPacketCarriesTex2ForBothBuffers) {
  constexpr std::uint32_t kRecord = 0x1E0000, kData = 0x0A0000, kPacket = 0x1E1000;
  struct Case {
    std::uint8_t psm;
    std::uint16_t clut_base;
    std::uint8_t clut_psm;
    std::uint64_t tex2;
  };
  const Case cases[] = {
      {0x14, 0x2345, 0x0A, 0x14ull << 20 | 0x2345ull << 37 | 0x0Aull << 51 | 1ull << 61},
      // Every bit set: each field keeps only its own width.
      {0xFF, 0xFFFF, 0xFF, 0x3Full << 20 | 0x3FFFull << 37 | 0xFull << 51 | 1ull << 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.psm} << " " << c.clut_base << " " << int{c.clut_psm});
    test::SyntheticTexture texture;
    texture.psm = 0x14;
    texture.clut_base = c.clut_base;
    test::WriteTextureData(kData, texture);
    InitTextureRecord(kRecord, kData);
    WriteU8(ReadU32(kRecord + 4) + 3, c.psm);  // the image's pixel format
    WriteU8(ReadU32(kRecord + 8) + 3, c.clut_psm);  // the CLUT's pixel format
    Memory().Fill(kPacket + 96, 0xA5, 48);
    EXPECT_EQ(WriteVuTextureRegisterPacket(kPacket, kRecord), kPacket + 96);
    EXPECT_EQ(ReadWords(kPacket + 96, 12), std::vector<std::uint32_t>(12, 0xA5A5A5A5u));  // two copies only
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
      const std::uint32_t at = kPacket + 48 * copy;
      EXPECT_EQ(ReadWords(at, 4), (std::vector<std::uint32_t>{0x10000001, 0, 0, 0x6C01C01C}));
      EXPECT_EQ(ReadU64(at + 16), c.tex2);
      EXPECT_EQ(ReadU64(at + 24), 0x16u);
      EXPECT_EQ(ReadWords(at + 32, 4), (std::vector<std::uint32_t>{0x10000000, 0, 0, 0x14000000}));
    }
  }
}

}  // namespace
}  // namespace own_aircraft_test
}  // namespace tavo::game
