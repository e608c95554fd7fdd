// Where each tick's pads come from: the live input devices, or in
// development runs a pad script, a replayed input log or a replayed emulator
// recording; optionally every published tick is also written to an input log.
// The published pair is what the pad library reads through the SCE runtime's
// pad callback during the next tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "input_log.h"
#include "paths.h"

namespace tavo::platform {

struct PadScriptEntry {
  std::uint64_t tick = 0;
  std::uint16_t button_mask = 0;
};

// A press of a pad-script entry lasts this many ticks.
constexpr std::uint64_t kPadScriptPressTicks = 6;

// Reads "tick:button,tick:button,...". Unreadable items are logged and
// skipped; the others are appended in the order given.
std::vector<PadScriptEntry> ParsePadScript(const std::string& text);

class PadSource {
 public:
  static PadSource& Instance();

  // The input devices' two current pad records (port 0, port 1), read for
  // the live pads of every tick; null reads as not connected.
  void SetDevices(const platform::PadState* live_pads) { devices_ = live_pads; }
  // The control scheme of a port (modern controls: shoulder buttons swapped).
  void SetControlScheme(int port, bool modern) { control_scheme_[port & 1] = modern ? 1 : 0; }

  // The set-up steps of a run from the development options: pad script,
  // input-log or recording replay, input recording, and the note when live
  // devices are not used. Files that cannot be read or written are logged.
  void Configure(const CommandLine& command_line, const Paths& paths);
  void SetScript(std::vector<PadScriptEntry> entries) { script_ = std::move(entries); }

  bool IsLive() const { return !log_replay_ && !p2m2_replay_ && script_.empty(); }
  // Builds and publishes both ports for `tick` (0 once at start-up, then the
  // vblank count + 1 of each granted tick).
  void Publish(std::uint64_t tick);
  const platform::PadState& Published(int port) const { return published_[port & 1]; }

  // Back to a fresh source: no script, no replay, no recording, nothing
  // published (a new run in the same process, or a test).
  void Reset();
  void StopRecording() { log_writer_.Close(); }

 private:
  const platform::PadState* devices_ = nullptr;
  std::vector<PadScriptEntry> script_;
  InputLog log_reader_;
  InputLog log_writer_;
  Pcsx2Recording p2m2_;
  std::int32_t p2m2_offset_ = 0;
  std::uint8_t log_replay_ = 0;
  std::uint8_t p2m2_replay_ = 0;
  std::uint8_t ended_logged_ = 0;
  std::uint8_t control_scheme_[2] = {};
  platform::PadState published_[2] = {};
};

// Makes the pad source the one the game reads: publishes tick 0 and installs
// the SCE runtime's pad callback (a copy of the published port & 1).
void InstallPadSource(PadSource& source);

}  // namespace tavo::platform
