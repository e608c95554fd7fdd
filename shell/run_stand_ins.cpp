#include "run_stand_ins.h"

#include "dma.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::platform {

void GameThreadEntryStandIn() {
  for (;;) sce::EndFrameAndWaitVsync();  // throws GameStop when the run stops
}

}  // namespace tavo::platform
