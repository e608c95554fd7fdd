// A guest stack frame for the length of a scope: the translated functions'
// small guest buffers (result words, paths, folder names, formatted texts).
// Popped on every way out, including the unwinding of a stopped run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "guest_libc.h"
#include "guest_memory.h"
#include "translated_registry.h"

namespace tavo::game {

class GuestFrame {
 public:
  explicit GuestFrame(std::uint32_t size) { guest::GuestStackPush(&frame_, size); }
  ~GuestFrame() { guest::GuestStackPop(&frame_); }
  GuestFrame(const GuestFrame&) = delete;
  GuestFrame& operator=(const GuestFrame&) = delete;
  std::uint32_t at(std::uint32_t offset) const { return frame_.address + offset; }

 private:
  guest::GuestStackFrame frame_;
};

// Formats through the game's format string (the guest sprintf) into the
// guest buffer of `size` bytes (at least 1), the text cut to fit: a format
// from the disc longer than the buffer would run over what follows it.
inline void FormatIntoGuest(std::uint32_t buffer, std::uint32_t size, std::uint32_t format,
                            const std::uint64_t* words, std::uint32_t count) {
  std::string text = sce::FormatGuestPrintf(format, words, count);
  if (text.size() >= size) text.resize(size - 1);
  guest::GuestMemory::Instance().Write(buffer, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

// A text formatted into a 256-byte buffer on the guest stack for the length
// of one drawing.
class FormattedGuestText {
 public:
  FormattedGuestText(std::uint32_t format, std::initializer_list<std::uint64_t> words) : frame_(kBytes) {
    FormatIntoGuest(frame_.at(0), kBytes, format, words.begin(), static_cast<std::uint32_t>(words.size()));
  }
  std::uint32_t address() const { return frame_.at(0); }

 private:
  static constexpr std::uint32_t kBytes = 256;
  GuestFrame frame_;
};

}  // namespace tavo::game
