// Stand-ins for services of game areas that have not landed yet (see
// stand_ins.h). Every function here is a stand-in and goes when its owner
// lands; each logs once under the key "stand-in:<name>".
#include "framework/stand_ins.h"

#include <string>

#include "session_log.h"

namespace tavo::game {

namespace {

void StandIn(const char* name, const char* owner) {
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
}

constexpr const char* kFrontEnd = "front end";
constexpr const char* kPads = "pad layer";
constexpr const char* kSound = "sound layer";

}  // namespace

// Stand-ins: records, options and movie players stay as the disc left them.
void ResetGameSettings() { StandIn("ResetGameSettings", kFrontEnd); }
void ResetMoviePlayers() { StandIn("ResetMoviePlayers", kFrontEnd); }
void ApplyOptionSettings() { StandIn("ApplyOptionSettings", kFrontEnd); }

// Stand-ins: no pads are bound or read.
std::int32_t PadInit() {
  StandIn("PadInit", kPads);
  return 1;
}
void PadUpdate() { StandIn("PadUpdate", kPads); }

// Stand-ins: the driver counts as started, nothing is queued or sent, and
// bank loads count as done.
std::int32_t InitSoundDriver() {
  StandIn("InitSoundDriver", kSound);
  return 1;
}
void SetSoundDriverInitWord(std::uint32_t) { StandIn("SetSoundDriverInitWord", kSound); }
void ResetSoundEvents() { StandIn("ResetSoundEvents", kSound); }
void ClearPlayerSoundLists() { StandIn("ClearPlayerSoundLists", kSound); }
void InitSoundVolumes() { StandIn("InitSoundVolumes", kSound); }
void InitReverb() { StandIn("InitReverb", kSound); }
std::int32_t UpdateSoundDriver() {
  StandIn("UpdateSoundDriver", kSound);
  return 1;
}
void LoadVolumeCurve(std::uint32_t) { StandIn("LoadVolumeCurve", kSound); }
void SetMasterVolumeLevels(std::int32_t, std::int32_t, std::int32_t) { StandIn("SetMasterVolumeLevels", kSound); }
void SetPcmInputVolume(std::int32_t, std::int32_t, std::int32_t) { StandIn("SetPcmInputVolume", kSound); }
std::uint32_t GetSoundSetupBuffer() {
  StandIn("GetSoundSetupBuffer", kSound);
  return 0x350E00u;
}
std::uint32_t GetSoundBankListBuffer() {
  StandIn("GetSoundBankListBuffer", kSound);
  return 0x34F600u;
}
void ResetBankSampleLoader() { StandIn("ResetBankSampleLoader", kSound); }
std::int32_t LoadSoundBanks(std::uint32_t, std::uint32_t) {
  StandIn("LoadSoundBanks", kSound);
  return 1;
}
std::int32_t LoadBankSamples(std::uint32_t, std::uint32_t) {
  StandIn("LoadBankSamples", kSound);
  return 1;
}
void InitStreams() { StandIn("InitStreams", kSound); }
void ResetMusicQueue() { StandIn("ResetMusicQueue", kSound); }
std::uint32_t GetStreamFileLocation(std::uint32_t) {
  StandIn("GetStreamFileLocation", kSound);
  return 0;
}
void SetStreamFileSector(std::uint32_t, std::uint32_t) { StandIn("SetStreamFileSector", kSound); }
std::uint32_t GetStreamHeaderAddress() {
  StandIn("GetStreamHeaderAddress", kSound);
  return 0x354B40u;
}
void BuildStreamFileTable() { StandIn("BuildStreamFileTable", kSound); }
void UpdateStreams() { StandIn("UpdateStreams", kSound); }

}  // namespace tavo::game
