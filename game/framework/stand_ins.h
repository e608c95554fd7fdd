// Stand-ins for the services of game areas that have not landed yet: the
// front-end pages, the pad layer and the sound layer. Each keeps its owner's name and signature, logs once that it
// stands in, and does the least that lets the framework run (fixed buffer
// addresses where the owner's are fixed, "done" where the framework waits).
// Each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Front-end pages.
void ResetGameSettings();
void ResetMoviePlayers();
void ApplyOptionSettings();

// Pad layer.
std::int32_t PadInit();
void PadUpdate();

// Sound layer: driver client, sound events and volumes, banks, streams.
std::int32_t InitSoundDriver();
void SetSoundDriverInitWord(std::uint32_t word);
void ResetSoundEvents();
void ClearPlayerSoundLists();
void InitSoundVolumes();
void InitReverb();
std::int32_t UpdateSoundDriver();
void LoadVolumeCurve(std::uint32_t address);
void SetMasterVolumeLevels(std::int32_t core, std::int32_t left, std::int32_t right);
void SetPcmInputVolume(std::int32_t core, std::int32_t left, std::int32_t right);
std::uint32_t GetSoundSetupBuffer();
std::uint32_t GetSoundBankListBuffer();
void ResetBankSampleLoader();
std::int32_t LoadSoundBanks(std::uint32_t archive_file, std::uint32_t buffer);
std::int32_t LoadBankSamples(std::uint32_t bank_id, std::uint32_t toc_entry);
void InitStreams();
void ResetMusicQueue();
std::uint32_t GetStreamFileLocation(std::uint32_t stream_file);
void SetStreamFileSector(std::uint32_t stream_file, std::uint32_t sector);
std::uint32_t GetStreamHeaderAddress();
void BuildStreamFileTable();
void UpdateStreams();

}  // namespace tavo::game
