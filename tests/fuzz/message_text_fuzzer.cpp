// Message files come from the disc: the input is one, placed in guest memory
// and loaded as the game loads it (font header, string block, PC rewording
// when the first byte's low bit asks for it), then every message is queried,
// uploaded as a message line and as a string packet, and shown in a message
// box. Besides not crashing, the table keeps at most 512 strings, every entry
// is empty, inside the file's strings or in a host-text slot of its own, no
// string is longer than the search bound, and the rewording writes only the
// host-text slots it owns (22 to 31).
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

constexpr std::uint32_t kFile = 0x600000;
constexpr std::uint32_t kMaxFile = 0x10000;
constexpr std::uint32_t kPackets = 0x800000;
constexpr std::uint32_t kTable = 0x700000;
constexpr std::uint32_t kBox = 0x710000;
constexpr std::uint32_t kSlots = 0x1FFF800;
constexpr std::uint32_t kFontRecord = 0x500000;
constexpr std::uint32_t kMetricsTable = 0x5F0000;
constexpr std::uint32_t kGlyphCount = 96;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A font of 96 glyphs of 16 x 16 pixels in all three font slots.
void WriteFont() {
  guest::StoreU32(kFontRecord + 8, kGlyphCount);
  guest::StoreU16(kFontRecord + 28, 16);
  guest::StoreU16(kFontRecord + 30, 16);
  const std::uint32_t block = 16 * 16 / 2 + 16;
  for (std::uint32_t code = 0; code < kGlyphCount; ++code) {
    guest::StoreU64(kFontRecord + 32 + code * block, 8 | 0x8000ull | 2ull << 58);
    guest::StoreU8(kMetricsTable + 4 * code, static_cast<std::uint8_t>(code % 9 + 3));
  }
  guest::StoreU64(kFontRecord + 48 + kGlyphCount * block, 4 | 0x8000ull | 2ull << 58);
  for (std::uint32_t f = 0; f < 3; ++f) {
    guest::StoreU32(kFontRecords + 4 * f, kFontRecord);
    guest::StoreU32(kFontMetrics + 4 * f, kMetricsTable);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    WriteFont();
    guest::StoreU32(kMainContextPointerWord, 0x29F380u);
    return true;
  }();
  (void)ready;
  if (size > kMaxFile) return 0;
  auto& memory = guest::GuestMemory::Instance();
  memory.Fill(kFile, 0, kMaxFile + 2 * kMaxMessageCodes + 16);
  memory.Fill(kSlots, 0, 0x800);
  if (size > 0) memory.Write(kFile, data, static_cast<std::uint32_t>(size));
  guest::GetGameAdaptationFlags()->flags[2] = size > 0 && (data[0] & 1u);

  const std::uint32_t count = LoadMessageTable(kFile);
  Check(count <= kMessageTableEntries);
  Check(GetMessageCount() == count);
  // The slots of the QUIT GAME item and below are never written.
  for (std::uint32_t i = 0; i < 22 * 64; ++i) Check(guest::LoadU8(kSlots + i) == 0);

  const std::uint32_t block = kFile + guest::LoadU32(kFile + 8);
  for (std::uint32_t id = 0; id < count; ++id) {
    const std::uint32_t address = GetMessageAddress(static_cast<std::int32_t>(id));
    const bool in_slot = address >= kSlots + 22 * 64 && address < kSlots + 32 * 64 && (address - kSlots) % 64 == 0;
    Check(address == kNoMessage || in_slot || (address >= block + 4 && address - block < 0x01000000u));
    const std::int32_t length = GetMessageLength(static_cast<std::int32_t>(id));
    Check(length >= 0 && length < static_cast<std::int32_t>(kMaxMessageCodes));
    if (in_slot) Check(length < 32);
    GetMessageGlyph(static_cast<std::int32_t>(id), length + 3);
    GetMessageGlyphWidth(static_cast<std::int32_t>(id), length);

    SetPacketPointer(kPackets);
    OtCreate(kTable, 1);
    DrawMessageLine(kTable, 0, static_cast<std::int32_t>(id), 0x2C00);
    if (address != kNoMessage) WriteStringPacket(kPackets + 0x100000, address, kBox + 64, 0x2C00, 0x2F00);
  }
  if (count > 0) {
    InitMessageBox(kBox);
    SetMessageBoxText(kBox, static_cast<std::int32_t>(size % count));
    Check(guest::LoadS16(kBox + message_box_field::kLines) <= 3);
    AdvanceTypewriter(100.0f, kBox, 0);
  }
  return 0;
}
