#include "world/render/flight_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "flight_frame_fixture.h"
#include "frame_trace.h"
#include "log_lines.h"
#include "framework/packets.h"
#include "translated_registry.h"
#include "world/models/lighting_block.h"
#include "world/render/terrain_pages.h"

namespace tavo::game {
namespace flight_frame_test {
namespace {

using Trace = std::vector<std::string>;

// Views of the flight work area at 0x500000 (PlayerView i at +1088 i).
constexpr std::uint32_t kFullFlags = 0xC000000Fu;
constexpr std::uint32_t kTerrainProgramQuadwords = 37;
constexpr std::uint32_t kLightingBlock = 0x4C4000u;
// The fixture's cameras see every terrain cell of their window: with several
// views the frame holds more tags than the walker's default limit.
const test::DmaWalkOptions kManyTags{.tag_limit = 1u << 19};

class FlightFrame : public test::FlightFrameFixture {
 protected:
  void SetUp() override {
    FlightFrameFixture::SetUp();
    WriteU16(0x4021F0u, kTerrainProgramQuadwords);
    // The flight's lighting block, which the object and model passes send.
    InitLightingBlock(kLightingBlock);
    WriteU32(0x410688u, kLightingBlock);
    InitTerrainPacketTemplates(kTerrainMap);
    // The clear primitive's GIF tag (game data): one PACKED sprite with
    // A+D, RGBAQ, XYZ2, XYZ2, A+D.
    WriteU64(0x404670u, 1 | 1ull << 15 | 1ull << 46 | 6ull << 47 | 5ull << 60);
    WriteU64(0x404678u, 0xE551Eu);
    WriteU8(kTerrainMap + 244, 0x81);  // the sea surface is drawn, without the area texture
    // The sea's four vertex buffers and its set-up quadwords (cnt 3 with
    // DIRECT 3, an A+D tag, ALPHA_1, TEX0_1).
    for (std::uint32_t k = 0; k < 4; ++k) WriteU32(kSeaSurface + 32 + 4 * k, 0x600000u + 0x40000u * k);
    WriteWords(kSeaSurface + 56, {0x10000003, 0, 0, 0x50000003, 2, 0x10000000, 0xE, 0});
    WriteU64(kSeaSurface + 88, 0x58);
    WriteU64(kSeaSurface + 96, 0x42);
    WriteU64(kSeaSurface + 120, 0x598007C00ull);
    WriteU64(kSeaSurface + 128, 0x06);
    WriteU32(kSkyRecord + 12, 0x3F800000u);
    WriteU32(kSkyRecord + 4, 0x2);  // the sun overlay (its packet only restores: the sun is not on the screen)
    calls.Clear();
    test::LinkPassMarkers(calls);
  }
  void Restart() {
    TearDown();
    SetUp();
  }
  // The names of the calls of the 3D passes in call order.
  std::vector<std::string> Names() const { return calls.Names(); }
  static Trace Frame() { return test::FrameTraceOfList(kVif1List, TerrainFolds()); }
  static std::uint32_t PoolRecord(std::uint32_t k) { return kWorkArea + 5440 + 16 * k; }
  // The terrain passes fill each view's 32-slot page table after the
  // terrain program's upload in slot 0: from the pages' TEXA packet that
  // opens them to the table's end tag, the trace shows one "terrain" token.
  static std::uint32_t TerrainPassStart(std::uint32_t table) {
    if (ReadU32(table + 8) != 32) return 0;
    const std::uint32_t program = ReadU32(ReadU32(table) + 4);  // the program's ref tag, then its closing tag
    const std::uint32_t first = ReadU32(program + 16 + 4);
    return ReadU32(first + 40) == 0x3B ? first : 0;
  }
  static bool IsTerrainPageTable(std::uint32_t table) { return TerrainPassStart(table) != 0; }
  static std::vector<test::TraceFold> TerrainFolds() {
    std::vector<test::TraceFold> folds;
    for (std::uint32_t k = 0; k < 17; ++k) {
      const std::uint32_t first = TerrainPassStart(PoolRecord(k));
      if (first != 0) folds.push_back({first, ReadU32(PoolRecord(k)) + 16 * 32, "terrain"});
    }
    return folds;
  }

  test::CallRecorder calls;
};

// The main table of a view with every pass, the clear packet first in slot 0
// when flagged, and its three inner tables at slots 2, 4 and 12. The object
// pass in the area table sends its camera's scissor (the camera's own
// SCISSOR_1 quadword, unset here), its set-up and fog colour, and its
// closing packet; the terrain passes and the sea fill the page table (one
// "terrain" token); the model step sends its units' GS set-up in slot 6 (no
// unit and no own aircraft here). The sun overlay's packet in slot 5 only
// restores the context's depth and test (a "gif" token): the camera has no
// screen matrix, so the sun is not placed.
Trace SceneTrace(const std::string& scissor, bool clear, bool sequence = false) {
  Trace t{"clamp=5", scissor};
  if (clear) t.push_back("clear");
  for (const char* s : {"dome", "ref:298AD0/212", "gif", "gif", "gif", "gif", "ref:402200/37", "terrain",
                        "gif", "ref:297C10/234", "gif", "ref:297C10/234"}) {
    t.push_back(s);
  }
  if (sequence) t.push_back("DrawSequenceObjects");
  // The effect table: the effect pass's state packet in slot 0, the first
  // direct pass of the pools' pass in slot 1 and its closing packet in slot 1023.
  for (const char* s : {"DrawWeapons", "effect-state", "DrawScreenTintPass", "zbuf", "DrawOverlayEffectPass"}) {
    t.push_back(s);
  }
  if (sequence) t.push_back("DrawScreenOverlays");
  t.push_back("scissor=0,640,0,448");
  return t;
}

Trace Join(std::initializer_list<Trace> parts) {
  Trace all;
  for (const Trace& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using Args = std::vector<std::uint32_t>;

TEST_F(FlightFrame, OneViewLinksEveryPassIntoItsTableAndSlotInDmaOrder) {
  SetView(0, kFullFlags, {0, 0, 640, 448}, 1);
  SetViewCount(1);
  WriteF32(kWorkArea + 5744, 0.5f);
  WriteU32(kWorkArea + 5728, 777);
  RenderFlightFrame();

  const Trace hud{"scissor=0,639,0,447", "SetupHudTexture", "DrawPlayerHud", "DrawHudMessageWindow",
                  "DrawFlightMessages", "scissor=0,640,0,448"};
  EXPECT_EQ(Frame(), Join({SceneTrace("scissor=0,639,0,447", true), hud, {"fade=4000000064", "overlay", "zbuf"}}));
  EXPECT_EQ(Names(), (std::vector<std::string>{
                         "DrawOverlayEffectPass", "DrawWeapons", "DrawScreenTintPass", "DrawProjectedEffect",
                         "DrawPlayerViewEffect", "SetupHudTexture", "DrawPlayerHud", "DrawFlightMessages",
                         "DrawHudMessageWindow"}));
  // Pool records in take order: 2D, main, pages, area, effects, 2D, HUD.
  const std::uint32_t camera = Camera(0), main = PoolRecord(1), pages = PoolRecord(2), area = PoolRecord(3);
  const std::uint32_t effects = PoolRecord(4), hud_table = PoolRecord(6);
  EXPECT_EQ(ReadU32(kEffectArena + 402588), 777u);  // the effect pass's frame counter
  // The object pass drew into the area table: its set-up's TEST_1 comes
  // first there.
  const test::DmaWalk area_walk = test::WalkDmaChain(ReadU32(area));
  const auto area_writes = test::GifRegisterWrites(area_walk.GifRecords());
  const auto test_1 = std::find_if(area_writes.begin(), area_writes.end(), [](const auto& w) { return w.first == 0x47; });
  ASSERT_NE(test_1, area_writes.end());
  EXPECT_EQ(test_1->second, 0x7040Du);
  // The terrain passes ran on the map for this view: its page table holds
  // their packets and the map took the sky record's fog end.
  EXPECT_TRUE(IsTerrainPageTable(pages));
  EXPECT_EQ(ReadU32(kTerrainMap + 164), 0x3F800000u);
  // The sea drew into the page table with the buffer after the record's
  // index: the table calls buffer 1.
  EXPECT_EQ(ReadU32(kSeaSurface + 48), 1u);
  const test::DmaWalk frame_walk = test::WalkPacketList(kVif1List, kManyTags);
  EXPECT_EQ(std::count_if(frame_walk.tags.begin(), frame_walk.tags.end(),
                          [](const test::WalkedTag& t) { return t.id == 5 && t.addr == 0x640000u; }),
            1);
  EXPECT_EQ(calls.CallsOf("DrawWeapons").at(0).args, (Args{camera, main}));
  EXPECT_EQ(calls.CallsOf("DrawScreenTintPass").at(0).args, (Args{camera, effects}));
  EXPECT_EQ(calls.CallsOf("DrawOverlayEffectPass").at(0).args, (Args{camera, main}));
  EXPECT_EQ(calls.CallsOf("DrawPlayerHud").at(0).args, (Args{camera, 1, hud_table}));
  EXPECT_EQ(calls.CallsOf("DrawHudMessageWindow").at(0).args, (Args{camera, 1, hud_table}));
  // The last view's scissor stays in the work area for the HUD.
  EXPECT_EQ(ReadU64(kWorkArea + 6144), 0x01BF0000027F0000ull);

  EXPECT_EQ(ReadU8(kWorkArea + 5713), 7u);
  const auto& marks = guest::GetViewPacketMarks().current;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].packet_address, ReadU32(PoolRecord(5)));
  EXPECT_EQ(marks[0].x0, 0);
  EXPECT_EQ(marks[0].y0, 0);
  EXPECT_EQ(marks[0].x1, 639);
  EXPECT_EQ(marks[0].y1, 447);

  // Without the sky record's overlay flag the packet after the terrain's
  // (slot 5 of the main table) is gone and nothing else changes.
  Trace expected = Frame();
  ASSERT_GT(expected.size(), 11u);
  ASSERT_EQ(expected[11], "gif");
  expected.erase(expected.begin() + 11);
  WriteU32(kSkyRecord + 4, 0);
  calls.Clear();
  test::LinkPassMarkers(calls);
  RenderFlightFrame();
  EXPECT_EQ(Frame(), expected);
}

TEST_F(FlightFrame, TwoViewsEachGetTheirOwnTablesScissorAndMark) {
  SetView(0, 0x80000001u, {0, 0, 640, 224});
  SetView(1, 0x80000001u, {8, 224, 600, 224});
  SetViewCount(2);
  WriteU8(kTerrainMap + 244, 0);  // no sea
  RenderFlightFrame();

  const Trace view0 = SceneTrace("scissor=0,639,0,223", false), view1 = SceneTrace("scissor=8,607,224,447", false);
  EXPECT_EQ(Frame(), Join({view0, view1, {"overlay", "zbuf"}}));
  EXPECT_EQ(ReadU32(kSeaSurface + 48), 0u);  // the sea's buffer did not move on
  EXPECT_EQ(ReadU64(kWorkArea + 6144), 0x01BF00E0025F0008ull);
  const auto& marks = guest::GetViewPacketMarks().current;
  ASSERT_EQ(marks.size(), 2u);
  // Records: 2D, view 0's four, its 2D (5), view 1's four, its 2D (10).
  EXPECT_EQ(marks[0].packet_address, ReadU32(PoolRecord(5)));
  EXPECT_EQ(marks[1].packet_address, ReadU32(PoolRecord(10)));
  EXPECT_EQ((std::vector<int>{marks[0].x0, marks[0].y0, marks[0].x1, marks[0].y1}), (std::vector<int>{0, 0, 639, 223}));
  EXPECT_EQ((std::vector<int>{marks[1].x0, marks[1].y0, marks[1].x1, marks[1].y1}),
            (std::vector<int>{8, 224, 607, 447}));
  // The mark is the first tag of the view's 2D table, sent right after its
  // main table's last packet.
  const test::DmaWalk walk = test::WalkPacketList(kVif1List);
  for (const auto& mark : marks) {
    std::size_t at = 0;
    while (at < walk.tags.size() && walk.tags[at].address != mark.packet_address) ++at;
    ASSERT_LT(at, walk.tags.size());
    EXPECT_EQ(test::FrameTrace(test::DmaWalk{{walk.tags.begin(), walk.tags.begin() + static_cast<long>(at)},
                                             walk.codes, walk.gif, true, ""})
                  .back(),
              "scissor=0,640,0,448");
  }
}

TEST_F(FlightFrame, ViewFlagsChooseTheSceneTheTwoDTableAndTheHud) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    float fade;
    Trace trace;
    std::size_t marks;
    std::uint32_t pool;
  };
  const Trace scene = SceneTrace("scissor=0,639,0,447", false);
  const Case cases[] = {
      {"inactive view: nothing, not even a 2D table", 0x0000000Fu, 0.5f, {"overlay", "zbuf"}, 0, 1},
      {"active only: its 2D table with the fade", 0x80000000u, 0.25f,
       {"fade=2000000064", "overlay", "zbuf"}, 0, 2},
      {"active only, no fade", 0x80000000u, 0.0f, {"overlay", "zbuf"}, 0, 2},
      {"HUD without a scene: no mark", 0x80000002u, 0.0f,
       {"scissor=0,639,0,447", "SetupHudTexture", "DrawPlayerHud", "scissor=0,640,0,448", "overlay", "zbuf"}, 0, 3},
      {"messages only", 0x80000004u, -0.5f,
       {"scissor=0,639,0,447", "SetupHudTexture", "DrawFlightMessages", "scissor=0,640,0,448", "overlay", "zbuf"},
        0, 3},
      {"message window only", 0x80000008u, 0.0f,
       {"scissor=0,639,0,447", "SetupHudTexture", "DrawHudMessageWindow", "scissor=0,640,0,448", "overlay", "zbuf"},
        0, 3},
      {"scene only", 0x80000001u, 0.0f, Join({scene, {"overlay", "zbuf"}}), 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    SetView(0, c.flags);
    SetViewCount(1);
    WriteF32(kWorkArea + 5744, c.fade);
    RenderFlightFrame();
    EXPECT_EQ(Frame(), c.trace);
    EXPECT_EQ(guest::GetViewPacketMarks().current.size(), c.marks);
    EXPECT_EQ(ReadU8(kWorkArea + 5713), c.pool);
  }
}

TEST_F(FlightFrame, StepsPauseAndModesPickTheHudPassesAndTheSequence) {
  struct Case {
    const char* name;
    std::uint16_t step;
    bool paused;
    std::uint8_t mode, mission41;
    std::uint32_t sequence_word;
    std::vector<std::string> hud;  // the HUD stand-ins called, in order
    bool sequence;
  };
  const Case cases[] = {
      {"normal flight", 10, false, 0, 0, 0, {"DrawFlightMessages", "DrawHudMessageWindow"}, false},
      {"paused: the pause menu replaces the window", 10, true, 0, 0, 0, {"DrawFlightMessages", "DrawPauseMenu"}, false},
      {"step 28 replaces menu and window", 28, true, 0, 0, 0, {"DrawFlightMessages", "DrawPauseSubMenu"}, false},
      {"step 29 replaces menu and window", 29, true, 0, 0, 0, {"DrawFlightMessages", "DrawPauseStatusPanel"}, false},
      {"mode 3 adds the panel", 10, false, 3, 0, 0,
       {"DrawFlightMessages", "DrawFlightMessagePanel", "DrawHudMessageWindow"}, false},
      {"mode 3, window suppressed: the panel alone", 10, false, 3, 3, 0,
       {"DrawFlightMessagePanel", "DrawHudMessageWindow"}, false},
      {"mode 0, window suppressed", 10, false, 0, 3, 0, {"DrawHudMessageWindow"}, false},
      {"modes 1 and 2 draw no messages", 10, false, 1, 0, 0, {"DrawHudMessageWindow"}, false},
      {"mode 2", 10, false, 2, 0, 0, {"DrawHudMessageWindow"}, false},
      {"step 19 draws the sequence whatever the word", 19, false, 0, 0, 0,
       {"DrawFlightMessages", "DrawHudMessageWindow"}, true},
      {"the sequence word 1 in another step", 10, false, 0, 0, 1, {"DrawFlightMessages", "DrawHudMessageWindow"}, true},
      {"the sequence word 2 is not 1", 10, false, 0, 0, 2, {"DrawFlightMessages", "DrawHudMessageWindow"}, false},
  };
  const std::vector<std::string> hud_passes{"DrawFlightMessages", "DrawFlightMessagePanel", "DrawPauseMenu",
                                            "DrawPauseSubMenu", "DrawPauseStatusPanel", "DrawHudMessageWindow"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    SetView(0, 0x8000000Fu);
    SetViewCount(1);
    SetStep(c.step);
    WriteU32(kContext, c.paused ? 0x100u : 0u);
    WriteU8(kWorkArea + 5715, c.mode);
    WriteU8(kMissionContext + 41, c.mission41);
    WriteU32(kWorkArea + 5768, c.sequence_word);
    // The pause menus are real: each list (the main lists, step 28's,
    // step 29's) has one entry whose label text tells it apart in the HUD
    // frame it asks for.
    const std::uint32_t state = 0x4C7A00, lists[] = {0x2B8370, 0x2B8390, 0x2B83B0, 0x2B83D0, 0x2B83F0, 0x2B8410,
                                                      0x2B8430, 0x2B8450};
    WriteU32(0x410B94, state);
    for (std::uint32_t k = 0; k < 8; ++k) {
      const std::uint32_t entry = 0x4C7B00 + 0x40 * k, label = 0x4C7D00 + 0x40 * k;
      WriteWords(lists[k], {0, 1, entry});
      WriteU32(entry, label);
      WriteU32(label, k < 6 ? 0x1001 : 0x1001 + k - 5);
    }
    WriteU32(kWorkArea + 5992, 0x4C7F00);
    WriteU64(0x4C7F00, 0x60000000ull);  // the icon panel's chain: a lone return tag
    RenderFlightFrame();
    std::vector<std::string> hud;
    for (const auto& call : calls.calls()) {
      std::string n = call.name;
      if (n == "DrawHudTextWindow") {
        const std::uint32_t text = call.args.at(6);
        n = text == 0x1001 ? "DrawPauseMenu" : text == 0x1002 ? "DrawPauseSubMenu" : "DrawPauseStatusPanel";
      }
      if (std::find(hud_passes.begin(), hud_passes.end(), n) != hud_passes.end()) hud.push_back(n);
    }
    EXPECT_EQ(hud, c.hud);
    const Trace frame = Frame();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "DrawSequenceObjects"), c.sequence ? 1 : 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "DrawScreenOverlays"), c.sequence ? 1 : 0);
    if (c.sequence) {
      // The 1-slot sequence table is taken after the four scene tables and
      // spliced into main slot 9 after the model upload.
      EXPECT_EQ(calls.CallsOf("DrawSequenceObjects").at(0).args,
                (Args{Camera(0), PoolRecord(5), PoolRecord(4)}));
      EXPECT_EQ(calls.CallsOf("DrawScreenOverlays").at(0).args, (Args{Camera(0), PoolRecord(1)}));
      EXPECT_EQ(Frame(), Join({SceneTrace("scissor=0,639,0,447", false, true),
                               {"scissor=0,639,0,447", "SetupHudTexture", "DrawPlayerHud"},
                               [&] {
                                 Trace t;
                                 if (c.hud.back() == "DrawHudMessageWindow") t.push_back("DrawHudMessageWindow");
                                 return t;
                               }(),
                               {"DrawFlightMessages", "scissor=0,640,0,448", "overlay", "zbuf"}}));
    }
  }
}

TEST_F(FlightFrame, StepFourteenAddsTheMessageStateTableAfterTheHud) {
  SetView(0, 0x80000002u);
  SetViewCount(1);
  SetStep(14);
  RenderFlightFrame();
  EXPECT_EQ(Frame(), (Trace{"scissor=0,639,0,447", "SetupHudTexture", "DrawPlayerHud", "scissor=0,640,0,448",
                            "DrawFlightMessageState", "overlay", "zbuf"}));
  // Its packet is written at the packet pointer of the time.
  ASSERT_EQ(calls.Count("DrawFlightMessageState"), 1u);
  EXPECT_EQ(ReadU8(kWorkArea + 5713), 4u);

  // An inactive view gets no step-14 table; an active one without any flag does.
  Restart();
  SetView(0, 0x00000002u);
  SetView(1, 0x80000000u);
  SetViewCount(2);
  SetStep(14);
  RenderFlightFrame();
  EXPECT_EQ(Frame(), (Trace{"DrawFlightMessageState", "overlay", "zbuf"}));
}

TEST_F(FlightFrame, EveryTableIsCreatedWithItsFixedSlotCount) {
  // Step 14 with the sequence word set: one view takes every kind of table.
  SetView(0, kFullFlags);
  SetViewCount(1);
  SetStep(14);
  WriteU32(kWorkArea + 5768, 1);
  WriteU8(kWorkArea + 5713, 9);  // last frame's takes: the frame starts over at record 0
  RenderFlightFrame();
  ASSERT_EQ(ReadU8(kWorkArea + 5713), 9u);
  // Take order: 2D, main, pages, area, effects, sequence, 2D, HUD, step 14.
  const std::uint32_t slots[] = {4, 16, 32, 32, 1024, 1, 4, 8, 1};
  for (std::uint32_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ReadU32(PoolRecord(k) + 8), slots[k]);
  }
  EXPECT_EQ(ReadU32(kWorkArea + 5696 + 8), 4u);
}

TEST_F(FlightFrame, InnerTablesAreSplicedInAtTheirSlots) {
  SetView(0, kFullFlags);
  SetViewCount(1);
  SetStep(14);
  WriteU32(kWorkArea + 5768, 1);
  WriteU8(kWorkArea + 5715, 3);  // flight mode 3: the message panel too
  RenderFlightFrame();
  const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
  ASSERT_TRUE(walk.clean) << walk.problem;
  const auto position = [&](std::uint32_t address) {
    std::size_t at = 0;
    while (at < walk.tags.size() && walk.tags[at].address != address) ++at;
    return at;
  };
  // Each inner table's first slot tag is sent between the outer table's tags
  // of its slot and of the next one. Records: 2D, main, pages, area, effects,
  // sequence, 2D, HUD, step 14.
  struct Case {
    const char* name;
    std::uint32_t outer, slot, inner;
  };
  const Case cases[] = {
      {"area table in main slot 2", 1, 2, 3},       {"page table in main slot 4", 1, 4, 2},
      {"sequence table in main slot 9", 1, 9, 5},   {"effect table in main slot 12", 1, 12, 4},
      {"HUD table in 2D slot 1", 6, 1, 7},          {"step-14 table in 2D slot 1", 6, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t outer_tags = ReadU32(PoolRecord(c.outer));
    const std::size_t inner = position(ReadU32(PoolRecord(c.inner)));
    ASSERT_LT(inner, walk.tags.size());
    EXPECT_LT(position(outer_tags + 16 * c.slot), inner);
    EXPECT_GT(position(outer_tags + 16 * (c.slot + 1)), inner);
  }
  // The fixed program uploads: main slots 6 and 9, slot 0 of the page and area tables.
  struct Upload {
    std::uint32_t table, slot, data;
  };
  for (const Upload& u : {Upload{1, 6, 0x297C10u}, Upload{1, 9, 0x297C10u}, Upload{2, 0, 0x402200u},
                          Upload{3, 0, 0x298AD0u}}) {
    SCOPED_TRACE(testing::Message() << u.table << " " << u.slot);
    const std::uint32_t tags = ReadU32(PoolRecord(u.table));
    const std::size_t from = position(tags + 16 * u.slot), to = position(tags + 16 * (u.slot + 1));
    ASSERT_LT(to, walk.tags.size());
    std::size_t refs = 0;
    for (std::size_t at = from + 1; at < to; ++at) refs += walk.tags[at].id == 3 && walk.tags[at].addr == u.data;
    EXPECT_EQ(refs, 1u);
  }
  // The written packets: the messages and then the panel in HUD slot 7, the
  // message state in slot 0 of its table.
  const std::size_t messages = position(calls.CallsOf("DrawFlightMessages").at(0).args.at(0));
  const std::size_t panel = position(calls.CallsOf("DrawFlightMessagePanel").at(0).args.at(0));
  EXPECT_GT(messages, position(ReadU32(PoolRecord(7)) + 16 * 7));
  EXPECT_GT(panel, messages);
  EXPECT_LT(panel, position(ReadU32(PoolRecord(7)) + 16 * 8));
  const std::size_t state = position(calls.CallsOf("DrawFlightMessageState").at(0).args.at(0));
  EXPECT_GT(state, position(ReadU32(PoolRecord(8))));
  EXPECT_LT(state, position(ReadU32(PoolRecord(8)) + 16));
  // The HUD table comes before the step-14 table.
  EXPECT_LT(position(ReadU32(PoolRecord(7))), position(ReadU32(PoolRecord(8))));
  // Main slot 0 starts with the 2-quadword CLAMP_1 packet.
  const std::size_t slot0 = position(ReadU32(PoolRecord(1)));
  ASSERT_LT(slot0 + 1, walk.tags.size());
  EXPECT_EQ(walk.tags[slot0 + 1].qwc, 2u);
  EXPECT_EQ(walk.tags[slot0 + 1].vif[1], 0x50000002u);
}

TEST_F(FlightFrame, TheOverlayGoesIntoTheLastTwoDTableTaken) {
  SetView(0, 0x80000000u);
  SetView(1, 0x00000001u);  // inactive: no table
  SetViewCount(2);
  WriteF32(kWorkArea + 5744, 1.0f);
  WriteF32(kWorkArea + 5748, 1.0f);
  RenderFlightFrame();
  EXPECT_EQ(Frame(), (Trace{"fade=8000000064", "overlay", "zbuf"}));
  EXPECT_EQ(calls.calls().size(), 0u);

  Restart();
  SetViewCount(0);
  RenderFlightFrame();
  EXPECT_EQ(Frame(), (Trace{"overlay", "zbuf"}));
  EXPECT_EQ(ReadU8(kWorkArea + 5713), 1u);
}

TEST_F(FlightFrame, TheSeventeenthTableIsSkippedAndTheFrameStaysAChain) {
  // Two views drawing everything in step 14 with the sequence word set take
  // 1 + 2 x 8 = 17 records; the pool holds 16 and the record after it is the
  // work area's own table.
  SetView(0, kFullFlags, {0, 0, 640, 224});
  SetView(1, kFullFlags, {0, 224, 640, 224});
  SetViewCount(2);
  SetStep(14);
  WriteU32(kWorkArea + 5768, 1);
  RenderFlightFrame();
  EXPECT_EQ(ReadU8(kWorkArea + 5713), 16u);
  const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
  ASSERT_TRUE(walk.clean) << walk.problem;
  const Trace frame = test::FrameTrace(walk);
  // Both views drew their sequences; only the first view got its message state.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), "DrawSequenceObjects"), 2);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), "DrawFlightMessageState"), 1);
  EXPECT_EQ(calls.Count("DrawFlightMessageState"), 1u);
  // The work area's own table is still a 4-slot table at the end of the chain.
  EXPECT_EQ(ReadU32(kWorkArea + 5696 + 8), 4u);
  const std::uint32_t own_tags = ReadU32(kWorkArea + 5696);
  EXPECT_EQ(walk.tags.back().id, 7u);
  EXPECT_GE(walk.tags.back().address, own_tags + 48);
  EXPECT_LT(walk.tags.back().address, own_tags + 80);
  EXPECT_EQ(test::CountLogLinesEver("ordering tables of the frame are taken"), 1);
  // The skipped table is built nowhere, not at guest address 0 either.
  EXPECT_EQ((std::vector<std::uint32_t>{ReadU32(0), ReadU32(4), ReadU32(8)}), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(FlightFrame, ASequenceOrHudTablePastThePoolIsSkippedWithItsPasses) {
  struct Case {
    const char* name;
    std::uint32_t sequence_word;
    std::uint32_t second_view, third_view;
    std::uint32_t scenes, sequences, huds;
  };
  const Case cases[] = {
      // 1 + 8 (view 0: everything) + 3 (view 1: 2D, HUD, step 14) + 4 (view
      // 2's scene tables): view 2's sequence table would be the 17th.
      {"sequence table", 1, 0x80000002u, kFullFlags, 2, 1, 2},
      // 1 + 7 + 7 (views 0 and 1: everything but a sequence) + 1 (view 2's 2D
      // table): its HUD table would be the 17th.
      {"HUD table", 0, kFullFlags, 0x80000002u, 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    SetView(0, kFullFlags, {0, 0, 640, 150});
    SetView(1, c.second_view, {0, 150, 640, 150});
    SetView(2, c.third_view, {0, 300, 640, 148});
    SetViewCount(3);
    SetStep(14);
    WriteU32(kWorkArea + 5768, c.sequence_word);
    RenderFlightFrame();
    EXPECT_EQ(ReadU8(kWorkArea + 5713), 16u);
    const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const Trace frame = test::FrameTrace(walk);
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(frame.begin(), frame.end(), "dome")), c.scenes);
    EXPECT_EQ(calls.Count("DrawSequenceObjects"), c.sequences);
    EXPECT_EQ(calls.Count("DrawScreenOverlays"), c.sequences);
    EXPECT_EQ(calls.Count("SetupHudTexture"), c.huds);
    EXPECT_EQ(calls.Count("DrawPlayerHud"), c.huds);
    EXPECT_EQ(ReadU32(kWorkArea + 5696 + 8), 4u);
    EXPECT_EQ((std::vector<std::uint32_t>{ReadU32(0), ReadU32(4), ReadU32(8)}), (std::vector<std::uint32_t>{0, 0, 0}));
  }
}

TEST_F(FlightFrame, ThePoolHandsOutSixteenRecordsThenNone) {
  struct Case {
    std::uint8_t index;
    std::uint32_t record;  // 0: none
    std::uint8_t after;
  };
  for (const Case& c : {Case{0, 0x500000u + 5440, 1}, Case{15, 0x500000u + 5440 + 240, 16}, Case{16, 0, 16},
                        Case{0x7F, 0, 0x7F}, Case{0x80, 0, 0x80}, Case{0xFF, 0, 0xFF}}) {
    SCOPED_TRACE(int{c.index});
    WriteU8(kWorkArea + 5713, c.index);
    EXPECT_EQ(TakeFrameOrderingTable(), c.record);
    EXPECT_EQ(ReadU8(kWorkArea + 5713), c.after);
  }
}

TEST_F(FlightFrame, ViewsBeyondThePoolAreLeftOutAndTheFrameStaysAChain) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int8_t views;
    std::size_t scenes;  // views that got their scene (and a mark)
  };
  const Case cases[] = {
      // 1 + 3 x 5 records: the fourth view finds none.
      {"four views with a scene", 0x80000001u, 4, 3},
      // 1 + 2 x 6 records: the third view finds three of its four scene
      // tables and draws no scene with them.
      {"three views with scene and HUD", 0x80000003u, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    for (std::int8_t i = 0; i < c.views; ++i) {
      SetView(static_cast<std::uint32_t>(i), c.flags, {0, static_cast<std::int16_t>(100 * i), 640, 100});
    }
    SetViewCount(c.views);
    RenderFlightFrame();
    const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const Trace frame = test::FrameTrace(walk);
    EXPECT_EQ(static_cast<std::size_t>(std::count(frame.begin(), frame.end(), "dome")), c.scenes);
    EXPECT_EQ(calls.Count("DrawWeapons"), c.scenes);
    EXPECT_EQ(static_cast<std::size_t>(std::count(frame.begin(), frame.end(), "effect-state")), c.scenes);
    EXPECT_EQ(guest::GetViewPacketMarks().current.size(), c.scenes);
    EXPECT_EQ(frame.back(), "zbuf");  // the overlay still closes the last 2D table taken
    EXPECT_EQ(ReadU32(kWorkArea + 5696 + 8), 4u);
    EXPECT_EQ(ReadU8(kWorkArea + 5713), 16u);
  }
}

TEST_F(FlightFrame, ScissorPacketsHoldTheViewportOrTheWholeDisplay) {
  struct Case {
    Viewport viewport;
    std::uint64_t scissor;
  };
  for (const Case& c : {Case{{0, 0, 640, 448}, 0x01BF0000027F0000ull}, Case{{16, 200, 320, 24}, 0x00DF00C8014F0010ull},
                        Case{{1, 1, 1, 1}, 0x0001000100010001ull}}) {
    SCOPED_TRACE(c.scissor);
    Restart();
    SetView(0, 0, c.viewport);
    OtCreate(0x700000u, 3);
    StartPacketList(kVif1List, 0x700000u);
    SetViewScissor(Camera(0), 0x700000u);
    WriteU16(kContext + 112, 512);
    WriteU16(kContext + 114, 300);
    ResetFullScreenScissor(0x700000u);
    EXPECT_EQ(ReadU64(kWorkArea + 6144), c.scissor);
    const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
    ASSERT_TRUE(walk.clean) << walk.problem;
    // Slot 0: the view's scissor in both contexts; the last slot: 0..512 x 0..300.
    EXPECT_EQ(test::GifRegisterWrites(walk.GifRecords()),
              (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x40, c.scissor}, {0x41, c.scissor},
                                                                     {0x40, 0x012C000002000000ull},
                                                                     {0x41, 0x012C000002000000ull}}));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> packets;  // (qwc, VIF word 3) of tags with data
    for (const auto& tag : walk.tags) {
      if (tag.qwc != 0) packets.emplace_back(tag.qwc, tag.vif[1]);
    }
    EXPECT_EQ(packets, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 0x50000003u}, {3, 0x50000003u}}));
  }
}

TEST_F(FlightFrame, ClearViewportCoversTheViewportAtDepthZeroThenRestoresTheDepthTest) {
  struct Case {
    std::uint16_t width, height;
    Viewport viewport;
    std::uint32_t x0, y0, x1, y1;
  };
  // Half the display size by an unsigned shift: 641 halves to 320.
  for (const Case& c : {Case{640, 448, {0, 0, 640, 448}, 0x6C00, 0x7200, 0x9400, 0x8E00},
                        Case{641, 449, {10, 224, 300, 20}, 0x6CA0, 0x8000, 0x7F60, 0x8140}}) {
    SCOPED_TRACE(c.width);
    Restart();
    WriteU16(kContext + 112, c.width);
    WriteU16(kContext + 114, c.height);
    SetView(0, 0, c.viewport);
    OtCreate(0x700000u, 1);
    StartPacketList(kVif1List, 0x700000u);
    // Packet memory left over from an earlier frame.
    for (std::uint32_t i = 0; i < 128; i += 4) WriteU32(PacketPointer() + i, 0xEEEEEEEEu);
    ClearViewport(Camera(0), 0x700000u);
    const test::DmaWalk walk = test::WalkPacketList(kVif1List, kManyTags);
    ASSERT_TRUE(walk.clean) << walk.problem;
    std::size_t packet = 0;
    while (packet < walk.tags.size() && walk.tags[packet].qwc == 0) ++packet;
    ASSERT_LT(packet, walk.tags.size());
    EXPECT_EQ(walk.tags[packet].qwc, 6u);
    EXPECT_EQ(walk.tags[packet].vif[1], 0x50000006u);
    const std::uint32_t at = walk.tags[packet].address + 16;
    EXPECT_EQ(ReadU64(at), ReadU64(0x404670u));
    EXPECT_EQ(ReadU64(at + 8), ReadU64(0x404678u));
    // Quadwords 1..5 as words: TEST_1 ALWAYS, colour 0, the two corners at
    // depth 0, TEST_1 GREATER.
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 16; i < 96; i += 4) words.push_back(ReadU32(at + i));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x30000, 0, 0x47, 0, 0, 0, 0, 0, c.x0, c.y0, 0, 0, c.x1, c.y1, 0, 0,
                                                 0x70000, 0, 0x47, 0}));
  }
}

}  // namespace
}  // namespace flight_frame_test
}  // namespace tavo::game
