// A movie's bitstream comes from the disc: the input is one, handed to the
// MPEG library replacement in guest memory as the game's movie player hands
// it, part by part, asking for pictures until each part runs out. The first
// two bytes choose the macroblock limit and the part size; bit 0 of the third
// asks for the renderer's full-frame copy. Besides not crashing: a picture
// gives at most `limit` macroblocks and no more than its size holds, the
// context's picture size and count follow the pictures, the stream reads as
// ended whenever the data ran out, and the full-frame copy is exactly the
// picture's width x height in RGBA.
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "gs_frame_state.h"
#include "guest_memory.h"
#include "mpeg.h"
#include "sce_runtime.h"

using namespace tavo;

namespace {

constexpr std::uint32_t kCtx = 0x100000;
constexpr std::uint32_t kWork = 0x100100;
constexpr std::uint32_t kWorkSize = 0x100000;
constexpr std::uint32_t kStream = 0x400000;
constexpr std::uint32_t kMaxStream = 0x40000;
constexpr std::uint32_t kOut = 0x800000;
// Pictures of garbage headers can claim up to 4096 x 4096 pixels; at most
// this many pictures are asked for per part, so one input stays quick.
constexpr int kMaxPicturesPerPart = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size - 3 > kMaxStream) return 0;
  const int limit = 1 + data[0] * 8;  // up to 2041 macroblocks
  const std::uint32_t part_bytes = 64u + 256u * data[1];
  const bool want_copy = (data[2] & 1u) != 0;
  data += 3;
  size -= 3;
  auto& memory = guest::GuestMemory::Instance();
  auto& runtime = sce::SceRuntime::Instance();
  runtime.movie_frame_copy = want_copy ? 1 : 0;
  sce::MovieFrame& copy = sce::GsFrameState::Instance().movie;
  copy = sce::MovieFrame{};

  Check(sce::sceMpegCreate(kCtx, kWork, kWorkSize) == kCtx);
  Check(sce::IsMpegStreamEnded(kCtx) == 0);
  if (size > 0) memory.Write(kStream, data, static_cast<std::uint32_t>(size));
  std::uint32_t pictures = 0;
  for (std::uint32_t at = 0; at < size || at == 0; at += part_bytes) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(part_bytes, size - at));
    sce::SetMpegData(kCtx, kStream + at, static_cast<std::int32_t>(n));
    for (int i = 0; i < kMaxPicturesPerPart; ++i) {
      const std::uint64_t serial = copy.serial;
      const std::int32_t count = sce::GetMpegPicture(kCtx, kOut, limit);
      if (count < 0) {
        Check(sce::IsMpegStreamEnded(kCtx) == 1);
        break;
      }
      Check(count <= limit);
      const std::uint32_t width = guest::LoadU32(kCtx + 0), height = guest::LoadU32(kCtx + 4);
      if (count > 0 || guest::LoadU32(kCtx + 8) != pictures) {
        ++pictures;
        Check(guest::LoadU32(kCtx + 8) == pictures);
        Check(width > 0 && width <= 4096 && height > 0 && height <= 4096);
        Check(static_cast<std::uint32_t>(count) <= ((width + 15) / 16) * ((height + 15) / 16));
        if (want_copy) {
          Check(copy.serial == serial + 1 && copy.guest_address == kOut);
          Check(copy.width == width && copy.height == height);
          Check(copy.rgba.size() == std::size_t{width} * height * 4);
        }
      }
      if (count == 0) break;  // the end of the sequence
    }
    if (size == 0) break;
  }
  sce::ResetMpegContext(kCtx);
  Check(sce::IsMpegStreamEnded(kCtx) == 0 && guest::LoadU32(kCtx + 8) == 0);
  return 0;
}
