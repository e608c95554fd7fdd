#include "input_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tavo::platform {
namespace {

void ReadPort(const std::uint8_t* p, PadState& pad) {
  const std::uint8_t mode = p[0];
  pad.connected = mode & 1;
  pad.digital_square = (mode & 3) == 3 ? 1 : 0;
  pad.buttons = static_cast<std::uint16_t>(p[1] | (p[2] << 8));
  std::memcpy(pad.axes, p + 3, 4);
  std::memcpy(pad.pressure, p + 7, 12);
}

void WritePort(const PadState& pad, std::uint8_t* p) {
  p[0] = pad.connected == 0 ? 0 : (pad.digital_square ? 3 : 1);
  p[1] = static_cast<std::uint8_t>(pad.buttons);
  p[2] = static_cast<std::uint8_t>(pad.buttons >> 8);
  std::memcpy(p + 3, pad.axes, 4);
  std::memcpy(p + 7, pad.pressure, 12);
}

}  // namespace

void NeutralPads(PadPair& pair) {
  pair.first = PadState{};
  pair.second = PadState{};
  pair.first.connected = 1;
}

bool InputLog::Load(const std::filesystem::path& path) {
  records_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  return Load(in);
}

bool InputLog::Load(std::istream& in) {
  records_.clear();
  std::uint8_t header[8];
  if (!in.read(reinterpret_cast<char*>(header), 8)) return false;
  const std::uint32_t version = header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t{header[7]} << 24);
  if (std::memcmp(header, "TVOI", 4) != 0 || version != 1) return false;
  std::uint8_t record[kInputLogRecordBytes];
  // A short last record (a log cut off while it was written) is ignored.
  while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
    std::uint64_t tick = 0;
    for (int i = 7; i >= 0; --i) tick = (tick << 8) | record[i];
    PadPair pair;
    ReadPort(record + 8, pair.first);
    ReadPort(record + 27, pair.second);
    records_[tick] = pair;
  }
  return true;
}

bool InputLog::StateAt(std::uint64_t tick, PadPair& pair) const {
  if (records_.empty()) return false;
  auto it = records_.upper_bound(tick);
  if (it == records_.begin()) {
    NeutralPads(pair);
    return true;
  }
  pair = std::prev(it)->second;
  return true;
}

bool InputLog::Create(const std::filesystem::path& path) {
  Close();
  // No stream buffer: each record goes to the file in one write when it is
  // appended (a run that crashes keeps its last ticks, a running program's
  // log can be read), and a write that fails part-way leaves nothing behind
  // that closing the file would write again after the part that got through.
  out_.rdbuf()->pubsetbuf(nullptr, 0);
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_.is_open()) return false;
  const std::uint8_t header[8] = {'T', 'V', 'O', 'I', 1, 0, 0, 0};
  out_.write(reinterpret_cast<const char*>(header), 8);
  out_.flush();
  if (!out_) {
    out_.close();
    return false;
  }
  return true;
}

void InputLog::Append(std::uint64_t tick, const PadPair& pair) {
  if (!out_.is_open() || !out_) return;
  std::uint8_t record[kInputLogRecordBytes];
  for (int i = 0; i < 8; ++i) record[i] = static_cast<std::uint8_t>(tick >> (8 * i));
  WritePort(pair.first, record + 8);
  WritePort(pair.second, record + 27);
  out_.write(reinterpret_cast<const char*>(record), sizeof record);
}

void InputLog::Close() {
  if (out_.is_open()) out_.close();
  out_.clear();
}

bool Pcsx2Recording::Load(const std::filesystem::path& path, std::string& error) {
  frames_.clear();
  game_name_.clear();
  from_save_state_ = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the file";
    return false;
  }
  return Load(in, error);
}

bool Pcsx2Recording::Load(std::istream& in, std::string& error) {
  frames_.clear();
  game_name_.clear();
  from_save_state_ = false;
  std::uint8_t header[kP2m2HeaderBytes];
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (static_cast<std::size_t>(in.gcount()) < sizeof header) {
    error = "file shorter than the header";
    return false;
  }
  if (header[0] != 1) {
    error = "file version " + std::to_string(header[0]) + " (only version 1 is supported)";
    return false;
  }
  const char* name = reinterpret_cast<const char*>(header + 306);
  game_name_.assign(name, strnlen(name, 255));
  const std::uint32_t total =
      header[561] | (header[562] << 8) | (header[563] << 16) | (std::uint32_t{header[564]} << 24);
  from_save_state_ = header[569] != 0;
  // Frames are read in blocks as long as the file has them, so the header's
  // count never sizes an allocation by itself; a header that announces more
  // frames than the file holds is cut to the whole frames present.
  constexpr std::size_t kBlockFrames = 4096;
  std::uint64_t remaining = total;
  while (remaining > 0 && in) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kBlockFrames));
    const std::size_t old = frames_.size();
    frames_.resize(old + want * kP2m2FrameBytes);
    in.read(reinterpret_cast<char*>(frames_.data() + old), static_cast<std::streamsize>(want * kP2m2FrameBytes));
    const std::size_t got = static_cast<std::size_t>(in.gcount()) / kP2m2FrameBytes;
    frames_.resize(old + got * kP2m2FrameBytes);
    remaining -= got;
    if (got < want) break;
  }
  return true;
}

bool Pcsx2Recording::FrameAt(std::uint64_t index, PadPair& pair) const {
  if (index >= FrameCount()) return false;
  const std::uint8_t* frame = frames_.data() + index * kP2m2FrameBytes;
  PadState* ports[2] = {&pair.first, &pair.second};
  for (int port = 0; port < 2; ++port) {
    const std::uint8_t* p = frame + 18 * port;
    PadState& pad = *ports[port];
    pad = PadState{};
    pad.connected = port == 0 ? 1 : 0;
    pad.buttons = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    std::memcpy(pad.axes, p + 2, 4);
    std::memcpy(pad.pressure, p + 6, 12);
  }
  return true;
}

}  // namespace tavo::platform
