// The VIF0 and VIF1 processing lives in the GS library, which links this one;
// the DMA walker and the EE registers reach it through this small table,
// which the GS library installs at start-up. Until then a stand-in logs once
// and drops the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::sce {

struct Vu1CallCapture;

struct VifHandlers {
  // Before every VIF1 chain: where the VIF1 emulation appends GIF data, and
  // the capture of VU1 program starts (null while frame interpolation is off).
  void (*begin_vif1_chain)(std::vector<std::uint8_t>* gif_list, Vu1CallCapture* capture) = nullptr;
  // VIF1 DMA data in order: `word_count` little-endian 32-bit words at
  // `data`, straight from guest memory and so with no alignment promise (read
  // them with memcpy); `guest_address` is that of the first word.
  void (*feed_vif1)(const std::uint8_t* data, std::size_t word_count, std::uint32_t guest_address) = nullptr;
  // Runs the VIF0 chain at `tag_address`; returns the tag address it stopped at.
  std::uint32_t (*run_vif0_dma)(std::uint32_t tag_address) = nullptr;
};

// Installs the handlers; null members keep the stand-ins.
void SetVifHandlers(const VifHandlers& handlers);
const VifHandlers& GetVifHandlers();

}  // namespace tavo::sce
