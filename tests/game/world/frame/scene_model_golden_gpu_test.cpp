// One cut-scene model drawn the whole way: the scene renderer's set-up (its
// camera, lights, fog and the VU0 program uploaded through the VIF0 chain),
// a model created from synthetic scene-model data (one rigid part of two
// textured quads, one joint placed by its animation), DrawSceneModelList
// with its VU0 paths run through the VIF0 and program S emulation, and the
// GIF data of the main table drawn by the GS draw back end on lavapipe.
// Pixels are checked against values worked out by hand from the drawing
// rules; the whole picture is compared with a stored one, which only guards
// against change (see golden_image.h to remake it).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "display.h"
#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_builder.h"
#include "gif_picture.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "scene_anim_data_builder.h"
#include "vu0.h"
#include "world/scene/scene_drawing.h"
#include "world/scene/scene_models.h"
#include "world/scene/scene_renderer.h"

namespace tavo::game {
namespace scene_model_golden_gpu_test {
namespace {

namespace fs = std::filesystem;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr int kWidth = 256, kHeight = 224;
constexpr std::uint32_t kContext = 0x29F380, kMain = 0x700000, kEffect = 0x700100, kPackets = 0xC00000;
constexpr std::uint32_t kArena = 0x800000;
// The scene-model data: the SceneModelData header, then the one sub-model.
constexpr std::uint32_t kData = 0x200000, kSub = kData + 0x10;
constexpr std::uint32_t kPartTable = kSub + 0x100, kSetupChain = kSub + 0x400, kAnimData = kSub + 0x1000;
// Offsets from the part table.
constexpr std::uint32_t kStripsOffset = 0x60, kUvOffset = 0xA0, kPositionsOffset = 0xE0, kNormalsOffset = 0x120;
// The 16 x 16 texture (32-bit texels) at GS block 0x2000.
constexpr std::uint32_t kTextureBlock = 0x2000;
// The frame (256 pixels wide, page 0) and its 24-bit depth buffer at page 28.
constexpr std::uint32_t kZbufPage = 28;
// Pixel (0, 0) is GS (1920, 1936): the screen centre 2048 lies at (128, 112).
constexpr std::uint32_t kOffsetX = 1920, kOffsetY = 1936;

// Texels of the four 8 x 8 quadrants: top left, top right, bottom left,
// bottom right (alpha 0x40 everywhere).
struct Texel {
  std::uint8_t r, g, b;
};
constexpr Texel kQuadrant[4] = {{200, 120, 40}, {40, 200, 120}, {120, 40, 200}, {240, 240, 240}};
constexpr std::uint8_t kTexelAlpha = 0x40;
constexpr test::Rgb kClear = {24, 40, 56};

struct Vertex {
  std::int16_t x, y, z;     // position stream (scaled by 0.5)
  std::int16_t nx, ny, nz;  // normal stream (4096 = 1)
  std::uint32_t u, v;       // UV table (1/16 texel)
};
// Quad A: local z 4096 (depth 8192 below the joint at 4096), x -1280..-320,
// y -896..896, facing +y, u 1 -> 15 left to right. Quad B: local z -2048
// (depth 2048), x 64..304, y -192..192, facing -x, u 15 -> 1. Both v 1 -> 15
// top to bottom. Each quad is one strip: top left, bottom left, top right,
// bottom right.
constexpr Vertex kVertices[8] = {
    {-2560, -1792, 8192, 0, 4096, 0, 16, 16},   {-2560, 1792, 8192, 0, 4096, 0, 16, 240},
    {-640, -1792, 8192, 0, 4096, 0, 240, 16},   {-640, 1792, 8192, 0, 4096, 0, 240, 240},
    {128, -384, -4096, -4096, 0, 0, 240, 16},   {128, 384, -4096, -4096, 0, 0, 240, 240},
    {608, -384, -4096, -4096, 0, 0, 16, 16},    {608, 384, -4096, -4096, 0, 0, 16, 240},
};

class SceneModelPicture : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    render::gs::GetVu0State().Reset();
    test::WriteFittedVu0SineCoefficients();
    // The packet arena, the main context (its context-2 pairs, which the
    // shadow pass copies, left zero) and the game's data the scene code reads.
    WriteU32(0x411788, kArena);
    WriteU32(0x411784, 0x400000);
    WriteU32(0x41178C, 0);
    WriteU32(0x4104A8, kContext);
    WriteF32(0x40FFF8, 65537.0f);     // camera depth: far
    WriteF32(0x40FFFC, 16777215.0f);  // camera depth: Z at the near plane
    WriteF32(0x410000, 0.25f);        // ambient (and third light) level
    WriteF32(0x410004, 0.5f);         // first light's level
    WriteF32(0x410008, 0.125f);       // second light's level
    WriteF32(0x410048, 24000.0f);     // fog far distance
    WriteF32(0x410018, 4096.0f);      // rigid path: x and y limit of the screen
    WriteF32(0x41001C, 1.0f);
    WriteU32(0x410020, Bits(100000.0f));  // rigid path: depth limit
    // The VIF0 chain that uploads program S: a ref tag whose VIF code is an
    // MPG of the program at 0x29C210, then an end tag.
    WriteWords(0x29C200, {0x30000004, 0x29C210, 0, 0x4A080000});
    WriteWords(0x29C210, {0x70000000, 0, 0, 0});
  }
  void TearDown() override {
    gpu_.Close();
    render::gs::GetVu0State().Reset();
    GsCaptureFixture::TearDown();
  }

  static void WriteModelData() {
    WriteWords(kData, {1, 0x10});
    // Four entries (no part flag block): part table, set-up chain, extra
    // block (empty), animation data.
    WriteWords(kSub, {4, 0x100, 0x400 | 2, 0x800, 0x1000 | 1});
    WriteU16(kPartTable + 2, 1);
    WriteF32(kPartTable + 8, 0.5f);
    const std::uint32_t desc = kPartTable + 16;
    WriteU16(desc + 0, 0);   // rigid
    WriteU16(desc + 4, 2);   // strips
    WriteU16(desc + 12, 8);  // vertices
    WriteWords(desc + 16, {kStripsOffset, kUvOffset, kPositionsOffset, kNormalsOffset});
    WriteU64(desc + 40, test::GsTex0(kTextureBlock, 1, 0, 4, 4, 1, 0));
    for (std::uint32_t i = 0; i < 8; ++i) {
      const Vertex& v = kVertices[i];
      // Strip entries: colour, UV and position index; the strip length on
      // each strip's first entry, -1 on the list's last. The UV table holds
      // its entries last vertex first.
      const std::uint32_t entry = kPartTable + kStripsOffset + 8 * i;
      WriteU16(entry + 0, static_cast<std::uint16_t>(i));
      WriteU16(entry + 2, static_cast<std::uint16_t>(7 - i));
      WriteU16(entry + 4, static_cast<std::uint16_t>(i));
      WriteU16(entry + 6, static_cast<std::uint16_t>(i % 4 == 0 ? 4 : (i == 7 ? -1 : 0)));
      WriteWords(kPartTable + kUvOffset + 8 * (7 - i), {v.u, v.v});
      const std::uint32_t p = kPartTable + kPositionsOffset + 6 * i, n = kPartTable + kNormalsOffset + 6 * i;
      WriteU16(p, static_cast<std::uint16_t>(v.x));
      WriteU16(p + 2, static_cast<std::uint16_t>(v.y));
      WriteU16(p + 4, static_cast<std::uint16_t>(v.z));
      WriteU16(n, static_cast<std::uint16_t>(v.nx));
      WriteU16(n + 2, static_cast<std::uint16_t>(v.ny));
      WriteU16(n + 4, static_cast<std::uint16_t>(v.nz));
    }
    // The set-up chain the model list calls (at the offset in its word 1):
    // the texture's upload as one DIRECT transfer, then ret.
    const std::vector<std::uint8_t> upload = TextureUpload();
    const auto quadwords = static_cast<std::uint32_t>(upload.size() / 16);
    WriteU32(kSetupChain + 4, 0x10 | 3);
    WriteWords(kSetupChain + 0x10, {0x10000000 | quadwords, 0, 0, 0x50000000 | quadwords});
    WriteBytes(kSetupChain + 0x20, upload);
    WriteWords(kSetupChain + 0x20 + 16 * quadwords, {0x60000000, 0, 0, 0});
    // One joint without parent; animation 1 has no keys and places it by
    // its root offset at depth 4096.
    test::scene_anim::Animation pose;
    pose.root_offset = {0.0f, 0.0f, 4096.0f};
    pose.translations = {test::scene_anim::Track{{}, 30}};
    pose.rotations = {test::scene_anim::Track{{}, 30}};
    test::scene_anim::WriteAnimData(kAnimData, test::scene_anim::Skeleton{{-1}}, {pose});
  }

  static std::vector<std::uint8_t> TextureUpload() {
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const Texel& t = kQuadrant[(y < 8 ? 0 : 2) + (x < 8 ? 0 : 1)];
        texels.insert(texels.end(), {t.r, t.g, t.b, kTexelAlpha});
      }
    }
    test::GifBuilder g;
    g.Upload(kTextureBlock, 1, 0, 0, 0, 16, 16, texels);
    return g.bytes();
  }

  // The frame's drawing environment (both contexts on the same buffers)
  // and its clear, then the main table's GIF data.
  static std::vector<std::uint8_t> FrameList(const std::vector<std::uint8_t>& model) {
    const std::uint64_t frame = test::GsFrame(0, kWidth / 64, 0);
    const std::uint64_t zbuf = kZbufPage | std::uint64_t{0x31} << 24;
    const std::uint64_t offset = std::uint64_t{kOffsetX * 16} | std::uint64_t{kOffsetY * 16} << 32;
    const std::uint64_t scissor = test::GsScissor(0, kWidth - 1, 0, kHeight - 1);
    test::GifBuilder env;
    env.SetRegisters({{0x1A, 1}, {0x46, 1}, {0x45, 0}, {0x49, 0}, {0x4C, frame}, {0x4D, frame}, {0x4E, zbuf},
                      {0x4F, zbuf}, {0x18, offset}, {0x19, offset}, {0x40, scissor}, {0x41, scissor},
                      {0x47, 0x30000}, {0x00, 6}, {0x01, test::GsRgbaq(kClear.r, kClear.g, kClear.b, 0)},
                      {0x05, test::GsXyz(kOffsetX * 16, kOffsetY * 16, 0)},
                      {0x05, test::GsXyz((kOffsetX + kWidth) * 16, (kOffsetY + kHeight) * 16, 0)}});
    std::vector<std::uint8_t> list = env.bytes();
    list.insert(list.end(), model.begin(), model.end());
    return list;
  }

  // The frame shown whole (drawn twice: the picture takes the frame's size
  // from the second).
  test::Picture Draw(const std::vector<std::uint8_t>& list) {
    return render::test::DrawGifFrames(
        gpu_, kWidth, kHeight, 1, std::uint64_t{kWidth / 64} << 9,
        std::uint64_t{9} << 23 | std::uint64_t{2559} << 32 | std::uint64_t{kHeight - 1} << 44, {list, list});
  }

  render::test::EmbeddedRenderer gpu_;
};

// The hand-worked values.
// Projection: the renderer set-up's camera sits at the origin looking along
// +z with y down the screen, its screen matrix gives X = 2048 + 640 x / z,
// Y = 2048 + 640 y / z, and pixel (X - 1920, Y - 1936). The joint stands at
// (0, 0, 4096) (the animation's root offset; no keys), the stream's
// halfwords are scaled by 0.5 (1/16 pixel units below):
//  - quad A: x -1280..-320, y -896..896 at depth 8192 (640 / 8192 =
//    0.078125): X 1948..2023, Y 1978..2118, pixels 28..102 by 42..181;
//  - quad B: x 64..304, y -192..192 at depth 2048 (0.3125): X 2068..2143,
//    Y 1988..2108, pixels 148..222 by 52..171.
// Colour: the set-up's lights shine along (0.5, 0.5, 0) with level 0.5 and
// along (-0.5, -0.5, 0) with level 0.125, over the ambient 0.25; a normal n
// meets them with l = (-(nx + ny), nx + ny) / sqrt 2, negative parts
// dropped: colour = 255 (0.25 + 0.5 l0 + 0.125 l1) truncated, alpha 255.
//  - A faces +y: l = (0, 0.7071): 255 x 0.33839 = 86.3 -> 86;
//  - B faces -x: l = (0.7071, 0): 255 x 0.60355 = 153.9 -> 153.
// Fog: F = (24000 - depth) x 255 / (24000 - 4000), at most 255: A 201.6 ->
// 201, B 279.9 -> 255 (none); the fogged colour is floor(128 + (c - 128) x
// F / 255) with the fog colour 0x808080.
// Texture: four quadrants (200, 120, 40), (40, 200, 120), (120, 40, 200) and
// (240, 240, 240), alpha 0x40; A maps u 1 -> 15 left to right, B u 15 -> 1,
// both v 1 -> 15 top to bottom, so A shows the quadrants in place and B
// mirrored; the pixels below read texels at least 1.5 from a quadrant's
// edge, so bilinear filtering reads one colour. Modulated: floor(T x colour
// / 128), at most 255; alpha floor(64 x 255 / 128) = 127.
// Blend: (Cs - Cd) x 127 / 128 + Cd over the clear (24, 40, 56).
// For instance A's top-left red: 200 x 86 / 128 = 134.4 -> 134; fogged
// 128 + 6 x 201 / 255 = 132.7 -> 132; blended (132 - 24) x 127 / 128 + 24 =
// 131.2. B's bottom-left (the texture's bottom right): 240 x 153 / 128 =
// 286.9, so 255; blended 253.2.
constexpr test::Rgb kATopLeft = {131, 90, 47};       // 131.2, 89.6, 47.1
constexpr test::Rgb kATopRight = {47, 131, 90};      // 46.8, 131.3, 89.7
constexpr test::Rgb kABottomLeft = {89, 47, 131};    // 89.5, 47.0, 131.4
constexpr test::Rgb kABottomRight = {153, 153, 153}; // 153.0, 153.1, 153.2
constexpr test::Rgb kBTopLeft = {47, 237, 142};      // 46.8, 237.5, 142.3
constexpr test::Rgb kBTopRight = {237, 142, 47};     // 237.3, 142.2, 47.1
constexpr test::Rgb kBBottomLeft = {253, 253, 253};  // 253.2, 253.3, 253.5
constexpr test::Rgb kBBottomRight = {142, 47, 238};  // 142.1, 47.0, 237.6
constexpr test::HandPixel kHandPixels[] = {
    {"A, top-left quadrant", 35, 55, kATopLeft},
    {"A, top-right quadrant", 95, 55, kATopRight},
    {"A, bottom-left quadrant", 35, 170, kABottomLeft},
    {"A, bottom-right quadrant", 95, 170, kABottomRight},
    {"B, top left (mirrored)", 155, 60, kBTopLeft},
    {"B, top right (mirrored)", 215, 60, kBTopRight},
    {"B, bottom left (mirrored)", 155, 165, kBBottomLeft},
    {"B, bottom right (mirrored)", 215, 165, kBBottomRight},
    {"A, top-left corner pixel", 28, 42, kATopLeft},
    {"A, bottom-right corner pixel", 102, 181, kABottomRight},
    {"B, top-left corner pixel", 148, 52, kBTopLeft},
    {"B, bottom-right corner pixel", 222, 171, kBBottomRight},
    {"clear, left of A's top-left corner", 27, 42, kClear},
    {"clear, above A's top-left corner", 28, 41, kClear},
    {"clear, right of A's bottom-right corner", 103, 181, kClear},
    {"clear, below A's bottom-right corner", 102, 182, kClear},
    {"clear, left of B's top-left corner", 147, 52, kClear},
    {"clear, above B's top-left corner", 148, 51, kClear},
    {"clear, right of B's bottom-right corner", 223, 171, kClear},
    {"clear, below B's bottom-right corner", 222, 172, kClear},
    {"clear, between the quads", 125, 112, kClear},
    {"clear, above the model", 128, 10, kClear},
};

// The projected quads in pixels, edges included: everything else keeps the
// clear colour.
struct PixelRect {
  int x0, x1, y0, y1;
};
constexpr PixelRect kQuadPixels[2] = {{28, 102, 42, 181}, {148, 222, 52, 171}};

// The vertices as the GS receives them, in strip order: XYZF2 position
// (1/16 pixel) and fog, RGBAQ colour, UV (1/16 texel).
struct SentVertex {
  std::uint32_t x, y, fog, colour, u, v;
};
constexpr std::uint32_t kColourA = 0xFF565656, kColourB = 0xFF999999;  // (86, 86, 86, 255), (153, ...)
constexpr SentVertex kSentVertices[8] = {
    {1948 * 16, 1978 * 16, 201, kColourA, 16, 16},  {1948 * 16, 2118 * 16, 201, kColourA, 16, 240},
    {2023 * 16, 1978 * 16, 201, kColourA, 240, 16}, {2023 * 16, 2118 * 16, 201, kColourA, 240, 240},
    {2068 * 16, 1988 * 16, 255, kColourB, 240, 16}, {2068 * 16, 2108 * 16, 255, kColourB, 240, 240},
    {2143 * 16, 1988 * 16, 255, kColourB, 16, 16},  {2143 * 16, 2108 * 16, 255, kColourB, 16, 240},
};

TEST_F(SceneModelPicture, LitTexturedQuadsMatchTheHandWorkedPixelsAndThePictureIsUnchanged) {
  CORVANEL_REQUIRE_DISPLAY();
  InitSceneModelRenderer();
  UploadSceneVu0Program();
  ASSERT_TRUE(render::gs::GetVu0State().program_s);
  WriteModelData();
  const std::uint32_t head = CreateSceneModel(kData);
  ASSERT_NE(head, 0u);

  SetPacketPointer(kPackets);
  OtCreate(kMain, 1);
  OtCreate(kEffect, 1);
  DrawSceneModelList(head, kMain, kEffect);
  const test::DmaWalk main = test::WalkOrderingTable(kMain);
  ASSERT_TRUE(main.clean) << main.problem;
  const test::DmaWalk effect = test::WalkOrderingTable(kEffect);
  ASSERT_TRUE(effect.clean) << effect.problem;
  EXPECT_TRUE(effect.gif.empty()) << "no environment pass, no drop shadow";
  const std::vector<test::GifVertex> sent = test::GifVertices(main.GifRecords());
  ASSERT_EQ(sent.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(testing::Message() << "vertex " << i);
    const SentVertex& want = kSentVertices[i];
    EXPECT_EQ(sent[i].reg, 0x04u);  // XYZF2, drawing kick
    EXPECT_EQ(sent[i].X(), want.x);
    EXPECT_EQ(sent[i].Y(), want.y);
    EXPECT_EQ(sent[i].xyz >> 56, want.fog);
    EXPECT_EQ(sent[i].rgbaq & 0xFFFFFFFF, want.colour);
    EXPECT_EQ(sent[i].uv, want.u | want.v << 16);
  }

  const test::Picture picture = Draw(FrameList(main.gif));
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  test::ExpectHandPixels(picture, kHandPixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool inside = false;
      for (const PixelRect& r : kQuadPixels) inside = inside || (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1);
      const bool clear = test::PixelAt(picture, x, y) == kClear;
      if (clear == inside) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << (inside ? "not drawn" : "drawn outside the quads");
        y = kHeight;  // the first one tells
        break;
      }
    }
  }
  const fs::path golden = fs::path(CORVANEL_SOURCE_DIR) / "tests/game/world/frame/golden/scene_model.png";
  EXPECT_TRUE(test::MatchesGolden(picture, golden, {2, 16}));
}

}  // namespace
}  // namespace scene_model_golden_gpu_test
}  // namespace tavo::game
