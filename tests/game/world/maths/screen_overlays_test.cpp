/*
 * Checks the GS register writes that the screen overlay passes produce, register by register,
 * without drawing anything. The fixture fills guest memory with marker values for the context, the
 * camera and the level tables, so a value found in the output tells which entry it was read from.
 * Passes that return an end address write straight to kScratch and are decoded from there; the
 * others link packets into a slot of an ordering table, which is walked and then decoded. Both
 * routes end in one ordered list of register and value pairs, which the tests filter and compare.
 * A test that draws several cases through the table has to call NewTable between them, or the walk
 * would also return the earlier packets.
 */
#include "world/sky/screen_overlays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"

namespace tavo::game {
namespace screen_overlays_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// kContext is reached through the pointer that SetUp stores at 0x4104A8; kCamera and kTable are
// passed to the passes as arguments.
constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kCamera = 0x101000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kScratch = 0x200000u;

// GS register numbers as they appear in the decoded writes. The suffix 1 or 2 is the drawing
// context: the blur and blend passes draw with context 2, the alpha and ramp passes with context
// 1, whose registers they put back at the end.
enum : std::uint32_t {
  kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0_1 = 0x06, kTex0_2 = 0x07, kClamp2 = 0x09, kXyz3 = 0x0D,
  kTex1_1 = 0x14, kTex1_2 = 0x15, kXyoffset1 = 0x18, kXyoffset2 = 0x19, kTexa = 0x3B, kTexflush = 0x3F,
  kScissor2 = 0x41, kAlpha2 = 0x43, kColclamp = 0x46, kTest1 = 0x47, kTest2 = 0x48, kFrame1 = 0x4C, kFrame2 = 0x4D,
  kZbuf1 = 0x4E, kZbuf2 = 0x4F, kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53,
};

// Packs a coordinate pair as both UV and XYZ2 hold it, x in the low half and y from bit 16, with Z
// left at 0. Units are sixteenths of a pixel, so 512 x 448 pixels are 8192 x 7168.
std::uint64_t Xy(std::uint32_t x, std::uint32_t y) { return x | std::uint64_t{y} << 16; }

// Synthetic register tables: each entry names its table and index.
constexpr std::uint64_t kFrameTex0 = 0xF7E0;
constexpr std::uint64_t kOverlayFrame = 0xF4E0;
// The marker ranges do not overlap, and in guest memory each table starts where the previous one
// ends. Reading one entry too far in the level 0 TEX0 table would therefore give 0xB0, which shows
// up in a comparison as B(0).
std::uint64_t A(int k) { return 0xA0 + k; }  // TEX0 level 0 (0x2A1A48)
std::uint64_t B(int k) { return 0xB0 + k; }  // TEX0 level 1 (0x2A1A58)
std::uint64_t C(int k) { return 0xC0 + k; }  // TEX0 level 2 (0x2A1A78)
std::uint64_t F0(int k) { return 0xF00 + k; }  // FRAME level 0 (0x2A1AB8)
std::uint64_t F1(int k) { return 0xF10 + k; }  // FRAME level 1 (0x2A1AC8)
std::uint64_t F2(int k) { return 0xF20 + k; }  // FRAME level 2 (0x2A1AE8)

// Context and camera values that the passes have to copy bit for bit. The scissor covers x 16 to
// 496 and y 32 to 416, unlike the scissors the passes work out themselves, so From can find it
// without confusion.
constexpr std::uint64_t kCtxFrame = 0x0000000A00012340ull, kCtxZbuf = 0x1000000A8ull, kCtxXyoff = 0x7000000070000ull;
constexpr std::uint64_t kCtxTest = 0x5000Dull, kCameraScissor = 0x01A0002001F00010ull;

// Guest memory set up with a context, a camera, the level tables and an empty ordering table, plus
// helpers that turn packets into register writes.
class ScreenOverlays : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    // Each context register is stored as a pair, the value and then its register number 8 bytes
    // later. The numbers are those of context 1, yet the overlay passes are expected to send the
    // frame value to FRAME_2.
    const std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> pairs[] = {
        {208, {kCtxFrame, kFrame1}}, {224, {kCtxZbuf, kZbuf1}}, {240, {kCtxXyoff, kXyoffset1}},
        {272, {kCtxTest, kTest1}}};
    for (const auto& [offset, pair] : pairs) {
      WriteU64(kContext + offset, pair.first);
      WriteU64(kContext + offset + 8, pair.second);
    }
    WriteU64(kCamera + 416, kCameraScissor);
    // The camera's scissor is stored with register number 0x40, context 1, while the tests expect
    // its value in register 0x41. A pass that copied the stored pair whole would fail.
    WriteU64(kCamera + 424, 0x40);
    WriteU64(0x4104D8, kFrameTex0);
    WriteU64(0x4104E0, kOverlayFrame);
    // Level k has 2 << k TEX0 entries and as many FRAME entries, 8 bytes each: 2, 4 and 8.
    for (int k = 0; k < 2; ++k) WriteU64(0x2A1A48 + 8 * k, A(k));
    for (int k = 0; k < 4; ++k) WriteU64(0x2A1A58 + 8 * k, B(k));
    for (int k = 0; k < 8; ++k) WriteU64(0x2A1A78 + 8 * k, C(k));
    for (int k = 0; k < 2; ++k) WriteU64(0x2A1AB8 + 8 * k, F0(k));
    for (int k = 0; k < 4; ++k) WriteU64(0x2A1AC8 + 8 * k, F1(k));
    for (int k = 0; k < 8; ++k) WriteU64(0x2A1AE8 + 8 * k, F2(k));
    NewTable();
  }
  // A fresh three-slot table at the start of packet memory.
  static void NewTable() {
    // The packet pointer goes back to the start before the table is created, so every case begins
    // with the same memory layout and an empty table.
    SetPacketPointer(kPackets);
    OtCreate(kTable, 3);
  }

  // The walk of the whole table, which must end cleanly.
  static test::DmaWalk Walk() {
    // The check does not stop the test: a broken walk is reported and whatever it gathered is
    // still returned.
    test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk;
  }
  static Writes TableWrites() { return test::GifRegisterWrites(Walk().GifRecords()); }
  static std::vector<test::GifRecord> Decode(std::uint32_t from, std::uint32_t to) {
    return test::DecodeGifList(ReadBytes(from, to - from));
  }
  // Only the writes to the given registers, in order.
  static Writes Only(const Writes& writes, std::vector<std::uint32_t> regs) {
    // Keeps the order of the writes, not that of `regs`. A register listed twice would give its
    // writes twice.
    Writes out;
    for (const auto& w : writes) {
      for (const std::uint32_t r : regs) {
        if (w.first == r) out.push_back(w);
      }
    }
    return out;
  }
  // The writes from the last write of `reg` with `value` on.
  static Writes From(const Writes& writes, std::uint32_t reg, std::uint64_t value) {
    // Searches backwards. The test `i-- > 0` compares before it decrements, so the unsigned index
    // ends after element 0 without wrapping. If nothing matches the result is empty, so callers
    // check its size or emptiness.
    for (std::size_t i = writes.size(); i-- > 0;) {
      if (writes[i].first == reg && writes[i].second == value) return Writes(writes.begin() + i, writes.end());
    }
    return {};
  }
  static void SetViewport(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
    // The casts keep the bit pattern, so a negative position is stored as a signed 16-bit value.
    WriteU16(kCamera + 392, static_cast<std::uint16_t>(x));
    WriteU16(kCamera + 394, static_cast<std::uint16_t>(y));
    WriteU16(kCamera + 396, static_cast<std::uint16_t>(w));
    WriteU16(kCamera + 398, static_cast<std::uint16_t>(h));
  }
};

// The order in which the alpha pass puts context 1 back, with the values SetUp stored.
const Writes kRestoreContext1{{kFrame1, kCtxFrame}, {kZbuf1, kCtxZbuf}, {kTest1, kCtxTest}, {kXyoffset1, kCtxXyoff}};

// The order of sources and targets through the levels, from the tables:
// reduction L reads the TEX0 table of level L - 1 (the frame for level 0)
// and writes two FRAME entries per sub-image; enlargement L writes the
// FRAME entries of level L - 1 from two TEX0 entries of level L each.
TEST_F(ScreenOverlays, BlurChainRunsTheLevelsThroughTheirTables) {
  // FRAME_2 holds the width in units of 64 pixels from bit 16: 640 / 64 = 10 = 0xA. Scissor limits
  // are inclusive, hence 0x27F = 639 and 0x1BF = 447.
  const Writes env{{kFrame2, 0xA0000}, {kScissor2, 0x1BF0000027F0000ull}};  // 640 x 448
  // The scissor follows the size of the target: 256 pixels square for reduction 0, 128 for
  // reduction 1 and 64 for reduction 2. An enlargement uses the scissor of the level it writes.
  const Writes reduce0{{kScissor2, 0xFF000000FF0000ull}, {kTex0_2, kFrameTex0}, {kFrame2, F0(0)}, {kFrame2, F0(1)}};
  const Writes reduce1{{kScissor2, 0x7F0000007F0000ull}, {kTex0_2, A(0)}, {kFrame2, F1(0)}, {kFrame2, F1(1)},
                       {kTex0_2, A(1)}, {kFrame2, F1(2)}, {kFrame2, F1(3)}};
  Writes reduce2{{kScissor2, 0x3F0000003F0000ull}};
  // One source feeds two targets: i = 3 reads B(3) and writes F2(6) and F2(7).
  for (int i = 0; i < 4; ++i) reduce2.insert(reduce2.end(), {{kTex0_2, B(i)}, {kFrame2, F2(2 * i)}, {kFrame2, F2(2 * i + 1)}});
  Writes enlarge2{{kScissor2, 0x7F0000007F0000ull}};
  // The reverse pairing: i = 3 writes F1(3) from C(6) and C(7), the two images that reduction 2
  // made from neighbouring texels of the same sub-image.
  for (int i = 0; i < 4; ++i) enlarge2.insert(enlarge2.end(), {{kFrame2, F1(i)}, {kTex0_2, C(2 * i)}, {kTex0_2, C(2 * i + 1)}});
  const Writes enlarge1{{kScissor2, 0xFF000000FF0000ull}, {kFrame2, F0(0)}, {kTex0_2, B(0)}, {kTex0_2, B(1)},
                        {kFrame2, F0(1)}, {kTex0_2, B(2)}, {kTex0_2, B(3)}};
  // 0x44 selects (Cs - Cd) x As / 128 + Cd: a source alpha of 0x80 replaces the target and 0x40
  // mixes the two evenly. It is written once, after the last reduction, even when one level leaves
  // nothing to enlarge.
  const Writes blend{{kAlpha2, 0x44}};
  struct Case {
    std::int32_t levels;
    std::vector<const Writes*> parts;
  };
  // Reductions run from level 0 up and enlargements back down to level 1. Level 0 is never
  // enlarged here; the passes that use the chain do that with their own target.
  const Case cases[] = {
      {1, {&env, &reduce0, &blend}},
      {2, {&env, &reduce0, &reduce1, &blend, &enlarge1}},
      {3, {&env, &reduce0, &reduce1, &reduce2, &blend, &enlarge2, &enlarge1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const std::uint32_t end = WriteBlurChain(kScratch, c.levels);
    // Decoding starts 16 bytes in, because the chain's first quadword is not part of its GIF list.
    // The single passes tested below are decoded from their first byte.
    const Writes writes = test::GifRegisterWrites(Decode(kScratch + 16, end));
    Writes want;
    for (const Writes* part : c.parts) want.insert(want.end(), part->begin(), part->end());
    EXPECT_EQ(Only(writes, {kTex0_2, kFrame2, kScissor2, kAlpha2}), want);
    // The fixed set-up after the environment: offset 0, texture flush, clamp
    // in both directions and the neutral colour.
    const Writes setup(writes.begin() + 9, writes.begin() + 13);
    // Indices 0 to 8 are the nine environment registers, so the set-up begins at 9. It has to come
    // later, since the environment itself writes CLAMP_2 as 0.
    EXPECT_EQ(setup, (Writes{{kXyoffset2, 0}, {kTexflush, 0}, {kClamp2, 5}, {kRgbaq, 0x80808080u}}));
    // Enlargements draw with full and half alpha in turn.
    const Writes colours = Only(From(writes, kAlpha2, 0x44), {kRgbaq});
    // Each target takes two sources with one colour each: enlargement 1 has 2 targets and 4
    // colours, enlargement 2 has 4 targets and 8, which makes 12 for three levels.
    ASSERT_EQ(colours.size(), c.levels == 1 ? 0u : c.levels == 2 ? 4u : 12u);
    for (std::size_t k = 0; k < colours.size(); ++k) {
      EXPECT_EQ(colours[k].second, k % 2 ? 0x40808080u : 0x80808080u) << k;
    }
  }
}

// The expected corners of one sprite: texture and screen position of the first corner, then of the
// opposite one.
struct SpriteCheck {
  std::size_t index;  // sprite number in the pass, in write order
  std::uint64_t uv0, xy0, uv1, xy1;
};

// The UV / XYZ2 words of sprite n among the writes.
Writes SpriteWrites(const Writes& writes, std::size_t n) {
  const Writes sprites = [&] {
    Writes out;
    for (const auto& w : writes) {
      if (w.first == kUv || w.first == kXyz2) out.push_back(w);
    }
    return out;
  }();
  // A sprite is four writes. When the pass drew too few, the empty result fails the comparison
  // instead of reading past the end.
  if (4 * n + 4 > sprites.size()) return {};
  return Writes(sprites.begin() + 4 * n, sprites.begin() + 4 * n + 4);
}

// A source strip 512 units wide becomes 256 units of target. The second target reads 16 units, one
// texel, further in both directions: at level 1, sprite 8 starts at UV (16, 16) where sprite 0 of
// the first target starts at 0. Every level draws 32 sprites or more, so the indices also prove
// the order of sub-images and targets.
TEST_F(ScreenOverlays, HalfSizeCopyHalvesEachSubImage) {
  struct Case {
    std::int32_t level;
    std::uint32_t bytes;                 // the pass's size
    std::uint32_t sprites_per_target;    // NLOOP of each sprite tag
    std::vector<SpriteCheck> checks;
  };
  const Case cases[] = {
      // w = 8192, f = 7232; each sprite is followed by the stretched last row.
      {0, 32 + 32 + 2 * (32 + 16 + 32 * 32), 32,
       {{0, Xy(0, 0), Xy(0, 0), Xy(504, 7232), Xy(252, 3616)},
        {1, Xy(0, 7160), Xy(0, 3584), Xy(504, 7160), Xy(252, 3712)},
        {63, Xy(7696, 7160), Xy(3840, 3568), Xy(8200, 7160), Xy(4092, 3712)},
        {62, Xy(7696, 16), Xy(3840, 0), Xy(8200, 7248), Xy(4092, 3616)}}},
      // w = 4096, f = 3648: two sub-images of 8 sprites per target.
      {1, 32 + 2 * (32 + 2 * (32 + 16 + 8 * 32)), 8,
       {{7, Xy(3584, 0), Xy(1792, 0), Xy(4088, 3648), Xy(2044, 1824)},
        {8, Xy(16, 16), Xy(0, 0), Xy(520, 3664), Xy(252, 1824)}}},
      // w = 2048, f = 1856.
      {2, 32 + 4 * (32 + 2 * (32 + 16 + 4 * 32)), 4,
       {{3, Xy(1536, 0), Xy(768, 0), Xy(2040, 1856), Xy(1020, 928)},
        {31, Xy(1552, 16), Xy(768, 0), Xy(2056, 1872), Xy(1020, 928)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The same two tables serve all three levels; they hold the 4 sources and 8 targets that level
    // 2, the largest user, needs.
    const std::uint32_t end = WriteHalfSizeCopyPass(kScratch, c.level, 0x1234, 0x2A1A58, 0x2A1AE8);
    ASSERT_EQ(end, kScratch + c.bytes);
    const auto records = Decode(kScratch, end);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].pre);
    // 0x316 is a textured sprite with UV coordinates in context 2, without blending.
    EXPECT_EQ(records[0].prim, 0x316u);
    for (const auto& r : records) {
      if (r.kind == test::GifRecord::kTag && r.nreg == 4) {
        EXPECT_EQ(r.nloop, c.sprites_per_target);
        // Register descriptors are read from the lowest digit up, so 0x5353 means UV, XYZ2, UV,
        // XYZ2. In this list format (FLG 1) each takes 8 bytes, which gives the 32 bytes per
        // sprite in the sizes above.
        EXPECT_EQ(r.regs, 0x5353u);
        EXPECT_EQ(r.flg, 1u);
      }
    }
    const Writes writes = test::GifRegisterWrites(records);
    EXPECT_EQ(writes.front(), (std::pair<std::uint32_t, std::uint64_t>{kScissor2, 0x1234}));
    for (const SpriteCheck& s : c.checks) {
      SCOPED_TRACE(s.index);
      EXPECT_EQ(SpriteWrites(writes, s.index),
                (Writes{{kUv, s.uv0}, {kXyz2, s.xy0}, {kUv, s.uv1}, {kXyz2, s.xy1}}));
    }
  }
  // A negative level returns the start address and writes nothing. The address lies 0x10000
  // further on, beyond anything the cases above wrote, so the zero there still means untouched
  // memory.
  EXPECT_EQ(WriteHalfSizeCopyPass(kScratch + 0x10000, -1, 0, 0x2A1A58, 0x2A1AE8), kScratch + 0x10000u);
  EXPECT_EQ(ReadU64(kScratch + 0x10000), 0u);
}

// Each target is drawn from two sources, read from 12 and from 4 units in. The difference of 8
// units is half a source texel, or one target pixel, which undoes the one-texel shift between the
// two targets of a reduction. At level 0, strip 15 of the first source starts at 15 x 256 + 12 =
// 3852 and lands at 15 x 512 = 7680.
TEST_F(ScreenOverlays, DoubleSizeBlendDoublesEachSubImageTwice) {
  struct Case {
    std::int32_t level;
    std::uint32_t bytes;
    std::uint32_t sprites_per_source;
    std::vector<SpriteCheck> checks;
  };
  const Case cases[] = {
      // w = 8192, g = 7200.
      {0, 32 + 32 + 2 * (32 + 16 + 16 * 32), 16,
       {{15, Xy(3852, 12), Xy(7680, 0), Xy(4104, 3612), Xy(8184, 7200)},
        {16, Xy(4, 4), Xy(0, 0), Xy(256, 3604), Xy(504, 7200)}}},
      // w = 2048, g = 1824.
      {2, 32 + 4 * (32 + 2 * (32 + 16 + 4 * 32)), 4,
       {{3, Xy(780, 12), Xy(1536, 0), Xy(1032, 924), Xy(2040, 1824)},
        {31, Xy(772, 4), Xy(1536, 0), Xy(1024, 916), Xy(2040, 1824)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::uint32_t end = WriteDoubleSizeBlendPass(kScratch, c.level, 0x5678, 0x2A1A78, 0x2A1AC8, 0x11, 0x22);
    ASSERT_EQ(end, kScratch + c.bytes);
    const auto records = Decode(kScratch, end);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].pre);
    // The half-size copy's 0x316 with the blending bit 0x40 added, needed for the second source to
    // mix with the first.
    EXPECT_EQ(records[0].prim, 0x356u);
    for (const auto& r : records) {
      if (r.kind == test::GifRecord::kTag && r.nreg == 4) {
        EXPECT_EQ(r.nloop, c.sprites_per_source);
      }
    }
    const Writes writes = test::GifRegisterWrites(records);
    for (const SpriteCheck& s : c.checks) {
      SCOPED_TRACE(s.index);
      EXPECT_EQ(SpriteWrites(writes, s.index),
                (Writes{{kUv, s.uv0}, {kXyz2, s.xy0}, {kUv, s.uv1}, {kXyz2, s.xy1}}));
    }
    // Sub-image 0 takes FRAME entry 0 and TEX0 entries 0 and 1.
    EXPECT_EQ(Only(writes, {kFrame2, kRgbaq, kTex0_2, kScissor2}).size(), 1u + (3u << c.level) + (2u << c.level));
    // The scissor is left out here, so the list starts with the first target's FRAME entry. Each
    // colour has to precede the sprites of its own source.
    const Writes first = Only(writes, {kFrame2, kRgbaq, kTex0_2});
    EXPECT_EQ(Writes(first.begin(), first.begin() + 5),
              (Writes{{kFrame2, F1(0)}, {kRgbaq, 0x11}, {kTex0_2, C(0)}, {kRgbaq, 0x22}, {kTex0_2, C(1)}}));
  }
  EXPECT_EQ(WriteDoubleSizeBlendPass(kScratch + 0x10000, -2, 0, 0x2A1A78, 0x2A1AC8, 1, 2), kScratch + 0x10000u);
  EXPECT_EQ(ReadU64(kScratch + 0x10000), 0u);
}

// The strength is limited to 1 and scaled to e = 64x, rounded down. The second draw has alpha e
// and the first e x 128 / (128 - e), because the second draw then weakens the first by (128 - e) /
// 128. Both images end up with about e / 128: for e = 32, 42 / 128 x 96 / 128 is close to 32 /
// 128. The tint starts from 0x80 per byte, and the top byte of `colour`, 0xAB here, has no effect.
TEST_F(ScreenOverlays, ColourOverlayTintsAndBlendsLevelZeroIntoTheView) {
  struct Case {
    float x;
    std::uint32_t colour;
    std::uint64_t first, second;  // RGBAQ of the two draws
  };
  // Tint toward 0x20C0FF: at 0.5 each byte moves half-way, (b - a) x 2048 >> 12.
  const Case cases[] = {
      {1.0f, 0xAB20C0FFu, 0x8020C0FFu, 0x4020C0FFu},
      {5.0f, 0xAB20C0FFu, 0x8020C0FFu, 0x4020C0FFu},
      {0.5f, 0xAB20C0FFu, 0x2A50A0BFu, 0x2050A0BFu},  // e 32, a1 = 32 x 128 / 96 = 42
      {0.3f, 0x00808080u, 0x16808080u, 0x13808080u},  // e 19, a1 = 2432 / 109 = 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    NewTable();
    DrawColourOverlay(c.x, kTable, 1, kCamera, 1, c.colour);
    const auto walk = Walk();
    const Writes writes = test::GifRegisterWrites(walk.GifRecords());
    // The blur chain of one level, then level 0 blended into the frame.
    EXPECT_EQ(Only(writes, {kScissor2}).size(), 3u);
    // The camera's scissor marks the end of the chain and the start of the draw into the view.
    const Writes tail = From(writes, kScissor2, kCameraScissor);
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(Only(tail, {kFrame2, kRgbaq, kTex0_2}),
              (Writes{{kFrame2, kCtxFrame}, {kRgbaq, c.first}, {kTex0_2, A(0)}, {kRgbaq, c.second}, {kTex0_2, A(1)}}));
    EXPECT_EQ(tail.back(), (std::pair<std::uint32_t, std::uint64_t>{kTexflush, 0}));
    const auto records = walk.GifRecords();
    // The last tag ends the packet.
    for (std::size_t i = records.size(); i-- > 0;) {
      if (records[i].kind == test::GifRecord::kTag) {
        EXPECT_TRUE(records[i].eop);
        EXPECT_EQ(records[i].nloop, 1u);
        break;
      }
    }
  }
}

// No strength or no levels must leave the packet pointer where it was and the slot empty.
TEST_F(ScreenOverlays, ColourOverlayWithoutStrengthOrLevelsWritesNothing) {
  struct Case {
    float x;
    std::int32_t levels;
  };
  for (const Case& c : {Case{0.0f, 2}, Case{-0.5f, 2}, Case{0.5f, 0}, Case{0.5f, -1}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.levels);
    const std::uint32_t before = PacketPointer();
    DrawColourOverlay(c.x, kTable, 1, kCamera, c.levels, 0xFFFFFF);
    EXPECT_EQ(PacketPointer(), before);
    EXPECT_TRUE(Walk().gif.empty());
  }
  // The blur chain follows the level count.
  DrawColourOverlay(0.5f, kTable, 1, kCamera, 3, 0xFFFFFF);
  // One scissor for the environment, three for the reductions, two for the enlargements and the
  // camera's: 7. The table needs no reset before this draw, since the calls above added nothing.
  EXPECT_EQ(Only(TableWrites(), {kScissor2}).size(), 1u + 3u + 2u + 1u);
}

// Two steps after the chain: level 0 is enlarged into a separate buffer, which is then drawn over
// the frame with blend 0x54, (Cs - Cd) x Ad / 128 + Cd. The alpha already in the frame decides how
// much blur shows at each pixel, so FRAME_2 masks the alpha byte to keep it unchanged.
TEST_F(ScreenOverlays, OverlayTexturePassBlendsTheBlurByTheFrameAlpha) {
  DrawOverlayTexturePass(kTable, 2, kCamera, 0);
  EXPECT_TRUE(Walk().gif.empty());

  DrawOverlayTexturePass(kTable, 2, kCamera, 2);
  const auto walk = Walk();
  const Writes writes = test::GifRegisterWrites(walk.GifRecords());
  // Level 0 enlarged into the blurred-image buffer over 512 x 448.
  const Writes tail = From(writes, kScissor2, 0x1BF000001FF0000ull);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(Only(tail, {kFrame2, kRgbaq, kTex0_2, kScissor2, kAlpha2}),
            (Writes{{kScissor2, 0x1BF000001FF0000ull}, {kFrame2, kOverlayFrame}, {kRgbaq, 0x80808080u},
                    {kTex0_2, A(0)}, {kRgbaq, 0x40808080u}, {kTex0_2, A(1)},
                    // then the blurred image over the frame, alpha channel kept.
                    {kFrame2, kCtxFrame | 0xFF00000000000000ull}, {kScissor2, kCameraScissor}, {kAlpha2, 0x54},
                    {kTex0_2, 0x264123100ull}, {kRgbaq, 0x80808080u}}));
  const Writes last = From(writes, kAlpha2, 0x54);
  // Blend, texture and colour, then 8 sprites of four writes. The strips are 1024 units (64
  // pixels) wide and together span 512 pixels; the last one starts at 7 x 1024 = 7168.
  ASSERT_EQ(last.size(), 3u + 32u);
  EXPECT_EQ(Writes(last.begin() + 3, last.begin() + 7),
            (Writes{{kUv, Xy(8, 9)}, {kXyz2, Xy(0, 0)}, {kUv, Xy(1024, 7177)}, {kXyz2, Xy(1016, 7168)}}));
  EXPECT_EQ(Writes(last.end() - 4, last.end()), (Writes{{kUv, Xy(7176, 9)}, {kXyz2, Xy(7168, 0)},
                                                         {kUv, Xy(8192, 7177)}, {kXyz2, Xy(8184, 7168)}}));
  const auto records = walk.GifRecords();
  std::size_t last_tag = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == test::GifRecord::kTag) last_tag = i;
  }
  EXPECT_TRUE(records[last_tag].eop);
  EXPECT_EQ(records[last_tag].nloop, 8u);
}

// Uploads a 16 x 16 table of bytes, then draws the viewport using the frame's own alpha as the
// index into it. The frame mask 0xFFFFFF protects the colour, so only alpha changes. XYZ3 passes a
// sprite's first corner without drawing and XYZ2 then draws it.
TEST_F(ScreenOverlays, RampClutRemapsTheFrameAlpha) {
  SetViewport(16, 8, 100, 50);
  UploadRampClut(kTable, 1, 0x3A00, kCamera);
  const auto walk = Walk();
  const auto records = walk.GifRecords();
  const Writes writes = test::GifRegisterWrites(records);
  // The viewport in sixteenths: 16 x 16 = 256 and (16 + 100) x 16 = 1856 across, 8 x 16 = 128 and
  // (8 + 50) x 16 = 928 down. The block address argument 0x3A00 shows up in BITBLTBUF from bit 32.
  const Writes want{
      {kBitbltbuf, 0x1B013A0000000000ull}, {kTrxpos, 0}, {kTrxreg, 0x1000000010ull}, {kTrxdir, 0}, {kTexflush, 0},
      // 640 pixels wide: 10 units.
      {kFrame1, 0xFFFFFF000A0000ull}, {kZbuf1, 0x1310000A8ull}, {kTest1, 0x30000}, {kXyoffset1, 0}, {kTex1_1, 0},
      {kTex0_1, 0x2007400EA9B28000ull}, {kRgbaq, 0x80808080u},
      // The viewport (256, 128)..(1856, 928), cut at X 1024; UV (8, 9) on.
      {kUv, Xy(264, 137)}, {kXyz3, Xy(256, 128)}, {kUv, Xy(1032, 937)}, {kXyz2, Xy(1024, 928)},
      {kUv, Xy(1032, 137)}, {kXyz3, Xy(1024, 128)}, {kUv, Xy(1864, 937)}, {kXyz2, Xy(1856, 928)},
      {kFrame1, kCtxFrame}, {kZbuf1, kCtxZbuf}, {kTest1, kCtxTest}, {kXyoffset1, kCtxXyoff}};
  EXPECT_EQ(writes, want);

  // The 256 CLUT bytes: entry i (bits 3 and 4 exchanged) holds 128 - i
  // below 128 and i from 128 on.
  const test::GifRecord* image = nullptr;
  for (const auto& r : records) {
    if (r.kind == test::GifRecord::kImage) image = &r;
  }
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->image_bytes, 256u);
  // The image record gives only an offset and a size; the bytes themselves are in the walk's GIF
  // data.
  const auto byte = [&](std::size_t position) { return walk.gif[image->offset + position]; };
  const std::pair<std::size_t, std::uint8_t> entries[] = {
      {0, 128}, {127, 1}, {128, 128}, {255, 255}, {16, 120} /*index 8*/, {8, 112} /*index 16*/,
      {208, 200} /*index 200*/, {200, 208} /*index 208*/, {1, 127}, {24, 104} /*index 24*/};
  for (const auto& [position, value] : entries) EXPECT_EQ(byte(position), value) << position;
  // Every position holds the entry of the index with bits 3 and 4 exchanged.
  for (std::uint32_t position = 0; position < 256; ++position) {
    // 0xE7 keeps every bit except 3 and 4, which change places: position 8 gives index 16 and
    // value 112, position 16 gives index 8 and value 120.
    const std::uint32_t index = (position & 0xE7u) | (position & 8u) << 1 | (position & 16u) >> 1;
    EXPECT_EQ(byte(position), index < 128 ? 128 - index : index) << position;
  }
  // The last tag ends the packet.
  EXPECT_TRUE(records[records.size() - 5].eop);
  // The last tag is followed by the four writes that restore context 1, each a record of its own,
  // so it is fifth from the end.
  EXPECT_EQ(records[records.size() - 5].nloop, 4u);
}

// At the fixture's 640 pixels a divisor of 63 would also give 10, so the test above cannot tell
// the two apart.
TEST_F(ScreenOverlays, RampClutFrameWidthIsTheDisplayWidthInWholeUnitsOf64) {
  // 4032 pixels: 63 whole units of 64 (a divisor of 63 would give 64).
  WriteU16(kContext + 112, 4032);
  UploadRampClut(kTable, 1, 0x3A00, kCamera);
  const Writes frames = Only(test::GifRegisterWrites(Walk().GifRecords()), {kFrame1});
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().second, 0xFFFFFF003F0000ull);
}

// With one level the chain makes no enlargement, but its blend 0x44 is still followed by the final
// 0x54.
TEST_F(ScreenOverlays, OverlayTexturePassWithOneLevelStillDrawsIt) {
  DrawOverlayTexturePass(kTable, 2, kCamera, 1);
  const Writes writes = test::GifRegisterWrites(Walk().GifRecords());
  EXPECT_EQ(Only(writes, {kAlpha2}), (Writes{{kAlpha2, 0x44}, {kAlpha2, 0x54}}));
}

// The value is limited to 0..255 and placed in the top byte of RGBAQ: 77 gives 0x4D000000 and 300
// gives 0xFF000000. The frame mask leaves the colour bytes alone. The frame width is 8 units, 512
// pixels, although the context says 640.
TEST_F(ScreenOverlays, ScreenAlphaPassFillsTheAlphaChannelWithAClampedValue) {
  struct Case {
    std::int32_t alpha;
    std::uint64_t rgbaq;
  };
  for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{77, 0x4D000000}, Case{255, 0xFF000000}, Case{300, 0xFF000000}}) {
    SCOPED_TRACE(c.alpha);
    NewTable();
    DrawScreenAlphaPass(kTable, 0, c.alpha);
    const auto records = Walk().GifRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].pre);
    EXPECT_EQ(records[0].prim, 6u);
    Writes want{{kFrame1, 0xFFFFFF00080000ull}, {kZbuf1, 0x1310000A8ull}, {kTest1, 0x30000}, {kXyoffset1, 0},
                {kRgbaq, c.rgbaq}};
    // Eight strips of 64 pixels cover 512 x 448. They are untextured and meet exactly, each ending
    // where the next begins.
    for (std::uint32_t x = 0; x < 8192; x += 1024) {
      want.insert(want.end(), {{kXyz3, Xy(x, 0)}, {kXyz2, Xy(x + 1024, 7168)}});
    }
    want.insert(want.end(), kRestoreContext1.begin(), kRestoreContext1.end());
    EXPECT_EQ(test::GifRegisterWrites(records), want);
  }
}

// Each pass writes RGBAQ once, so the colours show the order of the walk. The slot 0 pass is
// linked second but comes out first.
TEST_F(ScreenOverlays, PassesLinkIntoTheirSlot) {
  SetViewport(0, 0, 64, 64);
  UploadRampClut(kTable, 2, 0x100, kCamera);
  DrawScreenAlphaPass(kTable, 0, 9);
  DrawScreenAlphaPass(kTable, 2, 10);
  const Writes rgbaq = Only(TableWrites(), {kRgbaq});
  // Slot 0 first, then slot 2 in insertion order.
  EXPECT_EQ(rgbaq, (Writes{{kRgbaq, 0x09000000}, {kRgbaq, 0x80808080u}, {kRgbaq, 0x0A000000}}));
}

TEST_F(ScreenOverlays, Context2EnvPacketWritesTheNineRegisters) {
  // One tag and nine register writes of 16 bytes each make 160 bytes. The three arguments are the
  // FRAME, SCISSOR and XYOFFSET values; the other six registers are fixed.
  const std::uint32_t end = WriteContext2EnvPacket(kScratch, 0x11, 0x22, 0x33);
  EXPECT_EQ(end, kScratch + 160);
  const auto records = Decode(kScratch, end);
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records[0].eop);
  EXPECT_EQ(records[0].nloop, 9u);
  EXPECT_EQ(test::GifRegisterWrites(records),
            (Writes{{kFrame2, 0x11}, {kScissor2, 0x22}, {kXyoffset2, 0x33}, {kZbuf2, 0x131000000ull},
                    {kTest2, 0x30000}, {kTex1_2, 0x60}, {kTexa, 0x80}, {kClamp2, 0}, {kColclamp, 1}}));
}

}  // namespace
}  // namespace screen_overlays_test
}  // namespace tavo::game
