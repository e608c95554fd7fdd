/*
 * Chooses one source of pads for each tick and publishes the pair the game reads. A PCSX2
 * recording goes before an input log, an input log before a pad script, and a script before the
 * live devices. Configure loads the sources and sets the replay flags; Publish then builds both
 * ports, lays script presses over them, and hands the result to `published_`, the guest's extra
 * flags and the input log being recorded. The callback set by InstallPadSource only reads
 * `published_`, so the pads the game sees change with a Publish or a Reset and not in between.
 */
#include "pad_source.h"

#include <cstdint>
#include <cstring>
#include <system_error>

#include "input_devices.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace {

// Button names of a pad script, in the PS2 pad's bit order.
constexpr const char* kButtonNames[16] = {"select", "l3",       "r3",     "start", "up",    "right",
                                          "down",   "left",     "l2",     "r2",    "l1",    "r1",
                                          "triangle", "circle", "cross",  "square"};

// Reads one "tick:button" item; "120:cross" gives tick 120 and mask 0x4000 (bit 14). The name must
// match exactly, with no spaces or capitals. Digits are read up to the first other character, so
// an item that starts with the colon gets tick 0. False means the item is to be skipped.
bool ReadScriptItem(const std::string& item, PadScriptEntry& entry) {
  const std::size_t colon = item.find(':');
  if (colon == std::string::npos) return false;
  const std::string name = item.substr(colon + 1);
  for (int bit = 0; bit < 16; ++bit) {
    if (name == kButtonNames[bit]) {
      // The tick is the decimal number at the item's start; one that does
      // not fit in 64 bits is no tick the run could reach, and would wrap
      // round to an early one: the item is not read.
      entry.tick = 0;
      for (std::size_t i = 0; i < colon && item[i] >= '0' && item[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(item[i] - '0');
        // Tests before multiplying, as the product itself could wrap. With tick
        // 1844674407370955161 a digit 5 still fits (it gives UINT64_MAX), while a 6 is refused.
        if (entry.tick > (UINT64_MAX - digit) / 10) return false;
        entry.tick = entry.tick * 10 + digit;
      }
      entry.button_mask = static_cast<std::uint16_t>(1u << bit);
      return true;
    }
  }
  return false;
}

}  // namespace

// The last item is the one with no comma after it, so the loop ends there and not at the end of
// the text. An empty text or a trailing comma therefore yields an empty item, which is logged as
// unreadable.
std::vector<PadScriptEntry> ParsePadScript(const std::string& text) {
  std::vector<PadScriptEntry> entries;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    PadScriptEntry entry;
    if (ReadScriptItem(item, entry)) {
      entries.push_back(entry);
    } else {
      Log(kLogWarn, "input", "--pad-script: cannot read '%s'", item.c_str());
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entries;
}

PadSource& PadSource::Instance() {
  static PadSource source;
  return source;
}

// Leaves `devices_` set, so the next Publish after a reset takes the live pads again without a new
// SetDevices call.
void PadSource::Reset() {
  script_.clear();
  log_reader_ = InputLog();
  log_writer_.Close();
  p2m2_ = Pcsx2Recording();
  p2m2_offset_ = 0;
  log_replay_ = p2m2_replay_ = ended_logged_ = 0;
  control_scheme_[0] = control_scheme_[1] = 0;
  published_[0] = published_[1] = platform::PadState{};
}

// A replay that fails to load leaves its flag at 0, and the run goes on with the next source in
// order. Both replays may load in one run; Publish then uses the PCSX2 recording.
void PadSource::Configure(const CommandLine& command_line, const Paths& paths) {
  if (!command_line.pad_script.empty()) script_ = ParsePadScript(command_line.pad_script);
  if (!command_line.replay_input.empty()) {
    if (log_reader_.Load(PathFromUtf8(command_line.replay_input))) {
      log_replay_ = 1;
      Log(kLogInfo, "input", "input log %s: %zu ticks (live devices ignored)", command_line.replay_input.c_str(),
          log_reader_.RecordCount());
    } else {
      Log(kLogError, "input", "cannot read the input log %s", command_line.replay_input.c_str());
    }
  }
  if (!command_line.replay_p2m2.empty()) {
    std::string error;
    p2m2_offset_ = command_line.p2m2_offset;
    if (p2m2_.Load(PathFromUtf8(command_line.replay_p2m2), error)) {
      p2m2_replay_ = 1;
      Log(kLogInfo, "input", "PCSX2 recording %s: %u frames, game '%s', offset %d%s",
          command_line.replay_p2m2.c_str(), p2m2_.FrameCount(), p2m2_.GameName().c_str(), p2m2_offset_,
          p2m2_.StartsFromSaveState() ? " (starts from a save state: not supported, input only)" : "");
    } else {
      Log(kLogError, "input", "cannot read the PCSX2 recording %s: %s", command_line.replay_p2m2.c_str(),
          error.c_str());
    }
  }
  // The folder's error code is not looked at, because a missing folder shows up as a failure of
  // Create just after. Recording works with every source, replays included.
  if (command_line.record_input) {
    std::error_code ec;
    std::filesystem::create_directories(paths.root / "inputs", ec);
    if (!log_writer_.Create(paths.root / "inputs" / "input.tvoi")) {
      Log(kLogError, "input", "cannot write the input log");
    }
  }
  // Asked only after the loads above: a script without one readable item, or a replay that failed,
  // still counts as live.
  if (!IsLive()) {
    Log(kLogInfo, "input", "pads from the %s only",
        p2m2_replay_ ? "PCSX2 recording" : (log_replay_ ? "input log" : "pad script"));
  }
}

void PadSource::Publish(std::uint64_t tick) {
  PadPair pads;  // both ports not connected, nothing pressed, sticks centred
  if (p2m2_replay_) {
    // Signed, since the offset may be negative: tick 5 with offset -10 gives frame -5, which lies
    // before the recording and reads as neutral pads.
    const std::int64_t frame = static_cast<std::int64_t>(tick) + p2m2_offset_;
    if (tick == 0 || frame < 0 || !p2m2_.FrameAt(static_cast<std::uint64_t>(frame), pads)) {
      NeutralPads(pads);
      // Only a frame past the recording's data counts as its end; ticks before its first frame do
      // not. The flag keeps the message to one line, since this branch is taken again on each
      // later tick.
      if (tick > 0 && frame >= 0 && !ended_logged_) {
        ended_logged_ = 1;
        Log(kLogInfo, "input", "PCSX2 recording ended at tick %llu (pads neutral from here)",
            static_cast<unsigned long long>(tick));
      }
    }
  } else if (log_replay_) {
    if (!log_reader_.StateAt(tick, pads)) NeutralPads(pads);
  } else if (!script_.empty()) {
    // Tick 0 keeps the unconnected default pair; the script's neutral pads start with tick 1.
    if (tick != 0) NeutralPads(pads);
  } else {
    if (devices_) {
      pads.first = devices_[0];
      pads.second = devices_[1];
    }
    // The swap applies to live pads only. A recorded input log already holds the swapped buttons,
    // as Append runs after this, so swapping on replay would undo it.
    if (control_scheme_[0]) SwapShoulderButtons(pads.first);
    if (control_scheme_[1]) SwapShoulderButtons(pads.second);
  }
  for (const PadScriptEntry& entry : script_) {
    // The first test must come first: the ticks are unsigned, and an entry still ahead would wrap
    // in the subtraction. An entry for tick 100 is held for ticks 100 to 105. Presses go on top of
    // a replay too, on port 0 only, and a cleared bit means pressed, so overlapping entries
    // combine.
    if (entry.tick <= tick && tick - entry.tick < kPadScriptPressTicks) {
      pads.first.connected = 1;
      pads.first.buttons = static_cast<std::uint16_t>(pads.first.buttons & ~entry.button_mask);
    }
  }
  published_[0] = pads.first;
  published_[1] = pads.second;
  std::uint8_t* extra = guest::GetPadExtraFlags();
  extra[0] = published_[0].digital_square;
  extra[1] = published_[1].digital_square;
  // Written last, so the log holds what the game was given, script presses included. The start-up
  // tick 0 is not recorded.
  if (log_writer_.Recording() && tick > 0) log_writer_.Append(tick, pads);
}

// The callback keeps a reference, so `source` must live as long as the callback is installed.
// Publishing tick 0 first also sets the guest's extra flags before the pad library can ask for a
// pad.
void InstallPadSource(PadSource& source) {
  source.Publish(0);
  sce::SceRuntime::Instance().pad_callback = [&source](int port) { return source.Published(port & 1); };
}

}  // namespace tavo::platform
