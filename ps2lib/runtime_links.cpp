/*
 * Forwards each library request to the one runtime object that StandInRuntime creates on first
 * use, so all callers share its card, counters, pads and movie frame.
 */
#include "runtime_links.h"

#include "guest_memory.h"

namespace tavo::sce {

StandInSceRuntime& StandInRuntime() {
  static StandInSceRuntime runtime;
  return runtime;
}

MemoryCardFolder* LinkedMemoryCard() { return StandInRuntime().memory_card; }

std::uint64_t LinkedVblankCount() { return StandInRuntime().vblank_count; }

std::string LinkedReadGuestString(std::uint32_t address, std::uint32_t max_bytes) {
  std::string out;
  for (std::uint32_t i = 0; i < max_bytes; ++i) {
    // Checks every byte's address, so a string running into unmapped memory returns the part
    // before it.
    const std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(address + i, 1);
    if (!p || *p == 0) break;
    out += static_cast<char>(*p);
  }
  return out;
}

bool LinkedPadState(std::int32_t port, std::uint8_t* pad) {
  auto& cb = StandInRuntime().pad_callback;
  return cb ? cb(port, pad) : false;
}

void LinkedSetRumble(std::int32_t port, std::uint16_t value) { StandInRuntime().rumble[port & 1] = value; }

MpegFrameCopy* BeginMovieFrame() {
  return StandInRuntime().movie_frame_copy ? &StandInRuntime().movie_frame : nullptr;
}

void EndMovieFrame(MpegFrameCopy* copy, std::uint32_t output_address) {
  // Null from BeginMovieFrame can be passed straight on; the serial then stays put and signals no
  // new frame.
  if (!copy) return;
  StandInRuntime().movie_serial += 1;
  StandInRuntime().movie_address = output_address;
}

}  // namespace tavo::sce
