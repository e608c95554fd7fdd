// VIF1 on the game thread: decodes the VIF codes of the VIF1 DMA data, keeps
// the VIF1 registers and the double-buffered VU1 data memory, passes DIRECT
// payloads through to the tick's GIF byte list and, on MSCAL/MSCNT, runs the
// host rewrite of the VU1 program the buffer was filled for. While frame
// interpolation is on, every program start is captured with the memory it
// saw so that the interpolator can run it again on blended matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gs_frame_state.h"
#include "vu1_memory.h"

namespace tavo::render::gs {

// The capture records live with the tick's frame state, which the DMA walker
// hands over before every VIF1 chain.
using sce::Vu1CallCapture;
using sce::Vu1CallRecord;

constexpr uint32_t kVu1MicrocodeSlots = 2048;

class Vif1State {
 public:
  Vif1State();

  // Consumes `count` little-endian words of VIF1 data at `bytes` (maybe
  // unaligned); `guest_address` is that of the first word (0 when the words
  // have none) and advances with them.
  void Feed(const uint8_t* bytes, std::size_t count, uint32_t guest_address);
  // Host-built word arrays (tests, tools): the same stream seen as bytes.
  void Feed(const uint32_t* words, std::size_t count, uint32_t guest_address) {
    Feed(reinterpret_cast<const uint8_t*>(words), count, guest_address);
  }

  GifByteList* gif_output = nullptr;
  Vu1Memory memory;
  uint32_t microcode_map[kVu1MicrocodeSlots];
  uint32_t last_start = 0;
  uint32_t cl = 1;
  uint32_t wl = 1;
  uint32_t mode = 0;
  uint32_t mask = 0;
  uint32_t row[4] = {};
  uint32_t col[4] = {};
  uint32_t base = 0;
  uint32_t offset = 0;
  uint32_t tops = 0;
  uint32_t dbf = 0;
  uint32_t itop = 0;
  uint32_t code = 0;
  uint32_t pending_payload = 0;
  uint32_t pending_direct = 0;
  std::vector<uint32_t> payload;
  uint32_t payload_address = 0;
  Vu1CallCapture* capture = nullptr;
  uint32_t header_data_address = 0;

 private:
  // `payload` points at `words` 32-bit little-endian words (maybe unaligned).
  void ExecuteVif1Code(const uint8_t* payload, std::size_t words);
  void UnpackToVu1(const uint8_t* payload, std::size_t words);
  void StartVu1Program(uint32_t start, bool continuing);
  void AppendDirect(const uint8_t* bytes, std::size_t words);
};

// The process-wide VIF1 state, created on first use and kept for the run.
Vif1State& GetVif1State();
// Feeds the process-wide state.
void FeedVif1(const uint8_t* bytes, std::size_t count, uint32_t guest_address);
// Before every VIF1 chain: points the process-wide state's GIF output at the
// tick's list and its capture at the tick's capture (none while frame
// interpolation is off).
void BeginVif1Chain(GifByteList* gif_list, Vu1CallCapture* capture);

// Installs FeedVif1, BeginVif1Chain and RunVif0Dma in the guest runtime's VIF
// hook table, through which the DMA walker and the EE registers reach them.
// The program calls it once at start-up, before the game thread starts.
void InstallVifHandlers();

}  // namespace tavo::render::gs
