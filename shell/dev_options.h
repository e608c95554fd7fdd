// What the development run options do at start-up and shutdown apart from the
// pad source: RAM dumps at chosen points, the work-arena allocation log, the
// RAM hash log, game-side overrides, the DMA step capture and the audio
// capture file. Release builds refuse these options, so their fields keep
// their defaults there and every function here does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "hash_log.h"
#include "paths.h"

namespace tavo::sce {
class MemoryCardFolder;
}
namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

// Writes guest RAM (32 MiB) then the scratchpad (16 KiB) to root/dumps/name.
void DumpGuestRam(const Paths& paths, const std::string& name);

// The allocation observer of "--log-allocs": one line per work-arena
// allocation into the open allocation log.
void LogArenaAllocation(std::uint32_t address, std::uint32_t size, std::uint32_t alignment,
                        std::uint64_t caller_offset);
// Opens root/dumps/allocs.txt with its header and installs the observer;
// false (logged) when the file cannot be written.
bool OpenAllocationLog(const Paths& paths);
// Clears the observer and closes the file (at shutdown).
void CloseAllocationLog();

// Game-side overrides, in the run's order: freeze, mission override (logged),
// arena fill byte.
void ApplyGameOverrides(const CommandLine& command_line);

// "--verify-texture-decode" decodes textures on the GPU and on the CPU and
// compares them (mode 2); else "--cpu-texture-decode" decodes on the CPU only
// (mode 0); without either the renderer's own choice stands.
void ApplyTextureDecodeOptions(const CommandLine& command_line, render::Renderer& renderer);

// Arms the RAM-dump hooks: at the first scene frame, and at the count-th
// entry of a guest function.
void ArmRamDumpHooks(const CommandLine& command_line, const Paths& paths);

// Installs the DMA step capture of "--dump-dma-at" in the SCE runtime.
void InstallStepCapture(const CommandLine& command_line, const Paths& paths);

// "--no-memcard" (no card) or "--memcard FOLDER" (that folder, not assumed
// formatted), logged; false when neither is given and the run opens its
// normal card.
bool ChooseDevelopmentMemoryCard(const CommandLine& command_line, std::unique_ptr<sce::MemoryCardFolder>& card);

// Opens root/dumps/hashes.tvoh for a 32 MiB RAM when "--hash-log" is given;
// a failure is logged and the run goes on without the log.
bool OpenHashLog(const CommandLine& command_line, const Paths& paths, HashLog& log);
// One record after a completed tick: guest RAM and scratchpad.
void AppendHashLog(HashLog& log, std::uint64_t vblank_count);

// The name of the RAM dump at the count-th entry of a function.
std::string EntryDumpName(std::uint32_t address, std::int32_t count);

// The RIFF/WAVE file of an audio capture (16-bit stereo PCM at 48000 Hz) and
// writing it as root/dumps/audio.wav; `bytes` is rounded down to even.
std::vector<std::uint8_t> BuildWaveFile(const std::uint8_t* samples, std::size_t bytes);
bool WriteAudioDump(const Paths& paths, const std::uint8_t* samples, std::size_t bytes);

// Validation runs (scripted or replayed pads, a chosen or no memory card):
// before the settings are read (`pad_script`, a replay or a card option given)
// and once the pad source is set up (not live, or a card option).
bool IsValidationRunForSettings(const CommandLine& command_line);
bool IsValidationRunForGame(const CommandLine& command_line, bool pad_source_live);

}  // namespace tavo::platform
