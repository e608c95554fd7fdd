/*
 * Runs the current scene's handler once per frame and then applies whatever scene change, step
 * change, return or packet reset was requested. Requests only store flag bits and target numbers
 * in the main context; RunSceneFrame reads them after the handler returns, so a new scene or step
 * first runs on the following frame. The boot loader is a step machine kept in guest words, which
 * ends by making such a request itself.
 */
#include "framework/scene_manager.h"

#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "saving/save_manager.h"
#include "guest_memory.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::StoreU16;
using guest::StoreU32;

namespace {

std::uint32_t Field(std::uint32_t offset) { return MainContextAddress() + offset; }

std::int64_t ReportRequest(std::uint8_t kind, std::uint16_t value) {
  // The scene passed on is the one still running, as only RunSceneFrame changes it.
  return guest::SceneRequestHook(kind, value, LoadU16(Field(scene_field::kScene)),
                                 LoadU32(Field(scene_field::kFrameCount)));
}

}  // namespace

std::int64_t RequestScene(std::uint16_t scene) {
  // A plain store, not an OR: it replaces any request still pending, such as a step request made
  // earlier in the frame.
  StoreU32(Field(scene_field::kRequestFlags), kRequestScene | kRequestPacketReset);
  StoreU16(Field(scene_field::kNextScene), scene);
  return ReportRequest(0, scene);
}

std::int64_t RequestSceneStep(std::uint16_t step) {
  // This also replaces the whole word, so a step request made after RequestScene in the same frame
  // cancels the scene change and its packet reset.
  StoreU32(Field(scene_field::kRequestFlags), kRequestStep);
  StoreU16(Field(scene_field::kNextStep), step);
  return ReportRequest(1, step);
}

void SetSceneRequestFlags(std::uint32_t value) { StoreU32(Field(scene_field::kRequestFlags), value); }

std::uint16_t GetSceneStep() { return LoadU16(Field(scene_field::kStep)); }

std::int32_t RunSceneFrame() {
  guest::FireSceneFrameHook();

  const std::uint32_t context = MainContextAddress();
  const std::uint32_t handler = LoadU32(kSceneTable + 4u * LoadU16(context + scene_field::kScene));
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  guest::CallTranslatedIndirect(&result, handler, &args);

  // Read after the handler, so a pause it sets already holds back this frame's unpaused count.
  const std::uint32_t flags = LoadU32(context + scene_field::kFlags);
  StoreU32(context + scene_field::kSceneFrames, LoadU32(context + scene_field::kSceneFrames) + 1u);
  if (!(flags & kFlagPaused))
    StoreU32(context + scene_field::kUnpausedSceneFrames, LoadU32(context + scene_field::kUnpausedSceneFrames) + 1u);

  std::uint32_t r = LoadU32(context + scene_field::kRequestFlags);
  if (r & kRequestScene) {
    StoreU32(context + scene_field::kFlags, LoadU32(context + scene_field::kFlags) | kFlagSceneChanged);
    StoreU16(context + scene_field::kPreviousScene, LoadU16(context + scene_field::kScene));
    StoreU16(context + scene_field::kScene, LoadU16(context + scene_field::kNextScene));
    // Must come before the step request is handled below: with both bits set, the new scene starts
    // at the requested step instead of 0.
    StoreU16(context + scene_field::kStep, 0);
    guest::GuestMemory::Instance().Fill(context + scene_field::kSceneWork, 0, 16);
    StoreU32(context + scene_field::kSceneFrames, 0);
    StoreU32(context + scene_field::kUnpausedSceneFrames, 0);
    // The changed bit stays up for the next handler run; the pass after that clears it unless
    // another scene change was requested.
    r = (r & ~kRequestScene) | kRequestSceneChanged;
  } else {
    r &= ~kRequestSceneChanged;
  }
  if (r & kRequestStep) {
    StoreU16(context + scene_field::kStep, LoadU16(context + scene_field::kNextStep));
    r = (r & ~kRequestStep) | kRequestStepChanged;
  } else {
    r &= ~kRequestStepChanged;
  }
  StoreU32(context + scene_field::kRequestFlags, r);

  // Handled last, so the saved scene and step win over a change applied above. The frame counters
  // are not reset on this path.
  if (r & kRequestReturn) {
    StoreU16(context + scene_field::kScene, LoadU16(context + scene_field::kSavedScene));
    StoreU16(context + scene_field::kStep, LoadU16(context + scene_field::kSavedStep));
    r &= ~kRequestReturn;
    StoreU32(context + scene_field::kRequestFlags, r);
  }
  if (r & kRequestPacketReset) {
    r &= ~kRequestPacketReset;
    StoreU32(context + scene_field::kRequestFlags, r);
    // The buffers come from the arena, so the pair and both lists are emptied along with its
    // reset; otherwise a later kick could send a chain from memory handed out again.
    ClearPacketBufferPair(context + packet_field::kBufferPair);
    ClearPacketList(context + packet_field::kVif1List);
    ClearPacketList(context + packet_field::kGifList);
    ArenaResetToSaved();
  }
  return 0;
}

void RunBootSteps() {
  // Each call runs at most one step. A step that is still waiting leaves the word alone and is
  // tried again on the next call.
  switch (LoadU32(kBootStepWord)) {
    case 0:
      StoreU32(kBootClearedWord, 0);
      StoreU32(Field(scene_field::kFlags), LoadU32(Field(scene_field::kFlags)) & ~kFlagBootClears);
      guest::StoreU8(GetSaveManager() + kSaveManagerBootByte, 3);
      StoreU32(kBootStepWord, 1);
      break;
    case 1:
      // The sound data's table of contents: one sector of CD file 3 into TOC block 1.
      StoreU32(kBootTicketWord,
               QueueCdRead(1, GetCdFileLocation(3), 0, TocBlockAddress(1), 0, 1, -1));
      StoreU32(kBootStepWord, 2);
      break;
    case 2:
      // With ticket 5, a done ticket of 5 or more passes, so later reads finishing first do no
      // harm.
      if (GetCdQueueDoneTicket(1) >= LoadU32(kBootTicketWord)) {
        LoadArchiveFile(355, GetSoundSetupBuffer());
        StoreU32(kBootStepWord, 3);
      }
      break;
    case 3:
      if (IsArchiveFileLoaded()) {
        const std::uint32_t setup = GetSoundSetupBuffer();
        // The word at +4 is an offset from the buffer's start: 0x40 there gives setup + 0x40.
        LoadVolumeCurve(setup + LoadU32(setup + 4));
        ResetBankSampleLoader();
        SetMasterVolumeLevels(1, 255, 255);
        SetPcmInputVolume(0, 0, 0);
        StoreU32(kBootStepWord, 4);
      }
      break;
    case 4:
      if (LoadSoundBanks(356, GetSoundBankListBuffer()) == 1) StoreU32(kBootStepWord, 5);
      break;
    case 5: {
      // The boot's sample-bank list has one entry: bank 0 from TOC-1 entry 0.
      constexpr std::uint32_t kBootBanks[][2] = {{0, 0}};
      constexpr std::uint32_t kBootBankCount = sizeof kBootBanks / sizeof kBootBanks[0];
      std::uint32_t index = LoadU32(kBootBankIndexWord);
      if (index >= kBootBankCount) index = 0;  // only this scene writes it; anything else starts over
      // 1: loaded; -1: refused (logged), the boot goes on without that bank.
      if (LoadBankSamples(kBootBanks[index][0], kBootBanks[index][1]) != 0) {
        ++index;
        if (index >= kBootBankCount) {
          StoreU32(kBootBankIndexWord, 0);
          StoreU32(kBootStepWord, 6);
        } else {
          StoreU32(kBootBankIndexWord, index);
        }
      }
      break;
    }
    case 6:
      StoreU32(kBootStepWord, 7);
      break;
    case 7:
      // The step word stays at 7; the scene changes once the handler has returned to
      // RunSceneFrame.
      RequestScene(kSceneStartup);
      break;
    default:
      break;
  }
}

guest::GuestCallResult* SceneBootLoader(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunBootSteps();
  return result;
}

}  // namespace tavo::game
