#include "world/models/render_targets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "passes_fixture.h"

namespace tavo::game {
namespace render_targets_test {
namespace {

using namespace test_passes;

class RenderTargets : public PassesFixture {
 protected:
  // The register writes of the one packet the call linked into slot 5, and
  // its DMA tags as (id, qwc, first VIF code).
  static std::vector<std::vector<std::uint32_t>> Tags() {
    std::vector<std::vector<std::uint32_t>> out;
    for (const auto& t : Walk().tags)
      if (t.id == 1) out.push_back({t.qwc, t.vif[0], t.vif[1]});
    return out;
  }
};

constexpr std::uint64_t kQ1 = 0x3F80000000000000ull;

Writes CommonHead(std::uint64_t clamp, std::uint64_t frame, std::uint64_t scissor, std::uint64_t test) {
  return {{kTexflush, 0}, {kClamp2, clamp},     {kFba2, 0},        {kFrame2, frame},
          {kPabe, 0},     {kScissor2, scissor}, {kTest2, test},    {kXyoffset2, 0},
          {kZbuf2, 0x1000000 | 1ull << 32}};
}

std::uint64_t Scissor(std::uint64_t x1, std::uint64_t y1) { return x1 << 16 | y1 << 48; }

TEST_F(RenderTargets, DirectAdHeaderWritesTheTagsAndAdvances) {
  std::uint32_t p = 0x900000;
  WriteDirectAdHeader(p, 11);
  EXPECT_EQ(p, 0x900020u);
  EXPECT_EQ(ReadU32(0x900000), 0x1000000Bu);
  EXPECT_EQ(ReadU32(0x900008), 0x11000000u);
  EXPECT_EQ(ReadU32(0x90000C), 0x5000000Bu);
  EXPECT_EQ(ReadU64(0x900010), 10u | 0x8000u | 1ull << 60);  // NLOOP 10, EOP, PACKED, NREG 1
  EXPECT_EQ(ReadU64(0x900018), 0xEu);
}

// A width that is no multiple of 64 gets one more strip, which the scissor
// clips.
TEST_F(RenderTargets, FillCoversTheTargetInStrips) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t strips;
  };
  for (const Case c : {Case{256, 224, 4}, Case{65, 10, 2}, Case{512, 448, 8}}) {
    NewTable();
    FillRenderTarget(kTable, 5, 0x2880, c.w, c.h, 0x00FFFFFF, 0x246, 0x80402010);
    const Writes writes = TableWrites();
    Writes head = CommonHead(0x4010, 0x144 | std::uint64_t{c.strips} << 16 | 0x00FFFFFFull << 32,
                             Scissor(c.w - 1, c.h - 1), 0x30003);
    head.push_back({kAlpha2, 0x98});
    head.push_back({kPrim, 0x246});
    head.push_back({kRgbaq, 0x80402010 | kQ1});
    EXPECT_EQ(Head(writes), head) << c.w;
    EXPECT_EQ(Tags(), (std::vector<std::vector<std::uint32_t>>{
                          {11, 0x11000000, 0x5000000B}, {2, 0x11000000, 0x50000002},
                          {c.strips + 1, 0, 0x50000000 | (c.strips + 1)}}))
        << c.w;
    const auto v = test::GifVertices(Walk().GifRecords());
    ASSERT_EQ(v.size(), 2 * c.strips);
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      EXPECT_EQ(v[2 * i].reg, 0x04u);
      EXPECT_EQ(v[2 * i].xyz, Xy(1024 * i, 0));
      EXPECT_EQ(v[2 * i + 1].xyz, Xy(1024 * i + 1024, 16 * c.h));
    }
  }
}

// Each 64-texel source strip becomes a 32-pixel strip at half height; an
// odd height rounds up, and so does an odd width, whose extra strip the
// scissor clips.
TEST_F(RenderTargets, DownsampleHalvesTheSourceIntoTheTargetAlpha) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t strips;
  };
  for (const Case c : {Case{512, 448, 8}, Case{128, 7, 2}, Case{192, 20, 3}, Case{65, 9, 2}}) {
    NewTable();
    DownsampleAlphaToTarget(kTable, 5, 0x40, c.w, c.h, 0x2500);
    Writes head = CommonHead(0x4010, 0x128 | std::uint64_t{(c.strips + 1) / 2} << 16 | 0x00FFFFFFull << 32,
                             Scissor((c.w + 1) / 2 - 1, (c.h + 1) / 2 - 1), 0x30003);
    head.push_back({kTex1_2, 0});
    head.push_back({kPrim, 0x316});
    head.push_back({kRgbaq, 0x80808080 | kQ1});
    head.push_back({kTex0_2, 0x40 | std::uint64_t{c.strips} << 14 | 0xA8000000 | 6ull << 32});
    EXPECT_EQ(Head(TableWrites()), head) << c.w;
    EXPECT_EQ(Tags(), (std::vector<std::vector<std::uint32_t>>{
                          {11, 0x11000000, 0x5000000B}, {3, 0x11000000, 0x50000003},
                          {2 * c.strips + 1, 0, 0x50000000 | (2 * c.strips + 1)}}));
    const auto v = test::GifVertices(Walk().GifRecords());
    ASSERT_EQ(v.size(), 2 * c.strips);
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      EXPECT_EQ(v[2 * i].uv, Xy(1024 * i + 8, 8));
      EXPECT_EQ(v[2 * i].xyz, Xy(512 * i, 0));
      EXPECT_EQ(v[2 * i + 1].uv, Xy(1024 * i + 1032, 16 * c.h + 8));
      EXPECT_EQ(v[2 * i + 1].xyz, Xy(512 * i + 512, 16 * ((c.h + 1) / 2)));
    }
  }
}

// Each 32-texel source strip is stretched to 64 pixels, the source shifted
// by (du, dv) sixteenths of a texel; w = 256 gives 8 strips over 512 pixels,
// w = 65 two source strips and so 4 over 130 pixels.
TEST_F(RenderTargets, BlendUpscaledDoublesTheSourceShifted) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t strips;  // 2 (w + 63) / 64
  };
  for (const Case c : {Case{256, 224, 8}, Case{65, 9, 4}}) {
    NewTable();
    BlendUpscaledTarget(kTable, 5, 0x2500, c.w, c.h, 0x2880, 43, 32, 24);
    // Region clamp u 0..w - 1, v 0..h - 1: ((w - 1) << 14) + 10, upper 4 h - 4.
    const std::uint64_t clamp = (std::uint64_t(c.w - 1) << 14) + 10 | std::uint64_t(4 * c.h - 4) << 32;
    Writes head = CommonHead(clamp, 0x144 | std::uint64_t{c.strips} << 16, Scissor(2 * c.w - 1, 2 * c.h - 1), 0x3000D);
    head.push_back({kTex1_2, 0x60});
    head.push_back({kAlpha2, 0x68 | 43ull << 32});
    head.push_back({kPrim, 0x356});
    head.push_back({kRgbaq, 0x80808080 | kQ1});
    head.push_back({kTex0_2, 0x2500 | std::uint64_t{c.strips / 2} << 14 | 0xA8000000 | 6ull << 32});
    EXPECT_EQ(Head(TableWrites()), head) << c.w;
    EXPECT_EQ(Tags(), (std::vector<std::vector<std::uint32_t>>{{12, 0x11000000, 0x5000000C},
                                                               {3, 0x11000000, 0x50000003},
                                                               {2 * c.strips + 1, 0, 0x50000000 | (2 * c.strips + 1)}}))
        << c.w;
    const auto v = test::GifVertices(Walk().GifRecords());
    ASSERT_EQ(v.size(), 2 * c.strips) << c.w;
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      EXPECT_EQ(v[2 * i].uv, Xy(32 + 512 * i + 8, 24 + 8));
      EXPECT_EQ(v[2 * i].xyz, Xy(1024 * i, 0));
      EXPECT_EQ(v[2 * i + 1].uv, Xy(32 + 512 * i + 520, 24 + 16 * c.h + 8));
      EXPECT_EQ(v[2 * i + 1].xyz, Xy(1024 * i + 1024, 32 * c.h));
    }
  }

  // No width: no strip, the packet ends after the strip list's GIF tag.
  NewTable();
  BlendUpscaledTarget(kTable, 5, 0x2500, 0, 224, 0x2880, 42, 16, 0);
  EXPECT_EQ(Tags().back(), (std::vector<std::uint32_t>{1, 0, 0x50000001}));
  EXPECT_TRUE(test::GifVertices(Walk().GifRecords()).empty());
}

// The composite darkens the frame by the source's alpha; masked, only where
// the frame's alpha bit 7 is set. A width of 65 takes two strips.
TEST_F(RenderTargets, DarkenCompositesTheSourceOntoTheFrame) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t strips;
    std::int32_t masked;
  };
  for (const Case c : {Case{512, 448, 8, 0}, Case{512, 448, 8, 1}, Case{65, 9, 2, 1}}) {
    NewTable();
    const std::uint32_t frame = c.masked ? 0x1400 : 0;  // FRAME_2 base 0xA0 for the masked ones
    DarkenFrameByTarget(kTable, 5, frame, c.w, c.h, 0x2880, 0x28808080, c.masked);
    Writes head = CommonHead(0x4010, frame / 32 | std::uint64_t{c.strips} << 16, Scissor(c.w - 1, c.h - 1),
                             c.masked ? 0x3C003 : 0x30003);
    head.push_back({kAlpha2, 0x46});
    head.push_back({kPrim, 0x356});
    head.push_back({kRgbaq, 0x28808080 | kQ1});
    head.push_back({kTex0_2, 0x2880 | std::uint64_t{c.strips} << 14 | 0xA8000000 | 6ull << 32});
    EXPECT_EQ(Head(TableWrites()), head) << c.w << " " << c.masked;
    EXPECT_EQ(Tags(), (std::vector<std::vector<std::uint32_t>>{{11, 0x11000000, 0x5000000B},
                                                               {3, 0x11000000, 0x50000003},
                                                               {2 * c.strips + 1, 0, 0x50000000 | (2 * c.strips + 1)}}))
        << c.w;
    const auto v = test::GifVertices(Walk().GifRecords());
    ASSERT_EQ(v.size(), 2 * c.strips);
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      EXPECT_EQ(v[2 * i].uv, Xy(1024 * i + 8, 8));
      EXPECT_EQ(v[2 * i].xyz, Xy(1024 * i, 0));
      EXPECT_EQ(v[2 * i + 1].uv, Xy(1024 * i + 1032, 16 * c.h));
      EXPECT_EQ(v[2 * i + 1].xyz, Xy(1024 * i + 1024, 16 * c.h));
    }
  }
}

// Every GIF tag of each builder as (NLOOP, EOP, FLG, NREG, registers): the
// A+D head, the REGLIST head and the strip list, each the last of its DMA
// packet and so each with EOP.
TEST_F(RenderTargets, EveryGifTagOfEachBuilder) {
  using Tag = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    void (*build)();
    std::vector<Tag> tags;
  };
  const Case cases[] = {
      {"fill", [] { FillRenderTarget(kTable, 5, 0x2880, 65, 10, 0, 0x206, 0x80402010); },
       {{10, 1, 0, 1, 0xE}, {1, 1, 1, 2, 0x10}, {2, 1, 1, 2, 0x44}}},
      {"downsample", [] { DownsampleAlphaToTarget(kTable, 5, 0x40, 128, 7, 0x2500); },
       {{10, 1, 0, 1, 0xE}, {1, 1, 1, 4, 0xF710}, {2, 1, 1, 4, 0x4343}}},
      {"blend", [] { BlendUpscaledTarget(kTable, 5, 0x2500, 64, 32, 0x2880, 42, 16, 0); },
       {{11, 1, 0, 1, 0xE}, {1, 1, 1, 4, 0xF710}, {2, 1, 1, 4, 0x4343}}},
      {"darken", [] { DarkenFrameByTarget(kTable, 5, 0, 192, 20, 0x2880, 0x28808080, 1); },
       {{10, 1, 0, 1, 0xE}, {1, 1, 1, 4, 0xF710}, {3, 1, 1, 4, 0x4343}}},
  };
  for (const Case& c : cases) {
    NewTable();
    c.build();
    std::vector<Tag> tags;
    for (const auto& r : Walk().GifRecords())
      if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop ? 1u : 0u, r.flg, r.nreg, r.regs});
    EXPECT_EQ(tags, c.tags) << c.name;
  }
}

// Each packet holds exactly what its DMA tags send: the closing tag follows
// the strip list's last quadword, and the next packet starts after it.
TEST_F(RenderTargets, EachPacketEndsRightAfterItsStripList) {
  struct Case {
    const char* name;
    void (*build)();
  };
  const Case cases[] = {
      {"fill", [] { FillRenderTarget(kTable, 5, 0x2880, 256, 224, 0, 0x206, 0x80402010); }},
      {"downsample", [] { DownsampleAlphaToTarget(kTable, 5, 0x40, 256, 224, 0x2500); }},
      {"blend", [] { BlendUpscaledTarget(kTable, 5, 0x2500, 256, 224, 0x2880, 43, 32, 24); }},
      {"darken", [] { DarkenFrameByTarget(kTable, 5, 0, 256, 224, 0x2880, 0x28808080, 1); }},
  };
  for (const Case& c : cases) {
    NewTable();
    c.build();
    std::uint32_t data_end = 0;
    for (const auto& t : Walk().tags)
      if (t.id == 1) data_end = t.data_address + 16 * t.qwc;
    EXPECT_EQ(ReadU32(data_end), 0x20000000u) << c.name;  // the closing next tag
    EXPECT_EQ(PacketPointer(), data_end + 16) << c.name;
  }
}

// Every builder links one packet into the slot it is given.
TEST_F(RenderTargets, EachBuilderEndsItsPacketInTheGivenSlot) {
  FillRenderTarget(kTable, 7, 0, 64, 64, 0, 0x206, 0);
  DownsampleAlphaToTarget(kTable, 3, 0, 64, 64, 0x2500);
  BlendUpscaledTarget(kTable, 9, 0x2500, 64, 64, 0x2880, 42, 0, 0);
  DarkenFrameByTarget(kTable, 1, 0, 64, 64, 0x2880, 0, 0);
  // Slots are sent in order: darken (1), downsample (3), fill (7), blend (9).
  const Writes alphas = Only(TableWrites(), {kAlpha2, kTex1_2});
  EXPECT_EQ(alphas, (Writes{{kAlpha2, 0x46}, {kTex1_2, 0}, {kAlpha2, 0x98}, {kTex1_2, 0x60}, {kAlpha2, 0x68 | 42ull << 32}}));
  EXPECT_EQ(ReadU32(0x4117A4), 0u);  // no packet left open
}

}  // namespace
}  // namespace render_targets_test
}  // namespace tavo::game
