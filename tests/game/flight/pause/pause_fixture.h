// The flight blocks fixture plus what the event callbacks, step hooks, point
// checks and pause menu read: the pause state, the four point lists, the
// replay ring and the flight overlay, and a way to call a registered
// function by its guest address. Addresses are literal numbers.
#pragma once

#include <cstdint>

#include "../blocks/flight_test_fixture.h"
#include "call_recorder.h"
#include "translated_registry.h"

namespace tavo::test {

class FlightCallbacksFixture : public FlightBlocksFixture {
 protected:
  static constexpr std::uint32_t kPauseState = 0x4C7A00u;
  static constexpr std::uint32_t kNearest = 0x4D0000u, kMessages = 0x4D0100u, kRoute = 0x4D0200u,
                                 kTriggers = 0x4D0300u;
  static constexpr std::uint32_t kRing = 0x4D0400u;
  static constexpr std::uint32_t kOverlay = 0x4D0500u;
  static constexpr std::uint32_t kStream0 = 0x353BF8u;

  void SetUp() override {
    FlightBlocksFixture::SetUp();
    WriteU32(0x410B94, kPauseState);
    WriteU32(0x410B28, kNearest);
    WriteU32(0x410B2C, kMessages);
    WriteU32(0x410B30, kRoute);
    WriteU32(0x410B34, kTriggers);
    WriteU32(0x410AF8, kRing);
    WriteU32(0x410B40, kOverlay);
  }

  // Calls the function registered at a guest address with one argument and
  // gives its result word.
  static std::uint32_t CallGuest(std::uint32_t address, std::uint32_t argument) {
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    args.slot[0] = argument;
    guest::CallTranslatedIndirect(&result, address, &args);
    return static_cast<std::uint32_t>(result.value[0]);
  }

  static float FadeTarget(std::uint32_t player) { return ReadF32(kWorkArea + 5760 + 4 * player); }
  static float FadeTime(std::uint32_t player) { return ReadF32(kWorkArea + 5752 + 4 * player); }
  static std::uint32_t Pending() { return ReadU32(kPauseState + 12); }

  CallRecorder calls;
};

}  // namespace tavo::test
