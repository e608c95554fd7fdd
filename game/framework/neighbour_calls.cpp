/*
 * Keeps one observer slot and sends both reporting functions through it, so logging and forwarding
 * happen in StandInCall alone.
 */
#include "framework/neighbour_calls.h"

#include <string>

#include "session_log.h"

namespace tavo::game {

namespace {

// Game-thread state: stand-ins run on the game thread only.
NeighbourObserver g_observer = nullptr;
void* g_context = nullptr;

}  // namespace

void SetNeighbourObserver(NeighbourObserver observer, void* context) {
  g_observer = observer;
  // Removing the observer drops its context too, so no pointer outlives its use here.
  g_context = observer != nullptr ? context : nullptr;
}

std::uint32_t StandInCall(const char* name, const char* owner, std::initializer_list<std::uint32_t> args) {
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
  if (g_observer == nullptr) return 0;
  return g_observer(g_context, name, args.begin(), args.size());
}

std::uint32_t StandInCallOr(std::uint32_t fallback, const char* name, const char* owner,
                            std::initializer_list<std::uint32_t> args) {
  // Tested before the call because an observer may itself answer 0, which must not turn into the
  // fallback.
  if (g_observer == nullptr) {
    StandInCall(name, owner, args);
    return fallback;
  }
  return StandInCall(name, owner, args);
}

}  // namespace tavo::game
