// The save page: the menu page on which the campaign is saved to the memory
// card or loaded from it (and, in two further modes, to and from the console's
// hard disk through the save manager). One save per card: a folder of three
// files, the third a 19216-byte image holding four save slots. The page shows
// the slots as rows and runs a dialogue of prompts and messages over the
// memory-card layer, with a background check of the card between its own card
// operations.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kSavePageWord = 0x411830u;
constexpr std::uint32_t kSavePageBytes = 24912;
constexpr std::uint32_t kSaveImageBytes = 19216;
constexpr std::uint32_t kSaveSlotBytes = 4800;
constexpr std::uint32_t kSaveSlots = 4;
constexpr std::uint32_t kSaveArchiveFile = 179;

// SavePageWork fields.
namespace save_page {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kLoadQueue = 16;
constexpr std::uint32_t kFiles = 544;  // 3 x u32: message file, icon descriptor, icon
constexpr std::uint32_t kFade = 576;
constexpr std::uint32_t kFadeLevel = 588;
constexpr std::uint32_t kImage = 592;
constexpr std::uint32_t kRecordsCopy = 19808;
constexpr std::uint32_t kLineSet = 24608;
constexpr std::uint32_t kMessageBox = 24668;
constexpr std::uint32_t kRevealCounter = 24676;  // f32
constexpr std::uint32_t kFirstMessage = 24682;   // s16
constexpr std::uint32_t kPanel = 24704;
constexpr std::uint32_t kPanelExtra = 24706;     // u16
constexpr std::uint32_t kPanelOpen = 24716;      // f32
constexpr std::uint32_t kRowLevels = 24724;      // 4 x f32
constexpr std::uint32_t kLabelLevel = 24780;     // f32
constexpr std::uint32_t kRowTextLevel = 24784;   // f32
constexpr std::uint32_t kRowTextLimit = 24788;   // f32
constexpr std::uint32_t kCursorX = 24792;        // u16
constexpr std::uint32_t kCursorY = 24794;        // u16
constexpr std::uint32_t kCursorTrail = 24800;    // u32
constexpr std::uint32_t kSummaries = 24804;      // 4 x 16 bytes
constexpr std::uint32_t kMode = 24868;
constexpr std::uint32_t kState = 24872;
constexpr std::uint32_t kCancelKind = 24876;     // s16
constexpr std::uint32_t kCancelValue = 24878;
constexpr std::uint32_t kDoneKind = 24880;
constexpr std::uint32_t kDoneValue = 24882;
constexpr std::uint32_t kRow = 24884;
constexpr std::uint32_t kCommit = 24888;          // 1 still to do, 2 done, 0 not in this mode
constexpr std::uint32_t kMaskCopy = 24892;
constexpr std::uint32_t kShownResult = 24896;
constexpr std::uint32_t kOwner = 24900;           // s8
constexpr std::uint32_t kPort = 24901;            // u8
constexpr std::uint32_t kHddSelector = 24902;
constexpr std::uint32_t kFolderExists = 24903;
constexpr std::uint32_t kFormatResult = 24904;
// Words of this program's own in the work's last bytes, which the game
// leaves unused:
// 1 = the card holds a save folder without its main file (the program ended
// between the create steps), which a save replaces: the create first removes
// the game's own files from it.
constexpr std::uint32_t kReplaceSave = 24905;       // u8
// What the mission-result commit of a campaign save changes besides the
// records (kept in kRecordsCopy), put back when the write fails.
constexpr std::uint32_t kKeptResultFlags = 24906;   // u16
constexpr std::uint32_t kKeptMission = 24908;       // u8, mission context +39
// The result code of a failed create, shown once its partial save is gone.
constexpr std::uint32_t kKeptCreateResult = 24909;  // s8
}  // namespace save_page

// SaveFileImage fields (offsets from the image).
namespace save_image {
constexpr std::uint32_t kMagic = 0;
constexpr std::uint32_t kSize = 4;
constexpr std::uint32_t kMask = 8;
constexpr std::uint32_t kChecksum = 12;
constexpr std::uint32_t kSlots = 16;
}  // namespace save_image

// Registered steps.
guest::GuestCallResult* EnterSavePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadSavePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunSavePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates the page work from the arena and sets it up for the current
// menu step; returns its address.
std::uint32_t SetupSavePageWork();
// Points the memory-card layer's file table at the page's three files.
void SetSavePageFiles(std::uint32_t page);
void InitSaveFileImage(std::uint32_t image);
std::uint32_t SaveImageChecksum(std::uint32_t image);
void SummarizeSaveSlots(std::uint32_t page);
void CommitSaveSlot(std::uint32_t page);
// After a failed write: puts back what CommitSaveSlot's mission-result commit
// changed (live records and options, the result's flags, the mission context's
// mission) and marks the commit as still to do, so that the next save of the
// page commits the same result again.
void UndoSaveCommit(std::uint32_t page);
void SelectSaveSlot(std::uint32_t page, std::int32_t row);
void RunSaveDialogue(std::uint32_t page);
void UpdateSavePageMessage(std::uint32_t page);
void DrawSaveSlotFrames(std::uint32_t page);
void DrawSaveSlotList(std::uint32_t page);

}  // namespace tavo::game
