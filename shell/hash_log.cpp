/*
 * Hashes memory in 64-bit words and writes the results as fixed-size binary records. Open writes
 * the header and sizes the two work arrays; Append then fills them and writes a record with one
 * fwrite. Both share the stream, which is null until Open succeeds and again after Close. Integers
 * are stored byte by byte in little-endian order, so the log does not depend on the host.
 */
#include "hash_log.h"

#include <bit>
#include <cstring>

namespace tavo::platform {
namespace {

constexpr std::uint64_t kK = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kP = 0x00000100000001B3ull;
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;

inline std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// A multiply carries bits only upwards, so the shift folds high bits back into the low ones.
inline std::uint64_t Mix(std::uint64_t lane, std::uint64_t w) {
  lane = (lane ^ w) * kP;
  return lane ^ (lane >> 29);
}

inline void PutLe64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutLe32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint64_t HashMemory64(const std::uint8_t* data, std::uint64_t size) {
  std::uint64_t a = 0x9E3779B97F4A7C15ull, b = 0x165667B19E3779F9ull;
  std::uint64_t c = 0x27D4EB2F165667C5ull, d = 0xC2B2AE3D27D4EB4Full;
  std::uint64_t pos = 0;
  // Four independent lanes so the multiplies overlap; the order of the words
  // to lanes (A, D, B, C) is part of the format.
  for (; size - pos >= 32; pos += 32) {
    const std::uint8_t* p = data + pos;
    a = Mix(a, Word(p));
    d = Mix(d, Word(p + 8));
    b = Mix(b, Word(p + 16));
    c = Mix(c, Word(p + 24));
  }
  // Leftover whole words go to lane a. With size 44, one round takes 32 bytes, this loop takes 8,
  // and the last 4 are skipped, though size itself is mixed in below.
  for (; size - pos >= 8; pos += 8) a = Mix(a, Word(data + pos));
  std::uint64_t h = (size ^ a) * kK;
  h = ((h ^ (h >> 31)) ^ d) * kK;
  h = ((h ^ (h >> 31)) ^ b) * kK;
  h = ((h ^ (h >> 31)) ^ c) * kK;
  return h ^ (h >> 31);
}

bool HashLog::Open(const std::filesystem::path& path, std::uint32_t ram_size) {
  Close();
  // A regular file only: the open never waits on a FIFO under the name.
  out_.reset(OpenStdioFile(path, "wb"));
  if (!out_) return false;
  // 32 MiB of RAM gives 512 chunks plus one, 513, and records of 16 + 8 * 513 = 4120 bytes.
  const std::uint32_t count = (ram_size >> 16) + 1;
  std::uint8_t header[kHashLogHeaderBytes];
  std::memcpy(header, "TVOH", 4);
  PutLe32(header + 4, kHashLogVersion);
  PutLe32(header + 8, kHashLogChunkSize);
  PutLe32(header + 12, count);
  if (std::fwrite(header, 1, sizeof header, out_.get()) != sizeof header) {
    out_.reset();
    return false;
  }
  chunks_.assign(count, 0);
  record_.assign(RecordBytes(count), 0);
  return true;
}

void HashLog::Append(std::uint64_t frame, const std::uint8_t* ram, std::uint32_t ram_size, const std::uint8_t* extra,
                     std::uint32_t extra_size) {
  // Also guards the arrays: a successful Open leaves at least one slot, so count - 1 below cannot
  // wrap.
  if (!out_ || std::ferror(out_.get())) return;
  std::uint64_t combined = kFnvOffset;
  const std::size_t count = chunks_.size();
  // The slot count was fixed at Open, so ram_size has to be the value given there.
  for (std::size_t i = 0; i < (ram_size >> 16) && i < count; ++i) {
    chunks_[i] = HashMemory64(ram + i * kHashLogChunkSize, kHashLogChunkSize);
    combined = (combined ^ chunks_[i]) * kP;
  }
  chunks_[count - 1] = HashMemory64(extra, extra_size);
  combined = (combined ^ chunks_[count - 1]) * kP;
  PutLe64(record_.data(), frame);
  PutLe64(record_.data() + 8, combined);
  for (std::size_t i = 0; i < count; ++i) PutLe64(record_.data() + 16 + 8 * i, chunks_[i]);
  std::fwrite(record_.data(), 1, record_.size(), out_.get());
  // Write errors after opening are not reported: the stream stays failed and
  // later appends are skipped.
}

void HashLog::Close() { out_.reset(); }

}  // namespace tavo::platform
