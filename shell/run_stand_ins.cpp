#include "run_stand_ins.h"

#include "dma.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::platform {

SpuMixerStandIn& SpuMixerStandIn::Instance() {
  static SpuMixerStandIn mixer;
  return mixer;
}

void GameThreadEntryStandIn() {
  for (;;) sce::EndFrameAndWaitVsync();  // throws GameStop when the run stops
}

void InstallIopServicesStandIn(sce::SceRuntime& runtime) { runtime.rpc_services.clear(); }

void ProcessInterpolatedPacketsStandIn(render::Renderer& renderer, std::vector<std::uint8_t>& stream,
                                       render::MarkList& marks, std::uint64_t generation) {
  (void)renderer, (void)marks, (void)generation;
  LogOnce("frame:interpolated", kLogWarn, "renderer",
          "an interpolated stream of %zu bytes was built but is not drawn (no GS draw back end yet)", stream.size());
}

}  // namespace tavo::platform
