/*
 * Runs the hard-disk error screen: a step dispatcher calls a setup step and then a frame step,
 * which types out lines of text and leaves when an exit bit is set. Setup allocates a work block
 * and a text window in the arena and stores their addresses in guest words, where the frame step
 * finds them. The window must be initialised, loaded and started in that order, since loading and
 * starting set the flag bits that drawing checks. Each later frame advances the reveal counters
 * first and then builds the graphics packets from them.
 */
#include "saving/hdd_error_scene.h"

#include <algorithm>

#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_page.h"
#include "framework/menu_stand_ins.h"
#include "sound/sound.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "saving/save_manager.h"
#include "session_log.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using namespace hdd_window;

namespace {

// The work block starts with the area given to InitCamera. The ordering table sits at 448 and the
// flag word at 464, so the table has 16 bytes before it would run into the flags.
constexpr std::uint32_t kWorkBytes = 480;
constexpr std::uint32_t kWorkTable = 448;
constexpr std::uint32_t kWorkFlags = 464;
// Bounds on the line list from the game's data.
constexpr std::uint32_t kMaxLines = 64;
constexpr std::uint32_t kMaxLineMessages = 16;

std::uint32_t Context() { return MainContextAddress(); }
std::uint8_t Flags(std::uint32_t w) { return LoadU8(w + kFlags); }
void SetFlags(std::uint32_t w, std::uint32_t f) { StoreU8(w + kFlags, static_cast<std::uint8_t>(f)); }

// Limits how far the loading loop walks through the list. A count of 70 is logged and treated as
// 64.
std::uint32_t LineCount(std::uint32_t list) {
  const std::uint32_t n = LoadU16(list + 4);
  if (n > kMaxLines) {
    LogOnce("saving:hdd-window-lines", platform::kLogWarn, "game",
            "HDD error text: %u lines listed, the first %u are used", n, kMaxLines);
    return kMaxLines;
  }
  return n;
}
std::uint32_t MessageCount(std::uint32_t line) {
  const std::uint32_t n = LoadU16(line + 4);
  if (n > kMaxLineMessages) {
    LogOnce("saving:hdd-window-messages", platform::kLogWarn, "game",
            "HDD error text: a line lists %u messages, the first %u are used", n, kMaxLineMessages);
    return kMaxLineMessages;
  }
  return n;
}
// Works only after LoadHddTextWindow, which turns the list's first word from an offset into an
// address. An 8-byte entry holds the address of its message records, their count at +4 and the
// glyph total at +6.
std::uint32_t LineEntry(std::uint32_t window, std::uint32_t line) {
  return LoadU32(LoadU32(window + kList)) + 8u * line;
}

// Rewinds the window to its first line. Bit 1 means started and is set only if the list has a
// line, so an empty list leaves nothing to draw unless bit 2 kept an earlier start alive.
void StartWindow(std::uint32_t w) {
  std::uint32_t flags = Flags(w);
  if (!(flags & 4u)) flags &= ~2u;
  SetFlags(w, flags);
  const std::uint32_t list = LoadU32(w + kList);
  if (list != 0 && LoadU16(list + 4) >= 1) {
    StoreU8(w + kLine, 0);
    SetFlags(w, Flags(w) | 2u);
    StoreU8(w + kState, static_cast<std::uint8_t>(LoadU8(w + kState) & ~1u));
    for (const std::uint32_t f : {kReveal, kRevealFrames, kRevealed, kCounter14, kFrames}) StoreU16(w + f, 0);
  }
}

std::uint8_t Channel(std::uint32_t rgba, int i) { return static_cast<std::uint8_t>(rgba >> (8 * i)); }

// The highlight blended toward the colour by `factor` (0 highlight .. 1 colour).
std::uint32_t Blend(std::uint32_t highlight, std::uint32_t colour, float factor) {
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const float h = static_cast<float>(Channel(highlight, i));
    const float c = static_cast<float>(Channel(colour, i));
    const float v = guest::FpuAdd(h, guest::FpuMul(guest::FpuSub(c, h), factor));
    // Works on one byte at a time: from 255 toward 232 with factor 0.25 gives 249.25, stored as
    // 249. The clamp keeps a channel from spilling into its neighbour.
    out |= static_cast<std::uint32_t>(std::clamp(guest::FpuFloatToInt(v), 0, 255)) << (8 * i);
  }
  return out;
}

// Packs the GS TEX0 fields: buffer base, width and format, then a texture size of 2^10 by 2^4
// texels, texture alpha on, and the palette's base and format. The final 1 at bit 61 asks the GS
// to load the palette.
std::uint64_t GlyphTex0(std::uint32_t w) {
  return std::uint64_t{LoadU16(w + kGlyphBase)} | std::uint64_t{LoadU8(w + kGlyphWidth) & 0x3Fu} << 14 |
         std::uint64_t{LoadU8(w + kGlyphFormat) & 0x3Fu} << 20 | 10ull << 26 | 4ull << 30 | 1ull << 34 |
         std::uint64_t{LoadU16(w + kClutBase) & 0x3FFFu} << 37 | std::uint64_t{LoadU8(w + kClutFormat) & 0xFu} << 51 |
         1ull << 61;
}

}  // namespace

GuestCallResult* SceneHddError(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // The step number indexes a table of 4-byte guest function addresses, so step 1 reads the word
  // at +4. The step's own result is dropped.
  const std::uint32_t step = LoadU16(Context() + scene_field::kStep);
  GuestCallArgs args{};
  GuestCallResult ignored{};
  guest::CallTranslatedIndirect(&ignored, LoadU32(kHddErrorStepTable + 4u * step), &args);
  return result;
}

GuestCallResult* InitHddErrorScene(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  StopAllStreams(0.0f);
  StopAllSoundEffects();
  const std::uint32_t work = ArenaAlloc(kWorkBytes, 16);
  StoreU32(kHddErrorWorkWord, work);
  // Bit 0 tells the first frame step to set up the display before anything is drawn.
  StoreU32(work + kWorkFlags, 1);
  const std::uint32_t context = Context();
  AllocPacketBuffers(context + packet_field::kBufferPair, 0x10000);
  StoreU32(context + packet_field::kPacketPointer, SwapPacketBuffers(context + packet_field::kBufferPair));
  // The scene's messages: an archive in the game's data, copied to the arena.
  const std::uint32_t messages = ArenaAlloc(kHddErrorMessageBytes, 16);
  // LoadHddTextWindow rewrites the list it is given, so the archive is opened on this copy and not
  // on the game's data. Copying goes in 16-byte units, so the size must be a multiple of 16.
  for (std::uint32_t i = 0; i < kHddErrorMessageBytes; i += 16) {
    StoreU64(messages + i, LoadU64(kHddErrorMessages + i));
    StoreU64(messages + i + 8, LoadU64(kHddErrorMessages + i + 8));
  }
  const std::uint32_t archive = ArenaAlloc(16, 16);
  OpenArchive(archive, messages);
  const std::uint32_t window = ArenaAlloc(kBytes, 16);
  StoreU32(kHddTextWindowWord, window);
  InitHddTextWindow(window, 1);
  LoadHddTextWindow(window, GetArchiveEntry(archive, 0), GetArchiveEntry(archive, 1), 0);
  RequestSceneStep(1);
  return result;
}

GuestCallResult* RunHddErrorScene(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t work = LoadU32(kHddErrorWorkWord);
  const std::uint32_t window = LoadU32(kHddTextWindowWord);
  const std::uint32_t context = Context();
  OtCreate(work + kWorkTable, 1);
  StartPacketList(context + packet_field::kVif1List, work + kWorkTable);
  // The first frame sets up display and camera, clears the bit, starts the window and returns, so
  // the text counters begin to move on the next frame.
  if (LoadU32(work + kWorkFlags) & 1u) {
    StoreU32(context + 124, 0);
    StoreU16(context + 112, 640);
    StoreU16(context + 114, 448);
    StoreU16(context + 116, 640);
    StoreU16(context + 118, 224);
    StoreU32(context + 120, 0);
    StoreU8(context + 125, 58);
    StoreU8(context + 126, 3);
    StoreU8(context + 127, 0);
    StoreU16(context + 140, 0x8000);
    SetupDisplayEnv();
    InitCamera(work);
    StoreU32(work + kWorkFlags, LoadU32(work + kWorkFlags) & ~1u);
    StartWindow(window);
    return result;
  }
  UpdateHddTextWindow(window);
  DrawHddTextWindow(window, work + kWorkTable);
  if (LoadU32(context + 692) & 0x10u) {
    // Two loads are needed: the word holds a pointer, and the pointer leads to the scene to return
    // to. Scene 4 also needs its menu page chosen.
    const std::uint32_t scene = LoadU32(LoadU32(kHddErrorSceneReturnPointer));
    if (scene == 4) GotoMenuPage(1);
    RequestScene(static_cast<std::uint16_t>(scene));
  }
  return result;
}

void InitHddTextWindow(std::uint32_t w, std::int32_t mode) {
  // Clearing first leaves the list address at 0, which Update and Draw take to mean that nothing
  // is loaded.
  guest::GuestMemory::Instance().Fill(w, 0, kBytes);
  StoreU16(w + kGlyphBase, 9472);
  StoreU8(w + kGlyphWidth, 8);
  StoreU8(w + kGlyphFormat, 20);
  StoreU16(w + kClutBase, 0x3000);
  SetFlags(w, mode == 1 ? 16u : 0u);
  StoreU16(w + kLimit, 480);
  StoreU32(w + kColour, mode == 1 ? 0x80E8E8E8u : 0x80C1B199u);
  StoreU32(w + kHighlight, 0x80FFFFFFu);
  StoreU32(w + kColour8, 0x80C1B1FFu);
  StoreU32(w + kColour11, 0x80FFB199u);
  StoreU16(w + kOriginX, 56);
  StoreU16(w + kOriginY, mode == 1 ? 80 : 358);
  StoreU16(w + 48, 20);
  StoreU8(w + kDivider, 1);
  // 255 stands for "no last line".
  StoreU8(w + kLastLine, 255);
}

void LoadHddTextWindow(std::uint32_t w, std::uint32_t message_file, std::uint32_t list, std::uint32_t textures) {
  // Loading twice would add the list's base to offsets that are already addresses, so bit 0 lets
  // it happen once per initialised window.
  if (Flags(w) & 1u) return;
  LoadMessageTable(message_file);
  StoreU8(w + hdd_window::kMessageCount, static_cast<std::uint8_t>(GetMessageCount()));
  StoreU32(w + kList, list);
  // Offsets in the list become addresses; each line learns its glyph count.
  StoreU32(list, LoadU32(list) + list);
  const std::uint32_t lines = LineCount(list);
  for (std::uint32_t i = 0; i < lines; ++i) {
    const std::uint32_t line = LoadU32(list) + 8u * i;
    StoreU32(line, LoadU32(line) + list);
    std::uint32_t total = 0;
    const std::uint32_t count = MessageCount(line);
    for (std::uint32_t j = 0; j < count; ++j)
      total += static_cast<std::uint32_t>(std::max(GetMessageLength(LoadU16(LoadU32(line) + 8u * j + 4)), 0));
    StoreU16(line + 6, static_cast<std::uint16_t>(total));
  }
  if (textures != 0)
    LogOnce("saving:hdd-window-textures", platform::kLogWarn, "game",
            "HDD error text: textured windows are not used by the game (textures ignored)");
  const std::uint8_t last = LoadU8(list + 7);
  // The data counts lines from 1 and the window from 0, so 3 becomes 2, while 255 passes through
  // unchanged.
  StoreU8(w + kLastLine, last == 255 ? 255 : static_cast<std::uint8_t>(last - 1));
  if (LoadU8(list + 6) == 1) SetFlags(w, Flags(w) | 4u);
  SetFlags(w, Flags(w) | 1u);
}

void UpdateHddTextWindow(std::uint32_t w) {
  const std::uint32_t list = LoadU32(w + kList);
  if (list == 0) return;
  const bool fixed = (Flags(w) & 4u) != 0;
  const std::uint32_t line = LoadU8(w + kLine);
  if (!fixed || line == LoadU8(w + kLastLine)) {
    // Marks the text as finished once the reveal has gone past the line's glyph total: 10 glyphs
    // need a count of 11. With bit 2 set this happens on the last line alone.
    if (line < LoadU16(list + 4) && LoadU16(LineEntry(w, line) + 6) < LoadU16(w + kRevealed))
      StoreU8(w + kState, static_cast<std::uint8_t>(LoadU8(w + kState) | 1u));
  }
  if (LoadU16(w + kRevealed) <= LoadU16(w + kLimit)) {
    const std::uint16_t frames = static_cast<std::uint16_t>(LoadU16(w + kRevealFrames) + 1);
    StoreU16(w + kRevealFrames, frames);
    const std::uint32_t divider = LoadU8(w + kDivider);
    // With a divider of 4 the count grows when frames % 4 is 3, so once in four frames; 0 and 1
    // grow it on each frame and avoid dividing by zero.
    if (divider <= 1 || frames % divider == divider - 1)
      StoreU16(w + kReveal, static_cast<std::uint16_t>(LoadU16(w + kReveal) + 1));
  } else if (fixed) {
    // Reached once the count passes the limit. With a limit of 480 and a divider of 1, a line
    // lasts 481 updates and the next one moves on. The drawing code checks the index against the
    // list, so running past the end draws no text.
    StoreU8(w + kLine, static_cast<std::uint8_t>(line + 1));
    for (const std::uint32_t f : {kReveal, kRevealFrames, kRevealed}) StoreU16(w + f, 0);
  }
  StoreU16(w + kFrames, static_cast<std::uint16_t>(LoadU16(w + kFrames) + 1));
  if (LoadU16(w + kReveal) > LoadU16(w + kRevealed)) StoreU16(w + kRevealed, LoadU16(w + kReveal));
}

void DrawHddTextWindow(std::uint32_t w, std::uint32_t table) {
  // Needs both bits: loaded and started.
  if ((Flags(w) & 3u) != 3u) return;
  DrawMessageLine(table, 0, -1, LoadU16(w + kClutBase));
  const std::uint32_t start = BeginPacket();
  // A DMA tag and a VIF DIRECT code, both counting 5 quadwords: one GIF tag and the four register
  // writes below. Adding a register means raising both counts and the 4 in AdTag.
  StoreU64(start, 0x10000005ull);
  StoreU64(start + 8, std::uint64_t{0x50000005u} << 32);
  GifWriter g{start + 16};
  g.AdTag(4, true);
  const std::uint32_t context = Context();
  for (const std::uint32_t offset : {336u, 352u, 384u, 368u}) {
    StoreU64(g.at, LoadU64(context + offset));
    StoreU64(g.at + 8, LoadU64(context + offset + 8));
    // Changes the copy in the packet and leaves the context's own value alone.
    if (offset == 352) StoreU32(g.at + 4, 1);
    g.at += 16;
  }
  EndPacket(table, 0, g.at);
  const std::uint32_t list = LoadU32(w + kList);
  const std::uint32_t line = LoadU8(w + kLine);
  if (list != 0 && line < LoadU16(list + 4)) DrawHddTextLines(w, table, 0, line);
}

void DrawHddTextLines(std::uint32_t w, std::uint32_t table, std::uint32_t slot, std::uint32_t line_index) {
  {
    const std::uint32_t start = PacketPointer();
    GifWriter g{start + 16};
    g.AdTag(5, true);
    g.Ad(gs_reg::kTexflush, 0);
    // Alpha and depth tests are set to pass always, and the blend value on the next line adds the
    // source, scaled by its alpha, to what is on screen.
    g.Ad(gs_reg::kTest2, 0x30003);
    g.Ad(gs_reg::kAlpha2, 0x48);
    g.Ad(gs_reg::kFba2, 0);
    g.Ad(gs_reg::kTexa, 0x80ull << 32);
    OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
  }
  // The glow, end marker and line markers need textures, which this window
  // never loads: only the text is drawn.
  const std::uint32_t line = LineEntry(w, line_index);
  const std::uint32_t count = MessageCount(line);
  const std::int32_t revealed = LoadU16(w + kRevealed);
  const std::int32_t ox = LoadU16(w + kOriginX), oy = LoadU16(w + kOriginY);
  std::int32_t index = 0;  // glyph index in the line
  for (std::uint32_t j = 0; j < count && index < revealed; ++j) {
    const std::int32_t id = LoadU16(LoadU32(line) + 8u * j + 4);
    const std::int32_t length = std::max(GetMessageLength(id), 0);
    if (static_cast<std::uint32_t>(id) >= LoadU8(w + hdd_window::kMessageCount)) {
      // A message that cannot be drawn still uses up its glyphs, so the ones after it appear at
      // the same time as they otherwise would.
      index += length;
      continue;
    }
    DrawMessageLine(table, slot, id, LoadU16(w + kGlyphBase));
    const std::uint32_t start = PacketPointer();
    GifWriter g{start + 16};
    g.AdTag(1, false);
    g.Ad(gs_reg::kTex0_2, GlyphTex0(w));
    std::uint32_t colour = LoadU32(w + kColour);
    for (std::int32_t k = 0; k < length && index < revealed; ++k, ++index) {
      const std::uint32_t code = GetMessageGlyph(id, k);
      // Codes 8 and 11 switch colour from their own position to the end of the message; the next
      // message starts in the base colour again. They still take up a cell.
      if (code == 8) colour = LoadU32(w + kColour8);
      if (code == 11) colour = LoadU32(w + kColour11);
      std::uint32_t rgba = colour;
      // The newest glyph has 0 and shows the pure highlight; 1, 2 and 3 are a quarter, half and
      // three quarters of the way to the text colour, and from 4 on it is plain.
      const std::int32_t behind = revealed - index - 1;
      if (behind < 4)
        rgba = Blend(LoadU32(w + kHighlight), colour,
                     guest::FpuDiv(guest::FpuFromDouble(behind), 4.0f));
      // Sounds for the newest glyph and stops once the line is marked finished.
      if (behind == 0 && LoadU16(w + kReveal) == revealed && !(LoadU8(w + kState) & 1u)) PlaySoundEffect(0, 9);
      // Positions have four fraction bits, so a glyph is 16 pixels wide and rows are 20 apart.
      // With ox = 56 and k = 2, x is 16 * 88 + 27872 = 29280.
      const std::int32_t x = 16 * (ox + 16 * k) + 27872, y = 16 * (oy + 20 * static_cast<std::int32_t>(j)) + 29216;
      // Six registers, read from the lowest digit: PRIM, RGBAQ, then UV and XYZ2 twice for the two
      // corners. The six words below must keep that order. 0x356 selects a textured, blended
      // sprite in context 2.
      g.Tag(1, false, kGifRegList, 6, 0x535310);
      g.Word(0x356);
      g.Word(rgba);
      g.Word(UvWord(static_cast<std::uint32_t>(256 * k + 8), 8));
      g.Word(XyWord(x, y));
      g.Word(UvWord(static_cast<std::uint32_t>(256 * k + 264), 264));
      g.Word(XyWord(x + 256, y + 256));
    }
    // The number of glyphs drawn is known only after the loop, so a write that does nothing closes
    // the packet.
    g.AdTag(1, true);
    g.Ad(gs_reg::kNop, 0);
    OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
  }
}

}  // namespace tavo::game
