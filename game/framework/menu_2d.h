// The menus' 2D library: the environment of a 2D pass, outline, line, sprite,
// gauge, box and pop-in rectangle writers, the full-screen passes (black
// fade, tiled pattern overlay with its scrolling bars and zoom glow, the
// alpha-only scan and tint variants, the striped page background), a pulsing
// box, and the shared pulse and easing steps.
//
// Writers take a packet address and return the address after what they
// wrote; passes build one direct packet at the main context's packet pointer
// and link it into an ordering-table slot. Coordinates are GS 12.4 values;
// the 2D environment puts the screen's centre at 0x8000, the pattern passes
// put its top-left there. Colours are 0xAABBGGRR words (alpha 0x80 opaque).
// Float constants are read from the game's data at their guest addresses.
#pragma once

#include <cstdint>

namespace tavo::game {

// The current 2D pass: its ordering table (0: none open), slot and the
// coordinates of the screen's left and top edges.
constexpr std::uint32_t k2DPassTable = 0x410E8Cu;
constexpr std::uint32_t k2DPassSlot = 0x411804u;
constexpr std::uint32_t k2DPassLeft = 0x411808u;
constexpr std::uint32_t k2DPassTop = 0x41180Cu;

// Fixed GS set-up chains in the game's data that passes call first.
constexpr std::uint32_t k2DSetupChain = 0x385C90u;
constexpr std::uint32_t kPatternSetupChain = 0x384890u;

// Textures in GS memory the menus draw from (TEX0_2 values).
constexpr std::uint64_t kParts4Tex0 = 0x2007DF82A9413D40ull;
constexpr std::uint64_t kParts8Tex0 = 0x2007DF02A9313C00ull;
constexpr std::uint64_t kBarTex0 = 0x2007D082A9307E90ull;
constexpr std::uint64_t kPatternTex0 = 0x2007D02511407E80ull;

// Sprite record (16 bytes): +0 u16 width, +2 u16 height, +4 u32 index into a
// further table, +8 UV of the top-left, +12 UV of the bottom-right.
constexpr std::uint32_t kBandSprites = 0x39BCE0u;  // 32 bytes per band: 4-bit, then 8-bit record

// Main context flags and counters the menus read.
constexpr std::uint32_t kContextFlagWidescreen = 0x10000u;
namespace menu_context_field {
constexpr std::uint32_t kFlags = 0;
constexpr std::uint32_t kFrameCounter = 40;
constexpr std::uint32_t kUnpausedFrames = 44;
constexpr std::uint32_t kScreenWidth = 112;
constexpr std::uint32_t kScreenHeight = 114;
constexpr std::uint32_t kDrawFrame = 208;
}  // namespace menu_context_field

// PopRect (16 bytes): +0 u16 centre X, +2 u16 centre Y, +4 u16 width,
// +6 u16 height, +8 colour, +12 f32 start delay.
constexpr std::uint32_t kPopRectSize = 16;

// PageBackground: +0 FadeState (level at +12), +16 active word, +20 level of
// the bands as a whole, +24 six band levels, +48 i16 bands-shown flag,
// +50 u16 band mask.
namespace page_background_field {
constexpr std::uint32_t kFade = 0;
constexpr std::uint32_t kActive = 16;
constexpr std::uint32_t kBands = 20;
constexpr std::uint32_t kShown = 48;
constexpr std::uint32_t kMask = 50;
}  // namespace page_background_field

// 2D pass.
void Begin2DFrame(std::uint32_t table, std::uint32_t slot);
void End2DFrame();

// Writers.
std::uint32_t Write2DEnvPacket(std::uint32_t p);
std::uint32_t Write2DEnvPacketSized(std::uint32_t p, std::int32_t width, std::int32_t height);
std::uint32_t WriteOutlineRegs(std::uint32_t p, std::uint32_t colour, std::int32_t x, std::int32_t y, std::int32_t w,
                               std::int32_t h);
std::uint32_t WriteLinePacket(std::uint32_t p, std::uint32_t colour, std::uint32_t xy0, std::uint32_t xy1);
std::uint32_t WriteSpriteRegs(std::uint32_t p, std::int32_t cx, std::int32_t cy, std::uint32_t colour,
                              std::uint32_t record);
std::uint32_t WriteTexturedSpriteRegs(std::uint32_t p, std::int32_t cx, std::int32_t cy, std::uint32_t colour,
                                      std::uint32_t record, std::uint64_t tex0);
std::uint32_t WriteGaugePacket(float fill, std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t width);
std::uint32_t WriteFramedBoxPacket(std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                   std::int32_t style);
std::uint32_t WritePopRectPacket(float value, std::uint32_t p, std::uint32_t rect, std::uint32_t colour);
std::uint32_t WriteStripedBands(std::uint32_t p, std::uint32_t bands);
std::uint32_t WriteScrollingBars(std::uint32_t p, std::uint32_t frame, std::int32_t width, std::int32_t height);
std::uint32_t WriteZoomGlow(float level, float x_stretch, std::uint32_t p, std::int32_t width, std::int32_t height);

// Passes.
void DrawPopRects(std::uint32_t table, std::uint32_t slot, std::int32_t count, std::uint32_t rects,
                  std::uint32_t values);
void DrawBlackFade(float level, std::uint32_t table, std::uint32_t slot);
void DrawPatternOverlay(float level, std::uint32_t table, std::uint32_t slot, std::uint32_t flags);
void DrawPatternTint(float level, std::uint32_t table, std::uint32_t slot);
void DrawScanPattern(float level, std::uint32_t table, std::uint32_t slot);
void DrawStripedBackground(std::uint32_t table, std::uint32_t slot, std::uint32_t bands);
void DrawPageBackground(std::uint32_t table, std::uint32_t slot, std::uint32_t background);
void MenuPageSetup(std::uint32_t table, std::uint32_t background);
void InitPageBackground(std::uint32_t background);
void UpdatePageBackground(std::uint32_t background);
void DrawPulsingBox(std::uint32_t table, std::uint32_t slot, std::uint32_t colour, std::int32_t x, std::int32_t y,
                    std::int32_t size, float time);

// Animation.
float MenuPulse();
float EaseToward(float current, float target, float keep);
void EaseHighlights(std::uint32_t values, std::int32_t flag, std::uint32_t mask);
void ClearSevenWords(std::uint32_t address);

}  // namespace tavo::game
