// Display set-up and frame flip. The game draws each picture into a draw
// buffer at GS page 0 and shows a smaller display buffer behind it; the
// display and draw environments live as GS register images in the main
// context, and every flip copies (or fills, or blends) the finished picture
// into the display buffer, hands the display registers to the host and
// re-sends the draw environment with its clearing sprite. Every GS write
// goes through the DMA library's GIF channel.
//
// Nothing here is noexcept: WaitFrameVsync parks the game thread, and the
// stop request unwinds through it.
#pragma once

#include <cstdint>

#include "guest_memory.h"

namespace tavo::game {

// The guest word that holds the main context's address.
constexpr std::uint32_t kMainContextPointerWord = 0x4104A8u;
inline std::uint32_t MainContextAddress() { return guest::LoadU32(kMainContextPointerWord); }

// Display fields of the main context (offsets from its start).
namespace display_field {
constexpr std::uint32_t kDrawWidth = 112;      // u16
constexpr std::uint32_t kDrawHeight = 114;     // u16
constexpr std::uint32_t kDisplayWidth = 116;   // u16
constexpr std::uint32_t kDisplayHeight = 118;  // u16
constexpr std::uint32_t kClearColour = 120;    // R, G, B, A bytes
constexpr std::uint32_t kClearAlpha = 123;     // byte
constexpr std::uint32_t kDrawPsm = 124;        // byte
constexpr std::uint32_t kZPsm = 125;           // byte
constexpr std::uint32_t kDepthTest = 126;      // byte, GS ZTST
constexpr std::uint32_t kClearMode = 127;      // byte: 0 colour+depth, 1 nothing, 2 colour, 3 depth
constexpr std::uint32_t kBrightness = 128;     // f32 x 3 (R, G, B), then the word the alpha factor reads
constexpr std::uint32_t kFlags = 140;          // u16, kDisplay* below
constexpr std::uint32_t kZPage = 142;          // u16
constexpr std::uint32_t kDisplayEnv = 144;     // u64 x 5: PMODE, SMODE2, DISPFB, DISPLAY, BGCOLOR
constexpr std::uint32_t kSmode2 = 152;
constexpr std::uint32_t kDispfb = 160;
constexpr std::uint32_t kDisplay = 168;
constexpr std::uint32_t kDrawEnv = 192;        // GIF tag and 13 A+D pairs
constexpr std::uint32_t kDrawFrame1 = 208;
constexpr std::uint32_t kDrawZbuf1 = 224;
constexpr std::uint32_t kDrawXyoffset1 = 240;
constexpr std::uint32_t kDrawTest1 = 272;
constexpr std::uint32_t kClearBlock = 416;     // GIF tag and 6 A+D pairs
constexpr std::uint32_t kDrawEnvQuadwords = 21;  // +192..+527, sent as one piece
}  // namespace display_field

// Display flags (+140).
constexpr std::uint16_t kDisplayFillNext = 0x8000;   // next flip fills with the clear colour
constexpr std::uint16_t kDisplayKeep = 0x4000;       // flips leave the display buffer alone
constexpr std::uint16_t kDisplayBlendNext = 0x2000;  // next flip blends over the previous picture
constexpr std::uint16_t kDisplayFieldMode = 0x0100;  // next flip switches to field mode
constexpr std::uint16_t kDisplayFrameMode = 0x0200;  // next flip switches to frame mode

// The display-copy packet, rebuilt by every CopyFrameToDisplay.
constexpr std::uint32_t kDisplayCopyPacket = 0x420000u;
// The screen-offset part of the game's options (bytes +2 and +3 are the
// horizontal and vertical offsets).
constexpr std::uint32_t kScreenOffsetOptions = 0x2A15CCu;

void InitDisplay();
void InitDmaControl();
void SetupDisplayEnv();
std::uint32_t LerpColorChannels(std::uint32_t first, std::uint32_t second, std::uint32_t factors);
// mode 1 copies the draw buffer (or blends it, with kDisplayBlendNext),
// mode 0 fills the display with the clear colour.
void CopyFrameToDisplay(std::int32_t mode, std::int32_t field, std::uint32_t factors);
void SendDrawEnv();
void FlipFrame(std::int32_t field);
// Waits for the next vertical blank; 1 when the new field is field 0.
std::uint32_t WaitFrameVsync();

// The options code's screen offset: rewrites the DX/DY fields of the main
// context's DISPLAY word from the offsets at `options` +2/+3 (each limited to
// -12..12) and returns the new word.
std::uint64_t ApplyScreenOffset(std::uint32_t options);

}  // namespace tavo::game
