/*
 * Runs the menu page that saves the campaign to, or loads it from, a memory card or the hard disk.
 * Entering the page allocates its work block and derives the mode and exits from the menu step;
 * each later frame updates the fade and message, runs one dialogue state and draws the result.
 * Card and disk operations are polled, with 0 meaning call again, 1 done and -1 failed. A separate
 * owner byte decides whether the background card check or a dialogue step may drive the card
 * machine. The image in the work block holds four slots: saving copies the live records into one
 * before the write, and loading copies one back.
 */
#include "saving/save_page.h"

#include <algorithm>
#include <string>

#include "framework/arena.h"
#include "frontend/menu_page_steps.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_stand_ins.h"
#include "sound/sound.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/game_options.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "saving/campaign_unlocks.h"
#include "framework/guest_frame.h"
#include "saving/memory_card_layer.h"
#include "saving/mission_records.h"
#include "saving/save_manager.h"
#include "session_log.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using namespace save_page;

namespace {

constexpr MenuPageLayout kPageLayout{kSavePageWord, kSavePageBytes, 88, 89, kSaveArchiveFile, 3, kMessageBox};

// Guest data of the game.
constexpr std::uint32_t kIconSysName = 0x409590u;
constexpr std::uint32_t kIconName = 0x4095A0u;
constexpr std::uint32_t kPanelRects = 0x3AF230u;
constexpr std::uint32_t kSaveRowMessages = 0x3AF290u;  // s16 per row
constexpr std::uint32_t kLoadRowMessages = 0x3AF298u;
constexpr std::uint32_t kFirstRevealFloat = 0x41032Cu;
constexpr std::uint32_t kTypewriterStepFloat = 0x410330u;
constexpr std::uint32_t kStartThresholdFloat = 0x410334u;
constexpr std::uint32_t kListThresholdFloat = 0x410338u;
constexpr std::uint32_t kFrameThresholdFloat = 0x41033Cu;
constexpr std::uint32_t kCheckHook = 0x23D4FCu;
// Card machine owner while the loaded save's file is listed (no state of the
// dialogue has this number).
constexpr std::int32_t kReadSizeCheck = 25;
// Byte size of a file in a card directory entry.
constexpr std::uint32_t kListedSize = 16;
constexpr std::uint32_t kRunHook = 0x23EB68u;

constexpr std::uint32_t kIconSysBytes = 964;
constexpr std::uint32_t kIconBytes = 52120;
// Bits 0, 1 and 5 (1 + 2 + 32), the same file indexes that SetSavePageFiles registers. A file
// added there needs its bit here.
constexpr std::uint32_t kFileMaskOfSave = 35;
// Exactly 75 free clusters are enough: the background check refuses below 75 and kSpaceCheck
// accepts above 74, so both draw the line at the same place.
constexpr std::int32_t kFreeClustersNeeded = 75;

// Buttons of player 1 (main context).
constexpr std::uint32_t kPressedField = 692;
constexpr std::uint32_t kRepeatField = 696;
// Confirm covers two button bits, so either one counts. kAnyButton is the union 0x50 | 0x20, and
// handlers that accept it test kConfirm afterwards to choose the sound.
constexpr std::uint32_t kConfirm = 0x50, kBack = 0x20, kAnyButton = 0x70;

// Sounds (bank 0).
constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundCursor = 4, kSoundRefused = 5;

// Dialogue states.
enum State : std::int32_t {
  // The numbers matter. The owner byte stores the same values to name the state that holds the
  // card machine, 0 also means a free machine there, and range tests rely on the order: states up
  // to kLeaveDoneBackground show no message, and states above kRead draw the row highlight.
  kWaitBackground = 0, kLeaveCancel = 1, kLeaveDone = 2, kLeaveDoneBackground = 3, kStart = 4, kRead = 5,
  kRows = 6, kConfirmOverwrite = 7, kConfirmSlot = 8, kWrite = 9, kOfferCreate = 10, kSpaceCheck = 11,
  kCreate = 12, kRemovePartial = 13, kOfferFormat = 14, kFormatting = 15, kFormatOutcome = 16, kMessage = 17,
  kError = 18, kErrorHeld = 19, kNoCard = 20, kWriteFailed = 21, kOfferQuit = 22, kSaved = 23, kDone = 24,
};

std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t CardWork() { return GetMemoryCardWork(); }
std::uint32_t Image(std::uint32_t page) { return page + kImage; }
// The row is not range checked, so callers mask it with 3 or loop below kSaveSlots.
std::uint32_t Slot(std::uint32_t page, std::uint32_t row) {
  return Image(page) + save_image::kSlots + kSaveSlotBytes * row;
}

std::int32_t Get(std::uint32_t page, std::uint32_t field) { return LoadS32(page + field); }
void Set(std::uint32_t page, std::uint32_t field, std::int32_t value) {
  StoreU32(page + field, static_cast<std::uint32_t>(value));
}
std::int32_t StateOf(std::uint32_t page) { return Get(page, kState); }
void SetState(std::uint32_t page, std::int32_t state) { Set(page, kState, state); }
// Read as a signed byte because -1 is a real value: it marks a background check that is still in
// progress.
std::int32_t Owner(std::uint32_t page) { return LoadS8(page + kOwner); }
void SetOwner(std::uint32_t page, std::int32_t owner) { StoreU8(page + kOwner, static_cast<std::uint8_t>(owner)); }
std::int32_t Mode(std::uint32_t page) { return Get(page, kMode); }
// Modes 0 and 1 save to and load from the card, 2 and 3 do the same on the hard disk. The medium
// is therefore a comparison with 2 and the direction depends on the even or odd value.
bool CardMode(std::uint32_t page) { return Mode(page) < 2; }
bool SaveMode(std::uint32_t page) { return Mode(page) == 0 || Mode(page) == 2; }
std::int32_t Port(std::uint32_t page) { return LoadU8(page + kPort); }
std::int32_t Row(std::uint32_t page) { return Get(page, kRow); }
// Bit n set means slot n holds a save. SummarizeSaveSlots trusts this bit alone to decide whether
// a row is empty.
std::uint32_t Mask(std::uint32_t page) { return LoadU32(Image(page) + save_image::kMask); }
void SetMask(std::uint32_t page, std::uint32_t mask) { StoreU32(Image(page) + save_image::kMask, mask); }
std::uint32_t CardRecord(std::uint32_t page) { return CardSlotRecord(CardWork(), Port(page)); }
std::int32_t CardResult(std::uint32_t page) { return GetCardSlotResult(CardWork(), Port(page)); }
void SetCardResult(std::uint32_t page, std::int32_t code) {
  StoreU32(CardRecord(page) + card_slot::kResultCode, static_cast<std::uint32_t>(code));
}
std::int32_t FreeClusters(std::uint32_t page) { return LoadS32(CardRecord(page) + card_slot::kFreeClusters); }
void Prompt(std::uint16_t mask) { StoreU16(MenuBackgroundRecord() + page_background_field::kMask, mask); }
// The question states test this before they look at the buttons, so a press made while the bit is
// still clear is dropped and does not answer the question.
bool MessageShown(std::uint32_t page) { return (LoadU8(page + kMessageBox) & 2u) != 0; }
bool FadeEnded(std::uint32_t fade) { return (LoadU32(fade + fade_field::kState) & kFadeOutDone) != 0; }
void Sound(std::int32_t sound) { PlaySoundEffect(0, sound); }
std::uint32_t Panel(std::uint32_t page) { return page + kPanel; }
std::uint32_t MissionResult() { return LoadU32(kMissionResultWord); }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }

void Jump(std::uint32_t page, std::uint32_t kind_field, std::uint32_t value_field) {
  MenuJump(LoadS16(page + kind_field), LoadS16(page + value_field));
}

// Copies whole words in ascending order, so a byte count that is not a multiple of 4 is rounded up
// and the ranges must not overlap with the destination above the source.
void CopyGuest(std::uint32_t destination, std::uint32_t source, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < bytes; i += 4) StoreU32(destination + i, LoadU32(source + i));
}

// Has to follow the last change to the slots, since ChecksumMatches compares the stored word with
// a fresh sum after a read.
void StoreChecksum(std::uint32_t page) {
  StoreU32(Image(page) + save_image::kChecksum, SaveImageChecksum(Image(page)));
}
bool ChecksumMatches(std::uint32_t page) {
  return LoadU32(Image(page) + save_image::kChecksum) == SaveImageChecksum(Image(page));
}

// Menu steps 74-87: mode, cancel exit, done exit and whether the mission's
// result is committed first.
struct StepSetup {
  std::int32_t mode;
  // Each exit is a kind and a value handed to MenuJump. A done kind of 0 also makes
  // LeaveSavePageDone fade out the menu background and wait for it.
  std::int16_t cancel_kind, cancel_value, done_kind, done_value;
  bool commit;
};
// Steps 74-80 pick a table row directly, and steps 81-87 pick the same rows with 2 added to the
// mode, which turns card into disk. Step 79 gives row 5 and mode 1 (load from card); step 86 gives
// row 5 and mode 3 (load from disk). Any other step is logged and falls back to row 0.
StepSetup SetupForStep(std::uint32_t step) {
  static constexpr StepSetup kExits[] = {
      {0, 1, 23, 1, 23, false}, {0, 1, 37, 0, 2, true},  {0, 1, 38, 0, 0, true}, {0, 1, 69, 1, 69, false},
      {0, 1, 70, 1, 70, false}, {1, 1, 3, 1, 3, false},  {1, 1, 23, 0, 2, false},
  };
  std::uint32_t index = 0;
  std::int32_t mode_offset = 0;
  if (step >= 74 && step <= 80) {
    index = step - 74;
  } else if (step >= 81 && step <= 87) {
    index = step - 81;
    mode_offset = 2;
  } else {
    LogOnce("saving:save-page-step", platform::kLogWarn, "game",
            "save page entered from menu step %u (not a save step): saving to the card", step);
  }
  StepSetup s = kExits[index];
  s.mode += mode_offset;
  return s;
}

// The checksum is refreshed before the offer because InitSaveFileImage leaves that field at 0,
// whatever the slots add up to.
void BeginNewSaveImage(std::uint32_t page) {
  StoreChecksum(page);
  SetState(page, kOfferCreate);
}

// Shows the written slots by restarting the row texts from level 0. Panel bit 0x200 stays set
// until DrawSaveSlotList finds the texts far enough along. The owner byte is left alone, so after
// a card write the background check stays out until kDone.
void FinishSaveWrite(std::uint32_t page) {
  SetState(page, kSaved);
  SummarizeSaveSlots(page);
  StoreF32(page + kRowTextLevel, 0.0f);
  StoreU16(Panel(page), static_cast<std::uint16_t>(LoadU16(Panel(page)) | 0x200u));
}

// Used after a good read. Unlike FinishSaveWrite it also selects the current row again, which
// moves the cursor. A hook of 0 means there is none to count, as on the disk path.
void RefreshSaveSlots(std::uint32_t page, std::uint32_t hook) {
  SummarizeSaveSlots(page);
  StoreF32(page + kRowTextLevel, 0.0f);
  StoreU16(Panel(page), static_cast<std::uint16_t>(LoadU16(Panel(page)) | 0x200u));
  if (hook != 0) guest::EntryCountHook(hook);
  SelectSaveSlot(page, Row(page));
}

// Only starts the exit. The jump itself happens in kLeaveCancel, once the fade started here has
// ended and, in card modes, the card machine is released.
void LeaveSavePageCancel(std::uint32_t page) {
  SetState(page, kLeaveCancel);
  StartFade(0.5f, page + kFade, 1);
  SetMenuPanelState(Panel(page), 1);
}

// The done kind decides which fade the exit waits for, so any change to the exit fields must be
// made before this call. Both fades are started with the same 0.5 when the background goes too.
void LeaveSavePageDone(std::uint32_t page) {
  if (LoadS16(page + kDoneKind) != 0) {
    SetState(page, kLeaveDone);
  } else {
    SetState(page, kLeaveDoneBackground);
    StartFade(0.5f, MenuBackgroundRecord() + page_background_field::kFade, 1);
  }
  StartFade(0.5f, page + kFade, 1);
  SetMenuPanelState(Panel(page), 1);
}

void AcknowledgeSaveMessage(std::uint32_t page, std::uint32_t pressed) {
  // kDone lets the background check run once more. When that ends it stores kOfferQuit as owner,
  // which stops further checks while the question is on screen.
  if (CardMode(page)) SetOwner(page, kDone);
  SetState(page, kOfferQuit);
  Sound((pressed & kConfirm) ? kSoundConfirm : kSoundBack);
}

// The read's outcome (both media): a good image refreshes the rows.
void ReadFailed(std::uint32_t page) {
  // Only a save that finds no file turns into the offer of a new one. Every other failure, and any
  // failed load, ends in kError. The image is reset in both cases so that no half-read or damaged
  // slot stays in it.
  const std::int32_t code = CardResult(page);
  InitSaveFileImage(Image(page));
  if (SaveMode(page) && code == kCardResultNotFound) {
    BeginNewSaveImage(page);
    SetOwner(page, 0);
  } else {
    SetState(page, kError);
  }
}

// Before a save replaces a broken one (a folder without its main file), the
// game's own files go: the create's files (the main file is not there), then
// the folder with the card's own metadata. A folder that keeps other files
// (the player's) stays, and the save's files are then written into it.
void RemoveBrokenSave(std::uint32_t page) {
  const std::int32_t r = DeleteCardSave(CardWork(), Port(page));
  // kCreate calls this each frame while kReplaceSave is 1. Each finished result moves that byte
  // away from 1, so the next pass through kCreate goes on to the create itself, or the error is
  // shown.
  if (r == 0) return;
  if (r == 1) {
    StoreU8(page + kReplaceSave, 0);  // the folder is gone: a plain create
  } else if (CardResult(page) == kCardResultNotEmpty) {
    StoreU8(page + kReplaceSave, 2);  // the folder stays for the other files
  } else {
    StoreU8(page + kReplaceSave, 0);
    SetOwner(page, 0);
    SetState(page, kError);
  }
}

// The background card check (card modes), run after the state's work.
void BackgroundCardCheck(std::uint32_t page) {
  const std::int32_t owner = Owner(page);
  // Any other owner is a dialogue step in the middle of its own card operation, which a check
  // would disturb.
  if (owner != -1 && owner != 0 && owner != kDone) return;
  const std::int32_t r = CheckCardSave(CardWork(), Port(page));
  const std::int32_t state = StateOf(page);
  // While leaving or asking to quit, the outcome of the check no longer matters, only that it has
  // ended. The owner becomes the state's own number, which the leave states wait for:
  // kLeaveCancel, for example, jumps at owner 1.
  if ((state == kLeaveCancel || state == kLeaveDone || state == kLeaveDoneBackground || state == kOfferQuit) &&
      r != 0) {
    SetOwner(page, state);
    return;
  }
  // Marks the check as in progress. Steps that wait for owner 0, such as the start of a read or
  // write, hold back until it has finished.
  SetOwner(page, -1);
  if (r == 0) return;
  const std::uint32_t record = CardRecord(page);
  const bool save = SaveMode(page);
  if (r == 1) {
    // The format result waits for its button, so a finished check must not replace it. The owner
    // stays at -1 and the check is polled again next frame.
    if (state == kFormatOutcome) return;
    const std::int32_t entries = LoadS32(record + card_slot::kEntryCount);
    // A save folder without its main file (the program ended between the
    // create steps) would block every save: when saving, it is a save to
    // replace, offered as a new save like a card without the folder.
    if (save) StoreU8(page + kReplaceSave, entries == -1 ? 1 : 0);
    if (entries == -1 && !save) {
      SetCardResult(page, kCardResultNoMainFile);
      // This byte is set when a create failed because the folder was already there. It keeps
      // forcing the error on later checks until kError sees the card removed and clears it.
      SetState(page, kError);
    } else if (LoadU8(page + kFolderExists) != 0) {
      SetCardResult(page, kCardResultFolderExists);
      SetState(page, kError);
    } else if (entries > 0) {
      // A save is present, so the machine is freed for the dialogue. The state changes only if the
      // page was waiting for a card, and the new card is then read.
      SetOwner(page, 0);
      if (state == kNoCard) SetState(page, kRead);
    } else if (save) {  // no save folder, or one to replace
      if (FreeClusters(page) < kFreeClustersNeeded) {
        SetCardResult(page, kCardResultNoSpace);
        // The space check and the create are already past the offer, and going back to it would
        // interrupt them.
        SetState(page, kError);
      } else if (state != kSpaceCheck && state != kCreate) {
        BeginNewSaveImage(page);
      }
    } else {
      SetCardResult(page, kCardResultNotFound);
      SetState(page, kError);
    }
  } else if (save) {
    // Taken before the next line may overwrite the stored code: the branches follow what the check
    // reported, while the message code can become the folder error.
    const std::int32_t c = CardResult(page);
    if (LoadU8(page + kFolderExists) != 0) SetCardResult(page, kCardResultFolderExists);
    if (c != kCardResultNotFound) {
      if (c == kCardResultNotFormatted) {
        // An unformatted card leads to the offer, except while the format is running or its result
        // is on screen.
        if (state != kFormatting && state != kFormatOutcome) SetState(page, kOfferFormat);
      } else {
        SetState(page, kError);
      }
    } else if (FreeClusters(page) >= kFreeClustersNeeded) {
      if (state != kSpaceCheck && state != kCreate) BeginNewSaveImage(page);
    } else {
      SetCardResult(page, kCardResultNoSpace);
      SetState(page, kError);
    }
  } else {
    SetState(page, kError);
  }
  // A finished check releases the card machine. (Left at -1 when the state
  // stays, as in the space check and the create, the page's own card step
  // would wait for it forever.)
  if (StateOf(page) != state || Owner(page) == -1) SetOwner(page, 0);
}

// The message of states 18-20, from the card's result code.
std::int32_t CardResultMessage(std::uint32_t page) {
  const std::int32_t current = CardResult(page);
  const std::int32_t stored = Get(page, kShownResult);
  // An earlier error code is kept while the card reports 1 or 2, so its message does not vanish.
  // With 5 stored, a current 1 still shows 5, while a current 9 replaces it. A stored -11, 1 or 2
  // gives way to any new code.
  if (stored == -11 || stored == 1 || stored == 2 || (current != 1 && current != 2)) Set(page, kShownResult, current);
  const std::int32_t shown = Get(page, kShownResult);
  const bool save = SaveMode(page);
  // Returns the id that is already in the box, so UpdateSavePageMessage sees no change and leaves
  // the text as it is.
  if (shown == 2) return LoadS16(page + kFirstMessage);
  if (shown == kCardResultWrongCard || shown == kCardResultNoCard) return 3;
  if (save) {
    if (shown == 5 || shown == 9 || shown == 10) return 61;
    if (shown == kCardResultNoSpace) return 10;
    return 5;
  }
  if (shown == 5 || shown == 10 || shown == kCardResultNoSpace) return 61;
  if (shown == kCardResultNotFound || shown == kCardResultNotFormatted) return 60;
  return 5;
}

// Relies on the summaries, not on the mask, so it is only as fresh as the last SummarizeSaveSlots.
// That function writes -1 into the first word of an unused row.
bool RowEmpty(std::uint32_t page, std::int32_t row) {
  return LoadS32(page + kSummaries + 16u * static_cast<std::uint32_t>(row)) == -1;
}

}  // namespace

// A plain sum of the bytes of all four slots that wraps at 32 bits. The header words are not
// included, so storing the checksum does not change the sum and a changed mask goes unnoticed.
std::uint32_t SaveImageChecksum(std::uint32_t image) {
  std::uint32_t sum = 0;
  const std::uint8_t* bytes =
      guest::GuestMemory::Instance().HostPointer(image + save_image::kSlots, kSaveSlotBytes * kSaveSlots);
  for (std::uint32_t i = 0; i < kSaveSlotBytes * kSaveSlots; ++i) sum += bytes[i];
  return sum;
}

void InitSaveFileImage(std::uint32_t image) {
  // Four characters are written without a terminating zero.
  guest::GuestMemory::Instance().Write(image + save_image::kMagic, "TAVO", 4);
  StoreU32(image + save_image::kSize, kSaveImageBytes);
  StoreU32(image + save_image::kMask, 0);
  StoreU32(image + save_image::kChecksum, 0);
  // Slots are reset even though the mask already calls them empty, because the checksum covers
  // their bytes whether or not they are in use.
  for (std::uint32_t row = 0; row < kSaveSlots; ++row) ResetSaveImage(image + save_image::kSlots + kSaveSlotBytes * row);
}

// Builds one 16-byte record per row, so that drawing and RowEmpty need not look into the slots:
// mission at 0, frame count at 4, points at 8, option index at 12 and a flag at 14. It must run
// again whenever the mask or a slot changes.
void SummarizeSaveSlots(std::uint32_t page) {
  for (std::uint32_t row = 0; row < kSaveSlots; ++row) {
    const std::uint32_t summary = page + kSummaries + 16u * row;
    if ((Mask(page) >> row) & 1u) {
      const std::uint32_t slot = Slot(page, row);
      // A slot is a byte copy of the block starting at kGameRecords, so the options sit at the
      // same distance from its start as in live memory.
      const std::uint32_t options = slot + (kGameOptions - kGameRecords);
      StoreU32(summary + 0, LoadU16(options + 0));
      StoreU32(summary + 4, LoadU32(slot + 56));
      StoreU32(summary + 8, LoadU32(slot + 2584));
      StoreU16(summary + 12, LoadU16(options + 2));
      StoreU16(summary + 14, static_cast<std::uint16_t>(LoadU32(slot + 0) & 1u));
    } else {
      // The all-ones word reads back as -1, the mark of an empty row. Mission 0 is a valid value
      // and could not serve for that.
      StoreU32(summary + 0, 0xFFFFFFFFu);
      StoreU32(summary + 4, 0);
      StoreU32(summary + 8, 0);
      StoreU16(summary + 12, 0);
      StoreU16(summary + 14, 0);
    }
  }
}

void CommitSaveSlot(std::uint32_t page) {
  // The mission's result is committed, and the campaign advanced, before the
  // write is tried (a result already committed advances nothing). What the
  // commit changes is kept first, so that a failed write can take it back.
  if (Get(page, kCommit) == 1) {
    Set(page, kCommit, 2);
    // The copy has to come before the commit, because UndoSaveCommit restores the live records
    // from it.
    CopyGuest(page + kRecordsCopy, kGameRecords, kSaveSlotBytes);
    StoreU16(page + kKeptResultFlags, LoadU16(MissionResult() + mission_result::kFlags));
    StoreU8(page + kKeptMission, LoadU8(MissionContext() + mission_context::kMissionNumber));
    CommitResultAndAdvanceCampaign();
    // Among the steps that commit, only 75 and 82 leave with done value 2. If the first options
    // halfword reads 12 after the advance, their exit value becomes 32.
    if (LoadS16(page + kDoneValue) == 2 && LoadU16(kGameOptions) == 12) {
      StoreU16(Context() + 20, 6);
      StoreU16(page + kDoneValue, 32);
    }
  }
  const std::uint32_t row = static_cast<std::uint32_t>(Row(page)) & 3u;
  SetMask(page, Mask(page) | (1u << row));
  // Copied after the commit so that the slot holds the advanced campaign. The checksum comes last
  // because it covers these bytes.
  CopyGuest(Slot(page, row), kGameRecords, kSaveSlotBytes);
  StoreChecksum(page);
}

void UndoSaveCommit(std::uint32_t page) {
  // Does nothing unless a commit took place, so both write paths can call it after any failure.
  // Going back to 1 makes the next attempt commit again from the restored records.
  if (Get(page, kCommit) != 2) return;
  CopyGuest(kGameRecords, page + kRecordsCopy, kSaveSlotBytes);
  StoreU16(MissionResult() + mission_result::kFlags, LoadU16(page + kKeptResultFlags));
  StoreU8(MissionContext() + mission_context::kMissionNumber, LoadU8(page + kKeptMission));
  Set(page, kCommit, 1);
}

void SelectSaveSlot(std::uint32_t page, std::int32_t row) {
  // An out-of-range row falls back to the first one and is not clamped to the nearest.
  if (row >= 4 || row < 0) row = 0;
  Set(page, kRow, row);
  // Rows are 1072 units apart: row 0 puts the cursor at 1552 and row 3 at 4768.
  const std::int32_t y = 1552 + 1072 * row;
  StoreU16(page + kCursorX, 1152);
  StoreU16(page + kCursorY, static_cast<std::uint16_t>(y));
  MoveCursorTo(LoadU32(page + kCursorTrail), 1152, y);
}

std::uint32_t SetupSavePageWork() {
  const std::uint32_t page = ArenaAlloc(kSavePageBytes, 16);
  // The arena block is filled with a non-zero pattern, so a field added to the page must be given
  // its start value here. Unset ones read as 0xF4 bytes.
  guest::GuestMemory::Instance().Fill(page, 0xF4, kSavePageBytes);
  ResetMemoryCardSteps(CardWork());
  SetState(page, kWaitBackground);
  Set(page, kCommit, 0);
  Set(page, kRow, 0);
  SetOwner(page, 0);
  StoreU8(page + kPort, 0);
  // 1 is one of the values CardResultMessage replaces freely, so the first real card result is
  // taken over at once.
  Set(page, kShownResult, 1);
  StoreU8(page + kHddSelector, 0);
  StoreU8(page + kFolderExists, 0);
  StoreU8(page + kFormatResult, 0);
  StoreU8(page + kReplaceSave, 0);
  StoreU16(page + kKeptResultFlags, 0);
  StoreU8(page + kKeptMission, 0);
  StoreU8(page + kKeptCreateResult, 0);
  InitMenuPanel(Panel(page), 6, kPanelRects, page + kLineSet);
  StoreU16(page + kPanelExtra, static_cast<std::uint16_t>(LoadU16(page + kPanelExtra) | 0xEu));
  InitSaveFileImage(Image(page));
  // Needs the image initialised just above: with mask 0 all four rows become empty, and neither
  // drawing nor RowEmpty meets the fill pattern.
  SummarizeSaveSlots(page);
  const StepSetup s = SetupForStep(LoadU16(Context() + scene_field::kStep));
  Set(page, kMode, s.mode);
  StoreU16(page + kCancelKind, static_cast<std::uint16_t>(s.cancel_kind));
  StoreU16(page + kCancelValue, static_cast<std::uint16_t>(s.cancel_value));
  StoreU16(page + kDoneKind, static_cast<std::uint16_t>(s.done_kind));
  StoreU16(page + kDoneValue, static_cast<std::uint16_t>(s.done_value));
  if (s.commit) Set(page, kCommit, 1);
  StoreU16(MenuBackgroundRecord() + page_background_field::kShown, 1);
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  InitFade(page + kFade, 1);
  return page;
}

// Takes the addresses of the two icon files from the page's file table, which is why LoadSavePage
// calls it only after the page's load step reports success.
void SetSavePageFiles(std::uint32_t page) {
  const std::uint32_t work = CardWork();
  const std::int32_t port = Port(page);
  SetCardSaveFile(work, port, 0, kIconSysName, LoadU32(page + kFiles + 4), kIconSysBytes);
  SetCardSaveFile(work, port, 1, kIconName, LoadU32(page + kFiles + 8), kIconBytes);
  // Entry 5 is the image inside the work block, the same index the disk calls use, so reads and
  // writes work directly on the slots shown by the page.
  SetCardSaveFile(work, port, 5, 0, Image(page), kSaveImageBytes);
  StoreU32(work + card_work::kFileMask, kFileMaskOfSave);
}

GuestCallResult* EnterSavePage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // The order matters. The pop gives back what was allocated since the previous mark, and the push
  // sets a new mark before SetupSavePageWork allocates, so this page's block belongs to the new
  // mark.
  ArenaPopMark();
  ArenaPushMark();
  const std::uint32_t context = Context();
  StoreU8(context + 127, 2);
  StoreU64(context + 224, 0x1310000DCull);
  StoreU64(context + 352, 0x1310000DCull);
  const std::uint32_t page = SetupSavePageWork();
  StoreU32(kSavePageWord, page);
  MenuBgmStop(2.0f);
  FinishPageEnter(kPageLayout, page, kSaveArchiveFile);
  return result;
}

GuestCallResult* LoadSavePage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  if (RunPageLoadStep(kPageLayout)) SetSavePageFiles(LoadU32(kSavePageWord));
  return result;
}

GuestCallResult* RunSavePage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t page = LoadU32(kSavePageWord);
  guest::EntryCountHook(kRunHook);
  UpdateFade(page + kFade);
  // The message is updated before the dialogue, so MessageShown refers to the text of the state
  // the frame starts with. A state entered during the dialogue gets its text on the next frame.
  UpdateSavePageMessage(page);
  RunSaveDialogue(page);
  // The table has a single entry and everything below goes into entry 0, so the order of these
  // calls is all that sets the order of drawing.
  OtCreate(page + kTable, 1);
  StartPacketList(Context() + packet_field::kVif1List, page + kTable);
  DrawPanelDecorations(page + kTable, 0, Panel(page));
  DrawSaveSlotFrames(page);
  DrawSaveSlotList(page);
  DrawMessageBoxText(page + kTable, 0, page + kMessageBox);
  DrawTypewriterText(page + kTable, 0, page + kMessageBox);
  DrawBlackFade(LoadF32(page + kFadeLevel), page + kTable, 0);
  DrawPageBackground(page + kTable, 0, MenuBackgroundRecord());
  return result;
}

void UpdateSavePageMessage(std::uint32_t page) {
  const std::int32_t state = StateOf(page);
  const std::uint32_t box = page + kMessageBox;
  // No message is typed in the waiting and leaving states, nor in the disk modes. A counter of -1
  // marks that nothing is being revealed.
  if (state <= kLeaveDoneBackground || !CardMode(page)) {
    StoreF32(page + kRevealCounter, -1.0f);
    return;
  }
  const bool save = SaveMode(page);
  const std::int32_t row = Row(page) & 3;
  std::int32_t id = -1;
  switch (state) {
    case kStart:
    case kRead: id = 0; break;
    case kRows: id = save ? 19 : 41; break;
    case kConfirmOverwrite: id = save ? 35 : -1; break;
    case kConfirmSlot:
      if (save)
        id = RowEmpty(page, row) ? LoadS16(kSaveRowMessages + 2u * static_cast<std::uint32_t>(row)) : 35;
      else
        id = LoadS16(kLoadRowMessages + 2u * static_cast<std::uint32_t>(row));
      break;
    case kWrite:
    case kSpaceCheck:
    case kCreate: id = save ? 32 : -1; break;
    case kOfferCreate: id = save ? 74 : -1; break;
    case kRemovePartial: id = save ? 0 : -1; break;
    case kOfferFormat: id = save ? 63 : -1; break;
    case kFormatting: id = save ? 66 : -1; break;
    // kFormatResult is 1 after a successful format, and any other value selects the failure text.
    case kFormatOutcome: id = save ? (LoadU8(page + kFormatResult) == 1 ? 69 : 70) : -1; break;
    case kError:
    case kErrorHeld:
    case kNoCard: id = CardResultMessage(page); break;
    case kWriteFailed: id = save ? 38 : 57; break;
    case kOfferQuit: id = save ? 77 : 81; break;
    case kSaved: id = save ? 37 : -1; break;
    default: id = -1; break;
  }
  if (id < 0) {
    StoreF32(page + kRevealCounter, -1.0f);
    return;
  }
  // The text is set only when the id changes, since setting it every frame would keep restarting
  // the typewriter. Ids 0, 32 and 66 belong to working states such as read, write and format; they
  // start at 200 instead of the usual first value because those states do not wait for the player.
  if (id != LoadS16(page + kFirstMessage)) {
    SetMessageBoxText(box, id);
    StoreF32(page + kRevealCounter, (id == 0 || id == 32 || id == 66) ? 200.0f : LoadF32(kFirstRevealFloat));
  }
  AdvanceTypewriter(LoadF32(kTypewriterStepFloat), box, 2u * LoadU32(Context() + scene_field::kFrameCount));
}

void RunSaveDialogue(std::uint32_t page) {
  const std::uint32_t bg = MenuBackgroundRecord();
  // Clears the button prompt each frame, and states that accept buttons set their own. A state
  // without a Prompt call therefore shows none.
  Prompt(0);
  if (StateOf(page) != kWaitBackground) UpdateMenuPanel(Panel(page));
  const std::uint32_t pressed = LoadU32(Context() + kPressedField);
  const std::uint32_t repeat = LoadU32(Context() + kRepeatField);
  const bool card = CardMode(page);
  const bool save = SaveMode(page);
  const std::uint32_t work = CardWork();
  const std::int32_t port = Port(page);
  const std::uint32_t manager = GetSaveManager();
  // Set when the slot list acts on a button, so that a check finishing in the same frame cannot
  // replace the state just chosen.
  bool skip_check = false;
  std::int32_t r = 0;

  // One state is handled per frame: a state set inside the switch does its work on the next frame,
  // though the background check below already sees it.
  switch (StateOf(page)) {
    case kWaitBackground:
      if (LoadF32(bg + page_background_field::kFade + fade_field::kLevel) > LoadF32(kStartThresholdFloat)) {
        SetState(page, kStart);
        SelectSaveSlot(page, Row(page));
      }
      break;
    case kLeaveCancel:
      if (FadeEnded(page + kFade)) {
        // The disk modes have no card machine to wait for, so the end of the fade is enough.
        if (!card) {
          Jump(page, kCancelKind, kCancelValue);
        } else if (Owner(page) == 0 || Owner(page) == 1) {
          Jump(page, kCancelKind, kCancelValue);
          // Owner 1 keeps the background check from starting again once the jump has been
          // requested.
          SetOwner(page, 1);
        }
      }
      break;
    case kLeaveDone:
      if (FadeEnded(page + kFade) && (!card || Owner(page) == 0 || Owner(page) == 2)) Jump(page, kDoneKind, kDoneValue);
      break;
    case kLeaveDoneBackground:
      if (FadeEnded(bg + page_background_field::kFade)) {
        if (!card) {
          Jump(page, kDoneKind, kDoneValue);
        } else if (Owner(page) == 0 || Owner(page) == 3) {
          Jump(page, kDoneKind, kDoneValue);
          SetOwner(page, 3);
        }
      }
      break;
    case kStart:
      // The card path goes straight to kRead. The background check that follows the switch finds
      // out what is on the card, and it alone redirects to the offer, the format or an error.
      if (card) {
        SetState(page, kRead);
        break;
      }
      {
        // Sampled before the poll; a status of 1 ends in kError whatever the poll returns.
        const std::uint8_t status = GetHddStatus(manager);
        r = CheckHddSave(manager);
        if (status == 1) {
          SetState(page, kError);
        } else if (r == 1) {
          // With no save on the disk, saving offers to create one, while loading can only show a
          // message.
          if (LoadU8(manager + save_manager::kHddSavePresent) > 0)
            SetState(page, kRead);
          else if (Mode(page) == 2)
            BeginNewSaveImage(page);
          else
            SetState(page, kMessage);
        } else if (r == -1) {
          SetState(page, kError);
        }
      }
      break;
    case kRead:
      if (!card) {
        r = ReadHddSaveFile(manager, 5);
        if (r == 1 && ChecksumMatches(page)) {
          RefreshSaveSlots(page, 0);
          SetState(page, kRows);
        } else if (r == 1) {
          SetSaveError(-1);
          SetState(page, kError);
        } else if (r == -1) {
          SetState(page, kError);
        }
        break;
      }
      // A read starts only when the machine is free. The file index is set once here, and the
      // later polls run under owner kRead.
      if (Owner(page) == 0) {
        StoreU32(work + card_work::kFileIndex, card_work::kMainFileIndex);
        SetOwner(page, kRead);
      }
      if (Owner(page) == kRead) {
        r = LoadCardSaveFile(work, port);
        if (r == 1 && ChecksumMatches(page)) {
          // A matching checksum is not yet success: the owner moves on to the size check while the
          // state stays kRead, so the message does not change.
          SetOwner(page, kReadSizeCheck);
        } else if (r == 1) {
          SetCardResult(page, kCardResultWrongSize);  // a damaged image
          ReadFailed(page);
        } else if (r == -1) {
          ReadFailed(page);
        }
      } else if (Owner(page) == kReadSizeCheck) {
        // The read asks for the image's size only, so a longer file (one
        // edited by hand) would pass: its listed size must be the image's.
        const std::uint32_t record = CardRecord(page);
        const std::uint32_t path =
            LoadU32(work + card_work::kFileTable + card_work::kFileEntryBytes * card_work::kMainFileIndex);
        r = CardDirStep(record, path);
        const bool listed = r == 1 && LoadS32(record + card_slot::kEntryCount) >= 1;
        // Only the first listed entry is compared, and the path names the main file itself. A
        // listing that succeeds with no entry counts as a wrong size, like a length that differs.
        if (listed && LoadU32(record + card_slot::kDirectory + kListedSize) == kSaveImageBytes) {
          RefreshSaveSlots(page, kCheckHook);
          // Freeing the owner lets the background check continue while the rows are shown, so a
          // check that fails can still move the page to kError.
          SetOwner(page, 0);
          SetState(page, kRows);
        } else if (r == 1) {
          LogOnce("saving:save-file-size", platform::kLogWarn, "game",
                  "save page: the card's save file is not %u bytes long (damaged)", kSaveImageBytes);
          SetCardResult(page, kCardResultWrongSize);
          ReadFailed(page);
        } else if (r == -1) {
          ReadFailed(page);
        }
      }
      break;
    case kRows:
      Prompt(51);
      if (pressed & kBack) {
        SetState(page, kLeaveCancel);
        StartFade(0.5f, page + kFade, 1);
        Sound(kSoundBack);
        SetMenuPanelState(Panel(page), 1);
        skip_check = true;
      } else if (pressed & kConfirm) {
        const bool empty = RowEmpty(page, Row(page) & 3);
        // An empty slot cannot be loaded; the refusal leaves the state unchanged.
        if (!save && empty) {
          Sound(kSoundRefused);
        } else {
          Sound(kSoundConfirm);
          // Only saving over a used slot goes to the overwrite question. An empty slot, and every
          // load, goes to kConfirmSlot.
          SetState(page, (save && !empty) ? kConfirmOverwrite : kConfirmSlot);
        }
        skip_check = true;
      } else if (repeat & 1u) {
        // Adding 3 modulo 4 steps back one row with wrap-around: row 0 gives 3. The branch below
        // goes from row 3 to 0 in the same way.
        SelectSaveSlot(page, (Row(page) + 3) % 4);
        Sound(kSoundCursor);
      } else if (repeat & 2u) {
        SelectSaveSlot(page, (Row(page) + 1) % 4);
        Sound(kSoundCursor);
      }
      break;
    case kConfirmOverwrite:
    case kConfirmSlot:
      Prompt(48);
      if (!MessageShown(page)) break;
      if (pressed & kBack) {
        SetState(page, kRows);
        Sound(kSoundBack);
      } else if (pressed & kConfirm) {
        if (!save) {
          // The slot replaces the live records first, and the clamps then bring values from the
          // file into range before the options are applied and the mission is set up from them.
          CopyGuest(kGameRecords, Slot(page, static_cast<std::uint32_t>(Row(page)) & 3u), kSaveSlotBytes);
          ClampSaveRecords(kGameRecords);
          ApplyOptionSettings();
          ClampUnlockedSelection();
          if (LoadU16(kGameOptions) != 0) {
            ClampSelectionAndSetupMission();
          } else {
            // With a first options halfword of 0 there is no mission to set up and the exit
            // changes to kind 0, value 1. This must precede LeaveSavePageDone, which reads the
            // kind to choose its fade.
            StoreU16(page + kDoneKind, 0);
            StoreU16(page + kDoneValue, 1);
          }
          LeaveSavePageDone(page);
        } else {
          // Fills the slot and checksum in the image before kWrite begins, because the write sends
          // the image as it stands.
          CommitSaveSlot(page);
          SetState(page, kWrite);
        }
        Sound(kSoundConfirm);
      }
      break;
    case kWrite:
      if (!card) {
        r = WriteHddSaveFile(manager, 5);
        if (r == 1) {
          FinishSaveWrite(page);
        } else if (r == -1) {
          SetState(page, kWriteFailed);
          SetMask(page, LoadU32(page + kMaskCopy));
          UndoSaveCommit(page);
        }
        break;
      }
      // If the background check still holds the machine at -1, nothing happens here and the write
      // begins on the first frame that finds the owner at 0.
      if (Owner(page) == 0) {
        StoreU32(work + card_work::kFileIndex, card_work::kMainFileIndex);
        SetOwner(page, kWrite);
        StoreU32(page + kMaskCopy, Mask(page));
        SetMask(page, Mask(page) | (1u << (Row(page) & 3)));
      }
      if (Owner(page) == kWrite) {
        r = StoreCardSaveFile(work, port);
        if (r == 1) {
          FinishSaveWrite(page);
        } else if (r == -1) {
          // This owner keeps the background check out, so it cannot replace the failure question
          // before the player has answered it.
          SetOwner(page, kWriteFailed);
          SetMask(page, LoadU32(page + kMaskCopy));
          SetState(page, kWriteFailed);
          UndoSaveCommit(page);
        }
      }
      break;
    case kOfferCreate:
      Prompt(48);
      if (!MessageShown(page)) break;
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        SetState(page, kSpaceCheck);
      } else if (pressed & kBack) {
        Sound(kSoundBack);
        SetState(page, kOfferQuit);
      }
      break;
    case kSpaceCheck:
      if (!card) {
        r = QueryHddSpace(manager);
        if (r == 1) {
          // These are the request channel's kDirCount and kMarkedCount: 0x4BE0C0 + 864 + 16436 =
          // 0x4C2454, with the second halfword right after it.
          const std::uint32_t a = LoadU16(0x4C2454u), b = LoadU16(0x4C2456u);
          const bool big = LoadS32(manager + save_manager::kSaveSpaceWord) > 153599 ||
                           LoadS32(manager + save_manager::kSaveSize) > 0x1FFFFF;
          std::uint8_t selector = 0;
          // Selector 0 is the only way on to the create; the others pick a message. More than 1023
          // directories always gives 2. The marked count matters only below 2 directories: a = 1
          // and b = 256 gives 1, while a = 2 and b = 256 gives 0 or 3 depending on the two sizes.
          if (a > 1023)
            selector = 2;
          else if (a >= 2)
            selector = big ? 0 : 3;
          else if (b > 255)
            selector = 1;
          else
            selector = big ? 0 : 3;
          if (selector == 0) {
            SetState(page, kCreate);
          } else {
            StoreU8(page + kHddSelector, selector);
            SetState(page, kMessage);
          }
        } else if (r == -1) {
          SetState(page, kError);
        }
        break;
      }
      if (Owner(page) == 0 || Owner(page) == kSpaceCheck) {
        r = ProbeCardSlot(work, port);
        SetOwner(page, kSpaceCheck);
        if (r == 1) {
          if (FreeClusters(page) > kFreeClustersNeeded - 1) {
            // The machine is handed directly to the create and not freed, so no background check
            // can start between the two steps.
            SetOwner(page, kCreate);
            SetState(page, kCreate);
          } else {
            SetCardResult(page, kCardResultNoSpace);
            SetState(page, kError);
          }
        } else if (r == -1) {
          SetState(page, kError);
        }
      }
      break;
    case kCreate:
      if (!card) {
        r = WriteHddSave(manager);
        if (r == 1) {
          SetState(page, kRows);
        } else if (r == -1) {
          // Selector 3 is remembered for kRemovePartial, which then ends in the message state and
          // not in the general error.
          if (GetSaveError() == 28) StoreU8(page + kHddSelector, 3);
          SetState(page, kRemovePartial);
        }
        break;
      }
      if (Owner(page) == 0 || Owner(page) == kCreate) {
        SetOwner(page, kCreate);
        // A broken save has to be removed first. The create waits for a later frame, when
        // kReplaceSave is 0 or 2.
        if (LoadU8(page + kReplaceSave) == 1) {
          RemoveBrokenSave(page);
          break;
        }
        // With 2 the old folder is still there, so only the files are created; otherwise the whole
        // save is. Any finished result clears the byte, so a later attempt starts afresh.
        r = LoadU8(page + kReplaceSave) == 2 ? CreateCardSaveFiles(work, port) : CreateCardSave(work, port);
        if (r != 0) StoreU8(page + kReplaceSave, 0);
        if (r == 1) {
          SetOwner(page, 0);
          SetState(page, kRows);
        } else if (r == -1 && CardResult(page) == kCardResultFolderExists) {
          // Remembered beyond this attempt, because the background check will run again and would
          // otherwise offer the same create.
          StoreU8(page + kFolderExists, 1);
          SetState(page, kError);
        } else if (r == -1) {
          // The result must be kept now, since the removal that follows reports through the same
          // card result. It is stored in one byte and read back signed, so negative codes survive.
          StoreU8(page + kKeptCreateResult, static_cast<std::uint8_t>(CardResult(page)));
          SetOwner(page, kRemovePartial);
          SetState(page, kRemovePartial);
        }
      }
      break;
    case kRemovePartial:
      if (!card) {
        r = DeleteHddSave(manager);
        if (r == 1)
          SetState(page, LoadU8(page + kHddSelector) == 3 ? kMessage : kError);
        else if (r == -1)
          SetState(page, kError);
        break;
      }
      if (Owner(page) == 0 || Owner(page) == kRemovePartial) {
        r = DeleteCardSave(work, port);
        SetOwner(page, kRemovePartial);
        // Once the partial save is gone, the message tells why the create
        // failed (a full host disk shows the no-space message), not that the
        // removal went well, nor that the folder stays for other files in it
        // (a broken save replaced beside the player's own files).
        if (r == 1 || (r == -1 && CardResult(page) == kCardResultNotEmpty))
          SetCardResult(page, LoadS8(page + kKeptCreateResult));
        if (r != 0) SetState(page, kError);
      }
      break;
    case kOfferFormat:
      SetOwner(page, 0);
      Prompt(48);
      if (!MessageShown(page)) break;
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        StoreU8(page + kFormatResult, 0);
        SetState(page, kFormatting);
      } else if (pressed & kBack) {
        SetOwner(page, kDone);
        SetState(page, kOfferQuit);
        Sound(kSoundBack);
      }
      break;
    case kFormatting:
      // Taken on every frame of the format, whoever had the machine before, so that the background
      // check stays out until a result is in.
      SetOwner(page, kFormatting);
      Prompt(0);
      r = FormatCardSlot(work, port);
      if (r != 0) {
        StoreU8(page + kFormatResult, r == 1 ? 1 : 2);
        SetState(page, kFormatOutcome);
        SetOwner(page, 0);
      }
      break;
    case kFormatOutcome:
      Prompt(16);
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        if (LoadU8(page + kFormatResult) == 1) {
          // The card is now formatted but has no save yet, so the page continues with the offer to
          // create one.
          BeginNewSaveImage(page);
        } else {
          SetOwner(page, 0);
          SetState(page, kOfferQuit);
        }
      }
      break;
    case kMessage:
      Prompt(48);
      if (pressed & kAnyButton) {
        // This state is reached only in the disk modes. Loading (mode 3) has nothing left to try
        // and leaves, while saving goes through the quit question.
        if (Mode(page) == 3)
          LeaveSavePageCancel(page);
        else
          SetState(page, kOfferQuit);
        Sound((pressed & kConfirm) ? kSoundConfirm : kSoundBack);
      }
      break;
    case kError:
      Prompt(48);
      if (pressed & kAnyButton) {
        AcknowledgeSaveMessage(page, pressed);
      } else if (!card) {
        SetState(page, kErrorHeld);
      } else if (CardResult(page) == kCardResultNoCard) {
        SetOwner(page, 0);
        StoreU8(page + kFolderExists, 0);
        SetState(page, kNoCard);
        InitSaveFileImage(Image(page));
        SummarizeSaveSlots(page);
      } else {
        SetState(page, kErrorHeld);
        // Holds the check back for the rest of this frame, and kErrorHeld frees it on the next. If
        // the check fails again the state returns to kError, so a card pulled out while the
        // message is up still reaches the branch above.
        SetOwner(page, kError);
      }
      break;
    case kErrorHeld:
      Prompt(48);
      if (Owner(page) == kError) SetOwner(page, 0);
      if (pressed & kAnyButton) AcknowledgeSaveMessage(page, pressed);
      break;
    case kNoCard:
      Prompt(48);
      if (pressed & kAnyButton) {
        SetOwner(page, kDone);
        SetState(page, kOfferQuit);
        Sound((pressed & kConfirm) ? kSoundConfirm : kSoundBack);
      }
      break;
    case kWriteFailed:
      Prompt(48);
      if (!MessageShown(page)) break;
      if (pressed & kConfirm) {
        SetOwner(page, kDone);
        LeaveSavePageCancel(page);
        Sound(kSoundConfirm);
      } else if (pressed & kBack) {
        Sound(kSoundBack);
        // A retry starts over from kStart. The owner left by the failed write has to be cleared,
        // or neither the background check nor the read could begin.
        SetOwner(page, 0);
        SetState(page, kStart);
      }
      break;
    case kOfferQuit:
      Prompt(48);
      if (!MessageShown(page)) break;
      if (pressed & kConfirm) {
        LeaveSavePageCancel(page);
        Sound(kSoundConfirm);
        // kLeaveCancel accepts only owners 0 and 1. If the check is still running at -1 this is
        // skipped, and the check stores 1 itself when it ends.
        if (card && Owner(page) == kOfferQuit) SetOwner(page, 1);
      } else if (pressed & kBack) {
        Sound(kSoundBack);
        SetState(page, kStart);
        if (card && Owner(page) == kOfferQuit) SetOwner(page, 0);
      }
      break;
    case kSaved:
      Prompt(16);
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        SetState(page, kDone);
      }
      break;
    case kDone:
      // The leave state is set first and the owner second, so the check that runs below already
      // sees the page leaving. When it ends it stores that state's number, which the leave state
      // waits for.
      LeaveSavePageDone(page);
      SetOwner(page, kDone);
      break;
    default:
      LogOnce("saving:save-page-state", platform::kLogWarn, "game", "save page: dialogue state %d unknown",
              StateOf(page));
      break;
  }
  // Runs after the switch so that it judges the state chosen in this frame. The disk modes have no
  // such check.
  if (card && !skip_check) BackgroundCardCheck(page);
}

namespace {

// The texts of the slot list, drawn in the open 2D pass.
void DrawWindow(float scale, std::int32_t x, std::int32_t y, std::int32_t type, std::uint32_t text) {
  DrawMenuText(scale, x, y, type, text);
}

// A text formatted through the game's format into a guest stack buffer.
class FormattedText {
 public:
  // The text is cut to the frame: a save edited by hand can name a mission
  // whose lookup leads to any text at all, which must not run over the guest
  // stack above the frame.
  FormattedText(std::uint32_t format, std::initializer_list<std::uint32_t> values) : frame_(kBytes) {
    // There is room for four values and the loop does not check, so the list must not be longer.
    // The callers in use pass three at most.
    std::uint64_t words[4] = {};
    std::uint32_t n = 0;
    for (const std::uint32_t v : values) words[n++] = v;
    std::string text = sce::FormatGuestPrintf(format, words, n);
    // The limit includes the terminating zero: a text of 127 characters fits, and one of 128 is
    // cut to 127.
    if (text.size() >= kBytes) {
      LogOnce("saving:slot-text-long", platform::kLogWarn, "game",
              "save page: a slot text of %zu characters was cut to %u", text.size(), kBytes - 1);
      text.resize(kBytes - 1);
    }
    guest::GuestMemory::Instance().Write(frame_.at(0), text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    length_ = static_cast<std::uint32_t>(text.size());
  }
  // The address points into the guest frame owned by this object, so it is good only while the
  // object lives. Callers draw inside the same braces.
  std::uint32_t address() const { return frame_.at(0); }
  std::uint32_t length() const { return length_; }

 private:
  static constexpr std::uint32_t kBytes = 128;
  GuestFrame frame_;
  std::uint32_t length_ = 0;
};

float Float(std::int32_t value) { return guest::FpuFromDouble(static_cast<double>(value)); }

}  // namespace

void DrawSaveSlotFrames(std::uint32_t page) {
  if (!(LoadF32(page + kPanelOpen) >= LoadF32(kFrameThresholdFloat))) return;
  const float threshold = LoadF32(kFrameThresholdFloat);
  const std::uint32_t start = PacketPointer();
  // The 16 bytes at the start are left free for the packet's header, and CloseDirectPacket gets
  // the start address to finish it.
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  // Announces exactly the two register writes that follow, without ending the packet. The count
  // must change with them.
  g.AdTag(2, false);
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  g.Ad(gs_reg::kXyoffset2, 0);
  for (std::uint32_t i = 0; i < kSaveSlots; ++i) {
    if (!(LoadF32(page + kRowLevels + 4 * i) >= threshold)) continue;
    // GS coordinates are in sixteenths of a pixel, so 1072 units set the rows 67 pixels apart. Row
    // 0 has f = 1072, and its horizontal line lies at 1440.
    const std::int32_t f = 1072 * static_cast<std::int32_t>(i + 1);
    const std::int32_t segments[4][4] = {{656, f + 16, 1632, f + 944},
                                         {656, f + 928, 1632, f},
                                         {1632, f + 16, 1632, f + 944},
                                         {1648, f + 368, 9584, f + 368}};
    for (const auto& s : segments)
      g.at = WriteLinePacket(g.at, 0x00D1C1A9u, static_cast<std::uint32_t>(XyWord(s[0], s[1])),
                             static_cast<std::uint32_t>(XyWord(s[2], s[3])));
  }
  if (StateOf(page) > kRead) {
    const std::int32_t r = Row(page) & 3;
    // Read from the low end, the digits 0, 1, 5, 5 name the registers for the next four words:
    // primitive, colour and two corners. For row 1 the corners lie at heights 2160 and 3088.
    g.Tag(1, true, kGifRegList, 4, 0x5510);
    g.Word(0x246);
    g.Word(0x1067);
    g.Word(XyWord(656, 1072 * r + 1088));
    g.Word(XyWord(1632, 1072 * r + 2016));
  } else {
    // Without a highlight a single no-op write is still sent, because the tags before it did not
    // mark the end of the packet.
    g.AdTag(1, true);
    g.Ad(gs_reg::kNop, 0);
  }
  const std::uint32_t end = CloseDirectPacket(start, g.at);
  OtInsertPacket(page + kTable, 0, start, end);
}

void DrawSaveSlotList(std::uint32_t page) {
  if (!(LoadF32(page + kPanelOpen) >= LoadF32(kListThresholdFloat))) return;
  // Bit 0x8000 is cleared each frame and set again below while either group of texts is still
  // being revealed.
  std::uint16_t flags = static_cast<std::uint16_t>(LoadU16(Panel(page)) & ~0x8000u);
  StoreU16(Panel(page), flags);
  Begin2DFrame(page + kTable, 0);
  using guest::FpuMul;
  using guest::FpuSub;
  const float label_level = LoadF32(page + kLabelLevel);
  if (label_level > 0.0f) {
    // Each text gets the level times 90 less a delay, so the texts appear one after another: 4 per
    // column and 8 per row. At level 0.5 the first row starts from 45 and the second from 37.
    float s = FpuMul(90.0f, label_level);
    std::int32_t y = 1200;
    for (std::int32_t row = 0; row < 4; ++row) {
      DrawWindow(s, 768, y, 4, 0x411260u);
      {
        FormattedText number(0x411268u, {static_cast<std::uint32_t>(row + 1)});
        DrawWindow(FpuSub(s, 4.0f), 768, y + 176, 3, number.address());
      }
      DrawWindow(FpuSub(s, 8.0f), 1792, y + 352, 4, 0x411270u);
      DrawWindow(FpuSub(s, 12.0f), 3936, y + 352, 4, 0x4094A8u);
      DrawWindow(FpuSub(s, 16.0f), 6224, y + 352, 4, 0x411278u);
      s = FpuSub(s, 8.0f);
      y += 1072;
    }
    // After four rows s has dropped by 32, so this is 90 times the level less 47. Bit 0x8000 is
    // set below a level of about 0.52, and bit 0x100 is cleared above about 0.59.
    const float last = FpuSub(s, 15.0f);
    flags = LoadU16(Panel(page));
    if (last < 0.0f) flags |= 0x8000u;
    if (last > 6.0f && (flags & 0x100u)) flags &= static_cast<std::uint16_t>(~0x100u);
    StoreU16(Panel(page), flags);
  }
  const float row_level = LoadF32(page + kRowTextLevel);
  if (row_level > 0.0f) {
    const float a = FpuSub(FpuMul(90.0f, LoadF32(page + kRowTextLimit)), 8.0f);
    const float b = FpuMul(90.0f, row_level);
    // The row texts follow their own level but may not overtake a second one: a limit of 0.5
    // allows 37, so a row level of 0.6, worth 54, is held at 37.
    float t = std::min(a, b);
    const float first = t;
    std::int32_t y = 1200, y2 = 1728;
    std::int32_t largest = 0;
    for (std::int32_t row = 0; row < 4; ++row) {
      const std::uint32_t summary = page + kSummaries + 16u * static_cast<std::uint32_t>(row);
      const std::int32_t mission = LoadS32(summary + 0);
      // Stands for an empty row; a used row replaces it with the length of its title.
      std::int32_t measure = 21;
      if (mission == -1) {
        {
          FormattedText title(0x4094B8u, {});
          DrawWindow(t, 1792, y, 3, title.address());
        }
        DrawWindow(FpuSub(t, 4.0f), 1792, y2, 3, 0x4094D0u);
        DrawWindow(FpuSub(t, 8.0f), 3936, y2, 3, 0x4094E0u);
        DrawWindow(FpuSub(t, 12.0f), 6224, y2, 3, 0x411280u);
      } else {
        const bool record_flag = LoadU16(summary + 14) != 0;
        {
          // Four formats: mission 0 and the other missions each have one for a set record flag and
          // one for a clear flag.
          const std::uint32_t format = mission != 0 ? (record_flag ? 0x409518u : 0x409550u)
                                                    : (record_flag ? 0x4094F0u : 0x409538u);
          FormattedText title(format, {static_cast<std::uint32_t>(mission),
                                       LoadU32(0x38449Cu + 4u * (static_cast<std::uint32_t>(mission) & 0xFFFFu))});
          DrawWindow(t, 1792, y, 3, title.address());
          measure = static_cast<std::int32_t>(title.length());
        }
        const std::uint32_t frames = LoadU32(summary + 4);
        {
          // The count is in frames at 60 per second, giving hours, minutes and seconds: 223380
          // frames become 1, 2 and 3.
          FormattedText time(0x409568u, {frames / 216000u, frames / 3600u % 60u, frames / 60u % 60u});
          DrawWindow(FpuSub(t, 4.0f), 1792, y2, 3, time.address());
        }
        const std::uint32_t points = LoadU32(summary + 8);
        {
          // Splits the points into groups of three digits: 1234567 becomes 1, 234 and 567.
          FormattedText score(0x409578u, {points / 1000000u, points / 1000u % 1000u, points % 1000u});
          DrawWindow(FpuSub(t, 8.0f), 3936, y2, 3, score.address());
        }
        std::uint32_t value = LoadU16(summary + 12);
        // An index outside 0 to 5 comes from the file and falls back to 0, which keeps the table
        // read below in range.
        if (value >= 6) value = 0;
        {
          FormattedText option(0x411288u, {LoadU32(0x3845E0u + 4u * value)});
          DrawWindow(FpuSub(t, 12.0f), 6224, y2, 3, option.address());
        }
      }
      // Each row starts 8 later than the one above, so a short text further down can finish last:
      // an empty row 3 counts 21 + 24 = 45, a title of 20 characters in row 1 only 28.
      largest = std::max(largest, measure + 8 * row);
      t = FpuSub(t, 8.0f);
      y += 1072;
      y2 += 1072;
    }
    // Measures how far the first row's value is past the slowest row. With four empty rows the
    // texts count as unfinished below 45, and bit 0x200, set when the rows were refreshed, is
    // cleared above 55.
    const float spare = FpuSub(first, Float(largest));
    flags = LoadU16(Panel(page));
    if (spare < 0.0f) flags |= 0x8000u;
    if (spare > 10.0f && (flags & 0x200u)) flags &= static_cast<std::uint16_t>(~0x200u);
    StoreU16(Panel(page), flags);
  }
  End2DFrame();
}

}  // namespace tavo::game
