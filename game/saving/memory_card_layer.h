// The game's memory-card layer: small step machines over the card library's
// one-request-at-a-time interface, polled once per frame by the save page and
// the start-up scene. Each returns 0 while running, 1 when done and -1 on
// failure, and leaves a result code in the port's slot record. The work block
// and its two slot records are guest records at fixed addresses.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kMemoryCardWork = 0x3F7940u;

namespace card_work {
constexpr std::uint32_t kOperationStep = 0;  // s32, shared by every multi-step operation
constexpr std::uint32_t kProbeStep = 4;      // s32
constexpr std::uint32_t kSlotRecords = 64;   // two CardSlotRecords
constexpr std::uint32_t kSlotRecordBytes = 1344;
constexpr std::uint32_t kFileMask = 2752;    // u32, bit i = file table entry i belongs to the save
constexpr std::uint32_t kFileIndex = 2756;   // s32
constexpr std::uint32_t kFileTable = 2760;   // 6 x {path, buffer, size}
constexpr std::uint32_t kFileEntryBytes = 12;
constexpr std::uint32_t kFileEntries = 6;
constexpr std::uint32_t kMainFileIndex = 5;
}  // namespace card_work

namespace card_slot {
constexpr std::uint32_t kDirectory = 0;  // 18 entries of 64 bytes
constexpr std::uint32_t kDirectoryEntries = 18;
constexpr std::uint32_t kPort = 1152;
constexpr std::uint32_t kSlot = 1156;
constexpr std::uint32_t kCardType = 1160;
constexpr std::uint32_t kFreeClusters = 1164;
constexpr std::uint32_t kFormatted = 1168;
constexpr std::uint32_t kStatus = 1172;
constexpr std::uint32_t kEntryCount = 1176;
constexpr std::uint32_t kTransferCount = 1180;
constexpr std::uint32_t kRequestStep = 1184;
constexpr std::uint32_t kResultCode = 1188;
constexpr std::uint32_t kFolderPath = 1192;  // 152 bytes
}  // namespace card_slot

// Result codes left in a slot record.
enum CardResultCode : std::int32_t {
  kCardResultCleared = 0,
  kCardResultOk = 1,
  kCardResultBusy = 2,
  kCardResultRefused = 3,
  kCardResultTimeout = 4,
  kCardResultWrongSize = 5,
  kCardResultAlreadyFormatted = 6,
  kCardResultWrongCard = 7,
  kCardResultFormatFailed = 8,
  kCardResultFolderExists = 9,
  kCardResultNoMainFile = 10,
  kCardResultNotFormatted = -2,
  kCardResultNoSpace = -3,
  kCardResultNotFound = -4,
  kCardResultNotEmpty = -6,  // a folder delete refused: the folder holds other entries
  kCardResultNoCard = -11,
};
constexpr std::int32_t kCardStatusUnknown = -9999;

// Guest data of the game: path formats and the folder path's prefix.
constexpr std::uint32_t kCardMainFileFormat = 0x411700u;    // (folder, folder)
constexpr std::uint32_t kCardFileFormat = 0x411708u;        // (folder, name)
constexpr std::uint32_t kCardFolderPatternFormat = 0x411710u;  // (folder)
constexpr std::uint32_t kCardFolderPrefix = 0x4116F8u;      // two bytes
constexpr std::uint32_t kCardPatternBuffer = 0x4C34B0u;     // 256 bytes
constexpr std::uint32_t kCardPathBuffers = 0x4C2EB0u;       // 6 x 256 bytes
constexpr std::uint32_t kCardCommandWord = 0x4118FCu;

inline std::uint32_t CardSlotRecord(std::uint32_t work, std::int32_t port) {
  return work + card_work::kSlotRecords + card_work::kSlotRecordBytes * static_cast<std::uint32_t>(port);
}

std::uint32_t GetMemoryCardWork();
void InitMemoryCardLayer(std::uint32_t work);
void InitCardSlotRecord(std::uint32_t record, std::int32_t port, std::int32_t slot, std::uint32_t name);
void ResetMemoryCardSteps(std::uint32_t work);

std::int32_t ProbeCardSlot(std::uint32_t work, std::int32_t port);
std::int32_t CheckCardSave(std::uint32_t work, std::int32_t port);
std::int32_t PrepareCardAccess(std::uint32_t work, std::int32_t port, std::uint32_t record);
std::int32_t CreateCardSave(std::uint32_t work, std::int32_t port);
std::int32_t DeleteCardSave(std::uint32_t work, std::int32_t port);
// The files half of CreateCardSave: writes every file of the mask into the
// save folder that is there already (a broken save being replaced whose
// folder keeps other files), without the probe, the folder check and the
// folder's creation. Same answers as CreateCardSave.
std::int32_t CreateCardSaveFiles(std::uint32_t work, std::int32_t port);
std::int32_t FormatCardSlot(std::uint32_t work, std::int32_t port);
std::int32_t LoadCardSaveFile(std::uint32_t work, std::int32_t port);
std::int32_t StoreCardSaveFile(std::uint32_t work, std::int32_t port);
std::int32_t GetCardSlotResult(std::uint32_t work, std::int32_t port);
void SetCardSaveFile(std::uint32_t work, std::int32_t port, std::int32_t index, std::uint32_t name,
                     std::uint32_t buffer, std::int32_t size);

// The single-request step machines.
std::int32_t StableCardInfoStep(std::uint32_t record);
std::int32_t CardDirStep(std::uint32_t record, std::uint32_t pattern);
std::int32_t CardMkdirStep(std::uint32_t record, std::uint32_t path);
std::int32_t CardDeleteStep(std::uint32_t record, std::uint32_t path);
std::int32_t CardFormatStep(std::uint32_t record);
std::int32_t CardReadFileSteps(std::uint32_t record, std::uint32_t buffer, std::uint32_t path, std::int32_t size);
std::int32_t CardWriteFileSteps(std::uint32_t record, std::uint32_t buffer, std::uint32_t path, std::int32_t size);

}  // namespace tavo::game
