/*
 * Walks a DMA tag chain in guest memory and passes each word, with its guest address, to a small
 * VIF code machine. The machine expands unpacked data into VU0 data memory, or marks program S as
 * loaded when an upload comes from the expected address. A machine lives for one call, so an
 * unfinished payload is dropped at the end of the chain, while the results stay in the Vu0State.
 * The two codes inside a tag must be fed before the tag's data, since they say how to read it.
 */
#include "vif0.h"

#include <vector>

#include "guest_memory.h"
#include "session_log.h"

namespace tavo::render::gs {

namespace {

// Bounds the walk so that a chain that loops back on itself still ends.
constexpr int kMaxTags = 4096;

// Bit 31 selects the scratchpad, mapped at 0x70000000, and the other addresses wrap within 32 MB.
// The low four bits are dropped to align to a quadword: 0x80001238 becomes 0x70001230.
uint32_t DecodeDmaAddress(uint32_t address) {
  if (address & 0x80000000u) return 0x70000000u | (address & 0x3FF0u);
  return address & 0x01FFFFF0u;
}

uint32_t ReadGuestWord(uint32_t address) {
  uint32_t w = 0;
  guest::GuestMemory::Instance().Read(address, &w, 4);
  return w;
}

// The VIF code machine of one transfer; nothing carries over to the next.
class Vif0Machine {
 public:
  explicit Vif0Machine(Vu0State& vu) : vu_(vu) {}

  // While pending_ is above zero a word is payload for the current kind; otherwise it is decoded
  // as a new code.
  void Feed(uint32_t word, uint32_t address) {
    if (pending_ > 0) {
      --pending_;
      if (kind_ == Kind::kMpg) {
        // Only the address of the first instruction word is kept, with 0 meaning not yet taken.
        // The instruction words themselves are not stored, since FinishMpg identifies the program
        // by where it came from.
        if (mpg_address_ == 0) mpg_address_ = address;
        if (pending_ == 0) FinishMpg();
      } else {
        // Splits the word low byte first, so elements that straddle two words can be read by byte
        // offset.
        for (int b = 0; b < 4; ++b) payload_.push_back(static_cast<uint8_t>(word >> (8 * b)));
        if (pending_ == 0) Unpack();
      }
      return;
    }
    const uint32_t command = (word >> 24) & 0x7F;
    if (command == 0) return;
    const uint32_t num = ((word >> 16) & 0xFF) == 0 ? 256 : (word >> 16) & 0xFF;
    if (command == 0x4A) {
      kind_ = Kind::kMpg;
      // An instruction is 64 bits, so each one takes two words.
      pending_ = num * 2;
      mpg_address_ = 0;
      return;
    }
    if (command >= 0x60) {
      const uint32_t format = (word >> 24) & 0xF;
      uint32_t bytes = 0;
      if (format == 0x9) {
        bytes = 6;
      } else if (format == 0xE) {
        bytes = 4;
      } else {
        LogOnce("vu0-unpack", platform::kLogError, "vu0", "VIF0: unsupported UNPACK format 0x%X", format);
        return;
      }
      kind_ = Kind::kUnpack;
      format_ = format;
      usn_ = (word & (1u << 14)) != 0;
      destination_ = word & 0x3FF;
      num_ = num;
      // Rounds up to whole words: three 6-byte elements are 18 bytes and take 5 words, the last 2
      // bytes being padding.
      pending_ = (num * bytes + 3) / 4;
      payload_.clear();
      return;
    }
    LogOnce("vu0-vifcode", platform::kLogError, "vu0", "VIF0: unsupported VIF code 0x%08X", word);
  }

 private:
  enum class Kind { kMpg, kUnpack };

  void FinishMpg() {
    if (mpg_address_ == kVu0ProgramSAddress) {
      vu_.program_s = true;
    } else {
      LogOnce("vu0-mpg", platform::kLogError, "vu0", "VIF0: MPG from 0x%08X is not program S", mpg_address_);
    }
  }

  // Reads one byte, or a little-endian halfword for size 2. Without the unsigned flag the value is
  // sign-extended, so the byte 0xFF gives -1 instead of 255.
  int32_t Value(std::size_t byte, int size) const {
    if (size == 1) {
      const uint8_t b = payload_[byte];
      return usn_ ? static_cast<int32_t>(b) : static_cast<int32_t>(static_cast<int8_t>(b));
    }
    const uint16_t h = static_cast<uint16_t>(payload_[byte] | (payload_[byte + 1] << 8));
    return usn_ ? static_cast<int32_t>(h) : static_cast<int32_t>(static_cast<int16_t>(h));
  }

  void Unpack() {
    for (uint32_t i = 0; i < num_; ++i) {
      // Elements go to consecutive quadwords and wrap at the end of data memory; the mask needs
      // kVu0DataQuadwords to be a power of two.
      uint32_t* q = &vu_.data[((destination_ + i) & (kVu0DataQuadwords - 1)) * 4];
      if (format_ == 0x9) {
        // Elements are 6 bytes apart but 8 are read, so w is the x of the next element. With two
        // elements the payload is 12 bytes, and the second one, which would need 14, gets w = 0.
        const std::size_t base = 6 * static_cast<std::size_t>(i);
        for (int c = 0; c < 3; ++c) q[c] = static_cast<uint32_t>(Value(base + 2 * c, 2));
        // The w of an element is the halfword that follows it in the payload.
        q[3] = base + 8 <= payload_.size() ? static_cast<uint32_t>(Value(base + 6, 2)) : 0;
      } else {
        for (int c = 0; c < 4; ++c) q[c] = static_cast<uint32_t>(Value(4 * static_cast<std::size_t>(i) + c, 1));
      }
    }
  }

  Vu0State& vu_;
  Kind kind_ = Kind::kMpg;
  uint32_t pending_ = 0;
  uint32_t mpg_address_ = 0;
  uint32_t format_ = 0;
  bool usn_ = false;
  uint32_t destination_ = 0;
  uint32_t num_ = 0;
  std::vector<uint8_t> payload_;
};

}  // namespace

uint32_t RunVif0Dma(Vu0State& vu, uint32_t tag_address) {
  Vif0Machine machine(vu);
  uint32_t address = tag_address;
  for (int tags = 0; tags < kMaxTags; ++tags) {
    const uint32_t decoded = DecodeDmaAddress(address);
    uint32_t tag[4];
    for (uint32_t k = 0; k < 4; ++k) tag[k] = ReadGuestWord(decoded + 4 * k);
    // The upper half of the tag holds two VIF codes, often the UNPACK or MPG whose payload is the
    // data that follows.
    machine.Feed(tag[2], decoded + 8);
    machine.Feed(tag[3], decoded + 12);
    const uint32_t qwc = tag[0] & 0xFFFF;
    const uint32_t id = (tag[0] >> 28) & 7;
    uint32_t data;
    // Ids 0 and 3 point to data elsewhere, while 1 and 7 carry it right behind the tag.
    switch (id) {
      case 0: case 3: data = DecodeDmaAddress(tag[1]); break;
      case 1: case 7: data = decoded + 16; break;
      default:
        LogOnce("vu0-tag", platform::kLogError, "vu0", "VIF0: DMA tag id %u not supported", id);
        return address;
    }
    for (uint32_t k = 0; k < qwc * 4; ++k) {
      const uint32_t word_address = data + 4 * k;
      machine.Feed(ReadGuestWord(word_address), word_address);
    }
    switch (id) {
      case 0: return decoded + 16;
      case 7: return decoded + 16 + qwc * 16;
      // Inline data has to be stepped over: a cnt tag at 0x1000 with 2 quadwords puts the next tag
      // at 0x1030. For ref the next tag follows directly, at plus 16.
      case 1: address = address + 16 + qwc * 16; break;
      default: address = address + 16; break;
    }
  }
  LogOnce("vu0-chain", platform::kLogError, "vu0", "VIF0: DMA chain too long");
  return address;
}

uint32_t RunVif0Dma(uint32_t tag_address) { return RunVif0Dma(GetVu0State(), tag_address); }

}  // namespace tavo::render::gs
