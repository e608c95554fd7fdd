/*
 * Runs a menu page as a state machine that copies game data to the hard disk or removes the copy.
 * Entering allocates the page record and its copy buffer; after that, each frame picks the message
 * for the current state, runs one step of that state and rebuilds the draw table. An install
 * passes a check (14), a question (3) and the job (4), with a pause question (6) and an abort (13)
 * branching off. A removal passes state 12, which goes on to a state stored beforehand. The state
 * lives in the page's guest-memory record, not in C++ variables.
 */
#include "saving/hdd_install_page.h"

#include <algorithm>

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
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "framework/guest_frame.h"
#include "saving/save_manager.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using namespace install_page;

namespace {

constexpr MenuPageLayout kPageLayout{kInstallPageWord, kInstallPageBytes, 63, 64, kInstallArchiveFile, 1, kMessageBox};

// Guest data of the game.
constexpr std::uint32_t kFirstRevealFloat = 0x4103E8u;
constexpr std::uint32_t kTypewriterStepFloat = 0x4103ECu;
constexpr std::uint32_t kStartThresholdFloat = 0x4103F0u;
constexpr std::uint32_t kProgressScaleFloat = 0x4103F4u;
constexpr std::uint32_t kProgressCapFloat = 0x4103F8u;
constexpr std::uint32_t kLeaveFadeFloat = 0x4103FCu;
constexpr std::uint32_t kListDescriptor = 0x3AF9C0u;
constexpr std::uint32_t kPercentFormat = 0x4114D0u;

// Bit in the context's first word that records a usable copy. RunInstallJob sets it once
// OpenHddCopy answers 1, and state 12 clears it after a removal. The menu in state 1 refuses an
// install while it is set and a removal while it is clear.
constexpr std::uint32_t kHddCopyInUse = 0x100000u;
constexpr std::int32_t kHddErrorSceneError = 65541;
// kConfirm holds two button bits (0x10 and 0x40), so a test against it passes with either one.
// kAnyButton joins kConfirm and kBack: 0x50 | 0x20 = 0x70.
constexpr std::uint32_t kConfirm = 0x50, kBack = 0x20, kAnyButton = 0x70;
constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundRefused = 5;

std::uint32_t Context() { return MainContextAddress(); }
std::int32_t Get(std::uint32_t page, std::uint32_t field) { return LoadS32(page + field); }
void Set(std::uint32_t page, std::uint32_t field, std::int32_t value) {
  StoreU32(page + field, static_cast<std::uint32_t>(value));
}
void SetState(std::uint32_t page, std::int32_t state) { Set(page, kState, state); }
void Prompt(std::uint16_t mask) { StoreU16(MenuBackgroundRecord() + page_background_field::kMask, mask); }
// Bit 2 of the message box's first byte. The question states break out before reading buttons
// while it is clear, so a press made too early is dropped.
bool Shown(std::uint32_t page) { return (LoadU8(page + kMessageBox) & 2u) != 0; }
bool Install(std::uint32_t page) { return Get(page, kRemoveChosen) == 0; }
bool CopyInUse() { return (LoadU32(Context()) & kHddCopyInUse) != 0; }
void Sound(std::int32_t sound) { PlaySoundEffect(0, sound); }
std::int32_t ErrorKind(std::uint32_t page) { return Get(page, kErrorKind); }

void StartInstallPageLeave(std::uint32_t page) {
  StartFade(LoadF32(kLeaveFadeFloat), page + kFade, 1);
  SetState(page, 16);
}

// A removal (state 12) that goes on to `next`.
void RemoveCopyThen(std::uint32_t page, std::int32_t next) {
  Set(page, kNextState, next);
  SetState(page, 12);
}

}  // namespace

std::uint32_t SetupInstallPageWork() {
  const std::uint32_t page = ArenaAlloc(kInstallPageBytes, 16);
  const std::uint32_t buffer = ArenaAlloc(kInstallChunkBytes, 64);
  SetState(page, 0);
  StoreU32(page + kBuffer, buffer);
  StoreU16(MenuBackgroundRecord() + page_background_field::kShown, 1);
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  InitFade(page + kFade, 1);
  StoreU16(page + kExitKind, 1);
  StoreU16(page + kExitValue, 4);
  {
    GuestFrame masks(16);
    BuildMenuLists(page + kLists, 1, kListDescriptor, 0, masks.at(0), 0);
  }
  StoreU16(page + kCursor, 0);
  // A negative value means no gauge: HddInstallPageRun draws it only from 0 up.
  StoreF32(page + kProgress, -1.0f);
  Set(page, kJob, 0);
  StoreU16(page + kAborted, 0);
  StoreU16(page + kRemoval, 0);
  return page;
}

GuestCallResult* EnterHddInstallPage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // Pop before push drops what was allocated since the last mark and sets the mark anew. It has to
  // come before SetupInstallPageWork, whose two blocks would otherwise be dropped too.
  ArenaPopMark();
  ArenaPushMark();
  const std::uint32_t context = Context();
  StoreU8(context + 127, 2);
  StoreU64(context + 224, 0x1310000DCull);
  StoreU64(context + 352, 0x1310000DCull);
  const std::uint32_t page = SetupInstallPageWork();
  StoreU32(kInstallPageWord, page);
  FinishPageEnter(kPageLayout, page, kInstallArchiveFile);
  MenuBgmPlay(4);
  return result;
}

GuestCallResult* LoadHddInstallPage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  RunPageLoadStep(kPageLayout);
  return result;
}

GuestCallResult* HddInstallPageRun(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t page = LoadU32(kInstallPageWord);
  UpdateFade(page + kFade);
  RunInstallPage(page);
  OtCreate(page + kTable, 1);
  StartPacketList(Context() + packet_field::kVif1List, page + kTable);
  DrawMenuListSet(page + kTable, 0, page + kLists);
  const float progress = LoadF32(page + kProgress);
  if (!(progress < 0.0f)) DrawInstallProgress(progress, page + kTable, 0);
  DrawMessageBoxText(page + kTable, 0, page + kMessageBox);
  DrawTypewriterText(page + kTable, 0, page + kMessageBox);
  DrawBlackFade(LoadF32(page + kFadeLevel), page + kTable, 0);
  DrawPageBackground(page + kTable, 0, MenuBackgroundRecord());
  return result;
}

// Moves the copy job on by one step per call. kJob 0 is a fresh start that goes on to 2 in the
// same call; 2 polls InstallToHdd and 3 polls OpenHddCopy. An answer that is not tested for leaves
// the step as it is, so the same call is repeated next frame. States 4 and 13 both drive it; 13
// passes no buttons, so a job being aborted cannot be paused.
void RunInstallJob(std::uint32_t page, std::uint32_t pressed) {
  const std::uint32_t manager = GetSaveManager();
  if (Get(page, kJob) == 0) {
    Set(page, kJob, 2);
    Set(page, kErrorKind, 0);
  }
  if (Get(page, kJob) == 2) {
    const std::int32_t r = InstallToHdd(manager, LoadU32(page + kBuffer), kInstallChunkBytes);
    if (r == -1) {
      Set(page, kErrorKind, 3);
      RemoveCopyThen(page, 8);  // the partial copy is removed first
    } else if (r == 1) {
      Set(page, kJob, 3);
    } else if (r == -2) {
      // Only noted here: state 13 looks for the 2 and follows up with the removal.
      StoreU16(page + kAborted, 2);
    } else if (Shown(page) && (pressed & kBack)) {
      Sound(kSoundBack);
      // State 6 does not call RunInstallJob, so the job is not polled again until the question is
      // answered.
      SetInstallPause(1);
      SetState(page, 6);
    }
  } else if (Get(page, kJob) == 3) {
    const std::int32_t r = OpenHddCopy(manager);
    if (r == 1) {
      StoreU32(Context(), LoadU32(Context()) | kHddCopyInUse);
      SetState(page, 5);
    } else if (r == -1) {
      Set(page, kErrorKind, 3);
      RemoveCopyThen(page, 8);
    }
  }
}

// Chooses a message number from the state, the chosen action and the error kind, with -1 for none.
// State 7 of an install gives 16 for kind 1, and 19 once confirm has moved the kind to 2, so one
// state shows two messages in turn. kRevealCounter and kFirstMessage lie inside the message box
// record, at 1616 - 1608 = 8 and 1622 - 1608 = 14.
void UpdateInstallMessage(std::uint32_t page) {
  const std::int32_t state = Get(page, kState);
  const bool install = Install(page);
  const bool item0 = GetSelectedMenuItem(page + kLists) == 0;
  const std::int32_t kind = ErrorKind(page);
  std::int32_t id = -1;
  switch (state) {
    case 1: id = item0 ? 8 : 12; break;
    // The lists get no buttons outside state 1, so item0 still tells which item was refused.
    case 2: id = item0 ? 32 : 35; break;
    case 3: id = install ? 10 : 14; break;
    case 4: id = install ? 21 : -1; break;
    case 5: id = install ? 25 : 28; break;
    case 6: id = install ? 23 : -1; break;
    case 7: id = kind == 1 ? (install ? 16 : -1) : kind == 2 ? (install ? 19 : -1) : kind == 3 ? 43 : -1; break;
    case 8: id = kind == 3 ? (install ? 26 : 29) : -1; break;
    case 9:
    case 10: id = 41; break;
    case 11: id = 45; break;
    case 12:
    case 13: id = 38; break;
    default: id = -1; break;
  }
  const std::uint32_t box = page + kMessageBox;
  if (id < 0) {
    StoreF32(page + kRevealCounter, -1.0f);
    return;
  }
  // Text and counter are set only when the number changes; doing it every frame would start the
  // typing over each time.
  if (id != LoadU16(page + kFirstMessage)) {
    SetMessageBoxText(box, id);
    StoreF32(page + kRevealCounter, LoadF32(kFirstRevealFloat));
  }
  AdvanceTypewriter(LoadF32(kTypewriterStepFloat), box, LoadU32(Context() + scene_field::kFrameCount));
}

void RunInstallPage(std::uint32_t page) {
  Prompt(0);
  // Runs before the switch, so a newly entered state has its own message chosen before its case
  // tests Shown.
  UpdateInstallMessage(page);
  const std::int32_t state = Get(page, kState);
  const std::uint32_t pressed = LoadU32(Context() + 692);
  const std::uint32_t repeat = LoadU32(Context() + 696);
  if (state != 0) UpdateMenuLists(page + kLists, state == 1 ? repeat : 0);
  const std::uint32_t manager = GetSaveManager();
  const std::int32_t any_sound = (pressed & kConfirm) ? kSoundConfirm : kSoundBack;
  switch (state) {
    case 0:
      if (LoadF32(MenuBackgroundRecord() + page_background_field::kFade + fade_field::kLevel) > LoadF32(kStartThresholdFloat))
        SetState(page, 1);
      break;
    case 1: {
      Prompt(0x33);
      StoreF32(page + kProgress, -1.0f);
      if (pressed & kBack) {
        Sound(kSoundBack);
        StartInstallPageLeave(page);
      } else if (pressed & kConfirm) {
        const std::uint32_t item = GetSelectedMenuItem(page + kLists);
        if (GetHddStatus(manager) == 1) {
          Sound(kSoundRefused);
          SetState(page, 11);
        } else if (item == 0 && !CopyInUse()) {
          Set(page, kRemoveChosen, 0);
          Sound(kSoundConfirm);
          SetState(page, 14);
        } else if (item == 1 && CopyInUse()) {
          Set(page, kRemoveChosen, 1);
          Sound(kSoundConfirm);
          // A removal goes straight to the question; an install first passes the checks of state
          // 14.
          SetState(page, 3);
        } else if (item != 0 && item != 1) {
          Sound(kSoundConfirm);
        } else {
          Sound(kSoundRefused);
          SetState(page, 2);
        }
      }
      break;
    }
    case 2:
      Prompt(48);
      if (pressed & kAnyButton) {
        Sound(any_sound);
        SetState(page, 1);
      }
      break;
    case 3:
      Prompt(48);
      if (!Shown(page)) break;
      if (pressed & kBack) {
        Sound(kSoundBack);
        SetState(page, 1);
      } else if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        Set(page, kJob, 0);
        if (Install(page)) MenuBgmStop(0.5f);
        Set(page, kFrames, 0);
        SetState(page, 4);
      }
      break;
    case 4:
      if (Install(page)) {
        Prompt(32);
        Set(page, kFrames, Get(page, kFrames) + 1);
        RunInstallJob(page, pressed);
        const float progress = guest::FpuDiv(static_cast<float>(GetInstallProgress()), LoadF32(kProgressScaleFloat));
        StoreF32(page + kProgress, std::min(progress, LoadF32(kProgressCapFloat)));
      } else {
        Prompt(0);
        RemoveCopyThen(page, 5);
        Set(page, kErrorKind, 0);
        // State 12 skips UninstallHddCopy while a result bit is set, so an old result has to be
        // cleared for a new request to go out.
        StoreU16(page + kRemoval, 0);
      }
      break;
    case 5:
      Prompt(16);
      StoreF32(page + kProgress, Install(page) ? 1.0f : -1.0f);
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        MenuBgmPlay(4);
        StartInstallPageLeave(page);
      }
      break;
    case 6:
      Prompt(48);
      if (!Shown(page)) break;
      if (pressed & kBack) {
        Sound(kSoundBack);
        SetInstallPause(0);
        StoreU16(page + kAborted, 0);
        // kJob is kept, so state 4 carries on with the step it was paused in.
        SetState(page, 4);
      } else if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        AbortHddInstall();
        StoreF32(page + kProgress, -1.0f);
        // The abort is only requested here. State 13 keeps polling the job until InstallToHdd
        // answers -2, then removes the partial copy and returns to state 1.
        SetState(page, 13);
      }
      break;
    case 7:
      Prompt(16);
      if (ErrorKind(page) == 1 || ErrorKind(page) == 2) {
        if (pressed & kConfirm) {
          Sound(kSoundConfirm);
          if (ErrorKind(page) == 1)
            Set(page, kErrorKind, 2);
          else
            SetState(page, 9);
        }
      } else if (GetSaveError() == kHddErrorSceneError) {
        EnterHddErrorScene();
      } else if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        SetState(page, 9);
      }
      break;
    case 8:
      Prompt(48);
      if (ErrorKind(page) == 3 && GetSaveError() == kHddErrorSceneError) EnterHddErrorScene();
      if (!Shown(page)) break;
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        MenuBgmPlay(4);
        SetState(page, 1);
      } else if (pressed & kBack) {
        Sound(kSoundBack);
        MenuBgmPlay(4);
        Set(page, kErrorKind, 3);
      }
      break;
    case 9:
    case 10:
      Prompt(48);
      if (!Shown(page)) break;
      if (pressed & kConfirm) {
        Sound(kSoundConfirm);
        MenuBgmPlay(4);
        SetState(page, 1);
      } else if (pressed & kBack) {
        Sound(kSoundBack);
        MenuBgmPlay(4);
        SetState(page, 14);
      }
      break;
    case 11:
      Prompt(48);
      if (Shown(page) && (pressed & kAnyButton)) {
        Sound(any_sound);
        if (!Install(page)) {
          MenuBgmPlay(4);
          SetState(page, 1);
        } else {
          SetState(page, 9);
        }
      }
      break;
    case 12: {
      Prompt(0);
      std::uint16_t removal = LoadU16(page + kRemoval);
      // Bit 1 means removed, bit 2 failed. The request is repeated each frame until one of them is
      // set; the outcome then waits in the record until the message is shown.
      if ((removal & 3u) == 0) {
        const std::int32_t r = UninstallHddCopy(manager);
        if (r == 1) removal |= 1u;
        if (r == -1) removal |= 2u;
        StoreU16(page + kRemoval, removal);
      }
      if (!Shown(page)) break;
      if (removal & 1u) {
        MenuBgmPlay(4);
        SetState(page, Get(page, kNextState));
        StoreU32(Context(), LoadU32(Context()) & ~kHddCopyInUse);
      } else if (removal & 2u) {
        MenuBgmPlay(4);
        SetState(page, 8);
        Set(page, kErrorKind, 3);
      }
      break;
    }
    case 13:
      Prompt(0);
      RunInstallJob(page, 0);
      if (LoadU16(page + kAborted) == 2) {
        RemoveCopyThen(page, 1);
        StoreU16(page + kAborted, 0);
        StoreU16(page + kRemoval, 0);
      }
      break;
    case 14: {
      Prompt(0);
      if (GetHddStatus(manager) == 1) {
        SetState(page, 11);
        break;
      }
      // An answer other than 1 or -1 leaves the state alone, so the check is made again next
      // frame. With answer 1, a free space of 0x200000 is enough and 0x1FFFFF is not.
      const std::int32_t r = CheckHddPartition(manager);
      if (r == 1) {
        if (GetHddFreeSpace(manager) < 0x200000) {
          SetState(page, 7);
          Set(page, kErrorKind, 1);
        } else {
          SetState(page, 3);
        }
      } else if (r == -1) {
        SetState(page, 7);
        Set(page, kErrorKind, 3);
      }
      break;
    }
    case 15:
    case 16:
      // The jump waits for the end of the fade. The target is read as two signed 16-bit numbers;
      // setup stores 1 and 4.
      if (LoadU32(page + kFade + fade_field::kState) & kFadeOutDone)
        MenuJump(static_cast<std::int16_t>(LoadU16(page + kExitKind)), static_cast<std::int16_t>(LoadU16(page + kExitValue)));
      break;
    default:
      break;
  }
}

void DrawInstallProgress(float progress, std::uint32_t table, std::uint32_t slot) {
  progress = std::min(progress, 1.0f);
  const std::uint32_t start = PacketPointer();
  // The body starts 16 bytes in, which leaves room for the packet head; CloseDirectPacket gets
  // both the start and the end.
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  // The count of 2 has to match the two Ad writes that follow.
  g.AdTag(2, false);
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  g.Ad(gs_reg::kXyoffset2, 0);
  g.at = WriteGaugePacket(progress, g.at, 1152, 2624, 4096);
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
  Begin2DFrame(table, slot);
  {
    GuestFrame text(32);
    // A progress of 0.25 becomes 25. It is widened because FormatGuestString takes its values as
    // 64-bit words.
    const std::uint64_t percent = static_cast<std::uint32_t>(guest::FpuFloatToInt(guest::FpuMul(progress, 100.0f)));
    sce::FormatGuestString(text.at(0), kPercentFormat, &percent, 1);
    DrawMenuText(20.0f, 1152, 2880, 3, text.at(0));
  }
  End2DFrame();
}

}  // namespace tavo::game
