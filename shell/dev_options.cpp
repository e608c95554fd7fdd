/*
 * Turns development command-line options into hooks, overrides and files under the dumps folder.
 * Some functions act at once, while ArmRamDumpHooks and InstallStepCapture only store callbacks
 * that the guest and SCE runtimes call later, so those callbacks carry their own copy of the
 * paths. The functions here that write a dump or log first create the folder, so none depends on
 * another having run. The allocation log is the one piece of state kept in this file: opening
 * installs an observer that appends lines, and closing removes it. The hash log instead belongs to
 * the caller, who opens it once and then appends to it.
 */
#include "dev_options.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "frame_job_executor.h"
#include "game_runtime.h"
#include "guest_memory.h"
#include "memory_card_folder.h"
#include "platform.h"
#include "renderer.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace {

// Guards g_alloc_log, so a line is never written while the file is being opened, replaced or
// closed.
std::mutex g_alloc_mutex;
std::FILE* g_alloc_log = nullptr;

// Low byte first whatever the host's byte order, as RIFF requires: 0x1234 is stored as 34 12.
void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

void DumpGuestRam(const Paths& paths, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(paths.root / "dumps", ec);
  const std::filesystem::path path = paths.root / "dumps" / name;
  const std::string text = PathToUtf8(path);
  // A regular file only: the open never waits on a FIFO under the name.
  std::unique_ptr<std::FILE, StdioFileCloser> out(OpenStdioFile(path, "wb", &ec));
  // The result of creating the folder is not tested on its own; if the folder is missing, the open
  // fails and is reported here.
  if (!out) {
    Log(kLogError, "loader", "cannot write %s: %s", text.c_str(), ec.message().c_str());
    return;
  }
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  std::fwrite(memory.Ram(), 1, guest::kGuestRamSize, out.get());
  std::fwrite(memory.Scratchpad(), 1, guest::kScratchpadSize, out.get());
  // Closes the file before logging, so that bytes still held in the stdio buffer have been handed
  // over when the message appears.
  out.reset();
  Log(kLogInfo, "loader", "guest RAM dumped to %s (vblank %llu)", text.c_str(),
      static_cast<unsigned long long>(sce::GameRuntime::Instance().VblankCount()));
}

void LogArenaAllocation(std::uint32_t address, std::uint32_t size, std::uint32_t alignment,
                        std::uint64_t caller_offset) {
  std::lock_guard<std::mutex> lock(g_alloc_mutex);
  // The file is null after a close or a failed open; an observer call that arrives then drops its
  // line.
  if (!g_alloc_log) return;
  std::fprintf(g_alloc_log, "%llu %08X %X %X %llX\n",
               static_cast<unsigned long long>(sce::GameRuntime::Instance().VblankCount()), address, size, alignment,
               static_cast<unsigned long long>(caller_offset));
}

bool OpenAllocationLog(const Paths& paths) {
  std::error_code ec;
  std::filesystem::create_directories(paths.root / "dumps", ec);
  std::lock_guard<std::mutex> lock(g_alloc_mutex);
  // Opening again closes the earlier file first, and "wb" then starts allocs.txt afresh.
  if (g_alloc_log) std::fclose(g_alloc_log);
  g_alloc_log = platform::OpenStdioFile(paths.root / "dumps" / "allocs.txt", "wb");
  if (!g_alloc_log) {
    Log(kLogError, "loader", "cannot write the allocation log");
    return false;
  }
  std::fputs("# vblank address size align caller_rva\n", g_alloc_log);
  // Installed only once the file is open and its header written, so the column names come before
  // any allocation line.
  guest::SetAllocationObserver(LogArenaAllocation);
  return true;
}

void CloseAllocationLog() {
  // The observer goes first, to stop new calls. One already under way either finishes its line
  // before the lock is taken here or finds the null file afterwards.
  guest::SetAllocationObserver(nullptr);
  std::lock_guard<std::mutex> lock(g_alloc_mutex);
  if (g_alloc_log) std::fclose(g_alloc_log);
  g_alloc_log = nullptr;
}

void ApplyTextureDecodeOptions(const CommandLine& command_line, render::Renderer& renderer) {
  if (command_line.verify_texture_decode) renderer.SetTextureDecodeMode(2);
  else if (command_line.cpu_texture_decode) renderer.SetTextureDecodeMode(0);
}

void ApplyGameOverrides(const CommandLine& command_line) {
  guest::SetFreezeSimulation(command_line.freeze_sim ? 1 : 0);
  // Mission 0 and a negative id both mean "not given", while id 0 is a real choice: mission 0 with
  // id 0 installs an override, mission 0 with id -1 leaves the guest's own setting alone.
  if (command_line.mission != 0 || command_line.mission_id >= 0) {
    guest::MissionOverride value;
    value.set = 1;
    value.campaign_mission = command_line.mission;
    value.mission_id = command_line.mission_id;
    value.free_mode = command_line.mission_mode ? 1 : 0;
    guest::SetMissionOverride(value);
    Log(kLogInfo, "debug", "--mission: campaign mission %d, mission id %d, %s mode", command_line.mission,
        command_line.mission_id, command_line.mission_mode ? "free" : "campaign");
  }
  guest::SetArenaFillByte(command_line.heap_fill);
}

std::string EntryDumpName(std::uint32_t address, std::int32_t count) {
  char name[64];
  // Address 0x00100008 with count 3 gives ram_00100008_3.bin. A negative count prints as its
  // unsigned value, so -1 becomes 4294967295; even that name is 27 characters and fits the buffer.
  std::snprintf(name, sizeof name, "ram_%08X_%u.bin", address, static_cast<unsigned>(count));
  return name;
}

void ArmRamDumpHooks(const CommandLine& command_line, const Paths& paths) {
  if (command_line.dump_ram_at_first_scenestep) {
    // The hook runs after this function has returned, so it holds a copy of the paths and not a
    // reference.
    guest::SetSceneFrameHook([paths] { DumpGuestRam(paths, "ram_first_scenestep.bin"); });
  }
  if (command_line.dump_ram_at) {
    const std::uint32_t address = *command_line.dump_ram_at;
    const std::int32_t count = command_line.dump_ram_at_count;
    // A count of 0 (or below) counts as the first entry; the name keeps it as given.
    const std::uint32_t armed = count <= 0 ? 1u : static_cast<std::uint32_t>(count);
    const std::string name = EntryDumpName(address, count);
    // Independent of the scene-frame hook: both can be armed in one run, and their different file
    // names keep the dumps apart.
    guest::ArmEntryCountHook(address, armed, [paths, name] { DumpGuestRam(paths, name); });
  }
}

void InstallStepCapture(const CommandLine& command_line, const Paths& paths) {
  if (!command_line.dump_dma_at) return;
  sce::SceRuntime& runtime = sce::SceRuntime::Instance();
  // The option is tested for presence and not for its value, so vblank 0 can be requested too.
  runtime.step_capture_vblank = *command_line.dump_dma_at;
  runtime.step_capture_callback = [paths](std::uint64_t vblank, const std::vector<std::uint32_t>& pairs,
                                          const std::vector<std::uint8_t>& gif) {
    WriteStepCapture(paths, vblank, pairs, gif);
  };
}

bool ChooseDevelopmentMemoryCard(const CommandLine& command_line, std::unique_ptr<sce::MemoryCardFolder>& card) {
  if (command_line.no_memcard) {
    // True means that the choice is made, not that a card exists: here the caller gets a null
    // card. This option also wins over a folder given with it.
    card.reset();
    Log(kLogInfo, "saves", "memory card: none (--no-memcard)");
    return true;
  }
  // The caller's card pointer is left untouched on this path.
  if (command_line.memcard.empty()) return false;
  card = sce::MakeMemoryCardFolder(PathFromUtf8(command_line.memcard), false);
  Log(kLogInfo, "saves", "memory card: %s (%s)", command_line.memcard.c_str(),
      !card->present() ? "no card" : (card->formatted() ? "formatted" : "unformatted"));
  return true;
}

bool OpenHashLog(const CommandLine& command_line, const Paths& paths, HashLog& log) {
  // False covers both "not asked for" and "could not open"; only the second is logged.
  if (!command_line.hash_log) return false;
  std::error_code ec;
  std::filesystem::create_directories(paths.root / "dumps", ec);
  if (!log.Open(paths.root / "dumps" / "hashes.tvoh", guest::kGuestRamSize)) {
    Log(kLogError, "loader", "cannot write the RAM hash log");
    return false;
  }
  return true;
}

void AppendHashLog(HashLog& log, std::uint64_t vblank_count) {
  // Does nothing without an open log, so the caller can call it after each tick whether or not the
  // option was given.
  if (!log.IsOpen()) return;
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  log.Append(vblank_count, memory.Ram(), guest::kGuestRamSize, memory.Scratchpad(), guest::kScratchpadSize);
}

std::vector<std::uint8_t> BuildWaveFile(const std::uint8_t* samples, std::size_t bytes) {
  // Clearing the lowest bit drops a trailing half sample: 7 bytes become 6.
  const std::uint32_t n = static_cast<std::uint32_t>(bytes & ~std::size_t{1});
  std::vector<std::uint8_t> out;
  out.reserve(44 + n);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte chunk header, so it is the 44-byte header less 8, plus
  // the samples: 6 sample bytes give 42 in a 50-byte file.
  PutLe32(out, n + 36);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // Length of the format fields that follow: PCM tag 1, 2 channels, the sample rate, bytes per
  // second (48000 x 4), bytes per frame (2 channels x 2 bytes) and bits per sample. They depend on
  // each other, so change them together.
  PutLe32(out, 16);
  PutLe16(out, 1);
  PutLe16(out, 2);
  PutLe32(out, 48000);
  PutLe32(out, 192000);
  PutLe16(out, 4);
  PutLe16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(out, n);
  // With no samples the pointer is never used, and the result is a valid 44-byte file with an
  // empty data chunk.
  if (n) out.insert(out.end(), samples, samples + n);
  return out;
}

bool WriteAudioDump(const Paths& paths, const std::uint8_t* samples, std::size_t bytes) {
  std::error_code ec;
  std::filesystem::create_directories(paths.root / "dumps", ec);
  const std::vector<std::uint8_t> file = BuildWaveFile(samples, bytes);
  // A regular file only: the open never waits on a FIFO under the name.
  return WriteFileContents(paths.root / "dumps" / "audio.wav", file.data(), file.size(), ec);
}

bool IsValidationRunForSettings(const CommandLine& command_line) {
  return !command_line.pad_script.empty() || !command_line.replay_input.empty() ||
         !command_line.replay_p2m2.empty() || !command_line.memcard.empty() || command_line.no_memcard;
}

// Scripts and replays are not looked at here; they count only through pad_source_live. A live pad
// with a chosen card folder is still a validation run.
bool IsValidationRunForGame(const CommandLine& command_line, bool pad_source_live) {
  return !pad_source_live || !command_line.memcard.empty() || command_line.no_memcard;
}

}  // namespace tavo::platform
