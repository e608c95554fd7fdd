// The game's manager for the console's hard disk: the campaign save on the
// disk, the install of the disc's main data file there and reads from that
// copy. Every operation is a step machine polled once per frame (0 running,
// 1 done, -1 failed; the install and the copy read also -2) that hands each
// step to the game's HDD I/O thread through a request channel. No guest thread
// runs in this program, so the channel's server is never idle and every
// submission fails at once: the operations end in their failure paths and the
// HDD flags keep their start values.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kSaveManager = 0x4BE0C0u;

namespace save_manager {
constexpr std::uint32_t kStep = 0;             // s32
constexpr std::uint32_t kOperation = 4;        // s32, id of the current operation
constexpr std::uint32_t kUseHddCopy = 14;      // byte
constexpr std::uint32_t kStatusBits = 16;      // byte
constexpr std::uint32_t kInstalled = 533;      // byte
constexpr std::uint32_t kHddSavePresent = 534; // byte
constexpr std::uint32_t kChannel = 864;        // HddRequestChannel
constexpr std::uint32_t kSpaceTotal = 17276;
constexpr std::uint32_t kSpaceUsed = 17284;
constexpr std::uint32_t kSaveSize = 17296;
constexpr std::uint32_t kHddStatus = 17304;    // byte
constexpr std::uint32_t kHddNotice = 17305;    // byte
constexpr std::uint32_t kPartitionBlock = 17328;
constexpr std::uint32_t kInstallBlock = 17356;
constexpr std::uint32_t kMountBlock = 18080;
constexpr std::uint32_t kCopyBlock = 18424;
constexpr std::uint32_t kSecondFileBlock = 18544;
constexpr std::uint32_t kSaveFileMask = 18664;  // u32
constexpr std::uint32_t kSaveSpaceWord = 18668; // s32
constexpr std::uint32_t kRemountBlock = 18692;
constexpr std::uint32_t kSaveMountBlock = 19416;
constexpr std::uint32_t kSaveFileBlock = 19760;
constexpr std::uint32_t kSaveFileTable = 19880;  // 6 x {name, buffer, size}
}  // namespace save_manager

// HddRequestChannel fields (offsets from the channel).
namespace hdd_channel {
constexpr std::uint32_t kSemaphore = 16384;
constexpr std::uint32_t kLastError = 16388;
constexpr std::uint32_t kServerState = 16392;  // 1 idle, 2 serving
constexpr std::uint32_t kRequest = 16396;
constexpr std::uint32_t kDeviceName = 16404;
constexpr std::uint32_t kDeviceSize = 16412;
constexpr std::uint32_t kPieceSize = 16416;
constexpr std::uint32_t kOtherSizes = 16420;
constexpr std::uint32_t kGameSizes = 16424;
constexpr std::uint32_t kLargestGameSize = 16428;
constexpr std::uint32_t kDeviceWord = 16432;
constexpr std::uint32_t kDirCount = 16436;     // u16
constexpr std::uint32_t kMarkedCount = 16438;  // u16
constexpr std::uint32_t kDeviceState = 16440;  // byte
constexpr std::uint32_t kDeviceFlag = 16441;   // byte
constexpr std::uint32_t kSequence = 16448;
constexpr std::uint32_t kSubmitState = 16452;
}  // namespace hdd_channel

// HddFileRequest fields.
namespace hdd_request {
constexpr std::uint32_t kCode = 0;
constexpr std::uint32_t kStatus = 4;
}  // namespace hdd_request

constexpr std::uint32_t kHddChannel = kSaveManager + save_manager::kChannel;
constexpr std::uint32_t kHddPathBuffer = 0x3F61E0u;
constexpr std::uint32_t kInstallTicketWord = 0x3F62E0u;
constexpr std::uint32_t kInstallCopiedWord = 0x3F62E4u;
constexpr std::uint32_t kInstallSavedStepWord = 0x3F62E8u;
constexpr std::uint32_t kInstallPauseWord = 0x3F62ECu;
constexpr std::uint32_t kInstallAbortWord = 0x3F62F0u;
constexpr std::uint32_t kHddErrorSceneReturnPointer = 0x411718u;
// CD file 0, the disc's main data file, as the install copies it.
constexpr std::uint32_t kInstallFileBytes = 721620992u;
constexpr std::uint32_t kInstallChunkBytes = 0xA00000u;

std::uint32_t GetSaveManager();
std::int32_t GetSaveError();
void SetSaveError(std::int32_t value);
std::uint8_t GetHddStatus(std::uint32_t manager);
std::uint8_t GetHddNotice(std::uint32_t manager);
std::int32_t GetHddFreeSpace(std::uint32_t manager);
std::int32_t GetHddSaveSize(std::uint32_t manager);
std::uint16_t GetHddDirCount();
std::uint16_t GetHddMarkedCount();

std::int32_t SubmitHddRequest(std::uint32_t channel, std::uint32_t request, std::int32_t code);
void FormatHddPath(std::uint32_t manager, std::uint32_t name);
bool HddSaveNamesMissing(std::uint32_t manager);

std::int32_t CheckHddPartition(std::uint32_t manager);
std::int32_t UninstallHddCopy(std::uint32_t manager);
std::int32_t InstallToHdd(std::uint32_t manager, std::uint32_t buffer, std::uint32_t chunk_bytes);
std::int32_t OpenHddCopy(std::uint32_t manager);
std::int32_t ReadHddCopy(std::uint32_t manager, std::uint32_t cd_request);
std::int32_t CheckHddSave(std::uint32_t manager);
std::int32_t WriteHddSave(std::uint32_t manager);
std::int32_t DeleteHddSave(std::uint32_t manager);
std::int32_t WriteHddSaveFile(std::uint32_t manager, std::int32_t index);
std::int32_t ReadHddSaveFile(std::uint32_t manager, std::int32_t index);
std::int32_t QueryHddSpace(std::uint32_t manager);

std::uint32_t GetInstallProgress();
void SetInstallPause(std::uint32_t value);
void AbortHddInstall();

void EnterHddErrorScene();

}  // namespace tavo::game
