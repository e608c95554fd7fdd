#include "vif_handlers.h"

#include "session_log.h"

namespace tavo::sce {

namespace {

// Stand-ins until the GS library installs the VIF emulation: they log once
// and drop the data.
void StandInBeginVif1Chain(std::vector<std::uint8_t>*, Vu1CallCapture*) {}

void StandInFeedVif1(const std::uint8_t*, std::size_t, std::uint32_t) {
  LogOnce("dma:vif1-stand-in", platform::kLogWarn, "dma", "VIF1 emulation not installed: VIF1 data dropped");
}

std::uint32_t StandInRunVif0Dma(std::uint32_t tag_address) {
  LogOnce("dma:vif0-stand-in", platform::kLogWarn, "dma", "VIF0 emulation not installed: VIF0 transfer dropped");
  return tag_address;
}

VifHandlers g_handlers{StandInBeginVif1Chain, StandInFeedVif1, StandInRunVif0Dma};

}  // namespace

void SetVifHandlers(const VifHandlers& handlers) {
  g_handlers.begin_vif1_chain = handlers.begin_vif1_chain ? handlers.begin_vif1_chain : StandInBeginVif1Chain;
  g_handlers.feed_vif1 = handlers.feed_vif1 ? handlers.feed_vif1 : StandInFeedVif1;
  g_handlers.run_vif0_dma = handlers.run_vif0_dma ? handlers.run_vif0_dma : StandInRunVif0Dma;
}

const VifHandlers& GetVifHandlers() { return g_handlers; }

}  // namespace tavo::sce
