// What the library replacements need from the game runtime and the SCE
// runtime: the vblank count, the memory card, the ports' pads and rumble, the
// movie-frame copy and the shared guest string reader. Each is one call here,
// so the libraries do not depend on how the runtime holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "memory_card_folder.h"
#include "mpeg.h"

namespace tavo::sce {

constexpr std::size_t kPadStateBytes = 22;

MemoryCardFolder* LinkedMemoryCard();
std::uint64_t LinkedVblankCount();
// Bytes up to a NUL, an address without memory behind it, or max_bytes.
std::string LinkedReadGuestString(std::uint32_t address, std::uint32_t max_bytes);
// The port's published pad record; false when no pad callback is set.
bool LinkedPadState(std::int32_t port, std::uint8_t* pad);
void LinkedSetRumble(std::int32_t port, std::uint16_t value);
// The movie frame to fill for the next picture, or null when no copy is
// wanted; EndMovieFrame publishes it (serial + 1, guest output address).
MpegFrameCopy* BeginMovieFrame();
void EndMovieFrame(MpegFrameCopy* copy, std::uint32_t output_address);

// Local stand-in for the parts of the SCE runtime and game runtime that are
// not built yet; replaced by the runtime's own objects when they land.
struct StandInSceRuntime {
  MemoryCardFolder* memory_card = nullptr;
  std::uint64_t vblank_count = 0;
  std::function<bool(std::int32_t port, std::uint8_t* pad)> pad_callback;
  std::uint16_t rumble[2] = {0, 0};
  std::uint8_t movie_frame_copy = 0;
  std::uint64_t movie_serial = 0;
  std::uint32_t movie_address = 0;
  MpegFrameCopy movie_frame;
};
StandInSceRuntime& StandInRuntime();

}  // namespace tavo::sce
