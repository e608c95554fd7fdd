/*
 * Draws menu text and the three-line message box by writing GS packets into guest memory and
 * inserting them into an ordering table. Menu strings go through DrawMenuTextStyled, which picks
 * the glow or font writer by style and adds the current 2D pass's origin. A message box is a guest
 * record: setting its text fills in line ids and measurements, AdvanceTypewriter moves its
 * counter, and two draw calls handle the glyph blocks and the visible sprites. In both paths a
 * fractional count of shown letters controls how much appears and how strongly the newest letters
 * glow.
 */
#include "framework/menu_text.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_stand_ins.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace box_field = message_box_field;

namespace {

constexpr std::uint32_t kGlowPhase = 0x4100BCu;
constexpr std::uint32_t kTextAmplitude = 0x4100ECu, kTextBase = 0x4100F0u;
constexpr std::uint32_t kColouredAmplitude = 0x4100F4u, kColouredBase = 0x4100F8u;
constexpr std::uint32_t kStyleGlowPhase = 0x4100FCu;
constexpr std::uint32_t kBoxGlyphBlocks = 0x2C00u;
constexpr std::uint32_t kBoxClutBlock = 0x2F00u;
// The low 14 bits, the texture base, are zero so that each line's glyph block can be ORed in. The
// palette base field already holds 0x2F00, so it must change together with kBoxClutBlock.
constexpr std::uint64_t kBoxLineTex0 = 0x2005E006A9420000ull;
constexpr std::uint32_t kMaxLabelBytes = 1024;  // labels are short; a missing NUL stops here
constexpr std::uint32_t kMaxBoxLines = 3;

// Length of a NUL-terminated byte string, at most kMaxLabelBytes.
std::uint32_t LabelLength(std::uint32_t s) {
  std::uint32_t n = 0;
  while (n < kMaxLabelBytes && LoadU8(s + n) != 0) ++n;
  return n;
}

std::uint32_t Colour(std::uint64_t lerped) { return static_cast<std::uint32_t>(lerped); }

// Builds a GS ALPHA value that adds the source, scaled by a fixed factor, to the frame. 128 stands
// for 1.0, so level 0.5 gives 64; the clamp keeps the factor from exceeding full strength.
std::uint64_t AdditiveFix(float level) {
  return static_cast<std::uint64_t>(std::clamp(FpuFloatToInt(FpuMul(level, 128.0f)), 0, 128)) << 32 | 0x68;
}

// Control codes 8 to 11 tint their own glyph red, green, pink and blue; red is the low byte of
// these words.
std::uint32_t GlyphColour(std::uint32_t code) {
  switch (code) {
    case 8: return 0x804040F0u;
    case 9: return 0x8050F050u;
    case 10: return 0x80E070F0u;
    case 11: return 0x80F04040u;
    default: return 0x80C1B199u;
  }
}

// The stored count is clamped to 0..3 because it indexes the three-element id, count and width
// arrays.
std::int32_t BoxLines(std::uint32_t box) {
  return std::clamp<std::int32_t>(LoadS16(box + box_field::kLines), 0, kMaxBoxLines);
}

// One glow sprite of the box (8-bit parts texture), corners in 12.4.
void PutBoxGlow(GifWriter& g, std::uint32_t colour, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                std::int32_t y1) {
  g.Tag(1, true, kGifRegList, 7, 0x5353170);
  g.Word(0x356);
  g.Word(kParts8Tex0);
  g.Word(colour);
  // UVs are in sixteenths of a texel: 2120 to 2472 spans 132.5 to 154.5, a patch 22 texels wide,
  // and the vertical pair is 22 high.
  g.Word(UvWord(2120, 2920));
  g.Word(XyWord(x0, y0));
  g.Word(UvWord(2472, 3272));
  g.Word(XyWord(x1, y1));
  // Seven 8-byte registers fill three and a half quadwords, so padding is needed before the next
  // tag.
  g.Align();
}

}  // namespace

// --- Text writers --------------------------------------------------------------------------------

std::uint32_t WriteGlowText(float shown, float b, std::uint32_t p, std::int32_t x, std::int32_t y, std::uint32_t s) {
  if (!(shown > 0.0f) || LoadU8(s) == 0) return p;
  GifWriter g{p};
  for (std::uint32_t k = 0; k < kMaxLabelBytes; ++k) {
    const std::uint32_t c = LoadU8(s + k);
    // Codes outside 31 to 97 share entry 66. Entries 0 and 1, code 31 and the space, draw nothing
    // but still advance x.
    const std::uint32_t index = (c >= 31 && c <= 97) ? c - 31 : 66;
    const std::uint32_t record = kGlowLetters + 16 * index;
    const std::int32_t m = LoadU16(record);
    if (index > 1) {
      // t is zero or more for the last four letters. With shown at 6.0, letter 5 has t = 3 and
      // letter 2 has t = 0, while letter 1 is already settled at b.
      const float t = FpuSub(static_cast<float>(k), FpuSub(shown, 4.0f));
      float bright = b;
      if (t >= 0.0f) {
        const float a = FpuSub(1.0f, sce::GuestSine(FpuMul(FpuSub(4.0f, t), LoadF32(kGlowPhase))));
        bright = FpuAdd(FpuMul(FpuSub(1.0f, a), b), FpuMul(2.0f, a));
      }
      // Above 1 the normal layer fades out as the glow layers fade in: brightness 1.5 draws both
      // at 0.5, and 2.0 draws the glow alone.
      const float v = bright > 1.0f ? FpuSub(2.0f, bright) : bright;
      const std::int32_t cx = x + m / 2;
      if (v > 0.0f) {
        g.AdTag(1, false);
        g.Ad(gs_reg::kAlpha2, AdditiveFix(v));
        g.at = WriteTexturedSpriteRegs(g.at, cx, y, 0x00765834, record, kParts4Tex0);
      }
      if (FpuSub(bright, 1.0f) > 0.0f) {
        const std::uint32_t shadow = kGlowShadows + 16 * index;
        g.AdTag(1, false);
        g.Ad(gs_reg::kAlpha2, AdditiveFix(std::min(FpuSub(bright, 1.0f), 1.0f)));
        g.at = WriteTexturedSpriteRegs(g.at, cx, y, 0x00101010, shadow, kParts8Tex0);
        g.at = WriteSpriteRegs(g.at, cx, y, 0x00383838, kGlowThird + 16 * LoadU32(shadow + 4));
        g.at = WriteTexturedSpriteRegs(g.at, cx, y, 0x00ABABAB, record, kParts4Tex0);
      }
    }
    // The width is rounded down to even before the gap is added: 165 advances by 164 + 48 = 212.
    x += (m / 2) * 2 + 48;
    // A fraction counts as a letter here: shown 2.5 writes three letters, shown 2.0 writes two.
    if (LoadU8(s + k + 1) == 0 || !(shown > static_cast<float>(k + 1))) break;
  }
  return g.at;
}

// Writes a string in one of the table-driven fonts and returns the new packet end. Styles outside
// 0 to 11 and counts below one whole letter write nothing. Unlike the glow writer, a fractional
// letter is not drawn until it is complete.
std::uint32_t WriteFontText(float shown, std::uint32_t p, std::int32_t x0, std::int32_t y0, std::uint32_t s,
                            std::int32_t style, std::uint32_t colour, std::uint32_t glow) {
  if (style < 0 || style >= 12) return p;
  const std::int32_t n = FpuFloatToInt(shown);
  if (n <= 0) return p;
  const std::int32_t g0 = FpuFloatToInt(FpuSub(shown, 4.0f));
  GifWriter g{p};
  g.AdTag(2, true);
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  // The branch without glow passes no texture of its own, so it depends on this TEX0_2 being set
  // first.
  g.Ad(gs_reg::kTex0_2, kParts4Tex0);
  const std::uint32_t style_record = kFontStyles + 8 * static_cast<std::uint32_t>(style);
  const std::int32_t line_height = LoadU16(style_record);
  const std::int32_t spacing = LoadU8(style_record + 2);
  const std::int32_t gap = LoadU8(style_record + 3);
  const std::uint32_t header = kFontStyleGlyphs + 8 * static_cast<std::uint32_t>(style);
  const std::int32_t first = LoadU16(header);
  const std::int32_t count = LoadU16(header + 2);
  const std::uint32_t glyphs = LoadU32(header + 4);
  const std::int32_t length = static_cast<std::int32_t>(LabelLength(s));
  // Once the count has run more than four letters past the end, no letter can still glow, and the
  // loop takes the cheaper branch without texture changes.
  const std::uint32_t glow_record = length >= g0 ? LoadU32(style_record + 4) : 0;
  std::int32_t x = x0, y = y0 + line_height / 2;
  for (std::int32_t i = 0; i < std::min(length, n); ++i) {
    const std::uint32_t c = LoadU8(s + static_cast<std::uint32_t>(i));
    // A newline uses up one of the shown letters, although nothing is drawn for it.
    if (c == '\n') {
      x = x0;
      y += line_height + gap;
      continue;
    }
    std::int32_t code = static_cast<std::int32_t>(c);
    if ((style == 6 || style == 7) && c == ' ') code = 31;
    std::int32_t e = code - first;
    // Codes outside the style's glyph range use its first glyph.
    if (e > count || e < 0) e = 0;
    const std::uint32_t record = glyphs + 16 * static_cast<std::uint32_t>(e);
    const std::int32_t width = LoadU16(record);
    // Tests the raw byte, not the remapped code, so a space stays invisible in styles 6 and 7 and
    // only contributes its width.
    if (c >= '!') {
      const std::int32_t cx = x + width / 2;
      if (glow_record != 0) {
        if (i >= g0) {
          // With shown at 10, letters 6 to 9 glow. Letter 9 has the factor (4 - 1) * 0.25 = 0.75,
          // which falls to 0 for letter 6 as the glow ends.
          const float phase =
              FpuMul(FpuMul(FpuSub(4.0f, FpuSub(shown, static_cast<float>(i))), 0.25f), LoadF32(kStyleGlowPhase));
          g.at = WriteTexturedSpriteRegs(g.at, cx, y, Colour(LerpColor(sce::GuestCosine(phase), 0x00040404, glow)),
                                         glow_record, kParts8Tex0);
        }
        g.at = WriteTexturedSpriteRegs(g.at, cx, y, colour, record, kParts4Tex0);
      } else {
        g.at = WriteSpriteRegs(g.at, cx, y, colour, record);
      }
    }
    x += spacing + (width / 2) * 2;
  }
  return g.at;
}

// Positions are relative to the open 2D pass, and without a pass table nothing is drawn. amplitude
// and base are guest addresses of floats read only for style 1; colour and glow matter only for
// styles 2 to 11.
void DrawMenuTextStyled(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string,
                        std::uint32_t amplitude, std::uint32_t base, std::uint32_t colour, std::uint32_t glow) {
  const std::uint32_t table = LoadU32(k2DPassTable);
  if (table == 0) return;
  const std::uint32_t start = PacketPointer();
  const std::int32_t tx = x + static_cast<std::int32_t>(LoadU32(k2DPassLeft));
  const std::int32_t ty = y + static_cast<std::int32_t>(LoadU32(k2DPassTop));
  // The first 16 bytes are left free for the tag that CloseDirectPacket writes. If no writer moves
  // past them, nothing is inserted.
  std::uint32_t end = start + 16;
  if (style == 0) {
    end = WriteGlowText(shown, 1.0f, start + 16, tx, ty + 104, string);
  } else if (style == 1) {
    end = WriteGlowText(shown, FpuAdd(FpuMul(MenuPulse(), LoadF32(amplitude)), LoadF32(base)), start + 16, tx, ty + 136, string);
  } else if (style >= 2 && style <= 11) {
    end = WriteFontText(shown, start + 16, tx, ty, string, style, colour, glow);
  }
  if (end <= start + 16) return;
  OtInsertPacket(table, LoadU32(k2DPassSlot), start, CloseDirectPacket(start, end));
}

void DrawMenuText(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string) {
  DrawMenuTextStyled(shown, x, y, style, string, kTextAmplitude, kTextBase, 0x00C1B199, 0x00606060);
}

// The given colour doubles as the glow colour. Styles 0 and 1 ignore it, since the glow font has
// fixed colours.
void DrawMenuTextColored(float shown, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t string,
                         std::uint32_t colour) {
  DrawMenuTextStyled(shown, x, y, style, string, kColouredAmplitude, kColouredBase, colour, colour);
}

// --- Message box -----------------------------------------------------------------------------------

void InitMessageBox(std::uint32_t box) {
  // The position is in sixteenths of a pixel: 896 and 5584 are 56 and 349. The ids are set to
  // 0xFFFF, which reads back as -1, no message.
  StoreU16(box + box_field::kX, 896);
  StoreU16(box + box_field::kY, 5584);
  StoreU32(box + box_field::kFlags, 0);
  StoreF32(box + box_field::kCounter, 0.0f);
  StoreU16(box + box_field::kLines, 0);
  StoreU16(box + box_field::kTotal, 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
    StoreU16(box + box_field::kIds + 2 * i, 0xFFFF);
    StoreU16(box + box_field::kCounts + 2 * i, 0);
    StoreU16(box + box_field::kWidths + 2 * i, 0);
  }
}

// Starts typing message id and the messages chained after it. A negative id hides the box by
// clearing its line count, flags and counter.
void SetMessageBoxText(std::uint32_t box, std::int32_t id) {
  if (id < 0) {
    StoreU16(box + box_field::kLines, 0);
    StoreU32(box + box_field::kFlags, 0);
    StoreF32(box + box_field::kCounter, 0.0f);
    return;
  }
  StoreF32(box + box_field::kCounter, 0.0f);
  // Only the typing and done bits change, so kBoxPlain survives a change of text.
  StoreU32(box + box_field::kFlags, (LoadU32(box + box_field::kFlags) & ~kBoxDone) | kBoxTyping);
  std::uint32_t lines = 0;
  std::int32_t current = id;
  StoreU16(box + box_field::kIds, static_cast<std::uint16_t>(current));
  ++lines;
  while (lines < kMaxBoxLines) {
    // Lines have consecutive ids, and position -1 of a message tells whether the chain stops
    // there. If 40 continues and 41 ends it, the box holds 40 and 41. The chain is cut at three
    // lines regardless.
    if (GetMessageGlyph(current, -1) == kGlyphEndChain) break;
    ++current;
    StoreU16(box + box_field::kIds + 2 * lines, static_cast<std::uint16_t>(current));
    ++lines;
  }
  StoreU16(box + box_field::kLines, static_cast<std::uint16_t>(lines));
  // Must follow the stores above, since measuring reads the line count and ids back from the
  // record.
  MeasureMessageBox(box);
}

// Rewrites all three slots, zeroing the unused ones so that no old counts remain. Widths are
// scaled by 16 to match the drawing coordinates.
void MeasureMessageBox(std::uint32_t box) {
  const std::int32_t lines = BoxLines(box);
  std::int32_t total = 0;
  for (std::int32_t i = 0; i < 3; ++i) {
    std::int32_t count = 0, width = 0;
    if (i < lines) {
      const std::int32_t id = LoadS16(box + box_field::kIds + 2 * static_cast<std::uint32_t>(i));
      count = GetMessageLength(id);
      for (std::int32_t j = 0; j < count; ++j) width += static_cast<std::int32_t>(GetMessageGlyphWidth(id, j)) * 16;
      total += count;
    }
    StoreU16(box + box_field::kCounts + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(count));
    StoreU16(box + box_field::kWidths + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(width));
  }
  StoreU16(box + box_field::kTotal, static_cast<std::uint16_t>(total));
}

// Advances the letter counter while the box is typing. With a total of 20 and a step of 0.5, the
// typing sound plays on every third frame until the counter reaches 20, and the box is marked done
// at 25.5, giving the last letters time to lose their glow.
void AdvanceTypewriter(float step, std::uint32_t box, std::uint32_t frame) {
  const std::uint32_t flags = LoadU32(box + box_field::kFlags);
  if (!(flags & kBoxTyping)) return;
  const float counter = FpuAdd(LoadF32(box + box_field::kCounter), step);
  StoreF32(box + box_field::kCounter, counter);
  if (!(counter > 0.0f)) return;
  const float d = FpuSub(counter, static_cast<float>(LoadS16(box + box_field::kTotal)));
  if (d < 0.0f && frame % 3 == 0) PlaySoundEffect(0, 9);
  if (d > 5.0f) StoreU32(box + box_field::kFlags, (flags & ~kBoxTyping) | kBoxDone);
}

// Gives each line its own glyph block, 0x2C00, 0x2D00 and 0x2E00, and passes id -1 for the palette
// block that follows them. DrawTypewriterText computes the same addresses, so the two must stay in
// step.
void DrawMessageBoxText(std::uint32_t table, std::uint32_t slot, std::uint32_t box) {
  const std::int32_t lines = BoxLines(box);
  for (std::int32_t i = 0; i < lines; ++i) {
    DrawMessageLine(table, slot, LoadS16(box + box_field::kIds + 2 * static_cast<std::uint32_t>(i)),
                    kBoxGlyphBlocks + 256 * static_cast<std::uint32_t>(i));
  }
  DrawMessageLine(table, slot, -1, kBoxClutBlock);
}

void DrawTypewriterText(std::uint32_t table, std::uint32_t slot, std::uint32_t box) {
  const std::int32_t line_count = LoadS16(box + box_field::kLines);
  if (line_count < 0) return;
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, k2DSetupChain);
  GifWriter g{Write2DEnvPacket(header + 16)};
  g.AdTag(2, true, 0x356, true);
  // With the offset at zero, the box coordinates are used directly as GS positions.
  g.Ad(gs_reg::kXyoffset2, 0);
  g.Ad(gs_reg::kAlpha2, 0x8000000048ull);
  const std::uint32_t flags = LoadU32(box + box_field::kFlags);
  const std::int32_t bx = LoadU16(box + box_field::kX), by = LoadU16(box + box_field::kY);
  bool drawn[3] = {};
  float l = LoadF32(box + box_field::kCounter);
  const std::int32_t lines = std::min<std::int32_t>(line_count, kMaxBoxLines);
  if (lines > 0 && l > 0.0f) {
    for (std::int32_t o = 0; o < lines; ++o) {
      const auto uo = static_cast<std::uint32_t>(o);
      const std::int32_t id = LoadS16(box + box_field::kIds + 2 * uo);
      const std::int32_t count = LoadS16(box + box_field::kCounts + 2 * uo);
      const std::int32_t yo = by + 32 + 304 * o;
      // A line whose glyphs were not uploaded (outside the font) shows none.
      const std::int32_t n = IsMessageDrawable(id) ? std::min(FpuFloatToInt(l), count) : 0;
      if (n > 0) {
        g.Tag(1, false, kGifPacked, 1, gs_reg::kTex0_2);
        g.Word(kBoxLineTex0 | (kBoxGlyphBlocks + 256 * uo));
        g.Word(0);
        // Six registers per glyph always fill whole quadwords, so no padding is needed here.
        g.Tag(static_cast<std::uint32_t>(n), true, kGifRegList, 6, 0x53D310);
        std::int32_t gx = bx + 256;
        for (std::int32_t j = 0; j < n; ++j) {
          const std::int32_t width = static_cast<std::int32_t>(GetMessageGlyphWidth(id, j));
          // Glyph cells are 32 by 32 texels, 16 to a row, and the 8 is a half-texel inset. Glyph
          // 17 lies in column 1, row 1, so u is 520 and v is 512.
          const std::uint32_t u = static_cast<std::uint32_t>(j % 16) * 512 + 8;
          const std::uint32_t v = static_cast<std::uint32_t>(j / 16) * 512;
          g.Word(0x356);
          g.Word(GlyphColour(GetMessageGlyph(id, j)));
          g.Word(UvWord(u, v + 8));
          g.Word(XyWord(gx, yo));
          g.Word(UvWord(u + 16 * static_cast<std::uint32_t>(width), v + 520));
          g.Word(XyWord(gx + 16 * width, yo + 512));
          gx += 16 * width;
        }
      }
      std::int32_t g0 = FpuFloatToInt(FpuSub(l, 4.0f));
      // During a line's first four letters a separate glow appears on the bar at its left edge,
      // unless the box is plain.
      if (FpuSub(l, 4.0f) < 0.0f && !(flags & kBoxPlain)) {
        PutBoxGlow(g, Colour(LerpColor(guest::FpuDiv(l, 4.0f), 0x80808080u, 0x80101010u)), bx - 96, by + 320 * o - 48, bx + 96,
                   by + 320 * o + 368);
        g0 = 0;
      }
      std::int32_t gx = bx + 256;
      for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t width = 16 * static_cast<std::int32_t>(GetMessageGlyphWidth(id, j));
        // Glow goes to roughly the last four letters: at l = 10.5 these are letters 6 to 9, with k
        // falling from 1.125 to 0.375. Code 13 gets none.
        if (j >= g0 && GetMessageGlyph(id, j) != 13) {
          const float k = guest::FpuDiv(FpuSub(l, static_cast<float>(j)), 4.0f);
          if (k <= 1.5f) {
            PutBoxGlow(g, Colour(LerpColor(k, 0x80C0C0C0u, 0x80202020u)), gx - 64, yo - 32, gx + width + 64,
                       yo + 352);
          }
        }
        gx += width;
      }
      drawn[o] = true;
      // Subtracts the full count even if the line drew nothing, so later lines keep their timing.
      // Lines not reached keep drawn false.
      l = FpuSub(l, static_cast<float>(count));
      if (!(l > 0.0f)) break;
    }
  }
  // Three vertical bars, one per line slot, run down the left edge whatever the line count; those
  // of lines already reached are brighter.
  if (!(flags & kBoxPlain)) {
    g.Tag(3, true, kGifRegList, 4, 0x5D10);
    for (std::int32_t i = 0; i < 3; ++i) {
      g.Word(0x24A);
      g.Word(drawn[i] ? 0x80C1B199u : 0x30C1B199u);
      g.Word(XyWord(bx, by + 320 * i));
      g.Word(XyWord(bx, by + 320 * (i + 1)));
    }
  }
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, g.at));
}

}  // namespace tavo::game
