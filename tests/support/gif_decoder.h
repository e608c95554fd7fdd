// Turns a GIF byte list back into readable records, for assertions on what
// a builder or a translated function produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

struct GifRecord {
  enum Kind { kTag, kPacked, kRegister, kImage, kTruncated };
  Kind kind = kTag;
  std::size_t offset = 0;  // byte position in the list
  // kTag
  uint32_t nloop = 0, flg = 0, nreg = 0, prim = 0;
  bool eop = false, pre = false;
  uint64_t regs = 0;
  // kPacked: a PACKED item other than A+D (descriptor, raw 128 bits)
  uint32_t descriptor = 0;
  uint64_t lo = 0, hi = 0;
  // kRegister: an A+D item or a REGLIST word
  uint32_t reg = 0;
  uint64_t value = 0;
  // kImage
  std::size_t image_bytes = 0;
};

std::vector<GifRecord> DecodeGifList(const uint8_t* data, std::size_t size);
inline std::vector<GifRecord> DecodeGifList(const std::vector<uint8_t>& bytes) {
  return DecodeGifList(bytes.data(), bytes.size());
}

// The register writes (A+D and REGLIST) in order, as (address, value).
std::vector<std::pair<uint32_t, uint64_t>> GifRegisterWrites(const std::vector<GifRecord>& records);

// A GIF list as its tags (each tag's low and register words, put together
// again from the decoded fields) and its register writes, TEXFLUSH values
// set to 0 (any value flushes), for comparing a packet word by word.
struct GifTagsAndWrites {
  std::vector<std::pair<uint64_t, uint64_t>> tags;
  std::vector<std::pair<uint32_t, uint64_t>> writes;
  bool truncated = false;  // the list ended inside a record
};
GifTagsAndWrites DecodeGifTagsAndWrites(const std::vector<uint8_t>& bytes);

// `from` added at the end of `to`: an expected packet put together from its
// parts.
template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

const char* GsRegisterName(uint32_t address);
std::string DescribeGifRecord(const GifRecord& record);

}  // namespace tavo::test
