// Font records come from the game's data on the disc: the input is one (glyph
// count at +8, cell width and height at +28 and +30, glyph images from +32,
// the palette behind them), followed by what the harness reads as the font's
// metrics table and the message file's image table. A small message file of
// the harness's own names the font (its header word comes from the input) and
// holds four strings whose glyph codes come from the input. Every message is
// then measured, uploaded as a message line and as a string packet (image
// codes 8-11 through the image table), and shown in a message box that types
// itself out. Besides not crashing: the cell size and glyph widths are the
// record's and the table's (0 outside the font), a message with a glyph
// outside the font is not drawable, and every packet stays within the room a
// string of its length can take.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/display.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "translated_registry.h"

using namespace tavo;
using namespace tavo::game;

namespace {

constexpr std::uint32_t kRecord = 0x500000;
constexpr std::uint32_t kMaxRecord = 0x10000;
constexpr std::uint32_t kFile = 0x600000;
constexpr std::uint32_t kPackets = 0x800000;
constexpr std::uint32_t kPacketRoom = 0x400000;
constexpr std::uint32_t kTable = 0x700000;
constexpr std::uint32_t kBox = 0x710000;
constexpr std::uint32_t kCells = 0x720000;
constexpr std::uint32_t kStrings = 4;
constexpr std::uint32_t kCodesPerString = 24;
// The largest packet one glyph or image adds (an image pair with its texture
// flush is the largest), and what every string adds besides.
constexpr std::uint32_t kMostPerGlyph = 16 * 24;
constexpr std::uint32_t kMostPerString = 16 * 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint16_t Code(const std::uint8_t* data, std::size_t size, std::size_t i) {
  if (size < 2) return kGlyphEnd;
  const std::size_t at = (2 * i) % (size - 1);
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    guest::StoreU32(kMainContextPointerWord, 0x29F380u);
    return true;
  }();
  (void)ready;
  if (size < 48 || size > kMaxRecord) return 0;
  auto& memory = guest::GuestMemory::Instance();
  memory.Fill(kRecord, 0, kMaxRecord + 0x100);
  memory.Write(kRecord, data, static_cast<std::uint32_t>(size));
  // Metrics and image table: where the record's first and fifth words point,
  // within the input.
  const std::uint32_t metrics = kRecord + guest::LoadU32(kRecord + 0) % static_cast<std::uint32_t>(size);
  const std::uint32_t images = kRecord + guest::LoadU32(kRecord + 16) % static_cast<std::uint32_t>(size);
  for (std::uint32_t f = 0; f < 3; ++f) {
    guest::StoreU32(kFontRecords + 4 * f, kRecord);
    guest::StoreU32(kFontMetrics + 4 * f, metrics);
  }

  // The message file: header, font header, strings, image table offset.
  memory.Fill(kFile, 0, 0x1000);
  guest::StoreU32(kFile + 4, 0x40);
  guest::StoreU32(kFile + 8, 0x80);
  guest::StoreU32(kFile + 16, images - kFile);
  guest::StoreU32(kFile + 0x40, guest::LoadU32(kRecord + 4));  // "go18", "go28" or another font
  guest::StoreU32(kFile + 0x80, kStrings);
  std::uint32_t at = kFile + 0x84;
  std::size_t next = 12;
  for (std::uint32_t s = 0; s < kStrings; ++s) {
    const std::uint32_t length = Code(data, size, next++) % kCodesPerString;
    for (std::uint32_t i = 0; i < length; ++i, at += 2) {
      std::uint16_t code = Code(data, size, next++);
      if (code == kGlyphEnd || code == kGlyphEndChain) code = kGlyphLineBreak;
      guest::StoreU16(at, code);
    }
    guest::StoreU16(at, kGlyphEnd);
    at += 2;
  }

  guest::GetGameAdaptationFlags()->flags[2] = 0;
  const std::uint32_t count = LoadMessageTable(kFile);
  Check(count == kStrings);
  const std::uint32_t glyphs = guest::LoadU32(kRecord + 8);
  GetGlyphCellSize(kCells, kCells + 2);
  Check(guest::LoadU16(kCells) == guest::LoadU16(kRecord + 28) && guest::LoadU16(kCells + 2) == guest::LoadU16(kRecord + 30));
  for (std::uint32_t c = 0; c < 64; ++c) {
    const std::uint32_t code = c < 32 ? c : Code(data, size, c);
    Check(GetGlyphWidth(code) == (code < glyphs ? guest::LoadU8(metrics + 4 * code) : 0u));
    GetGlyphMetrics(code, kCells + 4, kCells + 6);
    Check(guest::LoadU16(kCells + 4) == GetGlyphWidth(code));
  }

  for (std::uint32_t id = 0; id < count; ++id) {
    const std::int32_t length = GetMessageLength(static_cast<std::int32_t>(id));
    Check(length >= 0 && length < static_cast<std::int32_t>(kCodesPerString));
    bool in_font = true;
    for (std::int32_t i = 0; i < length; ++i) {
      const std::uint32_t code = GetMessageGlyph(static_cast<std::int32_t>(id), i);
      if (code != kGlyphLineBreak && code >= glyphs) in_font = false;
    }
    Check(IsMessageDrawable(static_cast<std::int32_t>(id)) == in_font);

    const std::uint32_t most = kMostPerString + kMostPerGlyph * static_cast<std::uint32_t>(length);
    SetPacketPointer(kPackets);
    OtCreate(kTable, 1);
    DrawMessageLine(kTable, 0, static_cast<std::int32_t>(id), 0x2C00);
    Check(PacketPointer() >= kPackets && PacketPointer() - kPackets <= most);
    const std::uint32_t end =
        WriteStringPacket(kPackets + kPacketRoom / 2, GetMessageAddress(static_cast<std::int32_t>(id)), kBox + 64,
                          0x2C00, 0x2F00);
    Check(end >= kPackets + kPacketRoom / 2 && end - (kPackets + kPacketRoom / 2) <= most);
  }

  SetPacketPointer(kPackets);
  OtCreate(kTable, 1);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, static_cast<std::int32_t>(size % count));
  Check(guest::LoadS16(kBox + message_box_field::kLines) <= 3);
  MeasureMessageBox(kBox);
  for (int frame = 0; frame < 4; ++frame) {
    AdvanceTypewriter(8.0f, kBox, static_cast<std::uint32_t>(frame));
    DrawTypewriterText(kTable, 0, kBox);
  }
  DrawMessageBoxText(kTable, 0, kBox);
  Check(PacketPointer() >= kPackets && PacketPointer() - kPackets <= kPacketRoom);
  return 0;
}
