/*
 * Runs the boot scene as a chain of frame steps that probe the memory card, show messages about
 * it, play the splash images and pick an exit. SceneStartup calls the step whose number is in the
 * main context, and a step that does not request another is expected to run again. The steps share
 * one work block, reached through Work(), whose flags and single frame counter carry state from
 * one to the next. InitStartupScene must come first because it allocates that block and the text
 * window. Card results become a state byte that selects messages and answers, while the
 * save-present flag later decides between title and first mission.
 */
#include "saving/startup_scene.h"

#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "framework/text_window.h"
#include "framework/title_page.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "saving/memory_card_layer.h"
#include "saving/save_manager.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace sf = startup_field;

namespace {

constexpr std::uint32_t kTextureRecordBytes = 40;
constexpr std::uint32_t kTextWindowBytes = 88;
constexpr std::uint32_t kPacketQuadwords = 0x40000;
// The first probe starts with the counter already at this value and need not wait. A re-probe
// starts from what the message step left, normally 0, so its message stays up for about 120
// frames.
constexpr std::int32_t kProbeHandOverFrames = 120;
constexpr std::int32_t kFadeFrames = 60;
constexpr std::int32_t kHoldFrames = 120;
// Two button bits; either one counts as a confirm.
constexpr std::uint32_t kConfirm = 0x10 | 0x40;
constexpr std::uint32_t kBack = 0x20;
constexpr std::uint32_t kNewlyPressed = 692;  // player 1's newly pressed menu buttons
constexpr std::uint64_t kGsXyzf2 = 0x04;

// The message line each card state selects; -1 keeps the current line.
constexpr std::int8_t kCardStateLines[13] = {-1, 2, 1, 7, 5, -1, -1, -1, -1, -1, 6, 10, 16};

std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t Work() { return LoadU32(kStartupWorkWord); }
std::uint32_t Window() { return LoadU32(kStartupTextWindowWord); }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t CardRecord() { return CardSlotRecord(GetMemoryCardWork(), 0); }
// Read as signed because callers compare with -1 and with signed result codes.
std::int32_t CardField(std::uint32_t offset) { return static_cast<std::int32_t>(LoadU32(CardRecord() + offset)); }

std::uint32_t Flags(std::uint32_t w) { return LoadU32(w + sf::kFlags); }
void SetFlags(std::uint32_t w, std::uint32_t value) { StoreU32(w + sf::kFlags, value); }
void Raise(std::uint32_t w, std::uint32_t bits) { SetFlags(w, Flags(w) | bits); }
void Clear(std::uint32_t w, std::uint32_t bits) { SetFlags(w, Flags(w) & ~bits); }
std::int32_t Counter(std::uint32_t w) { return static_cast<std::int32_t>(LoadU32(w + sf::kCounter)); }
void SetCounter(std::uint32_t w, std::int32_t value) { StoreU32(w + sf::kCounter, static_cast<std::uint32_t>(value)); }
std::uint8_t State(std::uint32_t w) { return LoadU8(w + sf::kCardState); }
void SetState(std::uint32_t w, std::uint8_t state) { StoreU8(w + sf::kCardState, state); }
void SetLine(std::uint32_t w, std::int32_t line) { StoreU32(w + sf::kLine, static_cast<std::uint32_t>(line)); }
void SetFade(std::uint32_t w, float level) { guest::StoreF32(w + sf::kFade, level); }
// The divisor matches kFadeFrames: counter 0 gives 0, 30 gives 0.5 and 60 would give 1.
float FadeStep(std::int32_t counter) { return guest::FpuDiv(static_cast<float>(counter), 60.0f); }

// Starts the current message line, read as a signed 16-bit line number (a
// negative one shows nothing).
void StartCurrentLine(std::uint32_t w) {
  // Keeps the low 16 bits and sign-extends them, so a stored 0x0000FFFF becomes -1 and is passed
  // on as 0xFFFFFFFF.
  const auto line = static_cast<std::int16_t>(LoadU32(w + sf::kLine));
  StartTextWindowMessage(Window(), static_cast<std::uint32_t>(static_cast<std::int32_t>(line)));
}
// Stores the line before starting it, so a later StartCurrentLine repeats the same message.
void ShowLine(std::uint32_t w, std::int32_t line) {
  SetLine(w, line);
  StartCurrentLine(w);
}

// Gates the player's answers: a button press counts once the current message has been typed out.
bool LineTyped() { return (LoadU8(Window() + text_window_field::kComplete) & 1u) != 0; }
std::uint32_t Pressed() { return LoadU32(Context() + kNewlyPressed); }

// States answered by the continue prompt.
bool PromptState(std::uint8_t state) { return (state >= 1 && state <= 4) || (state >= 10 && state <= 12); }

// Starts the frame's one-slot ordering table afresh and points the packet list at it. Run it
// before adding any drawing for the frame, since it sets the table up again.
void NewFrameTable(std::uint32_t w) {
  OtCreate(w + sf::kTable, 1);
  StartPacketList(Context() + packet_field::kVif1List, w + sf::kTable);
}

// Builds the frame's table itself, so anything to be drawn with the text, such as the fade, has to
// be added after this call.
void DrawStartupText(std::uint32_t w) {
  NewFrameTable(w);
  UpdateTextWindow(Window());
  DrawTextWindow(Window(), w + sf::kCamera, w + sf::kTable);
}

// Restarts the counter because all phases share it. Dropping the fade-in flag at the same time
// keeps two fades from advancing the same counter.
void StartFadeOut(std::uint32_t w) {
  SetCounter(w, 0);
  SetFlags(w, (Flags(w) & ~kStartupFadeIn) | kStartupFadeOut);
}

// The splash image of the current index: upload, the depth test off, and one
// textured sprite at its natural size.
void DrawSplash(std::uint32_t w) {
  NewFrameTable(w);
  const bool second = LoadU8(w + sf::kSplash) != 0;
  const std::uint32_t record = LoadU32(w + (second ? sf::kSplashB : sf::kSplashA));
  const std::uint32_t table = w + sf::kTable;
  std::uint32_t at = BeginPacket();
  // Uploads the texture in the same packet as the sprite that uses it. This happens each frame
  // because both splash images share one place in video memory.
  at = WriteTextureUploadPacket(record, at, 1, 0);
  // The tag counts two quadwords: the GIF tag and one register write. Writing starts at +16 to
  // leave room for the DMA tag itself.
  WriteDmaTag(at, kTagCnt, 2, 0, kVifNop, VifDirect(2));
  GifWriter ad{at + 16};
  ad.AdTag(1, true);
  ad.Ad(gs_reg::kTest1, 0x30003);
  at = ad.at;
  // Four quadwords: one GIF tag plus six 8-byte register values, which fill three more.
  WriteDmaTag(at, kTagCnt, 4, 0, kVifNop, VifDirect(4));
  GifWriter g{at + 16};
  // The six registers are listed in the order in which the Word calls below supply them; changing
  // one side without the other sends values to the wrong registers.
  g.Tag(1, true, kGifRegList, 6, gs_reg::kPrim | gs_reg::kRgbaq << 4 | gs_reg::kUv << 8 | kGsXyzf2 << 12 |
                                     gs_reg::kUv << 16 | kGsXyzf2 << 20);
  // A missing record or header gives a size of 0, so both sprite corners coincide instead of an
  // image being read through a null address.
  const std::uint32_t header = record != 0 ? LoadU32(record + texture_field::kHeader) : 0;
  const std::int32_t tw = header != 0 ? LoadU16(header + texture_header::kWidth) : 0;
  const std::int32_t th = header != 0 ? LoadU16(header + texture_header::kHeight) : 0;
  const std::uint32_t camera = w + sf::kCamera;
  const std::int32_t vw = LoadS16(camera + camera_field::kViewportWidth);
  const std::int32_t vh = LoadS16(camera + camera_field::kViewportHeight);
  // For a 640 by 448 viewport this gives x = 2258 - 320 = 1938 and y = 2048 - 224 = 1824. The
  // first image is then shifted to 1907, 1993.
  std::int32_t x = 2258 - vw / 2, y = 2048 - vh / 2;
  if (!second) {
    x -= 31;
    y += 169;
  }
  g.Word(0x116);
  g.Word(0x3F80000080808080ull);
  // Texture coordinates are in sixteenths of a texel, so 8 is half a texel; the far corner carries
  // the same half-texel offset.
  g.Word(UvWord(8, 8));
  // Screen positions carry four fraction bits, hence the factor 16: x = 1907 is written as 30512.
  g.Word(XyWord(16 * x, 16 * y));
  g.Word(UvWord(static_cast<std::uint32_t>(16 * tw + 8), static_cast<std::uint32_t>(16 * th + 8)));
  g.Word(XyWord(16 * (x + tw), 16 * (y + th)));
  EndPacket(table, 0, g.at);
  DrawViewportFade(guest::LoadF32(w + sf::kFade), table, 0, 0, camera);
}

// One step of the shared sound bank's load: its list, then its samples.
void StepSoundBankLoad(std::uint32_t w) {
  // Does nothing once the load has ended or when none was started, so the splash step can call it
  // each frame.
  if (!(Flags(w) & kStartupBankLoad)) return;
  if (Flags(w) & kStartupBankListLoad) {
    // Returns 1 in the call that registers the banks and 0 before that. The samples must wait for
    // it: both loaders share one state word, and the sample loader looks up the bank's registered
    // address.
    if (LoadSoundBanks(kStartupBankListFile, LoadU32(w + sf::kBankList)) == 1) {
      StoreU8(w + sf::kLoadIndex, 0);
      SetFlags(w, (Flags(w) & ~kStartupBankListLoad) | kStartupBankSamples);
    }
  }
  // Tested separately rather than as an else, so the sample load begins in the same frame in which
  // the list finishes.
  if (Flags(w) & kStartupBankSamples) {
    // 1 means all chunks were sent, a negative value means refused, and 0 means call again next
    // frame.
    const std::int32_t r = LoadBankSamples(kStartupBankId, kStartupBankEntry);
    if (r == 1) {
      StoreU8(w + sf::kLoadIndex, 0);
      SetFlags(w, (Flags(w) & ~(kStartupBankLoad | kStartupBankSamples)) | kStartupBankReady);
      // This flag lives in the main context, not in the work block, so StartStartupSplash can skip
      // the load when the scene runs again.
      StoreU32(Context() + scene_field::kFlags, LoadU32(Context() + scene_field::kFlags) | kFlagSoundBankLoaded);
    } else if (r < 0) {
      // The sound layer refused the bank (it logged why): the splash goes on
      // without it instead of waiting for a load that never comes; the bank
      // is not marked loaded, so a later start-up scene tries again.
      StoreU8(w + sf::kLoadIndex, 0);
      SetFlags(w, (Flags(w) & ~(kStartupBankLoad | kStartupBankSamples)) | kStartupBankReady);
    }
  }
}

void LeaveForFirstMission() {
  // The override requests its own scene and writes the mission record, so none of the normal
  // exit's writes may follow it.
  if (ApplyMissionOverride()) return;
  const std::uint32_t mission = MissionContext();
  StoreU8(mission + 37, 1);
  StoreU8(mission + 39, kFirstMission);
  // Bytes 0, 1 and 3 get the same values that ApplyMissionOverride writes when its mission number
  // is kFirstMission.
  StoreU8(mission + 0, 17);
  StoreU8(mission + 1, 0);
  StoreU8(mission + 3, 0);
  StoreU8(mission + 42, 0);
  ResetTitleCycle(0);
  guest::EntryCountHook(kStartupFlightExitHook);
  RequestScene(2);
}

void LeaveForTitle() {
  if (ApplyMissionOverride()) return;
  ResetTitleCycle(1);
  guest::EntryCountHook(kStartupTitleExitHook);
  GotoMenuPage(0);
}

// Clears the whole result, so the scene dispatcher and its steps hand no stale values back to
// their caller.
GuestCallResult* Done(GuestCallResult* result) {
  *result = GuestCallResult{};
  return result;
}

}  // namespace

bool ApplyMissionOverride() {
  const guest::MissionOverride& o = guest::GetMissionOverride();
  if (o.set == 0) return false;
  StoreU16(kGameOptions + 6, 2);
  StoreU16(kGameOptions + 8, 0);
  StoreU16(kGameOptions + 10, 0);
  StoreU16(kGameOptions + 2, 2);
  // Zero or a negative number leaves the stored campaign mission as it was.
  if (o.campaign_mission > 0) StoreU16(kGameOptions + 0, static_cast<std::uint16_t>(o.campaign_mission));
  // The option words are in place before this call, and the mission bytes below are stored after
  // it so that its own writes cannot replace them.
  ClampSelectionAndSetupMission();
  const std::uint32_t mission = MissionContext();
  if (o.free_mode != 0) {
    StoreU8(mission + 41, 2);
    if (o.campaign_mission > 0)
      StoreU8(mission + 39,
              static_cast<std::uint8_t>(LookupMissionNumber(2, static_cast<std::uint32_t>(o.campaign_mission))));
  }
  // Runs last, so an explicit id wins over the free-mode lookup. With free mode on, campaign
  // mission 3 and id 12, the lookup result is stored and then replaced by 12. Id 0 is accepted; a
  // negative id means none was given.
  if (o.mission_id >= 0) StoreU8(mission + 39, static_cast<std::uint8_t>(o.mission_id));
  // Read back because the number may come from the setup call, the lookup or the explicit id.
  const std::uint8_t number = LoadU8(mission + 39);
  if (number == kFirstMission) {
    StoreU8(mission + 0, 17);
    StoreU8(mission + 1, 0);
    StoreU8(mission + 3, 0);
  } else if (number == 37) {
    StoreU8(mission + 0, 23);
  }
  StoreU8(mission + 42, number != kFirstMission ? 1 : 0);
  ResetTitleCycle(1);
  RequestScene(2);
  return true;
}

// Reduces the card record to one state byte. State 0 means there is nothing to tell, and the first
// matching case in the chain below decides the rest.
void EvaluateStartupCard(std::uint32_t w) {
  const std::int32_t entries = CardField(card_slot::kEntryCount);
  const bool hdd_save = LoadU8(GetSaveManager() + save_manager::kHddSavePresent) == 1;
  // An entry count of -1 also counts as present, since the test is for non-zero. The flag is
  // settled before the early return below because the splash exit depends on it even when the card
  // check is skipped.
  if (entries != 0 || hdd_save) Raise(w, kStartupSavePresent);
  else Clear(w, kStartupSavePresent);
  SetState(w, 0);
  if (!(Flags(w) & kStartupWarningSelectors) && (LoadU32(Context() + scene_field::kFlags) & kFlagSkipCardCheck)) return;
  // Provisional: the chain below can replace 12 with 2, 0 or 1. It stands for a type 2 card that
  // has neither of the two special statuses, no save found and enough free clusters.
  if (entries == -1) SetState(w, 12);
  const std::int32_t status = CardField(card_slot::kStatus);
  if (CardField(card_slot::kCardType) != 2) {
    SetState(w, 2);
    Raise(w, kStartupNoPs2Card);
  } else if (status == kCardResultNoCard) {
    SetState(w, 2);
    Raise(w, kStartupAwaitCard);
  } else if (status == kCardResultNotFormatted || (Flags(w) & kStartupSaveFound)) {
    // Also undoes a provisional 12, so these cards pass without a message.
    SetState(w, 0);
  } else if (CardField(card_slot::kFreeClusters) < GetSaveSpaceNeeded()) {
    SetState(w, 1);
  }
}

// Decides whether the messages may end. A pending hard disk notice is shown first as state 7;
// otherwise the fade-out starts, except in state 0 with one of the tested status bits set.
void StartupLeaveCheck(std::uint32_t w) {
  const std::uint32_t manager = GetSaveManager();
  if (LoadU8(manager + save_manager::kStatusBits) & 0x70u) {
    if (GetHddNotice(manager) == 1) {
      SetState(w, 7);
      ShowLine(w, 8);
      return;
    }
    if (State(w) == 0) return;
  }
  // Without this test a repeated call would set the counter back to 0 and restart a fade already
  // running.
  if (!(Flags(w) & kStartupFadeOut)) {
    // State 9 has no case in the answer handling, so button presses change nothing during the
    // fade.
    SetState(w, 9);
    StartFadeOut(w);
  }
}

GuestCallResult* SceneStartup(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t step = LoadU16(Context() + scene_field::kStep);
  GuestCallArgs args{};
  GuestCallResult ignored{};
  // Table entries are 4 bytes, so step 6 is read at offset 24. The step's own result is dropped
  // and the caller gets a cleared one.
  guest::CallTranslatedIndirect(&ignored, LoadU32(kStartupStepTable + 4u * step), &args);
  return Done(result);
}

GuestCallResult* InitStartupScene(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t context = Context();
  StoreU16(context + display_field::kDrawWidth, 640);
  StoreU16(context + display_field::kDrawHeight, 448);
  // One store fills two 16-bit halves: the low half 0x280 is 640 and the high half 0xE0 is 224.
  StoreU32(context + display_field::kDisplayWidth, 0x00E00280u);
  StoreU32(context + display_field::kClearColour, 0);
  StoreU8(context + display_field::kDrawPsm, 0);
  StoreU8(context + display_field::kZPsm, 58);
  StoreU8(context + display_field::kDepthTest, 3);
  StoreU8(context + display_field::kClearMode, 0);
  StoreU16(context + display_field::kFlags, LoadU16(context + display_field::kFlags) | kDisplayFillNext);
  // Called after the display fields are filled in, so that it works from the new values.
  SetupDisplayEnv();

  const std::uint32_t w = ArenaAlloc(sf::kSize, 16);
  StoreU32(kStartupWorkWord, w);
  StoreU32(w + sf::kSplashA, ArenaAlloc(kTextureRecordBytes, 16));
  StoreU32(w + sf::kSplashB, ArenaAlloc(kTextureRecordBytes, 16));
  const std::uint32_t window = ArenaAlloc(kTextWindowBytes, 16);
  StoreU32(kStartupTextWindowWord, window);
  InitTextWindow(window, 1);
  // Needed before any Raise or Clear, which change the existing word and would otherwise keep
  // whatever bits the arena memory held.
  SetFlags(w, 0);
  // The block is not cleared: the card messages would fade with whatever it
  // held. They start unfaded.
  SetFade(w, 0.0f);

  AllocPacketBuffers(context + packet_field::kBufferPair, kPacketQuadwords);
  // Publishes the buffer to write into; it must be set before a later step builds packets.
  StoreU32(context + packet_field::kPacketPointer, SwapPacketBuffers(context + packet_field::kBufferPair));

  StopAllStreams(0.0f);
  StopAllSoundEffects();
  SetStreamFade(0.0f, 0, 255, 255, 1);
  RequestSceneStep(1);
  StoreU32(context + scene_field::kFlags, LoadU32(context + scene_field::kFlags) | kFlagStartupRan);
  return Done(result);
}

GuestCallResult* LoadStartupData(GuestCallResult* result, GuestCallArgs*) {
  // The address is stored at once, but the contents are not usable until SetupStartupData sees the
  // load finished.
  StoreU32(Work() + sf::kArchive, ArenaAllocLoad(kStartupArchiveFile));
  RequestSceneStep(2);
  return Done(result);
}

GuestCallResult* SetupStartupData(GuestCallResult* result, GuestCallArgs*) {
  // Leaves without requesting a step, so this one is tried again until the archive has arrived.
  if (!IsArchiveFileLoaded()) return Done(result);
  const std::uint32_t w = Work();
  guest::GuestStackFrame frame;
  // The 32 bytes hold two 16-byte archive handles, the inner one starting at +16. They are
  // released after the last lookup.
  guest::GuestStackPush(&frame, 32);
  const std::uint32_t outer = frame.address, inner = frame.address + 16;
  OpenArchive(outer, LoadU32(w + sf::kArchive));
  const std::uint32_t messages = GetArchiveEntry(outer, 0);
  const std::uint32_t layout = GetArchiveEntry(outer, 1);
  const std::uint32_t images = GetArchiveEntry(outer, 3);
  const std::uint32_t window_textures = GetArchiveEntry(outer, 2);
  // Entry 3 is itself an archive, holding the two splash images.
  OpenArchive(inner, images);
  const std::uint32_t a = LoadU32(w + sf::kSplashA), b = LoadU32(w + sf::kSplashB);
  InitTextureRecord(a, GetArchiveEntry(inner, 0));
  InitTextureRecord(b, GetArchiveEntry(inner, 1));
  // Both images get the same video memory addresses, so one replaces the other when uploaded;
  // DrawSplash draws just one per frame.
  SetTextureVramAddresses(a, 9472, 0x3800);
  SetTextureVramAddresses(b, 9472, 0x3800);
  LoadMessageTableForWindow(Window(), messages, layout, window_textures);
  guest::GuestStackPop(&frame);
  RequestSceneStep(3);
  return Done(result);
}

GuestCallResult* InitStartupCamera(GuestCallResult* result, GuestCallArgs*) {
  InitCamera(Work() + sf::kCamera);
  RequestSceneStep(4);
  return Done(result);
}

// Keeps the text window running and moves on only when no selector bit is set.
GuestCallResult* ShowStartupWarnings(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t w = Work();
  // Nothing in the game sets a warning selector, so the step passes on at once.
  if (!(Flags(w) & kStartupWarningSelectors)) {
    Clear(w, kStartupWarning);
    RequestSceneStep(5);
  }
  DrawStartupText(w);
  return Done(result);
}

GuestCallResult* PrepareCardProbe(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t w = Work();
  SetState(w, 0);
  SetLine(w, 0);
  // Starting at the limit lets the first probe hand over as soon as the card has answered.
  SetCounter(w, kProbeHandOverFrames);
  Clear(w, kStartupSearchDone);
  RequestSceneStep(6);
  return Done(result);
}

// Works in two stages: the slot is probed until it answers 1, then the card is searched for a
// save. An answer of -1 ends the probe without a search.
GuestCallResult* ProbeStartupCard(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t w = Work();
  const std::uint32_t card = GetMemoryCardWork();
  if (Flags(w) & kStartupReprobe) DrawStartupText(w);
  std::int32_t r;
  if (Flags(w) & kStartupSearching) {
    r = CheckCardSave(card, 0);
    if (r != 0) {
      SetFlags(w, (Flags(w) & ~kStartupSearching) | kStartupSearchDone | kStartupProbeDone);
      // The entry count must be positive here, so an error count of -1 is not taken for a found
      // save.
      if (r == 1 && CardField(card_slot::kEntryCount) > 0) Raise(w, kStartupSaveFound);
    }
  } else {
    r = ProbeCardSlot(card, 0);
    if (r == -1) Raise(w, kStartupProbeDone);
    // The search-done test stops a second search from starting while a finished re-probe is still
    // waiting for the frame counter.
    if (r == 1 && !(Flags(w) & (kStartupSearching | kStartupSearchDone))) Raise(w, kStartupSearching);
  }
  // Needs a finished probe, the minimum time and an answer in this very frame. If a re-probe
  // finishes at frame 10, the slot goes on being probed until the counter reaches 120.
  if ((Flags(w) & kStartupProbeDone) && Counter(w) >= kProbeHandOverFrames && r != 0) {
    // The evaluate flag asks the message step to judge the card when it takes over.
    SetFlags(w, (Flags(w) & ~(kStartupSearchDone | kStartupProbeDone)) | kStartupEvaluate);
    SetCounter(w, 0);
    RequestSceneStep(7);
  } else {
    SetCounter(w, Counter(w) + 1);
  }
  return Done(result);
}

// Runs the card dialogue. Confirm or back on a prompt leads to the question in state 6; there
// confirm leaves and back goes to state 5, where another back evaluates the card again.
GuestCallResult* RunStartupCardMessages(GuestCallResult* result, GuestCallArgs*) {
  guest::EntryCountHook(kStartupCardMessagesHook);
  const std::uint32_t w = Work();
  const std::uint32_t manager = GetSaveManager();
  bool leaving = false;
  if (Flags(w) & kStartupEvaluate) {
    EvaluateStartupCard(w);
    // With nothing to report, the step goes straight to the splash without a fade-out.
    if (State(w) == 0 && GetHddNotice(manager) == 0) {
      RequestSceneStep(8);
      leaving = true;
    }
  }
  if (!leaving) {
    // 1: the card pulled out while the messages show.
    std::int32_t r = 0;
    // When polling is off, r stays 0, which the code below treats as no answer yet.
    if (!(Flags(w) & kStartupNoPoll)) r = ProbeCardSlot(GetMemoryCardWork(), 0);
    if (r != 0 && !(Flags(w) & kStartupAwaitCard) && CardField(card_slot::kCardType) == 0) {
      Raise(w, kStartupAwaitCard);
      SetState(w, 2);
      SetLine(w, 1);
      if (Flags(w) & kStartupNoPs2Card) {
        Clear(w, kStartupNoPs2Card | kStartupSaveFound);
      } else {
        Clear(w, kStartupSaveFound);
        StartCurrentLine(w);
      }
    }
    // 2: the evaluated card's message.
    if (Flags(w) & kStartupEvaluate) {
      // Evaluates again because the poll above may have changed the card record since the first
      // evaluation.
      EvaluateStartupCard(w);
      const std::uint8_t state = State(w);
      if (state == 0) StartupLeaveCheck(w);
      else if (state <= 12 && kCardStateLines[state] != -1) SetLine(w, kCardStateLines[state]);
      // Reads the state afresh because StartupLeaveCheck may have moved it from 0 to 7 or 9.
      if (State(w) != 0) StartCurrentLine(w);
      Clear(w, kStartupEvaluate);
    }
    // 3: a card inserted: probe it again.
    if (r != 0 && (Flags(w) & kStartupAwaitCard) && CardField(card_slot::kCardType) != 0) {
      Clear(w, kStartupAwaitCard);
      ShowLine(w, 0);
      Raise(w, kStartupReprobe);
      RequestSceneStep(6);
    }
    // 4: the player's answer once the line is typed out.
    if ((Pressed() & kConfirm) && LineTyped()) {
      const std::uint8_t state = State(w);
      if (PromptState(state)) {
        SetState(w, 6);
        Clear(w, kStartupNoPs2Card);
        ShowLine(w, 3);
      } else if (state == 6) {
        StartupLeaveCheck(w);
      } else if (state == 7) {
        SetState(w, 8);
        ShowLine(w, 9);
      } else if (state == 8) {
        if (!(Flags(w) & kStartupFadeOut)) StartFadeOut(w);
      }
    }
    if ((Pressed() & kBack) && LineTyped()) {
      const std::uint8_t state = State(w);
      if (PromptState(state)) {
        SetState(w, 6);
        Clear(w, kStartupNoPs2Card);
        ShowLine(w, 3);
      } else if (state == 5) {
        // Takes effect next frame, since the evaluation part has already run in this one.
        Raise(w, kStartupEvaluate);
        StartCurrentLine(w);
      } else if (state == 6) {
        SetState(w, 5);
        ShowLine(w, 4);
      }
    }
    // 5: the fade-out; the splash follows in a frame in which the probe answered.
    if (Flags(w) & kStartupFadeOut) {
      const std::int32_t counter = Counter(w);
      // A short fade: counter 0 gives level 0, counter 1 gives 1/60, and the next frame jumps to
      // full black.
      if (counter < 2) {
        SetFade(w, FadeStep(counter));
        SetCounter(w, counter + 1);
        ResetTextWindowText(Window());
      } else {
        SetFade(w, 1.0f);
        // The screen stays black until the card poll has answered, and only then does the splash
        // step take over.
        if (r != 0) {
          SetCounter(w, 0);
          Clear(w, kStartupFadeOut);
          RequestSceneStep(8);
        }
      }
    }
  }
  DrawStartupText(w);
  // Added after the text because DrawStartupText sets the frame's table up anew. Both calls also
  // run in the frame that leaves the step.
  DrawViewportFade(guest::LoadF32(w + sf::kFade), w + sf::kTable, 0, 0, w + sf::kCamera);
  return Done(result);
}

GuestCallResult* StartStartupSplash(GuestCallResult* result, GuestCallArgs*) {
  const std::uint32_t w = Work();
  StoreU8(w + sf::kSplash, 0);
  SetCounter(w, 0);
  Raise(w, kStartupFadeIn);
  if (LoadU32(Context() + scene_field::kFlags) & kFlagSoundBankLoaded) {
    // Marks the bank ready at once, so the splash hold has no load to wait for.
    Raise(w, kStartupBankReady);
  } else {
    StoreU8(w + sf::kLoadIndex, 0);
    StoreU32(w + sf::kBankList, kStartupBankList);
    Raise(w, kStartupBankLoad | kStartupBankListLoad);
  }
  RequestSceneStep(9);
  return Done(result);
}

GuestCallResult* RunStartupSplash(GuestCallResult* result, GuestCallArgs*) {
  guest::EntryCountHook(kStartupSplashHook);
  const std::uint32_t w = Work();
  // Runs before the phases, so a load that ends now can release the hold in the same frame.
  StepSoundBankLoad(w);
  // The phases are separate tests in this order, so when one ends the next begins in the same
  // frame. Each resets the shared counter on its way out.
  if (Flags(w) & kStartupFadeIn) {
    const std::int32_t counter = Counter(w);
    if (counter < kFadeFrames) {
      // Runs from black to visible: counter 0 gives 1, 30 gives 0.5 and 59 gives about 0.017. The
      // branch below then sets exactly 0.
      SetFade(w, guest::FpuSub(1.0f, FadeStep(counter)));
      SetCounter(w, counter + 1);
    } else {
      SetCounter(w, 0);
      SetFade(w, 0.0f);
      SetFlags(w, (Flags(w) & ~kStartupFadeIn) | kStartupHold);
    }
  }
  if (Flags(w) & kStartupHold) {
    // A confirm cuts the second image's hold short; the first one's is kept.
    if (LoadU8(w + sf::kSplash) == 1 && (Pressed() & kConfirm)) SetCounter(w, kHoldFrames);
    if (Counter(w) < kHoldFrames) {
      SetCounter(w, Counter(w) + 1);
    } else if (Flags(w) & kStartupBankReady) {
      SetCounter(w, 0);
      SetFlags(w, (Flags(w) & ~kStartupHold) | kStartupFadeOut);
    }
  }
  if (Flags(w) & kStartupFadeOut) {
    const std::int32_t counter = Counter(w);
    if (counter < kFadeFrames) {
      SetFade(w, FadeStep(counter));
      SetCounter(w, counter + 1);
    } else {
      SetFade(w, 1.0f);
      Clear(w, kStartupFadeOut);
      SetCounter(w, 0);
      // With a save present the first image is followed by the second and then the title; without
      // one the first image leads straight to the first mission.
      if (LoadU8(w + sf::kSplash) == 0 && (Flags(w) & kStartupSavePresent)) {
        StoreU8(w + sf::kSplash, 1);
        Raise(w, kStartupFadeIn);
      } else if (LoadU8(w + sf::kSplash) == 0) {
        LeaveForFirstMission();
      } else {
        LeaveForTitle();
      }
    }
  }
  // Drawn in every case, even in the frame that requests an exit or switches images; the fade
  // level is then 1, so the change happens behind black.
  DrawSplash(w);
  return Done(result);
}

}  // namespace tavo::game
