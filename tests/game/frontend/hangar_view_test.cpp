// The hangar's 3D view over synthetic archives, aux records and constants:
// creation, the file-load requests of its loading states, the models built
// one step per frame, what it draws into slots 0..4 by view state and part
// mask, the floor light grid's sprites against values worked out by hand,
// the shine matrix, the lights and the page's selection taken into the view.
#include "frontend/hangar_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.h"
#include "dma_walker.h"
#include "framework/maths.h"
#include "framework/menu_page.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "menu_page_guest.h"
#include "synthetic_font.h"
#include "model_data_builder.h"
#include "ps2_float.h"
#include "texture_data_builder.h"
#include "vu0_math.h"
#include "world/models/display_models.h"
#include "world/models/lighting_block.h"
#include "world/models/model_channels.h"

namespace tavo::game {
namespace hangar_view_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kFiles = 0x1000000;  // the synthetic archives
constexpr std::uint32_t kScratch = 0x1F00000;

// A one-joint model with a mesh of one batch.
std::vector<std::uint8_t> ModelBytes() {
  test::SyntheticModel recipe;
  recipe.version = 191;
  test::SyntheticNode node;
  test::MeshBatch batch;
  for (int v = 0; v < 3; ++v) {
    test::MeshVertex vertex;
    vertex.position = {static_cast<float>(v), 1.0f, 2.0f, 1.0f};
    batch.vertices.push_back(vertex);
  }
  node.mesh.push_back(batch);
  // Joints driven by the channels the aircraft's animation sets.
  test::SyntheticNode child = node;
  node.channel = 31;
  child.channel = 19;
  node.children = {1};
  recipe.nodes = {node, child};
  return test::BuildModelData(recipe).bytes;
}

std::vector<std::uint8_t> TextureBytes(std::uint32_t first_word) {
  test::SyntheticTexture texture;
  texture.first_word = first_word;
  return test::BuildTextureData(texture);
}

class HangarView : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::MarkLog();
    test::WriteCameraRotationTables(0x1E00000);
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .arena_size = 0x200000, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);  // fade curve and step
    WriteF32(0x410124, 1.0f / 60);
    WriteF32(0x410164, 853.0f);  // 16:9 view width
    WriteF32(0x410168, 65535.0f);
    WriteF32(0x410170, 0.5f);  // light pitches
    WriteF32(0x410174, -0.25f);
    WriteF32(0x4101B4, -300.0f);  // the eye's starting height
    // Aircraft aux records (8 bytes from 0x2A1E48): part count, part kinds.
    for (std::uint32_t n = 0; n < 22; ++n) WriteU32(0x2A1E48 + 8 * n, 2);
    for (std::uint32_t n = 0; n < 22; ++n) WriteU32(0x2A1E4C + 8 * n, 0x0B0A);
    // Part positions (x, z).
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteF32(0x39D870 + 8 * i, 100.0f * (i + 1));
      WriteF32(0x39D874 + 8 * i, -50.0f * (i + 1));
    }
  }

  // The view's files as the queue would have left them: every sub-file
  // pointer set, the queue done.
  static void FinishLoads(std::uint32_t view) {
    const std::uint32_t queue = view + 16;
    WriteU16(queue + 0, ReadU16(queue + 2));
    WriteU16(queue + 6, 0);
  }
  // Writes the hangar archive's sub-files and points the view at them.
  static void WriteHangarFiles(std::uint32_t view) {
    const std::vector<std::uint8_t> model = ModelBytes();
    WriteU32(view + 544, 0);  // no message file
    test::WriteArchive(kFiles + 0x00000, {model, TextureBytes(0xA0)});
    test::WriteArchive(kFiles + 0x10000, {model, TextureBytes(0xB0)});
    test::WriteTextureData(kFiles + 0x20000, {});
    WriteU32(kFiles + 0x30000, 0x60000000);  // the light-sprite chain: a bare return
    WriteU32(view + 548, kFiles + 0x00000);
    WriteU32(view + 552, kFiles + 0x10000);
    WriteU32(view + 556, kFiles + 0x20000);
    WriteU32(view + 560, kFiles + 0x30000);
  }
  // The aircraft's and its parts' archives.
  static void WriteAircraftFiles(std::uint32_t view, std::uint32_t parts) {
    const std::vector<std::uint8_t> model = ModelBytes();
    aircraft_entries_ = test::WriteArchive(
        kFiles + 0x40000, {model, TextureBytes(0xC0), TextureBytes(0xC1), TextureBytes(0xC2)});
    test::WriteArchive(kFiles + 0x50000, {model, TextureBytes(0xD0)});
    WriteU32(view + 564, kFiles + 0x40000);
    WriteU32(view + 568, kFiles + 0x50000);
    for (std::uint32_t i = 0; i < parts; ++i) {
      test::WriteArchive(kFiles + 0x60000 + 0x20000 * i, {model, TextureBytes(0xE0 + i)});
      test::WriteArchive(kFiles + 0x70000 + 0x20000 * i, {model, TextureBytes(0xF0 + i)});
      WriteU32(view + 572 + 8 * i, kFiles + 0x60000 + 0x20000 * i);
      WriteU32(view + 576 + 8 * i, kFiles + 0x70000 + 0x20000 * i);
    }
  }
  // A view of aircraft 7 taken through its loading to the shown state.
  static std::uint32_t ShownView(std::uint32_t parts = 2) {
    WriteU32(0x2A1E48 + 8 * 7, parts);
    const std::uint32_t view = CreateHangarView(7, 1);
    UpdateHangarView(view);  // queues the hangar archive
    WriteHangarFiles(view);
    FinishLoads(view);
    UpdateHangarView(view);  // builds the hangar, queues the aircraft
    WriteAircraftFiles(view, parts);
    FinishLoads(view);
    for (int frame = 0; frame < 5; ++frame) UpdateHangarView(view);
    EXPECT_EQ(ReadU32(view + 2432), 2u);
    return view;
  }

  // The view's camera record (+624) for the light grid's tests: an identity
  // view matrix with w = 2, the screen centre (2048, 2048) with a 640 x 448
  // viewport, the axis scales 1 and 0.5 and the given projection scale.
  static void SetGridCamera(std::uint32_t view, float projection) {
    const std::uint32_t camera = view + 624;
    Memory().Fill(camera + 224, 0, 64);
    WriteF32(camera + 224 + 0, 1.0f);
    WriteF32(camera + 224 + 20, 1.0f);
    WriteF32(camera + 224 + 40, 1.0f);
    WriteF32(camera + 224 + 60, 2.0f);
    WriteF32(camera + 376, 2048.0f);
    WriteF32(camera + 380, 2048.0f);
    WriteU16(camera + 396, 640);
    WriteU16(camera + 398, 448);
    WriteF32(camera + 384, 1.0f);
    WriteF32(camera + 388, 0.5f);
    WriteF32(camera + 360, projection);
  }

  // The light grid's sprites: the register-list tags that set PRIM 0x356
  // before each one (a sprite clipped to nothing still has its tag).
  static std::size_t SpriteTags(const test::DmaWalk& walk) {
    std::size_t tags = 0;
    for (const test::GifRecord& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kRegister && r.reg == 0x00 && r.value == 0x356) ++tags;
    return tags;
  }

  // The file-load request i of the view's queue: file, sub-file count, list.
  struct Request {
    std::uint32_t file, count, list;
    bool operator==(const Request&) const = default;
  };
  static Request RequestAt(std::uint32_t view, std::uint32_t i) {
    const std::uint32_t entry = view + 16 + 16 + 16 * i;
    return {ReadU16(entry), ReadU16(entry + 2), ReadU32(entry + 12)};
  }

  static std::vector<std::uint32_t> aircraft_entries_;
};
std::vector<std::uint32_t> HangarView::aircraft_entries_;

// Creation: the display set-up, the view's record and its camera; aircraft
// numbers outside 1..21 become 2, colours of 3 or more colour 0.
TEST_F(HangarView, CreatingSetsUpTheDisplayAndTheRecord) {
  const struct {
    std::uint32_t aircraft, colour;
    bool wide;
    std::uint32_t shown, shown_colour;
    float view_width;
  } cases[] = {{7, 1, false, 7, 1, 640.0f}, {21, 2, true, 21, 2, 853.0f}, {1, 0, false, 1, 0, 640.0f},
               {0, 3, false, 2, 0, 640.0f}, {22, 0xFFFFFFFF, true, 2, 0, 853.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aircraft);
    WriteU32(0x41178C, 0);
    WriteU32(kContext + 0, c.wide ? 0x10000 : 0);
    WriteU16(kBackground + 48, 7);
    WriteU16(kBackground + 50, 7);
    Memory().Fill(kArena, 0xEE, 2512);
    Memory().Fill(kBackground - 64, 0xEE, 64);
    const std::uint32_t view = CreateHangarView(c.aircraft, c.colour);
    ASSERT_EQ(view, kArena);
    EXPECT_EQ(ReadBytes(kBackground - 64, 64), std::vector<std::uint8_t>(64, 0xEE))
        << "only the menu background's own fields";
    EXPECT_EQ(ReadU32(0x41178C), 2512u);
    EXPECT_EQ(ReadU32(kContext + 120), 0x80101010u);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU16(kBackground + 48), 1) << "shown again by the view's set-up";
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU32(kBackground), 1u) << "the menu fades in";
    EXPECT_EQ(ReadF32(kBackground + 8), 0.5f);
    EXPECT_EQ(ReadU32(view + 608), 0u);
    EXPECT_EQ(ReadF32(view + 620), 0.0f) << "the view starts black";
    EXPECT_EQ(ReadU32(view + 2428), 0u);
    EXPECT_EQ(ReadU32(view + 2432), 0u);
    EXPECT_EQ(ReadU32(view + 2436), c.shown);
    EXPECT_EQ(ReadU32(view + 2440), c.shown_colour);
    EXPECT_EQ(ReadU32(view + 2444), 0x2A1E48 + 8 * c.shown);
    EXPECT_EQ(ReadU32(view + 2448), 2u);
    EXPECT_EQ(ReadU32(view + 2468), 0x80000000u);
    EXPECT_EQ(ReadU16(view + 2476), 0xFFFF);
    EXPECT_EQ(ReadU16(view + 2478), 0xFFFF);
    EXPECT_EQ(ReadU32(view + 2484), 0u);
    EXPECT_EQ(ReadU32(view + 2488), 0u);
    EXPECT_EQ(ReadBytes(view + 544, 64), std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(ReadF32(view + 1184), 32768.0f);
    EXPECT_EQ(ReadF32(view + 1188), 255.0f);
    EXPECT_EQ(ReadF32(view + 1192), 0.0f);
    // Look-at: eye (0, [0x4101B4], 1600), target (0, -160, 240), fov 920.
    EXPECT_EQ(ReadF32(view + 1072 + 4), -300.0f);
    EXPECT_EQ(ReadF32(view + 1072 + 8), 1600.0f);
    EXPECT_EQ(ReadF32(view + 1072 + 20), -160.0f);
    EXPECT_EQ(ReadF32(view + 1072 + 24), 240.0f);
    EXPECT_EQ(ReadF32(view + 1072 + 32), 920.0f);
    // Camera: the view width by the 16:9 flag, projection 920, viewport of the draw buffer.
    EXPECT_EQ(ReadF32(view + 624 + 352), c.view_width);
    EXPECT_EQ(ReadF32(view + 624 + 360), 920.0f);
    EXPECT_EQ(ReadU16(view + 624 + 396), 640);
    EXPECT_EQ(ReadU16(view + 624 + 398), 448);
    EXPECT_EQ(ReadF32(view + 624 + 404), 65535.0f);
    EXPECT_EQ(ReadU16(view + 624 + 392), 0);
    EXPECT_EQ(ReadF32(view + 624 + 376), 2048.0f) << "the viewport's centre";
    EXPECT_EQ(ReadF32(view + 624 + 380), 2048.0f);
    // Lights: two set from angles, the third off; the ambient colour.
    EXPECT_EQ(ReadU32(view + 1120), 0x80707070u);
    EXPECT_EQ(ReadU32(view + 1124), 0x80282828u);
    EXPECT_EQ(ReadU32(view + 1128), 0u);
    EXPECT_EQ(ReadU32(view + 1132), 0x80101210u);
    // Directions (0, sin p, -cos p) of the pitches 0.5 and -0.25.
    EXPECT_NEAR(ReadF32(view + 1136 + 0), 0.0f, 1e-6);
    EXPECT_NEAR(ReadF32(view + 1136 + 4), 0.47942554f, 1e-5);
    EXPECT_NEAR(ReadF32(view + 1136 + 8), -0.87758256f, 1e-5);
    EXPECT_NEAR(ReadF32(view + 1152 + 4), -0.24740396f, 1e-5);
    EXPECT_NEAR(ReadF32(view + 1152 + 8), -0.96891242f, 1e-5);
    EXPECT_EQ(ReadF32(view + 1168 + 8), 0.0f) << "light 2 keeps the cleared direction";
    EXPECT_EQ(ReadF32(view + 1168 + 12), 1.0f);
  }
}

// A light from angles points along -z turned about X by the pitch, then
// about Y by the yaw: (-cos p sin y, sin p, -cos p cos y). Lights are taken
// into a lighting block as they are, or turned by a matrix (the Y mirror of
// the reflections negates their y); lights of colour 0 are left out.
TEST_F(HangarView, LightsFromAnglesAndIntoLightingBlocks) {
  const std::uint32_t set = kScratch, block = kScratch + 0x100, mirror = kScratch + 0x200;
  Memory().Fill(set, 0xEE, 64);
  InitLightSet(set, 0x80402010u);
  EXPECT_EQ(ReadU32(set + 12), 0x80402010u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadU32(set + 4 * i), 0u);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ReadF32(set + 16 + 16 * i + 4 * k), 0.0f);
    EXPECT_EQ(ReadF32(set + 16 + 16 * i + 12), 1.0f);
  }
  SetLightFromAngles(0.0f, 0.0f, set, 0, 0x80808080u);
  EXPECT_EQ(ReadF32(set + 16), 0.0f);
  EXPECT_EQ(ReadF32(set + 20), 0.0f);
  EXPECT_EQ(ReadF32(set + 24), -1.0f);
  SetLightFromAngles(0.5235988f, 1.5707964f, set, 2, 0x80404040u);
  EXPECT_NEAR(ReadF32(set + 48), -0.8660254f, 1e-5);
  EXPECT_NEAR(ReadF32(set + 52), 0.5f, 1e-5);
  EXPECT_NEAR(ReadF32(set + 56), 0.0f, 1e-5);
  SetLightFromAngles(1.0f, 1.0f, set, 3, 0x80FFFFFFu);  // no slot 3: nothing written
  EXPECT_EQ(ReadU32(set + 64), 0u);

  // Light 1 is off but has a direction: neither reaches the block. Slot 3
  // of the block is no light of the set.
  WriteF32(set + 32, 0.25f);
  WriteF32(set + 36, 0.5f);
  WriteF32(set + 40, 0.75f);
  const auto untouched = [&](const std::vector<std::uint8_t>& fresh) {
    for (std::uint32_t row = 0; row < 4; ++row) {
      for (const std::uint32_t k : {1u, 3u}) {
        const std::uint32_t at = 80 + 16 * row + 4 * k;
        EXPECT_EQ(ReadBytes(block + at, 4), std::vector<std::uint8_t>(fresh.begin() + at, fresh.begin() + at + 4))
            << "row " << row << " light " << k;
      }
    }
    EXPECT_EQ(ReadBytes(block + 192, 16), std::vector<std::uint8_t>(fresh.begin() + 192, fresh.begin() + 208));
  };

  InitLightingBlock(block);
  const std::vector<std::uint8_t> fresh = ReadBytes(block, 256);
  ApplyLightSet(block, set);
  // Directions are the block's rows x, y, z, w at +80.. (word k light k), colours at +144 + 16k.
  EXPECT_EQ(ReadF32(block + 80 + 4 * 2), ReadF32(set + 48));
  EXPECT_EQ(ReadF32(block + 96 + 4 * 2), ReadF32(set + 52));
  EXPECT_EQ(ReadF32(block + 144), 1.0f) << "light 0's colour 0x80";
  EXPECT_EQ(ReadF32(block + 144 + 16), 0.0f) << "light 1 is off";
  EXPECT_EQ(ReadF32(block + 144 + 32), 0.5f) << "light 2's colour 0x40";
  EXPECT_EQ(ReadF32(block + 208), 0.125f) << "the ambient colour's 0x10";
  untouched(fresh);

  sce::MakeUnitMatrix(mirror);
  WriteF32(mirror + 20, -1.0f);
  InitLightingBlock(block);
  ApplyLightSetTransformed(block, set, mirror);
  EXPECT_EQ(ReadF32(block + 80 + 4 * 2), ReadF32(set + 48));
  EXPECT_EQ(ReadF32(block + 96 + 4 * 2), -ReadF32(set + 52)) << "mirrored in y";
  EXPECT_EQ(ReadF32(block + 112 + 4 * 2), ReadF32(set + 56));
  EXPECT_EQ(ReadF32(block + 112), -1.0f);
  EXPECT_EQ(ReadF32(block + 144 + 16), 0.0f) << "light 1 is off";
  EXPECT_EQ(ReadF32(block + 144 + 32), 0.5f) << "light 2's colour 0x40";
  untouched(fresh);
}

// Loading: the hangar archive (205, five sub-files from +544), then the
// aircraft's archive (205 + aircraft number, two sub-files at +564; 206 for
// a number outside 1..21) and one archive per part (228 + part kind, 228 for
// kinds of 35 or more; two sub-files at +572 + 8i). The aux record's part
// count is bounded to the four parts the record holds. An aircraft change
// gives the old aircraft's memory back to the arena mark.
TEST_F(HangarView, LoadingRequestsTheHangarTheAircraftAndItsParts) {
  WriteU32(0x2A1E48 + 8 * 7, 6);
  WriteU32(0x2A1E4C + 8 * 7, 0x22FF2303u);  // kinds 3, 35, 255, 34
  const std::uint32_t view = CreateHangarView(7, 0);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 2432), 1u);
  EXPECT_EQ(ReadU16(view + 18), 1) << "one request";
  EXPECT_EQ(RequestAt(view, 0), (Request{205, 5, view + 544}));
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 2432), 1u) << "still waiting for the archive";

  WriteHangarFiles(view);
  FinishLoads(view);
  Memory().Fill(view + 2392, 0xEE, 36);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 2432), 5u);
  EXPECT_EQ(ReadU16(view + 2392 + 14), 0xFFFF) << "the help box is set up with the hangar";
  EXPECT_EQ(ReadU32(view + 2392 + 8), 0u);
  const std::uint32_t mark = ReadU32(0x41178C);
  EXPECT_EQ(ReadU16(view + 18), 6) << "the aircraft and four parts";
  EXPECT_EQ(RequestAt(view, 1), (Request{212, 2, view + 564}));
  EXPECT_EQ(RequestAt(view, 2), (Request{231, 2, view + 572}));
  EXPECT_EQ(RequestAt(view, 3), (Request{228, 2, view + 580}));
  EXPECT_EQ(RequestAt(view, 4), (Request{228, 2, view + 588}));
  EXPECT_EQ(RequestAt(view, 5), (Request{262, 2, view + 596}));
  EXPECT_EQ(ReadU32(view + 2448), 6u);
  EXPECT_EQ(ReadU32(view + 2452), 4u);
  EXPECT_EQ(test::CountLogLinesEver("hangar aircraft 7 has 6 parts: the view holds 4"), 1);

  // The aircraft loads; the models are built; the page asks for aircraft 30.
  WriteAircraftFiles(view, 4);
  FinishLoads(view);
  for (int frame = 0; frame < 5; ++frame) UpdateHangarView(view);
  ASSERT_EQ(ReadU32(view + 2432), 2u);
  EXPECT_GT(ReadU32(0x41178C), mark) << "the models took arena memory";
  EXPECT_EQ(ReadU32(view + 2452), 4u);
  WriteU16(view + 2476, 0x1234);
  RequestViewAircraft(view, 30, 0);
  EXPECT_EQ(ReadU32(view + 2432), 4u);
  WriteU32(0x2A1E48, 1);  // the aux record the stand-in gives aircraft 22 and above
  WriteU32(0x2A1E4C, 40);
  const std::uint16_t before = ReadU16(view + 18);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 2432), 5u);
  EXPECT_EQ(ReadU32(0x41178C), mark) << "back to the mark";
  EXPECT_EQ(ReadU16(view + 2476), 0xFFFF) << "the part mask after an aircraft change";
  EXPECT_EQ(RequestAt(view, before), (Request{206, 2, view + 564}));
  EXPECT_EQ(RequestAt(view, before + 1u), (Request{228, 2, view + 572}));
  EXPECT_EQ(ReadU16(view + 18), before + 2);
}

// The aircraft's archive is file 205 + its number for the numbers 1..21,
// file 206 for any other.
TEST_F(HangarView, TheAircraftsArchiveByItsNumber) {
  const std::uint32_t view = CreateHangarView(7, 0);
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{1, 206}, {2, 207}, {21, 226}, {0, 206}, {22, 206}, {-1, 206}};
  for (const auto& [number, file] : cases) {
    ClearFileLoadQueue(view + 16);
    WriteU32(view + 2436, static_cast<std::uint32_t>(number));
    QueueAircraftFiles(view);
    EXPECT_EQ(ReadU16(view + 18), 1) << number;
    EXPECT_EQ(RequestAt(view, 0), (Request{file, 2, view + 564})) << number;
  }
}

// What the loaded hangar archive sets up: its message file becomes the
// game's message table (the hangar's help texts); hangar models A and B
// stand at the origin unturned; lighting blocks A and C hold the view's
// lights (light 0 of pitch 0.5 and colour 0x70, light 1 of colour 0x28,
// light 2 off, the ambient colour 0x80101210), B the same mirrored in y;
// block C alone takes the shine texture, placed at GS block 0x3400 with
// its CLUT at 0x3F08.
TEST_F(HangarView, TheLoadedHangarArchiveSetsUpTextsModelsAndLights) {
  const std::uint32_t view = CreateHangarView(7, 0);
  UpdateHangarView(view);
  WriteHangarFiles(view);
  const std::uint32_t messages = kFiles + 0x38000;
  test::WriteMessageFile(messages, "msg1", {{0x21, 0xFFFF}, {0x22, 0x23, 0xFFFF}, {0x24, 0xFFFF}});
  WriteU32(view + 544, messages);
  FinishLoads(view);
  UpdateHangarView(view);
  ASSERT_EQ(ReadU32(view + 2432), 5u);
  EXPECT_EQ(GetMessageCount(), 3u);
  EXPECT_EQ(GetMessageGlyph(1, 1), 0x23u);

  sce::MakeUnitMatrix(kScratch);
  for (const std::uint32_t model : {view + 1200, view + 1408}) {
    EXPECT_EQ(ReadBytes(model + 16, 64), ReadBytes(kScratch, 64)) << "world of " << model - view;
    EXPECT_EQ(ReadBytes(model + 80, 64), ReadBytes(kScratch, 64)) << "rotation of " << model - view;
  }

  const std::uint32_t set = view + 1120;
  ASSERT_NE(ReadF32(set + 20), 0.0f);
  for (const std::uint32_t block : {view + 1616, view + 1872, view + 2128}) {
    SCOPED_TRACE(block - view);
    const float y_sign = block == view + 1872 ? -1.0f : 1.0f;
    for (std::uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(ReadF32(block + 80 + 4 * k), ReadF32(set + 16 + 16 * k));
      EXPECT_EQ(ReadF32(block + 96 + 4 * k), y_sign * ReadF32(set + 20 + 16 * k));
      EXPECT_EQ(ReadF32(block + 112 + 4 * k), ReadF32(set + 24 + 16 * k));
    }
    EXPECT_EQ(ReadF32(block + 144), 0.875f);
    EXPECT_EQ(ReadF32(block + 160), 0.3125f);
    EXPECT_EQ(ReadF32(block + 176), 0.0f);
    EXPECT_EQ(ReadF32(block + 208), 0.125f);
    EXPECT_EQ(ReadF32(block + 212), 0.140625f);
  }

  EXPECT_EQ(ReadU32(view + 1616 + 64), 0u);
  EXPECT_EQ(ReadU32(view + 1872 + 64), 0u);
  const std::uint32_t shine = ReadU32(view + 2128 + 64);
  ASSERT_NE(shine, 0u);
  EXPECT_EQ(ReadU32(shine), kFiles + 0x20000);
  EXPECT_EQ(ReadU16(kFiles + 0x20000 + 16), 0x3400);
  ASSERT_NE(ReadU32(shine + 8), 0u);
  EXPECT_EQ(ReadU16(ReadU32(shine + 8)), 0x3F08);
}

// The parts' archives are queued for the aux record's part count, bounded
// to the four parts the work record holds; only a count above four is
// reported.
TEST_F(HangarView, PartCountBoundedToFour) {
  const std::uint32_t view = CreateHangarView(7, 0);
  for (const auto& [count, loaded] : {std::pair{4u, 4u}, std::pair{5u, 4u}, std::pair{0u, 0u}}) {
    SCOPED_TRACE(count);
    ClearFileLoadQueue(view + 16);
    WriteU32(view + 2448, count);
    QueuePartFiles(view);
    EXPECT_EQ(ReadU32(view + 2452), loaded);
    EXPECT_EQ(ReadU16(view + 18), loaded);
  }
  EXPECT_EQ(test::CountLogLinesEver("has 4 parts"), 0);
  EXPECT_EQ(test::CountLogLinesEver("hangar aircraft 7 has 5 parts: the view holds 4"), 1);
}

// Only a shown or browsing view takes another aircraft.
TEST_F(HangarView, OnlyShownOrBrowsingViewsTakeAnotherAircraft) {
  const std::uint32_t view = CreateHangarView(7, 0);
  for (std::uint32_t state = 0; state <= 6; ++state) {
    WriteU32(view + 2432, state);
    WriteU32(view + 2436, 7);
    RequestViewAircraft(view, 9, 2);
    const bool taken = state == 2 || state == 3;
    EXPECT_EQ(ReadU32(view + 2432), taken ? 4u : state) << state;
    EXPECT_EQ(ReadU32(view + 2436), taken ? 9u : 7u) << state;
  }
}

// The models are built one step per frame: the placement, the shadow and
// colour 0; colour 1; colour 2; the parts. Each body takes the texture of
// entry c + 1 of the aircraft archive; its mirrored copy is a type-0 model
// mirrored in y.
TEST_F(HangarView, ModelsAreBuiltOneStepPerFrame) {
  const std::uint32_t view = CreateHangarView(7, 0);
  UpdateHangarView(view);
  WriteHangarFiles(view);
  FinishLoads(view);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 1200 + 156), 0u) << "hangar model A: type 0";
  EXPECT_EQ(ReadU32(view + 1408 + 156), 2u) << "hangar model B: type 2";
  EXPECT_NE(ReadU32(view + 1200 + 144), 0u);
  EXPECT_NE(ReadU32(view + 1408 + 144), 0u);
  WriteAircraftFiles(view, 2);
  FinishLoads(view);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(view + 2432), 6u);
  EXPECT_EQ(ReadU32(view + 2456), 0u);
  EXPECT_EQ(ReadU32(view + 2384), 0u) << "nothing built while loading";

  const auto built = [](std::uint32_t model) { return ReadU32(model + 144) != 0; };
  std::uint32_t block = 0;
  for (std::uint32_t step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    UpdateHangarView(view);
    EXPECT_EQ(ReadU32(view + 2456), step + 1);
    EXPECT_EQ(ReadU32(view + 2432), step == 3 ? 2u : 6u);
    const std::uint32_t placement = ReadU32(view + 2384);
    ASSERT_NE(placement, 0u);
    EXPECT_EQ(ReadU32(placement + 36), 1u);
    block = ReadU32(placement + 32);
    EXPECT_TRUE(built(block + 1248)) << "the shadow comes with the placement";
    for (std::uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(built(block + 208 * c), c <= step) << c;
      EXPECT_EQ(built(block + 624 + 208 * c), c <= step) << c;
    }
    EXPECT_EQ(ReadU32(view + 2388) != 0, step == 3) << "the parts come last";
  }
  for (std::uint32_t c = 0; c < 3; ++c) {
    const std::uint32_t body = block + 208 * c, mirrored = block + 624 + 208 * c;
    EXPECT_EQ(ReadU32(body + 156), 2u);
    EXPECT_EQ(ReadU32(mirrored + 156), 0u);
    EXPECT_EQ(ReadU32(ReadU32(body + 160)), aircraft_entries_[c + 1]) << "texture of entry " << c + 1;
    EXPECT_EQ(ReadU32(ReadU32(mirrored + 160)), aircraft_entries_[c + 1]);
    // The body at the origin unturned, its copy mirrored in y: both
    // matrices the identity, or the identity with m[1][1] = -1.
    sce::MakeUnitMatrix(kScratch);
    EXPECT_EQ(ReadBytes(body + 16, 64), ReadBytes(kScratch, 64)) << "world";
    EXPECT_EQ(ReadBytes(body + 80, 64), ReadBytes(kScratch, 64)) << "rotation";
    WriteF32(kScratch + 20, -1.0f);
    EXPECT_EQ(ReadBytes(mirrored + 16, 64), ReadBytes(kScratch, 64)) << "world mirrored in y";
    EXPECT_EQ(ReadBytes(mirrored + 80, 64), ReadBytes(kScratch, 64)) << "rotation mirrored in y";
  }
  // The joints of the bodies, their copies and the shadow are brought up to
  // date after the channels are set: none is left marked dirty (bit 2 of
  // the instance's joint flags).
  for (std::uint32_t m = 0; m < 7; ++m) {
    const std::uint32_t instance = ReadU32(block + 208 * m + 144);
    ASSERT_NE(instance, 0u) << m;
    for (std::uint32_t j = 0; j < 2; ++j) EXPECT_EQ(ReadU32(ReadU32(instance) + 4 * j) & 4u, 0u) << m << " " << j;
  }
  const std::uint32_t parts = ReadU32(view + 2388);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t placement = parts + 48 * i;
    EXPECT_EQ(ReadF32(placement + 0), 100.0f * (i + 1));
    EXPECT_EQ(ReadF32(placement + 4), 0.0f);
    EXPECT_EQ(ReadF32(placement + 8), -50.0f * (i + 1));
    EXPECT_EQ(ReadF32(placement + 12), 1.0f);
    EXPECT_EQ(ReadU32(placement + 36), 2u);
    const std::uint32_t models = ReadU32(placement + 32);
    EXPECT_EQ(ReadU32(models + 156), 2u);
    EXPECT_EQ(ReadU32(models + 208 + 156), 0u);
    EXPECT_EQ(ReadU32(models + 416 + 156), 2u);
    EXPECT_EQ(ReadU32(ReadU32(ReadU32(models + 416 + 160))), 0xF0 + i) << "the shadow from the shadow archive";
  }
  // Nothing more happens in the shown state.
  const std::uint32_t used = ReadU32(0x41178C);
  UpdateHangarView(view);
  EXPECT_EQ(ReadU32(0x41178C), used);
}

// Display-model variants of 4 or more build nothing; a missing archive or
// entry leaves the model (or its texture) out.
TEST_F(HangarView, ModelsFromArchivesWithoutWhatTheyNeed) {
  const std::uint32_t model = kScratch;
  test::WriteArchive(kFiles, {ModelBytes(), TextureBytes(1), TextureBytes(2)});
  Memory().Fill(model, 0xEE, 208);
  BuildDisplayModelFromArchive(model, kFiles, 4, 2);
  EXPECT_EQ(ReadU32(model + 156), 0xEEEEEEEEu) << "variant 4: untouched";
  BuildDisplayModelFromArchive(model, kFiles, 2, 1);
  EXPECT_EQ(ReadU32(model + 156), 1u);
  EXPECT_NE(ReadU32(model + 144), 0u);
  EXPECT_EQ(ReadU32(ReadU32(model + 160) + 12), 2u) << "entry 2's texture";
  EXPECT_EQ(ReadU32(model + 8), 2u) << "the two joints of entry 0's model";
  EXPECT_EQ(test::CountLogLinesEver("has no entry"), 0) << "an archive with the entry is not short";
  BuildDisplayModelFromArchive(model, kFiles, 3, 2);
  EXPECT_NE(ReadU32(model + 144), 0u) << "the model without its texture";
  EXPECT_EQ(ReadU32(model + 160), 0u);
  EXPECT_EQ(test::CountLogLinesEver("archive of 3 entries has no entry 3"), 1);
  BuildDisplayModelFromArchive(model, 0, 0, 2);
  EXPECT_EQ(ReadU32(model + 144), 0u);
  EXPECT_EQ(ReadU32(model + 160), 0u);
  // An archive of the model alone still gives the model; an empty one
  // gives nothing.
  test::WriteArchive(kFiles, {ModelBytes()});
  BuildDisplayModelFromArchive(model, kFiles, 0, 2);
  EXPECT_NE(ReadU32(model + 144), 0u) << "one entry: the model";
  EXPECT_EQ(ReadU32(model + 160), 0u);
  test::WriteArchive(kFiles, {});
  BuildDisplayModelFromArchive(model, kFiles, 0, 2);
  EXPECT_EQ(ReadU32(model + 144), 0u) << "no entries: no model";
  EXPECT_EQ(ReadU32(model + 160), 0u);
}

// The tags behind each slot of the view's table whose address is the
// set-up packet of a display model type (type 0 at 0x298AC0, type 2 at
// 0x299820: the data from +16), and the model drawings (each ends on a cnt
// tag with FLUSH).
struct SlotCounts {
  std::vector<std::uint32_t> setups0, setups2, drawings;
};
SlotCounts CountSlots(std::uint32_t table) {
  SlotCounts counts;
  for (const auto& tags : test::OrderingTableTagsBySlot(table)) {
    std::uint32_t s0 = 0, s2 = 0, d = 0;
    for (const test::WalkedTag& tag : tags) {
      if (tag.id == 3 && tag.addr == 0x298AD0) ++s0;
      if (tag.id == 3 && tag.addr == 0x299830) ++s2;
      if (tag.id == 1 && tag.qwc == 0 && tag.vif[0] == 0x11000000) ++d;
    }
    counts.setups0.push_back(s0);
    counts.setups2.push_back(s2);
    counts.drawings.push_back(d);
  }
  return counts;
}

// Drawing by view state: shown (15) draws everything, browsing and loading
// (3) only the hangar models and light grids, starting (0, 1) nothing. The
// part mask picks the body (bit 0) and the parts (bit i + 1, as far as the
// loaded parts go); hiding drops the shadows of slot 3.
TEST_F(HangarView, DrawsSlotsZeroToFourByStateAndPartMask) {
  const std::uint32_t view = ShownView(3);
  const struct {
    std::uint32_t state;
    std::uint16_t mask;
    std::uint32_t hide;
    std::vector<std::uint32_t> drawings;  // slots 0..6
  } cases[] = {
      {2, 0xFFFF, 0, {1, 4, 1, 4, 4, 0, 0}}, {2, 0x000B, 0, {1, 3, 1, 3, 3, 0, 0}},
      {2, 0x000A, 0, {1, 2, 1, 2, 2, 0, 0}}, {2, 0x0001, 1, {1, 1, 1, 0, 1, 0, 0}},
      {2, 0x0000, 0, {1, 0, 1, 0, 0, 0, 0}}, {3, 0xFFFF, 0, {1, 0, 1, 0, 0, 0, 0}},
      {6, 0xFFFF, 0, {1, 0, 1, 0, 0, 0, 0}}, {1, 0xFFFF, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  WriteF32(view + 624 + 0, 300.0f);  // the camera's eye, for the shine
  WriteF32(view + 624 + 4, -200.0f);
  WriteF32(view + 624 + 8, 900.0f);
  // The parts turned, each its own way, to show that every draw takes its
  // part's angles.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t placement = ReadU32(view + 2388) + 48 * i;
    WriteF32(placement + 16, 0.5f);
    WriteF32(placement + 20, -0.25f * static_cast<float>(i + 1));
    WriteF32(placement + 24, 0.125f);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " mask " << c.mask << " hide " << c.hide);
    WriteU32(view + 2432, c.state);
    WriteU16(view + 2476, c.mask);
    WriteU32(view + 2484, c.hide);
    WriteF32(view + 620, 1.0f);  // faded in: no fade drawn
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawHangarViewIfReady(view, view);
    const SlotCounts counts = CountSlots(view);
    EXPECT_EQ(counts.drawings, c.drawings);
    if (c.state == 2 && c.mask == 0xFFFF) {
      // The body of the shown colour (1) turned by the shine toward the
      // aircraft's placement.
      const std::uint32_t aircraft = ReadU32(view + 2384);
      MakeShineMatrix(kScratch, view + 624, aircraft);
      EXPECT_EQ(ReadBytes(ReadU32(aircraft + 32) + 208 + 80, 64), ReadBytes(kScratch, 64));
      // Each part drawn at its own placement: its rotation R and world W
      // from its angles and position; the part's R turned by the shine
      // toward it, its shadow's R and W plain, its reflection's both
      // mirrored in y.
      const std::uint32_t r = kScratch + 0x100, w = kScratch + 0x140, mirror = kScratch + 0x180;
      const std::uint32_t expected = kScratch + 0x1C0;
      sce::MakeUnitMatrix(mirror);
      WriteF32(mirror + 20, -1.0f);
      for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::uint32_t placement = ReadU32(view + 2388) + 48 * i;
        const std::uint32_t models = ReadU32(placement + 32);
        MakePlacementMatrices(r, w, placement + 16, placement);
        MakeShineMatrix(kScratch, view + 624, placement);
        sce::MultiplyMatrix(expected, r, kScratch);
        EXPECT_EQ(ReadBytes(models + 80, 64), ReadBytes(expected, 64)) << "the part's rotation";
        EXPECT_EQ(ReadBytes(models + 16, 64), ReadBytes(w, 64)) << "the part's world";
        sce::MultiplyMatrix(expected, r, mirror);
        EXPECT_EQ(ReadBytes(models + 208 + 80, 64), ReadBytes(expected, 64)) << "the reflection's rotation";
        sce::MultiplyMatrix(expected, w, mirror);
        EXPECT_EQ(ReadBytes(models + 208 + 16, 64), ReadBytes(expected, 64)) << "the reflection's world";
        EXPECT_EQ(ReadBytes(models + 416 + 80, 64), ReadBytes(r, 64)) << "the shadow's rotation";
        EXPECT_EQ(ReadBytes(models + 416 + 16, 64), ReadBytes(w, 64)) << "the shadow's world";
        sce::MakeUnitMatrix(expected);
        ASSERT_NE(ReadBytes(r, 64), ReadBytes(expected, 64)) << "the part is turned";
        for (const std::uint32_t m : {models, models + 208, models + 416}) {
          EXPECT_EQ(ReadF32(m + 16 + 48), 100.0f * (i + 1));
          EXPECT_EQ(ReadF32(m + 16 + 56), -50.0f * (i + 1));
        }
      }
    }
    const bool drawn = c.state != 1;
    const bool body = c.state == 2 && (c.mask & 1) != 0;
    const bool parts = c.state == 2 && (c.mask & 0xE) != 0;
    EXPECT_EQ(counts.setups0, (std::vector<std::uint32_t>{drawn ? 1u : 0u, (body ? 1u : 0u) + (parts ? 1u : 0u), 0,
                                                          0, 0, 0, 0}));
    const std::uint32_t shadows = c.hide ? 0u : (body ? 1u : 0u) + (parts ? 1u : 0u);
    EXPECT_EQ(counts.setups2, (std::vector<std::uint32_t>{0, 0, drawn ? 1u : 0u, shadows,
                                                          (body ? 1u : 0u) + (parts ? 1u : 0u), 0, 0}));
  }
  // An aircraft of one part draws it.
  WriteU32(0x41178C, 0);
  const std::uint32_t one = ShownView(1);
  WriteU32(kContext + 56, kPackets);
  WriteF32(one + 620, 1.0f);
  OtCreate(one, 7);
  DrawHangarViewIfReady(one, one);
  EXPECT_EQ(CountSlots(one).drawings, (std::vector<std::uint32_t>{1, 2, 1, 2, 2, 0, 0}));
}

// Each layer bit on its own: 1 the hangar models (slots 0 and 2), 2 the
// floor light grids (slots 0 and 4, found by their TEX0_2), 4 the aircraft
// (its copy, shadow and body in slots 1, 3 and 4), 8 the parts (three here).
TEST_F(HangarView, EachLayerBitDrawsItsOwnPart) {
  const std::uint32_t view = ShownView(3);
  WriteF32(view + 620, 1.0f);
  WriteF32(view + 624 + 0, 300.0f);  // the camera's eye, for the shine
  WriteF32(view + 624 + 4, -200.0f);
  WriteF32(view + 624 + 8, 900.0f);
  // The camera's two transform matrices (+224, 32 floats), each value its
  // own.
  for (std::uint32_t i = 0; i < 32; ++i) WriteF32(view + 624 + 224 + 4 * i, 1.0f + static_cast<float>(i));
  const std::vector<std::uint8_t> camera_matrices = ReadBytes(view + 624 + 224, 128);
  // Per slot also the view vector's uploads (two per view-matrix packet,
  // VIF code 0x6C01801E before (32768, 255)), each with the camera's
  // matrices (VIF code 0x6C088000), and the texture images sent
  // (two per texture with its CLUT: the models' own, and the shine with
  // the body and the parts).
  const struct {
    std::uint32_t layers;
    std::vector<std::uint32_t> drawings, grids, vectors, images;  // slots 0..6
  } cases[] = {
      {1, {1, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {2, 0, 2, 0, 0, 0, 0}, {2, 0, 2, 0, 0, 0, 0}},
      {2, {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {4, {0, 1, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 2, 0, 2, 2, 0, 0}, {0, 2, 0, 2, 4, 0, 0}},
      {8, {0, 3, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 2, 0, 2, 0, 0, 0}, {0, 6, 0, 6, 12, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layers);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawHangarView(view, view, c.layers);
    EXPECT_EQ(CountSlots(view).drawings, c.drawings);
    std::vector<std::uint32_t> grids, vectors, images;
    for (const std::vector<std::uint8_t>& gif : test::OrderingTableGifBySlot(view)) {
      std::uint32_t n = 0, m = 0;
      for (const test::GifRecord& r : test::DecodeGifList(gif)) {
        if (r.kind == test::GifRecord::kRegister && r.reg == 0x07 && r.value == 0x2006000199306D00ull) ++n;
        if (r.kind == test::GifRecord::kImage) ++m;
      }
      grids.push_back(n);
      images.push_back(m);
    }
    std::vector<std::uint32_t> matrices;
    for (const std::vector<test::WalkedTag>& tags : test::OrderingTableTagsBySlot(view)) {
      std::uint32_t n = 0, m = 0;
      for (const test::WalkedTag& tag : tags) {
        if (tag.vif[1] == 0x6C01801Eu && ReadF32(tag.data_address) == 32768.0f && ReadF32(tag.data_address + 4) == 255.0f)
          ++n;
        if (tag.vif[1] == 0x6C088000u && ReadBytes(tag.data_address, 128) == camera_matrices) ++m;
      }
      vectors.push_back(n);
      matrices.push_back(m);
    }
    EXPECT_EQ(grids, c.grids);
    EXPECT_EQ(vectors, c.vectors);
    EXPECT_EQ(matrices, c.vectors);
    EXPECT_EQ(images, c.images);
    if (c.layers == 4 || c.layers == 8) {
      // Lighting block C: the view's lights turned by the shine matrix of
      // the last one drawn, the body or part 2 (light 0 here).
      const std::uint32_t last = c.layers == 4 ? ReadU32(view + 2384) : ReadU32(view + 2388) + 48 * 2;
      MakeShineMatrix(kScratch, view + 624, last);
      sce::TransformVector(kScratch + 64, kScratch, view + 1120 + 16);
      ASSERT_NE(ReadF32(kScratch + 64), ReadF32(view + 1120 + 16));
      EXPECT_EQ(ReadF32(view + 2128 + 80), ReadF32(kScratch + 64));
      EXPECT_EQ(ReadF32(view + 2128 + 96), ReadF32(kScratch + 68));
      EXPECT_EQ(ReadF32(view + 2128 + 112), ReadF32(kScratch + 72));
    }
  }
}

// The GS set-up of slots 0..4: the depth buffer cleared by a sprite drawn
// into it, then per slot the fog colour, alpha and depth tests (kinds 2, 1,
// 1, 0, 1) and the Z buffer (writes masked for the shadows of slot 3); the
// floor light grids set their own context-2 registers in slots 0 and 4,
// their additive factor from the brightness.
TEST_F(HangarView, SlotSetUpsDepthClearAndLightGridRegisters) {
  const std::uint32_t view = ShownView();
  WriteU32(view + 2468, 0x80123456u);
  WriteF32(0x4101AC, 0.75f);  // grid A's brightness
  WriteU32(view + 2432, 3);  // browsing: no aircraft
  WriteF32(view + 620, 1.0f);
  WriteU32(kContext + 56, kPackets);
  OtCreate(view, 7);
  DrawHangarViewIfReady(view, view);
  const test::DmaWalk walk = test::WalkOrderingTable(view);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<std::uint64_t> test1, zbuf1, fogcol, frame2, alpha2, tex0_2, test2, zbuf2, scissor2, xyoffset2;
  bool grid_header = false;  // the grid's ALPHA_2 follows its TEST_2
  std::vector<std::uint64_t> before_fog, after_tex0;
  test::GifRecord last;
  for (const test::GifRecord& r : walk.GifRecords()) {
    if (r.kind != test::GifRecord::kRegister) continue;
    if (r.reg == 0x3D && last.reg == 0x14) before_fog.push_back(last.value);
    if (last.reg == 0x07 && r.reg == 0x01) after_tex0.push_back(r.value);
    last = r;
    if (r.reg == 0x47) test1.push_back(r.value);
    if (r.reg == 0x4E) zbuf1.push_back(r.value);
    if (r.reg == 0x3D) fogcol.push_back(r.value);
    if (r.reg == 0x4D) frame2.push_back(r.value);
    if (r.reg == 0x43 && grid_header) alpha2.push_back(r.value);
    if (r.reg == 0x07) tex0_2.push_back(r.value);
    if (r.reg == 0x48) test2.push_back(r.value);
    if (r.reg == 0x4F) zbuf2.push_back(r.value);
    if (r.reg == 0x41) scissor2.push_back(r.value);
    if (r.reg == 0x19) xyoffset2.push_back(r.value);
    grid_header = r.reg == 0x48 && r.value == 0x7000D;
  }
  EXPECT_EQ(test1, (std::vector<std::uint64_t>{0x7040D, 0x7000D, 0x7000D, 0x3000D, 0x7000D}));
  EXPECT_EQ(zbuf1, (std::vector<std::uint64_t>{0x310000DC, 0x310000DC, 0x310000DC, 0x1310000DC, 0x310000DC}));
  EXPECT_EQ(fogcol, std::vector<std::uint64_t>(5, 0x80123456u));
  // The depth clear and both grids on a 640 x 448 2D set-up: a frame 10
  // x 64 pixels wide, the scissor 0..639 x 0..447, the offset 0x8000 less
  // half the screen (x 16): 0x6C00, 0x7200. The depth clear then makes the
  // depth page its frame and drops the offset.
  EXPECT_EQ(frame2, (std::vector<std::uint64_t>{0xA0000, 0xFF000000000A00DCull, 0xA0000, 0xA0000}));
  EXPECT_EQ(scissor2, std::vector<std::uint64_t>(3, std::uint64_t{447} << 48 | std::uint64_t{639} << 16));
  EXPECT_EQ(xyoffset2, (std::vector<std::uint64_t>{0x720000006C00ull, 0, 0x720000006C00ull, 0x720000006C00ull}));
  EXPECT_EQ(alpha2, (std::vector<std::uint64_t>{0x6000000068ull, 0x8000000068ull}));
  EXPECT_EQ(tex0_2, (std::vector<std::uint64_t>{0x2006000199306D00ull, 0x2006000199306D00ull}));
  EXPECT_EQ(after_tex0, (std::vector<std::uint64_t>{0x80808080u, 0x80808080u})) << "the grids' colour";
  EXPECT_EQ(before_fog, std::vector<std::uint64_t>(5, 0x60)) << "bilinear filtering before each fog colour";
  // Each slot's set-up: one tag of 6 A+D writes that ends its packet
  // (0x1000000000008006), then TEX1_1 bilinear, FOGCOL, TEST_1 and ZBUF_1
  // by kind, CLAMP_1 0 (repeat) and ALPHA_1 0x44 ((Cs - Cd) x As + Cd).
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  std::vector<Writes> setups;
  const std::vector<test::GifRecord> records = walk.GifRecords();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const test::GifRecord& r = records[i];
    if (r.kind != test::GifRecord::kTag || r.nloop != 6 || r.nreg != 1 || r.regs != 0xE || r.flg != 0) continue;
    EXPECT_TRUE(r.eop);
    EXPECT_FALSE(r.pre);
    Writes writes;
    for (std::size_t k = i + 1; k < records.size() && k <= i + 6; ++k) writes.emplace_back(records[k].reg, records[k].value);
    setups.push_back(writes);
  }
  const auto setup = [](std::uint64_t test1_value, std::uint64_t zbuf1_value) {
    return Writes{{0x14, 0x60}, {0x3D, 0x80123456u}, {0x47, test1_value}, {0x4E, zbuf1_value}, {0x08, 0}, {0x42, 0x44}};
  };
  EXPECT_EQ(setups, (std::vector<Writes>{setup(0x7040D, 0x310000DC), setup(0x7000D, 0x310000DC),
                                         setup(0x7000D, 0x310000DC), setup(0x3000D, 0x1310000DC),
                                         setup(0x7000D, 0x310000DC)}));
  // The grids' two tags: 0x11AB400000000003 (3 A+D writes, PRIM 0x356 preset,
  // no end of packet) and 0x2400000000008001 (register list TEX0_2, RGBAQ,
  // end of packet).
  std::uint32_t header_tags = 0, list_tags = 0;
  for (const test::GifRecord& r : walk.GifRecords()) {
    if (r.kind != test::GifRecord::kTag) continue;
    if (r.prim == 0x356 && r.pre && r.nloop == 3) {
      ++header_tags;
      EXPECT_FALSE(r.eop);
      EXPECT_EQ(r.flg, 0u);
      EXPECT_EQ(r.nreg, 1u);
      EXPECT_EQ(r.regs, 0xEu);
    }
    if (r.flg == 1 && r.nreg == 2 && r.regs == 0x17) {
      ++list_tags;
      EXPECT_TRUE(r.eop);
      EXPECT_EQ(r.nloop, 1u);
      EXPECT_FALSE(r.pre);
    }
  }
  EXPECT_EQ(header_tags, 2u);
  EXPECT_EQ(list_tags, 2u);
  // The 2D set-ups (0x30000, depth 0x131000000) and the grids' own.
  EXPECT_EQ(test2, (std::vector<std::uint64_t>{0x30000, 0x30000, 0x7000D, 0x30000, 0x7000D}));
  EXPECT_EQ(zbuf2, (std::vector<std::uint64_t>{0x131000000, 0x131000000, 0x1310000DC, 0x131000000, 0x1310000DC}));
  // The depth clear's sprite covers 640 x 448 in colour 0.
  const std::vector<test::GifVertex> vertices = test::GifVertices(walk.GifRecords());
  ASSERT_GE(vertices.size(), 2u);
  EXPECT_EQ(vertices[0].X(), 0u);
  EXPECT_EQ(vertices[0].Y(), 0u);
  EXPECT_EQ(vertices[0].rgbaq & 0xFFFFFFFF, 0u);
  EXPECT_EQ(vertices[0].prim, 0x206u) << "a sprite of context 2";
  EXPECT_EQ(vertices[1].Y(), 0x1C00u);
}

// One light of the grid, projected by hand. With the world-to-screen matrix
// the identity but w = 2 (column 3 = (0, 0, 0, 2)), Q = (x, h, z, 2): r =
// 0.5, the screen point (x / 2, h / 2, z / 2) = (2900, 2048, 150). Only the
// first point of the first row is drawn (the next points' z and the next
// rows' x leave the screen). sx = 1 x 16 x 256 = 4096, sy = 0.5 x 16 x 256;
// half sizes r t sx and r t sy. Corners x 16 as integers, clipped to the
// viewport (centre 2048, 640 x 448: x 27648..37888, y 29184..36352), depth
// 16 Z >> 3 = 300.
//  - near: t = base - 2 slope = 0.0625 (1 + 7 x 2^-23) + 0.5 = 0.5625 + 2^-24
//    (the FPU's alignment would give 0.5625); hx = 1152 + 2^-13, so the
//    left corner is 16 x (1748 - 2^-13) -> 27967 (27968 without the low
//    bit); colour 0x60 + 0x20 t.
//  - far: t = 3 - 2 x 0.5 = 2 > 1 becomes 0.0625 x (10 - 2) = 0.5 from
//    colour 0: hx = 1024, left corner 16 x 1876 = 30016, colour 0x40.
//  - faded: the far t is 0: colour 0 (from the far base colour 0), no
//    sprite at all, not even its tag.
TEST_F(HangarView, FloorLightGridSpritesFromTheFormulas) {
  const std::uint32_t view = ShownView();
  SetGridCamera(view, 256.0f);
  WriteF32(0x410184, 5800.0f);    // first x
  WriteF32(0x4101A4, 100000.0f);  // the next rows are off screen
  WriteF32(0x41018C, 300.0f);     // even rows' z
  WriteF32(0x410188, 300.0f);
  WriteF32(0x4101A0, -1000.0f);   // the next points are behind
  const struct {
    const char* name;
    std::uint32_t base_bits, slope_bits;
    float far_base, far_slope;
    std::uint32_t x1, colour;
  } cases[] = {
      {"near", 0x3D800007u, 0xBE800000u, 0.0f, 0.0f, 27967, 0x72727272u},
      {"far", 0x40400000u, 0x3F000000u, 10.0f, 0.0625f, 30016, 0x40404040u},
      {"faded", 0x40400000u, 0x3F000000u, 10.0f, 0.0f, 0, 0},
      // t = 2 - 2 x 0.5 = 1 exactly stays near: half size 2048, the right
      // corner 16 x 4948 past 65535, so nothing is drawn (the far rule
      // would give t = 0.5625 and a sprite).
      {"exactly 1", 0x40000000u, 0x3F000000u, 10.0f, 0.0625f, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x410194, c.base_bits);
    WriteU32(0x410190, c.slope_bits);
    WriteF32(0x410198, c.far_base);
    WriteF32(0x41019C, c.far_slope);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawFloorLightGrid(4096.0f, 16.0f, 1.0f, view, 4, view);
    const test::DmaWalk walk = test::WalkOrderingTable(view);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifVertex> vertices = test::GifVertices(walk.GifRecords());
    EXPECT_EQ(SpriteTags(walk), c.colour == 0 ? 0u : 1u);
    if (c.colour == 0) {
      EXPECT_TRUE(vertices.empty());
      continue;
    }
    ASSERT_GE(vertices.size(), 2u);
    EXPECT_EQ(vertices[0].X(), c.x1);
    EXPECT_EQ(vertices[0].Y(), 29184u) << "clipped at the viewport's top";
    EXPECT_EQ(vertices[0].Z(), 300u);
    EXPECT_EQ(vertices[0].uv & 0xFFFF, 8u) << "the texture's first texel centre";
    EXPECT_EQ(vertices[0].prim, 0x356u);
    EXPECT_EQ(vertices[0].rgbaq, c.colour);
    EXPECT_EQ(vertices.back().X(), 37888u) << "clipped at the viewport's right";
    EXPECT_EQ(vertices.back().Y(), 36352u) << "clipped at the viewport's bottom";
    for (const test::GifVertex& v : vertices) EXPECT_EQ(v.rgbaq, c.colour);
  }
}

// The grid's walk: five rows of 9, 8, 9, 8, 9 points, z from the even or
// odd rows' start by the z step, x by the x step after each row. With Q =
// (x, h, z, 2) as above, x from 4400 by -200 (X 2200 .. 1800), z from 300
// (even rows) or 400 (odd rows) by 100 (depth 2Z: 300 .. 1100), and small
// sprites (half sizes 4 and 2) every point is drawn once.
TEST_F(HangarView, TheGridWalksItsRowsAndPoints) {
  const std::uint32_t view = ShownView();
  SetGridCamera(view, 1.0f);
  WriteF32(0x410184, 4400.0f);
  WriteF32(0x4101A4, -200.0f);
  WriteF32(0x41018C, 300.0f);
  WriteF32(0x410188, 400.0f);
  WriteF32(0x4101A0, 100.0f);
  WriteF32(0x410194, 0.5f);  // t = 0.5
  WriteF32(0x410190, 0.0f);
  WriteU32(kContext + 56, kPackets);
  OtCreate(view, 7);
  DrawFloorLightGrid(4096.0f, 16.0f, 1.0f, view, 0, view);
  const test::DmaWalk walk = test::WalkOrderingTable(view);
  ASSERT_TRUE(walk.clean) << walk.problem;
  EXPECT_EQ(SpriteTags(walk), 43u);
  // Each sprite's depth in drawing order (its first XYZ2 after its PRIM):
  // rows of 9 points from 300, 8 from 400, 9, 8, 9.
  std::vector<std::uint32_t> sprite_depths;
  bool first_vertex = false;
  for (const test::GifRecord& r : walk.GifRecords()) {
    if (r.kind != test::GifRecord::kRegister) continue;
    if (r.reg == 0x00 && r.value == 0x356) first_vertex = true;
    if (r.reg == 0x05 && first_vertex) {
      sprite_depths.push_back(static_cast<std::uint32_t>(r.value >> 32));
      first_vertex = false;
    }
  }
  std::vector<std::uint32_t> walked;
  for (std::uint32_t row = 0; row < 5; ++row)
    for (std::uint32_t z = row % 2 == 0 ? 300 : 400; z <= 1100; z += 100) walked.push_back(z);
  EXPECT_EQ(sprite_depths, walked);
  std::vector<std::uint32_t> depths;
  std::uint32_t min_x = 0xFFFF, max_x = 0;
  const std::vector<test::GifVertex> vertices = test::GifVertices(walk.GifRecords());
  ASSERT_FALSE(vertices.empty());
  // The first and the last sprite lie within one 64-pixel strip: the whole
  // texture, texel centres (8, 8) to (0x3F8, 0x3F8).
  EXPECT_EQ(vertices.front().uv, 0x00080008u);
  EXPECT_EQ(vertices.back().uv, 0x03F803F8u);
  for (const test::GifVertex& v : vertices) {
    if (std::find(depths.begin(), depths.end(), v.Z()) == depths.end()) depths.push_back(v.Z());
    min_x = std::min(min_x, v.X());
    max_x = std::max(max_x, v.X());
  }
  std::sort(depths.begin(), depths.end());
  EXPECT_EQ(depths, (std::vector<std::uint32_t>{300, 400, 500, 600, 700, 800, 900, 1000, 1100}));
  EXPECT_EQ(min_x, 16u * 1796) << "the last row's left corner";
  EXPECT_EQ(max_x, 16u * 2204) << "the first row's right corner";
}

// Which lights the grid draws: those in front (16Z and 16 Q.w at least 0
// as integers) whose sprite has all four corners x 16 within 0..65535, both
// ends taken. The world-to-screen matrix is the identity but for w (column
// 3 = (0, 0, 0, w)): Q = (x, h, z, w), r = 1 / w, the screen point (x r,
// h r, z r). t = 0.5 (colour 0x60 + 0x10 = 0x70); sx = 1 x size x 25 and sy
// = 0.5 x size x 25, so the half sizes r t sx and r t sy are 100 and 50
// here. A 4094 x 4094 viewport about (2048, 2048) clips at 16..65520 on
// both axes. Only the first light can be drawn: the next points' z step
// puts them behind (or, for w < 0, leaves them behind), the next rows' x
// step off the screen.
TEST_F(HangarView, TheGridDrawsLightsInFrontWithinTheScreen) {
  const std::uint32_t view = ShownView();
  SetGridCamera(view, 25.0f);
  WriteU16(view + 624 + 396, 4094);
  WriteU16(view + 624 + 398, 4094);
  WriteF32(0x4101A4, 100000.0f);
  WriteF32(0x4101A0, -1000.0f);
  WriteF32(0x410194, 0.5f);
  WriteF32(0x410190, 0.0f);
  const struct {
    const char* name;
    float w, x, h, z, size;
    std::uint32_t x1, x2, y1, y2, depth;  // x1 0: nothing drawn
  } cases[] = {
      // X = 100: corners 0 and 16 x 200, the left one clipped to 16;
      // Y = 2048: 16 x 1998 and 16 x 2098; depth 16 x 300 >> 3.
      {"left corner at 0", 2.0f, 200.0f, 4096.0f, 600.0f, 16.0f, 16, 3200, 31968, 33568, 600},
      {"left corner at -1", 2.0f, 199.875f, 4096.0f, 600.0f, 16.0f, 0, 0, 0, 0, 0},
      // X = 3995.9375: corners 62335 and 65535, the right one clipped.
      {"right corner at 65535", 2.0f, 7991.875f, 4096.0f, 600.0f, 16.0f, 62335, 65520, 31968, 33568, 600},
      {"right corner at 65536", 2.0f, 7992.0f, 4096.0f, 600.0f, 16.0f, 0, 0, 0, 0, 0},
      {"depth 0", 2.0f, 4096.0f, 4096.0f, 0.0f, 16.0f, 31168, 34368, 31968, 33568, 0},
      {"16 Z of -1", 2.0f, 4096.0f, 4096.0f, -0.125f, 16.0f, 0, 0, 0, 0, 0},
      // w = 1/32: 16 w = 0.5 is 0 as an integer, drawn; r = 32, the size
      // 0.25 keeps the half sizes; Z = 320.
      {"16 Q.w of 0.5", 0.03125f, 64.0f, 64.0f, 10.0f, 0.25f, 31168, 34368, 31968, 33568, 640},
      // w = -2: the point (2048, 2048, 300) on the screen, the corners
      // swapped but in range; behind the eye all the same.
      {"Q.w below 0", -2.0f, -4096.0f, -4096.0f, -600.0f, 16.0f, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(view + 624 + 224 + 60, c.w);
    WriteF32(0x410184, c.x);
    WriteF32(0x41018C, c.z);
    WriteF32(0x410188, c.z);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawFloorLightGrid(c.h, c.size, 1.0f, view, 4, view);
    const test::DmaWalk walk = test::WalkOrderingTable(view);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifVertex> vertices = test::GifVertices(walk.GifRecords());
    if (c.x1 == 0) {
      EXPECT_EQ(SpriteTags(walk), 0u);
      EXPECT_TRUE(vertices.empty());
      continue;
    }
    EXPECT_EQ(SpriteTags(walk), 1u);
    ASSERT_GE(vertices.size(), 2u);
    EXPECT_EQ(vertices.front().X(), c.x1);
    EXPECT_EQ(vertices.front().Y(), c.y1);
    EXPECT_EQ(vertices.back().X(), c.x2);
    EXPECT_EQ(vertices.back().Y(), c.y2);
    for (const test::GifVertex& v : vertices) {
      EXPECT_EQ(v.Z(), c.depth);
      EXPECT_EQ(v.rgbaq, 0x70707070u);
    }
  }
}

// A hangar archive without the light-sprite chain draws no light grid (and
// says so once); with the chain the same grid is drawn.
TEST_F(HangarView, NoLightGridWithoutTheLightSpriteChain) {
  const std::uint32_t view = ShownView();
  SetGridCamera(view, 1.0f);
  WriteF32(0x410184, 4096.0f);  // every light at (2048, 2048, 300): no x or z steps
  WriteF32(0x41018C, 600.0f);
  WriteF32(0x410188, 600.0f);
  WriteF32(0x410194, 0.5f);
  WriteF32(0x410190, 0.0f);
  const std::uint32_t chain = ReadU32(view + 560);
  for (const std::uint32_t sprites : {0u, 1u}) {
    SCOPED_TRACE(sprites);
    WriteU32(view + 560, sprites ? chain : 0);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawFloorLightGrid(4096.0f, 16.0f, 1.0f, view, 4, view);
    const test::DmaWalk walk = test::WalkOrderingTable(view);
    ASSERT_TRUE(walk.clean) << walk.problem;
    EXPECT_EQ(walk.GifRecords().empty(), sprites == 0);
    EXPECT_EQ(SpriteTags(walk) > 0, sprites == 1);
  }
  EXPECT_EQ(test::CountLogLinesEver("no light-sprite chain: the floor lights are not drawn"), 1);
}

// The view's frame before it is drawn: it waits for its hangar and the
// menu's fade-in, then fades itself in; from then on its camera follows the
// look-at record, both transform matrices scaled by 10.
TEST_F(HangarView, FadesInAfterTheMenuAndScalesTheCameraByTen) {
  const std::uint32_t view = CreateHangarView(7, 0);
  const std::uint32_t camera = view + 624;
  const struct {
    const char* name;
    std::uint32_t exit, state, menu_fade, view_fade;
    std::uint32_t exit_after;
    bool fade_starts, camera_moves;
    float view_fade_duration = 9.0f;
  } cases[] = {
      {"loading the hangar", 0, 0, 4, 0, 0, false, false},
      {"menu still fading in", 0, 5, 1, 0, 0, false, false},
      {"menu faded in", 0, 5, 4, 0, 1, true, true},
      {"shown when the menu has faded in", 0, 2, 4, 0, 1, true, true},
      {"fading in", 1, 2, 4, 1, 1, false, true},
      {"the fade-in ends this frame", 1, 2, 4, 1, 2, false, true, 0.01f},
      {"faded in", 1, 2, 4, 4, 2, false, true},
      {"shown", 2, 3, 0, 0, 2, false, true},
      {"leaving", 4, 2, 0, 0, 4, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(view + 2428, c.exit);
    WriteU32(view + 2432, c.state);
    WriteU32(kBackground, c.menu_fade);
    WriteU32(view + 608, c.view_fade);
    WriteF32(view + 608 + 4, 0.0f);
    WriteF32(view + 608 + 8, c.view_fade_duration);
    WriteU32(view + 16, 0);  // an empty queue: the loading states move on but build nothing here
    Memory().Fill(camera + 224, 0, 128);
    UpdateHangarView(view);
    EXPECT_EQ(ReadU32(view + 2428), c.exit_after);
    if (c.fade_starts) {
      EXPECT_EQ(ReadU32(view + 608), 1u);
      EXPECT_EQ(ReadF32(view + 608 + 8), 0.5f);
    }
    EXPECT_EQ(ReadBytes(camera + 224, 128) != std::vector<std::uint8_t>(128, 0), c.camera_moves);
  }

  // The matrices: the camera's own, times diag(10, 10, 10, 1).
  const std::uint32_t reference = kScratch;
  WriteF32(view + 1072 + 0, 120.0f);
  WriteF32(view + 1072 + 4, -333.0f);
  WriteF32(view + 1072 + 8, 1500.0f);
  WriteU32(view + 2428, 2);
  UpdateHangarView(view);
  for (std::uint32_t b = 0; b < 448; b += 4) WriteU32(reference + b, ReadU32(camera + b));
  CameraLookAt(reference, view + 1072);
  ComputeCameraMatrices(reference);
  for (const std::uint32_t m : {224u, 288u}) {
    for (std::uint32_t e = 0; e < 16; ++e) {
      const float own = ReadF32(reference + m + 4 * e);
      EXPECT_EQ(ReadF32(camera + m + 4 * e), e < 12 ? guest::VuMul(own, 10.0f) : own) << m << " " << e;
    }
  }
}

// The aircraft's animation channels: channel 31 is 1.0 for setting 0 and 0
// for settings 1 and 2 on the body and the mirrored body of the colour (any
// other setting leaves it); channel 19 takes the value on those and the
// shadow. The other colours' models are left alone.
TEST_F(HangarView, AnimationChannelsBySetting) {
  const std::uint32_t view = ShownView();
  const std::uint32_t placement = ReadU32(view + 2384);
  const std::uint32_t block = ReadU32(placement + 32);
  const auto instance = [&](std::uint32_t offset) { return ReadU32(block + offset + 144); };
  const std::uint32_t models[] = {0, 208, 416, 624, 832, 1040, 1248};
  // Colours outside 0..2 set colour 0's models.
  for (const auto& [colour, shown] : {std::pair{1, 1u}, std::pair{2, 2u}, std::pair{3, 0u}, std::pair{-1, 0u}}) {
    for (const std::int32_t setting : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "colour " << colour << " setting " << setting);
      for (const std::uint32_t m : models) {
        SetInstanceChannel(7.0f, instance(m), 31);
        SetInstanceChannel(7.0f, instance(m), 19);
      }
      SetAircraftAnimationChannels(2.5f, placement, colour, setting);
      const float ch31 = setting == 0 ? 1.0f : setting == 3 ? 7.0f : 0.0f;
      for (const std::uint32_t m : models) {
        const bool of_colour = m == 208 * shown || m == 624 + 208 * shown;
        EXPECT_EQ(GetInstanceChannel(instance(m), 31), of_colour ? ch31 : 7.0f) << m;
        EXPECT_EQ(GetInstanceChannel(instance(m), 19), of_colour || m == 1248 ? 2.5f : 7.0f) << m;
      }
    }
  }
}

// The build sets the channels by the view's setting (+2488): 1.0 on
// channel 31 of every colour's body and copy with setting 0, 0 after a
// rebuild with setting 2.
TEST_F(HangarView, TheBuildSetsTheChannelsByTheViewsSetting) {
  const std::uint32_t view = ShownView();
  for (const std::uint32_t setting : {0u, 2u}) {
    SCOPED_TRACE(setting);
    if (setting != 0) {
      WriteU32(view + 2488, setting);
      RequestViewAircraft(view, 7, 0);
      UpdateHangarView(view);
      WriteAircraftFiles(view, 2);
      FinishLoads(view);
      for (int frame = 0; frame < 5; ++frame) UpdateHangarView(view);
      ASSERT_EQ(ReadU32(view + 2432), 2u);
    }
    const std::uint32_t block = ReadU32(ReadU32(view + 2384) + 32);
    for (std::uint32_t m = 0; m < 6; ++m) {
      const std::uint32_t instance = ReadU32(block + 208 * m + 144);
      ASSERT_NE(instance, 0u) << m;
      EXPECT_EQ(GetInstanceChannel(instance, 31), setting == 0 ? 1.0f : 0.0f) << m;
    }
  }
}

// A colour outside 0..2 builds colour 0's body and copy; with no aircraft
// placement nothing is built.
TEST_F(HangarView, AircraftVariantOutsideTheColoursOrWithoutPlacement) {
  const std::uint32_t view = CreateHangarView(7, 0);
  WriteAircraftFiles(view, 0);
  const std::uint32_t used = ReadU32(0x41178C);
  BuildAircraftVariant(view, 1);
  EXPECT_EQ(ReadU32(0x41178C), used) << "no placement: no models";
  for (const std::int32_t colour : {3, -1}) {
    SCOPED_TRACE(colour);
    CreateAircraftPlacement(view);
    const std::uint32_t block = ReadU32(ReadU32(view + 2384) + 32);
    BuildAircraftVariant(view, colour);
    for (std::uint32_t m = 0; m < 6; ++m)
      EXPECT_EQ(ReadU32(block + 208 * m + 144) != 0, m == 0 || m == 3) << m;
  }
}

// The parts' placements by count: a negative count makes none and leaves
// the word; a count of 0 clears it; a count above four makes four, each at
// its position of the game's table.
TEST_F(HangarView, WeaponPartsByCount) {
  const std::uint32_t view = ShownView(2);
  WriteU32(view + 2388, 0x1234);
  CreateWeaponParts(view, -1);
  EXPECT_EQ(ReadU32(view + 2388), 0x1234u);
  CreateWeaponParts(view, 0);
  EXPECT_EQ(ReadU32(view + 2388), 0u);
  Memory().Fill(view + 572, 0, 32);  // no part archives: only placements and blocks take the arena
  const std::uint32_t used = ReadU32(0x41178C);
  CreateWeaponParts(view, 5);
  const std::uint32_t first = ReadU32(view + 2388);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ReadU32(0x41178C), ((used + 15) & ~15u) + 4u * 48 + 4u * 624)
      << "four placements and four model blocks";
  EXPECT_EQ(ReadU32(first + 3 * 48 + 36), 2u);
  EXPECT_EQ(ReadF32(first + 3 * 48 + 0), 400.0f);
  EXPECT_EQ(ReadF32(first + 3 * 48 + 8), -200.0f);
}

// The view's own fade is drawn into slot 6 in every drawn state, even with
// no layers; a view faded in draws none.
TEST_F(HangarView, TheViewsFadeGoesIntoSlotSix) {
  const std::uint32_t view = ShownView();
  for (const auto& [level, layers] : {std::pair{0.5f, 15u}, std::pair{0.5f, 0u}, std::pair{1.0f, 15u}}) {
    SCOPED_TRACE(testing::Message() << level << " " << layers);
    WriteF32(view + 620, level);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawHangarView(view, view, layers);
    const std::vector<std::vector<test::WalkedTag>> slots = test::OrderingTableTagsBySlot(view);
    ASSERT_EQ(slots.size(), 7u);
    EXPECT_EQ(slots[6].empty(), level == 1.0f);
    EXPECT_EQ(slots[0].empty(), layers == 0);
  }
}

// The shine matrix: q = 10 p, u = ((cam.x - q.x) x 3.5, cam.z - q.z,
// (-cam.y - q.y) + 3200), the unit matrix turned about Z by -(u's yaw), then
// about X by -(u's pitch). u is worked out by hand here; the first case's
// cam.x - q.x = (1 + 3 x 2^-23) + 5 is 6 under the FPU's alignment (6 +
// 2^-21 under the VU rules or plain floats), so u.x = 21 exactly.
TEST_F(HangarView, ShineMatrixFromTheCameraAndThePoint) {
  const std::uint32_t camera = kScratch, point = kScratch + 0x200, out = kScratch + 0x300;
  const std::uint32_t u = kScratch + 0x400, angles = kScratch + 0x410, expected = kScratch + 0x500;
  const struct {
    std::uint32_t cam_x_bits;
    float cam_y, cam_z, px, py, pz;
    float ux, uy, uz;
  } cases[] = {
      {0x3F800003u, 200.0f, 100.0f, -0.5f, 0.0f, 2.0f, 21.0f, 80.0f, 3000.0f},
      {0xC3960000u, -50.0f, -20.0f, 12.5f, 4.0f, -8.0f, -1487.5f, 60.0f, 3210.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ux);
    WriteU32(camera + 0, c.cam_x_bits);
    WriteF32(camera + 4, c.cam_y);
    WriteF32(camera + 8, c.cam_z);
    WriteF32(camera + 12, 1.0f);
    WriteF32(point + 0, c.px);
    WriteF32(point + 4, c.py);
    WriteF32(point + 8, c.pz);
    WriteF32(point + 12, 1.0f);
    MakeShineMatrix(out, camera, point);
    WriteF32(u + 0, c.ux);
    WriteF32(u + 4, c.uy);
    WriteF32(u + 8, c.uz);
    WriteF32(u + 12, 0.0f);
    VectorToAngles(angles, u);
    sce::MakeUnitMatrix(expected);
    sce::RotateMatrixZ(expected, expected, -ReadF32(angles + 4));
    sce::RotateMatrixX(expected, expected, -ReadF32(angles));
    EXPECT_EQ(ReadBytes(out, 64), ReadBytes(expected, 64));
    EXPECT_NE(ReadF32(angles + 4), 0.0f);
    EXPECT_NE(ReadF32(angles), 0.0f);
  }
}

// The page's selection into the view, every frame: the colour and the
// aircraft are taken only once the browse countdown has run out (it counts
// down instead); an unchanged aircraft returns a browsing view to shown,
// another one is requested. The part mask shows what the selected position
// has owned (state 3), or on offer (state 2) in modes 3 and 6, and nothing
// when nothing is available.
TEST_F(HangarView, SyncTakesThePagesSelection) {
  const std::uint32_t view = CreateHangarView(7, 0);
  const std::uint32_t work = kScratch + 0x1000;
  const struct {
    const char* name;
    std::int32_t countdown;
    std::int16_t index, colour;
    std::uint32_t state;
    std::int32_t countdown_after;
    std::uint32_t state_after, shown_after, colour_after;
    std::uint32_t colour_before = 0;
  } cases[] = {
      {"same aircraft", 0, 6, 2, 3, 0, 2, 7, 2},       {"counting down", 3, 8, 2, 3, 2, 3, 7, 0},
      {"another aircraft", 0, 8, 1, 2, 0, 4, 9, 1},    {"another while building", 0, 8, 1, 6, 0, 6, 7, 1},
      {"countdown below 0", -1, 8, 2, 2, -1, 2, 7, 0},  {"last counted frame", 1, 8, 2, 3, 0, 3, 7, 0},
      {"back to colour 0", 0, 6, 0, 2, 0, 2, 7, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(work, 0, 368);
    WriteU32(work + 348, static_cast<std::uint32_t>(c.countdown));
    WriteU16(work + 236, static_cast<std::uint16_t>(c.index));
    WriteU16(work + 238, static_cast<std::uint16_t>(c.colour));
    WriteU32(view + 2432, c.state);
    WriteU32(view + 2436, 7);
    WriteU32(view + 2440, c.colour_before);
    SyncHangarView(view, work);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 348)), c.countdown_after);
    EXPECT_EQ(ReadU32(view + 2432), c.state_after);
    EXPECT_EQ(ReadU32(view + 2436), c.shown_after);
    EXPECT_EQ(ReadU32(view + 2440), c.colour_after);
  }

  // Position 5: colour 0 owned, colour 1 on offer, colour 2 owned; weapons
  // 0 owned, 1 on offer, 2 owned. A colour outside 0..2 has no word of its
  // own (3 would be weapon 0's): no body.
  const struct {
    std::uint16_t mode;
    std::int16_t colour;
    std::uint32_t nothing;
    std::uint16_t mask;
  } masks[] = {{0, 0, 0, 0xB}, {5, 1, 0, 0xA}, {3, 1, 0, 0x5}, {6, 0, 0, 0x4},
               {0, 0, 1, 0},   {3, 2, 0, 0x4}, {0, 2, 0, 0xB}, {0, 3, 0, 0xA}};
  for (const auto& m : masks) {
    SCOPED_TRACE(testing::Message() << "mode " << m.mode << " colour " << m.colour);
    Memory().Fill(work, 0, 368);
    WriteU16(work + 162, m.mode);
    WriteU32(work + 232, 5);
    WriteU16(work + 236, 6);
    WriteU16(work + 238, static_cast<std::uint16_t>(m.colour));
    WriteU32(work + 340, m.nothing);
    WriteU64(work + 112 + 0, std::uint64_t{3} << 10);
    WriteU64(work + 112 + 8, std::uint64_t{2} << 10);
    WriteU64(work + 112 + 16, std::uint64_t{3} << 10 | std::uint64_t{2} << 12);  // the next one on offer
    WriteU64(work + 112 + 24, std::uint64_t{3} << 10);
    WriteU64(work + 112 + 32, std::uint64_t{2} << 10);
    WriteU64(work + 112 + 40, std::uint64_t{3} << 10);
    WriteU16(work + 160, 0x0C00);  // the word after the six (the player) is no weapon word
    WriteU16(view + 2476, 0xFFFF);
    SyncHangarView(view, work);
    EXPECT_EQ(ReadU16(view + 2476), m.mask);
  }

  // The positions 0..31 of the two-bit states: every position owned here,
  // so each of them shows the body and the three weapons; a position
  // outside them (-1 for the aircraft past the list) shows nothing.
  const struct {
    std::int32_t position;
    std::uint16_t mask;
  } positions[] = {{0, 0xF}, {31, 0xF}, {32, 0}, {-1, 0}};
  for (const auto& [position, mask] : positions) {
    SCOPED_TRACE(position);
    Memory().Fill(work, 0, 368);
    WriteU32(work + 232, static_cast<std::uint32_t>(position));
    WriteU16(work + 236, 6);
    for (std::uint32_t word = 0; word < 6; ++word) WriteU64(work + 112 + 8 * word, ~std::uint64_t{0});
    WriteU16(view + 2476, 0xFFFF);
    SyncHangarView(view, work);
    EXPECT_EQ(ReadU16(view + 2476), mask);
  }
}

// The depth clear opening slot 0: a 2D set-up for a 640 x 448 screen
// (frame width 10 x 64 pixels, scissor 0..639 x 0..447, offset (2048 - 320, 2048 -
// 224) x 16), then one tag of three A+D writes with the PRIM preset of a
// context-2 sprite (the depth page as the frame, no offset, colour 0) and
// sprites covering 0..640 x 0..448 without gap.
TEST_F(HangarView, TheDepthClearCoversTheScreenThroughTheDepthPage) {
  const std::uint32_t view = ShownView();
  WriteU32(kContext + 56, kPackets);
  OtCreate(view, 7);
  DrawHangarView(view, view, 1);
  const std::vector<test::GifRecord> records = test::DecodeGifList(test::OrderingTableGifBySlot(view)[0]);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> writes = test::GifRegisterWrites(records);
  ASSERT_GE(writes.size(), 12u);
  EXPECT_EQ(writes[0], (std::pair<std::uint32_t, std::uint64_t>{0x4D, 10ull << 16}));
  EXPECT_EQ(writes[1], (std::pair<std::uint32_t, std::uint64_t>{0x41, 639ull << 16 | 447ull << 48}));
  EXPECT_EQ(writes[2], (std::pair<std::uint32_t, std::uint64_t>{0x19, 27648ull | 29184ull << 32}));
  const auto depth_frame = std::find(writes.begin(), writes.end(),
                                     std::pair<std::uint32_t, std::uint64_t>{0x4D, 0xFF000000000A00DCull});
  ASSERT_GE(writes.end() - depth_frame, 3) << "the depth page as the frame";
  EXPECT_EQ(std::vector(depth_frame, depth_frame + 3),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                {0x4D, 0xFF000000000A00DCull}, {0x19, 0}, {0x01, 0}}));
  std::vector<test::GifRecord> tags;
  for (const test::GifRecord& r : records)
    if (r.kind == test::GifRecord::kTag) tags.push_back(r);
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[1].nloop, 3u);
  EXPECT_EQ(tags[1].nreg, 1u);
  EXPECT_EQ(tags[1].regs, 0xEu);
  EXPECT_TRUE(tags[1].pre);
  EXPECT_EQ(tags[1].prim, 0x206u);

  const std::vector<test::GifVertex> vertices = test::GifVertices(records);
  ASSERT_FALSE(vertices.empty());
  ASSERT_EQ(vertices.size() % 2, 0u);
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < vertices.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vertices[i].X(), x);
    EXPECT_EQ(vertices[i].Y(), 0u);
    EXPECT_EQ(vertices[i + 1].Y(), 0x1C00u);
    EXPECT_GT(vertices[i + 1].X(), x);
    x = vertices[i + 1].X();
  }
  EXPECT_EQ(x, 0x2800u) << "the sprites end at 640";
}

// The hangar models are drawn through the view's camera: slot 0's and slot
// 2's uploads hold model A and model B as they are drawn with the camera at
// +624 (its matrices after the view's update).
TEST_F(HangarView, TheHangarModelsAreDrawnThroughTheViewsCamera) {
  const std::uint32_t view = ShownView();
  const auto uploads = [](const test::DmaWalk& walk) {
    std::vector<std::vector<std::uint32_t>> payloads;
    for (const test::VifCode& code : walk.codes)
      if (code.IsUnpack()) payloads.push_back(code.payload);
    return payloads;
  };
  WriteU32(kContext + 56, kPackets);
  OtCreate(view, 7);
  DrawHangarView(view, view, 1);
  const std::vector<std::vector<std::uint32_t>> drawn = uploads(test::WalkOrderingTable(view));
  for (const std::uint32_t model : {view + 1200, view + 1408}) {
    SCOPED_TRACE(model - view);
    const std::uint32_t reference = kScratch + 0x2000;
    OtCreate(reference, 7);
    DrawDisplayModel(model, view + 624, reference, 0, 0);
    const std::vector<std::vector<std::uint32_t>> expected = uploads(test::WalkOrderingTable(reference));
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(std::search(drawn.begin(), drawn.end(), expected.begin(), expected.end()), drawn.end());
  }
}

// The body drawn is the shown colour's (+2440), colour 0's for a colour
// outside 0..2: it alone is turned by the shine toward the aircraft.
TEST_F(HangarView, TheShownColoursBodyIsDrawn) {
  const std::uint32_t view = ShownView();
  WriteF32(view + 624 + 0, 300.0f);  // the camera's eye, for the shine
  WriteF32(view + 624 + 4, -200.0f);
  WriteF32(view + 624 + 8, 900.0f);
  const std::uint32_t placement = ReadU32(view + 2384);
  const std::uint32_t block = ReadU32(placement + 32);
  MakeShineMatrix(kScratch, view + 624, placement);
  const std::vector<std::uint8_t> shine = ReadBytes(kScratch, 64);
  for (const auto& [colour, body] : {std::pair{0u, 0u}, std::pair{1u, 1u}, std::pair{2u, 2u}, std::pair{3u, 0u},
                                     std::pair{0xFFFFFFFFu, 0u}}) {
    SCOPED_TRACE(colour);
    for (std::uint32_t m = 0; m < 6; ++m) Memory().Fill(block + 208 * m + 80, 0xEE, 64);
    WriteU32(view + 2440, colour);
    WriteU32(kContext + 56, kPackets);
    OtCreate(view, 7);
    DrawHangarView(view, view, 4);
    for (std::uint32_t m = 0; m < 6; ++m)
      EXPECT_EQ(ReadBytes(block + 208 * m + 80, 64), m == body ? shine : std::vector<std::uint8_t>(64, 0xEE)) << m;
  }
}

// The parts drawn come from the loaded part count (+2452) and the part
// placements (+2388): one part draws with its models' set-ups; a negative
// count (an aux record's) draws none even where older placements remain; a
// count without placements (no room for them) draws none either.
TEST_F(HangarView, PartsFromTheLoadedCountAndThePlacements) {
  const struct {
    const char* name;
    std::uint32_t parts;
    std::uint32_t count;  // written to +2452 after the load
    bool placements;
    bool drawn;
  } cases[] = {
      {"one part", 1, 1, true, true},
      {"a negative count", 3, 0xFFFFFFFF, true, false},
      {"no placements", 3, 3, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x41178C, 0);
    const std::uint32_t view = ShownView(c.parts);
    WriteU32(view + 2452, c.count);
    if (!c.placements) WriteU32(view + 2388, 0);
    // The tags per slot with all parts asked for, and with none (the slot
    // set-ups alone).
    std::vector<std::size_t> tags[2];
    for (const std::uint16_t mask : {0xFFFF, 0}) {
      WriteU16(view + 2476, mask);
      WriteU32(kContext + 56, kPackets);
      OtCreate(view, 7);
      DrawHangarView(view, view, 8);
      for (const std::vector<test::WalkedTag>& slot : test::OrderingTableTagsBySlot(view))
        tags[mask == 0].push_back(slot.size());
      if (mask == 0) continue;
      const SlotCounts counts = CountSlots(view);
      const std::uint32_t n = c.drawn ? 1u : 0u;
      EXPECT_EQ(counts.drawings, (std::vector<std::uint32_t>{0, n, 0, n, n, 0, 0}));
      EXPECT_EQ(counts.setups0, (std::vector<std::uint32_t>{0, n, 0, 0, 0, 0, 0}));
      EXPECT_EQ(counts.setups2, (std::vector<std::uint32_t>{0, 0, 0, n, n, 0, 0}));
    }
    EXPECT_EQ(tags[0] == tags[1], !c.drawn) << "nothing linked beyond the slot set-ups";
  }
}

// An arena without room: no view (0, nothing written at guest 0); a view
// whose aircraft placement or model block, or whose part placements or part
// blocks find no room records none and shows none. Each is logged once.
TEST_F(HangarView, WithoutRoomInTheArenaNothingIsRecorded) {
  Memory().Fill(0, 0xA5, 0x1000);
  WriteU32(0x411784, 2000);
  EXPECT_EQ(CreateHangarView(7, 0), 0u);
  EXPECT_EQ(ReadBytes(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0xA5));
  EXPECT_EQ(test::CountLogLinesEver("the work arena has no room for the hangar view (2512 bytes)"), 1);

  WriteU32(0x411784, 0x200000);
  WriteU32(0x41178C, 0);
  const std::uint32_t view = CreateHangarView(7, 0);
  ASSERT_EQ(view, kArena);
  WriteAircraftFiles(view, 2);
  const std::uint32_t used = ReadU32(0x41178C);
  const struct {
    const char* name;
    std::uint32_t room;
    bool parts;
    const char* log;
  } cases[] = {
      {"aircraft placement", 40, false, "aircraft placement has no room in the work arena (48 bytes)"},
      {"aircraft models", 48 + 1000, false, "aircraft models has no room in the work arena (1456 bytes)"},
      {"part placements", 90, true, "part placements has no room in the work arena (96 bytes)"},
      {"part models", 96 + 624 + 100, true, "part models has no room in the work arena (624 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x41178C, used);
    WriteU32(0x411784, used + c.room);
    WriteU32(view + 2384, 0x1234);
    WriteU32(view + 2388, 0x1234);
    if (c.parts) {
      CreateWeaponParts(view, 2);
      EXPECT_EQ(ReadU32(view + 2388), 0u);
    } else {
      CreateAircraftPlacement(view);
      EXPECT_EQ(ReadU32(view + 2384), 0u);
    }
    EXPECT_EQ(ReadBytes(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0xA5));
    EXPECT_EQ(test::CountLogLinesEver(c.log), 1);
  }
}

}  // namespace
}  // namespace hangar_view_test
}  // namespace tavo::game
