// Scene-model drawing: the strip writers, the six joint matrix tables and
// the packets a model list leaves in its main and effect tables.
#include "world/scene/scene_drawing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "guest_memory_fixture.h"
#include "sce_runtime.h"
#include "translated_registry.h"
#include "vif0.h"
#include "vif_handlers.h"
#include "vu0.h"

namespace tavo::game {
namespace scene_drawing_test {
namespace {

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t kPosBuf = 0x36C240, kColBuf = 0x374240, kEnvBuf = 0x37C240;
constexpr std::uint32_t kStrips = 0x140000, kUv = 0x141000, kOut = 0x150000;
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

class SceneDrawing : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    render::gs::GetVu0State().Reset();
    render::gs::GetVu0State().program_s = true;
    // Vertex k of each buffer: colour (k, 1, 2, 3), environment (k + 100, 7, ...),
    // position (16k, 32k, 5, 480); UV k (k + 50, 9).
    for (std::uint32_t k = 0; k < 16; ++k) {
      WriteWords(kColBuf + 16 * k, {k, 1, 2, 3});
      WriteWords(kEnvBuf + 16 * k, {k + 100, 7, 8, 9});
      WriteWords(kPosBuf + 16 * k, {16 * k, 32 * k, 5, 480});
      WriteWords(kUv + 8 * k, {k + 50, 9});
    }
    for (std::uint32_t a = 0; a < 0x1000; a += 4) WriteU32(kOut + a, kUntouched);
  }
  void TearDown() override {
    render::gs::GetVu0State().Reset();
    GuestMemoryFixture::TearDown();
  }
  // Strip entry e of the list: colour/environment index, UV index, position index, count field.
  static void Entry(std::uint32_t e, std::uint16_t colour, std::uint16_t uv, std::uint16_t position, std::int16_t count) {
    WriteU16(kStrips + 8 * e, colour);
    WriteU16(kStrips + 8 * e + 2, uv);
    WriteU16(kStrips + 8 * e + 4, position);
    WriteU16(kStrips + 8 * e + 6, static_cast<std::uint16_t>(count));
  }
  // Two strips: (entries 0..2 on vertices 1, 2, 3) and (3..4 on 4, 5), the last marked.
  static void TwoStrips(bool end_marker) {
    Entry(0, 1, 2, 1, 3);
    Entry(1, 2, 3, 2, 0);
    Entry(2, 3, 4, 3, 0);
    Entry(3, 4, 5, 4, 2);
    Entry(4, 5, 6, 5, end_marker ? -1 : 0);
    // A third strip behind them (one entry on vertex 6).
    Entry(5, 6, 7, 6, 1);
  }
};

// --- Strip writers ----------------------------------------------------------------------

TEST_F(SceneDrawing, StripWritersCopyEachVertexByItsIndicesBehindOneTagPerStrip) {
  TwoStrips(true);
  struct Case {
    int pass;  // 0 lit, 1 environment, 2 shadow
    std::uint64_t tag, regs;
    std::uint32_t vertex_bytes;
  };
  const Case cases[] = {{0, 0x31BE400000000000ull, 0x431, 48},
                        {1, 0x31AE400000000000ull, 0x43F, 48},
                        {2, 0x11A2400000000000ull, 0x4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass);
    for (std::uint32_t a = 0; a < 0x400; a += 4) WriteU32(kOut + a, kUntouched);
    std::uint32_t end = 0;
    if (c.pass == 0) end = WriteLitStripPacket(kOut, kStrips, 2, c.tag, c.regs, kColBuf, kUv, kPosBuf);
    if (c.pass == 1) end = WriteEnvStripPacket(kOut, kStrips, 2, c.tag, c.regs, kEnvBuf, kPosBuf);
    if (c.pass == 2) end = WriteShadowStripPacket(kOut, kStrips, 2, c.tag, c.regs, kPosBuf);
    EXPECT_EQ(end, kOut + 32 + 5 * c.vertex_bytes);
    EXPECT_EQ(ReadU32(end), kUntouched);
    std::uint32_t at = kOut;
    const std::uint32_t lengths[] = {3, 2};
    std::uint32_t k = 1;
    for (std::uint32_t n : lengths) {
      EXPECT_EQ(ReadU64(at), c.tag | n | 0x8000);
      EXPECT_EQ(ReadU64(at + 8), c.regs);
      at += 16;
      for (std::uint32_t e = 0; e < n; ++e, ++k, at += c.vertex_bytes) {
        SCOPED_TRACE(k);
        const std::uint32_t xyz = c.pass == 2 ? at : at + 32;
        EXPECT_EQ(ReadU32(xyz), 16 * k);
        EXPECT_EQ(ReadU32(xyz + 4), 32 * k);
        EXPECT_EQ(ReadU32(xyz + 8), 5u);
        EXPECT_EQ(ReadU32(xyz + 12), 480u);
        if (c.pass == 2) continue;
        EXPECT_EQ(ReadU32(at + 24), kUntouched);
        EXPECT_EQ(ReadU32(at + 28), kUntouched);
        if (c.pass == 0) {
          EXPECT_EQ(ReadU32(at), k);
          EXPECT_EQ(ReadU32(at + 12), 3u);
          EXPECT_EQ(ReadU32(at + 16), k + 1 + 50);
          EXPECT_EQ(ReadU32(at + 20), 9u);
        } else {
          EXPECT_EQ(ReadU32(at), kUntouched);
          EXPECT_EQ(ReadU32(at + 12), kUntouched);
          EXPECT_EQ(ReadU32(at + 16), k + 100);
          EXPECT_EQ(ReadU32(at + 20), 7u);
        }
      }
    }
  }
}

TEST_F(SceneDrawing, ClipFlagSpreadsToTheNextTwoVerticesAcrossStrips) {
  TwoStrips(true);
  WriteU32(kPosBuf + 16 * 3 + 12, 0xFFFF8000u);  // last vertex of strip 1
  // Vertex 1 also flagged in its own right with other bits set.
  WriteU32(kPosBuf + 16 * 1 + 12, 0x00018010u);
  const std::uint32_t end = WriteShadowStripPacket(kOut, kStrips, 2, 0x11A2400000000000ull, 0x4, kPosBuf);
  ASSERT_EQ(end, kOut + 32 + 5 * 16);
  // Word 3 of the five vertices in walk order (tags at kOut and kOut + 64).
  const std::uint32_t xyz[] = {kOut + 16, kOut + 32, kOut + 48, kOut + 80, kOut + 96};
  const std::uint32_t want[] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
  for (int v = 0; v < 5; ++v) EXPECT_EQ(ReadU32(xyz[v] + 12), want[v]) << v;

  // Only the flagged vertex and two after it.
  WriteU32(kPosBuf + 16 * 1 + 12, 480);
  WriteU32(kPosBuf + 16 * 3 + 12, 480);
  WriteU32(kPosBuf + 16 * 2 + 12, 0x8000);
  WriteShadowStripPacket(kOut, kStrips, 2, 0x11A2400000000000ull, 0x4, kPosBuf);
  const std::uint32_t want2[] = {480, 0x8000, 0x8000, 0x8000, 480};
  for (int v = 0; v < 5; ++v) EXPECT_EQ(ReadU32(xyz[v] + 12), want2[v]) << v;

  // The lit writer spreads the same way (its positions at +32 of 48 bytes).
  WriteLitStripPacket(kOut, kStrips, 2, 0x31BE400000000000ull, 0x431, kColBuf, kUv, kPosBuf);
  const std::uint32_t lit[] = {kOut + 16, kOut + 64, kOut + 112, kOut + 176, kOut + 224};
  for (int v = 0; v < 5; ++v) EXPECT_EQ(ReadU32(lit[v] + 32 + 12), want2[v]) << v;
}

TEST_F(SceneDrawing, StripCountDecidesWhereTheWalkEnds) {
  struct Case {
    bool end_marker;
    std::int32_t count;
    std::uint32_t strips_written;
  };
  // Count 0 (or less) writes nothing; a list without its end marker stops
  // at the count; with strips left after the marker the next strip follows.
  const Case cases[] = {{true, 0, 0}, {true, -3, 0}, {false, 2, 2}, {false, 1, 1}, {true, 3, 3}};
  const std::uint32_t vertices[] = {0, 3, 5, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TwoStrips(c.end_marker);
    for (std::uint32_t a = 0; a < 0x400; a += 4) WriteU32(kOut + a, kUntouched);
    const std::uint32_t end = WriteShadowStripPacket(kOut, kStrips, c.count, 0x11A2400000000000ull, 0x4, kPosBuf);
    EXPECT_EQ(end, kOut + 16 * c.strips_written + 16 * vertices[c.strips_written]);
    EXPECT_EQ(ReadU32(end), kUntouched);
  }
}

TEST_F(SceneDrawing, StripWithoutLengthEndsTheList) {
  Entry(0, 1, 1, 1, 1);
  Entry(1, 1, 1, 1, 0);  // second strip claims 0 entries
  EXPECT_EQ(WriteShadowStripPacket(kOut, kStrips, 5, 0x11A2400000000000ull, 0x4, kPosBuf), kOut + 32);
  EXPECT_EQ(ReadU32(kOut + 32), kUntouched);
}

TEST_F(SceneDrawing, ScaleMatrixIsDiagonalWithOneInTheCorner) {
  WriteWords(0x160000, {Bits(2.5f), Bits(-3.0f), Bits(0.125f), Bits(9.0f)});
  for (std::uint32_t a = 0; a < 80; a += 4) WriteU32(0x160100 + a, kUntouched);
  BuildScaleMatrix(0x160100, 0x160000);
  EXPECT_EQ(ReadU32(0x160100 + 64), kUntouched);
  const std::uint32_t want[16] = {Bits(2.5f), 0, 0, 0, 0, Bits(-3.0f), 0, 0, 0, 0, Bits(0.125f), 0, 0, 0, 0, Bits(1)};
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(0x160100 + 4 * i), want[i]) << i;
}

// --- Joint matrix tables ----------------------------------------------------------------

// A model whose head is itself and frozen, with two joints:
//   joint 0: translation (1, 0, 0), pivot (3 x 2^-25, 0, 0);
//   joint 1: translation (10, 20, 30), pivot (1, 2, 3).
// Root translation (1, 1, 1), scale (2, 3, 4); the normal-light matrix has
// columns (1, 1, 0, 0), (1, 0, 0, 0), z and w, so the light (its first row)
// is (1, 1, 0): the drop shadow maps x to x - y + 1 / h and y to 1 / h.
// View: translation (0, 0, 100); screen: (0.5, 0.5, 1, 1). The guest stack
// below the pointer holds 7.0 everywhere, so scratch words left unset show.
class SceneMatrices : public SceneDrawing {
 protected:
  static constexpr std::uint32_t kModel = 0x180000, kState = 0x181000, kRoot = 0x182000, kJoints = 0x183000,
                                 kPivots = 0x184000;
  void SetUp() override {
    SceneDrawing::SetUp();
    WriteU32(kModel + 204, kModel);
    WriteU16(kModel + 220, 1);
    WriteU32(kModel + 16, kState);
    WriteWords(kModel, {Bits(2), Bits(3), Bits(4), Bits(1)});
    WriteWords(kModel + 96, {Bits(1), Bits(1), 0, 0, Bits(1), 0, 0, 0, 0, 0, Bits(1), 0, 0, 0, 0, Bits(1)});
    const std::uint32_t sp = guest::GetGuestStackPointer();
    for (std::uint32_t a = sp - 0x800; a < sp; a += 4) WriteU32(a, Bits(7));
    WriteU32(kState + 12, kRoot);
    WriteU32(kState + 16, kJoints);
    WriteU32(kState + 28, kPivots);
    WriteU16(kState + 32, 2);
    Translation(kRoot + 32, 1, 1, 1);
    Translation(kJoints + 32, 1, 0, 0);
    Translation(kJoints + 176 + 32, 10, 20, 30);
    WriteWords(kPivots, {0x33400000, 0, 0, Bits(7)});
    WriteWords(kPivots + 16, {Bits(1), Bits(2), Bits(3), Bits(7)});
    Translation(0x365F40, 0, 0, 100);
    WriteWords(0x365F80, {Bits(0.5f), 0, 0, 0, 0, Bits(0.5f), 0, 0, 0, 0, Bits(1), 0, 0, 0, 0, Bits(1)});
    WriteF32(kModel + 232, 0.5f);
  }
  static void Translation(std::uint32_t m, float x, float y, float z) {
    WriteWords(m, {Bits(1), 0, 0, 0, 0, Bits(1), 0, 0, 0, 0, Bits(1), 0, Bits(x), Bits(y), Bits(z), Bits(1)});
  }
  // Matrix given as its 16 floats in column order.
  static void ExpectMatrix(std::uint32_t m, const std::vector<float>& want) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      EXPECT_EQ(ReadU32(m + 4 * i), Bits(want[i])) << "element " << i << " of 0x" << std::hex << m;
    }
  }
};

TEST_F(SceneMatrices, SixTablesHoldTheHandWorkedMatricesOfEachJoint) {
  UpdateSceneModelMatrices(kModel);
  // Joint 1: K = J moved by its pivot (translation (9, 18, 27)); scaled about
  // the root: diag(2, 3, 4), translation (17, 52, 105).
  ExpectMatrix(0x36A240 + 64, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 17, 52, 105, 1});
  ExpectMatrix(0x367240 + 64, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 17, 52, 205, 1});
  ExpectMatrix(0x366240 + 64, {1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 4, 0, 8.5f, 26, 205, 1});
  ExpectMatrix(0x368240 + 64, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 130, 1});
  ExpectMatrix(0x369240 + 64, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 30, 10, 30, 1});
  // The drop shadow with 1 / h = 0.5 (h = 1 / 0.5), then view and screen.
  ExpectMatrix(0x36B240 + 64, {1, 0, 0, 0, -1.5f, 0, 0, 0, 0, 0, 4, 0, -17.25f, 0.25f, 205, 1});
  // Only the two joints were written.
  EXPECT_EQ(ReadU32(0x369240 + 128), 0u);
  EXPECT_EQ(ReadU32(0x366240 + 128), 0u);
  // Joint 0: its tiny pivot is lost in the FPU subtraction 1 - 3 x 2^-25 = 1.
  ExpectMatrix(0x36A240, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, -2, -3, 1});
}

TEST_F(SceneMatrices, NoTableEntryIsWrittenPastTheJointCount) {
  // A third joint with a translation, so a product for it would not be zero.
  Translation(kJoints + 2 * 176 + 32, 5, 6, 7);
  const std::uint32_t tables[6] = {0x366240, 0x367240, 0x368240, 0x369240, 0x36A240, 0x36B240};
  for (const std::uint32_t t : tables) {
    for (std::uint32_t a = 0; a < 64; a += 4) WriteU32(t + 128 + a, kUntouched);
  }
  UpdateSceneModelMatrices(kModel);
  for (const std::uint32_t t : tables) {
    for (std::uint32_t a = 0; a < 64; a += 4) EXPECT_EQ(ReadU32(t + 128 + a), kUntouched) << std::hex << t + 128 + a;
  }
}

TEST_F(SceneMatrices, ShadowPlaneComesFromTheRootHeightWhenTheModelGivesNone) {
  struct Case {
    std::uint32_t plane, offset;
    float y;  // row y of the drop-shadow table's translation: 0.5 / h
  };
  // With no plane: h = 1 / (1 + 3 x 2^-25); the FPU sum is exactly 1.
  const Case cases[] = {{Bits(0.5f), Bits(5.0f), 0.25f}, {0, 0x33400000, 0.5f}, {0, Bits(3.0f), 2.0f}};
  for (const Case& c : cases) {
    WriteU32(kModel + 232, c.plane);
    WriteU32(kModel + 236, c.offset);
    UpdateSceneModelMatrices(kModel);
    EXPECT_EQ(ReadU32(0x36B240 + 64 + 52), Bits(c.y)) << std::hex << c.plane << " " << c.offset;
  }
}

TEST_F(SceneMatrices, JointsPastSixtyFourAreNotWritten) {
  WriteU16(kState + 32, 65);
  for (std::uint32_t a = 0; a < 64; a += 4) WriteU32(kPosBuf + a, kUntouched);
  UpdateSceneModelMatrices(kModel);
  EXPECT_EQ(ReadU32(kPosBuf), kUntouched);
  // Joint 0's entries of the tables that joint 64 would run into.
  ExpectMatrix(0x36B240, {1, 0, 0, 0, -1.5f, 0, 0, 0, 0, 0, 4, 0, 1.75f, 0.25f, 97, 1});
  ExpectMatrix(0x367240, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, -2, 97, 1});
  ExpectMatrix(0x369240, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1});
}

TEST_F(SceneMatrices, OnlyTheHeadsFrozenFlagKeepsTheAnimationFromRunning) {
  const std::uint32_t sub = 0x185000;
  std::vector<std::uint8_t> model = ReadBytes(kModel, 240);
  WriteBytes(sub, model);
  WriteU32(sub + 204, kModel);
  WriteU16(sub + 220, 0);  // the sub-model's own word is not the flag
  const std::vector<std::uint8_t> joint1 = ReadBytes(kJoints + 176 + 32, 64);
  UpdateSceneModelMatrices(sub);
  EXPECT_EQ(ReadBytes(kJoints + 176 + 32, 64), joint1);
  ExpectMatrix(0x368240 + 64, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 130, 1});
  // With the head running, the animation rebuilds the joint matrices first.
  WriteU16(kModel + 220, 0);
  UpdateSceneModelMatrices(sub);
  EXPECT_NE(ReadBytes(kJoints + 176 + 32, 64), joint1);
}

// --- Model lists ------------------------------------------------------------------------

// Three sub-models (mask bits 1, 2 and 0x10000), parts of a mesh kind that
// transforms nothing, so the packets show the prepared buffers. Each packet
// is told apart by the first word of its GS data.
class SceneModelList : public SceneMatrices {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380, kMain = 0x700000, kEffect = 0x700100, kPackets = 0x800000;
  static constexpr std::uint32_t kSubs[3] = {kModel, 0x190000, 0x1A0000};
  static constexpr std::uint32_t kShadow = 0x1B0000, kSetup = 0x1C0000;
  static constexpr std::uint64_t kEnvHead = 0xE1, kShadowHead = 0x5A, kSetupHead = 0xC0, kAlphaHead = 0x1003400000000005ull;

  void SetUp() override {
    SceneMatrices::SetUp();
    WriteU32(0x4104A8, kContext);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 1);
    OtCreate(kEffect, 1);
    TwoStrips(true);
    const std::uint32_t bits[3] = {1, 2, 0x10000};
    for (int s = 0; s < 3; ++s) {
      const std::uint32_t m = kSubs[s];
      WriteU32(m + 204, kModel);
      WriteU32(m + 200, s < 2 ? kSubs[s + 1] : 0);
      WriteU32(m + 212, bits[s]);
      WriteU32(m + 16, kState);
      WriteWords(m, {Bits(1), Bits(1), Bits(1), Bits(1)});
      // Two parts; part 1 has the environment pass.
      MakeParts(m, 0x10000 * static_cast<std::uint32_t>(s) + 0x40000, 2, 0x100 * static_cast<std::uint64_t>(s + 1));
    }
    WriteU16(kModel + 220, 1);
    // Environment and shadow pass packets: a tag-like head word and 4 or 8 more quadwords.
    WriteU64(0x384240, kEnvHead);
    WriteU32(0x410D60, 5);
    WriteU64(0x384340, kShadowHead);
    WriteU32(0x410D68, 9);
    // The set-up chain of the head: at X + (word X+4 AND NOT 3) a cnt tag of one
    // GIF quadword, then ret.
    WriteU32(kSetup + 4, 0x43);
    WriteWords(kSetup + 0x40, {0x10000001, 0, 0, 0x50000001});
    WriteU64(kSetup + 0x50, kSetupHead);
    WriteWords(kSetup + 0x60, {0x60000000, 0, 0, 0});
    WriteU32(kModel + 164, kSetup);
  }
  // Parts at `base`: part p's GS data starts with word head + p, 7 quadwords
  // of it; one strip list of two strips.
  static void MakeParts(std::uint32_t model, std::uint32_t base, int count, std::uint64_t head) {
    WriteU32(model + 196, base);
    WriteU16(model + 160, static_cast<std::uint16_t>(count));
    for (int p = 0; p < count; ++p) {
      const std::uint32_t part = base + 352 * static_cast<std::uint32_t>(p);
      for (std::uint32_t k = 0; k < 14; ++k) WriteU64(part + 8 * k, std::uint64_t{k} << 40 | (head + static_cast<std::uint64_t>(p)));
      WriteU16(part + 336, 7);
      WriteU16(part + 320, 2);
      WriteU32(part + 300, kStrips);
      WriteU32(part + 296, kUv);
      WriteU16(part + 330, 2);
      WriteU16(part + 338, p == 1 ? 2 : 0);
    }
  }
  // The first GIF word of every DIRECT transfer of a table, in send order.
  static std::vector<std::uint64_t> Heads(std::uint32_t table) {
    const test::DmaWalk walk = test::WalkOrderingTable(table);
    EXPECT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint64_t> heads;
    for (const test::VifCode& code : walk.codes) {
      if (code.command != 0x50 || code.gif_bytes < 8) continue;
      std::uint64_t w;
      std::memcpy(&w, walk.gif.data() + code.gif_offset, 8);
      heads.push_back(w);
    }
    return heads;
  }
};

TEST_F(SceneModelList, DisplayMaskPicksTheSubModelsThatAreDrawn) {
  struct Case {
    std::uint16_t mask;
    std::vector<std::uint64_t> main;
    std::size_t env_packets;
  };
  // Parts from the last to the first; the head's set-up chain first.
  const Case cases[] = {
      {1, {kSetupHead, 0x101, 0x100}, 1},
      {3, {kSetupHead, 0x101, 0x100, 0x201, 0x200}, 2},
      {2, {0x201, 0x200}, 1},
      // The mask is a signed 16-bit value: 0x8000 reaches bit 16.
      {0x8000, {0x301, 0x300}, 1},
      {4, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    SetPacketPointer(kPackets);
    OtCreate(kMain, 1);
    OtCreate(kEffect, 1);
    WriteU16(kModel + 216, c.mask);
    WriteU16(kModel + 222, 1);
    DrawSceneModelList(kModel, kMain, kEffect);
    EXPECT_EQ(ReadU32(0x410D40), kMain);
    EXPECT_EQ(ReadU32(0x410D44), kEffect);
    EXPECT_EQ(Heads(kMain), c.main);
    // The set-up chain is called with no quadwords of its own.
    for (const test::WalkedTag& tag : test::WalkOrderingTable(kMain).tags) {
      if (tag.id == 5) EXPECT_EQ(tag.qwc, 0u);
    }
    // One environment packet per drawn sub-model (its part 1).
    EXPECT_EQ(Heads(kEffect), std::vector<std::uint64_t>(c.env_packets, kEnvHead));
  }
}

TEST_F(SceneModelList, DropShadowIsDrawnAfterEachVisibleSubModel) {
  WriteU16(kModel + 216, 3);
  WriteU32(kModel + 228, kShadow);
  MakeParts(kShadow, 0x1B1000, 1, 0x900);
  DrawSceneModelList(kModel, kMain, kEffect);
  const std::vector<std::uint64_t> effect = {kEnvHead, kAlphaHead, kShadowHead, kEnvHead, kAlphaHead, kShadowHead};
  EXPECT_EQ(Heads(kEffect), effect);
  EXPECT_EQ(Heads(kMain), (std::vector<std::uint64_t>{0x101, 0x100, 0x201, 0x200}));
  // The alpha pass sets the alpha of every pixel to 128.
  const test::DmaWalk fx = test::WalkOrderingTable(kEffect);
  int alpha_passes = 0;
  for (const test::VifCode& code : fx.codes) {
    std::uint64_t head = 0;
    if (code.command == 0x50 && code.gif_bytes >= 8) std::memcpy(&head, fx.gif.data() + code.gif_offset, 8);
    if (head != kAlphaHead) continue;
    ++alpha_passes;
    const auto first = fx.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset);
    const std::vector<std::uint8_t> bytes(first, first + static_cast<std::ptrdiff_t>(code.gif_bytes));
    std::vector<std::uint64_t> rgbaq;
    for (const auto& [reg, value] : test::GifRegisterWrites(test::DecodeGifList(bytes))) {
      if (reg == 0x01) rgbaq.push_back(value);
    }
    EXPECT_EQ(rgbaq, std::vector<std::uint64_t>{128ull << 24});
  }
  EXPECT_EQ(alpha_passes, 2);
}

// Data without a skeleton leaves a model's animation state word 0: such a
// sub-model is neither animated (nothing is written through the null state)
// nor drawn; the others of the list are.
TEST_F(SceneModelList, SubModelWithoutAnimationStateIsSkipped) {
  WriteU16(kModel + 216, 0x8003);  // all three sub-models
  WriteU16(kModel + 220, 0);       // the head animates
  WriteU32(kSubs[1] + 16, 0);
  for (std::uint32_t a = 0; a < 0x200; a += 4) WriteU32(a, kUntouched);
  DrawSceneModelList(kModel, kMain, kEffect);
  for (std::uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(ReadU32(a), kUntouched) << "guest word 0x" << std::hex << a;
  EXPECT_EQ(Heads(kMain), (std::vector<std::uint64_t>{0x101, 0x100, 0x301, 0x300}));
  EXPECT_EQ(Heads(kEffect), std::vector<std::uint64_t>(2, kEnvHead));
  // Called on its own it leaves the tables alone.
  for (std::uint32_t a = 0; a < 64; a += 4) WriteU32(0x366240 + a, kUntouched);
  UpdateSceneModelMatrices(kSubs[1]);
  EXPECT_EQ(ReadU32(0x366240), kUntouched);
  for (std::uint32_t a = 0; a < 0x200; a += 4) EXPECT_EQ(ReadU32(a), kUntouched) << "guest word 0x" << std::hex << a;
}

// The list ends at a next word of 0, even when guest address 0 looks like a
// visible sub-model (here a copy of the third, linking to itself).
TEST_F(SceneModelList, WalkEndsAtTheNullNextWord) {
  WriteBytes(0, ReadBytes(kSubs[2], 240));
  WriteU32(200, 0);
  WriteU16(kModel + 216, 0x8001);  // the head and the third
  DrawSceneModelList(kModel, kMain, kEffect);
  EXPECT_EQ(Heads(kMain), (std::vector<std::uint64_t>{0x101, 0x100, 0x301, 0x300}));
  EXPECT_EQ(Heads(kEffect), std::vector<std::uint64_t>(2, kEnvHead));
}

TEST_F(SceneModelList, PartPacketsCarryTheRegisterPacketThenTheStrips) {
  WriteU16(kModel + 216, 1);
  // The strips as the lit writer lays them out, over zeroed memory like fresh packet memory.
  for (std::uint32_t a = 0; a < 0x400; a += 4) WriteU32(kOut + a, 0);
  WriteLitStripPacket(kOut, kStrips, 2, 0x31BE400000000000ull, 0x431, kColBuf, kUv, kPosBuf);
  const std::vector<std::uint8_t> strips = ReadBytes(kOut, 32 + 5 * 48);
  WriteU16(0x40000 + 336, 0xFFFE);  // part 0's count is negative: none of its packet
  DrawSceneModelList(kModel, kMain, kEffect);

  std::vector<std::uint8_t> want = ReadBytes(0x40000 + 352, 7 * 16);
  test::Append(want, strips);
  test::Append(want, strips);
  const test::DmaWalk main = test::WalkOrderingTable(kMain);
  ASSERT_TRUE(main.clean) << main.problem;
  EXPECT_EQ(main.gif, want);

  // The environment packet: the 5 pass quadwords, then the strips with the
  // environment coordinates in place of the UV entries and no colours.
  for (std::uint32_t a = 0; a < 0x400; a += 4) WriteU32(kOut + a, 0);
  WriteEnvStripPacket(kOut, kStrips, 2, 0x31AE400000000000ull, 0x43F, kEnvBuf, kPosBuf);
  std::vector<std::uint8_t> env = ReadBytes(0x384240, 5 * 16);
  test::Append(env, ReadBytes(kOut, 32 + 5 * 48));
  const test::DmaWalk effect = test::WalkOrderingTable(kEffect);
  ASSERT_TRUE(effect.clean) << effect.problem;
  EXPECT_EQ(effect.gif, env);
}

TEST_F(SceneModelList, PacketCountsFromDataAreBoundedAndLoopingListsEnd) {
  WriteU16(kModel + 216, 1);
  WriteU16(kModel + 160, 1);
  WriteU16(0x40000 + 336, 40);  // more than the 256-byte register packet
  WriteU32(0x410D68, 200);
  WriteU32(0x410D60, 17);
  WriteU16(0x40000 + 338, 1);
  WriteU32(kModel + 228, kShadow);
  MakeParts(kShadow, 0x1B1000, 1, 0x900);
  WriteU32(kModel + 200, kModel);  // the list loops on the head
  DrawSceneModelList(kModel, kMain, kEffect);
  const test::DmaWalk main = test::WalkOrderingTable(kMain);
  ASSERT_TRUE(main.clean) << main.problem;
  ASSERT_GE(main.gif.size(), 16u * 16 + 16);
  std::uint64_t tag;
  std::memcpy(&tag, main.gif.data() + 16 * 16, 8);
  EXPECT_EQ(tag, 0x31BE400000000000ull | 0x8000 | 3);
  // Each pass of the loop drew the part once: the walk stopped it.
  EXPECT_EQ(main.gif.size() % (16 * 16 + 32 + 5 * 48), 0u);
  EXPECT_EQ(main.gif.size() / (16 * 16 + 32 + 5 * 48), 4096u);
  // The shadow packets copy 18 quadwords of their pass packet.
  const test::DmaWalk fx = test::WalkOrderingTable(kEffect);
  ASSERT_TRUE(fx.clean) << fx.problem;
  int shadows = 0;
  for (const test::VifCode& code : fx.codes) {
    std::uint64_t head = 0;
    if (code.command == 0x50 && code.gif_bytes >= 8) std::memcpy(&head, fx.gif.data() + code.gif_offset, 8);
    if (head == kEnvHead) EXPECT_EQ(code.gif_bytes, 16u * 16 + 32 + 5 * 48);
    if (head != kShadowHead) continue;
    ++shadows;
    EXPECT_EQ(code.gif_bytes, 18u * 16 + 32 + 5 * 16);
  }
  EXPECT_EQ(shadows, 4096);
}

TEST_F(SceneModelList, EnvironmentFlagZeroLeavesTheEffectTableEmpty) {
  WriteU16(kModel + 216, 1);
  WriteU16(0x40000 + 352 + 338, 0);
  DrawSceneModelList(kModel, kMain, kEffect);
  EXPECT_TRUE(Heads(kEffect).empty());
  EXPECT_EQ(Heads(kMain), (std::vector<std::uint64_t>{0x101, 0x100}));
}

// Which VIF0 chains the parts start tells which path transformed them: the
// first two tags of each path (start address, slot 0's tag word).
std::vector<std::pair<std::uint32_t, std::uint32_t>>* g_starts = nullptr;
std::uint32_t RecordStart(std::uint32_t tag_address) {
  if (g_starts) g_starts->emplace_back(tag_address, guest::LoadU32(0x70002200));
  return render::gs::RunVif0Dma(tag_address);
}

TEST_F(SceneModelList, EachPartIsTransformedByItsMeshKind) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;
  g_starts = &starts;
  sce::SetVifHandlers({nullptr, nullptr, &RecordStart});
  WriteU32(0x365F14, 0x10008000);
  WriteU16(kModel + 216, 1);
  MakeParts(kModel, 0x40000, 4, 0x100);
  const std::int16_t kinds[4] = {0, 1, 3, 2};
  for (std::uint32_t p = 0; p < 4; ++p) {
    const std::uint32_t part = 0x40000 + 352 * p;
    WriteU16(part + 320, static_cast<std::uint16_t>(kinds[p]));
    WriteU16(part + 324, 1);
    WriteU16(part + 322, 1);
    WriteU32(part + 264, 0x170000);
  }
  WriteU16(0x170000 + 8, 1);  // one skin batch of one vertex
  DrawSceneModelList(kModel, kMain, kEffect);
  sce::SetVifHandlers({});
  g_starts = nullptr;
  // Parts 3 (nothing), 2 (morph), 1 (skinned), 0 (rigid).
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
      {0xF0002200, 0x30000001}, {0xF0002200, 0x30000001}, {0xF0002200, 0x30000001},
      {0xF0002230, 0x30000001}, {0xF0002200, 0x00000001}, {0xF0002230, 0x00000001}};
  EXPECT_EQ(starts, want);

  // Any other kind is drawn as it stands, without a transform.
  for (const std::int16_t kind : {std::int16_t{2}, std::int16_t{-1}, std::int16_t{4}}) {
    starts.clear();
    g_starts = &starts;
    sce::SetVifHandlers({nullptr, nullptr, &RecordStart});
    for (std::uint32_t p = 0; p < 4; ++p) WriteU16(0x40000 + 352 * p + 320, static_cast<std::uint16_t>(kind));
    DrawSceneModelList(kModel, kMain, kEffect);
    sce::SetVifHandlers({});
    g_starts = nullptr;
    EXPECT_TRUE(starts.empty()) << "kind " << kind;
  }
}

}  // namespace
}  // namespace scene_drawing_test
}  // namespace tavo::game
