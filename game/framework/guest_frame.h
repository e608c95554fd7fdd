// A guest stack frame for the length of a scope: the translated functions'
// small guest buffers (result words, paths, folder names). Popped on every
// way out, including the unwinding of a stopped run.
#pragma once

#include <cstdint>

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

}  // namespace tavo::game
