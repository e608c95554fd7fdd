// The HDD install page: installs the disc's main data file on the console's
// hard disk, or removes the installed copy, through the save manager's
// install job and HDD checks. No HDD request ever completes in this program,
// so an install ends in the error messages and a removal is refused.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kInstallPageWord = 0x41184Cu;
constexpr std::uint32_t kInstallPageBytes = 1696;
constexpr std::uint32_t kInstallArchiveFile = 186;

namespace install_page {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kLoadQueue = 16;
constexpr std::uint32_t kMessageFile = 544;
constexpr std::uint32_t kFade = 560;
constexpr std::uint32_t kFadeLevel = 572;
constexpr std::uint32_t kLists = 576;
constexpr std::uint32_t kCursor = 590;        // u16
constexpr std::uint32_t kMessageBox = 1608;
constexpr std::uint32_t kRevealCounter = 1616;
constexpr std::uint32_t kFirstMessage = 1622;  // u16
constexpr std::uint32_t kState = 1644;
constexpr std::uint32_t kNextState = 1648;
constexpr std::uint32_t kExitKind = 1652;      // u16
constexpr std::uint32_t kExitValue = 1654;     // u16
constexpr std::uint32_t kRemoveChosen = 1656;
constexpr std::uint32_t kFrames = 1660;
constexpr std::uint32_t kJob = 1664;
constexpr std::uint32_t kErrorKind = 1668;
constexpr std::uint32_t kAborted = 1672;       // u16
constexpr std::uint32_t kRemoval = 1674;       // u16
constexpr std::uint32_t kBuffer = 1676;
constexpr std::uint32_t kProgress = 1680;      // f32
}  // namespace install_page

guest::GuestCallResult* EnterHddInstallPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadHddInstallPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* HddInstallPageRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates and sets up the page work and its copy buffer; returns the page.
std::uint32_t SetupInstallPageWork();
void RunInstallPage(std::uint32_t page);
void RunInstallJob(std::uint32_t page, std::uint32_t pressed);
void UpdateInstallMessage(std::uint32_t page);
void DrawInstallProgress(float progress, std::uint32_t table, std::uint32_t slot);

}  // namespace tavo::game
