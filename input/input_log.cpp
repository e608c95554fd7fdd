#include "input_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <streambuf>
#include <system_error>

#include "platform.h"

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

// A recording read through the platform layer, whose open never waits on
// what is not a regular file (a FIFO under the name would otherwise hold the
// program's start-up) and refuses it. The file is read in blocks as the
// stream asks for them.
class RecordingFile : public std::streambuf {
 public:
  explicit RecordingFile(const std::filesystem::path& path) {
    ReadFileResult result = ReadFileResult::kOk;
    std::error_code ec;
    file_ = OpenFileForReading(path, result, ec);
  }
  ~RecordingFile() override { CloseFile(file_); }
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  bool IsOpen() const { return file_ != kNoFile; }

 protected:
  int_type underflow() override {
    std::error_code ec;
    const std::int64_t got = file_ == kNoFile ? 0 : ReadFromFile(file_, block_, sizeof block_, ec);
    if (got <= 0) return traits_type::eof();
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  FileHandle file_ = kNoFile;
  char block_[65536];
};

}  // namespace

void NeutralPads(PadPair& pair) {
  pair.first = PadState{};
  pair.second = PadState{};
  pair.first.connected = 1;
}

bool InputLog::Load(const std::filesystem::path& path) {
  records_.clear();
  RecordingFile file(path);
  if (!file.IsOpen()) return false;
  std::istream in(&file);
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
  // A regular file only: the open never waits on a FIFO under the name.
  out_.reset(OpenStdioFile(path, "wb"));
  if (!out_) return false;
  // No stream buffer: each record goes to the file in one write when it is
  // appended (a run that crashes keeps its last ticks, a running program's
  // log can be read), and a write that fails part-way leaves nothing behind
  // that closing the file would write again after the part that got through.
  std::setvbuf(out_.get(), nullptr, _IONBF, 0);
  const std::uint8_t header[8] = {'T', 'V', 'O', 'I', 1, 0, 0, 0};
  if (std::fwrite(header, 1, sizeof header, out_.get()) != sizeof header) {
    out_.reset();
    return false;
  }
  return true;
}

void InputLog::Append(std::uint64_t tick, const PadPair& pair) {
  if (!out_ || std::ferror(out_.get())) return;
  std::uint8_t record[kInputLogRecordBytes];
  for (int i = 0; i < 8; ++i) record[i] = static_cast<std::uint8_t>(tick >> (8 * i));
  WritePort(pair.first, record + 8);
  WritePort(pair.second, record + 27);
  std::fwrite(record, 1, sizeof record, out_.get());
}

void InputLog::Close() { out_.reset(); }

bool Pcsx2Recording::Load(const std::filesystem::path& path, std::string& error) {
  frames_.clear();
  game_name_.clear();
  from_save_state_ = false;
  RecordingFile file(path);
  if (!file.IsOpen()) {
    error = "cannot open the file";
    return false;
  }
  std::istream in(&file);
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
