#include "world/scene/scene_renderer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "translated_registry.h"
#include "vif1.h"
#include "vif_handlers.h"
#include "vu0.h"
#include "vu0_math.h"

namespace tavo::game {
namespace scene_renderer_test {
namespace {

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t kContext = 0x300000;
// Register bases of DMA channels 0..9 in the game's channel table.
constexpr std::uint32_t kChannelBases[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                                             0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};

class SceneRenderer : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    ClearVif0Registers();
    saved_handlers_ = sce::GetVifHandlers();
    render::gs::GetVu0State().Reset();
    SetArena(0x800010);
    for (std::uint32_t n = 0; n < 10; ++n) WriteU32(0x3FAAD0 + 4 * n, kChannelBases[n]);
    // The main context and the context-2 pairs the shadow pass sends again.
    WriteU32(0x4104A8, kContext);
    for (std::uint32_t field = 320; field < 416; field += 16) {
      WriteU64(kContext + field, 0x1111000000000000ull | field);
      WriteU64(kContext + field + 8, 0x40 + field / 16);
    }
    // The game's data the set-up reads.
    WriteF32(0x40FFF8, 65537.0f);
    WriteF32(0x40FFFC, 16777215.0f);
    // Low bytes that are not zero, so a colour that lands on another's w shows.
    WriteU32(0x410000, 0x3E812345);
    WriteU32(0x410004, Bits(0.75f));
    WriteU32(0x410008, 0x3F123456);
    WriteF32(0x410048, 2.5e9f);
  }
  void TearDown() override {
    sce::SetVifHandlers(saved_handlers_);
    render::gs::GetVu0State().Reset();
    ClearVif0Registers();
    EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
    GuestMemoryFixture::TearDown();
  }
  // D0_CHCR, D0_QWC, D0_TADR and D_STAT.
  static void ClearVif0Registers() {
    for (const std::uint32_t r : {0x10008000u, 0x10008020u, 0x10008030u, 0x1000E010u}) sce::EeRegisters::Instance().Poke(r, 0);
  }
  static void SetArena(std::uint32_t base) {
    WriteU32(0x411788, base);
    WriteU32(0x411784, 0x400000);
    WriteU32(0x41178C, 0);
  }
  static std::vector<std::uint32_t> Words(std::uint32_t a, std::uint32_t count) {
    std::vector<std::uint32_t> w(count);
    for (std::uint32_t i = 0; i < count; ++i) w[i] = ReadU32(a + 4 * i);
    return w;
  }

 private:
  sce::VifHandlers saved_handlers_;
};

TEST_F(SceneRenderer, SetUpStoresChannelBasesCameraAndLights) {
  // The caller's stack above the pointer: the set-up's vectors stay in frames of their own.
  const std::uint32_t sp = guest::GetGuestStackPointer();
  for (std::uint32_t a = 0; a < 64; a += 4) WriteU32(sp + a, 0xA5A5A5A5u);
  InitSceneModelRenderer();
  for (std::uint32_t a = 0; a < 64; a += 4) EXPECT_EQ(ReadU32(sp + a), 0xA5A5A5A5u) << "stack byte +" << a;

  // Channels 0, 1, 2, 8 and 9.
  EXPECT_EQ(Words(0x365F14, 3), (std::vector<std::uint32_t>{0x10008000, 0x10009000, 0x1000A000}));
  EXPECT_EQ(ReadU32(0x365F30), 0x1000D000u);
  EXPECT_EQ(ReadU32(0x365F34), 0x1000D400u);

  // The view matrix looks from the origin along z with y up; the library's
  // camera matrix of the same frame, built here from literal vectors.
  WriteVector(0x200000, 0, 0, 0, 1);
  WriteVector(0x200010, 0, 0, 1, 1);
  WriteVector(0x200020, 0, 1, 0, 1);
  sce::BuildCameraMatrix(0x200100, 0x200000, 0x200010, 0x200020);
  EXPECT_EQ(Words(0x365F40, 16), Words(0x200100, 16));

  // Screen matrix: scale 640, centre 2048, depth from z0 = n = 1 and the
  // game's z1 (16777215) and f (65537).
  const double f = 65537.0, z1 = 16777215.0;
  const double want[16] = {640, 0, 0, 0, 0, 640, 0, 0, 2048, 2048, (f - z1) / (f - 1), 1, 0, 0, f * (z1 - 1) / (f - 1), 0};
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(ReadF32(0x365F80 + 4 * i), want[i], 1e-5 * std::fmax(1.0, std::fabs(want[i]))) << "element " << i;
  }

  // Normal-light matrix of the directions (0.5, 0.5, 0), (-0.5, -0.5, 0), 0.
  WriteVector(0x200000, 0.5f, 0.5f, 0, 0);
  WriteVector(0x200010, -0.5f, -0.5f, 0, 0);
  WriteVector(0x200020, 0, 0, 0, 0);
  sce::BuildLightDirectionMatrix(0x200100, 0x200000, 0x200010, 0x200020);
  EXPECT_EQ(Words(0x365FC0, 16), Words(0x200100, 16));
  EXPECT_NEAR(ReadF32(0x365FC0), -0.70710678, 1e-6);  // light 0 shines against its direction
  EXPECT_NEAR(ReadF32(0x365FC4), 0.70710678, 1e-6);

  // Light colours: b, c and a on x, y, z with w 0, then the ambient a.
  const std::uint32_t a = 0x3E812345, b = Bits(0.75f), c = 0x3F123456;
  EXPECT_EQ(Words(0x366000, 16), (std::vector<std::uint32_t>{b, b, b, 0, c, c, c, 0, a, a, a, 0, a, a, a, 0}));
}

TEST_F(SceneRenderer, SetUpPlacesThePoolOnAPageBoundaryInsideItsBlockWithAnEmptyMap) {
  struct Case {
    std::uint32_t arena, pool;
  };
  for (const Case& c : {Case{0x800010, 0x801000}, Case{0x800000, 0x800000}, Case{0x800FF0, 0x801000}}) {
    SetArena(c.arena);
    for (std::uint32_t i = 0; i < 512; ++i) WriteU8(0x366040 + i, static_cast<std::uint8_t>(i | 1));
    WriteU8(0x366240, 0x77);  // the byte after the map
    InitSceneModelRenderer();
    EXPECT_EQ(ReadU32(0x410D50), c.pool) << std::hex << c.arena;
    // The block is 1 MiB of the arena from its start.
    EXPECT_EQ(ReadU32(0x41178C), 0x100000u);
    EXPECT_LE(ReadU32(0x410D50) + 255 * 4096, c.arena + 0x100000);
    EXPECT_EQ(ReadBytes(0x366040, 512), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(ReadU8(0x366240), 0x77);
  }
}

TEST_F(SceneRenderer, EnvironmentPassPacketHoldsItsTagAndFourPairs) {
  InitSceneModelRenderer();
  const std::vector<std::uint32_t> packet = {
      4, 0x10000000, 0x0E, 0,                // GIF tag: NLOOP 4, NREG 1, A+D
      0xDDB09E00, 0xFFFFFFFF, 0x07, 0,       // TEX0_2
      0x60, 0, 0x15, 0,                      // TEX1_2: bilinear
      0x50003, 0, 0x48, 0,                   // TEST_2
      0x68, 0x7F, 0x43, 0};                  // ALPHA_2: Cs x 0x7F + Cd
  EXPECT_EQ(Words(0x384240, 20), packet);
  EXPECT_EQ(ReadU32(0x410D60), 5u);
  EXPECT_EQ(ReadU32(0x410D64), 0x384280u);

  // Another texture changes only the TEX0 data.
  WriteU32(0x410D60, 0);
  BuildEnvPassPacket(0x0123456789ABCDEFull);
  std::vector<std::uint32_t> other = packet;
  other[4] = 0x89ABCDEF;
  other[5] = 0x01234567;
  EXPECT_EQ(Words(0x384240, 20), other);
  EXPECT_EQ(ReadU32(0x410D60), 5u);
}

TEST_F(SceneRenderer, ShadowPassPacketBlendsByTheBrightnessAndSendsTheContextPairsAgain) {
  InitSceneModelRenderer();
  for (const std::uint32_t brightness : {64u, 0xFFu, 0u}) {
    if (brightness != 64) BuildShadowPassPacket(static_cast<std::uint8_t>(brightness));
    const std::vector<std::uint32_t> packet = {
        8, 0x10000000, 0x0E, 0,          // GIF tag: NLOOP 8, NREG 1, A+D
        0x5C003, 0, 0x48, 0,             // TEST_2: destination alpha test
        0xA9, brightness, 0x43, 0,       // ALPHA_2: Cd x FIX
        0, 0, 0x4B, 0,                   // FBA_2
        0x50505050, 0, 0x01, 0,          // RGBAQ
        // The main context's pairs +336, +384, +368, +352, whole.
        336, 0x11110000, 0x40 + 21, 0,
        384, 0x11110000, 0x40 + 24, 0,
        368, 0x11110000, 0x40 + 23, 0,
        352, 0x11110000, 0x40 + 22, 0};
    EXPECT_EQ(Words(0x384340, 36), packet) << brightness;
    EXPECT_EQ(ReadU32(0x410D68), 9u);
  }
}

TEST_F(SceneRenderer, FogStoresFarColourAndScaleOverAnFpuDifference) {
  struct Case {
    std::uint32_t colour;
    float near_distance, far_distance;
    std::uint32_t scale;  // bits
  };
  const Case cases[] = {
      {0x808080, 1000.0f, 9000.0f, 0x3D028F5D},  // (1 / 8000) x 255
      {0x123456, 9000.0f, 1000.0f, 0xBD028F5D},  // far before near: a negative scale
      // The FPU difference drops the 1.5 entirely (33554432 here, 33554430 in
      // plain single precision: scale 0x36FF0002).
      {0x00FF00, 1.5f, 33554432.0f, 0x36FF0000},
      // The alignment drops low bits of 4000 (plain: 0x33DB0B2F).
      {0xFFFFFFFF, 4000.0f, 2.5e9f, 0x33DB0B2E},
  };
  for (const Case& c : cases) {
    SetSceneModelFog(c.colour, c.near_distance, c.far_distance);
    EXPECT_EQ(ReadF32(0x410D78), c.far_distance);
    EXPECT_EQ(ReadU32(0x410D70), c.colour);
    EXPECT_EQ(ReadU32(0x410D74), c.scale) << c.far_distance;
  }

  // The set-up's default: grey, near 4000 and the game's far distance.
  InitSceneModelRenderer();
  EXPECT_EQ(ReadU32(0x410D70), 0x808080u);
  EXPECT_EQ(ReadF32(0x410D78), 2.5e9f);
  EXPECT_EQ(ReadU32(0x410D74), 0x33DB0B2Eu);
}

TEST_F(SceneRenderer, FogWithoutRangeTakesTheLargestScaleAndLogsOnce) {
  test::MarkLog();
  struct Case {
    float near_distance, far_distance;
  };
  // Equal distances, and a denormal far that the FPU takes as 0 (plain
  // arithmetic would give an infinite scale in both).
  for (const Case& c : {Case{500.0f, 500.0f}, Case{0.0f, 1e-40f}, Case{-3.0f, -3.0f}}) {
    WriteU32(0x410D74, 0);
    SetSceneModelFog(0x404040, c.near_distance, c.far_distance);
    EXPECT_EQ(ReadU32(0x410D74), 0x7F7FFFFFu) << c.far_distance;
    EXPECT_EQ(ReadU32(0x410D70), 0x404040u);
  }
  // A difference of -0 keeps its sign.
  for (const Case& c : {Case{0.0f, -0.0f}, Case{1e-40f, -0.0f}}) {
    SetSceneModelFog(0x404040, c.near_distance, c.far_distance);
    EXPECT_EQ(ReadU32(0x410D74), 0xFF7FFFFFu) << c.near_distance;
    EXPECT_EQ(ReadU32(0x410D70), 0x404040u);
  }
  EXPECT_EQ(test::CountLogLines("scene fog with far equal to near"), 1);
}

TEST_F(SceneRenderer, ProgramUploadRunsTheGameChainIntoVu0ThroughTheDmaRegisters) {
  render::gs::InstallVifHandlers();
  // The game's chain: a ref tag whose VIF code is an MPG of the program at
  // 0x29C210, then an end tag.
  WriteWords(0x29C200, {0x30000004, 0x29C210, 0, 0x4A080000});
  WriteWords(0x29C210, {0x70000000, 0, 0, 0});
  // A transfer left running on the channel, and one on VIF1 that is not
  // this upload's to stop.
  sce::EeRegisters::Instance().Poke(0x10008000, 0x100);
  sce::EeRegisters::Instance().Poke(0x10009000, 0x100);
  ASSERT_FALSE(render::gs::GetVu0State().program_s);

  UploadSceneVu0Program();
  EXPECT_TRUE(render::gs::GetVu0State().program_s);
  const sce::EeRegisters& ee = sce::EeRegisters::Instance();
  EXPECT_EQ(ee.Peek(0x10008000), 0x45u);  // chain mode, tag transfer, from memory; stopped
  EXPECT_EQ(ee.Peek(0x10008020), 0u);
  EXPECT_EQ(ee.Peek(0x10008030), 0x29C220u);  // after the end tag
  EXPECT_EQ(ee.Peek(0x1000E010), 1u);
  EXPECT_EQ(ee.Peek(0x10009000), 0x100u);
  sce::EeRegisters::Instance().Poke(0x10009000, 0);
}

}  // namespace
}  // namespace scene_renderer_test
}  // namespace tavo::game
