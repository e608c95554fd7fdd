// CLUT loads, texture decoding and the decode caches, and transfers into
// local memory as the GIF stream delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gif_builder.h"
#include "gs_state.h"

namespace tavo::render::gs {
namespace gs_texture_test {
namespace {

using test::GifBuilder;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}
std::vector<uint8_t> Halves(std::initializer_list<uint16_t> halves) {
  std::vector<uint8_t> out;
  for (uint16_t h : halves) {
    out.push_back(static_cast<uint8_t>(h));
    out.push_back(static_cast<uint8_t>(h >> 8));
  }
  return out;
}

class GsTextureTest : public testing::Test {
 protected:
  void Feed(const GifBuilder& b, std::span<const GifSideRecord> marks = {}) { Feed(gs_, b, marks); }
  static void Feed(GsState& gs, const GifBuilder& b, std::span<const GifSideRecord> marks = {}) {
    gs.ProcessGifPackets(b.bytes().data(), b.size(), marks);
  }
  void Upload(uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
              const std::vector<uint8_t>& data) {
    Upload(gs_, dbp, dbw, psm, x, y, w, h, data);
  }
  static void Upload(GsState& gs, uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w,
                     uint32_t h, const std::vector<uint8_t>& data) {
    GifBuilder b;
    b.Upload(dbp, dbw, psm, x, y, w, h, data);
    Feed(gs, b);
  }
  // A blended (so never CPU-copied) FST sprite over texels [u0, u1] x [v0, v1].
  DrawRecord DrawSprite(uint64_t tex0, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1, uint64_t texa = 0,
                        uint64_t tex1 = 0) {
    return DrawSprite(gs_, tex0, u0, v0, u1, v1, texa, tex1);
  }
  static DrawRecord DrawSprite(GsState& gs, uint64_t tex0, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1,
                               uint64_t texa = 0, uint64_t tex1 = 0) {
    GifBuilder b;
    b.SetRegisters({{kRegFrame1, test::GsFrame(0x180, 4, kPsmCt32)},
                    {kRegScissor1, test::GsScissor(0, 255, 0, 255)},
                    {kRegTexa, texa},
                    {kRegTex1_1, tex1},
                    {kRegTex0_1, tex0},
                    {kRegPrim, test::GsPrim(6, 0, 1, 1, 0, /*abe=*/1)}});
    b.SetRegisters({{kRegUv, test::GsUv(u0 * 16, v0 * 16)}, {kRegXyz2, test::GsXyz(0, 0, 0)}});
    b.SetRegisters({{kRegUv, test::GsUv(u1 * 16, v1 * 16)}, {kRegXyz2, test::GsXyz(16 * 16, 16 * 16, 0)}});
    Feed(gs, b);
    DrawList list;
    gs.TakeDraws(list);
    EXPECT_EQ(list.draws.size(), 1u);
    return list.draws.empty() ? DrawRecord{} : list.draws.back();
  }
  GsState gs_;
};

struct DecodeCase {
  const char* name;
  uint32_t psm;
  std::vector<uint8_t> texels;  // an 8 x 2 upload at (0, 0) of block 0x400
  uint32_t clut_psm;            // 0xFF: no CLUT
  std::vector<uint8_t> clut;    // uploaded at block 0x600 (16 wide for 8-bit, 8 wide for 4-bit)
  uint32_t csa;
  uint64_t texa;
  std::vector<uint32_t> expected;  // 16 RGBA colours
};

TEST_F(GsTextureTest, EveryFormatDecodesToItsColours) {
  const uint64_t texa = test::GsTexa(0x40, 1, 0x7F);
  // An 8-bit CLUT of 16 x 16 PSMCT32 entries: the GS stores entry i at the
  // pixel whose index has bits 3 and 4 exchanged, so (8, 0) is entry 16 and
  // (0, 1) entry 8.
  std::vector<uint32_t> clut32(256);
  for (uint32_t p = 0; p < 256; ++p) clut32[p] = 0x01000000u * (p & 0x7F) + p;  // pixel p holds p
  std::vector<uint8_t> clut32_bytes;
  for (uint32_t v : clut32)
    for (int i = 0; i < 4; ++i) clut32_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  std::vector<uint8_t> clut16_bytes;
  for (uint32_t p = 0; p < 256; ++p) {
    const uint16_t v = p == 16 ? 0x8000 : p == 8 ? 0x0000 : static_cast<uint16_t>(0x001F | p << 5);
    clut16_bytes.push_back(static_cast<uint8_t>(v));
    clut16_bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  std::vector<uint8_t> indices8 = {0, 1, 8, 16, 24, 255, 7, 9, 0, 0, 0, 0, 0, 0, 0, 0x10};
  auto p32 = [&](uint32_t pixel) { return clut32[pixel]; };
  // Pixels of the index values above: index i sits at pixel swap34(i).
  const std::vector<uint32_t> expected8 = {p32(0),  p32(1), p32(16), p32(8), p32(24), p32(255), p32(7), p32(17),
                                           p32(0),  p32(0), p32(0),  p32(0), p32(0),  p32(0),   p32(0), p32(8)};
  // 16-bit CLUT entries: index 8 -> pixel 16 (0x8000: alpha TA1), index 16 ->
  // pixel 8 (0x0000 with AEM: transparent black); others 0x1F | p << 5.
  auto e16 = [](uint32_t p) {
    const uint32_t v = 0x001F | p << 5;
    return 0xF8u | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) | 0x40u << 24;
  };
  const std::vector<uint32_t> expected16 = {e16(0), e16(1), 0x7F000000u, 0u,     e16(24), e16(255), e16(7), e16(17),
                                            e16(0), e16(0), e16(0),      e16(0), e16(0),  e16(0),   e16(0), 0u};
  // A 4-bit CLUT of 8 x 2 PSMCT32 entries, stored at CSA 3.
  const std::vector<uint8_t> clut4 = Words({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                                            0xAC, 0xAD, 0xAE, 0xAF});
  std::vector<uint8_t> indices4 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  std::vector<uint32_t> expected4;
  for (uint32_t i = 0; i < 16; ++i) expected4.push_back(0xA0 + i);

  std::vector<uint8_t> ct32_texels;
  std::vector<uint32_t> ct32_expected, t8h_expected, t4hl_expected, t4hh_expected;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t v = 0x11223344u * (i + 1);
    for (int b = 0; b < 4; ++b) ct32_texels.push_back(static_cast<uint8_t>(v >> (8 * b)));
    ct32_expected.push_back(v);
    t4hl_expected.push_back(0xA0 + ((v >> 24) & 0xF));
    t4hh_expected.push_back(0xA0 + (v >> 28));
  }
  // T8H: the index is byte 3 of each word; use a plain 16-bit CLUT that the
  // expectation can read directly.
  std::vector<uint8_t> t8h_texels;
  for (uint32_t i = 0; i < 16; ++i)
    for (uint32_t b : {0x55u, 0x66u, 0x77u, i * 2}) t8h_texels.push_back(static_cast<uint8_t>(b));
  // Indices 0, 2, ..., 30: 8 and 10 sit at pixels 16 and 18, 16 and 18 at 8 and 10.
  for (uint32_t pixel : {0u, 2u, 4u, 6u, 16u, 18u, 20u, 22u, 8u, 10u, 12u, 14u, 24u, 26u, 28u, 30u})
    t8h_expected.push_back(pixel == 16 ? 0x7F000000u : pixel == 8 ? 0u : e16(pixel));

  const std::vector<uint8_t> ct24_texels = {0, 0, 0, 1, 2, 3, 0xFF, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint32_t> ct24_expected(16, 0u);
  ct24_expected[1] = 0x40030201u;
  ct24_expected[2] = 0x400000FFu;
  ct24_expected[3] = 0x40090000u;
  const std::vector<uint8_t> ct16_texels = Halves({0x0000, 0x8000, 0x001F, 0x03E0, 0x7C00, 0xFFFF, 0x0001, 0x8001,
                                                   0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint32_t> ct16_expected = {0u,          0x7F000000u, 0x400000F8u, 0x4000F800u, 0x40F80000u,
                                         0x7FF8F8F8u, 0x40000008u, 0x7F000008u};
  ct16_expected.resize(16, 0u);

  const DecodeCase cases[] = {
      {"PSMCT32", kPsmCt32, ct32_texels, 0xFF, {}, 0, texa, ct32_expected},
      {"PSMZ32 decodes to nothing", kPsmZ32, ct32_texels, 0xFF, {}, 0, texa, std::vector<uint32_t>(16, 0)},
      {"PSMCT24 with AEM", kPsmCt24, ct24_texels, 0xFF, {}, 0, texa, ct24_expected},
      {"PSMCT16 with AEM", kPsmCt16, ct16_texels, 0xFF, {}, 0, texa, ct16_expected},
      {"PSMCT16S", kPsmCt16S, ct16_texels, 0xFF, {}, 0, texa, ct16_expected},
      {"PSMT8 + PSMCT32 CLUT", kPsmT8, indices8, kPsmCt32, clut32_bytes, 0, texa, expected8},
      {"PSMT8 + PSMCT16 CLUT", kPsmT8, indices8, kPsmCt16, clut16_bytes, 0, texa, expected16},
      {"PSMT4 + PSMCT32 CLUT at CSA 3", kPsmT4, indices4, kPsmCt32, clut4, 3, texa, expected4},
      {"PSMT8H", kPsmT8H, t8h_texels, kPsmCt16, clut16_bytes, 0, texa, t8h_expected},
      {"PSMT4HL", kPsmT4HL, ct32_texels, kPsmCt32, clut4, 0, texa, t4hl_expected},
      {"PSMT4HH", kPsmT4HH, ct32_texels, kPsmCt32, clut4, 0, texa, t4hh_expected},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t texel_psm = (c.psm == kPsmT8H || c.psm == kPsmT4HL || c.psm == kPsmT4HH) ? kPsmCt32 : c.psm;
    Upload(0x400, 2, texel_psm, 0, 0, 8, 2, c.texels);
    uint32_t cld = 0;
    if (c.clut_psm != 0xFF) {
      const bool eight = c.psm == kPsmT8 || c.psm == kPsmT8H;
      Upload(0x600, 1, c.clut_psm, 0, 0, eight ? 16 : 8, eight ? 16 : 2, c.clut);
      cld = 1;
    }
    const uint64_t tex0 = test::GsTex0(0x400, 2, c.psm, 3, 3, 1, 0, 0x600, c.clut_psm == 0xFF ? 0 : c.clut_psm, 0,
                                       c.csa, cld);
    const DrawRecord draw = DrawSprite(tex0, 0, 0, 7, 1, c.texa);
    ASSERT_TRUE(draw.texture);
    const DecodedTexture& t = *draw.texture;
    EXPECT_EQ(t.range_width, 8);
    EXPECT_EQ(t.range_height, 2u);
    EXPECT_EQ(t.texture_width, 8u);
    EXPECT_EQ(t.psm, c.psm);
    EXPECT_EQ(t.pixels, c.expected);
    EXPECT_EQ(t.texa, 0x40u | 0x8000u | 0x7Fu << 16);
  }
}


// Fills the 16 x 16 PSMCT32 CLUT at block `cbp` with base + pixel index.
void FillClut(GsState& gs, uint32_t cbp, uint32_t base) {
  for (uint32_t p = 0; p < 256; ++p) gs.LocalMemory().WritePixel(kPsmCt32, cbp, 1, p % 16, p / 16, base + p);
}

TEST_F(GsTextureTest, ClutLoadsFollowTheLoadControl) {
  FillClut(gs_, 0x600, 0x1000);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x600, 0, 0, 0, /*cld=*/2));
  EXPECT_EQ(gs_.Cbp0(), 0x600u);
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x1001u);
  EXPECT_EQ(gs_.ClutBuffer()[8], 0x1010u);  // entry 8 is pixel 16

  // CLD 4 with CBP equal to CBP0: no load, though memory changed.
  FillClut(gs_, 0x600, 0x2000);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x600, 0, 0, 0, 4));
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x1001u);
  // CLD 0 never loads; CLD 1 always does.
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x600, 0, 0, 0, 0));
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x1001u);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x600, 0, 0, 0, 1));
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x2001u);
  // CLD 5 loads when CBP differs from CBP1, and sets it.
  FillClut(gs_, 0x640, 0x3000);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x640, 0, 0, 0, 5));
  EXPECT_EQ(gs_.Cbp1(), 0x640u);
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x3001u);

  // Non-paletted textures and CSM2 load nothing.
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmCt32, 4, 4, 1, 0, 0x600, 0, 0, 0, 1));
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x600, 0, /*csm=*/1, 0, 1));
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x3001u);

  // A 4-bit PSMCT32 CLUT at CSA 3 fills entries 48-63 from an 8 x 2 block.
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT4, 4, 4, 1, 0, 0x600, 0, 0, 3, 1));
  EXPECT_EQ(gs_.ClutBuffer()[48], 0x2000u);
  EXPECT_EQ(gs_.ClutBuffer()[48 + 9], 0x2000u + 16 + 1);  // (1, 1) of the 16-wide fill
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x3001u);
}

TEST_F(GsTextureTest, ClutsInsideGpuDrawnFrameBuffers) {
  GifBuilder draw;
  draw.SetRegisters({{kRegFrame1, test::GsFrame(0x30, 1, kPsmCt32)},
                     {kRegScissor1, test::GsScissor(0, 63, 0, 31)},
                     {kRegPrim, test::GsPrim(3)},
                     {kRegXyz2, 0},
                     {kRegXyz2, 0},
                     {kRegXyz2, 0}});
  Feed(draw);
  DrawList drawn;
  gs_.TakeDraws(drawn);
  // An 8-bit PSMCT32 CLUT there is taken from the GPU: identity entries and
  // the base handed to PSMT8 draws.
  FillClut(gs_, 0x600, 0x5000);
  const DrawRecord t8 = DrawSprite(test::GsTex0(0x400, 2, kPsmT8, 3, 3, 1, 0, 0x600, 0, 0, 0, 1), 0, 0, 7, 7);
  EXPECT_EQ(gs_.ClutFromGpuBase(), 0x600);
  EXPECT_EQ(t8.clut_from_gpu_base, 0x600);
  EXPECT_EQ(gs_.ClutBuffer()[77], 77u);
  // A 16-bit CLUT there is read from memory, stale, and counted.
  const uint64_t stale = gs_.StaleReads();
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0x400, 2, kPsmT8, 3, 3, 1, 0, 0x600, kPsmCt16, 0, 0, 1));
  EXPECT_EQ(gs_.ClutFromGpuBase(), -1);
  EXPECT_EQ(gs_.StaleReads(), stale + 1);
  EXPECT_EQ(gs_.ClutBuffer()[1], 0x5001u & 0xFFFF);
  // Once an upload has overwritten the target, the CLUT comes from memory.
  Upload(0x600, 1, kPsmCt32, 0, 0, 16, 16, std::vector<uint8_t>(1024, 0x09));
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0x400, 2, kPsmT8, 3, 3, 1, 0, 0x600, 0, 0, 0, 1));
  EXPECT_EQ(gs_.ClutFromGpuBase(), -1);
  EXPECT_EQ(gs_.ClutBuffer()[77], 0x09090909u);
}

TEST_F(GsTextureTest, PalettesAreSharedWhileUnchangedAndCachedAcrossLoads) {
  FillClut(gs_, 0x600, 0xFF000000u);
  FillClut(gs_, 0x640, 0xFE000000u);
  const uint64_t first = test::GsTex0(0x400, 2, kPsmT8, 3, 3, 1, 0, 0x600, 0, 0, 0, 1);
  const uint64_t second = test::GsTex0(0x400, 2, kPsmT8, 3, 3, 1, 0, 0x640, 0, 0, 0, 1);
  gs_.WriteRegister(kRegTex0_1, first);
  DrawRecord d;
  d.tex0 = first;
  const auto a = gs_.DecodePalette(d);
  EXPECT_EQ(gs_.DecodePalette(d), a);  // the same object while unchanged
  gs_.WriteRegister(kRegTex0_1, second);
  d.tex0 = second;
  const auto b = gs_.DecodePalette(d);
  EXPECT_NE(b, a);
  EXPECT_EQ((*b)[3], 0xFE000003u);
  // Back to the first CLUT: found in the palette cache, same colours.
  gs_.WriteRegister(kRegTex0_1, first);
  d.tex0 = first;
  EXPECT_EQ(*gs_.DecodePalette(d), *a);
}

// The same TEX0 over the same texels, decoded again after the CLUT or TEXA
// changed: the decode must follow the new colours, in CPU and GPU decode, and
// going back to the first CLUT or TEXA finds the first decode again.
struct RedecodeCase {
  const char* name;
  uint32_t psm;
  std::vector<uint8_t> texels;  // 8 x 2 at block 0x400; CT32 words for the H formats
  uint32_t clut_psm;            // 0xFF: no CLUT
  std::vector<uint8_t> clut_a, clut_b;  // uploaded at block 0x600, 16 x 16 (8-bit) or 8 x 2
  uint32_t csa;
  uint64_t texa_a, texa_b;
  std::vector<uint32_t> expected_a, expected_b;
};

TEST_F(GsTextureTest, TheSameTex0FollowsANewClutOrTexaOverUnchangedTexels) {
  // Colour of a 16-bit value under a TEXA, as the GS expands it.
  auto e16 = [](uint32_t v, uint64_t texa) {
    const uint32_t ta0 = texa & 0xFF, ta1 = (texa >> 32) & 0xFF;
    const bool aem = (texa >> 15) & 1;
    const uint32_t alpha = (v & 0x8000) ? ta1 : (aem && (v & 0x7FFF) == 0) ? 0 : ta0;
    return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) | alpha << 24;
  };
  const uint64_t texa_a = test::GsTexa(0x10, 0, 0x20);
  const uint64_t texa_b = test::GsTexa(0x30, 1, 0x40);

  // Indices 0-7 then 7-0: CLUT pixels 0-7 hold entries 0-7 in both CLUT shapes.
  const std::vector<uint8_t> indices8 = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  std::vector<uint8_t> indices4;
  for (uint32_t i = 0; i < 8; ++i) indices4.push_back(static_cast<uint8_t>((2 * i) | (2 * i + 1) << 4));
  auto index8 = [&](uint32_t k) { return uint32_t{indices8[k]}; };
  auto index4 = [](uint32_t k) { return k; };

  // CLUT images: 32-bit entries base + pixel, or the 16-bit values given.
  auto clut32 = [](uint32_t pixels, uint32_t base) {
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < pixels; ++p)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>((base + p) >> (8 * b)));
    return out;
  };
  auto clut16 = [](uint32_t pixels, auto value) {
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < pixels; ++p) {
      const uint16_t v = static_cast<uint16_t>(value(p));
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
  };
  auto red16 = [](uint32_t p) { return 0x8000u | (p & 0x1F); };  // alpha TA1
  auto green16 = [](uint32_t p) { return (p & 0x1F) << 5; };      // alpha TA0, or 0 for p 0 with AEM

  auto colours = [](auto colour_of_texel) {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < 16; ++k) out.push_back(colour_of_texel(k));
    return out;
  };

  // Texels for the formats that take the index from the top of a word.
  std::vector<uint8_t> t8h_texels, t4hh_texels;
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t b : {0x11u, 0x22u, 0x33u, index8(k)}) t8h_texels.push_back(static_cast<uint8_t>(b));
    for (uint32_t b : {0x44u, 0x55u, 0x66u, (k << 4) | 0x9u}) t4hh_texels.push_back(static_cast<uint8_t>(b));
  }
  const std::vector<uint8_t> ct16_texels = Halves({0x0000, 0x8000, 0x001F, 0x83E0, 0x7C00, 0xFFFF, 0x0001, 0x8001,
                                                   0x0000, 0x8000, 0x1234, 0x9234, 0, 0, 0, 0});
  const std::vector<uint16_t> ct16_values = {0x0000, 0x8000, 0x001F, 0x83E0, 0x7C00, 0xFFFF, 0x0001, 0x8001,
                                             0x0000, 0x8000, 0x1234, 0x9234, 0,      0,      0,      0};
  // 24-bit texels (three bytes each in the upload): black for every third,
  // else (k, 0, 0x80).
  auto rgb24 = [](uint32_t k) { return k % 3 == 0 ? 0u : (k | 0x800000u); };
  std::vector<uint8_t> ct24_texels;
  for (uint32_t k = 0; k < 16; ++k)
    for (int b = 0; b < 3; ++b) ct24_texels.push_back(static_cast<uint8_t>(rgb24(k) >> (8 * b)));
  auto e24 = [](uint32_t rgb, uint64_t texa) {
    const bool aem = (texa >> 15) & 1;
    return rgb | ((aem && rgb == 0) ? 0u : static_cast<uint32_t>(texa & 0xFF) << 24);
  };

  const RedecodeCase cases[] = {
      {"PSMT8, new PSMCT32 CLUT", kPsmT8, indices8, kPsmCt32, clut32(256, 0xA0000000u), clut32(256, 0xB0000000u), 0,
       texa_a, texa_a, colours([&](uint32_t k) { return 0xA0000000u + index8(k); }),
       colours([&](uint32_t k) { return 0xB0000000u + index8(k); })},
      {"PSMT8, new PSMCT16 CLUT", kPsmT8, indices8, kPsmCt16, clut16(256, red16), clut16(256, green16), 0, texa_a,
       texa_a, colours([&](uint32_t k) { return e16(red16(index8(k)), texa_a); }),
       colours([&](uint32_t k) { return e16(green16(index8(k)), texa_a); })},
      {"PSMT4, new PSMCT32 CLUT at CSA 2", kPsmT4, indices4, kPsmCt32, clut32(16, 0xA0000000u),
       clut32(16, 0xB0000000u), 2, texa_a, texa_a, colours([&](uint32_t k) { return 0xA0000000u + index4(k); }),
       colours([&](uint32_t k) { return 0xB0000000u + index4(k); })},
      {"PSMT4, new PSMCT16 CLUT at CSA 17", kPsmT4, indices4, kPsmCt16, clut16(16, red16), clut16(16, green16), 17,
       texa_a, texa_a, colours([&](uint32_t k) { return e16(red16(index4(k)), texa_a); }),
       colours([&](uint32_t k) { return e16(green16(index4(k)), texa_a); })},
      {"PSMT8H, new PSMCT32 CLUT", kPsmT8H, t8h_texels, kPsmCt32, clut32(256, 0xA0000000u), clut32(256, 0xB0000000u),
       0, texa_a, texa_a, colours([&](uint32_t k) { return 0xA0000000u + index8(k); }),
       colours([&](uint32_t k) { return 0xB0000000u + index8(k); })},
      {"PSMT4HH, new PSMCT32 CLUT", kPsmT4HH, t4hh_texels, kPsmCt32, clut32(16, 0xA0000000u),
       clut32(16, 0xB0000000u), 0, texa_a, texa_a, colours([&](uint32_t k) { return 0xA0000000u + k; }),
       colours([&](uint32_t k) { return 0xB0000000u + k; })},
      {"PSMT8 with a PSMCT16 CLUT, new TEXA", kPsmT8, indices8, kPsmCt16, clut16(256, green16), clut16(256, green16), 0,
       texa_a, texa_b, colours([&](uint32_t k) { return e16(green16(index8(k)), texa_a); }),
       colours([&](uint32_t k) { return e16(green16(index8(k)), texa_b); })},
      {"PSMT4 with a PSMCT16 CLUT, new TEXA", kPsmT4, indices4, kPsmCt16, clut16(16, red16), clut16(16, red16), 5,
       texa_a, texa_b, colours([&](uint32_t k) { return e16(red16(index4(k)), texa_a); }),
       colours([&](uint32_t k) { return e16(red16(index4(k)), texa_b); })},
      {"PSMCT16, new TEXA", kPsmCt16, ct16_texels, 0xFF, {}, {}, 0, texa_a, texa_b,
       colours([&](uint32_t k) { return e16(ct16_values[k], texa_a); }),
       colours([&](uint32_t k) { return e16(ct16_values[k], texa_b); })},
      {"PSMCT16S, new TEXA", kPsmCt16S, ct16_texels, 0xFF, {}, {}, 0, texa_a, texa_b,
       colours([&](uint32_t k) { return e16(ct16_values[k], texa_a); }),
       colours([&](uint32_t k) { return e16(ct16_values[k], texa_b); })},
      {"PSMCT24, new TEXA", kPsmCt24, ct24_texels, 0xFF, {}, {}, 0, texa_a, texa_b,
       colours([&](uint32_t k) { return e24(rgb24(k), texa_a); }),
       colours([&](uint32_t k) { return e24(rgb24(k), texa_b); })},
  };
  for (int mode : {0, 1}) {
    for (const RedecodeCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (mode == 0 ? ", CPU decode" : ", GPU decode"));
      GsState gs;
      gs.SetTextureDecodeMode(mode);
      const bool top = c.psm == kPsmT8H || c.psm == kPsmT4HH;
      Upload(gs, 0x400, 2, top ? kPsmCt32 : c.psm, 0, 0, 8, 2, c.texels);
      const bool eight = c.psm == kPsmT8 || c.psm == kPsmT8H;
      const bool paletted = c.clut_psm != 0xFF;
      const uint64_t tex0 = test::GsTex0(0x400, 2, c.psm, 3, 3, 1, 0, 0x600, paletted ? c.clut_psm : 0, 0, c.csa,
                                         paletted ? 1 : 0);
      bool requested = false;  // whether the last decode went to the GPU as a request
      auto decode = [&](const std::vector<uint8_t>& clut, uint64_t texa) -> std::shared_ptr<const DecodedTexture> {
        if (paletted) Upload(gs, 0x600, 1, c.clut_psm, 0, 0, eight ? 16 : 8, eight ? 16 : 2, clut);
        const DrawRecord draw = DrawSprite(gs, tex0, 0, 0, 7, 1, texa);
        const std::vector<MemoryUpdate> updates = gs.TakeMemoryUpdates();
        requested = std::any_of(updates.begin(), updates.end(),
                                [&](const MemoryUpdate& u) { return u.texture && u.texture == draw.texture; });
        return draw.texture;
      };
      // CPU decode: the pixels. GPU decode: what the texels give with the
      // palette and TEXA the texture carries to the GPU.
      auto colours_of = [&](const DecodedTexture& t) {
        if (mode == 0) return t.pixels;
        const uint64_t texa = (t.texa & 0x80FFu) | static_cast<uint64_t>((t.texa >> 16) & 0xFF) << 32;
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < 16; ++k) {
          const uint32_t raw = gs.LocalMemory().ReadPixel(c.psm, 0x400, 2, k % 8, k / 8);
          if (paletted) out.push_back(t.palette ? (*t.palette)[raw] : 0xDEADBEEFu);
          else out.push_back(c.psm == kPsmCt24 ? e24(raw, texa) : e16(raw, texa));
        }
        return out;
      };
      const auto first = decode(c.clut_a, c.texa_a);
      ASSERT_TRUE(first);
      EXPECT_EQ(requested, mode == 1);
      EXPECT_EQ(colours_of(*first), c.expected_a);
      const auto second = decode(c.clut_b, c.texa_b);
      ASSERT_TRUE(second);
      EXPECT_NE(second, first);
      EXPECT_EQ(requested, mode == 1);
      EXPECT_EQ(colours_of(*second), c.expected_b);
      EXPECT_EQ(colours_of(*first), c.expected_a) << "a texture handed out never changes";
      // Back to the first CLUT and TEXA: the first decode, still valid.
      EXPECT_EQ(decode(c.clut_a, c.texa_a), first);
      EXPECT_FALSE(requested);
    }
  }
}

TEST_F(GsTextureTest, ClutAtTheEndOfMemoryWrapsToItsStart) {
  gs_.LocalMemory().WritePixel(kPsmCt32, 0, 1, 0, 0, 0xCAFE);
  gs_.LocalMemory().WritePixel(kPsmCt32, 0x3FFF, 1, 1, 0, 0xBEEF);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x3FFF, 0, 0, 0, 1));
  EXPECT_EQ(gs_.ClutBuffer()[1], 0xBEEFu);
  EXPECT_EQ(gs_.ClutBuffer()[16], 0xCAFEu);  // pixel (8, 0): block 0x4000 wraps to block 0
  // Not cached: a change of the wrapped bytes is seen by the next load.
  gs_.LocalMemory().WritePixel(kPsmCt32, 0, 1, 0, 0, 0xF00D);
  gs_.WriteRegister(kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 4, 4, 1, 0, 0x3FFF, 0, 0, 0, 1));
  EXPECT_EQ(gs_.ClutBuffer()[16], 0xF00Du);
}

std::vector<uint8_t> Gradient(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < w * h; ++i)
    for (uint32_t b = 0; b < 4; ++b) data.push_back(static_cast<uint8_t>(i * 3 + b * 50 + seed));
  return data;
}

TEST_F(GsTextureTest, CachedTexturesStayValidOnlyWhileTheirBlocksDo) {
  const uint64_t tex0 = test::GsTex0(0x400, 1, kPsmCt32, 6, 6, 1, 0);
  Upload(0x400, 1, kPsmCt32, 0, 0, 64, 64, Gradient(64, 64, 0));
  const DrawRecord first = DrawSprite(tex0, 0, 0, 63, 63);
  ASSERT_TRUE(first.texture);
  EXPECT_EQ(first.texture->pixels.size(), 64u * 64);

  // Re-uploading identical data, and writing elsewhere, keep the texture.
  Upload(0x400, 1, kPsmCt32, 0, 0, 64, 64, Gradient(64, 64, 0));
  Upload(0x800, 1, kPsmCt32, 0, 0, 8, 8, Gradient(8, 8, 9));
  EXPECT_EQ(DrawSprite(tex0, 0, 0, 63, 63).texture, first.texture);

  // A transfer into one of its 64 blocks: a new texture, partly re-decoded,
  // equal to what a fresh decode of the same memory gives.
  const std::vector<uint8_t> patch(8 * 8 * 4, 0xEE);
  Upload(0x400, 1, kPsmCt32, 16, 24, 8, 8, patch);
  const DrawRecord second = DrawSprite(tex0, 0, 0, 63, 63);
  ASSERT_TRUE(second.texture);
  EXPECT_NE(second.texture, first.texture);
  EXPECT_NE(second.texture->id, first.texture->id);
  EXPECT_EQ(second.texture->pixels[25 * 64 + 17], 0xEEEEEEEEu);
  const std::vector<uint8_t> g = Gradient(64, 64, 0);
  const std::size_t k = 25 * 64 + 17;
  EXPECT_EQ(first.texture->pixels[k],  // the handed-out texture is never changed
            g[4 * k] | g[4 * k + 1] << 8 | g[4 * k + 2] << 16 | static_cast<uint32_t>(g[4 * k + 3]) << 24);
  GsState fresh;
  GifBuilder b;
  b.Upload(0x400, 1, kPsmCt32, 0, 0, 64, 64, Gradient(64, 64, 0)).Upload(0x400, 1, kPsmCt32, 16, 24, 8, 8, patch);
  fresh.ProcessGifPackets(b.bytes().data(), b.size());
  DrawRecord reference = second;
  reference.kind = kDrawTriangles;  // the whole texture, as the sprite read it
  reference.texture.reset();
  EXPECT_EQ(fresh.DecodeTexture(reference, nullptr, 0)->pixels.size(), 64u * 64);
  EXPECT_EQ(fresh.DecodeTexture(reference, nullptr, 0)->pixels, second.texture->pixels);

  // Another texel range of the same texture is its own entry.
  const DrawRecord part = DrawSprite(tex0, 8, 8, 15, 15);
  ASSERT_TRUE(part.texture);
  EXPECT_EQ(part.texture->left, 8);
  EXPECT_EQ(part.texture->range_width, 8);
  EXPECT_EQ(part.texture->pixels[0], second.texture->pixels[8 * 64 + 8]);
  EXPECT_EQ(gs_.TextureCacheBytes(), (64u * 64 + 8 * 8) * 4);
}

TEST_F(GsTextureTest, TheTextureCacheIsEmptiedBeyond4096Entries) {
  GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0x180, 4, kPsmCt32)}, {kRegPrim, test::GsPrim(3, 0, 1, 1)}});
  for (uint32_t i = 0; i <= 4096; ++i) {
    b.SetRegisters({{kRegTex0_1, test::GsTex0(i, 1, kPsmCt32, 0, 0, 1, 0)},
                    {kRegXyz2, 0},
                    {kRegXyz2, 0},
                    {kRegXyz2, 0}});
  }
  Feed(b);
  DrawList list;
  gs_.TakeDraws(list);
  EXPECT_EQ(list.draws.size(), 4097u);
  EXPECT_EQ(gs_.TextureCacheEntries(), 4097u);
  EXPECT_EQ(gs_.TextureCacheBytes(), 4097u * 4);
  DrawSprite(test::GsTex0(0x2000, 1, kPsmCt32, 0, 0, 1, 0), 0, 0, 0, 0);
  EXPECT_EQ(gs_.TextureCacheEntries(), 1u);
  EXPECT_EQ(gs_.TextureCacheBytes(), 4u);
}

TEST_F(GsTextureTest, TheTextureCacheIsEmptiedBeyond256MiBOfPixels) {
  // GPU decode keeps no pixels, but the cache counts the textures' sizes all
  // the same: 64 textures of 1024 x 1024 are exactly 256 MiB.
  gs_.SetTextureDecodeMode(1);
  auto decode = [&](uint32_t tbp) {
    GifBuilder b;
    b.SetRegisters({{kRegFrame1, test::GsFrame(0x180, 4, kPsmCt32)},
                    {kRegPrim, test::GsPrim(3, 0, 1, 1)},
                    {kRegTex0_1, test::GsTex0(tbp, 16, kPsmCt32, 10, 10, 1, 0)},
                    {kRegXyz2, 0},
                    {kRegXyz2, 0},
                    {kRegXyz2, 0}});
    Feed(b);
    DrawList list;
    gs_.TakeDraws(list);
    gs_.TakeMemoryUpdates();
  };
  constexpr uint64_t kTexture = 1024 * 1024 * 4;
  for (uint32_t i = 0; i < 65; ++i) decode(i + 1);
  EXPECT_EQ(gs_.TextureCacheEntries(), 65u);
  EXPECT_EQ(gs_.TextureCacheBytes(), 65 * kTexture);
  decode(100);
  EXPECT_EQ(gs_.TextureCacheEntries(), 1u);
  EXPECT_EQ(gs_.TextureCacheBytes(), kTexture);
}

TEST_F(GsTextureTest, LargestTexturesAreClampedTo1024AndStayInsideMemory) {
  GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0x180, 4, kPsmCt32)},
                  {kRegPrim, test::GsPrim(3, 0, 1, 1)},
                  {kRegTex0_1, test::GsTex0(0x3FF0, 63, kPsmCt32, 15, 11, 1, 0)},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0}});
  Feed(b);
  DrawList list;
  gs_.TakeDraws(list);
  ASSERT_EQ(list.draws.size(), 1u);
  ASSERT_TRUE(list.draws[0].texture);
  EXPECT_EQ(list.draws[0].texture->texture_width, 1024u);
  EXPECT_EQ(list.draws[0].texture->texture_height, 1024u);
  EXPECT_EQ(list.draws[0].texture->pixels.size(), 1024u * 1024);
}

TEST_F(GsTextureTest, GpuDecodeHandsOverDirtyBlocksBeforeTheRequest) {
  gs_.SetTextureDecodeMode(1);
  Upload(0x400, 1, kPsmCt32, 0, 0, 16, 8, Gradient(16, 8, 1));  // blocks 0x400 and 0x401
  Upload(0x10, 1, kPsmCt32, 0, 0, 8, 8, Gradient(8, 8, 2));     // block 0x10
  const DrawRecord draw = DrawSprite(test::GsTex0(0x400, 1, kPsmCt32, 4, 3, 1, 0), 0, 0, 15, 7);
  ASSERT_TRUE(draw.texture);
  EXPECT_TRUE(draw.texture->pixels.empty());
  std::vector<MemoryUpdate> updates = gs_.TakeMemoryUpdates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].blocks, (std::vector<uint32_t>{0x10, 0x400, 0x401}));
  ASSERT_EQ(updates[0].bytes.size(), 3u * 256);
  EXPECT_EQ(std::memcmp(updates[0].bytes.data() + 256, gs_.LocalMemory().Bytes() + 0x400 * 256, 256), 0);
  EXPECT_EQ(updates[1].texture, draw.texture);
  EXPECT_TRUE(gs_.TakeMemoryUpdates().empty());
  // A texture whose blocks are clean sends only the request.
  Upload(0x20, 1, kPsmCt32, 0, 0, 8, 8, Gradient(8, 8, 3));
  DrawSprite(test::GsTex0(0x400, 1, kPsmCt32, 4, 3, 1, 0), 0, 0, 7, 7);
  updates = gs_.TakeMemoryUpdates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0].texture);
}

TEST_F(GsTextureTest, MipLevelsArePlacedRightOfLevelZeroAndStackedDownwards) {
  // 32 x 32 level 0; MTBA places level 1 after it, level 2 after level 1.
  Upload(0x400, 1, kPsmCt32, 0, 0, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 0x11));
  Upload(0x400 + 16, 1, kPsmCt32, 0, 0, 16, 16, std::vector<uint8_t>(16 * 16 * 4, 0x22));
  Upload(0x400 + 20, 1, kPsmCt32, 0, 0, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x33));
  const uint64_t tex1 = 2u << 2 | 3u << 6 | 1u << 9;  // MXL 2, MMIN nearest-mipmap, MTBA
  GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0x180, 4, kPsmCt32)},
                  {kRegPrim, test::GsPrim(3, 0, 1, 1)},
                  {kRegTex1_1, tex1},
                  {kRegTex0_1, test::GsTex0(0x400, 1, kPsmCt32, 5, 5, 1, 0)},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0}});
  Feed(b);
  DrawList list;
  gs_.TakeDraws(list);
  ASSERT_EQ(list.draws.size(), 1u);
  const DecodedTexture& t = *list.draws[0].texture;
  EXPECT_EQ(t.mip_levels, 2u);
  EXPECT_EQ(t.buffer_width, 32u + 16);
  EXPECT_EQ(t.buffer_height, 32u);
  ASSERT_EQ(t.sources.size(), 3u);
  EXPECT_EQ(t.sources[1].tbp, 0x400u + 16);
  EXPECT_EQ(t.sources[2].tbp, 0x400u + 20);
  EXPECT_EQ(t.sources[2].dest_y, 16u);
  EXPECT_EQ(t.pixels[5 * 48 + 5], 0x11111111u);
  EXPECT_EQ(t.pixels[5 * 48 + 32 + 5], 0x22222222u);
  EXPECT_EQ(t.pixels[20 * 48 + 32 + 5], 0x33333333u);
  EXPECT_EQ(t.pixels[30 * 48 + 32 + 5], 0u);  // below level 2: unused
}

// Every decoded format against a pixel-by-pixel reference over random local
// memory, through the whole decode: texel ranges of odd sizes at odd places
// (partial blocks around whole ones), buffers of odd and narrow widths, the
// wrap at the end of memory, mip levels, and the paletted formats with each
// CLUT format. Each texture is decoded four times, its texels changed in
// between: afresh; its last block changed while the first decode is still
// held; a block changed, then a pixel of every block, each after every
// earlier decode was let go (the cache then reuses the stale decode's
// pixels).
struct ReferenceCase {
  const char* name;
  uint32_t psm, tbp, tbw, tw, th;
  uint32_t cpsm, csa;                   // paletted formats
  uint32_t minu, maxu, minv, maxv;      // REGION_CLAMP texel range; maxu 0: the whole texture
  uint32_t mip_tbw = 0;                 // non-zero: levels 1 and 2 at 0x2000 and 0x2400, this wide
};

// A 16-bit colour under TEXA (TA0 bits 0-7, AEM bit 15, TA1 bits 32-39).
uint32_t Colour16(uint32_t v, uint64_t texa) {
  const uint32_t ta0 = texa & 0xFF, ta1 = (texa >> 32) & 0xFF;
  const bool aem = (texa >> 15) & 1;
  const uint32_t alpha = (v & 0x8000) ? ta1 : (aem && (v & 0x7FFF) == 0) ? 0 : ta0;
  return ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19) | alpha << 24;
}

TEST(GsTextureReference, DecodesMatchPixelReadsThroughTheClutOverRandomMemory) {
  const uint64_t texa = test::GsTexa(0x40, 1, 0x7F);
  const uint32_t cbp = 0x3000;
  const ReferenceCase cases[] = {
      {"PSMT8, PSMCT32 CLUT, whole 256 x 256", kPsmT8, 0x200, 4, 8, 8, kPsmCt32, 0, 0, 0, 0, 0},
      {"PSMT8, PSMCT16 CLUT, odd range, TBW 3", kPsmT8, 0x140, 3, 8, 7, kPsmCt16, 0, 5, 190, 3, 100},
      {"PSMT8, PSMCT16S CLUT, odd range", kPsmT8, 0x60, 2, 7, 6, kPsmCt16S, 0, 9, 120, 1, 62},
      {"PSMT8, narrow buffer (TBW 1)", kPsmT8, 0x400, 1, 6, 6, kPsmCt32, 0, 0, 0, 0, 0},
      {"PSMT8 past the end of memory", kPsmT8, 0x3FC0, 2, 7, 7, kPsmCt32, 0, 3, 126, 17, 127},
      {"PSMT8 with two mip levels", kPsmT8, 0x800, 2, 7, 7, kPsmCt16, 0, 0, 0, 0, 0, 2},
      {"PSMT4, PSMCT32 CLUT at CSA 3, odd range", kPsmT4, 0x300, 4, 8, 7, kPsmCt32, 3, 7, 250, 0, 127},
      {"PSMT4, PSMCT16 CLUT at CSA 17", kPsmT4, 0x500, 2, 7, 7, kPsmCt16, 17, 0, 0, 0, 0},
      {"PSMT4 with two mip levels", kPsmT4, 0x900, 4, 8, 7, kPsmCt32, 5, 0, 0, 0, 0, 4},
      {"PSMCT32, TBW 5, odd range", kPsmCt32, 0x100, 5, 8, 6, 0, 0, 1, 254, 5, 60},
      {"PSMCT24", kPsmCt24, 0x700, 2, 7, 6, 0, 0, 0, 0, 0, 0},
      {"PSMCT16, odd range", kPsmCt16, 0x580, 2, 7, 7, 0, 0, 2, 99, 6, 126},
      {"PSMCT16S", kPsmCt16S, 0x600, 2, 7, 7, 0, 0, 0, 0, 0, 0},
      {"PSMT8H, PSMCT32 CLUT", kPsmT8H, 0x1000, 2, 7, 6, kPsmCt32, 0, 11, 100, 0, 50},
      {"PSMT4HL, PSMCT16 CLUT", kPsmT4HL, 0x1000, 2, 7, 6, kPsmCt16, 2, 0, 0, 0, 0},
      {"PSMT4HH, PSMCT32 CLUT", kPsmT4HH, 0x1000, 2, 7, 6, kPsmCt32, 1, 0, 127, 7, 22},
  };
  std::mt19937 rng(17);
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    GsState gs;
    GsLocalMemory& mem = gs.LocalMemory();
    for (uint32_t block = 0; block < kGsBlockCount; ++block)
      for (uint32_t i = 0; i < 64; ++i) mem.WritePixel(kPsmCt32, block, 1, i % 8, i / 8, rng());
    const bool eight = c.psm == kPsmT8 || c.psm == kPsmT8H;
    const bool four = c.psm == kPsmT4 || c.psm == kPsmT4HL || c.psm == kPsmT4HH;
    gs.SetTextureDecodeMode(0);
    gs.WriteRegister(kRegTex0_1, test::GsTex0(c.tbp, c.tbw, c.psm, c.tw, c.th, 1, 0, cbp, c.cpsm, 0, c.csa, 1));
    DrawRecord draw;
    draw.kind = kDrawTriangles;
    draw.tme = 1;
    draw.tex0 = gs.Register(kRegTex0_1);
    draw.texa = texa;
    if (c.maxu != 0)
      draw.clamp = 2 | 2 << 2 | uint64_t{c.minu} << 4 | uint64_t{c.maxu} << 14 | uint64_t{c.minv} << 24 |
                   uint64_t{c.maxv} << 34;
    if (c.mip_tbw != 0) {
      draw.tex1 = 2 << 2 | 3 << 6;  // MXL 2, nearest mipmap filtering
      draw.miptbp1 = 0x2000 | uint64_t{c.mip_tbw} << 14 | uint64_t{0x2400} << 20 | uint64_t{c.mip_tbw} << 34;
    }
    const uint32_t width = 1u << c.tw, height = 1u << c.th;
    const uint32_t left = c.minu, top = c.minv;
    const uint32_t w = c.maxu != 0 ? std::min(width, c.maxu + 1) - c.minu : width;
    const uint32_t h = c.maxu != 0 ? std::min(height, c.maxv + 1) - c.minv : height;

    // The palette entry of an index: the CLUT pixel the GS keeps it at.
    auto entry = [&](uint32_t index) {
      uint32_t raw;
      if (eight) {
        const uint32_t pixel = (index & ~0x18u) | (index & 0x08) << 1 | (index & 0x10) >> 1;
        raw = mem.ReadPixel(c.cpsm, cbp, 1, pixel % 16, pixel / 16);
      } else {
        raw = mem.ReadPixel(c.cpsm, cbp, 1, index % 8, index / 8);
      }
      return c.cpsm == kPsmCt32 ? raw : Colour16(raw, texa);
    };
    auto colour = [&](uint32_t raw) {
      if (eight || four) return entry(raw);
      if (c.psm == kPsmCt24) return raw | (((texa >> 15) & 1) && raw == 0 ? 0u : 0x40u << 24);
      if (c.psm == kPsmCt16 || c.psm == kPsmCt16S) return Colour16(raw, texa);
      return raw;
    };
    struct Level {
      uint32_t tbp, tbw, x, y, w, h, dest_x, dest_y;
    };
    std::vector<Level> levels = {{c.tbp, c.tbw, left, top, w, h, 0, 0}};
    if (c.mip_tbw != 0) {
      levels.push_back({0x2000, c.mip_tbw, 0, 0, width / 2, height / 2, w, 0});
      levels.push_back({0x2400, c.mip_tbw, 0, 0, width / 4, height / 4, w, height / 2});
    }
    auto check = [&](const DecodedTexture& t) {
      ASSERT_EQ(t.sources.size(), levels.size());
      for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& l = levels[i];
        const TextureSourceRect& s = t.sources[i];
        ASSERT_EQ(std::vector<uint32_t>({s.tbp, s.tbw, s.x, s.y, s.w, s.h, s.dest_x, s.dest_y}),
                  std::vector<uint32_t>({l.tbp, l.tbw, l.x, l.y, l.w, l.h, l.dest_x, l.dest_y}));
      }
      const uint32_t buffer_width = w + (c.mip_tbw != 0 ? width / 2 : 0);
      const uint32_t buffer_height = std::max(h, c.mip_tbw != 0 ? height / 2 + height / 4 : 0);
      ASSERT_EQ(t.buffer_width, buffer_width);
      ASSERT_EQ(t.buffer_height, buffer_height);
      std::vector<uint32_t> expected(std::size_t{buffer_width} * buffer_height, 0);  // unused parts zero
      for (const Level& l : levels)
        for (uint32_t j = 0; j < l.h; ++j)
          for (uint32_t i = 0; i < l.w; ++i)
            expected[std::size_t{l.dest_y + j} * buffer_width + l.dest_x + i] =
                colour(mem.ReadPixel(c.psm, l.tbp, l.tbw, l.x + i, l.y + j));
      ASSERT_EQ(t.pixels.size(), expected.size());
      const std::size_t k = static_cast<std::size_t>(
          std::mismatch(t.pixels.begin(), t.pixels.end(), expected.begin()).first - t.pixels.begin());
      ASSERT_EQ(k, expected.size()) << "first wrong pixel (" << k % buffer_width << ", " << k / buffer_width
                                    << "): " << std::hex << t.pixels[k] << " instead of " << expected[k];
    };
    // Texels of level 0 changed: the last pixel of the range or one anywhere
    // (a decode of that block alone), or one pixel of every block.
    const uint32_t block_w = PsmBlockWidth(c.psm), block_h = PsmBlockHeight(c.psm);
    auto flip = [&](uint32_t x, uint32_t y) {
      mem.WritePixel(c.psm, c.tbp, c.tbw, x, y, ~mem.ReadPixel(c.psm, c.tbp, c.tbw, x, y));
    };
    enum Change { kLastPixel, kAnywhere, kEveryBlock };
    auto change = [&](Change where) {
      if (where == kLastPixel) {
        flip(left + w - 1, top + h - 1);
      } else if (where == kAnywhere) {
        flip(left + rng() % w, top + rng() % h);
      } else {
        const uint32_t x = left + rng() % std::min(w, block_w), y = top + rng() % std::min(h, block_h);
        for (uint32_t j = y; j < top + h; j += block_h)
          for (uint32_t i = x; i < left + w; i += block_w) flip(i, j);
      }
    };

    auto decode = [&](std::shared_ptr<const DecodedTexture>& t) {
      t = gs.DecodeTexture(draw, nullptr, 0);
      ASSERT_TRUE(t);
      check(*t);
    };
    std::shared_ptr<const DecodedTexture> first, second, third, fourth;
    ASSERT_NO_FATAL_FAILURE(decode(first));
    const std::vector<uint32_t> first_pixels = first->pixels;
    change(kLastPixel);
    ASSERT_NO_FATAL_FAILURE(decode(second));
    EXPECT_EQ(first->pixels, first_pixels) << "a texture handed out never changes";
    // Once nothing holds a decode, the next one takes over its pixels.
    const uint32_t* released = second->pixels.data();
    first.reset();
    second.reset();
    change(kAnywhere);
    ASSERT_NO_FATAL_FAILURE(decode(third));
    EXPECT_EQ(third->pixels.data(), released);
    released = third->pixels.data();
    third.reset();
    change(kEveryBlock);
    ASSERT_NO_FATAL_FAILURE(decode(fourth));
    EXPECT_EQ(fourth->pixels.data(), released);
  }
}

// The cache key folds the mip settings, TEXA and the CLUT into one hashed
// field, so two draws with different mip levels can share a key: here
// MXL 2 with TA0 90 and MXL 1 with TA0 99 and level 1 nine blocks on. Their
// pixel buffers have the same size, but the later decode (one level fewer)
// must not keep the earlier one's level 2 where its own buffer is unused.
TEST(GsTextureReference, AReusedBufferOfAnotherMipLayoutKeepsNoStalePixels) {
  GsState gs;
  GsLocalMemory& mem = gs.LocalMemory();
  std::mt19937 rng(5);
  for (uint32_t block = 0; block < kGsBlockCount; ++block)
    for (uint32_t i = 0; i < 64; ++i) mem.WritePixel(kPsmCt32, block, 1, i % 8, i / 8, rng() | 1);
  gs.SetTextureDecodeMode(0);
  DrawRecord draw;
  draw.kind = kDrawTriangles;
  draw.tme = 1;
  draw.tex0 = test::GsTex0(0x800, 2, kPsmCt32, 7, 7, 1, 0);
  draw.tex1 = 2 << 2 | 3 << 6;
  draw.miptbp1 = 0x2000 | 2ull << 14 | 0x2400ull << 20 | 2ull << 34;
  draw.texa = 90;
  std::shared_ptr<const DecodedTexture> t = gs.DecodeTexture(draw, nullptr, 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->mip_levels, 2u);
  ASSERT_EQ(t->pixels.size(), 192u * 128u);
  ASSERT_NE(t->pixels[64 * 192 + 128], 0u);  // level 2
  t.reset();
  mem.WritePixel(kPsmCt32, 0x800, 2, 3, 3, 0x12345678);
  draw.tex1 = 1 << 2 | 3 << 6;
  draw.miptbp1 = 0x2009 | 2ull << 14 | 0x2400ull << 20 | 2ull << 34;
  draw.texa = 99;
  t = gs.DecodeTexture(draw, nullptr, 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->mip_levels, 1u);
  ASSERT_EQ(t->pixels.size(), 192u * 128u);
  EXPECT_EQ(t->pixels[3 * 192 + 3], 0x12345678u);
  for (uint32_t y = 64; y < 128; ++y)
    for (uint32_t x = 128; x < 192; ++x) ASSERT_EQ(t->pixels[y * 192 + x], 0u) << "(" << x << ", " << y << ")";
}

// ---- Transfers through the GIF stream ---------------------------------------

TEST_F(GsTextureTest, TwentyFourBitUploadsCarryPartialPixelsAcrossChunks) {
  std::vector<uint8_t> data(12 * 4 * 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  GifBuilder b;
  b.Upload(0x400, 1, kPsmCt24, 2, 3, 12, 4, data, /*chunk=*/16);
  Feed(b);
  for (uint32_t k = 0; k < 48; ++k) {
    const uint32_t expected = data[3 * k] | data[3 * k + 1] << 8 | data[3 * k + 2] << 16;
    EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt24, 0x400, 1, 2 + k % 12, 3 + k / 12), expected) << k;
  }
}

TEST_F(GsTextureTest, ImageDataOutsideATransferIsDropped) {
  const uint64_t counter = gs_.LocalMemory().ChangeCounter();
  GifBuilder before;
  before.Image(std::vector<uint8_t>(64, 0xAB));
  Feed(before);
  EXPECT_EQ(gs_.LocalMemory().ChangeCounter(), counter);

  // A payload longer than the rectangle: the rest, and later data, is dropped.
  GifBuilder b;
  b.Upload(0x400, 1, kPsmCt32, 0, 0, 2, 1, std::vector<uint8_t>(32, 0x11));
  b.Image(std::vector<uint8_t>(16, 0x22));
  Feed(b);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x400, 1, 1, 0), 0x11111111u);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x400, 1, 2, 0), 0u);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x400, 1, 0, 1), 0u);

  // A short payload leaves the transfer open for the next list; a new TRXDIR
  // starts over.
  GifBuilder shorter;
  shorter.Upload(0x500, 1, kPsmCt32, 0, 0, 8, 1, std::vector<uint8_t>(16, 0x33));
  Feed(shorter);
  GifBuilder more;
  more.Image(std::vector<uint8_t>(16, 0x44));
  Feed(more);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x500, 1, 3, 0), 0x33333333u);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x500, 1, 4, 0), 0x44444444u);

  // Unsupported destination formats write nothing.
  GifBuilder bad;
  bad.Upload(0x600, 1, 0x07, 0, 0, 4, 4, std::vector<uint8_t>(64, 0x55));
  const uint64_t before_bad = gs_.LocalMemory().ChangeCounter();
  Feed(bad);
  EXPECT_EQ(gs_.LocalMemory().ChangeCounter(), before_bad);
}

TEST_F(GsTextureTest, ATransferKeepsItsRectangleWhenTheRegistersChangeMidway) {
  // 32 bytes of a 12 x 1 PSMCT24 upload leave two bytes of pixel 10 held
  // over; a BITBLTBUF write to an 8-bit format before the rest arrives must
  // not change the transfer (nor the size of the held pixel).
  std::vector<uint8_t> data(48);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  GifBuilder b;
  b.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0, 0, 0, 0x400, 1, kPsmCt24)},
                  {kRegTrxpos, 0},
                  {kRegTrxreg, test::GsTrxreg(12, 1)},
                  {kRegTrxdir, 0}});
  b.Image(std::vector<uint8_t>(data.begin(), data.begin() + 32));
  b.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0, 0, 0, 0x500, 1, kPsmT8)}});
  b.Image(std::vector<uint8_t>(data.begin() + 32, data.end()));
  Feed(b);
  for (uint32_t k = 0; k < 12; ++k)
    EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt24, 0x400, 1, k, 0),
              data[3 * k] | data[3 * k + 1] << 8 | static_cast<uint32_t>(data[3 * k + 2]) << 16)
        << k;
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmT8, 0x500, 1, 0, 0), 0u);
}

TEST_F(GsTextureTest, RectanglesBeyondTheLastPixelColumnsAndBlocksWrap) {
  // Starting at x 2040 of the last block: columns wrap at 2048 pixels and
  // addresses at 4 MiB.
  GifBuilder b;
  b.Upload(0x3FFF, 63, kPsmCt32, 2040, 2040, 16, 16, Gradient(16, 16, 5));
  Feed(b);
  const std::vector<uint8_t> g = Gradient(16, 16, 5);
  const uint32_t k = 1 * 16 + 11;  // row 1, column 11 -> x (2040 + 11) mod 2048 = 3
  const uint32_t expected = g[4 * k] | g[4 * k + 1] << 8 | g[4 * k + 2] << 16 | static_cast<uint32_t>(g[4 * k + 3]) << 24;
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x3FFF, 63, 3, 2041), expected);
}

TEST_F(GsTextureTest, LocalToLocalCopiesMoveRawBits) {
  Upload(0x400, 1, kPsmCt32, 0, 0, 4, 2, Words({0x11112222, 0x33334444, 0x5555AAAA, 0x7777BBBB, 1, 2, 3, 4}));
  GifBuilder b;
  b.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0x400, 1, kPsmCt32, 0x500, 1, kPsmCt16)},
                  {kRegTrxpos, test::GsTrxpos(1, 0, 10, 20)},
                  {kRegTrxreg, test::GsTrxreg(3, 2)},
                  {kRegTrxdir, 2}});
  Feed(b);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt16, 0x500, 1, 10, 20), 0x4444u);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt16, 0x500, 1, 12, 20), 0xBBBBu);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt16, 0x500, 1, 12, 21), 4u);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt16, 0x500, 1, 13, 20), 0u);
}

TEST_F(GsTextureTest, TransfersUpdateTheFrameBufferBookkeeping) {
  // A GPU draw into page 0x40 (block 0x800) makes it a drawn target.
  GifBuilder draw;
  draw.SetRegisters({{kRegFrame1, test::GsFrame(0x40, 1, kPsmCt32)},
                     {kRegScissor1, test::GsScissor(0, 63, 0, 31)},
                     {kRegPrim, test::GsPrim(3)},
                     {kRegXyz2, 0},
                     {kRegXyz2, 0},
                     {kRegXyz2, 0}});
  Feed(draw);
  EXPECT_TRUE(gs_.PageDrawn(0x40));
  EXPECT_TRUE(gs_.IsGpuTexture(test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, 0)));

  // A local-to-local copy out of it reads stale bytes and is counted.
  GifBuilder copy;
  copy.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0x800, 1, kPsmCt32, 0x1000, 1, kPsmCt32)},
                     {kRegTrxpos, 0},
                     {kRegTrxreg, test::GsTrxreg(8, 8)},
                     {kRegTrxdir, 2}});
  Feed(copy);
  EXPECT_EQ(gs_.StaleReads(), 1u);

  // An upload into the page clears it and marks the target overwritten, so
  // textures there come from local memory again.
  Upload(0x800, 1, kPsmCt32, 0, 0, 8, 8, Gradient(8, 8, 0));
  EXPECT_FALSE(gs_.PageDrawn(0x40));
  EXPECT_TRUE(gs_.IsOverwrittenTarget(0x40));
  EXPECT_FALSE(gs_.IsGpuTexture(test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, 0)));

  // Drawing there again makes it a GPU texture again.
  Feed(draw);
  EXPECT_FALSE(gs_.IsOverwrittenTarget(0x40));
  EXPECT_TRUE(gs_.IsGpuTexture(test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, 0)));
  // ... except for a PSMT8H texture when the draws never wrote the alpha byte.
  GifBuilder masked;
  masked.SetRegisters({{kRegFrame1, test::GsFrame(0x60, 1, kPsmCt32, 0xFF000000u)},
                       {kRegXyz2, 0},
                       {kRegXyz2, 0},
                       {kRegXyz2, 0}});
  Feed(masked);
  EXPECT_FALSE(gs_.IsGpuTexture(test::GsTex0(0xC00, 1, kPsmT8H, 6, 5, 1, 0)));
  EXPECT_TRUE(gs_.IsGpuTexture(test::GsTex0(0xC00, 1, kPsmCt32, 6, 5, 1, 0)));
}

// Which pixel bits GPU draws wrote into a frame decides whether a texture
// that reads only the top bits of its words (PSMT8H, PSMT4HL, PSMT4HH) must
// come from the GPU or still lies in local memory. A 24-bit frame, colour
// (PSMCT24) or depth format (PSMZ24) alike, stores 24 bits per pixel and
// keeps bits 24-31 of every word, so the top bits in local memory are still
// current however the GPU target's alpha was drawn; FBMSK keeps bits out as
// well. Frames of another size reach every bit of a word.
TEST_F(GsTextureTest, TexturesOfTheTopBitsComeFromTheGpuOnlyWhereDrawsWroteThem) {
  struct Case {
    const char* frame;
    uint32_t frame_psm, fbmsk;
    bool t8h, t4hl, t4hh, ct32;  // whether each texture at the frame's page is a GPU texture
  };
  const Case cases[] = {
      {"PSMCT32", kPsmCt32, 0, true, true, true, true},
      {"PSMCT32, alpha masked", kPsmCt32, 0xFF000000u, false, false, false, true},
      {"PSMCT32, bits 24-27 masked", kPsmCt32, 0x0F000000u, true, false, true, true},
      {"PSMCT32, bits 28-31 masked", kPsmCt32, 0xF0000000u, true, true, false, true},
      {"PSMZ32", kPsmZ32, 0, true, true, true, true},
      {"PSMCT24", kPsmCt24, 0, false, false, false, true},
      {"PSMZ24", kPsmZ24, 0, false, false, false, true},
      {"PSMCT16, high halfword masked", kPsmCt16, 0xFFFF0000u, true, true, true, true},
      {"PSMCT16S", kPsmCt16S, 0, true, true, true, true},
      {"PSMZ16", kPsmZ16, 0, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    GsState gs;
    GifBuilder draw;
    draw.SetRegisters({{kRegFrame1, test::GsFrame(0x40, 1, c.frame_psm, c.fbmsk)},
                       {kRegScissor1, test::GsScissor(0, 63, 0, 31)},
                       {kRegPrim, test::GsPrim(3)},
                       {kRegXyz2, 0},
                       {kRegXyz2, 0},
                       {kRegXyz2, 0}});
    Feed(gs, draw);
    EXPECT_EQ(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmT8H, 6, 5, 1, 0)), c.t8h) << "PSMT8H";
    EXPECT_EQ(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmT4HL, 6, 5, 1, 0)), c.t4hl) << "PSMT4HL";
    EXPECT_EQ(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmT4HH, 6, 5, 1, 0)), c.t4hh) << "PSMT4HH";
    EXPECT_EQ(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, 0)), c.ct32) << "PSMCT32";
  }
  // Written bits add up over draws: a PSMCT32 draw after a PSMZ24 one makes
  // the top bits GPU data too.
  GsState gs;
  GifBuilder draws;
  draws.SetRegisters({{kRegFrame1, test::GsFrame(0x40, 1, kPsmZ24)},
                      {kRegScissor1, test::GsScissor(0, 63, 0, 31)},
                      {kRegPrim, test::GsPrim(3)},
                      {kRegXyz2, 0},
                      {kRegXyz2, 0},
                      {kRegXyz2, 0}});
  Feed(gs, draws);
  EXPECT_FALSE(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmT8H, 6, 5, 1, 0)));
  GifBuilder more;
  more.SetRegisters({{kRegFrame1, test::GsFrame(0x40, 1, kPsmCt32)}, {kRegXyz2, 0}, {kRegXyz2, 0}, {kRegXyz2, 0}});
  Feed(gs, more);
  EXPECT_TRUE(gs.IsGpuTexture(test::GsTex0(0x800, 1, kPsmT8H, 6, 5, 1, 0)));
}

TEST_F(GsTextureTest, UploadsFromTrackedGuestBytesNameTheirSource) {
  GifBuilder b;
  b.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0, 0, 0, 0x400, 1, kPsmCt32)},
                  {kRegTrxpos, 0},
                  {kRegTrxreg, test::GsTrxreg(8, 8)},
                  {kRegTrxdir, 0}});
  const uint32_t image_at = static_cast<uint32_t>(b.size());
  b.Image(Gradient(8, 8, 0));
  const GifSideRecord sources[] = {{image_at, 16 + 256, 0x01F00000, 0, 0, 0, 0, 0}};
  Feed(b, sources);
  const DrawRecord draw = DrawSprite(test::GsTex0(0x400, 1, kPsmCt32, 3, 3, 1, 0), 0, 0, 7, 7);
  EXPECT_EQ(draw.image_source_address, 0x01F00000u + 16);  // the data after the IMAGE tag
  EXPECT_EQ(draw.image_source_width, 8u);
  // A later upload without a source record forgets it.
  Upload(0x400, 1, kPsmCt32, 0, 0, 8, 8, Gradient(8, 8, 1));
  EXPECT_EQ(DrawSprite(test::GsTex0(0x400, 1, kPsmCt32, 3, 3, 1, 0), 0, 0, 7, 7).image_source_address, 0u);
}

}  // namespace
}  // namespace gs_texture_test
}  // namespace tavo::render::gs
