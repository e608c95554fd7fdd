/*
 * Keeps a typewriter text window as a record in guest RAM and builds the GS sprite packets that
 * show it. InitTextWindow fills the record, LoadMessageTableForWindow binds a layout to it and
 * turns the layout's offsets into addresses, and StartTextWindowMessage picks a line to reveal.
 * UpdateTextWindow then steps the glyph counter, and the draw functions work out what is visible
 * from that counter. The layout must be loaded before an update, because the update reads through
 * its address without testing the flags.
 */
#include "framework/text_window.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_stand_ins.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
namespace wf = text_window_field;

namespace {

// Layout limits: what the game's layouts stay within, applied to disc data.
constexpr std::uint32_t kMaxLines = 256;
constexpr std::uint32_t kMaxMessagesPerLine = 32;
// The float 1.0 in the upper word, where RGBAQ keeps Q, so that a 32-bit colour can be ORed in
// below it.
constexpr std::uint64_t kQ1 = std::uint64_t{0x3F800000u} << 32;

std::uint8_t Flags(std::uint32_t w) { return LoadU8(w + wf::kFlags); }
std::uint32_t LineCount(std::uint32_t w) {
  return std::min<std::uint32_t>(LoadU16(LoadU32(w + wf::kLayout) + 4), kMaxLines);
}
// A line record is 8 bytes: the address of its message list, a message count at +4 and, at +6, the
// glyph total that the load writes and UpdateTextWindow compares with the counter. The address is
// usable only after the load has relocated it.
std::uint32_t LineRecord(std::uint32_t w, std::uint32_t line) { return LoadU32(LoadU32(w + wf::kLayout)) + 8 * line; }
std::uint32_t MessageCount(std::uint32_t line) {
  const std::uint32_t n = LoadU16(line + 4);
  if (n > kMaxMessagesPerLine) {
    LogOnce("text-window:long-line", platform::kLogWarn, "game",
            "text window line of %u messages: only the first %u are used", n, kMaxMessagesPerLine);
  }
  return std::min(n, kMaxMessagesPerLine);
}
std::int32_t MessageId(std::uint32_t line, std::uint32_t j) { return LoadU16(LoadU32(line) + 8 * j + 4); }

std::int32_t GlyphWidths(std::int32_t id, std::int32_t count) {
  std::int32_t w = 0;
  for (std::int32_t k = 0; k < count; ++k) w += static_cast<std::int32_t>(GetMessageGlyphWidth(id, k));
  return w;
}

std::uint64_t Px(std::int32_t x, std::int32_t y) { return XyWord(x * 16, y * 16); }
std::uint64_t Grey(std::uint32_t alpha) { return 0x808080u | std::uint64_t{alpha & 0xFFu} << 24 | kQ1; }

// One sprite packet: PRIM 0x356, TEX0_2 and RGBAQ (in the order the REGS
// give), a NOP slot, then the two corners.
std::uint32_t PutSprite(std::uint32_t at, std::uint64_t regs, std::uint64_t tex0, std::uint64_t colour,
                        std::uint64_t uv1, std::uint64_t xy1, std::uint64_t uv2, std::uint64_t xy2) {
  // The tag counts five quadwords: the GIF tag and eight 8-byte registers, two to a quadword. With
  // the DMA tag in front, a sprite takes 96 bytes.
  WriteDmaTag(at, kTagCnt, 5, 0, kVifNop, VifDirect(5));
  GifWriter g{at + 16};
  g.Tag(1, true, kGifRegList, 8, regs);
  g.Word(0x356);
  // REGLIST data carries no register numbers, so the words must follow the nibbles of regs from
  // the lowest up. 0x4343F170 reads 0, 7, 1, F, 3, 4, 3, 4: PRIM, TEX0_2, RGBAQ, NOP, then UV and
  // XYZF2 for each corner. 0x4343F710 swaps the second and third.
  if (regs == 0x4343F170ull) {
    g.Word(tex0);
    g.Word(colour);
  } else {
    g.Word(colour);
    g.Word(tex0);
  }
  g.Word(0);
  g.Word(uv1);
  g.Word(xy1);
  g.Word(uv2);
  g.Word(xy2);
  return g.at;
}
constexpr std::uint64_t kGlyphRegs = 0x4343F170ull;
constexpr std::uint64_t kImageRegs = 0x4343F710ull;

std::uint64_t Uv(float u, float v) {
  return UvWord(static_cast<std::uint32_t>(guest::FpuFloatToInt(u * 16.0f)),
                static_cast<std::uint32_t>(guest::FpuFloatToInt(v * 16.0f)));
}

// The glyph colour record chosen by a code.
std::uint32_t ColourRecord(std::uint32_t code) {
  switch (code) {
    case 8: return wf::kColour8;
    case 11: return wf::kColour11;
    case 9: return wf::kColour9;
    case 10: return wf::kColour10;
    default: return wf::kColour;
  }
}

}  // namespace

void InitTextWindow(std::uint32_t w, std::int32_t style) {
  guest::GuestMemory::Instance().Fill(w, 0, wf::kSize);
  StoreU16(w + wf::kGlyphBase, 9472);
  StoreU8(w + wf::kGlyphWidth, 8);
  StoreU8(w + wf::kGlyphPsm, 20);
  StoreU16(w + wf::kClutBase, 0x3000);
  StoreU16(w + wf::kLimit, 480);
  StoreU32(w + wf::kColour, style == 1 ? 0x80E8E8E8u : 0x80C1B199u);
  StoreU32(w + wf::kFlash, 0x80FFFFFFu);
  StoreU32(w + wf::kColour8, 0x80C1B1FFu);
  StoreU32(w + wf::kColour11, 0x80FFB199u);
  StoreU32(w + wf::kColour9, 0x80C1FF99u);
  StoreU32(w + wf::kColour10, 0x80D1D1FFu);
  StoreU16(w + wf::kX, 56);
  StoreU16(w + wf::kY, style == 1 ? 80 : 358);
  StoreU16(w + wf::kSpacing, 20);
  StoreU8(w + wf::kStep, 1);
  StoreU8(w + wf::kLayoutByte, 255);
  if (style == 1) StoreU8(w + wf::kFlags, kWindowPlain);
}

void LoadMessageTableForWindow(std::uint32_t w, std::uint32_t file, std::uint32_t layout, std::uint32_t archive) {
  // The load runs once per window. A second pass would add the layout's address to offsets that
  // are already addresses.
  if (Flags(w) & kWindowLoaded) return;
  const std::uint32_t count = BuildMessageTable(file);
  StoreU8(w + wf::kDrawnIds, static_cast<std::uint8_t>(count));
  StoreU32(w + wf::kLayout, layout);
  // Offsets count from the start of the layout: 0x10 in a layout at 0x500000 becomes 0x500010. The
  // first word has to be converted before the loop, because LineRecord goes through it, and each
  // line's word before MessageId reads its list.
  StoreU32(layout, layout + LoadU32(layout));
  const std::uint32_t lines = LineCount(w);
  if (LoadU16(layout + 4) > kMaxLines) {
    LogOnce("text-window:many-lines", platform::kLogWarn, "game", "text window layout of %u lines: only %u are used",
            LoadU16(layout + 4), kMaxLines);
  }
  for (std::uint32_t i = 0; i < lines; ++i) {
    const std::uint32_t line = LineRecord(w, i);
    StoreU32(line, layout + LoadU32(line));
    std::uint32_t total = 0;
    for (std::uint32_t j = 0; j < MessageCount(line); ++j) total += static_cast<std::uint32_t>(GetMessageLength(MessageId(line, j)));
    StoreU16(line + 6, static_cast<std::uint16_t>(total));
  }
  if (archive != 0) {
    guest::GuestStackFrame frame;
    guest::GuestStackPush(&frame, 16);
    OpenArchive(frame.address, archive);
    for (std::uint32_t i = 0; i < 3; ++i) {
      // Entries 0, 1 and 2 become the glow, side bar and marker, whose fields lie 4 bytes apart in
      // that order. All three share block 9472, also the window's initial glyph base, so each
      // drawing pass uploads its texture just before its sprites.
      const std::uint32_t record = ArenaAlloc(texture_field::kSize, 16);
      InitTextureRecord(record, GetArchiveEntry(frame.address, i));
      SetTextureVramAddresses(record, 9472, 0x3E00);
      StoreU32(w + wf::kGlow + 4 * i, record);
    }
    guest::GuestStackPop(&frame);
  }
  const std::uint8_t byte7 = LoadU8(layout + 7);
  StoreU8(w + wf::kLayoutByte, byte7 == 255 ? 255 : static_cast<std::uint8_t>(byte7 - 1));
  std::uint8_t flags = Flags(w);
  if (LoadU8(layout + 6) == 1) flags |= kWindowAdvances;
  StoreU8(w + wf::kFlags, flags | kWindowLoaded);
}

void StartTextWindowMessage(std::uint32_t w, std::uint32_t line) {
  std::uint8_t flags = Flags(w);
  if (flags & kWindowAdvances) return;
  flags &= static_cast<std::uint8_t>(~kWindowShown);
  StoreU8(w + wf::kFlags, flags);
  // The shown flag is already cleared here, so a line number past the end hides the window. Valid
  // numbers go no higher than 255 and fit the byte field.
  if (line >= LineCount(w)) return;
  StoreU8(w + wf::kLine, static_cast<std::uint8_t>(line));
  StoreU8(w + wf::kFlags, flags | kWindowShown);
  StoreU8(w + wf::kComplete, LoadU8(w + wf::kComplete) & ~1u);
  for (const std::uint32_t field : {wf::kClock, wf::kLineFrames, wf::kCounter, wf::kCleared, wf::kFrames}) {
    StoreU16(w + field, 0);
  }
}

void ResetTextWindowText(std::uint32_t w) {
  // The counters and the loaded flag are left alone: StartTextWindowMessage zeroes the counters,
  // and the layout must not be relocated again.
  StoreU8(w + wf::kLine, 0);
  StoreU16(w + wf::kCleared, 0);
  StoreU8(w + wf::kFlags, Flags(w) & static_cast<std::uint8_t>(~kWindowShown));
  StoreU16(w + wf::kReset, 0);
}

void UpdateTextWindow(std::uint32_t w) {
  const std::uint32_t lines = LineCount(w);
  const std::uint32_t current = LoadU8(w + wf::kLine);
  const bool advances = Flags(w) & kWindowAdvances;
  const bool last = current + 1 >= lines;
  const std::int16_t counter = LoadS16(w + wf::kCounter);
  // Only a line that will not be replaced by itself can be marked complete. The test is strict and
  // uses the counter from before this call's step: a line of 10 glyphs completes once the counter
  // has reached 11.
  if (last || !advances) {
    if (current < lines && LoadU16(LineRecord(w, current) + 6) < counter) {
      StoreU8(w + wf::kComplete, LoadU8(w + wf::kComplete) | 1u);
    }
  }
  // A line stays until the counter passes the limit. With the initial 480, an advancing window
  // changes line on the call that finds 481, while a last or non-advancing line keeps its counter.
  if (counter <= LoadS16(w + wf::kLimit)) {
    StoreU16(w + wf::kLineFrames, static_cast<std::uint16_t>(LoadS16(w + wf::kLineFrames) + 1));
    if (LoadU8(w + wf::kStep) == 1) StoreU16(w + wf::kClock, static_cast<std::uint16_t>(LoadS16(w + wf::kClock) + 1));
  } else if (advances && !last) {
    StoreU8(w + wf::kLine, static_cast<std::uint8_t>(current + 1));
    StoreU16(w + wf::kClock, 0);
    StoreU16(w + wf::kLineFrames, 0);
    StoreU16(w + wf::kCounter, 0);
  }
  StoreU16(w + wf::kFrames, static_cast<std::uint16_t>(LoadS16(w + wf::kFrames) + 1));
  const std::int16_t clock = LoadS16(w + wf::kClock);
  // The counter follows the clock upwards only, so a counter already ahead keeps its value until
  // the clock overtakes it.
  if (clock > LoadS16(w + wf::kCounter)) StoreU16(w + wf::kCounter, static_cast<std::uint16_t>(clock));
}

void DrawTextWindow(std::uint32_t w, std::uint32_t, std::uint32_t table) {
  const std::uint8_t flags = Flags(w);
  if ((flags & (kWindowLoaded | kWindowShown)) != (kWindowLoaded | kWindowShown)) return;
  DrawMessageLine(table, 0, -1, LoadU16(w + wf::kClutBase));
  const std::uint32_t ctx = MainContextAddress();
  const std::uint32_t start = BeginPacket();
  WriteDmaTag(start, kTagCnt, 5, 0, kVifNop, VifDirect(5));
  GifWriter g{start + 16};
  g.AdTag(4, true);
  auto copy = [&](std::uint32_t offset, std::uint64_t extra) {
    g.Ad(LoadU64(ctx + offset + 8), LoadU64(ctx + offset) | extra);
  };
  copy(336, 0);           // FRAME_2
  copy(352, 1ull << 32);  // ZBUF_2 with its writes masked
  copy(384, 0);           // SCISSOR_2
  copy(368, 0);           // XYOFFSET_2
  EndPacket(table, 0, g.at);
  const std::uint32_t current = LoadU8(w + wf::kLine);
  if (current < LineCount(w)) DrawTextWindowLine(w, table, 0, LineRecord(w, current));
}

void DrawTextWindowLine(std::uint32_t w, std::uint32_t table, std::uint32_t slot, std::uint32_t line) {
  const std::uint8_t flags = Flags(w);
  const std::int32_t x = LoadS16(w + wf::kX), y = LoadS16(w + wf::kY);
  const std::int32_t c = LoadS16(w + wf::kCounter);
  const std::uint32_t n = MessageCount(line);
  std::vector<std::int32_t> lengths(n), starts(n);
  std::int32_t total = 0;
  // starts[j] is the number of glyphs before message j, so one counter reveals the messages in
  // turn. With lengths 5 and 3 the starts are 0 and 5, and counter 6 shows the whole first message
  // and one glyph of the second.
  for (std::uint32_t j = 0; j < n; ++j) {
    starts[j] = total;
    lengths[j] = GetMessageLength(MessageId(line, j));
    total += lengths[j];
  }

  // 1: state.
  std::uint32_t at = BeginPacket();
  WriteDmaTag(at, kTagCnt, 2, 0, kVifNop, VifDirect(2));
  GifWriter g{at + 16};
  g.AdTag(1, true);
  g.Ad(gs_reg::kTexflush, 0);
  WriteDmaTag(g.at, kTagCnt, 5, 0, kVifFlush, VifDirect(5));
  g.at += 16;
  g.AdTag(4, true);
  g.Ad(gs_reg::kTest2, 0x30003);
  g.Ad(gs_reg::kAlpha2, 0x48);
  g.Ad(gs_reg::kFba2, 0);
  g.Ad(gs_reg::kTexa, 0x80ull << 32);
  EndPacket(table, slot, g.at);

  // 2: the glow on the newest glyph and the three positions after it.
  const std::uint32_t glow = LoadU32(w + wf::kGlow);
  if (!(flags & kWindowPlain) && glow != 0) {
    at = BeginPacket();
    at = WriteTextureUploadPacket(glow, at, 1, 0);
    const std::uint64_t tex0 = MakeTex0(glow);
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::int32_t k = 0; k < 4; ++k) {
        // With counter 5 and start 0 the four positions are glyphs 4 to 7, with alphas 32, 64, 96
        // and 128, so the glow is strongest furthest ahead. Positions past the end of this message
        // are picked up by the next message's turn of the loop.
        const std::int32_t o = c - 1 - starts[j] + k;
        if (o < 0 || o >= lengths[j]) continue;
        const std::int32_t gx = x + GlyphWidths(MessageId(line, j), o) + 1738;
        const std::int32_t gy = y + 20 * static_cast<std::int32_t>(j) + 1822;
        at = PutSprite(at, kImageRegs, tex0, Grey(static_cast<std::uint32_t>(32 * (k + 1))), Uv(0.5f, 0.5f),
                       Px(gx, gy), Uv(32.5f, 32.5f), Px(gx + 16, gy + 32));
      }
    }
    EndPacket(table, slot, at);
  }

  // 3: the marker of a following line.
  const std::uint32_t marker = LoadU32(w + wf::kMarker);
  const bool follows = LoadU8(w + wf::kLine) + 1u < LineCount(w);
  // The marker waits until the counter is 16 past the last glyph. The test of n also protects the
  // lengths[n - 1] read below.
  if (marker != 0 && (flags & kWindowAdvances) && c > total + 15 && follows && n > 0) {
    at = BeginPacket();
    at = WriteTextureUploadPacket(marker, at, 1, 0);
    const std::int32_t width = GlyphWidths(MessageId(line, n - 1), lengths[n - 1]);
    // A triangle wave with a period of 30 counts: alpha is 64 at m = 0, falls to 0 at m = 15 and
    // is back to 59 at m = 29.
    const std::int32_t m = (c - total) % 30;
    const auto alpha = static_cast<std::uint32_t>(std::abs(m - 15) * 128 / 30);
    const std::int32_t mx = x + width + 1742, my = y + 20 * static_cast<std::int32_t>(n) + 1818;
    at = PutSprite(at, kImageRegs, MakeTex0(marker), Grey(alpha), Uv(0.5f, 0.5f), Px(mx, my), Uv(16.5f, 5.5f),
                   Px(mx + 16, my + 5));
    EndPacket(table, slot, at);
  }

  // 4: the glyphs, message by message as far as the counter has come.
  if (n > 0 && c >= 0) {
    const std::uint64_t tex0 = std::uint64_t{LoadU16(w + wf::kGlyphBase) & 0x3FFFu} |
                               std::uint64_t{LoadU8(w + wf::kGlyphWidth) & 0x3Fu} << 14 |
                               std::uint64_t{LoadU8(w + wf::kGlyphPsm) & 0x3Fu} << 20 | 10ull << 26 | 10ull << 30 |
                               1ull << 34 | std::uint64_t{LoadU16(w + wf::kClutBase) & 0x3FFFu} << 37 |
                               std::uint64_t{LoadU8(w + wf::kClutPsm) & 0xFu} << 51 | 1ull << 61;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j > 0 && c < starts[j]) break;
      const std::int32_t id = MessageId(line, j);
      // A skipped message still takes its length from the counter, so those after it wait as if it
      // had been typed.
      if (id >= static_cast<std::int32_t>(LoadU8(w + wf::kDrawnIds)) || !IsMessageDrawable(id)) continue;
      DrawMessageLine(table, 0, id, LoadU16(w + wf::kGlyphBase));
      at = BeginPacket();
      const std::int32_t shown = std::min(lengths[j], c - starts[j]);
      std::int32_t gx = 0;
      for (std::int32_t k = 0; k < shown; ++k) {
        const std::uint32_t code = GetMessageGlyph(id, k);
        const auto gw = static_cast<std::int32_t>(GetMessageGlyphWidth(id, k));
        const std::uint32_t colour_record = w + ColourRecord(code);
        std::uint32_t colour = LoadU32(colour_record);
        // The newest four glyphs blend from the flash colour to their own: age 0 is all flash, age
        // 3 three quarters own colour. At age 1 a red of 0x99 against a flash of 0xFF gives 153 *
        // 0.25 + 255 * 0.75 = 229.5 before conversion to an integer.
        if (starts[j] + k >= c - 4) {
          const float f = static_cast<float>(c - starts[j] - k - 1) * 0.25f;
          const float rest = guest::FpuSub(1.0f, f);
          colour = 0;
          for (std::uint32_t ch = 0; ch < 4; ++ch) {
            const float mixed = guest::FpuAdd(static_cast<float>(LoadU8(colour_record + ch)) * f,
                                              static_cast<float>(LoadU8(w + wf::kFlash + ch)) * rest);
            colour |= (static_cast<std::uint32_t>(guest::FpuFloatToInt(mixed)) & 0xFFu) << (8 * ch);
          }
        }
        // True for the newest glyph alone. It looks only at the counter, so one draw per counter
        // step gives one sound per glyph.
        if (c == starts[j] + k + 1) PlaySoundEffect(0, 9);
        // The glyph texture is a grid of 32-texel cells, 16 to a row: glyph 17 is at u 32, v 32.
        const float u = static_cast<float>((k % 16) * 32), v = static_cast<float>((k / 16) * 32);
        const std::int32_t px = x + gx + 1742, py = y + 20 * static_cast<std::int32_t>(j) + 1826;
        at = PutSprite(at, kGlyphRegs, tex0, colour | kQ1, Uv(u + 0.5f, v + 0.5f), Px(px, py),
                       Uv(u + static_cast<float>(gw) + 0.5f, v + 32.5f), Px(px + gw, py + 32));
        gx += gw;
      }
      WriteDmaTag(at, kTagCnt, 0, 0, kVifNop, kVifFlush);
      EndPacket(table, slot, at + 16);
    }
  }

  // 5: the side bar.
  const std::uint32_t bar = LoadU32(w + wf::kSideBar);
  if (!(flags & kWindowPlain)) {
    at = BeginPacket();
    WriteDmaTag(at, kTagCnt, 2, 0, kVifFlush, VifDirect(2));
    GifWriter s{at + 16};
    s.AdTag(1, true);
    s.Ad(gs_reg::kAlpha2, 0x48);
    at = WriteTextureUploadPacket(bar, s.at, 1, 0);
    const std::uint64_t tex0 = bar != 0 ? MakeTex0(bar) : 0;
    for (std::int32_t j = 0; j < 3; ++j) {
      std::uint32_t alpha = 0;
      const bool has = j < static_cast<std::int32_t>(n);
      if (has) {
        const std::int32_t u = c - starts[static_cast<std::size_t>(j)];
        // The row's bar flashes as its message begins: alpha is 128 for eight counts, then 256 -
        // 16u, which is 64 at u = 12 and 16 at u = 15, and 0 from u = 16 on.
        if (u >= 0 && u < 8) alpha = 128;
        else if (u >= 8 && u < 16) alpha = static_cast<std::uint32_t>(256 - 16 * u);
      }
      const std::int32_t ry = y + 20 * j;
      at = PutSprite(at, kImageRegs, tex0, Grey(alpha), Uv(0.5f, 0.5f), Px(x + 1723, ry + 1819), Uv(16.5f, 5.5f),
                     Px(x + 1739, ry + 1824));
      at = PutSprite(at, kImageRegs, tex0, Grey(alpha), Uv(0.5f, 5.5f), Px(x + 1723, ry + 1824), Uv(16.5f, 6.5f),
                     Px(x + 1739, ry + 1844));
      at = PutSprite(at, kImageRegs, tex0, Grey(alpha), Uv(0.5f, 6.5f), Px(x + 1723, ry + 1844), Uv(16.5f, 11.5f),
                     Px(x + 1739, ry + 1849));
      WriteDmaTag(at, kTagCnt, 3, 0, kVifNop, VifDirect(3));
      GifWriter l{at + 16};
      l.Tag(1, true, kGifRegList, 4, 0x5510);
      l.Word(0x241);
      // The row's line brightens when the counter equals the message's start, one count before its
      // first glyph appears.
      l.Word(has && c >= starts[static_cast<std::size_t>(j)] ? 0x80D1C1A9u : 0x80686054u);
      l.Word(Px(x + 1728, ry + 1824));
      l.Word(Px(x + 1728, ry + 1844));
      at = l.at;
    }
    EndPacket(table, slot, at);
  }
}

}  // namespace tavo::game
