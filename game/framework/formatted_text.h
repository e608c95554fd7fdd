// A menu text formatted through one of the game's format strings into a
// guest buffer (a page's guest stack frame), cut to the buffer: a format or
// a text argument from the disc that runs longer must not write past the
// frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "guest_libc.h"
#include "guest_memory.h"

namespace tavo::game {

// Writes the formatted text with its terminator into `buffer` of `size`
// bytes (at least 1); returns the buffer.
inline std::uint32_t FormatGuestText(std::uint32_t buffer, std::uint32_t size, std::uint32_t format,
                                     std::initializer_list<std::uint64_t> words) {
  std::string text = sce::FormatGuestPrintf(format, words.begin(), static_cast<std::uint32_t>(words.size()));
  if (text.size() >= size) text.resize(size - 1);
  guest::GuestMemory::Instance().Write(buffer, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  return buffer;
}

}  // namespace tavo::game
