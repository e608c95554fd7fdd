#include "sky_view_builder.h"

#include <cmath>

#include "gif_builder.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "guest_memory_fixture.h"
#include "translated_registry.h"

namespace tavo::test {
namespace {

constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGrid = 0x4D0000u;

// The 8-bit CLUT order of a 256-entry CLUT: entries 8-15 and 16-23 of every
// 32 exchanged.
std::uint32_t ClutSlot(std::uint32_t k) { return (k & 0xE7u) | (k & 0x08u) << 1 | (k & 0x10u) >> 1; }

// A 16 x 16 CLUT image whose entry 1 is `one` and every other entry black.
std::vector<std::uint8_t> ClutOfOne(std::uint32_t one) {
  std::vector<std::uint8_t> clut(256 * 4, 0);
  for (std::uint32_t b = 0; b < 4; ++b) clut[4 * ClutSlot(1) + b] = static_cast<std::uint8_t>(one >> (8 * b));
  return clut;
}

}  // namespace

SkyViewBuilder::SkyViewBuilder(const SkyViewRecipe& recipe) : recipe_(recipe) {
  guest::GuestMemory::Instance().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  WriteGuestMathTables(0x4CF000u);
  WriteFittedVu0SineCoefficients();
  guest::StoreU32(0x4104A8u, kContext);
  guest::StoreU32(0x4104D0u, kState);
  guest::StoreU32(0x4104D4u, kRecord);
  guest::StoreU32(0x4104E8u, kRandom);
  guest::StoreU32(0x4104ECu, kGrid);
  guest::StoreU32(0x410694u, kMap);
  guest::StoreU32(0x4104C4u, kWork);
  // The frame's draw state pairs: a 512-wide frame at block 0, the 24-bit
  // depth buffer at block 0x1500 (not written), drawn at (1792, 1824).
  const std::uint64_t pairs[][2] = {{0x00080000, 0x4C}, {0x1310000A8, 0x4E}, {0x720000007000, 0x18},
                                    {0x1BF000001FF0000, 0x40}, {0x5000D, 0x47}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    guest::StoreU64(kContext + 208 + 16 * i, pairs[i][0]);
    guest::StoreU64(kContext + 216 + 16 * i, pairs[i][1]);
  }
  guest::StoreU16(kContext + 112, kWidth);
  guest::StoreU16(kContext + 114, kHeight);

  // A level camera at the origin looking along +z; its screen matrix puts
  // (x, y, z) at 2048 + 512 (x, y) / (z - 6144), the screen centre.
  guest::StoreU64(kCamera + 416, 0x1BF000001FF0000ull);
  guest::StoreU64(kCamera + 424, 0x40);
  guest::StoreF32(kCamera + 360, 512.0f);
  guest::StoreF32(kCamera + 364, 1.0f);
  guest::StoreF32(kCamera + 368, 1.0f);
  guest::StoreF32(kCamera + 376, 2048.0f);
  guest::StoreF32(kCamera + 380, 2048.0f);
  guest::StoreF32(kCamera + 384, 1.0f);
  guest::StoreF32(kCamera + 388, 1.0f);
  guest::StoreF32(kCamera + 400, 1.0f);
  guest::StoreF32(kCamera + 404, 1.0f);
  guest::StoreU16(kCamera + 396, kWidth);
  guest::StoreU16(kCamera + 398, kHeight);
  guest::StoreF32(kCamera + 4, -100.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 32 + 20 * i, 1.0f);
  WriteGuestVector(kCamera + 96, 512.0f, 0.0f, 0.0f, 0.0f);
  WriteGuestVector(kCamera + 112, 0.0f, 512.0f, 0.0f, 0.0f);
  WriteGuestVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
  WriteGuestVector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 224 + 20 * i, 1.0f);
  WriteGuestVector(kCamera + 224 + 32, 2048.0f, 2048.0f, 0.0f, 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 160 + 20 * i, 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 288 + 20 * i, 1.0f);

  // The dome's game data: altitude thresholds out of reach, so its colours
  // are the record's as they stand.
  const float pi = 3.14159265f;
  for (std::uint32_t axis = 0; axis < 3; ++axis) WriteGuestVector(0x40DA14u + 16 * axis, pi, 2 * pi, -pi, 2 * pi);
  WriteGuestVector(0x40DBE4u, pi, 2 * pi, -pi, 2 * pi);
  guest::StoreF32(0x40DBF4u, 1.0f);
  guest::StoreF32(0x40DBF8u, 1.0f);
  guest::StoreF32(0x40DBFCu, 1.0e30f);
  guest::StoreF32(0x40DC04u, 1.0e30f);
  guest::StoreF32(0x40DC14u, 1.0f);
  guest::StoreF32(0x40DC18u, 1.0f);
  guest::StoreF32(0x40DC1Cu, 1.0f);
  for (std::uint32_t i = 0; i < 32; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / 32.0;
    guest::StoreF32(0x2A1948u + 8 * i, static_cast<float>(std::cos(a)));
    guest::StoreF32(0x2A194Cu + 8 * i, static_cast<float>(std::sin(a)));
  }
  guest::StoreF32(kMap + 164, 65536.0f);
  guest::StoreF32(kMap + 168, 32768.0f);
  WriteGuestVector(kState + 48, 2048.0f, 2048.0f, 256.0f, 224.0f);
  guest::StoreU32(kState + 4, recipe.sky_colour & 0xFFFFFFu);
  guest::StoreU32(kState + 8, 500);

  // The sun's game data: size factor g = (512 - 512) x 1 x 1 + 1 = 1,
  // margins 64 (4 pixels); the glare quad's corners in strip order with
  // their UVs over the glare texture, its size factor 64 (52 pixels at
  // full strength) and its falloff 1/1024.
  guest::StoreF32(0x40DCB8u, 512.0f);
  guest::StoreF32(0x40DCBCu, 1.0f);
  guest::StoreF32(0x40DCC0u, 1.0f);
  guest::StoreF32(0x40DCC4u, 64.0f);
  guest::StoreF32(0x40DCB4u, 1.0e6f);
  guest::StoreF32(0x40DCD8u, 1.0f / 1024.0f);
  guest::StoreF32(0x40DCECu, 64.0f);
  const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
  const std::uint32_t uvs[4] = {0x00080008u, 0x000807F8u, 0x07F80008u, 0x07F807F8u};
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteGuestVector(0x2A1B50u + 16 * i, corners[i][0], corners[i][1], 1.0f, 1.0f);
    guest::StoreU32(0x2A1BA0u + 4 * i, uvs[i]);
  }

  // The clouds' game data: a uniform sky grid, the blob's corners and
  // breathing rate, the puffs' light and colour factors.
  for (std::uint32_t i = 0; i < 65536; i += 4) guest::StoreU32(kGrid + i, 0x80808080u);
  guest::StoreF32(0x40DC78u, 1.0f / 128.0f);
  guest::StoreF32(0x40DC84u, 1.0f);
  guest::StoreF32(0x40DC88u, 1.0f / 64.0f);
  guest::StoreF32(0x40DC8Cu, 0.77f);
  for (std::uint32_t i = 0; i < 4; ++i) {
    guest::StoreF32(0x2A1B28u + 8 * i, (i & 1) ? 32.0f : -32.0f);
    guest::StoreF32(0x2A1B28u + 8 * i + 4, (i & 2) ? 32.0f : -32.0f);
  }
  guest::StoreF32(0x40DC60u, 0.01f);
  guest::StoreF32(0x40DC38u, 1.0f / 256.0f);
  // The deck's and the stars' game data: texture corners, depth range and
  // fades, star colours and fades.
  for (std::uint32_t i = 0; i < 8; ++i) {
    guest::StoreF32(0x403E40u + 8 * i, (i & 1) ? 1.0f : 0.0f);
    guest::StoreF32(0x403E44u + 8 * i, (i & 2) ? 1.0f : 0.0f);
  }
  guest::StoreF32(0x40DC90u, 1.0f / 1024.0f);
  guest::StoreF32(0x40DC94u, 65536.0f);
  guest::StoreF32(0x40DC98u, 1.0f);
  guest::StoreF32(0x40DC9Cu, 1.0f / 65536.0f);
  guest::StoreF32(0x40DCA0u, 1.0f);
  guest::StoreF32(0x40DCA4u, 1.0f / 65536.0f);
  guest::StoreF32(0x40DCA8u, 1.0f);
  for (std::uint32_t i = 0; i < 16; ++i) guest::StoreU32(0x2A1BB0u + 4 * i, 0x80806040u + i);
  guest::StoreF32(0x40DCF8u, 1.0f);
  guest::StoreF32(0x40DCFCu, 1.0f / 32768.0f);
  guest::StoreF32(0x40DD00u, 1.0f / 16384.0f);

  // The sky record: the sun, haze and stars, the deck and the clouds with
  // four puff textures; every dome colour the sky colour; far limit
  // 131072; the stars at full strength.
  guest::StoreU32(kRecord + 4, (recipe.sun ? 0x1u : 0u) | 0x4 | 0x8);
  guest::StoreF32(kRecord + 8, 8192.0f);
  guest::StoreF32(kRecord + 12, 131072.0f);
  guest::StoreF32(kRecord + 16, 1000.0f);
  guest::StoreF32(kRecord + 20, 2000.0f);
  for (std::uint32_t i = 0; i < 24; ++i) guest::StoreU32(kRecord + 32 + 4 * i, recipe.sky_colour);
  guest::StoreU16(kRecord + 130, recipe.stars);
  guest::StoreF32(kRecord + 132, 1.0f);
  for (std::uint32_t i = 0; i < 3; ++i) guest::StoreU32(kRecord + 136 + 4 * i, recipe.sky_colour);
  guest::StoreF32(kRecord + 152, -0.5f);
  WriteGuestVector(kRecord + 160, -0.25f, 0.0f, 0.25f, 0.5f);
  WriteGuestVector(kRecord + 176, -0.25f, 0.0f, 0.25f, 0.5f);
  guest::StoreU32(kRecord + 192, 0x1 | 0x2);
  guest::StoreF32(kRecord + 196, 0.0f);
  guest::StoreF32(kRecord + 200, 40000.0f);
  guest::StoreU32(kRecord + 292, 0x203040u);
  guest::StoreU32(kRecord + 296, 0xC0D0E0u);
  guest::StoreU16(kRecord + 300, 128);
  guest::StoreU16(kRecord + 304, recipe.billboards);
  guest::StoreF32(kRecord + 308, 1.0f / 2048.0f);
  guest::StoreF32(kRecord + 312, 1.0f);
  guest::StoreU16(kRecord + 320, recipe.deck_elements);
  guest::StoreU16(kRecord + 322, 0x100);
  guest::StoreF32(kRecord + 324, 256.0f);
  guest::StoreF32(kRecord + 328, 4096.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreU32(kRecord + 336 + 4 * i, 0x80C0C0C0u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    WriteGuestVector(kRecord + 224 + 16 * k, 1.0f + k, 2.0f, 3.0f, 0.5f + 0.25f * static_cast<float>(k));
  }
  // The random table: 400 cloud entries ahead at view depths 8000 ..
  // 47900, size 0x800; 128 blob entries spread around the puff's centre.
  // Density 128: the puffs' alpha (half of it into green) and the
  // billboards' threshold.
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::int32_t z = 8000 + 100 * static_cast<std::int32_t>(i) - (73728 - 6144);
    // x = 2 (entry - 0x8000): about -0.32 of the depth, so that every
    // billboard lands near pixel 90 of the view, left of the sun.
    const std::int32_t w = 8000 + 100 * static_cast<std::int32_t>(i);
    guest::StoreU16(kRandom + 8 * i, static_cast<std::uint16_t>(0x8000 - w * 162 / 1000 + 8 * (i % 8)));
    guest::StoreU16(kRandom + 8 * i + 2, static_cast<std::uint16_t>(2048 + 16 * (i % 16)));
    guest::StoreU16(kRandom + 8 * i + 4,
                    static_cast<std::uint16_t>((static_cast<std::uint32_t>(z + 0x10000 + 73728) & 0x1FFFFu) >> 1));
    guest::StoreU16(kRandom + 8 * i + 6, 0x800);
  }
  for (std::uint32_t i = 0; i < 128; ++i) {
    const auto spread = [&](std::uint32_t k) { return static_cast<std::uint16_t>((i * 37 + k * 101) % 2048 - 1024); };
    guest::StoreU16(kRandom + 3200 + 8 * i, spread(0));
    guest::StoreU16(kRandom + 3200 + 8 * i + 2, spread(1));
    guest::StoreU16(kRandom + 3200 + 8 * i + 4, spread(2));
    guest::StoreU16(kRandom + 3200 + 8 * i + 6, static_cast<std::uint16_t>(0x100 + i));
  }
}

std::vector<std::uint8_t> SkyViewBuilder::Textures(std::uint32_t glow, std::uint32_t disc) {
  GifBuilder g;
  // Blob and erosion (64 x 64 PSMT8H) with their grey CLUT at 0x3F40
  // (entry k: grey k, alpha 0x80).
  std::vector<std::uint8_t> blob(64 * 64, 160), erosion(64 * 64, 24), grey(256 * 4);
  for (std::uint32_t k = 0; k < 256; ++k) {
    const std::uint32_t at = ClutSlot(k);
    grey[4 * at] = grey[4 * at + 1] = grey[4 * at + 2] = static_cast<std::uint8_t>(k);
    grey[4 * at + 3] = 0x80;
  }
  g.Upload(0x1F40, 1, 0x1B, 0, 0, 64, 64, blob);
  g.Upload(0x1F80, 1, 0x1B, 0, 0, 64, 64, erosion);
  g.Upload(0x3F40, 1, 0, 0, 0, 16, 16, grey);
  // The deck (64 x 64 PSMT8H of index 1, its CLUT at 0x3F44 white).
  g.Upload(0x1FC0, 1, 0x1B, 0, 0, 64, 64, std::vector<std::uint8_t>(64 * 64, 1));
  g.Upload(0x3F44, 1, 0, 0, 0, 16, 16, ClutOfOne(0x80FFFFFFu));
  // The glow and glare texture (128 x 128 PSMT8H of index 1) and the glow
  // CLUT at 0x3F48.
  g.Upload(0x2000, 2, 0x1B, 0, 0, 128, 128, std::vector<std::uint8_t>(128 * 128, 1));
  g.Upload(0x3F48, 1, 0, 0, 0, 16, 16, ClutOfOne(glow));
  // The stars (128 x 32 PSMT8H of index 1, CLUT at 0x3F50 white).
  g.Upload(0x2100, 2, 0x1B, 0, 0, 128, 32, std::vector<std::uint8_t>(128 * 32, 1));
  g.Upload(0x3F50, 1, 0, 0, 0, 16, 16, ClutOfOne(0x80FFFFFFu));
  // The sun disc (16 x 16 PSMT4HL of index 1) and its 16-entry CLUT.
  std::vector<std::uint8_t> disc_clut(16 * 4, 0);
  for (std::uint32_t b = 0; b < 4; ++b) disc_clut[4 + b] = static_cast<std::uint8_t>(disc >> (8 * b));
  g.Upload(0x2160, 2, 0x24, 0, 0, 16, 16, std::vector<std::uint8_t>(16 * 16 / 2, 0x11));
  g.Upload(0x3F58, 1, 0, 0, 0, 8, 2, disc_clut);
  return g.bytes();
}

}  // namespace tavo::test
