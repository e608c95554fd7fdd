// Packet-list replay: a list recorded once, then lists of the same structure
// replayed by rewriting only the vertices, checked against full parses.
#include <gtest/gtest.h>

#include <vector>

#include "gif_builder.h"
#include "gs_state.h"

namespace tavo::render::gs {
namespace {

using ::tavo::test::GifBuilder;
using Bytes = std::vector<uint8_t>;

void PrepareRegisters(GsState& gs) {
  GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                  {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                  {kRegXyOffset1, (uint64_t{100 * 16} << 32) | (200 * 16)}});
  gs.ProcessGifPackets(b.bytes().data(), b.size());
  DrawList discard;
  gs.TakeDraws(discard);
}

struct StripOptions {
  int dx = 0;
  uint8_t shade = 0x80;
  uint64_t tex0_extra = 0;  // ORed into an untextured TEX0 write
  bool adc_last = false;
  bool extra_qword = false;
  bool trailing = false;
  uint8_t image_byte = 0;
  uint32_t iip = 1;
};

// A gouraud triangle strip of 4 vertices (PACKED RGBAQ + XYZF2), a TEX0
// write and a small IMAGE payload, as one list.
Bytes Strip(const StripOptions& o) {
  GifBuilder b;
  b.SetRegisters(
      {{kRegPrim, test::GsPrim(4, o.iip)}, {kRegTex0_1, test::GsTex0(0x2000, 1, kPsmCt32, 4, 4, 0, 0) | o.tex0_extra}});
  b.Tag(o.extra_qword ? 5 : 4, test::kGifPacked, {test::kGifRgbaq, test::kGifXyzf2});
  const uint32_t xs[4] = {0, 0, 32, 32}, ys[4] = {0, 32, 0, 32};
  for (int i = 0; i < 4; ++i) {
    b.PackedRgbaq(static_cast<uint8_t>(o.shade + i), 0x40, 0x20, 0x80);
    b.PackedXyzf((xs[i] + static_cast<uint32_t>(o.dx) + 200) * 16, (ys[i] + 100) * 16, 1000 + static_cast<uint32_t>(i),
                 7, o.adc_last && i == 3);
  }
  if (o.extra_qword) {
    b.PackedRgbaq(1, 2, 3, 4);
    b.PackedXyzf(0, 0, 0, 0, true);
  }
  b.Image(Bytes(16, o.image_byte));
  Bytes bytes = b.bytes();
  if (o.trailing) bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

DrawList Parse(GsState& gs, const Bytes& bytes, bool record) {
  if (record) {
    gs.RecordGifPackets(bytes.data(), bytes.size());
  } else {
    gs.ProcessGifPackets(bytes.data(), bytes.size());
  }
  DrawList list;
  gs.TakeDraws(list);
  return list;
}

void ExpectSameVertices(const std::vector<VertexRecord>& a, const std::vector<VertexRecord>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(VertexRecordsEqual(a[i], b[i])) << "vertex " << i;
}

TEST(GsReplay, AnUnchangedListReplaysToTheRecordedVertices) {
  GsState gs;
  PrepareRegisters(gs);
  const Bytes list = Strip({});
  const DrawList recorded = Parse(gs, list, true);
  ASSERT_TRUE(gs.ReplayPossible());
  ASSERT_EQ(recorded.vertices.size(), 6u);  // two triangles
  std::vector<VertexRecord> out;
  ASSERT_TRUE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
  ExpectSameVertices(out, recorded.vertices);
  // Replays do not end the recording.
  EXPECT_TRUE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
}

TEST(GsReplay, ReplayOfMovedVerticesEqualsAFullParse) {
  // Gouraud and flat strips: a flat triangle takes its last vertex's colour.
  for (uint32_t iip : {1u, 0u}) {
    SCOPED_TRACE(iip);
    StripOptions original;
    original.iip = iip;
    StripOptions moved = original;
    moved.dx = 7;
    moved.shade = 0x30;
    GsState replayed;
    PrepareRegisters(replayed);
    const DrawList recorded = Parse(replayed, Strip(original), true);
    const Bytes next = Strip(moved);
    std::vector<VertexRecord> out;
    ASSERT_TRUE(replayed.TryReplayGifPackets(next.data(), next.size(), recorded, out));

    GsState parsed;
    PrepareRegisters(parsed);
    Parse(parsed, Strip(original), false);
    const DrawList full = Parse(parsed, next, false);
    ASSERT_EQ(full.draws.size(), recorded.draws.size());
    ExpectSameVertices(out, full.vertices);
    EXPECT_FLOAT_EQ(out[0].x, 7.0f);  // XYOFFSET (200, 100) taken off

    // Both states continue alike: one more strip vertex without a PRIM write
    // uses the queue the replay left behind.
    GifBuilder more;
    more.Tag(1, test::kGifPacked, {test::kGifRgbaq, test::kGifXyzf2});
    more.PackedRgbaq(9, 9, 9, 0x80);
    more.PackedXyzf(300 * 16, 200 * 16, 5, 0);
    DrawList a = Parse(replayed, more.bytes(), false);
    DrawList b = Parse(parsed, more.bytes(), false);
    ExpectSameVertices(a.vertices, b.vertices);
    EXPECT_EQ(a.vertices.size(), 3u);
  }
}

TEST(GsReplay, ChangesBeyondVertexValuesFailTheReplay) {
  struct Case {
    const char* name;
    StripOptions options;
  };
  StripOptions tex0, image, adc, extra, trailing;
  tex0.tex0_extra = uint64_t{1} << 34;  // TCC
  image.image_byte = 0x55;
  adc.adc_last = true;
  extra.extra_qword = true;
  trailing.trailing = true;
  const Case cases[] = {{"TEX0", tex0},
                        {"IMAGE data", image},
                        {"ADC bit", adc},
                        {"extra PACKED item", extra},
                        {"8 trailing bytes", trailing}};
  for (const Case& c : cases) {
    GsState gs;
    PrepareRegisters(gs);
    const DrawList recorded = Parse(gs, Strip({}), true);
    const Bytes next = Strip(c.options);
    std::vector<VertexRecord> out;
    EXPECT_FALSE(gs.TryReplayGifPackets(next.data(), next.size(), recorded, out)) << c.name;
  }

  // Any list parsed after the recording ends it.
  GsState gs;
  PrepareRegisters(gs);
  const Bytes list = Strip({});
  const DrawList recorded = Parse(gs, list, true);
  Parse(gs, Strip({}), false);
  std::vector<VertexRecord> out;
  EXPECT_FALSE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
  EXPECT_FALSE(gs.ReplayPossible());
}

TEST(GsReplay, NothingIsRecordedOverDrawsNotYetTaken) {
  GsState gs;
  PrepareRegisters(gs);
  Bytes list = Strip({});
  gs.ProcessGifPackets(list.data(), list.size());
  gs.RecordGifPackets(list.data(), list.size());
  EXPECT_FALSE(gs.ReplayPossible());
}

class GsReplaySprite : public testing::Test {
 protected:
  void SetUp() override {
    PrepareRegisters(gs_);
    // A 64 x 32 texture at block 0x800.
    std::vector<uint8_t> data;
    for (uint32_t v = 0; v < 32; ++v)
      for (uint32_t u = 0; u < 64; ++u)
        for (uint32_t byte : {u, v, 0u, 0x80u}) data.push_back(static_cast<uint8_t>(byte));
    GifBuilder b;
    b.SetRegisters({{kRegXyOffset1, 0}});
    b.Upload(0x800, 1, kPsmCt32, 0, 0, 64, 32, data);
    gs_.ProcessGifPackets(b.bytes().data(), b.size());
  }
  // A textured sprite at (x, y) with texels [u0, u1) x [0, 32); DECAL with a
  // neutral colour is copied on the CPU, MODULATE with 0x40 is not.
  static Bytes Sprite(uint32_t x, uint32_t u0, uint32_t u1, bool cpu_copy) {
    GifBuilder b;
    b.SetRegisters({{kRegFrame1, test::GsFrame(0x44, 1, kPsmCt32, cpu_copy ? 0xFF000000u : 0)},
                    {kRegTest1, 1u << 17},
                    {kRegTex0_1, test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, cpu_copy ? 1 : 0)},
                    {kRegPrim, test::GsPrim(6, 0, 1, 1)}});
    const uint8_t shade = cpu_copy ? 0x80 : 0x40;
    b.SetRegisters({{kRegUv, test::GsUv(u0 * 16, 0)},
                    {kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                    {kRegXyz2, test::GsXyz(x * 16, 0, 0)}});
    b.SetRegisters({{kRegUv, test::GsUv(u1 * 16, 32 * 16)},
                    {kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                    {kRegXyz2, test::GsXyz((x + u1 - u0) * 16, 32 * 16, 0)}});
    return b.bytes();
  }
  bool Replay(const Bytes& recorded_bytes, const Bytes& next) {
    const DrawList recorded = Parse(gs_, recorded_bytes, true);
    EXPECT_TRUE(gs_.ReplayPossible());
    std::vector<VertexRecord> out;
    return gs_.TryReplayGifPackets(next.data(), next.size(), recorded, out);
  }
  GsState gs_;
};

TEST_F(GsReplaySprite, ACpuCopiedSpriteMayNotMove) {
  EXPECT_TRUE(Replay(Sprite(0, 0, 64, true), Sprite(0, 0, 64, true)));
  EXPECT_FALSE(Replay(Sprite(0, 0, 64, true), Sprite(3, 0, 64, true)));
}

TEST_F(GsReplaySprite, ATexturedSpriteMayMoveOnlyWithinItsTexelRange) {
  EXPECT_TRUE(Replay(Sprite(0, 0, 16, false), Sprite(5, 0, 16, false)));
  EXPECT_FALSE(Replay(Sprite(0, 0, 16, false), Sprite(0, 0, 32, false)));
}

}  // namespace
}  // namespace tavo::render::gs
