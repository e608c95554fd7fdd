// The game's sound layer, translated: the SOUND driver client with its
// double-buffered command lists and once-per-frame exchange, the sound-effect
// voices and requests (voice allocation, random pitch, volume and pan,
// categories and volume groups), the sound banks and their sample loader, the
// VAG stream client with its six channels, music queue and fades, and the
// requests with explicit left and right levels.
//
// Everything is translated game code on the game thread over guest memory at
// the game's own addresses; the tables it reads (voice groups, pan table,
// volume curve, banks, music entries, stream headers, float constants) come
// from the game's executable and data files.
#pragma once

#include <cstdint>

#include "guest_memory.h"
#include "ps2_int.h"

namespace tavo::game {

// A signed 16-bit guest store (the low 16 bits of the value).
inline void StoreS16(std::uint32_t address, std::int32_t value) {
  guest::StoreU16(address, static_cast<std::uint16_t>(value));
}

// 32-bit integer add and multiply as the console's registers wrap them, for
// values that come from game data.
using guest::WrapAdd;
using guest::WrapMul;

// --- Guest addresses shared by the sound layer ---------------------------------------

namespace sound_addr {
// Driver client.
constexpr std::uint32_t kControlBlock = 0x33E558u;
constexpr std::uint32_t kControlPointerWord = 0x4117FCu;
constexpr std::uint32_t kSendBuffers = 0x425000u;
constexpr std::uint32_t kReceiveBuffers = 0x429800u;
constexpr std::uint32_t kBankHeaderDefault = 0x33E5B8u;
constexpr std::uint32_t kDriverStartState = 0x410CF8u;
constexpr std::uint32_t kOutputMode = 0x410CFCu;
constexpr std::uint32_t kBankRamStart = 0x410D04u;
constexpr std::uint32_t kReverbStart = 0x410D08u;
constexpr std::uint32_t kReplyPending = 0x410D0Cu;
constexpr std::uint32_t kSoundInitState = 0x410D10u;
constexpr std::uint32_t kBankRamEnd = 0x411800u;
constexpr std::uint32_t kVolumeCurve = 0x42A4E8u;  // 256 s16, level v at kVolumeCurveTop - 2v
constexpr std::uint32_t kVolumeCurveTop = 0x42A6E6u;
// Voices and requests.
constexpr std::uint32_t kVoiceRecords = 0x424250u;  // 48 x 72 bytes
constexpr std::uint32_t kVoiceStates = 0x424FD0u;   // 48 bytes
constexpr std::uint32_t kVoiceGroups = 0x33DF10u;   // 4-byte entries
constexpr std::uint32_t kRequestIdCounter = 0x410D00u;
constexpr std::uint32_t kRandomWord = 0x410D30u;
constexpr std::uint32_t kCategoryVolumes = 0x42CA50u;  // 16 floats
constexpr std::uint32_t kCategoryBaseLevels = 0x34F540u;
constexpr std::uint32_t kCategoryLevels = 0x34F580u;
constexpr std::uint32_t kGroupLevels = 0x34F5C0u;
constexpr std::uint32_t kPanTable = 0x351B50u;  // 128 s16
constexpr std::uint32_t kSharedRequest = 0x42A400u;
constexpr std::uint32_t kPlaySeRequest = 0x42A450u;
constexpr std::uint32_t kListedSounds = 0x410D18u;
// Banks.
constexpr std::uint32_t kBankCount = 0x33E190u;
constexpr std::uint32_t kBankHeaders = 0x33E194u;
constexpr std::uint32_t kBankAddresses = 0x33E214u;
constexpr std::uint32_t kBankIds = 0x33E298u;
constexpr std::uint32_t kBankLoaderState = 0x351600u;
constexpr std::uint32_t kBankListBuffer = 0x34F600u;
constexpr std::uint32_t kSoundSetupBuffer = 0x350E00u;
// Streams.
constexpr std::uint32_t kStreamChannels = 0x353BF8u;  // 6 x 148 bytes
constexpr std::uint32_t kSlotChainFlags = 0x353BE8u;
constexpr std::uint32_t kStreamClient = 0x353F70u;
constexpr std::uint32_t kStreamSendBlocks = 0x42CA90u;
constexpr std::uint32_t kStreamReceiveBlocks = 0x42CC90u;
constexpr std::uint32_t kStreamClientState = 0x410D34u;
constexpr std::uint32_t kMusicStartPending = 0x410D3Cu;
constexpr std::uint32_t kStreamFileCdIds = 0x354680u;
constexpr std::uint32_t kMusicEntries = 0x3546DCu;
constexpr std::uint32_t kStreamHeader = 0x354B40u;
constexpr std::uint32_t kStreamFiles = 0x365B40u;
constexpr std::uint32_t kMusicQueueRead = 0x42CEACu;
constexpr std::uint32_t kMusicQueueWrite = 0x42CEB0u;
constexpr std::uint32_t kMusicQueueCount = 0x42CEB4u;
constexpr std::uint32_t kMusicQueueState = 0x42CEB8u;
constexpr std::uint32_t kMusicQueueEntries = 0x42CEBCu;
constexpr std::uint32_t kFadeEndThreshold = 0x40FFE8u;
constexpr std::uint32_t kFadeStep = 0x40FFECu;
constexpr std::uint32_t kStopTimeDivisor = 0x40FFF0u;
constexpr std::uint32_t kStopTimeFactor = 0x40FFF4u;
}  // namespace sound_addr

// Offsets of the driver control block.
namespace sound_control {
constexpr std::uint32_t kCount = 0;
constexpr std::uint32_t kSendBuffer = 4;     // +4, +8
constexpr std::uint32_t kReceiveBuffer = 12;  // +12, +16
constexpr std::uint32_t kWriteOffset = 20;
constexpr std::uint32_t kBankHeaders = 24;
constexpr std::uint32_t kCurrent = 28;
constexpr std::uint32_t kLastExchange = 32;
constexpr std::uint32_t kInitWord = 36;
constexpr std::uint32_t kLastIssued = 40;
constexpr std::uint32_t kLastDone = 44;
constexpr std::uint32_t kPcmHalf = 48;
constexpr std::uint32_t kClient = 52;
constexpr std::uint32_t kBound = 88;
}  // namespace sound_control

constexpr std::uint32_t kSoundSendBytes = 9216;
constexpr std::uint32_t kSoundReceiveBytes = 1536;
constexpr std::uint32_t kSoundVoices = 48;
constexpr std::uint32_t kSoundRequestBytes = 72;
constexpr std::uint32_t kBankSlots = 32;
constexpr std::uint32_t kStreamChannelCount = 6;
constexpr std::uint32_t kStreamChannelBytes = 148;
constexpr std::uint32_t kStreamFileCount = 21;
constexpr std::uint32_t kMusicQueueEntryCount = 32;
// Frames the start-up waits for an IOP sound service to answer its bind
// before the game carries on without it.
constexpr std::uint32_t kSoundBindFrames = 300;

// Offsets of a stream channel record.
namespace stream_field {
constexpr std::uint32_t kParts = 0;  // +0, +4, +8
constexpr std::uint32_t kReportedPart = 12;
constexpr std::uint32_t kPreviousPart = 16;
constexpr std::uint32_t kVoice = 20;
constexpr std::uint32_t kChannelCount = 24;
constexpr std::uint32_t kSector = 28;
constexpr std::uint32_t kTrackOffset = 32;
constexpr std::uint32_t kSectorsRead = 36;
constexpr std::uint32_t kLength = 40;
constexpr std::uint32_t kPlayed = 44;
constexpr std::uint32_t kPartSize = 48;
constexpr std::uint32_t kState = 52;
constexpr std::uint32_t kFlags = 56;
constexpr std::uint32_t kPitch = 60;
constexpr std::uint32_t kTicket = 64;
constexpr std::uint32_t kTrack = 68;
constexpr std::uint32_t kEntry = 72;
constexpr std::uint32_t kSuccessor = 76;
constexpr std::uint32_t kLoading = 80;
constexpr std::uint32_t kChained = 84;
constexpr std::uint32_t kPaused = 88;
constexpr std::uint32_t kTrackLeft = 92;
constexpr std::uint32_t kTrackRight = 96;
constexpr std::uint32_t kFadeMode = 100;  // 16-bit
constexpr std::uint32_t kSavedFadeMode = 102;
constexpr std::uint32_t kFadeTime = 104;  // float
constexpr std::uint32_t kTargetLeft = 108;
constexpr std::uint32_t kTargetRight = 112;
constexpr std::uint32_t kSavedLeft = 116;
constexpr std::uint32_t kSavedRight = 120;
constexpr std::uint32_t kLevelLeft = 124;
constexpr std::uint32_t kLevelRight = 128;
constexpr std::uint32_t kUserLeft = 132;
constexpr std::uint32_t kUserRight = 136;
constexpr std::uint32_t kOutputLeft = 140;
constexpr std::uint32_t kOutputRight = 144;
}  // namespace stream_field

constexpr std::uint32_t StreamChannelAddress(std::uint32_t channel) {
  return sound_addr::kStreamChannels + kStreamChannelBytes * channel;
}

// --- Driver client ---------------------------------------------------------------------

std::int32_t InitSoundDriver();
std::int32_t StartSoundDriver(std::uint32_t control, std::uint32_t sends, std::uint32_t receives, std::uint32_t value,
                              std::uint32_t init_word);
std::int32_t UpdateSoundDriver();
std::int32_t ExchangeSoundCommands();
std::uint32_t GetSoundSendBuffer();
std::int32_t QueueSoundRequest(std::uint32_t command);
std::int32_t QueueSoundCommand12(std::uint32_t command);
std::int32_t QueueSoundCommand16(std::uint32_t command);
std::int32_t QueueSpuTransfer(std::uint32_t iop_address, std::uint32_t spu_address, std::uint32_t size);
void SetSoundOutputMode(std::int32_t mode);
void MakeMasterVolumeCommand(std::int32_t core, std::int32_t left, std::int32_t right, std::uint32_t destination);
void SetMasterVolumeLevels(std::int32_t core, std::int32_t left, std::int32_t right);
void SetPcmInputVolume(std::int32_t core, std::int32_t left, std::int32_t right);
void SetReverbMode(std::int32_t core, std::int32_t mode);
void SetReverbDepth(std::int32_t core, std::int32_t left, std::int32_t right);
void ClearReverbDepths();
void InitReverb();
std::uint32_t GetPcmInputHalf();
std::uint32_t GetSoundOutputMode();
void SetSoundDriverInitWord(std::uint32_t word);
void LoadVolumeCurve(std::uint32_t address);
// The volume curve value of a level 0..255.
std::int32_t VolumeCurveValue(std::int32_t level);

// --- Sound-effect voices and requests ----------------------------------------------------

// One layer of a sound start (StartSePanned, StartSe). A sound's layer comes
// from the bank header on the disc, so a chain can come back to a sound of its
// own and would start layers without end (until the guest stack runs out).
// One layer per voice is all a chain can sound: a layer deeper than that is
// not started (logged once).
class LayerStart {
 public:
  LayerStart(std::int32_t bank, std::int32_t sound);
  ~LayerStart();
  LayerStart(const LayerStart&) = delete;
  LayerStart& operator=(const LayerStart&) = delete;
  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
};
std::int32_t PlaySoundEffect(std::int32_t bank, std::int32_t index);
std::int32_t StartSeCentered(std::int32_t bank, std::int32_t index, std::uint32_t request);
std::int32_t StartSePanned(std::int32_t bank, std::int32_t index, std::int32_t volume, std::int32_t pan,
                           std::uint32_t request, std::uint32_t group);
std::int32_t StartSoundRequest(std::uint32_t request);
std::int32_t LookupSound(std::int32_t bank, std::int32_t index, std::uint32_t destination);
std::int32_t AllocateVoice(std::uint32_t parameters);
std::int32_t KeyOnRequest(std::uint32_t request);
std::int32_t PrepareSoundRequest(std::uint32_t type, std::uint32_t request);
std::int32_t UpdateSoundRequest(std::uint32_t request);
std::int32_t RestartSoundRequest(std::uint32_t request);
std::int32_t StopSoundRequest(std::uint32_t request);
std::int32_t KeyOffRequest(std::uint32_t request);
std::int32_t KeyOffVoiceMasks(std::uint32_t low_mask, std::uint32_t high_mask);
void StopAllSoundEffects();
void StoreVoiceRequest(std::uint32_t request);
std::int32_t FindVoiceRequest(std::uint32_t id, std::uint32_t destination);
std::int32_t SetRequestVolume(std::int32_t left, std::int32_t right, std::uint32_t request);
std::int32_t SetVoiceVolume(std::int32_t voice, std::int32_t volume, std::int32_t left_level,
                            std::int32_t right_level);
std::uint32_t NextSoundRandom();
// Random pitch offset applied to the key and fine of the parameters (request + 24).
void func_0021AB30(std::uint32_t parameters);
std::int32_t RandomVolumeOffset(std::uint32_t parameters);
std::int32_t ApplyVolumeCurve(std::uint32_t curve, std::int32_t level, std::int32_t volume);
void PanVolumes(std::int32_t volume, std::int32_t pan, std::uint32_t request);
std::uint32_t AddToNote(std::uint32_t note, std::int32_t delta);
std::int32_t ClampVolumeAdd(std::int32_t level, std::int32_t delta);
std::uint32_t VolumeSignBits(std::int32_t left, std::int32_t right);
void SetCategoryVolume(float value, std::uint32_t category);
float GetCategoryVolume(std::uint32_t category);
void SetVolumeGroup(float level, std::uint32_t group);
void InitSoundVolumes();
// The bearing of point a seen from point b facing by the angles (x, y, z).
float SourceBearing(std::uint32_t a, std::uint32_t b, std::uint32_t angles);
// The two pan factors of a bearing, written as floats to out1 and out2.
void BearingToPan(float x, std::uint32_t out1, std::uint32_t out2);
void ResetSoundEvents();
void StopSoundEvents();
void ClearPlayerSoundLists();
void ResetPlayerEmitterBlocks();

// --- Banks and sample loading ------------------------------------------------------------

std::int32_t RegisterBank(std::uint32_t slot, std::uint32_t header, std::uint32_t address);
std::int32_t RegisterBankAt(std::int32_t slot, std::uint32_t header);
std::int32_t UnregisterBanksFrom(std::uint32_t slot);
std::uint32_t GetBankEnd(std::uint32_t slot);
std::uint32_t GetBankCount();
std::uint32_t GetBankId(std::uint32_t slot);
std::int32_t LoadSoundBanks(std::uint32_t archive_file, std::uint32_t buffer);
void ResetBankSampleLoader();
// 1 when done, 0 while loading, -1 when the bank has no slot or its samples
// would not fit in sound RAM (nothing is transferred).
std::int32_t LoadBankSamples(std::uint32_t bank_id, std::uint32_t toc_entry);
std::uint32_t GetSoundBankListBuffer();
std::uint32_t GetSoundSetupBuffer();

// --- Streams and music -------------------------------------------------------------------

std::int32_t PlayStreamTrack(std::int32_t channel, std::uint32_t stream_file, std::uint32_t track);
std::int32_t PlayMusic(std::int32_t channel, std::uint32_t entry);
std::int32_t StopStreams(std::uint32_t mask);
void StopAllStreams(float seconds);
void ClearMusicQueue();
// A channel outside 0-5 is left alone.
std::int32_t SetStreamFade(float seconds, std::int32_t channel, std::int32_t left, std::int32_t right,
                           std::int32_t mode);
void StepStreamFade(std::uint32_t channel);
void PauseStream(std::uint32_t channel, std::uint32_t paused);
void SetStreamUserLevels(std::uint32_t channel, std::int32_t left, std::int32_t right);
void GetStreamLevels(std::uint32_t channel, std::uint32_t left_address, std::uint32_t right_address);
std::uint32_t GetStreamTrackLength(std::uint32_t stream_file, std::uint32_t track);
void InitStreams();
std::int32_t InitStreamClient(std::uint32_t send_base, std::uint32_t receive_base, std::uint32_t voice_list);
void ResetMusicQueue();
void SetStreamFileSector(std::uint32_t stream_file, std::uint32_t sector);
std::uint32_t GetStreamFileLocation(std::uint32_t stream_file);
std::uint32_t GetStreamHeaderAddress();
void BuildStreamFileTable();
void UpdateStreams();
std::int32_t StartStreamChannel(std::uint32_t channel, std::uint32_t stream_file, std::uint32_t track,
                                std::int32_t entry);
std::uint32_t BeginStreamLoad(std::uint32_t channel, std::uint32_t stream_file, std::uint32_t track);
void UpdateStreamChannels();
std::int32_t QueueStreamCommand(std::uint32_t channel, std::uint32_t command);
void SendStreamCommands();

// --- Requests with explicit levels ------------------------------------------------------

std::int32_t StartSe(std::int32_t bank, std::int32_t sound, std::int32_t left, std::int32_t right,
                     std::uint32_t request, std::uint32_t group);
std::int32_t ChangeSeLevels(std::int32_t left, std::int32_t right, std::uint32_t request);
std::int32_t ChangeSePitch(std::int32_t note, std::int32_t fine, std::uint32_t request);
void ShiftSePitch(std::uint32_t request, std::int32_t steps, std::int32_t from_current);
std::int32_t PlaySe(std::int32_t bank, std::int32_t sound, std::int32_t left, std::int32_t right);
std::int32_t PlaySoundEffectOn(std::int32_t bank, std::int32_t sound, std::uint32_t request);
void PlayListedSound(std::uint32_t index);

// The guest's bind of an IOP service client, tried once per frame until the
// service answers (the client record's word +36 becomes non-zero) or the
// frames run out; false then, with one log line naming the service.
bool BindSoundServiceClient(std::uint32_t client, std::uint32_t server_id, const char* service);
// Guest-to-guest copy through a host buffer.
void CopyGuestBytes(std::uint32_t destination, std::uint32_t source, std::uint32_t size);

}  // namespace tavo::game
