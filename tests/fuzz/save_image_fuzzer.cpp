// The save image is a file on the player's memory card that anything may have
// written: the input is one (magic, size, slot mask, checksum, four slots of
// records and options), after one byte of choices. The harness fixes the
// checksum, as a file edited with care would have it, and puts the image where
// the save page reads it. Then the page runs what follows a good read: the
// slot summaries and the slot list and frames drawn from them, through the
// game's formats (synthetic ones here, so the mission and option names a slot
// leads to are texts of the input). Then the dialogue confirms the chosen
// slot: in a load mode the slot becomes the game's records and options and the
// page leaves; in a save mode the pending mission result (when the choices
// plant one) is committed over those records and the slot written. Both modes
// run on every input, load first, so the commit works on loaded records.
// Besides not crashing: a row reads empty exactly when its mask bit is clear,
// a load leaves the page on its way out, and a save leaves a checksum that
// matches, the row's mask bit set and the slot equal to the game's records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "saving/memory_card_layer.h"
#include "saving/mission_records.h"
#include "saving/save_page.h"

using namespace tavo;
using namespace tavo::game;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1000000;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kResult = 0x500100;
constexpr std::uint32_t kNames = 0x510000;  // texts the name tables point at
// Menu steps: save to the hard disk with the mission's result committed
// first, load from it (the hard-disk modes leave the card machine alone).
constexpr std::uint16_t kSaveStep = 82, kLoadStep = 86;
// Dialogue state "slot confirmed" and the confirm button.
constexpr std::int32_t kConfirmSlotState = 8;
constexpr std::uint32_t kConfirmButtons = 0x50;

void Check(bool ok) {
  if (!ok) std::abort();
}

void PutString(std::uint32_t address, const char* text) {
  guest::GuestMemory::Instance().Write(address, text, static_cast<std::uint32_t>(std::strlen(text) + 1));
}

// The game's data the page reads, with synthetic values.
void PlantGameData() {
  guest::StoreU32(kMainContextPointerWord, kContext);
  guest::StoreU16(kContext + 112, 640);
  guest::StoreU16(kContext + 114, 448);
  guest::StoreU32(kMenuBackgroundWord, kBackground);
  guest::StoreF32(kBackground + 12, 1.0f);
  guest::StoreF32(0x41032C, 0.0f);
  guest::StoreF32(0x410330, 40.0f);
  guest::StoreF32(0x410334, 0.5f);
  guest::StoreF32(0x410338, 0.5f);
  guest::StoreF32(0x41033C, 0.5f);
  guest::StoreF32(0x410124, 1.0f / 60.0f);
  guest::StoreF32(0x410120, 3.14159265f);
  // The slot list's formats: row number, empty row, titles, time, score,
  // option; each title names a mission through the mission-name table.
  PutString(0x411268, "%d");
  PutString(0x4094B8, "NO DATA");
  PutString(0x409518, "MISSION %02d %s *");
  PutString(0x409550, "MISSION %02d %s");
  PutString(0x4094F0, "%d %s *");
  PutString(0x409538, "%d %s");
  PutString(0x409568, "%u:%02u:%02u");
  PutString(0x409578, "%u,%03u,%03u");
  PutString(0x411288, "%s");
  // Mission and option names: texts inside the name area, whose bytes come
  // from the loaded slot's records for the later inputs.
  for (std::uint32_t m = 0; m < 256; ++m) guest::StoreU32(0x38449C + 4 * m, kNames + 37 * m);
  for (std::uint32_t o = 0; o < 6; ++o) guest::StoreU32(0x3845E0 + 4 * o, kNames + 0x8000 + 16 * o);
  guest::GuestMemory::Instance().Fill(kNames, 'A', 0x9000);
  guest::StoreU8(kNames + 0x9000, 0);
}

std::uint32_t OpenPage(std::uint16_t step) {
  guest::StoreU32(kArenaBaseWord, 0x800000);
  guest::StoreU32(kArenaSizeWord, 0x400000);
  guest::StoreU32(kArenaUsedWord, 0);
  guest::StoreU16(kContext + scene_field::kStep, step);
  const std::uint32_t page = SetupSavePageWork();
  guest::StoreU32(kSavePageWord, page);
  InitMessageBox(page + save_page::kMessageBox);
  return page;
}

std::uint32_t Image(std::uint32_t page) { return page + save_page::kImage; }
std::uint32_t Slot(std::uint32_t page, std::uint32_t row) {
  return Image(page) + save_image::kSlots + kSaveSlotBytes * row;
}

void FixChecksum(std::uint32_t page) {
  guest::StoreU32(Image(page) + save_image::kChecksum, SaveImageChecksum(Image(page)));
}

// What follows a good read: summaries, the row selected, the list drawn.
void ShowSlots(std::uint32_t page, std::int32_t row) {
  SummarizeSaveSlots(page);
  SelectSaveSlot(page, row);
  const std::uint32_t mask = guest::LoadU32(Image(page) + save_image::kMask);
  for (std::uint32_t r = 0; r < kSaveSlots; ++r) {
    const bool empty = guest::LoadS32(page + save_page::kSummaries + 16 * r) == -1;
    Check(empty == (((mask >> r) & 1u) == 0));
  }
  guest::StoreU32(kContext + packet_field::kPacketPointer, kPackets);
  guest::StoreF32(page + save_page::kPanelOpen, 1.0f);
  guest::StoreF32(page + save_page::kLabelLevel, 1.0f);
  guest::StoreF32(page + save_page::kRowTextLevel, 1.0f);
  guest::StoreF32(page + save_page::kRowTextLimit, 1.0f);
  DrawSaveSlotFrames(page);
  DrawSaveSlotList(page);
}

// The dialogue with the slot's confirmation shown and confirm pressed.
void ConfirmSlot(std::uint32_t page) {
  guest::StoreU32(page + save_page::kState, kConfirmSlotState);
  guest::StoreU8(page + save_page::kMessageBox, static_cast<std::uint8_t>(guest::LoadU8(page + save_page::kMessageBox) | 2u));
  guest::StoreU32(kContext + 692, kConfirmButtons);
  guest::StoreU32(kContext + packet_field::kPacketPointer, kPackets);
  RunSaveDialogue(page);
  guest::StoreU32(kContext + 692, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    InitMemoryCardLayer(kMemoryCardWork);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 1 + kSaveImageBytes) return 0;
  const std::uint8_t choices = data[0];
  ++data;
  --size;
  const std::int32_t row = choices & 3;
  PlantGameData();

  // Load: the input's image, checksum fixed, shown and the slot loaded.
  std::uint32_t page = OpenPage(kLoadStep);
  guest::GuestMemory::Instance().Fill(Image(page), 0, kSaveImageBytes);
  if (size > 0) guest::GuestMemory::Instance().Write(Image(page), data, static_cast<std::uint32_t>(size));
  FixChecksum(page);
  ShowSlots(page, row);
  ConfirmSlot(page);
  const std::int32_t after_load = guest::LoadS32(page + save_page::kState);
  // Leaving (2 or 3) after a filled row; an empty row is refused in the list,
  // and here the page leaves with whatever the empty slot holds.
  Check(after_load == 2 || after_load == 3);

  // Save over the same image, with the loaded records and, when the choices
  // say so, a pending result of the mission the options name.
  std::vector<std::uint8_t> image(kSaveImageBytes);
  guest::GuestMemory::Instance().Read(Image(page), image.data(), kSaveImageBytes);
  page = OpenPage(kSaveStep);
  guest::GuestMemory::Instance().Write(Image(page), image.data(), kSaveImageBytes);
  FixChecksum(page);
  guest::StoreU32(kMissionContextWord, kMission);
  guest::StoreU32(kMissionResultWord, kResult);
  guest::GuestMemory::Instance().Fill(kResult, 0, mission_result::kBytes);
  if (choices & 4) {
    guest::StoreU16(kResult + mission_result::kFlags, mission_result::kPending);
    guest::StoreU8(kResult + mission_result::kIndex, static_cast<std::uint8_t>(choices >> 3));
    guest::StoreU8(kResult + mission_result::kGrade, static_cast<std::uint8_t>(choices % 5));
    guest::StoreU32(kResult + mission_result::kTime, 1000u * choices);
  }
  ShowSlots(page, row);
  ConfirmSlot(page);
  Check(guest::LoadU32(Image(page) + save_image::kChecksum) == SaveImageChecksum(Image(page)));
  Check((guest::LoadU32(Image(page) + save_image::kMask) >> row) & 1u);
  for (std::uint32_t i = 0; i < kSaveSlotBytes; i += 4)
    Check(guest::LoadU32(Slot(page, static_cast<std::uint32_t>(row)) + i) == guest::LoadU32(kGameRecords + i));
  return 0;
}
