/*
 * Clears the runtime's list of RPC services and hands out one mixer shared by the process.
 */
#include "run_stand_ins.h"

#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::platform {

SpuMixerStandIn& SpuMixerStandIn::Instance() {
  static SpuMixerStandIn mixer;
  return mixer;
}

void InstallIopServicesStandIn(sce::SceRuntime& runtime) { runtime.rpc_services.clear(); }

}  // namespace tavo::platform
