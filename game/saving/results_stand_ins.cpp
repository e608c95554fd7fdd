// Stand-ins for the services the results screen calls in game areas that
// have not landed yet. Each keeps its owner's name and signature, logs once
// under the key "stand-in:<name>" and goes when its owner lands.
#include "saving/results_drawing.h"
#include "session_log.h"

namespace tavo::game {

// Stand-in for the game framework's screen-copy overlay (the current frame
// buffer drawn back over itself as a texture with alpha level x 128): draws
// nothing, so the results map is shown without it.
void DrawScreenCopyOverlay(float, std::uint32_t, std::uint32_t, std::uint32_t) {
  LogOnce("stand-in:DrawScreenCopyOverlay", platform::kLogInfo, "game",
          "DrawScreenCopyOverlay: stand-in until the game framework's overlay lands (draws nothing)");
}

}  // namespace tavo::game
