// The two pad recordings the pad source replays or writes: the program's own
// input log ("TVOI", one record per tick) and the emulator's .p2m2 controller
// recording (version 1). A truncated last record is ignored and a recording
// that announces more frames than it holds is cut to its whole frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pad_state.h"
#include "platform.h"

namespace tavo::platform {

using PadPair = std::pair<PadState, PadState>;  // port 1, port 2

constexpr std::size_t kInputLogRecordBytes = 46;
constexpr std::size_t kP2m2HeaderBytes = 570;
constexpr std::size_t kP2m2FrameBytes = 36;

// Port 1 connected, port 2 not; both with nothing pressed, sticks centred,
// no pressure and no digital-square flag.
void NeutralPads(PadPair& pair);

class InputLog {
 public:
  // Reads a whole log; false when it cannot be opened, is shorter than its
  // 8-byte header or has another magic or version. A short last record is
  // ignored; a later record of the same tick replaces the earlier one.
  bool Load(const std::filesystem::path& path);
  bool Load(std::istream& in);
  // False when the log holds no record; else the last record at or before
  // `tick`, or the neutral pair when all records come later.
  bool StateAt(std::uint64_t tick, PadPair& pair) const;
  std::size_t RecordCount() const { return records_.size(); }

  // Creates or truncates the file and writes the header.
  bool Create(const std::filesystem::path& path);
  // One record, in the file when the call returns; nothing once the file
  // has failed.
  void Append(std::uint64_t tick, const PadPair& pair);
  bool Recording() const { return out_ != nullptr; }
  void Close();

 private:
  std::map<std::uint64_t, PadPair> records_;
  std::unique_ptr<std::FILE, StdioFileCloser> out_;
};

class Pcsx2Recording {
 public:
  // False with a reason in `error` ("cannot open the file", "file shorter
  // than the header", "file version N (only version 1 is supported)").
  bool Load(const std::filesystem::path& path, std::string& error);
  bool Load(std::istream& in, std::string& error);
  bool FrameAt(std::uint64_t index, PadPair& pair) const;
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(frames_.size() / kP2m2FrameBytes); }
  const std::string& GameName() const { return game_name_; }
  bool StartsFromSaveState() const { return from_save_state_; }

 private:
  std::vector<std::uint8_t> frames_;
  std::string game_name_;
  bool from_save_state_ = false;
};

}  // namespace tavo::platform
