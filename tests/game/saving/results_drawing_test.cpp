#include "saving/results_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/camera_setup.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_text.h"
#include "framework/menu_page.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "results_fixture.h"
#include "saving/mission_records.h"
#include "saving/results_scene.h"

namespace results_drawing_test {

using namespace tavo::game;

namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using tavo::test::ResultsLogRecord;
using tavo::test::ResultsUnit;

constexpr std::uint32_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex02 = 0x07, kAlpha1 = 0x42,
                        kAlpha2 = 0x43;
constexpr std::uint64_t kQ1 = std::uint64_t{0x3F800000u} << 32;
// Half the visibility box of the test camera, in world units.
constexpr float kReach = 65536.0f;

std::int32_t X(std::uint64_t xyz) { return static_cast<std::int16_t>(xyz & 0xFFFF); }
std::int32_t Y(std::uint64_t xyz) { return static_cast<std::int16_t>((xyz >> 16) & 0xFFFF); }

// A vertex list per primitive: the PRIM writes (set by the tags) each start
// one, the colours and positions that follow belong to it.
struct Primitive {
  std::uint64_t prim;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> vertices;  // colour, XYZ
};
using Records = std::vector<tavo::test::GifRecord>;
std::vector<Primitive> Primitives(const Records& records) {
  std::vector<Primitive> out;
  std::uint64_t colour = 0;
  for (const tavo::test::GifRecord& r : records) {
    if (r.kind == tavo::test::GifRecord::kTag && r.pre) out.push_back({r.prim, {}});
    if (r.kind != tavo::test::GifRecord::kRegister) continue;
    if (r.reg == kPrim) out.push_back({r.value, {}});
    if (r.reg == kRgbaq) colour = r.value;
    if (r.reg == kXyz2 && !out.empty()) out.back().vertices.push_back({colour, r.value});
  }
  return out;
}
Writes WritesOf(const Records& records) { return tavo::test::GifRegisterWrites(records); }
std::vector<Primitive> OfKind(const std::vector<Primitive>& all, std::uint64_t prim) {
  std::vector<Primitive> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Primitive& p) { return p.prim == prim; });
  return out;
}

// The panel's texts by position: the test font draws each character as a
// sprite whose first UV holds the character code.
std::map<std::pair<std::int32_t, std::int32_t>, std::string> Texts(const Writes& writes) {
  std::map<std::pair<std::int32_t, std::int32_t>, std::string> out;
  std::string text;
  std::pair<std::int32_t, std::int32_t> at{};
  bool open = false, placed = false, first_uv = true;
  std::uint32_t previous = 0xFFFF;
  const auto flush = [&] {
    if (open && placed) out[at] += text;
  };
  for (const auto& [reg, value] : writes) {
    if (reg == kTex02 && previous == kAlpha2) {
      flush();
      open = true;
      placed = false;
      first_uv = true;
      text.clear();
    } else if (open && reg == kUv) {
      if (first_uv) text += static_cast<char>(value & 0xFF);
      first_uv = !first_uv;
    } else if (open && reg == kXyz2 && !placed) {
      at = {static_cast<std::int32_t>(value & 0xFFFF) - 0x6C00, static_cast<std::int32_t>((value >> 16) & 0xFFFF) - 0x7200};
      placed = true;
    }
    previous = reg;
  }
  flush();
  return out;
}

class ResultsDrawing : public tavo::test::ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    WriteDrawingData();
  }

  // A camera whose screen is the world's x and z over 128 (so a 12.4 vertex
  // is x / 8) and whose visibility box reaches kReach either way.
  static std::uint32_t TestCamera() {
    const std::uint32_t camera = ReadU32(0x411580) + 16;
    for (std::uint32_t i = 0; i < 16; ++i) {
      WriteF32(camera + 224 + 4 * i, 0.0f);
      WriteF32(camera + 288 + 4 * i, 0.0f);
    }
    WriteF32(camera + 224 + 0, 1.0f / 128.0f);       // x
    WriteF32(camera + 224 + 4 * 9, 1.0f / 128.0f);   // y from z
    WriteF32(camera + 224 + 4 * 15, 1.0f);           // w
    WriteF32(camera + 288 + 0, 1.0f / kReach);
    WriteF32(camera + 288 + 4 * 9, 1.0f / kReach);
    WriteF32(camera + 288 + 4 * 15, 1.0f);
    return camera;
  }
  static std::uint32_t State() { return ReadU32(0x41157C); }
  // Draws with `draw` into a fresh table and returns the register writes.
  template <typename Draw>
  static Records Drawn(Draw draw) {
    const std::uint32_t table = ReadU32(0x411580) + 0;
    OtCreate(table, 16);
    StartPacketList(kContext + packet_field::kVif1List, table);
    ClearSent();
    draw(table);
    KickPacketList(1, kContext + packet_field::kVif1List, 1);
    return SentRecords();
  }
};

// The grid is 64 x 64 lattice points round the focus's cell, drawn as lines
// to the left and upper neighbours; invisible points are left out with
// their lines.
TEST_F(ResultsDrawing, TheGridFollowsTheFocusCellAndSkipsInvisiblePoints) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  RunReplayTick();
  const std::uint32_t camera = TestCamera();
  struct Case {
    float x, z;
    std::int32_t min_i, max_i, min_j, max_j;
    std::size_t lines;
  };
  for (const Case c : {Case{100.0f, 100.0f, -32, 31, -32, 31, 64 * 63 * 2},
                       Case{20 * 2048.0f + 5.0f, -3 * 2048.0f, -12, 32, -32, 28, 45 * 60 + 44 * 61}}) {
    SCOPED_TRACE(c.x);
    WriteF32(State() + 0, c.x);
    WriteF32(State() + 0 + 8, c.z);
    const auto lines = Primitives(Drawn([&](std::uint32_t table) { DrawResultsGrid(camera, table); }));
    ASSERT_EQ(lines.size(), c.lines);
    std::int32_t min_i = 1 << 20, max_i = -(1 << 20), min_j = 1 << 20, max_j = -(1 << 20);
    for (const Primitive& line : lines) {
      ASSERT_EQ(line.prim, 0x49u);
      ASSERT_EQ(line.vertices.size(), 2u);
      for (const auto& [colour, xyz] : line.vertices) {
        EXPECT_EQ(colour, 0x40181818u | kQ1);  // alpha (33 - w 1) x 2
        min_i = std::min(min_i, X(xyz) / 256);
        max_i = std::max(max_i, X(xyz) / 256);
        min_j = std::min(min_j, Y(xyz) / 256);
        max_j = std::max(max_j, Y(xyz) / 256);
      }
    }
    EXPECT_EQ(min_i, c.min_i);
    EXPECT_EQ(max_i, c.max_i);
    EXPECT_EQ(min_j, c.min_j);
    EXPECT_EQ(max_j, c.max_j);
  }
  // A focus beyond the cells a 32-bit number holds (stale arena floats can
  // be anything): the cell saturates and the lattice round it lies outside
  // the visibility box.
  for (const float far : {1e30f, -1e30f}) {
    WriteF32(State() + 0, far);
    WriteF32(State() + 0 + 8, far);
    EXPECT_TRUE(Primitives(Drawn([&](std::uint32_t table) { DrawResultsGrid(camera, table); })).empty()) << far;
  }
  WriteF32(State() + 0, 100.0f);
  WriteF32(State() + 0 + 8, 100.0f);
  const Writes alpha = WritesOf(Drawn([&](std::uint32_t table) { DrawResultsGrid(camera, table); }));
  EXPECT_NE(std::find(alpha.begin(), alpha.end(), std::pair<std::uint32_t, std::uint64_t>{kAlpha1, 0x48}), alpha.end());
  // Without the map shown, nothing.
  WriteU8(State() + 64, 0);
  EXPECT_TRUE(Primitives(Drawn([&](std::uint32_t table) { DrawResultsGrid(camera, table); })).empty());
}

// Every map part is drawn between the same settings: the depth test
// greater-or-equal (TEST_1 0x50000) with the draw environment's Z buffer
// (MainContext +224), and after its primitives the plain test (0x30000)
// with that Z buffer's writes masked (bit 32); the grid sets its blend
// (ALPHA_1 0x48) after the Z buffer. Without the map shown none of them
// writes anything.
TEST_F(ResultsDrawing, MapPartsTestDepthAndMaskTheZBufferAfterwards) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  RunReplayTick();
  const std::uint32_t camera = TestCamera();
  WriteF32(State() + 0, 100.0f);
  WriteF32(State() + 8, 100.0f);
  constexpr std::uint32_t kTest1 = 0x47, kZbuf1 = 0x4E;
  constexpr std::uint64_t kZbuf = 0x12345678ull;
  WriteU64(kContext + 216, 0x4C);  // FRAME_1 before it
  WriteU64(kContext + 224, kZbuf);
  WriteU64(kContext + 232, kZbuf1);
  using Draw = void (*)(std::uint32_t, std::uint32_t);
  struct Case {
    const char* name;
    Draw draw;
    bool blend;
  };
  for (const Case c : {Case{"grid", DrawResultsGrid, true}, Case{"boxes", DrawUnitBoxes, false},
                       Case{"icons", DrawUnitIcons, false}, Case{"markers", DrawHitMarkers, false}}) {
    SCOPED_TRACE(c.name);
    WriteU8(State() + 64, ReadU8(State() + 64) | 0x20);
    const Records records = Drawn([&](std::uint32_t table) { c.draw(camera, table); });
    const Writes w = WritesOf(records);
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[0], (std::pair<std::uint32_t, std::uint64_t>{kTest1, 0x50000}));
    EXPECT_EQ(w[1], (std::pair<std::uint32_t, std::uint64_t>{kZbuf1, kZbuf}));
    if (c.blend) EXPECT_EQ(w[2], (std::pair<std::uint32_t, std::uint64_t>{kAlpha1, 0x48}));
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const auto& rw) { return rw.first == kAlpha1; }), c.blend ? 1 : 0);
    // The closing tag ends the GIF packet.
    const auto last_tag = std::find_if(records.rbegin(), records.rend(),
                                       [](const tavo::test::GifRecord& r) { return r.kind == tavo::test::GifRecord::kTag; });
    ASSERT_NE(last_tag, records.rend());
    EXPECT_TRUE(last_tag->eop);
    EXPECT_EQ(w[w.size() - 2], (std::pair<std::uint32_t, std::uint64_t>{kTest1, 0x30000}));
    EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint64_t>{kZbuf1, kZbuf | 1ull << 32}));
    WriteU8(State() + 64, ReadU8(State() + 64) & ~0x20);
    EXPECT_TRUE(WritesOf(Drawn([&](std::uint32_t table) { c.draw(camera, table); })).empty());
  }
}

// The viewport is cleared by a black sprite from the camera's centre less
// half the viewport to the centre plus half, at Z 0, under the draw
// environment's images; the Z buffer's writes are masked afterwards.
TEST_F(ResultsDrawing, TheViewportClearIsABlackSpriteAroundTheCentre) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  const std::uint32_t camera = ReadU32(0x411580) + 16;
  WriteF32(camera + 376, 2048.0f);
  WriteF32(camera + 380, 2048.0f);
  WriteU16(camera + 396, 640);
  WriteU16(camera + 398, 448);
  // The draw environment's images: FRAME_1, ZBUF_1, XYOFFSET_1 and the one
  // at +256.
  const std::pair<std::uint32_t, std::uint64_t> images[] = {{208, 0x4C}, {224, 0x4E}, {240, 0x18}, {256, 0x45}};
  for (const auto& [offset, reg] : images) {
    WriteU64(kContext + offset, 0x1000 + offset);
    WriteU64(kContext + offset + 8, reg);
  }
  constexpr std::uint32_t kTest1 = 0x47, kXyzf2 = 0x04;
  const Writes expected = {{0x4C, 0x1000 + 208},
                           {0x4E, 0x1000 + 224},
                           {0x45, 0x1000 + 256},
                           {0x18, 0x1000 + 240},
                           {kTest1, 0x30000},
                           {kPrim, 6},
                           {kRgbaq, kQ1},
                           {kXyzf2, tavo::game::XyWord((2048 - 320) * 16, (2048 - 224) * 16)},
                           {kXyzf2, tavo::game::XyWord((2048 + 320) * 16, (2048 + 224) * 16)},
                           {0x4E, (0x1000 + 224) | 1ull << 32}};
  const Records records = Drawn([&](std::uint32_t table) { ClearResultsViewport(camera, table); });
  EXPECT_EQ(WritesOf(records), expected);
  // The Z buffer's image is one A+D loop whose tag ends the GIF packet.
  const auto last_tag = std::find_if(records.rbegin(), records.rend(),
                                     [](const tavo::test::GifRecord& r) { return r.kind == tavo::test::GifRecord::kTag; });
  ASSERT_NE(last_tag, records.rend());
  EXPECT_EQ(last_tag->nloop, 1u);
  EXPECT_TRUE(last_tag->eop);
}

// Every map packet goes into the table's first slot, so the map is drawn in
// the order its parts are added: the viewport clear (a sprite) and the grid
// (lines) come out in either order they are called.
TEST_F(ResultsDrawing, MapPartsAreDrawnInTheOrderTheyAreAdded) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  RunReplayTick();
  const std::uint32_t camera = TestCamera();
  WriteF32(State() + 0, 100.0f);
  WriteF32(State() + 8, 100.0f);
  for (const bool clear_first : {true, false}) {
    SCOPED_TRACE(clear_first);
    const auto drawn = Primitives(Drawn([&](std::uint32_t table) {
      if (clear_first) ClearResultsViewport(camera, table);
      DrawResultsGrid(camera, table);
      if (!clear_first) ClearResultsViewport(camera, table);
    }));
    const auto sprite = std::find_if(drawn.begin(), drawn.end(), [](const Primitive& p) { return p.prim == 6; });
    const auto line = std::find_if(drawn.begin(), drawn.end(), [](const Primitive& p) { return p.prim == 0x49; });
    ASSERT_NE(sprite, drawn.end());
    ASSERT_NE(line, drawn.end());
    EXPECT_EQ(sprite < line, clear_first);
  }
}

// Fixed targets are boxes at their start position, moving units prism
// icons (none when a corner is outside the visibility box) with trails
// between visible samples, and destroyed units crosses at the event.
TEST_F(ResultsDrawing, BoxesIconsTrailsAndMarkers) {
  std::vector<ResultsUnit> units(9);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1, .score = 50, .events = {{170, 1}}, .kind = 2};
  units[8] = {.type = 20, .side = 1, .score = 100, .events = {{30, 1}}};
  units[2].start[0] = 100;  // x 800
  WriteMission(units, kResultsCampaign, 3, 3600, {0, 1, 2, 3});
  // Unit 1 just past the edge: its icon's far corners and its whole trail
  // are outside.
  const std::int16_t edge = static_cast<std::int16_t>((kReach + 48.0f) / 8.0f);
  std::vector<std::vector<ResultsLogRecord>> log;
  for (std::int16_t s = 0; s < 3; ++s) {
    log.push_back({ResultsLogRecord{.unit = 0, .position = {static_cast<std::int16_t>(80 * s), 0, 0}},
                   ResultsLogRecord{.unit = 1, .position = {edge, 0, 0}}, ResultsLogRecord{.kind = 17, .unit = 2}});
  }
  WriteLog(log);
  StartScene();
  for (int i = 0; i < 7; ++i) RunReplayTick();  // ticks 0-6: unit 8's event at tick 6
  const std::uint32_t camera = TestCamera();
  const auto all = Primitives(Drawn([&](std::uint32_t table) {
    DrawUnitBoxes(camera, table);
    DrawUnitIcons(camera, table);
    DrawHitMarkers(camera, table);
  }));

  // The box of unit 2 (side 1 colours) at x 800.
  const auto flat = OfKind(all, 0x04);
  ASSERT_EQ(flat.size(), 1u);
  ASSERT_EQ(flat[0].vertices.size(), 4u);
  const std::uint64_t side1 = 0x80000040ull;
  for (const auto& [colour, xyz] : flat[0].vertices) EXPECT_EQ(colour, side1);
  EXPECT_EQ(X(flat[0].vertices[0].second), (800 - 64) / 8);
  EXPECT_EQ(X(flat[0].vertices[1].second), (800 + 64) / 8);

  // Player 1's icon only: unit 1 sits at the edge with a corner outside.
  const auto triangles = OfKind(all, 0x03);
  ASSERT_EQ(triangles.size(), 2u);
  const std::uint64_t p1 = 0x80000010ull;
  EXPECT_EQ(triangles[0].vertices[0].first, p1);
  EXPECT_EQ(triangles[1].vertices[0].first, p1 + 1);
  // Corner 0 is 100 to the right of unit 0's position in tick 6.
  const float p6 = ReadF32(ReadU32(State() + 24) + 112);
  EXPECT_GT(p6, 320.0f);
  EXPECT_EQ(X(triangles[0].vertices[0].second), static_cast<std::int32_t>((p6 + 100.0f) / 8.0f));

  // Strips: box sides (10), the icon's sides (6), then trail segments (10)
  // joining unit 0's 7 samples; unit 1's trail lies outside.
  const auto strips = OfKind(all, 0x0C);
  ASSERT_EQ(strips.size(), 1u + 1u + 6u);
  EXPECT_EQ(strips[0].vertices.size(), 10u);
  EXPECT_EQ(strips[0].vertices[0].first, side1);
  EXPECT_EQ(strips[0].vertices[1].first, side1 + 1);
  EXPECT_EQ(strips[1].vertices.size(), 6u);
  for (std::size_t s = 2; s < strips.size(); ++s) {
    ASSERT_EQ(strips[s].vertices.size(), 10u);
    const std::uint64_t expected[] = {p1, p1, p1, p1, p1 + 1, p1 + 1, p1 + 1, p1 + 1, p1, p1};
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(strips[s].vertices[k].first, expected[k]);
  }
  // Newest segment first: from the tick-6 sample to the tick-5 one.
  EXPECT_EQ(X(strips[2].vertices[0].second), static_cast<std::int32_t>((p6 - 20.0f) / 8.0f));
  EXPECT_EQ(X(strips[2].vertices[1].second), (320 - 20) / 8);

  // Only the four points of a sample decide whether it shows: a stale point
  // in the slot past the newest sample changes nothing; the newest sample's
  // fourth point outside drops its segment.
  const std::uint32_t trail = ReadU32(ReadU32(State() + 24));
  const std::uint32_t head = ReadU16(trail + 16384);
  struct Outside {
    std::uint32_t point;
    std::size_t tubes;
  };
  for (const Outside c : {Outside{64 * ((head + 1) % 256), 6}, Outside{64 * head + 48, 5}}) {
    SCOPED_TRACE(c.point);
    WriteF32(trail + c.point, 4.0f * kReach);
    const auto drawn = Primitives(Drawn([&](std::uint32_t table) { DrawUnitIcons(camera, table); }));
    EXPECT_EQ(OfKind(drawn, 0x0C).size(), 1u + c.tubes);
  }

  // Unit 8's cross at its event position (the origin): ends 0-3 and 1-2.
  const auto lines = OfKind(all, 0x01);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].vertices[0], (std::pair<std::uint64_t, std::uint64_t>{0x80FFFFFFull, tavo::game::XyWord(-30 / 8, -30 / 8)}));
  EXPECT_EQ(X(lines[0].vertices[1].second), 30 / 8);
  EXPECT_EQ(Y(lines[0].vertices[1].second), 30 / 8);
  EXPECT_EQ(X(lines[1].vertices[0].second), 30 / 8);
  EXPECT_EQ(Y(lines[1].vertices[0].second), -30 / 8);
}

// A cross stands at the marker of the unit's current event (replay unit
// +340, clamped to the 16 markers of the unit's table at +4), for any unit
// of the mission, player 1's included, and for no slot past the count.
TEST_F(ResultsDrawing, CrossesStandAtTheMarkerOfTheCurrentEvent) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 20, .side = 1, .score = 100};
  WriteMission(units, kResultsCampaign, 3, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0x20);
  const std::uint32_t replay = ReadU32(State() + 24);
  const std::uint32_t camera = TestCamera();
  // Markers 0, 1 and 15 at distinct x; the cross's end 0 is 30 left of it.
  const std::uint32_t markers = ReadU32(replay + 4);
  ASSERT_NE(markers, 0u);
  const std::pair<std::uint32_t, float> placed[] = {{0, 830.0f}, {1, 1630.0f}, {15, 2430.0f}};
  for (const auto& [slot, x] : placed) {
    WriteF32(markers + 32 * slot + 16, x);
    WriteF32(markers + 32 * slot + 20, 0.0f);
    WriteF32(markers + 32 * slot + 24, 0.0f);
    WriteF32(markers + 32 * slot + 28, 1.0f);
  }
  for (std::uint32_t i = 0; i < 4; ++i) WriteU8(replay + 352 * i + 339, ReadU8(replay + 352 * i + 339) & ~0x04);
  // The slot past the mission's units is not a unit: its marker bit is not read.
  WriteU8(replay + 352 * 3 + 339, 0x04);
  WriteU8(replay + 339, ReadU8(replay + 339) | 0x04);
  struct Case {
    std::int32_t event;
    std::int32_t x;
  };
  for (const Case c : {Case{0, 100}, Case{1, 200}, Case{-3, 100}, Case{15, 300}, Case{40, 300}}) {
    SCOPED_TRACE(c.event);
    WriteU32(replay + 340, static_cast<std::uint32_t>(c.event));
    const auto lines = OfKind(Primitives(Drawn([&](std::uint32_t table) { DrawHitMarkers(camera, table); })), 0x01);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(X(lines[0].vertices[0].second), c.x);
    EXPECT_EQ(X(lines[0].vertices[1].second), c.x + 60 / 8);
  }
}

// The panel goes into the same first slot of the table as the map, so it
// comes out in the order it is added, before or after the grid.
TEST_F(ResultsDrawing, ThePanelIsDrawnInTheOrderItIsAddedWithTheMap) {
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 3, 3600, {50, 150, 300, 400});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);
  const std::uint32_t camera = TestCamera();
  for (const bool panel_first : {true, false}) {
    SCOPED_TRACE(panel_first);
    const auto drawn = Primitives(Drawn([&](std::uint32_t table) {
      if (panel_first) DrawResultsPanel(0, table);
      DrawResultsGrid(camera, table);
      if (!panel_first) DrawResultsPanel(0, table);
    }));
    const auto sprite = std::find_if(drawn.begin(), drawn.end(), [](const Primitive& p) { return (p.prim & 7) == 6; });
    const auto line = std::find_if(drawn.begin(), drawn.end(), [](const Primitive& p) { return p.prim == 0x49; });
    ASSERT_NE(sprite, drawn.end());
    ASSERT_NE(line, drawn.end());
    EXPECT_EQ(sprite < line, panel_first);
  }
}

// Outside two-player missions the aircraft list gives one row per entry,
// 320 lower each, with the entry's name, count and score; at most the
// list's eight entries are read, whatever its count byte says.
TEST_F(ResultsDrawing, AircraftRowsStepDownTheListUpToItsEightEntries) {
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 3, 3600, {50, 150, 300, 400});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);
  const std::uint32_t list = ReadU32(State() + 28);
  for (std::uint32_t i = 0; i < 8; ++i) {
    const std::uint32_t name = 0x548000 + 16 * i;
    WriteString(name, std::string("A") + static_cast<char>('0' + i));
    WriteU32(0x2B7008 + 4 * (20 + i), name);
    WriteU8(list + 6 * i + 1, static_cast<std::uint8_t>(i + 1));
    WriteU8(list + 6 * i + 2, static_cast<std::uint8_t>(20 + i));
    WriteU16(list + 6 * i + 4, static_cast<std::uint16_t>(10 * (i + 1)));
  }
  WriteU8(State() + 47, 9);
  const auto texts = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
  for (std::uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const std::int32_t y = static_cast<std::int32_t>(1168 + 320 * i);
    const auto at = [&](std::int32_t x) {
      const auto found = texts.find({x, y});
      return found == texts.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(at(4784), std::string("A") + static_cast<char>('0' + i));
    EXPECT_EQ(at(6528), "x" + std::to_string(i + 1));
    EXPECT_EQ(at(8736), std::to_string(10 * (i + 1)));
  }
  EXPECT_EQ(texts.count({4784, 1168 + 320 * 8}), 0u);
}

// A fixed target's box stands at the unit's start position (snapshot +8,
// +10 and +12, times 8): corners 0-3 as a flat strip, then the ten sides
// in the box-side order. Every unit of the mission may be one, player 1's
// included; the bytes of a unit past the mission's count are not looked at.
TEST_F(ResultsDrawing, BoxesStandAtTheStartPositionOfEachFixedTarget) {
  std::vector<ResultsUnit> units(4);
  units[0] = {.type = 5, .start = {10, 3, 20}};
  units[1] = {.type = 6, .start = {50, 0, 50}};
  units[2] = {.type = 100, .side = 2, .start = {-40, 8192, 60}};  // y 65536: on the visibility box's edge
  units[3] = {.type = 100, .side = 1, .start = {30, 0, 30}};
  WriteMission(units, kResultsCampaign, 3, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(kSnapshot + 14, 3);  // unit 3 lies past the count
  WriteU8(State() + 64, ReadU8(State() + 64) | 0x20);
  const std::uint8_t flags[] = {0x30, 0x10, 0x30, 0x30};
  for (std::uint32_t i = 0; i < 4; ++i) WriteU8(ReadU32(State() + 24) + 352 * i + 339, flags[i]);
  // The test camera, with the world's 2x + y as the screen depth (a vertex's
  // Z word is 2x + y) and the world's y as the clip z: a point at y kReach
  // lies on the box's edge and is still visible.
  const std::uint32_t camera = TestCamera();
  WriteF32(camera + 224 + 16 * 1 + 4 * 2, 1.0f);
  WriteF32(camera + 224 + 16 * 0 + 4 * 2, 2.0f);
  WriteF32(camera + 288 + 16 * 1 + 4 * 2, 1.0f / kReach);
  const auto all = Primitives(Drawn([&](std::uint32_t table) { DrawUnitBoxes(camera, table); }));

  // Corner c: x +-64 (bit 0), y 0 or 64 (bit 2), z +-64 (bit 1) about the
  // position; on screen x / 8, z / 8, depth 2x + y.
  const auto corner = [](const ResultsUnit& u, std::uint32_t c) {
    const std::int32_t x = 8 * u.start[0] + ((c & 1) ? 64 : -64);
    const std::int32_t y = 8 * u.start[1] + ((c & 4) ? 64 : 0);
    const std::int32_t z = 8 * u.start[2] + ((c & 2) ? 64 : -64);
    return tavo::game::XyWord(x / 8, z / 8) | std::uint64_t{static_cast<std::uint32_t>(2 * x + y)} << 32;
  };
  const auto flat = OfKind(all, 0x04);
  const auto sides = OfKind(all, 0x0C);
  ASSERT_EQ(flat.size(), 2u);
  ASSERT_EQ(sides.size(), 2u);
  struct Box {
    std::uint32_t unit;
    std::uint64_t a, b;
  };
  const Box boxes[] = {{0, 0x80000010u, 0x80000011u}, {2, 0x80000050u, 0x80000051u}};
  const std::uint32_t order[] = {0, 4, 1, 5, 3, 7, 2, 6, 0, 4};
  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(boxes[n].unit);
    const ResultsUnit& u = units[boxes[n].unit];
    ASSERT_EQ(flat[n].vertices.size(), 4u);
    for (std::uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(flat[n].vertices[c], (std::pair<std::uint64_t, std::uint64_t>{boxes[n].a, corner(u, c)})) << c;
    }
    ASSERT_EQ(sides[n].vertices.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(sides[n].vertices[k],
                (std::pair<std::uint64_t, std::uint64_t>{k % 2 == 0 ? boxes[n].a : boxes[n].b, corner(u, order[k])}))
          << k;
    }
  }
}

// A moving unit's icon: the six corners (0x3B00F0) through the unit's world
// matrix (+16), a flat triangle of corners 0-2 in the first colour, one of
// 3-5 in the second, and the sides in the icon-side order with the colours
// alternating. Players 1 and 2 have their own colours, other units their
// side's (0, 1, anything else); a unit not shown (+338 255) has no icon,
// nor has a unit past the mission's count, and the words that follow the
// six corners play no part.
TEST_F(ResultsDrawing, IconsStandOnTheUnitsCornersInTheirColours) {
  std::vector<ResultsUnit> units(4, ResultsUnit{.type = 20});
  units[0].type = 5;
  units[1].type = 6;
  WriteMission(units, kResultsCampaign, 3, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}, ResultsLogRecord{.unit = 1}, ResultsLogRecord{.unit = 2},
             ResultsLogRecord{.unit = 3}}});
  StartScene();
  RunReplayTick();
  WriteU8(State() + 64, ReadU8(State() + 64) | 0x20);
  const std::uint8_t sides[] = {1, 0, 1, 5};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t u = ReadU32(State() + 24) + 352 * i;
    WriteU8(u + 338, static_cast<std::uint8_t>(i));
    WriteU8(u + 339, 0x10);
    WriteU8(u + 337, sides[i]);
    // World matrix: scale 8, moved by (800 i - 1200, 0, 400 i).
    for (std::uint32_t k = 0; k < 16; ++k) WriteF32(u + 16 + 4 * k, 0.0f);
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(u + 16 + 20 * k, 8.0f);
    WriteF32(u + 16 + 60, 1.0f);
    WriteF32(u + 16 + 48, 800.0f * static_cast<float>(i) - 1200.0f);
    WriteF32(u + 16 + 56, 400.0f * static_cast<float>(i));
    WriteU16(ReadU32(u) + 16384, 0);  // no trail
    WriteU16(ReadU32(u) + 16386, 0);
  }
  const std::uint32_t camera = TestCamera();
  // Corner c (x +-100, z 10 c) scaled by 8 and moved: on screen x / 8, z / 8.
  const auto corner = [](std::uint32_t i, std::uint32_t c) {
    const std::int32_t x = 8 * (c % 3 == 0 ? 100 : -100) + 800 * static_cast<std::int32_t>(i) - 1200;
    const std::int32_t z = 80 * static_cast<std::int32_t>(c) + 400 * static_cast<std::int32_t>(i);
    return tavo::game::XyWord(x / 8, z / 8);
  };
  const std::uint64_t colours[] = {0x80000010u, 0x80000020u, 0x80000040u, 0x80000050u};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> drawn;
  };
  for (const Case& c : {Case{"all", {0, 1, 2, 3}}, Case{"player 2 not shown", {0, 2, 3}},
                        Case{"three units", {0, 2}}, Case{"far words after the corners", {0, 2}}}) {
    SCOPED_TRACE(c.name);
    if (c.drawn.size() == 3) WriteU8(ReadU32(State() + 24) + 352 + 338, 255);
    if (c.drawn.size() == 2) WriteU8(kSnapshot + 14, 3);
    if (std::string(c.name) == "far words after the corners") {
      WriteF32(0x3B00F0 + 96 + 0, 4.0f * kReach);
      WriteF32(0x3B00F0 + 96 + 8, 4.0f * kReach);
      WriteF32(0x3B00F0 + 96 + 12, 1.0f);
    }
    const auto all = Primitives(Drawn([&](std::uint32_t table) { DrawUnitIcons(camera, table); }));
    const auto triangles = OfKind(all, 0x03);
    const auto strips = OfKind(all, 0x0C);
    ASSERT_EQ(triangles.size(), 2 * c.drawn.size());
    ASSERT_EQ(strips.size(), c.drawn.size());
    for (std::size_t n = 0; n < c.drawn.size(); ++n) {
      const std::uint32_t i = c.drawn[n];
      SCOPED_TRACE(i);
      const std::uint64_t a = colours[i], b = colours[i] + 1;
      for (std::uint32_t t = 0; t < 2; ++t) {
        ASSERT_EQ(triangles[2 * n + t].vertices.size(), 3u);
        for (std::uint32_t k = 0; k < 3; ++k) {
          EXPECT_EQ(triangles[2 * n + t].vertices[k],
                    (std::pair<std::uint64_t, std::uint64_t>{t == 0 ? a : b, corner(i, 3 * t + k)}));
        }
      }
      const std::uint32_t order[] = {0, 3, 1, 4, 2, 5};
      ASSERT_EQ(strips[n].vertices.size(), 6u);
      for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(strips[n].vertices[k], (std::pair<std::uint64_t, std::uint64_t>{k % 2 == 0 ? a : b, corner(i, order[k])}))
            << k;
      }
    }
  }
}

// A trail runs from the ring's head back to its tail (+16384, +16386),
// wrapping past sample 0, the tail's own sample left out: head 1 and tail
// 253 join samples 1, 0, 255 and 254 by three segments, newest first.
TEST_F(ResultsDrawing, TrailsRunFromTheHeadBackToTheTail) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  RunReplayTick();
  WriteU8(State() + 64, ReadU8(State() + 64) | 0x20);
  const std::uint32_t trail = ReadU32(ReadU32(State() + 24));
  // Sample s: four points 8 apart round x = 80 x (its age), on screen x / 8.
  const std::uint32_t samples[] = {1, 0, 255, 254, 253};
  for (std::uint32_t age = 0; age < 5; ++age) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t point = trail + 64 * samples[age] + 16 * k;
      WriteF32(point + 0, 80.0f * static_cast<float>(age) + 8.0f * static_cast<float>(k));
      WriteF32(point + 4, 0.0f);
      WriteF32(point + 8, 0.0f);
      WriteF32(point + 12, 1.0f);
    }
  }
  WriteU16(trail + 16384, 1);
  WriteU16(trail + 16386, 253);
  const std::uint32_t camera = TestCamera();
  const auto strips = OfKind(Primitives(Drawn([&](std::uint32_t table) { DrawUnitIcons(camera, table); })), 0x0C);
  std::vector<Primitive> tubes;
  std::copy_if(strips.begin(), strips.end(), std::back_inserter(tubes),
               [](const Primitive& p) { return p.vertices.size() == 10; });
  ASSERT_EQ(tubes.size(), 3u);
  for (std::uint32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    // Point k of a sample: the newer sample's then the older one's, round
    // the tube 0, 1, 2, 3 and back to 0.
    const std::uint32_t order[] = {0, 1, 2, 3, 0};
    for (std::uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(X(tubes[n].vertices[2 * k].second), static_cast<std::int32_t>(10 * n + order[k])) << k;
      EXPECT_EQ(X(tubes[n].vertices[2 * k + 1].second), static_cast<std::int32_t>(10 * (n + 1) + order[k])) << k;
    }
  }
}

// The campaign panel: tallies, score against par, points with their
// prefix, the grade and its bonus, the mission's points and the new total
// (shown at most 999999999), and the times split so the parts add up.
// Holding the hide button hides the panel and the decorations, not the map.
TEST_F(ResultsDrawing, TheCampaignPanelAndTheHideButton) {
  std::vector<ResultsUnit> units(5);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 20, .side = 1, .score = 100, .events = {{30, 1}}, .name = 7};
  units[3] = {.type = 20, .side = 1, .score = 100, .events = {{40, 1}}, .name = 7};
  units[4] = {.type = 100, .side = 1, .score = 130, .events = {{50, 1}}};
  WriteMission(units, kResultsCampaign, 3, 7202, {50, 150, 300, 400});
  WriteU32(kSnapshot + 16, 3601);
  WriteU32(kSnapshot + 20, 3601);
  WriteU8(kSnapshot + 24, 1);
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  WriteU8(kMissionContext + mission_context::kDifficulty, 1);
  WriteU16(kGradeBonusTable + 8 * 1 + 2 * 3, 50);
  WriteU32(kGameRecordsAddress + game_records::kCampaignPoints, 999990000);
  StartScene();
  TallyAllEvents();  // score 330, grade 3, points 28000
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);

  const auto texts = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
  const std::map<std::pair<std::int32_t, std::int32_t>, std::string> expected = {
      {{4784, 1168}, "FIGHTER"}, {{6528, 1168}, "x2"}, {{8736, 1168}, "200"},
      {{4784, 3728}, "GROUND"}, {{6528, 3728}, "x1"}, {{8736, 3728}, "130"},
      {{4784, 4480}, "SUM"}, {{8544, 4480}, "S330"},
      {{768, 1168}, "M3"}, {{768, 1488}, "SCORE"}, {{2736, 1488}, "330/50"},
      {{768, 1808}, "POINTS"}, {{(265 - 12 * 5) * 16, 1808}, "+"}, {{2928, 1808}, "28000"},
      {{768, 2128}, "G3"},
      {{768, 2448}, "BONUS"}, {{(265 - 12 * 4) * 16, 2448}, "+"}, {{2928, 2448}, "5000"},
      {{4784, 4800}, "EARNED"}, {{(580 - 12 * 5) * 16, 4800}, "+"}, {{7968, 4800}, "33000"},
      {{4784, 5120}, "TOTAL"}, {{(580 - 12 * 9) * 16, 5120}, "+"}, {{7776, 5120}, "T999999999"},
      {{768, 5120}, "TIME"}, {{3088, 5120}, "2:00.03"},
      {{768, 4480}, "PART1"}, {{3088, 4480}, "1:00.01"},
      {{768, 4800}, "PART2"}, {{3088, 4800}, "1:00.02"},
  };
  EXPECT_EQ(texts, expected);

  // The new total is capped from exactly 1000000000 on; one below stands.
  struct Total {
    std::int32_t before;
    const char* shown;
  };
  for (const Total c : {Total{1000000000 - 33000, "T999999999"}, Total{999999998 - 33000, "T999999998"}}) {
    SCOPED_TRACE(c.before);
    WriteU32(State() + 56, static_cast<std::uint32_t>(c.before));
    const auto capped = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
    ASSERT_EQ(capped.count({7776, 5120}), 1u);
    EXPECT_EQ(capped.at({7776, 5120}), c.shown);
  }

  // Hidden: no panel and no decorations, but the grid.
  WriteU8(State() + 64, 0x10 | 0x20 | 0x40);
  const std::uint32_t camera = TestCamera();
  const Records hidden = Drawn([&](std::uint32_t table) {
    DrawResultsGrid(camera, table);
    DrawResultsPanel(0, table);
    DrawResultsDecorations(0, table);
  });
  EXPECT_TRUE(Texts(WritesOf(hidden)).empty());
  const auto primitives = Primitives(hidden);
  EXPECT_FALSE(primitives.empty());
  for (const Primitive& p : primitives) EXPECT_EQ(p.prim, 0x49u);
}

// The campaign's bonus row stands for every grade but 0: grade 1 adds 100 x
// the table's value for (difficulty 1, grade 1) to the mission points, grade
// 0 shows no bonus row and earns the points alone, whatever the table holds
// for it.
TEST_F(ResultsDrawing, TheCampaignBonusRowStandsForEveryGradeButZero) {
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsCampaign, 3, 3600, {50, 150, 300, 400});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  WriteU8(0x510000 + 40, 1);
  WriteU16(0x3AFFDE + 8 * 1 + 2 * 0, 9);
  WriteU16(0x3AFFDE + 8 * 1 + 2 * 1, 7);
  StartScene();
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);
  WriteU32(State() + 52, 1000);
  WriteU32(State() + 56, 0);
  struct Case {
    std::uint8_t grade;
    const char *label, *bonus, *earned;
  };
  for (const Case c : {Case{0, "G0", nullptr, "1000"}, Case{1, "G1", "700", "1700"}}) {
    SCOPED_TRACE(c.label);
    WriteU8(State() + 66, c.grade);
    const auto texts = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
    const auto at = [&](std::int32_t x, std::int32_t y) {
      const auto found = texts.find({x, y});
      return found == texts.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(at(768, 2128), c.label);
    EXPECT_EQ(at(768, 2448), c.bonus ? "BONUS" : "(none)");
    EXPECT_EQ(at(2928, 2448), c.bonus ? c.bonus : "(none)");
    EXPECT_EQ(at(7968, 4800), c.earned);
  }
}

// The other modes' panels. Two players: each side's rows under its own
// heading (a row only when its score is not 0; ground and naval summed),
// the players' row with the side's label, the side's total. Free and
// special missions: the aircraft, ground and naval rows, the score against
// the target (special missions: 2400 for index 4, 750 for index 5, the par
// for 1-3, else 0) and blanks where the campaign shows points. Without a
// second part the time's place holds a blank.
TEST_F(ResultsDrawing, TheTwoPlayerFreeAndSpecialPanels) {
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 3, 3600, {50, 150, 300, 400});
  WriteU32(kSnapshot + 16, 1000);
  WriteU8(kSnapshot + 24, 0);
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);
  WriteU16(State() + 48, 120);
  WriteU8(State() + 66, 2);
  WriteU8(State() + 47, 0);
  WriteString(0x4114F0, "2P");
  WriteString(0x409CB0, "HEAD1");
  WriteString(0x409CE0, "HEAD2");
  WriteString(0x411510, "P1");
  WriteString(0x411518, "P2");
  // Tally entries: {count at +1, score at +4}, aircraft, ground, naval,
  // players; a side's total at +4 of its 8-byte record.
  const auto tally = [&](std::uint32_t side, std::uint32_t entry, std::uint8_t count, std::uint16_t score) {
    const std::uint32_t block = ReadU32(ReadU32(State() + 16) + 8 * side);
    WriteU8(block + 6 * entry + 1, count);
    WriteU16(block + 6 * entry + 4, score);
  };
  for (std::uint32_t side = 0; side < 2; ++side) {
    for (std::uint32_t entry = 0; entry < 4; ++entry) tally(side, entry, 0, 0);
  }
  tally(0, 2, 2, 60);  // naval only

  using Texts_ = std::map<std::pair<std::int32_t, std::int32_t>, std::string>;
  const Texts_ times = {{{768, 5120}, "TIME"},   {{3088, 5120}, "1:00.00"}, {{768, 4480}, "PART1"},
                        {{3088, 4480}, "0:16.66"}, {{768, 4800}, "PART2"},   {{3824, 4800}, "-"}};
  const auto panel = [&] { return Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); }))); };

  Texts_ free = {{{768, 1168}, "M3"},      {{768, 1488}, "SCORE"}, {{2736, 1488}, "120/50"},
                 {{768, 1808}, "POINTS"},  {{3824, 1808}, "-"},    {{768, 2128}, "G2"},
                 {{4784, 4048}, "NAVAL"},  {{6528, 4048}, "x2"},   {{8736, 4048}, "60"},
                 {{4784, 4480}, "SUM"},    {{8544, 4480}, "S120"}, {{4784, 4800}, "POINTS"},
                 {{8864, 4800}, "-"},      {{4784, 5120}, "TOTAL"}, {{8864, 5120}, "-"}};
  free.insert(times.begin(), times.end());
  EXPECT_EQ(panel(), free);

  struct Case {
    std::uint8_t mode, index;
    const char *title, *score;
  };
  for (const Case c : {Case{1, 4, "M4", "120/50"}, Case{3, 0, "SP0", "120/0"}, Case{3, 1, "SP1", "120/50"},
                       Case{3, 3, "SP3", "120/50"}, Case{3, 4, "SP4", "120/2400"}, Case{3, 5, "SP5", "120/750"},
                       Case{3, 6, "SP6", "120/0"}}) {
    SCOPED_TRACE(std::string(c.title));
    WriteU8(State() + 65, c.mode);
    WriteU8(kSnapshot + 25, c.index);
    const Texts_ texts = panel();
    EXPECT_EQ(texts.at({768, 1168}), c.title);
    EXPECT_EQ(texts.at({2736, 1488}), c.score);
  }

  // Two players: side 0 with every row (ground 30 and naval 40 summed),
  // side 1 with the players' row alone.
  WriteU8(State() + 65, 2);
  tally(0, 0, 2, 200);
  tally(0, 1, 1, 30);
  tally(0, 2, 2, 40);
  tally(0, 3, 1, 300);
  tally(1, 3, 1, 250);
  WriteU16(ReadU32(State() + 16) + 4, 570);
  WriteU16(ReadU32(State() + 16) + 8 + 4, 250);
  Texts_ two = {{{768, 1168}, "2P"},     {{4784, 1168}, "HEAD1"},  {{4784, 1488}, "AIR"},
                {{6528, 1488}, "x2"},    {{8736, 1488}, "200"},    {{4784, 1808}, "GROUND"},
                {{6528, 1808}, "x3"},    {{8736, 1808}, "70"},     {{4784, 2128}, "P1"},
                {{6528, 2128}, "x1"},    {{8736, 2128}, "300"},    {{4784, 2512}, "SUM"},
                {{8736, 2512}, "570"},   {{4784, 3088}, "HEAD2"},  {{4784, 4048}, "P2"},
                {{6528, 4048}, "x1"},    {{8736, 4048}, "250"},    {{4784, 4432}, "SUM"},
                {{8736, 4432}, "250"}};
  two.insert(times.begin(), times.end());
  EXPECT_EQ(panel(), two);
  // Side 1 with an aircraft row and a players' score of 0: no players' row.
  tally(1, 3, 0, 0);
  tally(1, 0, 1, 90);
  for (const std::int32_t x : {4784, 6528, 8736}) two.erase({x, 4048});
  two[{4784, 3408}] = "AIR";
  two[{6528, 3408}] = "x1";
  two[{8736, 3408}] = "90";
  EXPECT_EQ(panel(), two);
}

// The grid's alpha is (C0 - w) x C1 with the console's FPU, truncated and
// held within 0..128, w being the point's screen depth.
TEST_F(ResultsDrawing, TheGridAlphaFadesWithDepthWithinItsBounds) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  RunReplayTick();
  const std::uint32_t camera = TestCamera();
  WriteF32(State() + 0, 100.0f);
  WriteF32(State() + 0 + 8, 100.0f);
  struct Case {
    float c0, c1, w;
    std::uint64_t alpha;
  };
  // w = 1 + 31 x 2^-23 under 65: the FPU's subtraction drops the bits of w
  // below 65's alignment and gives 64 exactly; rounded to nearest, 65 - w is
  // 64 - 2^-18 and truncates to 63.
  for (const Case c : {Case{33.0f, 1.99f, 1.0f, 63}, Case{65.0f, 2.0f, 1.0f, 128}, Case{100.0f, 2.0f, 1.0f, 128},
                       Case{1.0f, 2.0f, 1.0f, 0}, Case{0.5f, 2.0f, 1.0f, 0}, Case{1.5f, 2.0f, 1.0f, 1},
                       Case{65.0f, 1.0f, 1.0f + 31.0f / 8388608.0f, 64}}) {
    SCOPED_TRACE(testing::Message() << c.c0 << " " << c.c1 << " " << c.w);
    WriteF32(0x410428, c.c0);
    WriteF32(0x41042C, c.c1);
    WriteF32(camera + 224 + 4 * 15, c.w);
    const auto lines = Primitives(Drawn([&](std::uint32_t table) { DrawResultsGrid(camera, table); }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().vertices.front().first, 0x181818u | c.alpha << 24 | kQ1);
    EXPECT_EQ(lines.back().vertices.back().first, 0x181818u | c.alpha << 24 | kQ1);
  }
}

// The comment's voice starts with the intro's end only for a window with a
// message (+11) whose lines advance (+12 bit 2): the window is shown and
// its counters cleared; the voice line (+59) plays as track 2735 + 2 x line
// on stream channel 4 unless it is 255 or 18 or the voice switch is off.
TEST_F(ResultsDrawing, TheCommentsVoiceStartsOnlyForAShownLine) {
  constexpr std::uint32_t w = 0x540000;
  struct Case {
    const char* name;
    std::uint8_t message, flags, line;
    std::uint32_t voice_switch;
    bool shown;
    std::int32_t track;  // -1: none played
  };
  for (const Case c : {Case{"plays", 1, 0x04, 3, 1, true, 2741}, Case{"line 17", 2, 0x05, 17, 1, true, 2769},
                       Case{"line 0", 1, 0x04, 0, 1, true, 2735},
                       Case{"no message", 0, 0x04, 3, 1, false, -1}, Case{"lines fixed", 1, 0x01, 3, 1, false, -1},
                       Case{"no voice line", 1, 0x04, 255, 1, true, -1}, Case{"line 18", 1, 0x04, 18, 1, true, -1},
                       Case{"voices off", 1, 0x04, 3, 0, true, -1}, Case{"switch 2", 1, 0x04, 3, 2, true, -1}}) {
    SCOPED_TRACE(c.name);
    WriteU32(0x42CEB0, 0);
    WriteU32(0x42CEB4, 0);
    WriteU8(w + 11, c.message);
    WriteU8(w + 12, c.flags);
    WriteU8(w + 59, c.line);
    for (const std::uint32_t counter : {60u, 62u, 20u, 14u, 16u}) WriteU16(w + counter, 7);
    WriteU32(0x353E7C, c.voice_switch);
    // Stream channel 4's fade (record at 0x353BF8 + 148 x 4): mode +100,
    // time +104, levels +108 and +112.
    constexpr std::uint32_t kChannel4 = 0x353BF8 + 148 * 4;
    WriteU16(kChannel4 + 100, 9);
    WriteF32(kChannel4 + 104, 3.0f);
    WriteU32(kChannel4 + 108, 7);
    WriteU32(kChannel4 + 112, 7);
    for (const std::uint32_t other : {3u, 5u}) WriteU16(0x353BF8 + 148 * other + 100, 9);
    StartResultsVoice(w);
    const bool played = c.track >= 0;
    EXPECT_EQ(ReadU16(kChannel4 + 100), played ? 1 : 9);
    EXPECT_EQ(ReadF32(kChannel4 + 104), played ? 0.0f : 3.0f);
    EXPECT_EQ(ReadU32(kChannel4 + 108), played ? 255u : 7u);
    EXPECT_EQ(ReadU32(kChannel4 + 112), played ? 255u : 7u);
    for (const std::uint32_t other : {3u, 5u}) EXPECT_EQ(ReadU16(0x353BF8 + 148 * other + 100), 9) << other;
    EXPECT_EQ(ReadU8(w + 12), c.shown ? (c.flags | 0x02) : c.flags);
    for (const std::uint32_t counter : {60u, 62u, 20u, 14u, 16u}) {
      EXPECT_EQ(ReadU16(w + counter), c.shown ? 0 : 7) << counter;
    }
    if (c.track < 0) {
      EXPECT_EQ(ReadU32(0x42CEB4), 0u);
      continue;
    }
    // Channel 4 stopped, then its track: channel, command 0, stream file 1.
    ASSERT_EQ(ReadU32(0x42CEB4), 2u);
    EXPECT_EQ(ReadU8(0x42CEBC + 0), 0x10);
    EXPECT_EQ(ReadU8(0x42CEBC + 1), 3);
    EXPECT_EQ(ReadU8(0x42CEBC + 8), 4);
    EXPECT_EQ(ReadU8(0x42CEBC + 9), 0);
    EXPECT_EQ(ReadU16(0x42CEBC + 10), 1);
    EXPECT_EQ(ReadU16(0x42CEBC + 12), c.track);
  }
}

// The map camera looks at the followed player (unit 1 when +67 is 1 and
// there is a unit 1, else unit 0; the origin without units) from the
// distance at 0x4114E4 behind it, along the angles at 0x3B01B0 (here none).
// Its scissor words span the viewport; the screen scale follows the
// viewport only while the camera's flag bit 0 is set.
TEST_F(ResultsDrawing, TheMapCameraFollowsThePlayerAndSpansItsViewport) {
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsTwoPlayer, 1, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  const std::uint32_t camera = ReadU32(0x411580) + 16;
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B01B0 + 4 * k, 0.0f);
  WriteF32(0x4114E4, 500.0f);
  const std::uint32_t units = ReadU32(State() + 24);
  const float at[2][3] = {{100.0f, 20.0f, 300.0f}, {-50.0f, 10.0f, 70.0f}};
  for (std::uint32_t u = 0; u < 2; ++u) {
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(units + 352 * u + 112 + 4 * k, at[u][k]);
    WriteF32(units + 352 * u + 112 + 12, 1.0f);
  }
  struct Case {
    std::uint8_t units, followed;
    int focus;  // unit, or -1 for the origin
  };
  for (const Case c : {Case{2, 0, 0}, Case{2, 1, 1}, Case{2, 2, 0}, Case{1, 1, 0}, Case{0, 1, -1}}) {
    SCOPED_TRACE(testing::Message() << int{c.units} << " units, followed " << int{c.followed});
    WriteU8(kSnapshot + 14, c.units);
    WriteU8(State() + 67, c.followed);
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(State() + 4 * k, 9.0f);
    const std::uint32_t after_focus = ReadU32(State() + 16);  // the side tallies' address
    UpdateResultsCamera(camera);
    EXPECT_EQ(ReadU32(State() + 16), after_focus);
    const float focus[3] = {c.focus < 0 ? 0.0f : at[c.focus][0], c.focus < 0 ? 0.0f : at[c.focus][1],
                            c.focus < 0 ? 0.0f : at[c.focus][2]};
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ReadF32(State() + 4 * k), focus[k]) << k;
    EXPECT_EQ(ReadF32(State() + 12), 1.0f);
    EXPECT_EQ(ReadF32(camera + 0), focus[0]);
    EXPECT_EQ(ReadF32(camera + 4), focus[1]);
    EXPECT_EQ(ReadF32(camera + 8), focus[2] - 500.0f);
  }
  // Turned: the camera takes the angles, and its view matrix (columns of
  // 16 bytes at +32) sees the focus straight ahead at the distance.
  const float angles[4] = {0.3f, 0.7f, 0.2f, 0.0f};
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B01B0 + 4 * k, angles[k]);
  WriteU8(kSnapshot + 14, 2);
  WriteU8(State() + 67, 0);
  UpdateResultsCamera(camera);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ReadF32(camera + 16 + 4 * k), angles[k]) << k;
  const float seen_from[3] = {at[0][0], at[0][1], at[0][2]};
  float seen[3];
  for (std::uint32_t r = 0; r < 3; ++r) {
    seen[r] = ReadF32(camera + 32 + 48 + 4 * r);
    for (std::uint32_t c = 0; c < 3; ++c) seen[r] += ReadF32(camera + 32 + 16 * c + 4 * r) * seen_from[c];
  }
  EXPECT_NEAR(seen[0], 0.0f, 0.05f);
  EXPECT_NEAR(seen[1], 0.0f, 0.05f);
  EXPECT_NEAR(seen[2], 500.0f, 0.05f);
  EXPECT_GT(std::fabs(ReadF32(camera + 8) - (at[0][2] - 500.0f)), 10.0f);  // the offset was turned

  // Viewport (16, 8) 320 x 200 of a 640 x 480 view.
  WriteU16(camera + 392, 16);
  WriteU16(camera + 394, 8);
  WriteU16(camera + 396, 320);
  WriteU16(camera + 398, 200);
  for (const bool scaled : {true, false}) {
    SCOPED_TRACE(scaled);
    WriteU32(camera + 408, scaled ? 0x3u : 0x2u);
    WriteF32(camera + 384, 7.0f);
    WriteF32(camera + 388, 7.0f);
    ComputeResultsCameraMatrices(camera);
    const std::uint64_t scissor = 16ull | 335ull << 16 | 8ull << 32 | 207ull << 48;
    EXPECT_EQ(ReadU64(camera + 416), scissor);
    EXPECT_EQ(ReadU64(camera + 432), scissor);
    EXPECT_EQ(ReadF32(camera + 384), scaled ? 0.5f : 7.0f);
    EXPECT_EQ(ReadF32(camera + 388), scaled ? 200.0f / 480.0f : 7.0f);
  }
}

// The map camera's matrices from its fields, the camera at the origin
// looking along z: the screen matrix (+224) puts a camera-space point at
// the centre plus projection x scale x (x, y) / z, with depth z1 (+404) at
// the near distance and z0 (+400) at the far distance times the factor at
// 0x410400; the clip matrix (+288) is built for twice the view's sizes, so
// x / w = projection x x / (view width x z), with the near distance at
// z / w = -1 and the (unscaled) far one at +1.
TEST_F(ResultsDrawing, TheMapCameraMatricesFollowItsFields) {
  const std::uint32_t camera = 0x5A0000;
  InitCamera(camera);
  WriteF32(camera + 352, 640.0f);
  WriteF32(camera + 356, 480.0f);
  WriteF32(camera + 360, 512.0f);
  WriteF32(camera + 364, 1.0f);
  WriteF32(camera + 368, 1000.0f);
  WriteF32(camera + 376, 2048.0f);
  WriteF32(camera + 380, 2000.0f);
  WriteF32(camera + 384, 0.5f);
  WriteF32(camera + 388, 0.25f);
  WriteF32(camera + 400, 10.0f);
  WriteF32(camera + 404, 1000.0f);
  WriteU32(camera + 408, 0);
  WriteF32(0x410400, 2.0f);
  // The matrices are built inside the record: the bytes before it stay.
  for (std::uint32_t k = 0; k < 128; k += 4) WriteU32(camera - 128 + k, 0x5A5A5A5Au);
  ComputeResultsCameraMatrices(camera);
  for (std::uint32_t k = 0; k < 128; k += 4) EXPECT_EQ(ReadU32(camera - 128 + k), 0x5A5A5A5Au) << k;
  const auto apply = [&](std::uint32_t m, const float (&p)[3]) {
    std::array<float, 4> r{};
    for (std::uint32_t row = 0; row < 4; ++row) {
      r[row] = ReadF32(m + 48 + 4 * row);
      for (std::uint32_t c = 0; c < 3; ++c) r[row] += ReadF32(m + 16 * c + 4 * row) * p[c];
    }
    return r;
  };
  // Screen depth: g = z1 - z0, k = z0 f - z1 n, h = f - n, depth / w =
  // (n f g / h + k / h z) / z, with n 1, f 1000 x 2, z0 10, z1 1000. Clip
  // z / w = ((e + d) z - 2 d e) / ((e - d) z) with d 1, e 1000.
  const auto depth = [](double z) { return (1.0 * 2000.0 * 990.0 + 19000.0 * z) / (1999.0 * z); };
  const auto clip_z = [](double z) { return (1001.0 * z - 2000.0) / (999.0 * z); };
  ASSERT_NEAR(depth(1.0), 1000.0, 1e-9);
  ASSERT_NEAR(depth(2000.0), 10.0, 1e-9);
  ASSERT_NEAR(clip_z(1.0), -1.0, 1e-9);
  ASSERT_NEAR(clip_z(1000.0), 1.0, 1e-9);
  struct Case {
    float p[3];
  };
  for (const Case c : {Case{{64.0f, 48.0f, 1.0f}}, Case{{64.0f, -48.0f, 2000.0f}}, Case{{-320.0f, 240.0f, 1000.0f}},
                       Case{{700.0f, 30.0f, 300.0f}}}) {
    SCOPED_TRACE(c.p[2]);
    const auto s = apply(camera + 224, c.p);
    EXPECT_NEAR(s[0] / s[3], 2048.0f + 0.5f * 512.0f * c.p[0] / c.p[2], 0.01f);
    EXPECT_NEAR(s[1] / s[3], 2000.0f + 0.25f * 512.0f * c.p[1] / c.p[2], 0.01f);
    EXPECT_NEAR(s[2] / s[3], depth(c.p[2]), 0.01f);
    EXPECT_NEAR(s[3], c.p[2], 0.001f);
    const auto k = apply(camera + 288, c.p);
    EXPECT_NEAR(k[0] / k[3], 512.0f * c.p[0] / (640.0f * c.p[2]), 1e-4f);
    EXPECT_NEAR(k[1] / k[3], 512.0f * c.p[1] / (480.0f * c.p[2]), 1e-4f);
    EXPECT_NEAR(k[2] / k[3], clip_z(c.p[2]), 1e-3f);
  }
}

// Each mode draws the rectangles and lines of its own decoration entry (12
// bytes a mode): a rectangle with the timer less its delay as its value
// (here at its full size, or none before its delay), a line once the timer
// has reached its delay; a mode past 3 has none.
TEST_F(ResultsDrawing, EachModeDrawsItsOwnDecorationLines) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsCampaign, 2, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0);
  WriteF32(State() + 60, 5.0f);
  constexpr std::uint32_t kTable = 0x560000, kLines = 0x561000, kRects = 0x568000;
  WriteU32(State() + 20, kTable);
  // Mode m: m + 2 lines, the last one's delay just past the timer, the one
  // before it exactly at it.
  for (std::uint32_t m = 0; m < 5; ++m) {
    const std::uint32_t list = kLines + 0x200 * m;
    const std::uint32_t rects = kRects + 0x100 * m;
    WriteU32(kTable + 12 * m, rects);
    WriteU32(kTable + 12 * m + 4, list);
    WriteU8(kTable + 12 * m + 8, 2);
    for (std::uint32_t k = 0; k < 2; ++k) {
      WriteU16(rects + 16 * k, static_cast<std::uint16_t>(0x7400 + 16 * m));
      WriteU16(rects + 16 * k + 2, 0x7500);
      WriteU16(rects + 16 * k + 4, 64);
      WriteU16(rects + 16 * k + 6, 32);
      WriteU32(rects + 16 * k + 8, 0x90000000u + m);
      WriteF32(rects + 16 * k + 12, k == 0 ? 0.0f : 5.5f);
    }
    WriteU8(kTable + 12 * m + 9, static_cast<std::uint8_t>(m + 2));
    for (std::uint32_t k = 0; k < m + 2; ++k) {
      const std::uint32_t line = list + 24 * k;
      WriteU16(line, static_cast<std::uint16_t>(0x7000 + 16 * m));
      WriteU16(line + 4, static_cast<std::uint16_t>(0x7000 + k));
      WriteU16(line + 8, 0x7800);
      WriteU16(line + 12, 0x7800);
      WriteU32(line + 16, 0x80000000u + m);
      WriteF32(line + 20, k == m + 1 ? 5.5f : k == m ? 5.0f : 0.0f);
    }
  }
  for (std::uint8_t mode = 0; mode < 5; ++mode) {
    SCOPED_TRACE(int{mode});
    WriteU8(State() + 65, mode);
    const auto drawn = OfKind(Primitives(Drawn([&](std::uint32_t table) { DrawResultsDecorations(0, table); })), 0x242);
    std::vector<Primitive> lines, rects;
    for (const Primitive& p : drawn) (p.vertices.size() == 5 ? rects : lines).push_back(p);
    ASSERT_EQ(rects.size(), mode < 4 ? 1u : 0u);
    // Both go into the table's first slot: the rectangles, added first, come
    // first, and a sprite added after them (the viewport clear) comes last.
    if (!drawn.empty()) { EXPECT_EQ(drawn.front().vertices.size(), 5u); }
    const auto with_clear = Primitives(Drawn([&](std::uint32_t table) {
      DrawResultsDecorations(0, table);
      ClearResultsViewport(ReadU32(0x411580) + 16, table);
    }));
    ASSERT_FALSE(with_clear.empty());
    EXPECT_EQ(with_clear.back().prim, 6u);
    if (!rects.empty()) {
      EXPECT_EQ(rects[0].vertices[0].first, 0x90000000u + mode);
      EXPECT_EQ(rects[0].vertices[0].second, tavo::game::XyWord(0x7400 + 16 * mode - 32, 0x7500 - 16));
    }
    ASSERT_EQ(lines.size(), mode < 4 ? mode + 1u : 0u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].vertices[0].first & 0xFFFFFFFFu, 0x80000000u + mode);  // Q: the delay's bits
      EXPECT_EQ(lines[k].vertices[0].second, 0x70000000u + (k << 16) + 0x7000 + 16u * mode);
    }
  }
}

// While the replay counts, the times follow the replay clock (six frames a
// tick); the second part starts once the first has passed and is the
// stored second part (here a second more than the mission time less the
// first part) from the tick the clock reaches the mission time.
TEST_F(ResultsDrawing, TimesFollowTheReplayClock) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 2, 7200, {0, 1, 2, 3});
  WriteU32(kSnapshot + 16, 3000);
  WriteU32(kSnapshot + 20, 4260);
  WriteU8(kSnapshot + 24, 1);
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteF32(State() + 60, 20.0f);
  struct Case {
    std::int32_t tick;
    const char *total, *first, *second;
  };
  for (const Case c : {Case{100, "0:10.00", "0:10.00", "0:00.00"}, Case{600, "1:00.00", "0:50.00", "0:10.00"},
                       Case{1199, "1:59.90", "0:50.00", "1:09.90"}, Case{1200, "2:00.00", "0:50.00", "1:11.00"},
                       Case{1300, "2:00.00", "0:50.00", "1:11.00"}}) {
    SCOPED_TRACE(c.tick);
    WriteU32(State() + 36, static_cast<std::uint32_t>(c.tick));
    WriteU8(State() + 64, 0x04 | 0x10 | 0x20);
    const auto texts = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
    EXPECT_EQ(texts.at({3088, 5120}), c.total);
    EXPECT_EQ(texts.at({3088, 4480}), c.first);
    EXPECT_EQ(texts.at({3088, 4800}), c.second);
  }
}

// The second part's time gains a hundredth exactly when the last digit of
// the two parts' hundredths summed differs from that of the mission
// time's, so the parts add up to the total on screen.
TEST_F(ResultsDrawing, TheSecondPartGainsAHundredthWhenTheLastDigitsDisagree) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsFreeMission, 2, 7200, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  StartScene();
  WriteU8(State() + 64, 0x10 | 0x20);
  WriteF32(State() + 60, 20.0f);
  struct Case {
    std::uint32_t total, first, second;
    const char* shown;
  };
  // Hundredths: 50 + 55 = 105 against 15 (the same last digit); 1 + 1
  // against 3; 50 + 55 against 16.
  for (const Case c : {Case{7209, 3630, 3633, "1:00.55"}, Case{7202, 3601, 3601, "1:00.02"},
                       Case{7210, 3630, 3633, "1:00.56"}}) {
    SCOPED_TRACE(c.total);
    WriteU32(kSnapshot + 0, c.total);
    WriteU32(kSnapshot + 16, c.first);
    WriteU32(kSnapshot + 20, c.second);
    WriteU8(kSnapshot + 24, 1);
    const auto texts = Texts(WritesOf(Drawn([&](std::uint32_t table) { DrawResultsPanel(0, table); })));
    EXPECT_EQ(texts.at({3088, 4800}), c.shown);
  }
}

// A time in frames reads minutes, seconds and hundredths (frames % 60 x
// 100 / 60, plus the extra hundredth) through the game's time format.
TEST_F(ResultsDrawing, FrameTimesSplitIntoMinutesSecondsAndHundredths) {
  struct Case {
    std::uint32_t frames, extra;
    const char* text;
  };
  const Case cases[] = {{0, 0, "0:00.00"},       {59, 1, "0:00.99"},        {3599, 0, "0:59.98"},
                        {3600, 0, "1:00.00"},    {3660, 0, "1:01.00"},      {3600 * 12 + 60 * 5 + 30, 1, "12:05.51"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Memory().Fill(0x5F0000, 0x7F, 32);
    FormatFrameTime(0x5F0000, c.frames, c.extra);
    std::string text;
    for (std::uint32_t a = 0x5F0000; ReadU8(a) != 0 && text.size() < 32; ++a) text.push_back(static_cast<char>(ReadU8(a)));
    EXPECT_EQ(text, c.text);
  }
}

// Decoration lines appear one by one as the timer passes their delays.
TEST_F(ResultsDrawing, DecorationLinesAppearAfterTheirDelays) {
  WriteMission({ResultsUnit{.type = 5}}, kResultsCampaign, 2, 3600, {0, 1, 2, 3});
  WriteLog({{ResultsLogRecord{.unit = 0}}});
  for (std::uint32_t i = 0; i < 29; ++i) {
    const std::uint32_t line = 0x3AFA20 + 24 * i;
    WriteU16(line, static_cast<std::uint16_t>(0x7000 + i));
    WriteU16(line + 4, 0x7100);
    WriteU16(line + 8, 0x7800);
    WriteU16(line + 12, static_cast<std::uint16_t>(0x7200 + i));
    WriteU32(line + 16, 0x80204060u);
    WriteF32(line + 20, static_cast<float>(i));
  }
  StartScene();
  WriteU8(State() + 64, 0);
  WriteF32(State() + 60, 10.5f);
  WriteU8(ReadU32(State() + 20) + 8, 0);  // no rectangles: the lines alone
  const Records records = Drawn([&](std::uint32_t table) { DrawResultsDecorations(0, table); });
  const Writes writes = WritesOf(records);
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{kAlpha2, 0x8000000068ull}),
            writes.end());
  // The lines' 2D environment is a 640 x 448 frame buffer: SCISSOR_2 and
  // XYOFFSET_2 of that size.
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x41, 639ull << 16 | 447ull << 48}),
            writes.end());
  EXPECT_NE(std::find(writes.begin(), writes.end(),
                      std::pair<std::uint32_t, std::uint64_t>{0x19, (0x8000ull - 8 * 640) | (0x8000ull - 8 * 448) << 32}),
            writes.end());
  const auto lines = OfKind(Primitives(records), 0x242);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[10].vertices[0], (std::pair<std::uint64_t, std::uint64_t>{0x4120000080204060ull, 0x7100700Aull}));
  EXPECT_EQ(lines[10].vertices[1].second, 0x720A7800ull);
}

}  // namespace

}  // namespace results_drawing_test
