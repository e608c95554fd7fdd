// Packet-list replay: a list recorded once, then lists of the same structure
// replayed by rewriting only the vertices, checked against full parses.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "gif_builder.h"
#include "gs_state.h"

namespace tavo::render::gs {
namespace gs_replay_test {
namespace {

// The project's test helpers, not the VU programs' ones (tavo::render::gs::test).
namespace test = ::tavo::test;
using ::tavo::test::GifBuilder;
using Bytes = std::vector<uint8_t>;

// Gives each GsState the same frame, scissor and XYOFFSET. The offset is held in sixteenths of a
// pixel, x in the low half and y in the high half: (200, 100) pixels, which the list builders add
// back to their positions.
void PrepareRegisters(GsState& gs) {
  GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                  {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                  {kRegXyOffset1, (uint64_t{100 * 16} << 32) | (200 * 16)}});
  gs.ProcessGifPackets(b.bytes().data(), b.size());
  // Draws left waiting would keep the next RecordGifPackets from recording, so the pending list is
  // emptied here.
  DrawList discard;
  gs.TakeDraws(discard);
}

// The defaults give the list that gets recorded. dx and shade alter vertex values alone, which a
// replay accepts; tex0_extra, adc_last, extra_qword, trailing and image_byte alter something a
// replay must refuse. iip goes into PRIM, so a recorded list and its successor need the same
// value.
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
  // NLOOP has to count the extra RGBAQ and XYZF2 pair, or the parser would take those quadwords
  // for the next tag.
  b.Tag(o.extra_qword ? 5 : 4, test::kGifPacked, {test::kGifRgbaq, test::kGifXyzf2});
  // The corners zigzag (0,0), (0,32), (32,0), (32,32), so the strip's third and fourth kicks each
  // close a triangle: six vertices in the draw list.
  const uint32_t xs[4] = {0, 0, 32, 32}, ys[4] = {0, 32, 0, 32};
  for (int i = 0; i < 4; ++i) {
    // Red differs from vertex to vertex, which lets a flat triangle show whose colour it took.
    b.PackedRgbaq(static_cast<uint8_t>(o.shade + i), 0x40, 0x20, 0x80);
    // Positions are in sixteenths and include the offset. With dx 7 the first x is (0 + 7 + 200) *
    // 16 = 3312; less the offset of 3200 that leaves 112, or 7.0 pixels.
    b.PackedXyzf((xs[i] + static_cast<uint32_t>(o.dx) + 200) * 16, (ys[i] + 100) * 16, 1000 + static_cast<uint32_t>(i),
                 7, o.adc_last && i == 3);
  }
  if (o.extra_qword) {
    // The added vertex has ADC set, so it is queued without drawing and the list still yields the
    // same two triangles. The difference lies in the packet structure alone.
    b.PackedRgbaq(1, 2, 3, 4);
    b.PackedXyzf(0, 0, 0, 0, true);
  }
  b.Image(Bytes(16, o.image_byte));
  Bytes bytes = b.bytes();
  // Eight bytes are half a quadword, too few for another GIF tag.
  if (o.trailing) bytes.resize(bytes.size() + 8, 0);
  return bytes;
}

// Feeds one list through either entry point and takes its draws at once. That leaves nothing
// pending, which a later recording needs, and the returned list is what TryReplayGifPackets is
// given as the recorded one.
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

// The size assertion leaves only this helper when it fails, so the loop cannot index past the
// shorter vector, while the calling test carries on.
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
  // The replay writes into a vector of its own, so the recorded list stays intact for the
  // comparison and for a second replay.
  std::vector<VertexRecord> out;
  ASSERT_TRUE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
  ExpectSameVertices(out, recorded.vertices);
  // Replays do not end the recording.
  EXPECT_TRUE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
}

// One state records the original and replays the moved list; the other parses both in full.
// Vertices must agree, and so must what the two states do with a list that follows.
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
    // The original is parsed here too, so that both states reach the moved list with the same
    // registers and vertex queue behind them.
    Parse(parsed, Strip(original), false);
    const DrawList full = Parse(parsed, next, false);
    // A replay yields vertices but no draw records, so the recorded records must still fit the new
    // list.
    ASSERT_EQ(full.draws.size(), recorded.draws.size());
    ExpectSameVertices(out, full.vertices);
    EXPECT_FLOAT_EQ(out[0].x, 7.0f);  // XYOFFSET (200, 100) taken off

    // Both states continue alike: one more strip vertex without a PRIM write
    // uses the queue the replay left behind.
    GifBuilder more;
    // With no PRIM write the strip goes on: the two vertices still queued and this one make a
    // single triangle, hence three vertices below.
    more.Tag(1, test::kGifPacked, {test::kGifRgbaq, test::kGifXyzf2});
    more.PackedRgbaq(9, 9, 9, 0x80);
    more.PackedXyzf(300 * 16, 200 * 16, 5, 0);
    DrawList a = Parse(replayed, more.bytes(), false);
    DrawList b = Parse(parsed, more.bytes(), false);
    ExpectSameVertices(a.vertices, b.vertices);
    EXPECT_EQ(a.vertices.size(), 3u);
  }
}

// Each option changes one thing outside the vertex values. The ADC case shows why that matters:
// the last kick would no longer draw, leaving three vertices where the recorded draws expect six.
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
    // Every case records afresh in a new state, so an earlier refused replay has no bearing on the
    // next.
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
  // The bytes equal the recorded ones, so it is the plain parse that ends the recording and not a
  // difference in content.
  Parse(gs, Strip({}), false);
  std::vector<VertexRecord> out;
  EXPECT_FALSE(gs.TryReplayGifPackets(list.data(), list.size(), recorded, out));
  EXPECT_FALSE(gs.ReplayPossible());
}

// The first list's draws are still waiting when the second is offered for recording, so the
// waiting draws would be mixed with those of the recorded list.
TEST(GsReplay, NothingIsRecordedOverDrawsNotYetTaken) {
  GsState gs;
  PrepareRegisters(gs);
  Bytes list = Strip({});
  gs.ProcessGifPackets(list.data(), list.size());
  gs.RecordGifPackets(list.data(), list.size());
  EXPECT_FALSE(gs.ReplayPossible());
}

// Vertex values reach the replay through every way a list can carry them:
// PACKED UV, FOG, ST and RGBAQ, the PACKED XYZF3/XYZ3 descriptors and ADC,
// REGLIST words (with the padding of an odd count) and A+D writes. Each list
// builder makes variant 0 (recorded) and variant 1 (the next list: other
// positions, colours, texture coordinates and fog).
using ListOfVariant = Bytes (*)(uint32_t variant);

Bytes PackedUvFogList(uint32_t v) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  // ST stands before RGBAQ because a PACKED RGBAQ takes its Q from the preceding ST of the same
  // tag. XYZ2 comes last, since its kick captures the values set before it.
  b.Tag(4, test::kGifPacked, {test::kGifSt, test::kGifUv, test::kGifFog, test::kGifRgbaq, test::kGifXyz2});
  for (uint32_t i = 0; i < 4; ++i) {
    b.PackedSt(0.25f * static_cast<float>(i + v), 0.5f + static_cast<float>(v), 2.0f + static_cast<float>(i));
    // UV is in sixteenths of a texel, with a fraction kept on both axes. For i = 1 and v = 1, u is
    // 21 * 16 + 3 = 339, or 21 3/16 texels.
    b.PackedUv((16 * i + 5 * v) * 16 + 3, (8 * i + 7 * v) * 16 + 9);
    // PACKED FOG keeps its 8-bit value at bit 100 of the quadword, which is bit 36 of the high
    // half. The largest value here is 20 * 3 + 3 + 1 = 64.
    b.Qword(0, static_cast<uint64_t>(20 * i + 3 * v + 1) << 36);  // FOG
    b.PackedRgbaq(static_cast<uint8_t>(0x10 * i + v), 0x40, static_cast<uint8_t>(0x20 + v), 0x80);
    b.PackedXyz((200 + 16 * (i % 2) + 3 * v) * 16, (100 + 16 * (i / 2) + v) * 16, 4000 + i + 100 * v);
  }
  return b.bytes();
}

// Five strip kicks, of which two draw. The third closes a triangle over the two queued by XYZF3
// and XYZ3; the fourth is only queued because of ADC; the fifth draws vertices three to five. The
// list yields six vertices.
Bytes PackedNonDrawingKicksList(uint32_t v) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  // XYZF3, XYZ3, XYZF2, XYZ2 with ADC (queued, not drawn), XYZF2.
  b.Tag(1, test::kGifPacked,
        {test::kGifRgbaq, test::kGifXyzf3, test::kGifRgbaq, test::kGifXyz3, test::kGifRgbaq, test::kGifXyzf2,
         test::kGifRgbaq, test::kGifXyz2, test::kGifRgbaq, test::kGifXyzf2});
  const uint32_t x = 200 + 2 * v, y = 100 + 5 * v;
  b.PackedRgbaq(static_cast<uint8_t>(1 + v), 2, 3, 4).PackedXyzf(x * 16, y * 16, 10 + v, 0x11 + v);
  b.PackedRgbaq(static_cast<uint8_t>(5 + v), 6, 7, 8).PackedXyz((x + 16) * 16, y * 16, 20 + v);
  b.PackedRgbaq(static_cast<uint8_t>(9 + v), 10, 11, 12).PackedXyzf(x * 16, (y + 16) * 16, 30 + v, 0x33 + v);
  // The trailing true sets ADC, turning this XYZ2 into a kick that queues without drawing.
  b.PackedRgbaq(static_cast<uint8_t>(13 + v), 14, 15, 16).PackedXyz((x + 16) * 16, (y + 16) * 16, 40 + v, true);
  b.PackedRgbaq(static_cast<uint8_t>(17 + v), 18, 19, 20).PackedXyzf(x * 16, (y + 32) * 16, 50 + v, 0x55 + v);
  return b.bytes();
}

Bytes ReglistList(uint32_t v) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  // Three vertices of five words each: an odd count, padded to a quadword.
  b.Tag(3, test::kGifReglist, {test::kGifRgbaq, test::kGifSt, test::kGifUv, test::kGifFog, test::kGifXyzf2});
  for (uint32_t i = 0; i < 3; ++i) {
    b.Dword(test::GsRgbaq(static_cast<uint8_t>(0x30 + i + v), 0x50, 0x60, 0x70, 0.5f + static_cast<float>(v)));
    // In a REGLIST word S fills the low 32 bits and T the high 32. Q is not part of it and travels
    // in the upper half of RGBAQ instead.
    b.Dword(std::bit_cast<uint32_t>(1.5f * static_cast<float>(i + v)) |
            static_cast<uint64_t>(std::bit_cast<uint32_t>(0.75f + static_cast<float>(v))) << 32);
    b.Dword(test::GsUv(40 * i + 3 * v, 20 * i + 11 * v));
    b.Dword(static_cast<uint64_t>(0x40 + i + v) << 56);
    // XYZF2 keeps fog in bits 56 to 63, above a 24-bit Z, so the Z given here has to stay below
    // 2^24.
    b.Dword(test::GsXyz((220 + 16 * (i % 2) + v) * 16, (120 + 16 * (i / 2) + 2 * v) * 16, 700 + v) |
            static_cast<uint64_t>(0x21 + v) << 56);
  }
  // Three loops of five words make 15, and the sixteenth completes the eighth quadword. Its bits
  // are all ones, so it is neither a zero word nor a usable tag and has to be skipped.
  b.Dword(0xFFFFFFFFFFFFFFFFull);  // padding
  // XYZF3, XYZ3 and FOG, then XYZ2: seven words, padded again.
  b.Tag(1, test::kGifReglist,
        {test::kGifRgbaq, test::kGifXyzf3, test::kGifRgbaq, test::kGifXyz3, test::kGifFog, test::kGifRgbaq,
         test::kGifXyz2});
  b.Dword(test::GsRgbaq(static_cast<uint8_t>(0x90 + v), 1, 2, 3));
  b.Dword(test::GsXyz((240 + v) * 16, 130 * 16, 800 + v) | static_cast<uint64_t>(0x66 + v) << 56);
  b.Dword(test::GsRgbaq(static_cast<uint8_t>(0xA0 + v), 1, 2, 3));
  b.Dword(test::GsXyz((256 + v) * 16, 130 * 16, 900 + v));
  // XYZ2 carries no fog, so the vertex below takes this value. The XYZ3 vertex before it is
  // already queued and keeps the fog it had.
  b.Dword(static_cast<uint64_t>(0x77 + v) << 56);
  b.Dword(test::GsRgbaq(static_cast<uint8_t>(0xB0 + v), 1, 2, 3));
  b.Dword(test::GsXyz((240 + v) * 16, (146 + v) * 16, 1000 + v));
  b.Dword(0);  // padding
  return b.bytes();
}

// Carries the values as A+D writes and uses a different position register for each vertex. Only
// the fourth kick draws: the first has too few vertices queued, and XYZF3 and XYZ3 do not draw.
// The one triangle is made of vertices 1 to 3.
Bytes AddressDataList(uint32_t v) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  for (uint32_t i = 0; i < 4; ++i) {
    const uint64_t xy = test::GsXyz((200 + 16 * (i % 2) + v) * 16, (100 + 16 * (i / 2) + 3 * v) * 16, 0);
    const uint32_t xyz_reg = i == 1 ? kRegXyzf3 : i == 2 ? kRegXyz3 : i == 3 ? kRegXyzf2 : kRegXyz2;
    // Only the XYZF registers have a fog byte at bit 56. In XYZ2 and XYZ3 those bits belong to the
    // 32-bit Z, so they are left zero.
    const bool with_fog = xyz_reg == kRegXyzf2 || xyz_reg == kRegXyzf3;
    b.SetRegisters({{kRegRgbaq, test::GsRgbaq(static_cast<uint8_t>(0x10 * i + v), 0x20, 0x30, 0x40, 2.0f + v)},
                    {kRegSt, std::bit_cast<uint32_t>(0.125f * static_cast<float>(i + v))},
                    {kRegUv, test::GsUv(16 * i + v, 32 * i + 2 * v)},
                    {kRegFog, static_cast<uint64_t>(0x80 + i + v) << 56},
                    {xyz_reg, xy | static_cast<uint64_t>(50 + i + v) << 32 |
                                  (with_fog ? static_cast<uint64_t>(0xC0 + i + v) << 56 : 0)}});
  }
  return b.bytes();
}

TEST(GsReplay, EveryWayOfCarryingVertexValuesReplaysAsAFullParse) {
  struct Case {
    const char* name;
    ListOfVariant list;
  };
  const Case cases[] = {{"PACKED ST, UV, FOG, RGBAQ and XYZ2", PackedUvFogList},
                        {"PACKED XYZF3, XYZ3 and ADC", PackedNonDrawingKicksList},
                        {"REGLIST", ReglistList},
                        {"A+D", AddressDataList}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GsState replayed;
    PrepareRegisters(replayed);
    const DrawList recorded = Parse(replayed, c.list(0), true);
    ASSERT_TRUE(replayed.ReplayPossible());
    // With no recorded vertices the comparisons further down would pass without checking anything.
    ASSERT_FALSE(recorded.vertices.empty());
    const Bytes next = c.list(1);
    std::vector<VertexRecord> out;
    ASSERT_TRUE(replayed.TryReplayGifPackets(next.data(), next.size(), recorded, out));

    GsState parsed;
    PrepareRegisters(parsed);
    Parse(parsed, c.list(0), false);
    const DrawList full = Parse(parsed, next, false);
    ASSERT_EQ(full.draws.size(), recorded.draws.size());
    // The replayed vertices are used with the recorded draw records, so each range must start and
    // end where a full parse would put it.
    for (std::size_t d = 0; d < full.draws.size(); ++d) {
      EXPECT_EQ(full.draws[d].first_vertex, recorded.draws[d].first_vertex) << "draw " << d;
      EXPECT_EQ(full.draws[d].vertex_count, recorded.draws[d].vertex_count) << "draw " << d;
    }
    ExpectSameVertices(out, full.vertices);
    // The lists differ in every value they carry, so the replay has changed
    // every vertex.
    for (std::size_t i = 0; i < out.size() && i < recorded.vertices.size(); ++i)
      EXPECT_FALSE(VertexRecordsEqual(out[i], recorded.vertices[i])) << "vertex " << i;
    // A replay must also leave the position registers as a parse does, including those whose kicks
    // draw nothing.
    for (uint32_t reg : {kRegXyzf2, kRegXyz2, kRegXyzf3, kRegXyz3})
      EXPECT_EQ(replayed.Register(reg), parsed.Register(reg)) << "register " << reg;

    // The next list only writes a position: the triangle it closes takes the
    // queue and the current vertex (colour, Q, ST, UV and fog) each state has.
    GifBuilder more;
    more.SetRegisters({{kRegXyz2, test::GsXyz(300 * 16, 200 * 16, 5)}});
    const DrawList a = Parse(replayed, more.bytes(), false);
    const DrawList b = Parse(parsed, more.bytes(), false);
    ASSERT_EQ(a.vertices.size(), 3u);
    ExpectSameVertices(a.vertices, b.vertices);
  }
}

TEST(GsReplay, ReglistWordsOtherThanVertexValuesMustStayTheSame) {
  // A REGLIST triangle with PRIM and CLAMP_1 among its words.
  auto list = [](uint64_t prim, uint64_t clamp, uint32_t dx) {
    GifBuilder b;
    b.Tag(1, test::kGifReglist,
          {test::kGifPrim, test::kGifClamp1, test::kGifRgbaq, test::kGifXyz2, test::kGifXyz2, test::kGifXyz2});
    b.Dword(prim).Dword(clamp).Dword(test::GsRgbaq(1, 2, 3, 4));
    for (uint32_t i = 0; i < 3; ++i) b.Dword(test::GsXyz((200 + 16 * (i % 2) + dx) * 16, (100 + 16 * (i / 2)) * 16, 1));
    return b.bytes();
  };
  struct Case {
    const char* name;
    Bytes next;
    bool replays;
  };
  // The refused cases keep dx at 0 and change a single state word: PRIM gains the Gouraud bit, or
  // CLAMP_1 goes from 5, clamp on both axes, to 6.
  const Case cases[] = {{"moved vertices", list(test::GsPrim(3), 5, 4), true},
                        {"another PRIM", list(test::GsPrim(3, 1), 5, 0), false},
                        {"another CLAMP_1", list(test::GsPrim(3), 6, 0), false}};
  for (const Case& c : cases) {
    GsState gs;
    PrepareRegisters(gs);
    const DrawList recorded = Parse(gs, list(test::GsPrim(3), 5, 0), true);
    ASSERT_TRUE(gs.ReplayPossible());
    std::vector<VertexRecord> out;
    EXPECT_EQ(gs.TryReplayGifPackets(c.next.data(), c.next.size(), recorded, out), c.replays) << c.name;
  }
}

// Covers draws whose effect reaches beyond their vertices: a sprite also copied into local memory
// by the CPU, and a textured sprite whose draw depends on a range of texels.
class GsReplaySprite : public testing::Test {
 protected:
  void SetUp() override {
    PrepareRegisters(gs_);
    // A 64 x 32 texture at block 0x800.
    std::vector<uint8_t> data;
    // Texel (u, v) is stored as the bytes u, v, 0, 0x80, row by row, giving 64 * 32 * 4 = 8192
    // bytes for the upload.
    for (uint32_t v = 0; v < 32; ++v)
      for (uint32_t u = 0; u < 64; ++u)
        for (uint32_t byte : {u, v, 0u, 0x80u}) data.push_back(static_cast<uint8_t>(byte));
    GifBuilder b;
    // Replaces the offset from PrepareRegisters, so sprite coordinates are frame pixels directly.
    b.SetRegisters({{kRegXyOffset1, 0}});
    b.Upload(0x800, 1, kPsmCt32, 0, 0, 64, 32, data);
    gs_.ProcessGifPackets(b.bytes().data(), b.size());
  }
  // A textured sprite at (x, y) with texels [u0, u1) x [0, 32); DECAL with a
  // neutral colour is copied on the CPU, MODULATE with 0x40 is not.
  // The vertices come as A+D writes, PACKED UV/RGBAQ/XYZ2 or REGLIST words.
  enum Carrier { kAddressData, kPacked, kReglist };
  static Bytes Sprite(uint32_t x, uint32_t u0, uint32_t u1, bool cpu_copy, Carrier carrier = kAddressData) {
    GifBuilder b;
    // Block 0x800 is page 0x40, and a 64 x 32 texture of 32-bit texels fills one page, so a frame
    // at page 0x44 does not overlap it. The mask for the copied sprite protects the frame's alpha.
    b.SetRegisters({{kRegFrame1, test::GsFrame(0x44, 1, kPsmCt32, cpu_copy ? 0xFF000000u : 0)},
                    {kRegTest1, 1u << 17},
                    {kRegTex0_1, test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, cpu_copy ? 1 : 0)},
                    {kRegPrim, test::GsPrim(6, 0, 1, 1)}});
    const uint8_t shade = cpu_copy ? 0x80 : 0x40;
    // The sprite is as wide as its texel range, one texel to a pixel: x = 5 with texels 0 to 16
    // covers pixels 5 to 21. u1 must not be below u0, as the values are unsigned.
    const uint32_t us[2] = {u0, u1}, vs[2] = {0, 32}, xs[2] = {x, x + u1 - u0};
    if (carrier == kPacked) b.Tag(2, test::kGifPacked, {test::kGifUv, test::kGifRgbaq, test::kGifXyz2});
    // Two loops of three words make an even count, so this REGLIST needs no padding. A+D vertices
    // need no tag here because SetRegisters writes its own.
    if (carrier == kReglist) b.Tag(2, test::kGifReglist, {test::kGifUv, test::kGifRgbaq, test::kGifXyz2});
    for (int i = 0; i < 2; ++i) {
      // Whatever the carrier, UV and RGBAQ go before XYZ2, whose kick captures them.
      switch (carrier) {
        case kAddressData:
          b.SetRegisters({{kRegUv, test::GsUv(us[i] * 16, vs[i] * 16)},
                          {kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                          {kRegXyz2, test::GsXyz(xs[i] * 16, vs[i] * 16, 0)}});
          break;
        case kPacked:
          b.PackedUv(us[i] * 16, vs[i] * 16).PackedRgbaq(shade, shade, shade, 0x80).PackedXyz(xs[i] * 16, vs[i] * 16, 0);
          break;
        case kReglist:
          b.Dword(test::GsUv(us[i] * 16, vs[i] * 16))
              .Dword(test::GsRgbaq(shade, shade, shade, 0x80))
              .Dword(test::GsXyz(xs[i] * 16, vs[i] * 16, 0));
          break;
      }
    }
    return b.bytes();
  }
  // Records one list and reports whether the other replays over it. The check on ReplayPossible is
  // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  bool Replay(const Bytes& recorded_bytes, const Bytes& next) {
    const DrawList recorded = Parse(gs_, recorded_bytes, true);
    EXPECT_TRUE(gs_.ReplayPossible());
    std::vector<VertexRecord> out;
    return gs_.TryReplayGifPackets(next.data(), next.size(), recorded, out);
  }
  // Shared by the Replay calls of one test. Each call records anew, which works because Parse has
  // taken the previous draws.
  GsState gs_;
};

// The CPU copy put texels at the sprite's old place in local memory. New vertices alone would not
// repeat it at x = 3, so a moved sprite needs a full parse, while an identical one changes
// nothing.
TEST_F(GsReplaySprite, ACpuCopiedSpriteMayNotMove) {
  EXPECT_TRUE(Replay(Sprite(0, 0, 64, true), Sprite(0, 0, 64, true)));
  EXPECT_FALSE(Replay(Sprite(0, 0, 64, true), Sprite(3, 0, 64, true)));
}

// Moving to x = 5 leaves texels 0 to 16 in use and replays. Widening the range to 32 needs texels
// the recorded draw did not cover and must be refused, whichever way the vertices are carried.
TEST_F(GsReplaySprite, ATexturedSpriteMayMoveOnlyWithinItsTexelRange) {
  for (Carrier carrier : {kAddressData, kPacked, kReglist}) {
    SCOPED_TRACE(carrier);
    EXPECT_TRUE(Replay(Sprite(0, 0, 16, false, carrier), Sprite(5, 0, 16, false, carrier)));
    EXPECT_FALSE(Replay(Sprite(0, 0, 16, false, carrier), Sprite(0, 0, 32, false, carrier)));
  }
}

}  // namespace
}  // namespace gs_replay_test
}  // namespace tavo::render::gs
