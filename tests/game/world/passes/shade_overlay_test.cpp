#include "world/models/shade_overlay.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "framework/maths.h"
#include "log_lines.h"
#include "passes_fixture.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {
namespace shade_overlay_test {
namespace {

using namespace test_passes;

constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kWorld = 0x4C6000u;
constexpr std::uint32_t kLighting = 0x4C7000u;
constexpr std::uint32_t kModelBlock = 0x2500, kMaskBlock = 0x2A00;

struct View {
  std::int16_t x, y, width, height;
  float cx, cy;
};
constexpr View kFull{0, 0, 640, 448, 2048.0f, 2048.0f};
constexpr View kUpper{0, 0, 640, 224, 2048.0f, 1936.0f};
constexpr View kLower{0, 224, 640, 224, 2048.0f, 2160.0f};
// A view inset on the left, its centre moved to match.
constexpr View kInset{64, 224, 576, 224, 2080.0f, 2160.0f};

class ShadeOverlay : public PassesFixture {
 protected:
  void SetUp() override {
    PassesFixture::SetUp();
    // Angle wrapping data: +-3.2 with steps of 6.4 on every axis.
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
      WriteF32(0x40DA14 + 16 * axis, 3.2f);
      WriteF32(0x40DA18 + 16 * axis, 6.4f);
      WriteF32(0x40DA1C + 16 * axis, -3.2f);
      WriteF32(0x40DA20 + 16 * axis, 6.4f);
    }
    WriteF32(0x40E514, 1.5f);
    WriteU16(0x29A930, 1);  // the prebuilt set-up packet: one quadword
    WriteU16(kContext + 142, 0x70);  // Z buffer page
    WriteU8(kContext + 125, 0x31);   // PSMZ24
    WriteU32(0x410688, kLighting);
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(kLighting + 4 * k, std::vector<float>{0.5f, -0.25f, 1.0f, 7.0f}[k]);
    // The model's world matrix: a translation by (5, 6, 7).
    for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kWorld + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    WriteF32(kWorld + 48, 5.0f);
    WriteF32(kWorld + 52, 6.0f);
    WriteF32(kWorld + 56, 7.0f);
    SetCamera(kFull);
    // Packet memory holds an earlier frame's bytes: a word the pass leaves
    // out shows.
    for (std::uint32_t i = 0; i < 0x40000; i += 4) WriteU32(kPackets + i, 0xEEEEEEEEu);
    NewTable();
  }
  static void SetCamera(const View& v) {
    WriteF32(kCamera + 0, 100.0f);
    WriteF32(kCamera + 4, -50.0f);
    WriteF32(kCamera + 8, 25.0f);
    WriteF32(kCamera + 12, 1.0f);
    WriteF32(kCamera + 16, 0.1f);
    WriteF32(kCamera + 20, 0.2f);
    WriteF32(kCamera + 352, 640.0f);
    WriteF32(kCamera + 356, 448.0f);
    WriteF32(kCamera + 360, 500.0f);
    WriteF32(kCamera + 364, 10.0f);
    WriteF32(kCamera + 368, 20000.0f);
    WriteF32(kCamera + 376, v.cx);
    WriteF32(kCamera + 380, v.cy);
    WriteF32(kCamera + 384, 1.0f);
    WriteF32(kCamera + 388, 1.0f);
    SetViewport(kCamera, v.x, v.y, v.width, v.height);
    WriteF32(kCamera + 400, 16777215.0f);
    WriteF32(kCamera + 404, 1.0f);
    WriteU32(kCamera + 408, 1);
  }
  static void Draw(std::int32_t strength = 40) {
    DrawModelShadeOverlay(HandModel::kInstance, kCamera, kTable, 14, kWorld, kModelBlock, kMaskBlock, 0x4C8000,
                          strength);
  }
  // NLOOP of every REGLIST tag with the given registers.
  static std::vector<std::uint32_t> Loops(const test::DmaWalk& walk, std::uint64_t regs) {
    std::vector<std::uint32_t> out;
    for (const auto& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kTag && r.flg == 1 && r.regs == regs) out.push_back(r.nloop);
    return out;
  }
  // The first strip of each REGLIST list with the given registers, as its
  // four words.
  static std::vector<std::vector<std::uint64_t>> FirstStrips(const test::DmaWalk& walk, std::uint64_t regs) {
    std::vector<std::vector<std::uint64_t>> out;
    const auto records = walk.GifRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].kind != test::GifRecord::kTag || records[i].flg != 1 || records[i].regs != regs) continue;
      std::vector<std::uint64_t> words;
      for (std::size_t j = i + 1; j < records.size() && words.size() < records[i].nreg; ++j)
        words.push_back(records[j].value);
      out.push_back(words);
    }
    return out;
  }
};

std::uint64_t Xy16(std::int64_t x, std::int64_t y) { return Xy(x, y); }

// Strength 0 draws nothing and leaves the camera alone.
TEST_F(ShadeOverlay, StrengthZeroDoesNothing) {
  HandModel::Write({0});
  const std::vector<std::uint8_t> before = ReadBytes(kCamera, 448);
  Draw(0);
  EXPECT_TRUE(Walk().gif.empty());
  for (const auto& t : Walk().tags) EXPECT_NE(t.id, 3u);
  EXPECT_EQ(ReadBytes(kCamera, 448), before);
}

// A full-screen view 640 wide: ten strips in every full-width list, five
// in the half-size copies; the buffers change role in order (depth copy in
// the 24-bit Z layout, model, its 16-bit view, mask, its 16-bit view, the
// frame's alpha, the frame) and the frame's state is given back at the end.
TEST_F(ShadeOverlay, FullScreenViewStripsAndBufferOrder) {
  HandModel::Write({0});
  Draw();
  const test::DmaWalk walk = Walk();
  EXPECT_EQ(Loops(walk, 0x43C3), (std::vector<std::uint32_t>{10, 10, 10, 10}));
  EXPECT_EQ(Loops(walk, 0x4343), (std::vector<std::uint32_t>{5, 5}));
  EXPECT_EQ(Loops(walk, 0x4C), (std::vector<std::uint32_t>{10}));
  EXPECT_EQ(Loops(walk, 0x44), (std::vector<std::uint32_t>{10}));
  const Writes writes = test::GifRegisterWrites(walk.GifRecords());
  EXPECT_EQ(Only(writes, {kFrame1}),
            (Writes{{kFrame1, 0x150 | 5ull << 16 | 0x31ull << 24},
                    {kFrame1, 0x128 | 5ull << 16},
                    {kFrame1, 0x128 | 5ull << 16 | 0x0Aull << 24},
                    {kFrame1, 0x150 | 5ull << 16},
                    {kFrame1, 0x150 | 5ull << 16 | 0x0Aull << 24},
                    {kFrame1, (kCtxFrame & 0xFFFFFFFF) | 0x00FFFFFFull << 32},
                    {kFrame1, kCtxFrame},
                    {kFrame1, kCtxFrame}}));
  EXPECT_EQ(Only(writes, {kAlpha1}), (Writes{{kAlpha1, 0x68 | 128ull << 32}, {kAlpha1, 0x62 | 128ull << 32},
                                             {kAlpha1, 0x56}}));
  EXPECT_EQ(Only(writes, {kTest1}),
            (Writes{{kTest1, 0x30000}, {kTest1, 0x30000}, {kTest1, 0x7C000}, {kTest1, 0x7C000}, {kTest1, 0x30000},
                    {kTest1, 0x30000}, {kTest1, 0x30007}, {kTest1, 0x30000}, {kTest1, 0x30000}, {kTest1, 0x30000},
                    {kTest1, kCtxTest}}));
  EXPECT_EQ(Writes(writes.end() - 3, writes.end()),
            (Writes{{kFrame1, kCtxFrame}, {kZbuf1, kCtxZbuf}, {kTest1, kCtxTest}}));
  // The Z buffer read as a texture: page 0x70, width 10, PSMZ24, decal.
  EXPECT_EQ(Only(writes, {kTex0_1}).at(0).second,
            0xE00 | 10ull << 14 | 0x31ull << 20 | 10ull << 26 | 10ull << 30 | 1ull << 35);
  // The grey of the strength.
  EXPECT_EQ(Only(writes, {kRgbaq}).at(1).second, 0x80282828ull | 0x3F800000ull << 32);
  // Strips: the depth copy from texture row 0 into the half-size viewport,
  // the final mask and darkening centred on the screen centre.
  const auto copies = FirstStrips(walk, 0x43C3);
  EXPECT_EQ(copies.at(0), (std::vector<std::uint64_t>{Xy16(0, 0), Xy16(30208, 30976), Xy16(1024, 7168),
                                                       Xy16(30720, 34560)}));
  EXPECT_EQ(copies.at(3), (std::vector<std::uint64_t>{Xy16(8, 8), Xy16(27648, 29184), Xy16(520, 3592),
                                                       Xy16(28672, 36352)}));
}

// The whole packet of a full-screen view, tag by tag: (NLOOP, EOP, FLG,
// NREG, registers) of every GIF tag, the XYOFFSET_1, SCISSOR_1 and ZBUF_1
// sequences, and the strips of the grey fill, the cut-out and the darkening.
TEST_F(ShadeOverlay, FullScreenPacketTagByTag) {
  HandModel::Write({0});
  Draw();
  const test::DmaWalk walk = Walk();
  using Tag = std::vector<std::uint64_t>;
  std::vector<Tag> tags;
  for (const auto& r : walk.GifRecords())
    if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop ? 1u : 0u, r.flg, r.nreg, r.regs});
  const Tag ad1{1, 1, 0, 1, 0xE};
  const std::vector<Tag> copy{{7, 0, 0, 1, 0xE}, {1, 0, 1, 4, 0xF860}, {5, 1, 1, 4, 0x4343}};
  std::vector<Tag> expected{ad1, {5, 1, 0, 1, 0xE}, {2, 0, 0, 1, 0xE}, {1, 0, 1, 2, 0x60}, {10, 1, 1, 4, 0x43C3},
                            {2, 0, 0, 1, 0xE}, {2, 0, 0, 1, 0xE}, {1, 0, 1, 4, 0xF160}, {10, 1, 1, 4, 0x43C3}, ad1};
  for (int pass = 0; pass < 2; ++pass) {
    expected.push_back(ad1);
    expected.push_back(ad1);
    expected.push_back({1, 1, 0, 1, 0x1});  // PACKED RGBAQ
  }
  expected.insert(expected.end(), copy.begin(), copy.end());
  for (const Tag& t : std::vector<Tag>{{6, 0, 0, 1, 0xE}, {1, 0, 1, 2, 0x10}, {10, 1, 1, 2, 0x4C}, {3, 0, 0, 1, 0xE},
                                       {1, 0, 1, 4, 0xF160}, {10, 1, 1, 4, 0x43C3}})
    expected.push_back(t);
  expected.insert(expected.end(), copy.begin(), copy.end());
  for (const Tag& t : std::vector<Tag>{{7, 1, 0, 1, 0xE}, {1, 0, 1, 4, 0xF160}, {10, 1, 1, 4, 0x43C3},
                                       {3, 0, 0, 1, 0xE}, {1, 0, 1, 2, 0x10}, {10, 1, 1, 2, 0x44}, {3, 1, 0, 1, 0xE}})
    expected.push_back(t);
  EXPECT_EQ(tags, expected);

  const Writes writes = test::GifRegisterWrites(walk.GifRecords());
  const std::uint64_t half_offset = 30208 | 30976ull << 32;  // (2048 - 640 / 4, 2048 - 448 / 4) x 16
  EXPECT_EQ(Only(writes, {kXyoffset1}), (Writes{{kXyoffset1, half_offset}, {kXyoffset1, 0}, {kXyoffset1, half_offset},
                                                {kXyoffset1, 0}, {kXyoffset1, kCtxXyoff}}));
  const std::uint64_t half_scissor = 319ull << 16 | 223ull << 48, copy_scissor = 319ull << 16 | 447ull << 48;
  EXPECT_EQ(Only(writes, {kScissor1}), (Writes{{kScissor1, half_scissor}, {kScissor1, copy_scissor},
                                               {kScissor1, half_scissor}, {kScissor1, copy_scissor},
                                               {kScissor1, 639ull << 16 | 447ull << 48}}));
  const std::uint64_t masked = kCtxZbuf | 1ull << 32, mask = 0x150 | 1ull << 24 | 1ull << 32;
  EXPECT_EQ(Only(writes, {kZbuf1}), (Writes{{kZbuf1, masked}, {kZbuf1, mask}, {kZbuf1, mask}, {kZbuf1, masked},
                                            {kZbuf1, masked}, {kZbuf1, masked}, {kZbuf1, kCtxZbuf}}));
  // The textures read, in order: the Z buffer (decal), the frame's alpha,
  // the model block's 16-bit view, the model block, the mask's 16-bit view
  // and the mask; the 32-bit reads modulate colour and alpha over 1024 x
  // 1024.
  const std::uint64_t modulate = 0xA8000000ull | 6ull << 32, view16 = 0x0Aull << 20 | 10ull << 26 | 10ull << 30 | 3ull << 34;
  EXPECT_EQ(Only(writes, {kTex0_1}),
            (Writes{{kTex0_1, 0xE00 | 10ull << 14 | 0x31ull << 20 | 10ull << 26 | 10ull << 30 | 1ull << 35},
                    {kTex0_1, 10ull << 14 | modulate},
                    {kTex0_1, 0x2500 | 5ull << 14 | view16},
                    {kTex0_1, 0x2500 | 5ull << 14 | modulate},
                    {kTex0_1, 0x2A00 | 5ull << 14 | view16},
                    {kTex0_1, 0x2A00 | 5ull << 14 | modulate}}));
  EXPECT_EQ(FirstStrips(walk, 0x4C).at(0), (std::vector<std::uint64_t>{Xy16(30208, 30976), Xy16(30720, 34560)}));
  EXPECT_EQ(FirstStrips(walk, 0x43C3).at(2), (std::vector<std::uint64_t>{Xy16(8, 8), Xy16(30208, 30976),
                                                                         Xy16(520, 3592), Xy16(30720, 34560)}));
  EXPECT_EQ(FirstStrips(walk, 0x44).at(0), (std::vector<std::uint64_t>{Xy16(27648, 29184), Xy16(28672, 36352)}));
  // The texture and colour state step by step: TEXA cleared once; the depth
  // copy and the 16-bit copies sample points, the alpha copy, the cut-out
  // and the mask into the frame filter bilinearly; CLAMP_1 0x4010 for the
  // half-size reads and the mask into the frame, the region repeat of the
  // 16-bit copies, 0 for the cut-out; the alpha copy and the cut-out take
  // black with alpha 0x80, the grey fill the strength, the mask and the
  // darkening 0x80 in every channel, all with Q 1.0.
  EXPECT_EQ(Only(writes, {kTexa}), (Writes{{kTexa, 0}}));
  EXPECT_EQ(Only(writes, {kTex1_1}),
            (Writes{{kTex1_1, 0}, {kTex1_1, 0x60}, {kTex1_1, 0}, {kTex1_1, 0}, {kTex1_1, 0x60}}));
  const std::uint64_t region = 0x3FF003F7Full;
  EXPECT_EQ(Only(writes, {kClamp1}),
            (Writes{{kClamp1, 0x4010}, {kClamp1, region}, {kClamp1, 0}, {kClamp1, region}, {kClamp1, 0x4010}}));
  const std::uint64_t q1 = 0x3F800000ull << 32;
  EXPECT_EQ(Only(writes, {kRgbaq}), (Writes{{kRgbaq, 0x80000000u | q1},
                                            {kRgbaq, 0x80282828u | q1},
                                            {kRgbaq, 0x80000000u | q1},
                                            {kRgbaq, 0x80808080u | q1},
                                            {kRgbaq, 0x80808080u | q1}}));
  // Textured sprites everywhere but the grey fill (a flat sprite) and the
  // darkening (a blended flat sprite).
  EXPECT_EQ(Only(writes, {kPrim}), (Writes{{kPrim, 0x116}, {kPrim, 0x116}, {kPrim, 0x116}, {kPrim, 6},
                                           {kPrim, 0x116}, {kPrim, 0x116}, {kPrim, 0x116}, {kPrim, 0x46}}));

  // The VU1 uploads of a pass: STCYCL 4, 4 before the camera's matrices
  // (those of scale 0.5: world to screen, world to clip, world to view),
  // STCYCL 2, 2 before the lights, then the three templates.
  std::vector<std::uint32_t> cycles;
  std::vector<std::uint32_t> camera_words, templates;
  for (const auto& c : walk.codes) {
    if (c.command == 0x01) cycles.push_back(c.immediate);
    if (c.IsUnpack() && c.UnpackAddress() == 0x20 && camera_words.empty()) camera_words = c.payload;
    if (c.IsUnpack() && c.UnpackAddress() == 0x2E && templates.empty()) templates = c.payload;
  }
  EXPECT_EQ(cycles, (std::vector<std::uint32_t>{0x404, 0x202, 0x404, 0x404, 0x404, 0x202, 0x404, 0x404}));
  SetupCameraAtScale(kCamera, 0.5f);
  std::vector<std::uint32_t> half_camera;
  for (const std::uint32_t m : {224u, 288u, 32u})
    for (std::uint32_t k = 0; k < 64; k += 4) half_camera.push_back(ReadU32(kCamera + m + k));
  EXPECT_EQ(camera_words, half_camera);
  const auto low = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  const auto high = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); };
  const std::uint64_t strip = 1 | 1ull << 46 | 0x44ull << 47 | 5ull << 60, fan = 1 | 1ull << 46 | 0x43ull << 47 | 4ull << 60;
  EXPECT_EQ(templates, (std::vector<std::uint32_t>{low(strip), high(strip), 0x44441, 0, low(fan), high(fan), 0x4441, 0,
                                                   0x8000, 0, 0, 0}));
}

// The context's ZBUF_1 and FRAME_1 keep their whole low word (base and
// format) where the pass only replaces the upper word (depth writes off,
// the frame's colour masked).
TEST_F(ShadeOverlay, ContextWordsKeepTheirLowWord) {
  HandModel::Write({0});
  constexpr std::uint64_t kZbuf = 0xA9 | 0x31ull << 24, kFrame = 0x0A0001 | 0x00FF0000ull << 32;
  WriteU64(kContext + 224, kZbuf);
  WriteU64(kContext + 208, kFrame);
  Draw();
  const Writes writes = test::GifRegisterWrites(Walk().GifRecords());
  const std::uint64_t no_writes = (kZbuf & 0xFFFFFFFF) | 1ull << 32;
  std::size_t masked = 0;
  for (const auto& [reg, value] : Only(writes, {kZbuf1})) masked += value == no_writes;
  EXPECT_EQ(masked, 4u);  // the depth copy's state, both 16-bit copies, the grey fill's state
  EXPECT_EQ(Only(writes, {kFrame1}).at(5).second, (kFrame & 0xFFFFFFFF) | 0x00FFFFFFull << 32);
  EXPECT_EQ(Only(writes, {kFrame1}).at(6).second, kFrame);
}

// At scale 1.0 the camera projects onto the screen as the camera set-up
// (ComputeCameraMatrices) does: the same screen x and y for every point.
TEST_F(ShadeOverlay, FullScaleProjectsLikeTheCameraSetUp) {
  constexpr std::uint32_t kCopy = 0x4CB000u;
  SetCamera(kLower);
  WriteF32(kCamera + 376, 2100.0f);
  WriteF32(kCamera + 384, 0.75f);  // replaced from the viewport (flag bit 0)
  WriteBytes(kCopy, ReadBytes(kCamera, 448));
  SetupCameraAtScale(kCamera, 1.0f);
  ComputeCameraMatrices(kCopy);
  const auto project = [](std::uint32_t m, const std::vector<float>& p) {
    std::vector<float> r(4);
    for (std::uint32_t row = 0; row < 4; ++row)
      for (std::uint32_t col = 0; col < 4; ++col) r[row] += ReadF32(m + 4 * (4 * col + row)) * p[col];
    return std::vector<float>{r[0] / r[3], r[1] / r[3]};
  };
  for (const auto& p : {std::vector<float>{150, -40, 400, 1}, std::vector<float>{-220, 30, 900, 1}}) {
    const auto a = project(kCamera + 224, p), b = project(kCopy + 224, p);
    EXPECT_NEAR(a[0], b[0], 0.01f);
    EXPECT_NEAR(a[1], b[1], 0.01f);
  }
  EXPECT_EQ(ReadU64(kCamera + 416), ReadU64(kCopy + 416));
}

// Each pass uploads the camera's matrices, the light and the light x -32
// (w 0), the templates and its index, then per visible joint the model
// matrices once per VU1 buffer and a call of its vertices.
TEST_F(ShadeOverlay, ModelPassesUploadMatricesLightAndVisibleJoints) {
  HandModel::Write({0, 1, 2, 0});
  // Light words with their low bytes set, so that every byte of the copy
  // and of the zeroed w shows.
  const std::vector<std::uint32_t> light_bits{0x3F000001u, 0xBE800003u, 0x3F800005u, 0x40E00007u};
  for (std::uint32_t k = 0; k < 4; ++k) WriteU32(kLighting + 4 * k, light_bits[k]);
  Draw();
  const test::DmaWalk walk = Walk();
  EXPECT_EQ(CalledAddresses(walk), (std::vector<std::uint32_t>{HandModel::VertexPacket(0), HandModel::VertexPacket(3),
                                                               HandModel::VertexPacket(0), HandModel::VertexPacket(3)}));
  std::vector<std::uint32_t> addresses, passes;
  std::vector<float> lights, joint_worlds;
  std::vector<std::vector<float>> joint_screens;
  for (const auto& c : walk.codes) {
    if (!c.IsUnpack()) continue;
    addresses.push_back(c.UnpackAddress() | (c.UnpackAddsTops() ? 0x8000u : 0u));
    if (c.UnpackAddress() == 0x31) passes.push_back(c.payload.at(0));
    if (c.UnpackAddress() == 0x2C)
      for (const std::uint32_t w : c.payload) lights.push_back(std::bit_cast<float>(w));
    if (c.UnpackAddress() == 0 && c.UnpackAddsTops())
    {
      for (int k = 0; k < 16; ++k) joint_worlds.push_back(std::bit_cast<float>(c.payload.at(k)));
      std::vector<float> screen;
      for (int k = 16; k < 32; ++k) screen.push_back(std::bit_cast<float>(c.payload.at(k)));
      joint_screens.push_back(screen);
    }
  }
  const std::vector<std::uint32_t> one_pass{0x20, 0x2C, 0x2E, 0x31, 0x8000, 0x8000, 0x8000, 0x8000};
  std::vector<std::uint32_t> both = one_pass;
  both.insert(both.end(), one_pass.begin(), one_pass.end());
  EXPECT_EQ(addresses, both);
  EXPECT_EQ(passes, (std::vector<std::uint32_t>{0, 1}));
  std::vector<float> light;
  for (const std::uint32_t b : light_bits) light.push_back(std::bit_cast<float>(b));
  // x -32 only moves the exponent: exact in every float family.
  for (int k = 0; k < 3; ++k) light.push_back(light[k] * -32.0f);
  light.push_back(0.0f);
  std::vector<float> two_lights = light;
  two_lights.insert(two_lights.end(), light.begin(), light.end());
  EXPECT_EQ(lights, two_lights);
  // The world matrix after each joint's, whole: a translation by (5 + 100 j,
  // 6, 7) with w 1 (the matrix after it in the frame leaves it intact).
  const auto translation = [](float x) {
    return std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 6, 7, 1};
  };
  const std::vector<float> t0 = translation(5), t3 = translation(305);
  std::vector<float> expected;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto* t : {&t0, &t0, &t3, &t3}) expected.insert(expected.end(), t->begin(), t->end());
  EXPECT_EQ(joint_worlds, expected);
  // The screen matrix after it is the half-scale camera's world-to-screen
  // matrix times that world matrix: its columns, the translation column
  // being the camera's matrix applied to (x, 6, 7, 1).
  SetupCameraAtScale(kCamera, 0.5f);
  std::vector<float> camera(16);
  for (std::uint32_t k = 0; k < 16; ++k) camera[k] = ReadF32(kCamera + 224 + 4 * k);
  ASSERT_EQ(joint_screens.size(), 8u);
  for (std::size_t i = 0; i < joint_screens.size(); ++i) {
    const float x = i % 4 < 2 ? 5.0f : 305.0f;
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(joint_screens[i][4 * col + row], camera[4 * col + row], 1e-3f) << i << " " << row << " " << col;
      const float t = camera[row] * x + camera[4 + row] * 6.0f + camera[8 + row] * 7.0f + camera[12 + row];
      EXPECT_NEAR(joint_screens[i][12 + row], t, 1e-3f + 1e-5f * std::abs(t)) << i << " row " << row;
    }
  }
}

// The VIF codes of the whole packet in order (NOPs left out): the A+D and
// REGLIST parts go as DIRECT; each model pass flushes before its blend,
// starts the program once (MSCAL) after its uploads, starts it again after
// each visible joint's matrices (once per VU1 buffer) and flushes at its
// end; the full-size steps flush before their state. Each pass's colour is
// the PACKED RGBAQ (1, 1, 1, 128).
TEST_F(ShadeOverlay, EveryPassSendsItsVifCodesInOrder) {
  HandModel::Write({0, 1});  // joint 1 hidden
  Draw();
  const test::DmaWalk walk = Walk();
  constexpr std::uint32_t kDirect = 0x50, kFlush = 0x11, kStcycl = 0x01, kMscal = 0x14, kV4_32 = 0x6C, kV4_8 = 0x6E;
  std::vector<std::uint32_t> expected(8, kDirect);  // TEXA .. the mask block as depth
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::uint32_t c : {kDirect, kFlush, kDirect, kDirect, kStcycl, kV4_32, kStcycl, kV4_32, kV4_32, kV4_8,
                                  kMscal, kStcycl, kV4_32, kMscal, kStcycl, kV4_32, kMscal, kFlush})
      expected.push_back(c);
  }
  for (const std::uint32_t c : {kDirect, kDirect, kDirect, kDirect, kDirect, kDirect, kFlush, kDirect, kDirect, kFlush,
                                kDirect, kDirect, kFlush, kDirect})
    expected.push_back(c);
  std::vector<std::uint32_t> commands;
  for (const auto& c : walk.codes)
    if (c.command != 0) commands.push_back(c.command);
  EXPECT_EQ(commands, expected);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> colours;
  for (const auto& r : walk.GifRecords())
    if (r.kind == test::GifRecord::kPacked && r.descriptor == 1) colours.push_back({r.lo, r.hi});
  const std::pair<std::uint64_t, std::uint64_t> grey{1 | 1ull << 32, 1 | 128ull << 32};
  EXPECT_EQ(colours, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{grey, grey}));
}

// Every count rounds up to whole 64-pixel units: strips of the viewport n
// = (width + 63) / 64, strips of the half-size copies k = (width / 2 + 63)
// / 64, the half-size buffers' width A = (Wd / 2 + 63) / 64 and the frame
// read as a texture (Wd + 63) / 64; a size one past a multiple of 64 takes
// one more.
TEST_F(ShadeOverlay, CountsRoundUpToWholeStrips) {
  HandModel::Write({0});
  struct Case {
    std::int16_t width;
    std::uint16_t display_width;
    std::uint32_t n, k, a, frame_units;
  };
  for (const Case c : {Case{577, 640, 10, 5, 5, 10}, Case{514, 640, 9, 5, 5, 10}, Case{640, 641, 10, 5, 5, 11},
                       Case{640, 642, 10, 5, 6, 11}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", display " << c.display_width);
    NewTable();
    WriteU16(kContext + 112, c.display_width);
    SetCamera(View{0, 0, c.width, 448, 2048.0f, 2048.0f});
    Draw();
    const test::DmaWalk walk = Walk();
    EXPECT_EQ(Loops(walk, 0x43C3), (std::vector<std::uint32_t>{c.n, c.n, c.n, c.n}));
    EXPECT_EQ(Loops(walk, 0x4C), (std::vector<std::uint32_t>{c.n}));
    EXPECT_EQ(Loops(walk, 0x44), (std::vector<std::uint32_t>{c.n}));
    EXPECT_EQ(Loops(walk, 0x4343), (std::vector<std::uint32_t>{c.k, c.k}));
    const Writes writes = test::GifRegisterWrites(walk.GifRecords());
    EXPECT_EQ((Only(writes, {kFrame1}).at(0).second >> 16) & 0x3F, c.a);
    const Writes tex0 = Only(writes, {kTex0_1});
    ASSERT_GE(tex0.size(), 2u);
    EXPECT_EQ((tex0[0].second >> 14) & 0x3F, c.frame_units);  // the Z buffer
    EXPECT_EQ((tex0[1].second >> 14) & 0x3F, c.frame_units);  // the frame's alpha
  }
}

// The joint count is held to the 1024 joints models are built with (1024
// itself without a warning); a negative viewport width draws no strips but
// keeps the packet whole.
TEST_F(ShadeOverlay, JointCountAndViewportWidthAreBounded) {
  HandModel::Write(std::vector<std::uint32_t>(1024, 1));  // 1024 itself: no warning
  Draw();
  EXPECT_EQ(test::CountLogLines("joints (instance"), 0);
  NewTable();
  HandModel::WriteBeyondJointBound();
  Draw();
  EXPECT_TRUE(CalledAddresses(Walk()).empty());
  EXPECT_EQ(test::CountLogLines("DrawModelShadeOverlay: 1100 joints"), 1);

  NewTable();
  HandModel::Write({0});
  SetCamera(View{0, 0, -200, 448, 2048.0f, 2048.0f});
  Draw();
  const test::DmaWalk walk = Walk();
  EXPECT_TRUE(test::GifVertices(walk.GifRecords()).empty());
  EXPECT_EQ(Loops(walk, 0x43C3), (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

// After the pass the camera is at scale 1.0 again: its matrices and scissor
// are those SetupCameraAtScale(1.0) gives.
TEST_F(ShadeOverlay, CameraIsBackAtFullScale) {
  HandModel::Write({0});
  SetupCameraAtScale(kCamera, 1.0f);
  const std::vector<std::uint8_t> before = ReadBytes(kCamera, 448);
  EXPECT_EQ(ReadU64(kCamera + 416), 639ull << 16 | 447ull << 48);
  Draw();
  EXPECT_EQ(ReadBytes(kCamera, 448), before);
}

// At scale 0.5 the screen projection is halved about the screen centre and
// the scissor's far edges scale (its near edges stay); the scales come from
// the viewport when flag bit 0 is set.
TEST_F(ShadeOverlay, SetupCameraAtHalfScale) {
  SetCamera(kLower);
  WriteF32(kCamera + 376, 2100.0f);
  WriteF32(kCamera + 404, 4096.0f);  // a near depth the far one does not absorb
  SetupCameraAtScale(kCamera, 1.0f);
  EXPECT_EQ(ReadF32(kCamera + 384), 1.0f);
  EXPECT_EQ(ReadF32(kCamera + 388), 0.5f);  // 224 / 448
  const std::vector<std::uint8_t> full = ReadBytes(kCamera + 224, 64);
  SetupCameraAtScale(kCamera, 0.5f);
  EXPECT_EQ(ReadU64(kCamera + 416), 0 | 319ull << 16 | 224ull << 32 | 223ull << 48);
  EXPECT_EQ(ReadU64(kCamera + 424), 0x40u);
  EXPECT_EQ(ReadU64(kCamera + 432), ReadU64(kCamera + 416));
  EXPECT_EQ(ReadU64(kCamera + 440), 0x41u);
  const auto project = [](const std::vector<std::uint8_t>& m, const std::vector<float>& p) {
    std::vector<float> r(4);
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) {
        float e;
        std::memcpy(&e, &m[4 * (4 * col + row)], 4);
        r[row] += e * p[col];
      }
    }
    return std::vector<float>{r[0] / r[3], r[1] / r[3]};
  };
  const std::vector<std::uint8_t> half = ReadBytes(kCamera + 224, 64);
  for (const auto& p : {std::vector<float>{150, -40, 400, 1}, std::vector<float>{20, 30, 900, 1}}) {
    const auto a = project(full, p), b = project(half, p);
    EXPECT_NEAR(b[0], (a[0] - 2100.0f) * 0.5f + 2074.0f, 0.01f);  // centre 2100 -> 2074
    EXPECT_NEAR(b[1], (a[1] - 2160.0f) * 0.5f + 2104.0f, 0.01f);  // centre 2160 -> 2104
  }
  // The screen matrix takes the depth range and the near distance as they
  // stand and the far distance times the depth scale at 0x40E514 (1.5); the
  // clip matrix is the camera's own, unscaled.
  sce::BuildScreenProjectionMatrix(0x4C9200, 500.0f, 0.5f, 0.25f, 2074.0f, 2104.0f, 16777215.0f, 4096.0f, 10.0f,
                                   30000.0f);
  EXPECT_EQ(ReadBytes(kCamera + 96, 64), ReadBytes(0x4C9200, 64));
  MakeProjectionMatrix(0x4C9240, 640.0f, 448.0f, 500.0f, 10.0f, 20000.0f);
  EXPECT_EQ(ReadBytes(kCamera + 160, 64), ReadBytes(0x4C9240, 64));
  MultiplyMatrix4x4(0x4C9280, kCamera + 160, kCamera + 32);
  EXPECT_EQ(ReadBytes(kCamera + 288, 64), ReadBytes(0x4C9280, 64));  // world to clip
  // A view inset on the left keeps its near edge at its own x.
  SetCamera(kInset);
  SetupCameraAtScale(kCamera, 0.5f);
  EXPECT_EQ(ReadU64(kCamera + 416), 64 | 319ull << 16 | 224ull << 32 | 223ull << 48);
}

// Each view of a split screen is placed by its own viewport: the depth and
// alpha copies read the view's own rows, the half-size rows start at the
// view's top / 2 (where the scissor is), the copies into 16-bit views cover
// those rows, and the final mask and darkening cover the view's own rows of
// the frame around its own centre.
TEST_F(ShadeOverlay, SplitScreenViewsArePlacedByTheirOwnViewport) {
  HandModel::Write({0});
  for (const View& v : {kUpper, kLower, kFull, kInset}) {
    NewTable();
    SetCamera(v);
    Draw();
    const test::DmaWalk walk = Walk();
    const Writes writes = test::GifRegisterWrites(walk.GifRecords());
    const std::int64_t half_top = v.y / 2, half_rows = v.height / 2;
    const std::int64_t half_left = v.x / 2, half_columns = v.width / 2;
    // The scissor of the half-size passes.
    EXPECT_EQ(Only(writes, {kScissor1}).at(0).second,
              static_cast<std::uint64_t>(half_left) | static_cast<std::uint64_t>(half_left + half_columns - 1) << 16 |
                  static_cast<std::uint64_t>(half_top) << 32 |
                  static_cast<std::uint64_t>(half_top + half_rows - 1) << 48)
        << v.y;
    const auto strips = FirstStrips(walk, 0x43C3);
    // Depth copy: source rows y .. y + height; destination rows in the half
    // buffer (drawn under XYOFFSET 2048 - 448 / 4 = 1936).
    EXPECT_EQ(strips.at(0).at(0) >> 16, static_cast<std::uint64_t>(v.y * 16)) << v.y;
    EXPECT_EQ(strips.at(0).at(2) >> 16, static_cast<std::uint64_t>((v.y + v.height) * 16)) << v.y;
    EXPECT_EQ((strips.at(0).at(1) >> 16) / 16 - 1936, static_cast<std::uint64_t>(half_top)) << v.y;
    EXPECT_EQ((strips.at(0).at(3) >> 16) / 16 - 1936, static_cast<std::uint64_t>(half_top + half_rows)) << v.y;
    // Depth copy: source columns from x, destination columns from the
    // half-size centre less a quarter of the width.
    EXPECT_EQ(strips.at(0).at(0) & 0xFFFF, static_cast<std::uint64_t>(v.x * 16)) << v.x;
    EXPECT_EQ(strips.at(0).at(1) & 0xFFFF,
              static_cast<std::uint64_t>(((static_cast<std::int64_t>(v.cx) - 2048) / 2 - v.width / 4 + 2048) * 16))
        << v.x;
    // Cut-out and mask: the half buffer read from row y / 2 and column x / 2
    // at texel centres.
    for (const std::size_t list : {2u, 3u}) {
      EXPECT_EQ(strips.at(list).at(0) & 0xFFFF, static_cast<std::uint64_t>(half_left * 16 + 8)) << v.x;
      EXPECT_EQ(strips.at(list).at(2) & 0xFFFF, static_cast<std::uint64_t>(half_left * 16 + 520)) << v.x;
      EXPECT_EQ(strips.at(list).at(0) >> 16, static_cast<std::uint64_t>(half_top * 16 + 8)) << v.y;
      EXPECT_EQ(strips.at(list).at(2) >> 16, static_cast<std::uint64_t>((half_top + half_rows) * 16 + 8)) << v.y;
    }
    // The mask into the frame: rows y .. y + height of the frame (drawn under
    // the main context's offset, 1824 rows).
    EXPECT_EQ((strips.at(3).at(1) >> 16) / 16 - 1824, static_cast<std::uint64_t>(v.y)) << v.y;
    EXPECT_EQ((strips.at(3).at(3) >> 16) / 16 - 1824, static_cast<std::uint64_t>(v.y + v.height)) << v.y;
    const auto darken = FirstStrips(walk, 0x44);
    EXPECT_EQ((darken.at(0).at(0) >> 16) / 16 - 1824, static_cast<std::uint64_t>(v.y)) << v.y;
    EXPECT_EQ((darken.at(0).at(1) >> 16) / 16 - 1824, static_cast<std::uint64_t>(v.y + v.height)) << v.y;
    // The 16-bit copies reach the view's last half-size row (twice as many
    // 16-bit rows).
    for (const auto& copy : FirstStrips(walk, 0x4343))
      EXPECT_EQ(copy.at(3) >> 16, static_cast<std::uint64_t>((half_top + half_rows) * 32)) << v.y;
  }
}

// Every strip of the cut-out and of the mask into the frame reads the next
// 32 columns of the half-size buffer (512 in 12.4 texel units) and writes
// the next strip of its destination: 512 wide in the half-size buffer, 1024
// in the frame; the grey fill and the darkening step on alike; each list
// covers the viewport in (width + 63) / 64 strips.
TEST_F(ShadeOverlay, EveryHalfSizeReadStripMovesOnByItsWidth) {
  HandModel::Write({0});
  struct Case {
    View view;
    std::uint32_t strips;
    std::uint64_t u0, v0, v1;        // first strip's texel corners (12.4), rows of every strip
    std::uint64_t cut_x, mask_x;     // first strip's destination x (12.4)
    std::uint64_t ytop, ybot;        // half-size destination rows (12.4)
    std::uint64_t top, bottom;       // full-size rows of the darkening (12.4)
  };
  // Full screen: B = 0, rows 0 .. D = 224; J = (2048 - 160) x 16, X0 =
  // (2048 - 320) x 16. Inset: B = 32, rows from 112 for 112 rows;
  // J = (16 - 144 + 2048) x 16, X0 = (2080 - 288) x 16. An odd centre
  // halves toward zero: 2081 as 2080 (33 / 2 = 16), 2015 to 2016 (-33 / 2 =
  // -16), while X0 keeps the centre itself.
  // Half-size rows: (Hc -+ height / 4) x 16, Hc = 2048 for the full view,
  // 2104 for a centre at 2160. Full-size rows: (centre -+ height / 2) x 16.
  const Case cases[] = {
      {kFull, 10, 8, 8, 3592, 30208, 27648, 30976, 34560, 29184, 36352},
      {kInset, 9, 520, 1800, 3592, 30720, 28672, 32768, 34560, 32768, 36352},
      {View{64, 224, 576, 224, 2081.0f, 2160.0f}, 9, 520, 1800, 3592, 30720, 28688, 32768, 34560, 32768, 36352},
      {View{64, 224, 576, 224, 2015.0f, 2160.0f}, 9, 520, 1800, 3592, 30208, 27632, 32768, 34560, 32768, 36352}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view at " << c.view.x << ", " << c.view.y);
    NewTable();
    SetCamera(c.view);
    Draw();
    const auto records = Walk().GifRecords();
    // The words of every REGLIST list with the given registers.
    const auto lists_of = [&records](std::uint64_t regs) {
      std::vector<std::vector<std::uint64_t>> out;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind != test::GifRecord::kTag || records[i].flg != 1 || records[i].regs != regs) continue;
        std::vector<std::uint64_t> words;
        for (std::size_t j = i + 1; j < records.size() && words.size() < records[i].nreg * records[i].nloop; ++j)
          words.push_back(records[j].value);
        out.push_back(words);
      }
      return out;
    };
    const auto lists = lists_of(0x43C3);
    ASSERT_EQ(lists.size(), 4u);
    // The depth and alpha copies read the viewport's full-size rows and
    // columns, 64 pixels (1024) a strip, into 32-pixel (512) half-size strips.
    for (const std::size_t list : {0u, 1u}) {
      ASSERT_EQ(lists[list].size(), 4u * c.strips) << list;
      const std::int64_t x = c.view.x * 16, top = c.view.y * 16, bottom = (c.view.y + c.view.height) * 16;
      for (std::uint32_t i = 0; i < c.strips; ++i) {
        const std::vector<std::uint64_t> strip(lists[list].begin() + 4 * i, lists[list].begin() + 4 * i + 4);
        EXPECT_EQ(strip, (std::vector<std::uint64_t>{
                             Xy16(x + 1024 * i, top), Xy16(static_cast<std::int64_t>(c.cut_x + 512 * i), c.ytop),
                             Xy16(x + 1024 * i + 1024, bottom),
                             Xy16(static_cast<std::int64_t>(c.cut_x + 512 * i + 512), c.ybot)}))
            << list << " strip " << i;
      }
    }
    for (const std::size_t list : {2u, 3u}) {
      ASSERT_EQ(lists[list].size(), 4u * c.strips) << list;
      const std::uint64_t x0 = list == 2 ? c.cut_x : c.mask_x, step = list == 2 ? 512 : 1024;
      for (std::uint32_t i = 0; i < c.strips; ++i) {
        const std::vector<std::uint64_t> strip(lists[list].begin() + 4 * i, lists[list].begin() + 4 * i + 4);
        EXPECT_EQ(strip[0], Xy16(static_cast<std::int64_t>(c.u0 + 512 * i), static_cast<std::int64_t>(c.v0)))
            << list << " strip " << i;
        EXPECT_EQ(strip[2], Xy16(static_cast<std::int64_t>(c.u0 + 512 * i + 512), static_cast<std::int64_t>(c.v1)))
            << list << " strip " << i;
        EXPECT_EQ(strip[1] & 0xFFFF, x0 + step * i) << list << " strip " << i;
        EXPECT_EQ(strip[3] & 0xFFFF, x0 + step * i + step) << list << " strip " << i;
      }
    }
    // The grey fill over the half-size viewport, the darkening over the
    // full-size one, two corners a strip.
    const auto grey = lists_of(0x4C), darken = lists_of(0x44);
    ASSERT_EQ(grey.size(), 1u);
    ASSERT_EQ(darken.size(), 1u);
    ASSERT_EQ(grey[0].size(), 2u * c.strips);
    ASSERT_EQ(darken[0].size(), 2u * c.strips);
    for (std::uint32_t i = 0; i < c.strips; ++i) {
      const auto at = [](std::uint64_t x, std::uint64_t y) {
        return Xy16(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
      };
      EXPECT_EQ(grey[0][2 * i], at(c.cut_x + 512 * i, c.ytop)) << "grey strip " << i;
      EXPECT_EQ(grey[0][2 * i + 1], at(c.cut_x + 512 * i + 512, c.ybot)) << "grey strip " << i;
      EXPECT_EQ(darken[0][2 * i], at(c.mask_x + 1024 * i, c.top)) << "darkening strip " << i;
      EXPECT_EQ(darken[0][2 * i + 1], at(c.mask_x + 1024 * i + 1024, c.bottom)) << "darkening strip " << i;
    }
  }
}

// The copy over a half-size buffer in the 16-bit layout, context 1.
TEST_F(ShadeOverlay, ViewportCopyWritesItsStateAndStrips) {
  const std::uint32_t start = PacketPointer();
  const std::uint32_t stop = CopyViewportRedGreenToBlueAlpha(start, 0x2500, 5, 320, 224, 3, 320, 224);
  EXPECT_EQ(stop, start + 16 * (2 * 5 + 13));
  OtInsertPacket(kTable, 0, start, stop);
  const test::DmaWalk walk = Walk();
  EXPECT_EQ(test::GifRegisterWrites(walk.GifRecords()),
            (Writes{{kZbuf1, kCtxZbuf | 1ull << 32},
                    {kXyoffset1, 0},
                    {kTest1, 0x30000},
                    {kTexflush, 0},
                    {kFrame1, 0x128 | 5ull << 16 | 0x0Aull << 24},
                    {kTex1_1, 0},
                    {kScissor1, 319ull << 16 | 447ull << 48},
                    {kPrim, 0x116},
                    {kTex0_1, 0x2500 | 5ull << 14 | 0x0Aull << 20 | 10ull << 26 | 10ull << 30 | 3ull << 34},
                    {kClamp1, 0x3FF003F7F},
                    {kUv, Xy(56, 8)},
                    {kXyzf2, Xy(48, 0)},
                    {kUv, Xy(1080, 7176)},
                    {kXyzf2, Xy(1072, 7168)},
                    {kUv, Xy(1080, 8)},
                    {kXyzf2, Xy(1072, 0)},
                    {kUv, Xy(2104, 7176)},
                    {kXyzf2, Xy(2096, 7168)},
                    {kUv, Xy(2104, 8)},
                    {kXyzf2, Xy(2096, 0)},
                    {kUv, Xy(3128, 7176)},
                    {kXyzf2, Xy(3120, 7168)},
                    {kUv, Xy(3128, 8)},
                    {kXyzf2, Xy(3120, 0)},
                    {kUv, Xy(4152, 7176)},
                    {kXyzf2, Xy(4144, 7168)},
                    {kUv, Xy(4152, 8)},
                    {kXyzf2, Xy(4144, 0)},
                    {kUv, Xy(5176, 7176)},
                    {kXyzf2, Xy(5168, 7168)}}));
}

TEST_F(ShadeOverlay, CopyVector4CopiesFourWords) {
  WriteWords(0x4C9000, {0x3F800001u, 0xFFFFFFFFu, 0x00000001u, 0x80000000u, 0xDEADBEEFu});
  CopyVector4(0x4C9100, 0x4C9000);
  EXPECT_EQ(ReadBytes(0x4C9100, 16), ReadBytes(0x4C9000, 16));
  EXPECT_EQ(ReadU32(0x4C9110), 0u);
}

}  // namespace
}  // namespace shade_overlay_test
}  // namespace tavo::game
