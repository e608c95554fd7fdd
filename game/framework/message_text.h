// Message text and fonts. Every text the game shows comes from message
// files on the disc: strings of 16-bit glyph codes ended by 0xFFFE or 0xFFFF
// (0xFFFD breaks the line). A loaded file is indexed into the global message
// table, its font header picks one of the three fonts in the game's data, and
// a message is turned into GS uploads of its glyph images (16 glyphs per row
// of a 4-bit texture area), from which the text drawers draw sprites. Also
// the HUD text window's sprite and state packet writers, and the PC rewording
// of the save texts that every table load runs.
//
// Message files come from the disc: the table keeps at most 512 strings, a
// string is searched for its terminator over at most kMaxMessageCodes codes,
// and a glyph outside the font is not uploaded; each refusal is logged once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavo::game {

// The message table: 512 string addresses (0xFFFFFFFF: none) and the count.
constexpr std::uint32_t kMessageTable = 0x4BCF70u;
constexpr std::uint32_t kMessageTableEntries = 512;
constexpr std::uint32_t kMessageCount = 0x411858u;
constexpr std::uint32_t kNoMessage = 0xFFFFFFFFu;
// The longest string the code searches for a terminator.
constexpr std::uint32_t kMaxMessageCodes = 0x1000;

constexpr std::uint16_t kGlyphLineBreak = 0xFFFD;
constexpr std::uint16_t kGlyphEndChain = 0xFFFE;
constexpr std::uint16_t kGlyphEnd = 0xFFFF;

// Fonts in the game's data: font record and metrics table addresses by font.
constexpr std::uint32_t kFontRecords = 0x3F5D80u;
constexpr std::uint32_t kFontMetrics = 0x3B0A70u;

// The current font.
namespace font_global {
constexpr std::uint32_t kRecord = 0x4BD798u;
constexpr std::uint32_t kGlyphs = 0x4BD79Cu;
constexpr std::uint32_t kClut = 0x4BD7A0u;
constexpr std::uint32_t kGlyphCount = 0x4BD7A4u;
constexpr std::uint32_t kCellWidth = 0x4BD7A8u;   // u16
constexpr std::uint32_t kCellHeight = 0x4BD7AAu;  // u16
constexpr std::uint32_t kBlockSize = 0x4BD7ACu;
constexpr std::uint32_t kImageTable = 0x4BD7B0u;
constexpr std::uint32_t kFontIndex = 0x4BD7B4u;
constexpr std::uint32_t kMetrics = 0x4BD7B8u;
}  // namespace font_global

// Table and queries.
std::uint32_t LoadMessageTable(std::uint32_t file);
// The table part of LoadMessageTable (font, entries, count, PC texts).
std::uint32_t BuildMessageTable(std::uint32_t file);
void SetupFont(std::uint32_t font_header, std::uint32_t image_table);
std::uint32_t GetMessageAddress(std::int32_t id);
std::int32_t GlyphStringLength(std::uint32_t string);
std::int32_t GetMessageLength(std::int32_t id);
std::uint32_t GetMessageCount();
std::uint32_t GetMessageGlyph(std::int32_t id, std::int32_t index);
std::uint32_t GetGlyphWidth(std::uint32_t code);
std::uint32_t GetMessageGlyphWidth(std::int32_t id, std::int32_t index);
void GetGlyphMetrics(std::uint32_t code, std::uint32_t out1, std::uint32_t out2);
void GetGlyphCellSize(std::uint32_t out1, std::uint32_t out2);

// Whether a message can be drawn: it has a terminator within bounds and every
// glyph lies in the font (otherwise logged once); an empty entry cannot.
bool IsMessageDrawable(std::int32_t id);

// Uploads.
void DrawMessageLine(std::uint32_t table, std::uint32_t slot, std::int32_t id, std::uint32_t base);
std::uint32_t WriteImageTransferPacket(std::uint32_t data, std::uint32_t quadwords, std::uint32_t dbp,
                                       std::uint32_t dbw, std::uint32_t dpsm, std::uint32_t dsax, std::uint32_t dsay,
                                       std::uint32_t width, std::uint32_t height, std::uint32_t packet);
std::uint32_t WriteImagePairPacket(std::uint32_t image_set, std::uint32_t dbp, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t clut_dbp, std::uint32_t packet);
std::uint32_t WriteStringPacket(std::uint32_t packet, std::uint32_t string, std::uint32_t line_counts,
                                std::uint32_t dbp, std::uint32_t clut_dbp);

// HUD sprite and state packets.
std::uint32_t WriteSpriteStatePacket(std::uint32_t packet, std::int32_t x, std::int32_t y, std::int32_t z,
                                     std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                                     std::int32_t texture_width, std::int32_t texture_height, std::uint32_t colour,
                                     std::uint32_t texture_base, std::uint32_t clut_base, std::int32_t type);
std::uint32_t WriteTexturedSpritePacket(std::uint32_t packet, std::int32_t x, std::int32_t y, std::int32_t z,
                                        std::int32_t u, std::int32_t v, std::int32_t width, std::int32_t height,
                                        std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
std::uint32_t WriteAlphaPacket(std::uint32_t packet, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::uint32_t d, std::uint32_t fix);
std::uint32_t WriteTestPacket(std::uint32_t packet, std::uint32_t ate, std::uint32_t atst, std::uint32_t aref,
                              std::uint32_t afail, std::uint32_t date, std::uint32_t datm, std::uint32_t zte,
                              std::uint32_t ztst);

// PC texts: rewords the save texts of the first `count` messages when the
// host asks for it (game adaptation byte 2).
void ApplyPcTexts(std::uint32_t count);
std::vector<std::uint16_t> AsciiToGlyphs(std::string_view text);

}  // namespace tavo::game
