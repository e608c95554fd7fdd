#include "framework/sprite_packets.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"

namespace tavo::game {
namespace sprite_packets_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPacket = 0x200000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;

enum : std::uint32_t {
  kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex01 = 0x06, kTex02 = 0x07, kClamp1 = 0x08, kClamp2 = 0x09,
  kXyz3 = 0x0D, kXyoffset1 = 0x18, kTexflush = 0x3F, kAlpha1 = 0x42, kTest1 = 0x47, kZbuf1 = 0x4E,
  kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53,
};

std::uint64_t Xyz(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x | std::uint64_t{y} << 16 | std::uint64_t{z} << 32;
}
std::uint64_t Uv(std::uint32_t u, std::uint32_t v) { return u | std::uint64_t{v} << 16; }

class SpritePackets : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetPacketPointer(kPackets);
  }
  // The GIF data written from `from` up to `to`, decoded.
  static std::vector<test::GifRecord> Decode(std::uint32_t from, std::uint32_t to) {
    return test::DecodeGifList(ReadBytes(from, to - from));
  }
  static Writes DecodeWrites(std::uint32_t from, std::uint32_t to) {
    return test::GifRegisterWrites(Decode(from, to));
  }
  // An ordering table with one slot, started as the VIF1 list, to be kicked.
  static void StartTable() {
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
  }
  static void Kick() { KickPacketList(1, kList, 1); }
};

TEST_F(SpritePackets, SpritesAreCutAt64PixelColumns) {
  struct Case {
    std::uint32_t x1, x2;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
  };
  for (const Case& c : {Case{0, 2048, {{0, 1024}, {1024, 2048}}}, Case{16, 1040, {{16, 1024}, {1024, 1040}}},
                        Case{100, 200, {{100, 200}}}, Case{1024, 3100, {{1024, 2048}, {2048, 3072}, {3072, 3100}}},
                        Case{500, 500, {}}, Case{2000, 1000, {}},
                        // Sixteenths of a pixel: odd X fields are kept whole.
                        Case{17, 1041, {{17, 1024}, {1024, 1041}}}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << ".." << c.x2);
    const std::uint64_t a = Xyz(c.x1, 0x7200, 9), b = Xyz(c.x2, 0x7400, 7);
    const std::uint32_t end = WriteSpriteStrips(kPacket, a, b);
    if (c.strips.empty()) {
      EXPECT_EQ(end, kPacket);
      continue;
    }
    EXPECT_EQ(end, kPacket + 16 + 16 * static_cast<std::uint32_t>(c.strips.size()));
    const auto records = Decode(kPacket, end);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].nloop, c.strips.size());
    EXPECT_TRUE(records[0].eop);
    EXPECT_EQ(records[0].flg, 1u);  // REGLIST
    Writes expect;
    for (const auto& [s, e] : c.strips) {
      expect.push_back({kXyz3, Xyz(s, 0x7200, 9)});
      expect.push_back({kXyz2, Xyz(e, 0x7400, 7)});
    }
    EXPECT_EQ(test::GifRegisterWrites(records), expect);
  }
}

TEST_F(SpritePackets, TexturedStripsInterpolateUAcrossTheCuts) {
  // U from 0 to 512 over X 0 to 2048: a quarter per unit of X.
  std::uint32_t end = WriteTexturedSpriteStrips(kPacket, Xyz(0, 100, 3), Xyz(2048, 200, 4), Uv(0, 30), Uv(512, 60));
  EXPECT_EQ(end, kPacket + 16 + 64);
  EXPECT_EQ(DecodeWrites(kPacket, end), (Writes{{kUv, Uv(0, 30)},
                                                {kXyz3, Xyz(0, 100, 3)},
                                                {kUv, Uv(256, 60)},
                                                {kXyz2, Xyz(1024, 200, 4)},
                                                {kUv, Uv(256, 30)},
                                                {kXyz3, Xyz(1024, 100, 3)},
                                                {kUv, Uv(512, 60)},
                                                {kXyz2, Xyz(2048, 200, 4)}}));
  // A mirrored texture runs U backwards: U 400 down to 16 over X 24 to 1048
  // (s = -0.375), so at the cut, 1000 further on, U is 400 - 375.
  end = WriteTexturedSpriteStrips(kPacket, Xyz(24, 0, 0), Xyz(1048, 0, 0), Uv(400, 0), Uv(16, 0));
  EXPECT_EQ(DecodeWrites(kPacket, end), (Writes{{kUv, Uv(400, 0)},
                                                {kXyz3, Xyz(24, 0, 0)},
                                                {kUv, Uv(400 - 375, 0)},  // -0.375 x 1000 = -375
                                                {kXyz2, Xyz(1024, 0, 0)},
                                                {kUv, Uv(400 - 375, 0)},
                                                {kXyz3, Xyz(1024, 0, 0)},
                                                {kUv, Uv(16, 0)},
                                                {kXyz2, Xyz(1048, 0, 0)}}));
  EXPECT_EQ(WriteTexturedSpriteStrips(kPacket, Xyz(50, 0, 0), Xyz(50, 0, 0), 0, 0), kPacket);
}

TEST_F(SpritePackets, ClippedSpritesKeepTheirTextureMapping) {
  // X 0..2048 with U 0..512 (s = 0.25); Y 1600..3200 with V 100..1700 (t = 1).
  const std::uint64_t a = Xyz(0, 1600, 5), b = Xyz(2048, 3200, 6), uva = Uv(0, 100), uvb = Uv(512, 1700);
  struct Case {
    const char* what;
    std::uint64_t min, max;
    Writes expect;
  };
  const std::uint64_t wide_min = Uv(0, 0), wide_max = Uv(4095 * 16, 4095 * 16);
  for (const Case& c : {
           Case{"inside", wide_min, wide_max,
                {{kUv, Uv(0, 100)}, {kXyz3, Xyz(0, 1600, 5)}, {kUv, Uv(256, 1700)}, {kXyz2, Xyz(1024, 3200, 6)},
                 {kUv, Uv(256, 100)}, {kXyz3, Xyz(1024, 1600, 5)}, {kUv, Uv(512, 1700)}, {kXyz2, Xyz(2048, 3200, 6)}}},
           Case{"left and right", Uv(512, 0), Uv(1536, 65535),
                {{kUv, Uv(128, 100)}, {kXyz3, Xyz(512, 1600, 5)}, {kUv, Uv(256, 1700)}, {kXyz2, Xyz(1024, 3200, 6)},
                 {kUv, Uv(256, 100)}, {kXyz3, Xyz(1024, 1600, 5)}, {kUv, Uv(384, 1700)}, {kXyz2, Xyz(1536, 3200, 6)}}},
           // Top and bottom both measured from the corner passed in: V1 + t x (edge - Y1).
           Case{"top and bottom", Uv(0, 2400), Uv(1000, 2880),
                {{kUv, Uv(0, 900)}, {kXyz3, Xyz(0, 2400, 5)}, {kUv, Uv(250, 1380)}, {kXyz2, Xyz(1000, 2880, 6)}}},
       }) {
    SCOPED_TRACE(c.what);
    const std::uint32_t end = ClipSpriteSpan(kPacket, a, b, uva, uvb, c.min, c.max);
    EXPECT_EQ(end, kPacket + 16 + 8 * c.expect.size());  // the address after the data
    const auto records = Decode(kPacket, end);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].regs, 0x53D3u);
    EXPECT_TRUE(records[0].eop);
    EXPECT_EQ(test::GifRegisterWrites(records), c.expect);
  }
  // Odd X, Y, U and V fields (sixteenths) are kept whole in every corner:
  // s = t = 1, the cut at 1024 takes U 1024 on both of its sides.
  {
    const std::uint32_t end = ClipSpriteSpan(kPacket, Xyz(1, 1601, 5), Xyz(1025, 1603, 6), Uv(1, 3), Uv(1025, 5),
                                             wide_min, wide_max);
    EXPECT_EQ(test::GifRegisterWrites(Decode(kPacket, end)),
              (Writes{{kUv, Uv(1, 3)}, {kXyz3, Xyz(1, 1601, 5)}, {kUv, Uv(1024, 5)}, {kXyz2, Xyz(1024, 1603, 6)},
                      {kUv, Uv(1024, 3)}, {kXyz3, Xyz(1024, 1601, 5)}, {kUv, Uv(1025, 5)}, {kXyz2, Xyz(1025, 1603, 6)}}));
  }
  // A bottom edge on the clip's keeps V2 (t = 1 / 3 over three units). A
  // span one sixteenth wide is drawn.
  {
    const std::uint32_t end = ClipSpriteSpan(kPacket, Xyz(0, 0, 0), Xyz(16, 3, 0), Uv(0, 0), Uv(16, 1), wide_min,
                                             Uv(4095 * 16, 3));
    EXPECT_EQ(test::GifRegisterWrites(Decode(kPacket, end)),
              (Writes{{kUv, Uv(0, 0)}, {kXyz3, Xyz(0, 0, 0)}, {kUv, Uv(16, 1)}, {kXyz2, Xyz(16, 3, 0)}}));
    const std::uint32_t thin = ClipSpriteSpan(kPacket, Xyz(5, 0, 0), Xyz(6, 16, 0), Uv(5, 0), Uv(6, 16), wide_min,
                                              wide_max);
    EXPECT_EQ(test::GifRegisterWrites(Decode(kPacket, thin)),
              (Writes{{kUv, Uv(5, 0)}, {kXyz3, Xyz(5, 0, 0)}, {kUv, Uv(6, 16)}, {kXyz2, Xyz(6, 16, 0)}}));
  }
  // A sprite of no height: t = 0 / 0, which the FPU division gives as the
  // largest float (plain division would give NaN), so clipping its top moves
  // V by trunc(max x 400) = 0x7FFFFFFF, one below V1 in the 16-bit field.
  {
    const std::uint32_t end = ClipSpriteSpan(kPacket, Xyz(0, 1600, 5), Xyz(400, 1600, 6), Uv(0, 100), Uv(100, 100),
                                             Uv(0, 2000), wide_max);
    EXPECT_EQ(test::GifRegisterWrites(Decode(kPacket, end)),
              (Writes{{kUv, Uv(0, 99)}, {kXyz3, Xyz(0, 2000, 5)}, {kUv, Uv(100, 100)}, {kXyz2, Xyz(400, 1600, 6)}}));
  }
  // Wholly left of, or right of, the clip rectangle: nothing.
  EXPECT_EQ(ClipSpriteSpan(kPacket, a, b, uva, uvb, Uv(2048, 0), wide_max), kPacket);
  EXPECT_EQ(ClipSpriteSpan(kPacket, a, b, uva, uvb, Uv(3000, 0), wide_max), kPacket);
  EXPECT_EQ(ClipSpriteSpan(kPacket, Xyz(100, 0, 0), Xyz(100, 16, 0), uva, uvb, wide_min, wide_max), kPacket);
}

TEST_F(SpritePackets, FadesBlendASpriteOverTheRectangleAndRestoreTheDrawEnvironment) {
  // Distinct draw-environment values to be restored after the fade.
  WriteU64(kContext + 224, 0x1111);
  WriteU64(kContext + 224 + 8, kZbuf1);
  WriteU64(kContext + 272, 0x2222);
  WriteU64(kContext + 272 + 8, kTest1);
  WriteU64(kContext + 240, 0x3333);
  WriteU64(kContext + 240 + 8, kXyoffset1);
  struct Case {
    std::int32_t additive, level;
    std::uint64_t alpha, colour;
  };
  for (const Case c : {Case{1, 200, 0x68 | 200ull << 32, 0x80808080}, Case{0, 255, 0x64 | 128ull << 32, 0x80000000},
                       Case{0, 10, 0x64 | 5ull << 32, 0x80000000}}) {
    SCOPED_TRACE(c.level);
    ClearSent();
    StartTable();
    DrawFadeRect(kTable, 0, c.additive, c.level, Xyz(0x6C00, 0x7200, 0), Xyz(0x6C00 + 1040, 0x7400, 0));
    Kick();
    const auto records = SentRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].pre);
    EXPECT_EQ(records[0].prim, 0x46u);
    EXPECT_EQ(SentRegisterWrites(), (Writes{{kZbuf1, 0x1310000A8},
                                            {kTest1, 0x30000},
                                            {kXyoffset1, 0},
                                            {kAlpha1, c.alpha},
                                            {kRgbaq, c.colour},
                                            {kXyz3, Xyz(0x6C00, 0x7200, 0)},
                                            {kXyz2, Xyz(0x7000, 0x7400, 0)},
                                            {kXyz3, Xyz(0x7000, 0x7200, 0)},
                                            {kXyz2, Xyz(0x7010, 0x7400, 0)},
                                            {kZbuf1, 0x1111},
                                            {kTest1, 0x2222},
                                            {kXyoffset1, 0x3333}}));
    EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
  }

  // The three pairs are copied whole, the upper bytes of their address words
  // too: they end the packet, before its closing tag.
  WriteU64(kContext + 224 + 8, 0xA100000000000000ull | kZbuf1);
  WriteU64(kContext + 272 + 8, 0xB200000000000000ull | kTest1);
  WriteU64(kContext + 240 + 8, 0xC300000000000000ull | kXyoffset1);
  StartTable();
  DrawFadeRect(kTable, 0, 1, 200, Xyz(0x6C00, 0x7200, 0), Xyz(0x6C00 + 1040, 0x7400, 0));
  std::vector<std::uint8_t> pairs;
  for (const std::uint32_t offset : {224u, 272u, 240u}) {
    const std::vector<std::uint8_t> pair = ReadBytes(kContext + offset, 16);
    pairs.insert(pairs.end(), pair.begin(), pair.end());
  }
  EXPECT_EQ(ReadBytes(PacketPointer() - 16 - 48, 48), pairs);
}

TEST_F(SpritePackets, ViewportFadesScaleTheLevelAndCoverTheCameraViewport) {
  constexpr std::uint32_t kCamera = 0x110000;
  WriteU16(kCamera + 392, 16);
  WriteU16(kCamera + 394, 8);
  WriteU16(kCamera + 396, 100);
  WriteU16(kCamera + 398, 50);
  struct Case {
    float level;
    std::int32_t additive;
    bool drawn;
    std::uint64_t alpha;  // FIX the level byte (additive) or (level byte + 1) / 2
  };
  for (const Case c : {Case{0.0f, 0, false, 0}, Case{-1.0f, 0, false, 0}, Case{0.003f, 0, false, 0},
                       Case{0.005f, 0, true, 0x64 | 1ull << 32}, Case{0.5f, 0, true, 0x64 | 64ull << 32},
                       Case{1.0f, 0, true, 0x64 | 128ull << 32}, Case{3.0f, 0, true, 0x64 | 128ull << 32},
                       Case{0.005f, 1, true, 0x68 | 1ull << 32}, Case{3.0f, 1, true, 0x68 | 255ull << 32}}) {
    SCOPED_TRACE(testing::Message() << c.level << (c.additive ? " additive" : ""));
    ClearSent();
    StartTable();
    const std::uint32_t before = PacketPointer();
    DrawViewportFade(c.level, kTable, 0, c.additive, kCamera);
    EXPECT_EQ(PacketPointer() != before, c.drawn);
    Kick();
    const Writes writes = SentRegisterWrites();
    if (!c.drawn) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    // X 256 to 1856 in two strips, cut at 1024.
    ASSERT_EQ(writes.size(), 12u);
    EXPECT_EQ(writes[3], (std::pair<std::uint32_t, std::uint64_t>{kAlpha1, c.alpha}));
    EXPECT_EQ(writes[5], (std::pair<std::uint32_t, std::uint64_t>{kXyz3, Xyz(16 * 16, 8 * 16, 0)}));
    EXPECT_EQ(writes[8], (std::pair<std::uint32_t, std::uint64_t>{kXyz2, Xyz(116 * 16, 58 * 16, 0)}));
  }
}

// A texture file: flag word, header, pixels padded to 16, then CLUT header
// and CLUT pixels when flag bit 0 is set.
void WriteTexture(std::uint32_t data, std::uint32_t flags, std::uint16_t base, std::uint8_t psm, std::uint16_t w,
                  std::uint16_t h) {
  guest::StoreU32(data, 0xFEEDu);
  guest::StoreU32(data + 4, flags);
  guest::StoreU16(data + 16, base);
  guest::StoreU8(data + 18, 0);
  guest::StoreU8(data + 19, psm);
  guest::StoreU16(data + 24, 3);
  guest::StoreU16(data + 26, 5);
  guest::StoreU16(data + 28, w);
  guest::StoreU16(data + 30, h);
}

TEST_F(SpritePackets, TextureRecordsDescribeTheLoadedFile) {
  struct Case {
    std::uint8_t psm;
    std::uint16_t w, h;
    std::uint8_t buffer_width;
    std::uint32_t bytes;
    std::uint16_t tw, th;
  };
  for (const Case c : {Case{0x13, 100, 50, 2, 5000, 7, 6}, Case{0x14, 65, 1, 2, 33, 7, 0},
                       Case{0x14, 30, 30, 2, 450, 5, 5}, Case{0x00, 65, 2000, 2, 65 * 2000 * 4, 7, 10},
                       Case{0x02, 64, 64, 1, 8192, 6, 6}, Case{0x1B, 3, 3, 1, 9, 2, 2}, Case{0x07, 64, 64, 1, 0, 6, 6}}) {
    SCOPED_TRACE(testing::Message() << int{c.psm} << " " << c.w << "x" << c.h);
    constexpr std::uint32_t kRecord = 0x300000, kData = 0x310000;
    WriteTexture(kData, 2, 0x1234, c.psm, c.w, c.h);
    InitTextureRecord(kRecord, kData);
    EXPECT_EQ(ReadU8(kData + 18), c.buffer_width);
    EXPECT_EQ(ReadU32(kRecord + 0), kData);
    EXPECT_EQ(ReadU32(kRecord + 4), kData + 16);
    EXPECT_EQ(ReadU32(kRecord + 8), 0u);
    EXPECT_EQ(ReadU32(kRecord + 12), 0xFEEDu);
    EXPECT_EQ(ReadU8(kRecord + 16), 0);
    EXPECT_EQ(ReadU8(kRecord + 17), 1);
    EXPECT_EQ(ReadU32(kRecord + 20), kData + 32);
    EXPECT_EQ(ReadU32(kRecord + 24), c.bytes);
    EXPECT_EQ(ReadU32(kRecord + 28), 0u);
    EXPECT_EQ(ReadU32(kRecord + 32), 0u);  // no CLUT, no CLUT bytes
    EXPECT_EQ(ReadU16(kRecord + 36), c.tw);
    EXPECT_EQ(ReadU16(kRecord + 38), c.th);
    EXPECT_EQ(MakeTex0(kRecord), 0x1234 | std::uint64_t{c.buffer_width} << 14 | std::uint64_t{c.psm} << 20 |
                                     std::uint64_t{c.tw} << 26 | std::uint64_t{c.th} << 30 | 1ull << 34);
  }

  // With a CLUT: its header follows the image rounded up to 16 bytes.
  constexpr std::uint32_t kRecord = 0x300000, kData = 0x320000;
  WriteTexture(kData, 1, 0x1234, 0x13, 100, 50);
  const std::uint32_t clut = kData + 32 + 5008;
  guest::StoreU16(clut, 0x3F00);
  guest::StoreU8(clut + 3, 0x00);
  guest::StoreU16(clut + 12, 16);
  guest::StoreU16(clut + 14, 16);
  InitTextureRecord(kRecord, kData);
  EXPECT_EQ(ReadU8(kRecord + 16), 1);
  EXPECT_EQ(ReadU32(kRecord + 8), clut);
  EXPECT_EQ(ReadU32(kRecord + 28), clut + 16);
  EXPECT_EQ(ReadU32(kRecord + 32), 1024u);
  SetTextureVramAddresses(kRecord, 0x2000, 0x3F40);
  EXPECT_EQ(ReadU16(kData + 16), 0x2000);
  EXPECT_EQ(ReadU16(clut), 0x3F40);
  const std::uint64_t tex0 = 0x2000 | 2ull << 14 | 0x13ull << 20 | 7ull << 26 | 6ull << 30 | 1ull << 34 |
                             0x3F40ull << 37 | 0ull << 51 | 1ull << 61;
  EXPECT_EQ(MakeTex0(kRecord), tex0);

  EXPECT_EQ(WriteTextureStatePacket(kRecord, kPacket), kPacket + 48);
  // A count tag (QWC 2, NOP, DIRECT 2) and a GIF tag (NLOOP 1, EOP, A+D)
  // whose top word is not written.
  EXPECT_EQ(ReadBytes(kPacket, 28), (std::vector<std::uint8_t>{0x02, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0,
                                                               0x50, 0x01, 0x80, 0, 0, 0, 0, 0, 0x10, 0x0E, 0, 0, 0}));
  EXPECT_EQ(ReadU64(kPacket + 32), tex0);
  EXPECT_EQ(ReadU64(kPacket + 40), 6u);
}

// Image and CLUT sizes for every pixel format the table names (5 x 3
// pixels), and TW/TH around the powers of two.
TEST_F(SpritePackets, TextureSizesFollowThePixelFormat) {
  constexpr std::uint32_t kRecord = 0x300000, kData = 0x320000;
  struct Image {
    std::uint8_t psm;
    std::uint32_t bytes;
  };
  for (const Image& c : {Image{0x00, 60}, Image{0x01, 60}, Image{0x30, 60}, Image{0x31, 60}, Image{0x02, 30},
                         Image{0x0A, 30}, Image{0x32, 30}, Image{0x3A, 30}, Image{0x13, 15}, Image{0x1B, 15},
                         Image{0x14, 8}, Image{0x24, 8}, Image{0x2C, 8}, Image{0x03, 0}, Image{0x12, 0},
                         Image{0x15, 0}, Image{0x33, 0}, Image{0x1A, 0}, Image{0x2B, 0}}) {
    SCOPED_TRACE(int{c.psm});
    WriteTexture(kData, 0, 0x1234, c.psm, 5, 3);
    InitTextureRecord(kRecord, kData);
    EXPECT_EQ(ReadU32(kRecord + 24), c.bytes);
  }
  struct Clut {
    std::uint8_t psm;
    std::uint32_t bytes;
  };
  for (const Clut& c : {Clut{0x00, 24 * 4}, Clut{0x02, 24 * 2}, Clut{0x0A, 24 * 2}, Clut{0x01, 0}, Clut{0x03, 0},
                        Clut{0x09, 0}, Clut{0x0B, 0}, Clut{0x30, 0}}) {
    SCOPED_TRACE(int{c.psm});
    WriteTexture(kData, 1, 0x1234, 0x13, 16, 1);  // 16 image bytes: the CLUT header at +48
    guest::StoreU8(kData + 48 + 3, c.psm);
    guest::StoreU16(kData + 48 + 12, 8);
    guest::StoreU16(kData + 48 + 14, 3);
    InitTextureRecord(kRecord, kData);
    EXPECT_EQ(ReadU32(kRecord + 8), kData + 48);
    EXPECT_EQ(ReadU32(kRecord + 32), c.bytes);
  }
  struct Size {
    std::uint16_t size, log2;
  };
  for (const Size& c : {Size{0, 0}, Size{1, 0}, Size{2, 1}, Size{3, 2}, Size{4, 2}, Size{5, 3}, Size{512, 9},
                        Size{513, 10}, Size{1024, 10}, Size{1025, 10}, Size{4000, 10}}) {
    SCOPED_TRACE(c.size);
    WriteTexture(kData, 0, 0x1234, 0x00, c.size, 7);
    InitTextureRecord(kRecord, kData);
    EXPECT_EQ(ReadU16(kRecord + 36), c.log2);
    EXPECT_EQ(ReadU16(kRecord + 38), 3u);
    WriteTexture(kData, 0, 0x1234, 0x00, 7, c.size);
    InitTextureRecord(kRecord, kData);
    EXPECT_EQ(ReadU16(kRecord + 36), 3u);
    EXPECT_EQ(ReadU16(kRecord + 38), c.log2);
  }
}

TEST_F(SpritePackets, TextureUploadsSendTheImageInPiecesThenTheClutAndTheState) {
  // A 32-bit image of 4 x 16385 pixels: 0x4001 quadwords, sent in two pieces.
  constexpr std::uint32_t kRecord = 0x300000, kData = 0x1000000;
  WriteTexture(kData, 1, 0x100, 0x00, 4, 16385);
  const std::uint32_t image_bytes = 4 * 16385 * 4;
  std::vector<std::uint8_t> image(image_bytes), clut(64);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 977);
  for (std::size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<std::uint8_t>(0xC0 + i);
  WriteBytes(kData + 32, image);
  const std::uint32_t clut_header = kData + 32 + image_bytes;
  WriteU32(clut_header, 0x3F00 | 1u << 16);  // base 0x3F00, width 1, PSM 0
  WriteU32(clut_header + 8, 0);
  WriteU16(clut_header + 12, 8);
  WriteU16(clut_header + 14, 2);
  WriteBytes(clut_header + 16, clut);
  InitTextureRecord(kRecord, kData);

  EXPECT_EQ(WriteTextureUploadPacket(0, kPacket, 1, 0), kPacket);
  StartTable();
  const std::uint32_t start = BeginPacket();
  const std::uint32_t end = WriteTextureUploadPacket(kRecord, start, 2, 0);
  // Set-up 96, two image pieces of 48, the CLUT 128, flush, state, flush.
  EXPECT_EQ(end, start + 96 + 2 * 48 + 128 + 48 + 64 + 48);
  EndPacket(kTable, 0, end);
  Kick();
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);

  const auto records = SentRecords();
  std::vector<std::size_t> image_sizes;
  for (const auto& r : records)
    if (r.kind == test::GifRecord::kImage) image_sizes.push_back(r.image_bytes);
  EXPECT_EQ(image_sizes, (std::vector<std::size_t>{0x4000 * 16, 16, 64}));
  // Every piece goes under an IMAGE tag (FLG 2).
  std::vector<std::uint32_t> data_flags;
  for (const auto& r : records)
    if (r.kind == test::GifRecord::kTag && r.flg >= 2) data_flags.push_back(r.flg);
  EXPECT_EQ(data_flags, (std::vector<std::uint32_t>{2, 2, 2}));
  const std::uint64_t tex0 = 0x100 | 1ull << 14 | 0ull << 20 | 2ull << 26 | 10ull << 30 | 1ull << 34 | 0x3F00ull << 37;
  EXPECT_EQ(SentRegisterWrites(), (Writes{{kBitbltbuf, (0x100ull | 1ull << 16) << 32},
                                          {kTrxpos, (3ull | 5ull << 16) << 32},
                                          {kTrxreg, 4 | 16385ull << 32},
                                          {kTrxdir, 0},
                                          {kBitbltbuf, (0x3F00ull | 1ull << 16) << 32},
                                          {kTrxpos, 0},
                                          {kTrxreg, 8 | 2ull << 32},
                                          {kTrxdir, 0},
                                          {kTexflush, 0},
                                          {kTex02, tex0},  // no CLUT load in context 2
                                          {kClamp2, 3ull << 14 | 16384ull << 34},
                                          {kTexflush, 0}}));
  // The pixels reach the GS byte for byte: the first image record's data is
  // the start of the image, the CLUT's the CLUT.
  const std::vector<std::uint8_t>& sent = SentGif();
  for (const auto& r : records) {
    if (r.kind != test::GifRecord::kImage) continue;
    const std::vector<std::uint8_t> got(sent.begin() + static_cast<std::ptrdiff_t>(r.offset),
                                        sent.begin() + static_cast<std::ptrdiff_t>(r.offset + r.image_bytes));
    if (r.image_bytes == 64) {
      EXPECT_EQ(got, clut);
    } else {
      const std::size_t from = r.image_bytes == 16 ? 0x4000 * 16 : 0;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + static_cast<std::ptrdiff_t>(from)));
    }
  }
}

// An image whose size is not a whole number of quadwords goes up rounded up;
// a CLUT goes as its size over 16 (a 256-colour CLUT is 64 quadwords).
TEST_F(SpritePackets, UploadedImagesAndClutsAreCountedInQuadwords) {
  struct Case {
    std::uint16_t width;  // an 8-bit image of width x 1 pixels: width bytes
    std::uint16_t clut_width, clut_height;  // a 32-bit CLUT
    std::uint32_t image_qwc, clut_qwc;
  };
  for (const Case c : {Case{1, 8, 2, 1, 4}, Case{17, 16, 16, 2, 64}}) {
    SCOPED_TRACE(c.width);
    constexpr std::uint32_t kRecord = 0x300000, kData = 0x1000000;
    WriteTexture(kData, 1, 0x100, 0x13, c.width, 1);
    const std::uint32_t clut_header = kData + 32 + 16 * c.image_qwc;
    WriteU32(clut_header, 0x3F00 | 1u << 16);  // PSMCT32
    WriteU16(clut_header + 12, c.clut_width);
    WriteU16(clut_header + 14, c.clut_height);
    InitTextureRecord(kRecord, kData);
    WriteTextureUploadPacket(kRecord, kPacket, 1, 0);
    // The image's piece after the 96-byte set-up: its GIF tag's NLOOP and
    // its reference tag's QWC.
    EXPECT_EQ(ReadU64(kPacket + 112) & 0x7FFF, c.image_qwc);
    EXPECT_EQ(ReadU32(kPacket + 128) & 0xFFFF, c.image_qwc);
    // The CLUT's part after it: the same at +96 and +112.
    EXPECT_EQ(ReadU64(kPacket + 144 + 96) & 0x7FFF, c.clut_qwc);
    EXPECT_EQ(ReadU32(kPacket + 144 + 112) & 0xFFFF, c.clut_qwc);
    EXPECT_EQ(ReadU32(kPacket + 144 + 116), clut_header + 16);
  }
}

TEST_F(SpritePackets, ContextOneAndTheVu1PathCarryTheirRegisters) {
  constexpr std::uint32_t kRecord = 0x300000, kData = 0x1000000;
  WriteTexture(kData, 1, 0x100, 0x13, 16, 16);
  const std::uint32_t clut_header = kData + 32 + 256;
  WriteU32(clut_header, 0x3F00 | 1u << 16 | 0x02u << 24);
  WriteU16(clut_header + 12, 16);
  WriteU16(clut_header + 14, 16);
  InitTextureRecord(kRecord, kData);
  const std::uint32_t end = WriteTextureUploadPacket(kRecord, kPacket, 1, 0x3A);
  // Without the VU1 part: 96 + 48 + 128 + 48 + 64 + 48; then twice 64.
  const std::uint32_t vu1 = kPacket + 432;
  EXPECT_EQ(end, vu1 + 128);
  const std::uint64_t clut_bits = 0x3F00ull << 37 | 0x02ull << 51;
  EXPECT_EQ(ReadU64(vu1 - 80), MakeTex0(kRecord));  // context 1 keeps the CLUT load
  EXPECT_EQ(ReadU64(vu1 - 72), 0x06u);
  EXPECT_EQ(ReadU64(vu1 - 56), 0x08u);
  EXPECT_EQ(MakeTex0(kRecord) >> 61, 1u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t at = vu1 + 64 * i;
    EXPECT_EQ(ReadU32(at), 0x10000002u);
    EXPECT_EQ(ReadU32(at + 8), 0x00000000u);
    EXPECT_EQ(ReadU32(at + 12), 0x6C02C03Au);  // UNPACK two vectors to VU1 0x3A
    EXPECT_EQ(ReadU64(at + 16), 0x1000000000000001ull);
    EXPECT_EQ(ReadU64(at + 32), 0x13ull << 20 | clut_bits | 1ull << 61);  // TEX2_1
    EXPECT_EQ(ReadU64(at + 40), 0x16u);
    EXPECT_EQ(ReadU32(at + 48), 0x10000000u);
    EXPECT_EQ(ReadU32(at + 60), 0x14000000u);
  }
}

// The upload's last part in both contexts, with and without a CLUT: the
// context's TEX0 (context 2 never loads the CLUT) and CLAMP registers, and the
// two TEX2 packets the VU1 program passes on (TEX2_1 or TEX2_2; the CLUT
// fields and CLD 1 only with a CLUT).
TEST_F(SpritePackets, TheVu1TexTwoFollowsTheContextAndTheClut) {
  struct Case {
    std::int32_t context;
    bool clut;
    std::uint32_t vu1_offset;  // where the TEX2 packets start
    std::uint64_t tex0_reg, clamp_reg, tex2_reg;
  };
  for (const Case& c : {Case{1, true, 432, 0x06, 0x08, 0x16}, Case{2, true, 432, 0x07, 0x09, 0x17},
                        Case{1, false, 304, 0x06, 0x08, 0x16}, Case{2, false, 304, 0x07, 0x09, 0x17}}) {
    SCOPED_TRACE(testing::Message() << "context " << c.context << (c.clut ? " with a CLUT" : " without"));
    constexpr std::uint32_t kRecord = 0x300000, kData = 0x1000000;
    guest::GuestMemory::Instance().Fill(kPacket, 0xAB, 0x400);
    WriteTexture(kData, c.clut ? 1 : 0, 0x100, 0x13, 16, 16);
    const std::uint32_t clut_header = kData + 32 + 256;
    WriteU32(clut_header, 0x3F00 | 1u << 16 | 0x02u << 24);
    WriteU16(clut_header + 12, 16);
    WriteU16(clut_header + 14, 16);
    InitTextureRecord(kRecord, kData);
    const std::uint32_t end = WriteTextureUploadPacket(kRecord, kPacket, c.context, 0x2C5);
    const std::uint32_t vu1 = kPacket + c.vu1_offset;
    ASSERT_EQ(end, vu1 + 128);
    const std::uint64_t clut_bits = c.clut ? 0x3F00ull << 37 | 0x02ull << 51 | 1ull << 61 : 0;
    // TBW 2: an 8-bit image's buffer is at least 128 pixels wide.
    const std::uint64_t tex0 = 0x100 | 2ull << 14 | 0x13ull << 20 | 4ull << 26 | 4ull << 30 | 1ull << 34;
    EXPECT_EQ(ReadU64(vu1 - 80), tex0 | (c.context == 1 ? clut_bits : clut_bits & ~(7ull << 61)));
    EXPECT_EQ(ReadU64(vu1 - 72), c.tex0_reg);
    EXPECT_EQ(ReadU64(vu1 - 64), 15ull << 14 | 15ull << 34);
    EXPECT_EQ(ReadU64(vu1 - 56), c.clamp_reg);
    for (std::uint32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const std::uint32_t at = vu1 + 64 * i;
      EXPECT_EQ(ReadU32(at), 0x10000002u);  // cnt, two quadwords
      EXPECT_EQ(ReadU32(at + 4), 0u);
      EXPECT_EQ(ReadU32(at + 8), 0u);
      EXPECT_EQ(ReadU32(at + 12), 0x6C02C2C5u);  // UNPACK two vectors to VU1 0x2C5
      EXPECT_EQ(ReadU64(at + 16), 0x1000000000000001ull);
      EXPECT_EQ(ReadU32(at + 24), 0x0Eu);  // A+D
      EXPECT_EQ(ReadU64(at + 32), 0x13ull << 20 | clut_bits);
      EXPECT_EQ(ReadU64(at + 40), c.tex2_reg);
      EXPECT_EQ(ReadU32(at + 48), 0x10000000u);  // cnt, no data, then MSCAL 0
      EXPECT_EQ(ReadU32(at + 56), 0u);
      EXPECT_EQ(ReadU32(at + 60), 0x14000000u);
    }
  }
}

TEST_F(SpritePackets, ColoursInterpolateBytewiseIn412FixedPoint) {
  struct Case {
    std::int32_t factor;
    std::uint64_t a, b, expect;
  };
  for (const Case c : {Case{0, 0x0102030405060708, 0xF0E0D0C0B0A09080, 0x0102030405060708},
                       Case{4096, 0x0102030405060708, 0xF0E0D0C0B0A09080, 0xF0E0D0C0B0A09080},
                       // Rounding toward minus infinity: (0, 1) and (1, 0) both give 0 at one half.
                       Case{2048, 0x0100, 0x0001, 0x0000},
                       Case{8192, 0x00, 0xC8, 0xFF},     // held to 255
                       Case{-4096, 0x10, 0xFF, 0x00}}) {  // held to 0
    EXPECT_EQ(LerpColorFixed(c.factor, c.a, c.b), c.expect) << c.factor;
  }
  EXPECT_EQ(LerpColor(0.5f, 0x00FF, 0xFF00), 0x7F7Fu);
  // Beyond 16 bits the factor wraps: 2^31 and above give -1.
  EXPECT_EQ(LerpColor(1e12f, 0x10, 0x20), 0x0Fu);
  WriteU64(0x500000, 0x10);
  WriteU64(0x500008, 0x2000);
  WriteU64(0x500010, 0x30);
  WriteU64(0x500018, 0x4000);
  LerpColor16(0.25f, 0x500020, 0x500000, 0x500010);
  EXPECT_EQ(ReadU64(0x500020), 0x18u);
  EXPECT_EQ(ReadU64(0x500028), 0x2800u);
}

}  // namespace
}  // namespace sprite_packets_test
}  // namespace tavo::game
