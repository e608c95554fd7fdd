#include "framework/menu_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "gs_capture_fixture.h"
#include "guest_math.h"
#include "guest_math_tables.h"
#include "log_lines.h"
#include "ps2_float.h"

namespace tavo::game {
namespace menu_2d_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPacket = 0x200000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;

enum : std::uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex02 = 0x07, kXyz3 = 0x0D, kXyoffset1 = 0x18,
  kXyoffset2 = 0x19, kAlpha1 = 0x42, kAlpha2 = 0x43, kFrame2 = 0x4D, kScissor2 = 0x41,
};

std::uint64_t Xy(std::uint32_t x, std::uint32_t y) { return x | std::uint64_t{y} << 16; }

// The writes to one register, in order.
std::vector<std::uint64_t> ValuesOf(const Writes& writes, std::uint32_t reg) {
  std::vector<std::uint64_t> values;
  for (const auto& [r, v] : writes) {
    if (r == reg) values.push_back(v);
  }
  return values;
}

// A GIF tag as the writers state it: NLOOP, EOP, FLG (0 PACKED, 1 REGLIST),
// NREG, the register descriptors and the PRIM it carries (0: none).
struct Tag {
  std::uint32_t nloop;
  bool eop;
  std::uint32_t flg, nreg;
  std::uint64_t regs;
  std::uint32_t prim;
  bool operator==(const Tag&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tag& t) {
  return os << "{nloop " << t.nloop << " eop " << t.eop << " flg " << t.flg << " nreg " << t.nreg << " regs 0x"
            << std::hex << t.regs << " prim 0x" << t.prim << std::dec << "}";
}
std::vector<Tag> TagsOf(const std::vector<test::GifRecord>& records) {
  std::vector<Tag> tags;
  for (const test::GifRecord& r : records) {
    if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop, r.flg, r.nreg, r.regs, r.pre ? r.prim : 0});
  }
  return tags;
}

class Menu2D : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU64(kContext + 208, 0x0A0046ull);  // FRAME: block 0x46, width 10
    SetPacketPointer(kPackets);
    // The fixed set-up chains return at once.
    WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
    WriteWords(0x384890u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
    test::WriteGuestMathTables(0x3F0000u);
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
  }
  static Writes Kicked() {
    KickPacketList(1, kList, 1);
    return SentRegisterWrites();
  }
  static Writes DecodeWrites(std::uint32_t from, std::uint32_t to) {
    return test::GifRegisterWrites(test::DecodeGifList(ReadBytes(from, to - from)));
  }
};

TEST_F(Menu2D, TheTwoDPassSetsItsEdgesAndEnvironmentFromTheScreenSize) {
  struct Case {
    std::uint16_t w, h;
    std::uint32_t left, top;
  };
  for (const Case& c : {Case{640, 448, 0x6C00, 0x7200}, Case{512, 224, 0x7000, 0x7900}}) {
    SCOPED_TRACE(c.w);
    ClearSent();
    WriteU16(kContext + 112, c.w);
    WriteU16(kContext + 114, c.h);
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    Begin2DFrame(kTable, 0);
    EXPECT_EQ(ReadU32(0x411808u), c.left);
    EXPECT_EQ(ReadU32(0x41180Cu), c.top);
    EXPECT_EQ(ReadU32(0x410E8Cu), kTable);
    const Writes w = Kicked();
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], (std::pair<std::uint32_t, std::uint64_t>{kFrame2, 0x0A0046ull}));
    EXPECT_EQ(w[1].second, std::uint64_t{c.w - 1u} << 16 | std::uint64_t{c.h - 1u} << 48);
    EXPECT_EQ(w[2], (std::pair<std::uint32_t, std::uint64_t>{kXyoffset2, c.left | std::uint64_t{c.top} << 32}));
    // ZBUF_2, TEST_2, TEX1_2, TEXA, CLAMP_2, COLCLAMP.
    const Writes rest(w.begin() + 3, w.end());
    EXPECT_EQ(rest, (Writes{{0x4F, 0x131000000ull}, {0x48, 0x30000}, {0x15, 0x60}, {0x3B, 0x80}, {0x09, 0}, {0x46, 1}}));
    End2DFrame();
    EXPECT_EQ(ReadU32(0x410E8Cu), 0u);
  }
  // The slot is remembered beside the table.
  OtCreate(0x710000u, 4);
  Begin2DFrame(0x710000u, 3);
  EXPECT_EQ(ReadU32(0x410E8Cu), 0x710000u);
  EXPECT_EQ(ReadU32(0x411804u), 3u);
}

// The sized environment: a frame buffer at block 0 as wide as the width
// rounded up to 64 pixels, the same eight other registers; 160 bytes.
TEST_F(Menu2D, TheSizedEnvironmentRoundsTheBufferWidthUp) {
  struct Case {
    std::int32_t w, h;
    std::uint64_t frame;
  };
  for (const Case& c : {Case{640, 448, 10ull << 16}, Case{650, 100, 11ull << 16}, Case{64, 32, 1ull << 16},
                        Case{641, 2, 11ull << 16}}) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(Write2DEnvPacketSized(kPacket, c.w, c.h), kPacket + 160);
    const Writes w = DecodeWrites(kPacket, kPacket + 160);
    EXPECT_EQ(w, (Writes{{kFrame2, c.frame},
                         {kScissor2, std::uint64_t(c.w - 1) << 16 | std::uint64_t(c.h - 1) << 48},
                         {kXyoffset2, std::uint64_t(0x8000 - 8 * c.w) | std::uint64_t(0x8000 - 8 * c.h) << 32},
                         {0x4F, 0x131000000ull}, {0x48, 0x30000}, {0x15, 0x60}, {0x3B, 0x80}, {0x09, 0}, {0x46, 1}}));
  }
  EXPECT_EQ(Write2DEnvPacket(kPacket), kPacket + 160);
}

TEST_F(Menu2D, FramedBoxAndGaugeDrawTheirOutlinesAndBar) {
  std::uint32_t end = WriteFramedBoxPacket(kPacket, 0x6C00, 0x7200, 1600, 800, 1);
  Writes w = DecodeWrites(kPacket, end);
  EXPECT_EQ(ValuesOf(w, kAlpha2), (std::vector<std::uint64_t>{0x8000000068ull}));
  EXPECT_EQ(ValuesOf(w, kRgbaq), (std::vector<std::uint64_t>{0x00D1C1A9, 0x00001067}));
  EXPECT_EQ(ValuesOf(w, kXyz2), (std::vector<std::uint64_t>{
                                    Xy(0x6C00, 0x7200), Xy(0x6C00 + 1600, 0x7200), Xy(0x6C00 + 1600, 0x7200 + 800),
                                    Xy(0x6C00, 0x7200 + 800), Xy(0x6C00, 0x7200),
                                    // the inner outline, 4 pixels in
                                    Xy(0x6C40, 0x7240), Xy(0x6C40 + 1472, 0x7240), Xy(0x6C40 + 1472, 0x7240 + 672),
                                    Xy(0x6C40, 0x7240 + 672), Xy(0x6C40, 0x7240)}));
  // Style 0 draws the outer outline only.
  end = WriteFramedBoxPacket(kPacket, 0, 0, 32, 32, 0);
  EXPECT_EQ(ValuesOf(DecodeWrites(kPacket, end), kXyz2).size(), 5u);

  // The gauge bar: from x + 16 to x + f + 24, f = (width - 32) x fill,
  // saturating.
  struct Case {
    float fill;
    std::uint32_t bar_end;
  };
  for (const Case& c : {Case{0.0f, 16 + 24}, Case{1.0f, 16 + 1000 - 32 + 24}, Case{0.5f, 16 + 484 + 24},
                        Case{1e30f, 16 + 0x7FFFFFFFu + 24}}) {
    SCOPED_TRACE(c.fill);
    end = WriteGaugePacket(c.fill, kPacket, 16, 32, 1000);
    EXPECT_EQ(end, kPacket + 192);
    w = DecodeWrites(kPacket, end);
    EXPECT_EQ(ValuesOf(w, kAlpha2), (std::vector<std::uint64_t>{0x8000000068ull, 0x4000000064ull}));
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_EQ(xyz2.size(), 7u);
    EXPECT_EQ(xyz2[4], Xy(16 + 1000 - 40, 32 + 48));  // the highlight line
    EXPECT_EQ(xyz2[5], Xy(32, 48));
    EXPECT_EQ(xyz2[6], Xy(c.bar_end & 0xFFFF, 96));
  }
}

// Each writer's whole packet: its tags (EOP, PACKED or REGLIST, the register
// list, the PRIM of a PACKED A+D tag) and every register write, in order.
TEST_F(Menu2D, WritersEmitTheirTagsAndRegistersInOrder) {
  const std::uint32_t sprite = 0x300200;  // 65 x 33: halved to 32 x 16
  WriteWords(sprite, {65 | 33u << 16, 0, 0x00100020, 0x00300040});
  const std::uint32_t rect = 0x300300;  // centre (0x8000, 0x7000), 321 x 161
  WriteWords(rect, {0x8000 | 0x7000u << 16, 321 | 161u << 16, 0x01020304});
  WriteF32(0x4100D4, 2.0f);  // no gap between the skip bounds
  WriteF32(0x4100D8, 2.0f);
  for (const std::uint32_t speed : {0x410098u, 0x41009Cu, 0x4100A0u}) WriteF32(speed, 0.0f);
  const Tag kAd24A{1, false, 0, 1, 0xE, 0x24A}, kOutline{1, true, 1, 6, 0x555551, 0};
  const Writes outer{{kRgbaq, 0x00D1C1A9}, {kXyz2, Xy(0x100, 0x200)}, {kXyz2, Xy(0x400, 0x200)},
                     {kXyz2, Xy(0x400, 0x380)}, {kXyz2, Xy(0x100, 0x380)}, {kXyz2, Xy(0x100, 0x200)}};
  Writes framed{{kAlpha2, 0x8000000068ull}};
  framed.insert(framed.end(), outer.begin(), outer.end());
  framed.insert(framed.end(), {{kRgbaq, 0x00001067}, {kXyz2, Xy(0x140, 0x240)}, {kXyz2, Xy(0x3C0, 0x240)},
                               {kXyz2, Xy(0x3C0, 0x340)}, {kXyz2, Xy(0x140, 0x340)}, {kXyz2, Xy(0x140, 0x240)}});
  struct Case {
    const char* name;
    std::function<std::uint32_t()> write;
    std::uint32_t size;
    std::vector<Tag> tags;
    Writes writes;
  };
  const Case cases[] = {
      {"2D environment", [] { return Write2DEnvPacketSized(kPacket, 640, 448); }, 160,
       {{9, true, 0, 1, 0xE, 0}},
       {{kFrame2, 10ull << 16}, {kScissor2, 639ull << 16 | 447ull << 48}, {kXyoffset2, 0x6C00 | 0x7200ull << 32},
        {0x4F, 0x131000000ull}, {0x48, 0x30000}, {0x15, 0x60}, {0x3B, 0x80}, {0x09, 0}, {0x46, 1}}},
      // Speeds 0: both bars end at the top edge.
      {"scrolling bars", [] { return WriteScrollingBars(kPacket, 0, 640, 448); }, 176,
       {{2, true, 0, 1, 0xE, 0}, {1, true, 1, 6, 0x53D310, 0}, {1, true, 1, 6, 0x53D310, 0}},
       {{kTex02, 0x2007D082A9307E90ull}, {kAlpha2, 0x58}, {kPrim, 0x356}, {kRgbaq, 0x800C0604}, {kUv, Xy(1000, 8)},
        {kXyz3, Xy(0x8000, 0x8000 - 1824)}, {kUv, Xy(1000, 904)}, {kXyz2, Xy(0x8000 + 10240, 0x8000)},
        {kPrim, 0x356}, {kRgbaq, 0x80100906}, {kUv, Xy(1016, 8)}, {kXyz3, Xy(0x8000, 0x8000 - 448)},
        {kUv, Xy(1016, 440)}, {kXyz2, Xy(0x8000 + 10240, 0x8000)}}},
      {"outline", [] { return WriteOutlineRegs(kPacket, 0x11223344, 0x100, 0x200, 0x30, 0x40); }, 64,
       {kOutline},
       {{kRgbaq, 0x11223344}, {kXyz2, Xy(0x100, 0x200)}, {kXyz2, Xy(0x130, 0x200)}, {kXyz2, Xy(0x130, 0x240)},
        {kXyz2, Xy(0x100, 0x240)}, {kXyz2, Xy(0x100, 0x200)}}},
      {"line", [] { return WriteLinePacket(kPacket, 0x55, 0x00020001, 0x00040003); }, 48,
       {{1, false, 1, 4, 0x5510, 0}},
       {{kPrim, 0x24A}, {kRgbaq, 0x55}, {kXyz2, 0x00020001}, {kXyz2, 0x00040003}}},
      {"sprite", [&] { return WriteSpriteRegs(kPacket, 0x8000, 0x7000, 0x66, sprite); }, 64,
       {{1, true, 1, 6, 0x535310, 0}},
       {{kPrim, 0x356}, {kRgbaq, 0x66}, {kUv, 0x00100020}, {kXyz2, Xy(0x8000 - 32, 0x7000 - 16)},
        {kUv, 0x00300040}, {kXyz2, Xy(0x8000 + 32, 0x7000 + 16)}}},
      {"textured sprite", [&] { return WriteTexturedSpriteRegs(kPacket, 0x8000, 0x7000, 0x66, sprite, 0x123456789ull); },
       80, {{1, true, 1, 7, 0x5353170, 0}},
       {{kPrim, 0x356}, {kTex02, 0x123456789ull}, {kRgbaq, 0x66}, {kUv, 0x00100020},
        {kXyz2, Xy(0x8000 - 32, 0x7000 - 16)}, {kUv, 0x00300040}, {kXyz2, Xy(0x8000 + 32, 0x7000 + 16)}}},
      // f = int(968 x 0.25) = 242: the bar ends at 16 + 242 + 24.
      {"gauge", [] { return WriteGaugePacket(0.25f, kPacket, 16, 32, 1000); }, 192,
       {kAd24A, {1, false, 1, 8, 0x5D5555D1, 0}, {1, false, 0, 1, 0xE, 0x246}, {1, true, 1, 3, 0x551, 0}},
       {{kAlpha2, 0x8000000068ull}, {kRgbaq, 0x00D1C1A9}, {kXyz3, Xy(16, 32)}, {kXyz2, Xy(1016, 32)},
        {kXyz2, Xy(1016, 112)}, {kXyz2, Xy(16, 112)}, {kXyz2, Xy(16, 32)}, {kXyz3, Xy(64, 80)}, {kXyz2, Xy(976, 80)},
        {kAlpha2, 0x4000000064ull}, {kRgbaq, 0x00001067}, {kXyz2, Xy(32, 48)}, {kXyz2, Xy(282, 96)}}},
      {"framed box", [] { return WriteFramedBoxPacket(kPacket, 0x100, 0x200, 0x300, 0x180, 1); }, 160,
       {kAd24A, kOutline, kOutline}, framed},
      // x0 = 0x8000 - (321 >> 1), y0 = 0x7000 - (161 >> 1).
      {"pop rect", [&] { return WritePopRectPacket(1.0f, kPacket, rect, 0x01020304); }, 80,
       {{1, true, 1, 7, 0x5555510, 0}},
       {{kPrim, 0x242}, {kRgbaq, 0x01020304}, {kXyz2, Xy(0x7F60, 0x6FB0)}, {kXyz2, Xy(0x7F60 + 321, 0x6FB0)},
        {kXyz2, Xy(0x7F60 + 321, 0x6FB0 + 161)}, {kXyz2, Xy(0x7F60, 0x6FB0 + 161)}, {kXyz2, Xy(0x7F60, 0x6FB0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kPacket, 0, 256);
    const std::uint32_t end = c.write();
    ASSERT_EQ(end, kPacket + c.size);
    const auto records = test::DecodeGifList(ReadBytes(kPacket, c.size));
    EXPECT_EQ(TagsOf(records), c.tags);
    EXPECT_EQ(test::GifRegisterWrites(records), c.writes);
  }
}

TEST_F(Menu2D, PopRectsGrowOvershootAndSettle) {
  WriteF32(0x4100D4, 2.0f);  // no gap between the skip bounds
  WriteF32(0x4100D8, 2.0f);
  WriteF32(0x4100DC, 1.0f / 0.75f);
  WriteF32(0x4100E0, 0.775f);
  WriteF32(0x4100E4, 0.9f);
  const std::uint32_t rect = 0x300000;
  WriteU16(rect, 0x8000);
  WriteU16(rect + 2, 0x8000);
  WriteU16(rect + 4, 1600);
  WriteU16(rect + 6, 800);
  struct Case {
    float v;
    std::int32_t w, h;  // 0: nothing drawn
  };
  for (const Case& c : {Case{-0.1f, 0, 0}, Case{1.0f, 1600, 800}, Case{5.0f, 1600, 800}, Case{0.375f, 800, 400},
                        // d = (0.775 - 0.775) x 10 = 0: the size minus 8 pixels
                        Case{0.775f, 1472, 672},
                        // d = (0.9 - 0.9) x 10 = 0: the size plus 8 pixels
                        Case{0.9f, 1728, 928}}) {
    SCOPED_TRACE(c.v);
    const std::uint32_t end = WritePopRectPacket(c.v, kPacket, rect, 0x11223344);
    if (c.w == 0) {
      EXPECT_EQ(end, kPacket);
      continue;
    }
    EXPECT_EQ(end, kPacket + 80);
    const Writes w = DecodeWrites(kPacket, end);
    EXPECT_EQ(ValuesOf(w, kPrim), (std::vector<std::uint64_t>{0x242}));
    const std::int32_t x0 = 0x8000 - (c.w >> 1), y0 = 0x8000 - (c.h >> 1);
    EXPECT_EQ(ValuesOf(w, kXyz2), (std::vector<std::uint64_t>{
                                      Xy(x0, y0), Xy(x0 + c.w, y0), Xy(x0 + c.w, y0 + c.h), Xy(x0, y0 + c.h),
                                      Xy(x0, y0)}));
  }
  // A value of 0 is not below 0: an outline of size 0 at the centre.
  ASSERT_EQ(WritePopRectPacket(0.0f, kPacket, rect, 0x11223344), kPacket + 80);
  EXPECT_EQ(ValuesOf(DecodeWrites(kPacket, kPacket + 80), kXyz2), std::vector<std::uint64_t>(5, Xy(0x8000, 0x8000)));
  // Values strictly between the skip bounds draw nothing; the bounds
  // themselves draw.
  WriteF32(0x4100D4, 0.2f);
  WriteF32(0x4100D8, 0.3f);
  EXPECT_EQ(WritePopRectPacket(0.25f, kPacket, rect, 0), kPacket);
  EXPECT_EQ(WritePopRectPacket(0.2f, kPacket, rect, 0), kPacket + 80);
  EXPECT_EQ(WritePopRectPacket(0.3f, kPacket, rect, 0), kPacket + 80);
  // With the overshoot phases starting at 0.75 and 0.875 themselves, 0.75
  // is the first overshoot's start (8 pixels smaller, d = 0) and 0.875 the
  // second's (8 pixels larger).
  WriteF32(0x4100E0, 0.75f);
  WriteF32(0x4100E4, 0.875f);
  for (const Case& c : {Case{0.75f, 1472, 672}, Case{0.875f, 1728, 928}}) {
    SCOPED_TRACE(c.v);
    ASSERT_EQ(WritePopRectPacket(c.v, kPacket, rect, 0), kPacket + 80);
    const std::int32_t x0 = 0x8000 - (c.w >> 1), y0 = 0x8000 - (c.h >> 1);
    EXPECT_EQ(ValuesOf(DecodeWrites(kPacket, kPacket + 80), kXyz2)[2], Xy(x0 + c.w, y0 + c.h));
  }
}

TEST_F(Menu2D, BlackFadeAlphaFollowsTheLevelAndIsClamped) {
  struct Case {
    float level;
    int fix;  // -1: nothing drawn
  };
  // The darkening fade blends with FIX (alpha + 1) / 2; alpha 1 (level
  // 0.994: int(0.006 x 255)) still draws.
  for (const Case& c : {Case{1.0f, -1}, Case{2.0f, -1}, Case{0.0f, 128}, Case{-3.0f, 128}, Case{0.5f, 64},
                        Case{0.994f, 1}}) {
    SCOPED_TRACE(c.level);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawBlackFade(c.level, kTable, 0);
    const Writes w = Kicked();
    if (c.fix < 0) {
      EXPECT_TRUE(w.empty());
      continue;
    }
    EXPECT_EQ(ValuesOf(w, kAlpha1), (std::vector<std::uint64_t>{0x64 | std::uint64_t(c.fix) << 32}));
    // The whole screen, from its top-left corner.
    const auto xyz3 = ValuesOf(w, kXyz3), xyz2 = ValuesOf(w, kXyz2);
    ASSERT_FALSE(xyz3.empty());
    EXPECT_EQ(xyz3.front(), Xy(0, 0));
    ASSERT_FALSE(xyz2.empty());
    EXPECT_EQ(xyz2.back(), Xy(16 * 640, 16 * 448));
  }
}

TEST_F(Menu2D, PatternOverlayStretchesTheTileInWidescreenAndWrapsItsBars) {
  WriteF32(0x4100B0, 1.25f);  // widescreen stretch
  WriteF32(0x4100A4, 1.0f);
  WriteF32(0x4100A8, 0.0f);
  WriteF32(0x4100AC, 0.25f);
  // Bar speeds: d = -(frame | 1) x 1; bar 1 at d x 1, bar 2 at d x 2.
  WriteF32(0x410098, 1.0f);
  WriteF32(0x41009C, 1.0f);
  WriteF32(0x4100A0, 2.0f);
  WriteU32(kContext + 40, 0);  // frame 0 -> d = -1: bar 1 at 13295, bar 2 at 13294
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteU32(kContext, wide ? 0x10000u : 0);
    DrawPatternOverlay(1.0f, kTable, 0, 1);
    const Writes w = Kicked();
    EXPECT_EQ(ValuesOf(w, kAlpha2).front(), 0x8000000068ull);  // flags bit 0: additive, FIX 128
    const auto uv = ValuesOf(w, kUv);
    ASSERT_GE(uv.size(), 2u);
    // The tile's U runs to 640 x s + 0.5 texels.
    EXPECT_EQ(uv[0], Xy(8, 9));
    const std::uint32_t u2 = wide ? 12800 + 8 : 10240 + 8;
    bool found = false;
    for (const std::uint64_t value : uv) found = found || value == Xy(u2, 7689);
    EXPECT_TRUE(found);
    // Both bars start below the screen (13295 - 1824 >= 16 x 448): not drawn.
    for (const std::uint64_t value : uv) EXPECT_NE(value & 0xFFFF, 1000u);
    // The glow's first layer: E = 1, J = 8 x 448, L = 8 x 640 / s.
    const auto xyz3 = ValuesOf(w, kXyz3);
    ASSERT_FALSE(xyz3.empty());
    const std::uint32_t l = wide ? 4096 : 5120;
    bool glow = false;
    for (const std::uint64_t value : xyz3) glow = glow || value == Xy(0x8000 - l, 0x8000 - 3584);
    EXPECT_TRUE(glow);
  }
}

// The tiled sprite covers the whole screen: its strips start at (0x8000,
// 0x8000) with UV (8, 9) and end at (0x8000 + 16 x width, 0x8000 + 16 x
// height) with UV (int(s x 10240) + 8, 7689), for both screen sizes.
TEST_F(Menu2D, PatternOverlayTileSpansTheScreenFromItsOrigin) {
  struct Case {
    std::uint16_t width, height;
  };
  for (const Case c : {Case{640, 448}, Case{512, 224}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    WriteU16(kContext + 112, c.width);
    WriteU16(kContext + 114, c.height);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPatternOverlay(1.0f, kTable, 0, 3);  // no scrolling bars
    const Writes w = Kicked();
    const auto first = std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{kUv, Xy(8, 9)});
    ASSERT_NE(first, w.end());
    ASSERT_NE(first + 1, w.end());
    EXPECT_EQ(*(first + 1), (std::pair<std::uint32_t, std::uint64_t>{kXyz3, Xy(0x8000, 0x8000)}));
    const auto last = std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{kUv, Xy(10248, 7689)});
    ASSERT_NE(last, w.end());
    ASSERT_NE(last + 1, w.end());
    EXPECT_EQ(*(last + 1), (std::pair<std::uint32_t, std::uint64_t>{kXyz2, Xy(0x8000 + 16u * c.width, 0x8000 + 16u * c.height)}));
  }
}

// The pattern overlay's blend: FIX int(level x 128), additive with flags
// bit 0, else 0x64; flags bit 1 leaves the scrolling bars out; a level of 0
// or less draws nothing. After the tile, FRAME_2 is the context's draw
// buffer (block 0x46, 10 x 64 pixels wide) with its alpha masked.
TEST_F(Menu2D, PatternOverlayBlendAndBarsFollowTheLevelAndFlags) {
  WriteF32(0x410098, 1.0f);  // frame 0: d = -1, both bars at int(-0.25) = 0
  WriteF32(0x41009C, 0.25f);
  WriteF32(0x4100A0, 0.25f);
  WriteU32(kContext + 40, 0);
  WriteU32(kContext, 0);
  struct Case {
    float level;
    std::uint32_t flags;
    std::uint64_t alpha;  // 0: nothing drawn
    bool bars;
    std::uint32_t colour;
  };
  for (const Case& c : {Case{1.0f, 1, 0x8000000068ull, true, 0x7098E000}, Case{0.5f, 0, 0x4000000064ull, true, 0x3898E000},
                        Case{0.5f, 2, 0x4000000064ull, false, 0x3898E000},
                        Case{1.0f, 3, 0x8000000068ull, false, 0x7098E000}, Case{0.0f, 1, 0, false, 0},
                        Case{-1.0f, 1, 0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.level << " flags " << c.flags);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPatternOverlay(c.level, kTable, 0, c.flags);
    const Writes w = Kicked();
    if (c.alpha == 0) {
      EXPECT_TRUE(w.empty());
      continue;
    }
    const auto alpha2 = ValuesOf(w, kAlpha2);
    ASSERT_FALSE(alpha2.empty());
    EXPECT_EQ(alpha2.front(), c.alpha);
    const auto colours = ValuesOf(w, kRgbaq);
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.front(), c.colour);
    // The tile's texture comes with its colour in the same two-register list.
    const auto tex0 = ValuesOf(w, kTex02);
    ASSERT_FALSE(tex0.empty());
    EXPECT_EQ(tex0.front(), 0x2007D02511407E80ull);
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x800C0604u), c.bars ? 1 : 0);
    EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x80100906u), c.bars ? 1 : 0);
    EXPECT_EQ(ValuesOf(w, kFrame2), (std::vector<std::uint64_t>{0x0A0046ull, 0x0A0046ull | 0xFF000000ull << 32}));
  }
}

// The overlay's whole packet at level 1 with the bars: the 2D environment,
// PRIM 0x356 with the pattern's offset and blend, the colour and tile
// texture in one list, the tile as 10 strips, FRAME_2 with alpha masked,
// the bars (placed by the context's frame counter, 5 here: d = -5, both at
// int(-5 x -16) = 80) and the four glow layers (10, 8, 6 and 4 strips for
// E = 1, 0.75, 0.5, 0.25). A level just above 0 (factor 0) keeps the
// colour's start.
TEST_F(Menu2D, PatternOverlayPacketInOrder) {
  WriteU32(kContext, 0);
  WriteU32(kContext + 40, 5);
  WriteF32(0x410098, 1.0f);
  WriteF32(0x41009C, -16.0f);
  WriteF32(0x4100A0, -16.0f);
  WriteF32(0x4100A4, 1.0f);
  WriteF32(0x4100A8, 0.0f);
  WriteF32(0x4100AC, 0.25f);
  constexpr std::uint64_t kStrips = 0x53D3;
  const Tag ad1{1, true, 0, 1, 0xE, 0}, layer{1, false, 1, 2, 0x10, 0}, bar{1, true, 1, 6, 0x53D310, 0};
  const std::vector<Tag> tags = {{9, true, 0, 1, 0xE, 0}, {2, false, 0, 1, 0xE, 0x356}, {1, false, 1, 2, 0x71, 0},
                                 {10, true, 1, 4, kStrips, 0}, ad1, {2, true, 0, 1, 0xE, 0}, bar, bar,
                                 {3, true, 0, 1, 0xE, 0}, layer, {10, true, 1, 4, kStrips, 0}, layer,
                                 {8, true, 1, 4, kStrips, 0}, layer, {6, true, 1, 4, kStrips, 0}, ad1, layer,
                                 {4, true, 1, 4, kStrips, 0}};
  DrawPatternOverlay(1.0f, kTable, 0, 0);
  KickPacketList(1, kList, 1);
  const auto records = SentRecords();
  EXPECT_EQ(TagsOf(records), tags);
  const Writes w = test::GifRegisterWrites(records);
  ASSERT_GT(w.size(), 12u);
  EXPECT_EQ(Writes(w.begin() + 9, w.begin() + 13),
            (Writes{{kXyoffset2, 0x8000 | 0x8000ull << 32}, {kAlpha2, 0x8000000064ull}, {kRgbaq, 0x7098E000},
                    {kTex02, 0x2007D02511407E80ull}}));
  EXPECT_EQ(ValuesOf(w, kXyoffset2), (std::vector<std::uint64_t>{0x6C00 | 0x7200ull << 32, 0x8000 | 0x8000ull << 32,
                                                                 0x6C00 | 0x7200ull << 32}));
  const auto xyz3 = ValuesOf(w, kXyz3);
  EXPECT_EQ(std::count(xyz3.begin(), xyz3.end(), Xy(0x8000, 0x8000 + 80 - 1824)), 1);
  EXPECT_EQ(std::count(xyz3.begin(), xyz3.end(), Xy(0x8000, 0x8000 + 80 - 448)), 1);

  ClearSent();
  OtCreate(kTable, 1);
  StartPacketList(kList, kTable);
  DrawPatternOverlay(0.0001f, kTable, 0, 2);
  EXPECT_EQ(ValuesOf(Kicked(), kRgbaq).front(), 0x0098E000u);
}

// The overlay's FIX is clamped to 0..128: a level above 1 blends with 128, a
// tiny positive level with 0. Its alpha-masked FRAME_2 keeps only the draw
// buffer's block (bits 0-8) and sets the buffer width from the screen, rounded
// up to 64 pixels: 641 pixels give 11, not the context's own width bits.
TEST_F(Menu2D, PatternOverlayClampsItsFixAndBuildsItsFrameFromBlockAndScreenWidth) {
  WriteU32(kContext, 0);
  WriteU32(kContext + 40, 0);
  WriteU64(kContext + 208, 0xFFFFFFFF3F0A0E47ull);
  WriteU16(kContext + 112, 641);
  struct Case {
    float level;
    std::uint32_t flags;
    std::uint64_t alpha;
  };
  for (const Case& c : {Case{3.0f, 1, 0x8000000068ull}, Case{1.5f, 2, 0x8000000064ull}, Case{0.001f, 2, 0x64ull}}) {
    SCOPED_TRACE(c.level);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPatternOverlay(c.level, kTable, 0, c.flags);
    const Writes w = Kicked();
    const auto alpha2 = ValuesOf(w, kAlpha2);
    ASSERT_FALSE(alpha2.empty());
    EXPECT_EQ(alpha2.front(), c.alpha);
    EXPECT_EQ(ValuesOf(w, kFrame2),
              (std::vector<std::uint64_t>{0xFFFFFFFF3F0A0E47ull, 0x47ull | 11ull << 16 | 0xFF000000ull << 32}));
  }
}

// Four glow layers, E = o + t with o stepping down by g:0x4100AC: J =
// int(8 x height x E), L = int(8 x width x E x sx); the last layer alone is
// drawn with ALPHA_2 0x48. Level 0.5 gives the colour 0x5A403000.
TEST_F(Menu2D, ZoomGlowDrawsFourShrinkingLayersTheLastOneOtherwiseBlended) {
  WriteF32(0x4100A4, 1.0f);
  WriteF32(0x4100A8, 0.5f);
  WriteF32(0x4100AC, 0.25f);
  const std::uint32_t end = WriteZoomGlow(0.5f, 0.5f, kPacket, 640, 448);
  const Writes w = DecodeWrites(kPacket, end);
  EXPECT_EQ(ValuesOf(w, kXyoffset2), (std::vector<std::uint64_t>{0x6C00 | 0x7200ull << 32}));
  EXPECT_EQ(ValuesOf(w, kPrim), (std::vector<std::uint64_t>(4, 0x356)));
  EXPECT_EQ(ValuesOf(w, kRgbaq), (std::vector<std::uint64_t>(4, 0x5A403000)));
  // The blend changes between the third layer's colour and the fourth's.
  std::vector<std::uint64_t> order;
  for (const auto& [reg, value] : w) {
    if (reg == kAlpha2) order.push_back(value);
    if (reg == kRgbaq) order.push_back(0);
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0x58, 0, 0, 0, 0x48, 0}));
  const auto xyz3 = ValuesOf(w, kXyz3), xyz2 = ValuesOf(w, kXyz2);
  struct Layer {
    std::uint32_t l, j;
  };
  for (const Layer& layer : {Layer{3840, 5376}, Layer{3200, 4480}, Layer{2560, 3584}, Layer{1920, 2688}}) {
    SCOPED_TRACE(layer.l);
    EXPECT_EQ(std::count(xyz3.begin(), xyz3.end(), Xy(0x8000 - layer.l, 0x8000 - layer.j)), 1);
    EXPECT_EQ(std::count(xyz2.begin(), xyz2.end(), Xy(0x8000 + layer.l, 0x8000 + layer.j)), 1);
  }
  // One A+D tag (EOP) for the set-up, a PRIM and colour list before each
  // layer, one A+D tag (EOP) for the last layer's blend.
  const auto tags = TagsOf(test::DecodeGifList(ReadBytes(kPacket, end - kPacket)));
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.front(), (Tag{3, true, 0, 1, 0xE, 0}));
  EXPECT_EQ(std::count(tags.begin(), tags.end(), Tag{1, false, 1, 2, 0x10, 0}), 4);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), Tag{1, true, 0, 1, 0xE, 0}), 1);
  // Each layer's texture runs from (1.5, 1.5) to (61.5, 45.5) texels: its
  // first UV is (24, 24), its last has V 728 and, in the first layer (U
  // 0.125 per unit of X, exact), U 984.
  std::vector<std::vector<std::uint64_t>> uvs;
  for (const auto& [reg, value] : w) {
    if (reg == kRgbaq) uvs.emplace_back();
    if (reg == kUv && !uvs.empty()) uvs.back().push_back(value);
  }
  ASSERT_EQ(uvs.size(), 4u);
  for (const auto& layer : uvs) {
    ASSERT_FALSE(layer.empty());
    EXPECT_EQ(layer.front(), Xy(24, 24));
    EXPECT_EQ(layer.back() >> 16, 728u);
  }
  EXPECT_EQ(uvs[0].back(), Xy(984, 728));
  // The colour's ends, at levels 0 and 1.
  for (const auto& [level, colour] : {std::pair{0.0f, 0x00403000ull}, std::pair{1.0f, 0xB4403000ull}}) {
    SCOPED_TRACE(level);
    const std::uint32_t e = WriteZoomGlow(level, 0.5f, kPacket, 640, 448);
    EXPECT_EQ(ValuesOf(DecodeWrites(kPacket, e), kRgbaq), std::vector<std::uint64_t>(4, colour));
  }
}

// PopRects 16 bytes apart, each with its own value and its colour at +8;
// a count of 0 or less inserts nothing.
TEST_F(Menu2D, PopRectsAreDrawnByCountEachWithItsValueAndColour) {
  WriteF32(0x4100D4, 2.0f);
  WriteF32(0x4100D8, 2.0f);
  const std::uint32_t rects = 0x300100, values = 0x300200;
  WriteWords(rects, {0x8000 | 0x7000u << 16, 320 | 160u << 16, 0x00000011, 0});
  WriteWords(rects + 16, {0x7000 | 0x6000u << 16, 64 | 32u << 16, 0x00000022, 0});
  WriteWords(rects + 32, {0x7000 | 0x6000u << 16, 64 | 32u << 16, 0x00000033, 0});
  WriteF32(values, 1.0f);
  WriteF32(values + 4, 1.5f);
  WriteF32(values + 8, 1.0f);
  struct Case {
    std::int32_t count;
    std::vector<std::uint64_t> colours;
  };
  for (const Case& c : {Case{2, {0x11, 0x22}}, Case{1, {0x11}}, Case{0, {}}, Case{-1, {}}}) {
    SCOPED_TRACE(c.count);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPopRects(kTable, 0, c.count, rects, values);
    const Writes w = Kicked();
    if (c.colours.empty()) {
      EXPECT_TRUE(w.empty());
      continue;
    }
    EXPECT_EQ(ValuesOf(w, kAlpha2), (std::vector<std::uint64_t>{0x8000000068ull}));
    EXPECT_EQ(ValuesOf(w, kRgbaq), c.colours);
    // The environment, the blend's A+D (EOP) and one outline list per rect.
    std::vector<Tag> tags = {{9, true, 0, 1, 0xE, 0}, {1, true, 0, 1, 0xE, 0}};
    tags.insert(tags.end(), c.colours.size(), Tag{1, true, 1, 7, 0x5555510, 0});
    EXPECT_EQ(TagsOf(SentRecords()), tags);
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_EQ(xyz2.size(), 5 * c.colours.size());
    EXPECT_EQ(xyz2[0], Xy(0x8000 - 160, 0x7000 - 80));
    if (c.count == 2) {
      EXPECT_EQ(xyz2[5], Xy(0x7000 - 32, 0x6000 - 16));
    }
  }
}

TEST_F(Menu2D, ScrollingBarsWrapNegativePositionsIntoTheCycle) {
  WriteF32(0x410098, 1.0f);
  WriteF32(0x41009C, 1.0f);
  WriteF32(0x4100A0, 1.0f);
  // d = -(frame | 1): -1 wraps to 13295, -2001 to 11295, -26599 to 13289;
  // a screen 1000 pixels high shows both bars.
  struct Case {
    std::uint32_t frame;
    std::int32_t height;
    std::uint32_t y;  // the bars' end position
  };
  for (const Case& c : {Case{0, 1000, 13295}, Case{2000, 1000, 11295}, Case{13296 * 2 + 6, 1000, 13289}}) {
    SCOPED_TRACE(c.frame);
    const std::uint32_t end = WriteScrollingBars(kPacket, c.frame, 640, c.height);
    const Writes w = DecodeWrites(kPacket, end);
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_EQ(xyz2.size(), 2u);
    EXPECT_EQ(xyz2[0], Xy(0x8000 + 16 * 640, (c.y + 0x8000) & 0xFFFF));
    EXPECT_EQ(ValuesOf(w, kXyz3)[0], Xy(0x8000, (c.y - 1824 + 0x8000) & 0xFFFF));
  }
  // A bar that starts below the screen is left out.
  EXPECT_EQ(ValuesOf(DecodeWrites(kPacket, WriteScrollingBars(kPacket, 0, 640, 448)), kXyz2).size(), 0u);
}

// A bar is drawn while its top (its end position less its length, 1824 for
// the first bar and 448 for the second) lies above the screen's bottom.
TEST_F(Menu2D, EachScrollingBarIsShownByItsOwnLength) {
  WriteF32(0x410098, 1.0f);  // d = -1 at frame 1
  struct Case {
    float end1, end2;  // the bars' end positions (d x speed)
    std::vector<std::uint32_t> colours;
  };
  // 16 x height = 7168: bar 1 shows up to end 8991, bar 2 up to end 7615.
  const Case cases[] = {
      {8991, 7615, {0x800C0604u, 0x80100906u}},
      {8992, 7615, {0x80100906u}},
      {8991, 7616, {0x800C0604u}},
      {8992, 7616, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.end1 << " " << c.end2);
    WriteF32(0x41009C, -c.end1);
    WriteF32(0x4100A0, -c.end2);
    const Writes w = DecodeWrites(kPacket, WriteScrollingBars(kPacket, 1, 640, 448));
    std::vector<std::uint32_t> colours;
    for (const std::uint64_t v : ValuesOf(w, kRgbaq)) colours.push_back(static_cast<std::uint32_t>(v));
    EXPECT_EQ(colours, c.colours);
    // Each bar a textured blended sprite down its texture column: bar 1 at
    // U 62.5 from V 0.5 to 56.5, bar 2 at U 63.5 from V 0.5 to 27.5.
    std::vector<std::uint64_t> uvs;
    for (const std::uint32_t colour : c.colours) {
      const std::uint64_t u = colour == 0x800C0604u ? 1000 : 1016, v2 = colour == 0x800C0604u ? 904 : 440;
      uvs.insert(uvs.end(), {u | 8ull << 16, u | v2 << 16});
    }
    EXPECT_EQ(ValuesOf(w, kPrim), std::vector<std::uint64_t>(c.colours.size(), 0x356));
    EXPECT_EQ(ValuesOf(w, kUv), uvs);
  }
}

TEST_F(Menu2D, PulsingBoxIsInsetAndScaledToTheMenuHeight) {
  WriteF32(0x410100, 1.0f);
  WriteF32(0x410104, 6.2831855f);
  struct Case {
    std::int32_t size;
    std::uint64_t corner;
  };
  // Its environment is the 640 x 448 menu screen's whatever the context's
  // size; its tags an A+D blend and one PRIM, colour and two corners list.
  WriteU16(kContext + 112, 512);
  WriteU16(kContext + 114, 224);
  // The far corner: x + size - 1 pixel, y + size x 448 / 480 - 1 pixel (the
  // product taken wide, then cut to the 16-bit field).
  for (const Case& c : {Case{480, Xy(0x6BF0 + 480 + 32, 0x71F0 + 448 + 48)},
                        Case{10000000, Xy((0x6BF0 + 10000000 + 32) & 0xFFFF,
                                          (0x71F0 + 9333333 + 48) & 0xFFFF)}}) {
    SCOPED_TRACE(c.size);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPulsingBox(kTable, 0, 0x00406080, 32, 48, c.size, 0.0f);
    const Writes w = Kicked();
    EXPECT_EQ(TagsOf(SentRecords()), (std::vector<Tag>{{9, true, 0, 1, 0xE, 0}, {1, false, 0, 1, 0xE, 0},
                                                       {1, true, 1, 4, 0x5D10, 0}}));
    EXPECT_EQ(ValuesOf(w, kScissor2), (std::vector<std::uint64_t>{639ull << 16 | 447ull << 48}));
    EXPECT_EQ(ValuesOf(w, kXyoffset2), (std::vector<std::uint64_t>{0x6C00 | 0x7200ull << 32}));
    EXPECT_EQ(ValuesOf(w, kPrim), (std::vector<std::uint64_t>{0x246}));
    EXPECT_EQ(ValuesOf(w, kRgbaq), (std::vector<std::uint64_t>{0x00406080}));  // cos 0: full colour
    EXPECT_EQ(ValuesOf(w, kXyz3), (std::vector<std::uint64_t>{Xy(0x6C10 + 32, 0x7210 + 48)}));
    EXPECT_EQ(ValuesOf(w, kXyz2), (std::vector<std::uint64_t>{c.corner}));
  }
}

// The brightness: l = time x g:0x410100, the colour scaled by 0.5 x cos(frac(l)
// x g:0x410104) + 0.5. Half a cycle in gives black, a whole cycle the full colour.
TEST_F(Menu2D, PulsingBoxBrightnessFollowsItsSpeedAndPhase) {
  WriteF32(0x410100, 0.5f);
  WriteF32(0x410104, 6.2831855f);
  struct Case {
    float time;
    std::uint64_t colour;
  };
  for (const Case& c : {Case{1.0f, 0}, Case{2.0f, 0x00406080}, Case{5.0f, 0}}) {
    SCOPED_TRACE(c.time);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawPulsingBox(kTable, 0, 0x00406080, 32, 48, 480, c.time);
    EXPECT_EQ(ValuesOf(Kicked(), kRgbaq), (std::vector<std::uint64_t>{c.colour}));
  }
}

TEST_F(Menu2D, FadesEaseOverTheirDurationAndEndOnTheFrameTheTimeIsReached) {
  WriteF32(0x410120, static_cast<float>(M_PI));
  WriteF32(0x410124, 1.0f / 60.0f);
  const std::uint32_t fade = 0x300000;
  InitFade(fade, 1);
  EXPECT_EQ(ReadF32(fade + 12), 1.0f);
  StartFade(0.5f, fade, 0);
  EXPECT_EQ(ReadU32(fade), 1);
  EXPECT_EQ(ReadF32(fade + 12), 0.0f);
  int frames = 0;
  float previous = -1.0f;
  while (ReadU32(fade) == 1 && frames < 100) {
    UpdateFade(fade);
    ++frames;
    if (ReadU32(fade) == 1) {
      EXPECT_GT(ReadF32(fade + 12), previous);
      previous = ReadF32(fade + 12);
    }
  }
  // 30 steps of 1/60 accumulate to 0.5 (within the float sum): the fade
  // ends on the frame at which the accumulated time reaches the duration.
  float t = 0.0f;
  int expected = 0;
  while (!(0.5f <= t)) {
    t = guest::FpuAdd(t, 1.0f / 60.0f);
    ++expected;
  }
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(ReadU32(fade), 4);
  EXPECT_EQ(ReadF32(fade + 12), 1.0f);
  EXPECT_EQ(ReadF32(fade + 4), 0.0f);
  // A fade-out starts shown and ends black.
  StartFade(0.05f, fade, 1);
  UpdateFade(fade);
  EXPECT_EQ(ReadF32(fade + 12), 1.0f);  // from the time before the step: ratio 0
  for (int i = 0; i < 5; ++i) UpdateFade(fade);
  EXPECT_EQ(ReadU32(fade), 8);
  EXPECT_EQ(ReadF32(fade + 12), 0.0f);
}

// Initialising and starting a fade set all four of its words over what was
// there before.
TEST_F(Menu2D, FadesAreSetWhollyByInitAndStart) {
  const std::uint32_t fade = 0x300000;
  struct Case {
    bool start;
    std::int32_t flag;
    std::uint32_t state;
    float duration, level;
  };
  for (const Case& c : {Case{false, 0, 0, 0.0f, 0.0f}, Case{false, 1, 0, 0.0f, 1.0f}, Case{true, 0, 1, 0.75f, 0.0f},
                        Case{true, 1, 2, 0.75f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.flag);
    guest::GuestMemory::Instance().Fill(fade - 16, 0xEE, 48);
    if (c.start) {
      StartFade(0.75f, fade, c.flag);
    } else {
      InitFade(fade, c.flag);
    }
    EXPECT_EQ(ReadU32(fade + 0), c.state);
    EXPECT_EQ(ReadF32(fade + 4), 0.0f);
    EXPECT_EQ(ReadF32(fade + 8), c.duration);
    EXPECT_EQ(ReadF32(fade + 12), c.level);
    EXPECT_EQ(ReadU32(fade - 4), 0xEEEEEEEEu);  // nothing before the record
    EXPECT_EQ(ReadU32(fade + 16), 0xEEEEEEEEu);  // nor after it
  }
  // A fade ends on the update whose new time equals the duration exactly
  // (0.25 + 0.25 = 0.5), with its time and duration back at 0.
  WriteF32(0x410124, 0.25f);
  StartFade(0.5f, fade, 0);
  UpdateFade(fade);
  EXPECT_EQ(ReadU32(fade), 1u);
  UpdateFade(fade);
  EXPECT_EQ(ReadU32(fade), 4u);
  EXPECT_EQ(ReadF32(fade + 4), 0.0f);
  EXPECT_EQ(ReadF32(fade + 8), 0.0f);
  EXPECT_EQ(ReadF32(fade + 12), 1.0f);
}

// level = (1 - cos(ratio K)) x 0.5 with the subtraction under the FPU rules
// (and, for a fade-out, ratio = 1 - time / duration under them too). The
// inputs make the FPU's alignment of the smaller operand visible: the VU and
// plain subtractions give other bits, which the test checks first.
TEST_F(Menu2D, FadeLevelsSubtractUnderTheFpuRules) {
  struct Case {
    const char* name;
    float time, duration, curve;
    bool out;
  } cases[] = {
      {"fading in", 0.25f, 0.5f, 3.08f, false},
      {"fading out", 0.1f, 1.0f, 1.24999976f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x410120, c.curve);
    WriteF32(0x410124, 1.0f / 60.0f);
    const std::uint32_t fade = 0x300000;
    StartFade(c.duration, fade, c.out ? 1 : 0);
    WriteF32(fade + 4, c.time);
    UpdateFade(fade);

    float ratio = c.time / c.duration;
    float plain_ratio = ratio;
    if (c.out) {
      ratio = guest::FpuSub(1.0f, ratio);
      plain_ratio = 1.0f - plain_ratio;
    }
    const float cosine = sce::GuestCosine(ratio * c.curve);
    const float expected = guest::FpuSub(1.0f, cosine) * 0.5f;
    const float vu = guest::VuAdd(1.0f, -cosine) * 0.5f;
    const float plain = (1.0f - sce::GuestCosine(plain_ratio * c.curve)) * 0.5f;
    ASSERT_NE(std::bit_cast<std::uint32_t>(expected), std::bit_cast<std::uint32_t>(vu));
    ASSERT_NE(std::bit_cast<std::uint32_t>(expected), std::bit_cast<std::uint32_t>(plain));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadF32(fade + 12)), std::bit_cast<std::uint32_t>(expected));
  }
}

// The two passes that write the pattern tile into the destination alpha
// only (FRAME_2 block 0, FBMSK 0x00FFFFFF), then keep the alpha
// (FBMSK 0xFF000000) for what follows: the scan pattern draws the bars, the
// tint a dark blue sprite and the bars. Their widescreen stretches come from
// their own constants; levels above 1 count as 1, levels of 0 or less draw
// nothing.
TEST_F(Menu2D, ScanAndTintPassesWriteThePatternIntoAlphaThenKeepIt) {
  WriteF32(0x4100B0, 1.25f);
  WriteF32(0x4100B4, 1.5f);
  WriteF32(0x4100B8, 0.75f);
  WriteU64(kContext + 208, 0x0A0047ull);  // an odd block: not kept
  struct Case {
    bool tint, wide;
    float level;
    std::vector<std::uint64_t> colours;  // empty: nothing drawn
    std::uint32_t u2;
  };
  const Case cases[] = {
      {false, false, 2.0f, {0x7098E000, 0x800C0604, 0x80100906}, 10248},
      {false, true, 0.5f, {0x3898E000, 0x800C0604, 0x80100906}, 15368},
      {false, false, 0.0f, {}, 0},
      // Factor 0 keeps the colour's start.
      {false, false, 0.0001f, {0x0098E000, 0x800C0604, 0x80100906}, 10248},
      {true, false, 2.0f, {0x80000000, 0x00201000, 0x800C0604, 0x80100906}, 10248},
      {true, true, 0.5f, {0x40000000, 0x00201000, 0x800C0604, 0x80100906}, 7688},
      {true, false, -1.0f, {}, 0},
      {true, false, 0.0f, {}, 0},
  };
  // Tags: the sized environment, PRIM with the alpha-only frame and the
  // offset, colour and texture (EOP for the tint), the tile's 10 strips,
  // then the scan's FRAME_2 or the tint's FRAME_2, blend and colour with its
  // sprite's 10 strips, then the bars.
  constexpr std::uint64_t kStrips = 0x53D3;
  const Tag bar{1, true, 1, 6, 0x53D310, 0};
  const std::vector<Tag> scan_tags = {{9, true, 0, 1, 0xE, 0},       {2, false, 0, 1, 0xE, 0x316},
                                      {1, false, 1, 2, 0x71, 0},     {10, true, 1, 4, kStrips, 0},
                                      {1, true, 0, 1, 0xE, 0},       {2, true, 0, 1, 0xE, 0},
                                      bar,                           bar};
  const std::vector<Tag> tint_tags = {{9, true, 0, 1, 0xE, 0},       {2, false, 0, 1, 0xE, 0x316},
                                      {1, true, 1, 2, 0x71, 0},      {10, true, 1, 4, kStrips, 0},
                                      {3, true, 0, 1, 0xE, 0x246},   {10, true, 1, 2, 0x5D, 0},
                                      {2, true, 0, 1, 0xE, 0},       bar,
                                      bar};
  // Frame 5: d = -5, both bars end at int(-5 x -16) = 80.
  WriteU32(kContext + 40, 5);
  WriteF32(0x410098, 1.0f);
  WriteF32(0x41009C, -16.0f);
  WriteF32(0x4100A0, -16.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tint << " " << c.wide << " " << c.level);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteU32(kContext, c.wide ? 0x10000u : 0);
    if (c.tint) {
      DrawPatternTint(c.level, kTable, 0);
    } else {
      DrawScanPattern(c.level, kTable, 0);
    }
    const Writes w = Kicked();
    if (c.colours.empty()) {
      EXPECT_TRUE(w.empty());
      continue;
    }
    EXPECT_EQ(ValuesOf(w, kRgbaq), c.colours);
    EXPECT_EQ(TagsOf(SentRecords()), c.tint ? tint_tags : scan_tags);
    // The sized environment's frame, then alpha only, then alpha kept; the
    // context's draw buffer (block 0x47) is not used.
    EXPECT_EQ(ValuesOf(w, kFrame2), (std::vector<std::uint64_t>{10ull << 16, 10ull << 16 | 0x00FFFFFFull << 32,
                                                                 10ull << 16 | 0xFF000000ull << 32}));
    EXPECT_EQ(ValuesOf(w, kXyoffset2),
              (std::vector<std::uint64_t>{std::uint64_t(0x8000 - 8 * 640) | std::uint64_t(0x8000 - 8 * 448) << 32,
                                          0x8000 | 0x8000ull << 32}));
    const auto uv = ValuesOf(w, kUv);
    EXPECT_NE(std::find(uv.begin(), uv.end(), Xy(c.u2, 7689)), uv.end());
    // The pattern (and the tint sprite) cover the screen from the top-left
    // 0x8000 to 16 x (640, 448) further.
    const auto xyz3 = ValuesOf(w, kXyz3), xyz2 = ValuesOf(w, kXyz2);
    const long sprites = c.tint ? 2 : 1;
    EXPECT_EQ(std::count(xyz3.begin(), xyz3.end(), Xy(0x8000, 0x8000)), sprites);
    EXPECT_EQ(std::count(xyz2.begin(), xyz2.end(), Xy(0x8000 + 16 * 640, 0x8000 + 16 * 448)), sprites);
    EXPECT_EQ(std::count(xyz2.begin(), xyz2.end(), Xy(0x8000 + 16 * 640, 0x8000 + 80)), 2);
    // Nothing starts left of the screen's edge.
    for (const std::uint64_t v : xyz3) EXPECT_GE(v & 0xFFFF, 0x8000u) << std::hex << v;
    EXPECT_EQ(ValuesOf(w, kAlpha2), c.tint ? (std::vector<std::uint64_t>{0x58, 0x58}) : std::vector<std::uint64_t>{0x58});
    std::vector<std::uint32_t> prims;
    for (const test::GifRecord& r : SentRecords()) {
      if (r.kind == test::GifRecord::kTag && r.pre) prims.push_back(r.prim);
    }
    EXPECT_EQ(prims, c.tint ? (std::vector<std::uint32_t>{0x316, 0x246}) : std::vector<std::uint32_t>{0x316});
  }
}

// The striped background: FIX = int(level x 128) up to 128, nothing when it
// is 0; six bands, each a 4-bit sprite (record 0x39BCE0 + 32 i) coloured
// from 0x00765834 toward the light colour and an 8-bit one (0x39BCF0 + 32 i)
// from black toward the dark colour, centred 104 pixels apart. At frame 0
// the pulse is 0.5: light 0x00747474, dark 0x007C7C7C.
TEST_F(Menu2D, StripedBackgroundDrawsSixBandsByTheirLevelsAndThePulse) {
  WriteF32(0x410050, 0.25f);
  WriteF32(0x410054, 2.0f);
  WriteU32(kContext + 44, 0);
  WriteU32(kContext + 40, 3);
  ASSERT_EQ(MenuPulse(), 0.5f);
  for (std::uint32_t i = 0; i < 6; ++i) {
    WriteWords(0x39BCE0 + 32 * i, {64 | 32u << 16, 0, 0x100 + i, 0x200 + i});
    WriteWords(0x39BCF0 + 32 * i, {128 | 96u << 16, 0, 0x300 + i, 0x400 + i});
  }
  const std::uint32_t rec = 0x300000;
  struct Case {
    float level;
    int fix;  // -1: nothing drawn
  };
  // int(0.01 x 128) = 1 still draws.
  const Tag sprite{1, true, 1, 7, 0x5353170, 0};
  std::vector<Tag> tags = {{9, true, 0, 1, 0xE, 0}, {1, true, 0, 1, 0xE, 0}};
  tags.insert(tags.end(), 12, sprite);
  for (const Case& c : {Case{0.5f, 64}, Case{2.0f, 128}, Case{0.005f, -1}, Case{-1.0f, -1}, Case{0.01f, 1}}) {
    SCOPED_TRACE(c.level);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteF32(rec, c.level);
    for (std::uint32_t i = 0; i < 6; ++i) WriteF32(rec + 4 + 4 * i, i % 2 ? 1.0f : 0.0f);
    DrawStripedBackground(kTable, 0, rec);
    const Writes w = Kicked();
    if (c.fix < 0) {
      EXPECT_TRUE(w.empty());
      continue;
    }
    EXPECT_EQ(ValuesOf(w, kAlpha2), (std::vector<std::uint64_t>{std::uint64_t(c.fix) << 32 | 0x68}));
    EXPECT_EQ(TagsOf(SentRecords()), tags);
    std::vector<std::uint64_t> colours, xyz2, uv, tex0;
    for (std::uint32_t i = 0; i < 6; ++i) {
      const std::uint32_t cx = 0x6FC0 + 1664 * i;
      const std::vector<std::uint64_t> band =
          i % 2 ? std::vector<std::uint64_t>{0x00747474, 0x007C7C7C} : std::vector<std::uint64_t>{0x00765834, 0};
      colours.insert(colours.end(), band.begin(), band.end());
      xyz2.insert(xyz2.end(), {Xy(cx - 32, 0x7480 - 16), Xy(cx + 32, 0x7480 + 16), Xy(cx - 64, 0x7480 - 48),
                               Xy(cx + 64, 0x7480 + 48)});
      uv.insert(uv.end(), {0x100 + i, 0x200 + i, 0x300 + i, 0x400 + i});
      tex0.insert(tex0.end(), {0x2007DF82A9413D40ull, 0x2007DF02A9313C00ull});
    }
    EXPECT_EQ(ValuesOf(w, kRgbaq), colours);
    EXPECT_EQ(ValuesOf(w, kXyz2), xyz2);
    EXPECT_EQ(ValuesOf(w, kUv), uv);
    EXPECT_EQ(ValuesOf(w, kTex02), tex0);
  }
}

// The bands' light and dark colours blend between their ends by the
// pulse: at 0.975 (factor 3993 of 4096) light 0x68 + int(0x18 x 0.975) and
// dark 0x60 + int(0x38 x 0.975); at 0.025 (factor 102) light is its start
// and dark one step above it. A band at level 1 shows them as they are.
TEST_F(Menu2D, StripedBandsBlendTheirLightAndDarkColoursByThePulse) {
  WriteF32(0x410050, 0.25f);
  WriteU32(kContext + 44, 2);  // frac(2 x 0.25) = 0.5
  const std::uint32_t rec = 0x300000;
  WriteF32(rec + 4, 1.0f);
  struct Case {
    float phase;  // the sine of half of it is +-0.95
    std::uint32_t light, dark;
  };
  for (const Case& c : {Case{2.0f * std::asin(0.95f), 0x007F7F7F, 0x00969696},
                        Case{2.0f * (3.14159265f + std::asin(0.95f)), 0x00686868, 0x00616161}}) {
    SCOPED_TRACE(c.phase);
    WriteF32(0x410054, c.phase);
    const std::uint32_t end = WriteStripedBands(kPacket, rec);
    const auto colours = ValuesOf(DecodeWrites(kPacket, end), kRgbaq);
    ASSERT_EQ(colours.size(), 12u);
    EXPECT_EQ(colours[0], c.light);
    EXPECT_EQ(colours[1], c.dark);
  }
}

// The pulse: 0.5 x (sin(frac(c x rate) x phase) + 1) with c the unpaused
// frame counter (+44), not the frame counter (+40).
// The pulse's sum and products are FPU operations. With frac(5 x 0.25) x
// 0x36880001 the sine's argument is s = 2^-20 x (1 + (2^19 + 1) x 2^-23),
// small enough that the sine gives s itself. The FPU add aligns s to 1.0 by
// dropping its 19 low mantissa bits: 1 + 2^-20 + 2^-24 is a tie that rounds to
// even, 0x3F800008, half of it 0x3F000008; a rounded sum (VU or plain) gives
// 0x3F000009. A product past the largest float stays the largest float on
// the console (its fraction 0, the pulse 0.5) where plain floats reach
// infinity and NaN; a denormal rate counts as 0 on the console.
TEST_F(Menu2D, ThePulseAddsAndMultipliesUnderTheFpuRules) {
  struct Case {
    std::uint32_t frames, rate, phase, pulse;
  };
  for (const Case& c : {Case{5, 0x3E800000u, 0x36880001u, 0x3F000008u},      // rate 0.25
                        Case{0xFFFFFFFFu, 0x71800000u, 0x3F800000u, 0x3F000000u},  // 2^32 x 2^100
                        Case{0x80000000u, 0x00400000u, 0x65880001u, 0x3F000000u}}) {  // 2^31 x 2^-127
    SCOPED_TRACE(c.frames);
    WriteU32(0x410050, c.rate);
    WriteU32(0x410054, c.phase);
    WriteU32(kContext + 40, 7);
    WriteU32(kContext + 44, c.frames);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(MenuPulse()), c.pulse);
  }
}

TEST_F(Menu2D, ThePulseFollowsTheUnpausedFramesFractionalPart) {
  WriteF32(0x410050, 0.5f);
  WriteF32(0x410054, 2.0f);
  WriteU32(kContext + 40, 4);
  WriteU32(kContext + 44, 3);  // b = 1.5: the sine of 0.5 x 2 = 1
  const float expected = guest::FpuMul(0.5f, guest::FpuAdd(sce::GuestSine(1.0f), 1.0f));
  EXPECT_NEAR(expected, 0.5f * (std::sin(1.0f) + 1.0f), 1e-4f);
  EXPECT_EQ(MenuPulse(), expected);
}

// The page background: the pattern overlay (additive, FIX 128), the bands
// from +20 and a black fade of alpha int((1 - level) x 255), none at level
// 1; the set-up makes the page's one-slot list of it. The initialiser starts
// a half-second fade-in from black with the bands off; the update eases the
// bands by the flag at +48 and the mask at +50 and advances the fade.
TEST_F(Menu2D, PageBackgroundDrawsOverlayBandsAndItsFade) {
  const std::uint32_t bg = 0x300000;
  guest::GuestMemory::Instance().Fill(bg, 0xEE, 52);
  InitPageBackground(bg);
  EXPECT_EQ(ReadU32(bg + 0), 1u);
  EXPECT_EQ(ReadF32(bg + 4), 0.0f);
  EXPECT_EQ(ReadF32(bg + 8), 0.5f);
  EXPECT_EQ(ReadF32(bg + 12), 0.0f);
  EXPECT_EQ(ReadU32(bg + 16), 1u);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ReadU32(bg + 20 + 4 * i), 0u);
  EXPECT_EQ(ReadU32(bg + 48), 0u);

  struct Case {
    float level;
    int fix;  // the black fade's FIX, (alpha + 1) / 2; -1: no fade
  };
  // Alpha 1 (level 0.994) still fades.
  for (const Case& c : {Case{0.5f, 64}, Case{1.0f, -1}, Case{-1.0f, 128}, Case{0.994f, 1}}) {
    SCOPED_TRACE(c.level);
    ClearSent();
    WriteF32(bg + 12, c.level);
    WriteF32(bg + 20, 1.0f);
    OtCreate(kTable, 4);  // the set-up makes the page's table anew, with one slot
    MenuPageSetup(kTable, bg);
    EXPECT_EQ(ReadU32(kTable + 8), 1u);
    const Writes w = Kicked();
    const auto alpha2 = ValuesOf(w, kAlpha2);
    ASSERT_FALSE(alpha2.empty());
    EXPECT_EQ(alpha2.front(), 0x8000000068ull);
    EXPECT_EQ(alpha2.back(), 0x8000000068ull);  // the bands at level 1
    EXPECT_EQ(ValuesOf(w, kAlpha1),
              c.fix < 0 ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{0x64 | std::uint64_t(c.fix) << 32});
    // The fade covers the screen from its top-left corner.
    if (c.fix >= 0) {
      const auto xyz3 = ValuesOf(w, kXyz3), xyz2 = ValuesOf(w, kXyz2);
      EXPECT_EQ(std::count(xyz3.begin(), xyz3.end(), Xy(0, 0)), 1);
      ASSERT_FALSE(xyz2.empty());
      EXPECT_EQ(xyz2.back(), Xy(16 * 640, 16 * 448));  // the fade's last strip ends at the far corner
    }
  }

  WriteF32(0x410064, 0.5f);
  WriteF32(0x410068, 0.5f);
  WriteF32(0x41006C, 0.5f);
  WriteF32(0x410070, 0.5f);
  WriteF32(0x410124, 0.125f);
  InitPageBackground(bg);
  WriteU16(bg + 48, 1);
  WriteU16(bg + 50, 0b100000);
  UpdatePageBackground(bg);
  EXPECT_EQ(ReadF32(bg + 20), 0.5f);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadF32(bg + 24 + 4 * i), 0.0f);
  EXPECT_EQ(ReadF32(bg + 44), 0.5f);
  EXPECT_EQ(ReadF32(bg + 4), 0.125f);
}

TEST_F(Menu2D, EasingSnapsNearItsTargetAndFollowsFlagAndMask) {
  WriteF32(0x410058, 0.01f);
  EXPECT_EQ(EaseToward(0.995f, 1.0f, 0.5f), 1.0f);
  EXPECT_EQ(EaseToward(0.0f, 1.0f, 0.75f), 1.0f + (0.0f - 1.0f) * 0.75f);
  // A distance equal to the threshold is not snapped.
  WriteF32(0x410058, 0.25f);
  EXPECT_EQ(EaseToward(0.75f, 1.0f, 0.5f), 0.875f);
  EXPECT_EQ(EaseToward(0.8125f, 1.0f, 0.5f), 1.0f);
  WriteF32(0x410058, 0.01f);
  // The difference is an FPU subtraction: 0x3E800003 (0.25 + 3 x 2^-25)
  // lies two exponents below 1.0, so its lowest mantissa bit is dropped
  // first: 0.25 + 2^-24 - 1 is exact and adding 1 gives 0x3E800002, where
  // IEEE rounding (a tie to even) would give 0x3E800004.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(EaseToward(std::bit_cast<float>(0x3E800003u), 1.0f, 1.0f)), 0x3E800002u);
  WriteF32(0x410064, 0.5f);
  WriteF32(0x410068, 0.25f);
  WriteF32(0x41006C, 0.5f);
  WriteF32(0x410070, 0.25f);
  const std::uint32_t v = 0x300000;
  for (std::uint32_t i = 0; i < 7; ++i) WriteF32(v + 4 * i, 0.5f);
  WriteU32(v + 28, 0xEEEEEEEEu);  // the word after the seven
  EaseHighlights(v, 1, 0b000101);
  EXPECT_EQ(ReadU32(v + 28), 0xEEEEEEEEu);
  EXPECT_EQ(ReadF32(v), 0.75f);       // toward 1, half left
  EXPECT_EQ(ReadF32(v + 4), 0.75f);   // band 0 on
  EXPECT_EQ(ReadF32(v + 8), 0.125f);  // band 1 off: toward 0, a quarter left
  EXPECT_EQ(ReadF32(v + 12), 0.75f);  // band 2 on
  // Flag 0: the first value eases toward 0 with its own keep factor.
  WriteF32(v, 0.5f);
  EaseHighlights(v, 0, 0);
  EXPECT_EQ(ReadF32(v), 0.125f);
  ClearSevenWords(v);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ReadU32(v + 4 * i), 0u);
  EXPECT_EQ(ReadU32(v + 28), 0xEEEEEEEEu);
}

}  // namespace
}  // namespace menu_2d_test
}  // namespace tavo::game
