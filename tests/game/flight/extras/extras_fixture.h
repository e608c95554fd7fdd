// The fixture of the timed trial, snapshot and unit visual tests: the unit
// test fixture (guest memory, contexts, mission blocks, work area, model
// table and set) with units added by hand, a call recorder that also sees the
// scene and step requests, and the player's aircraft records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight_scenario.h"
#include "translated_registry.h"

namespace tavo::game::test_flight_extras {

using test::CallRecorder;
using Args = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

class ExtrasTest : public test::FlightScenario {
 protected:
  static constexpr std::uint32_t kUnits = 0x800000, kAircraftBlocks = 0x880000, kUnitHeader = 0x30F000;

  void SetUp() override {
    FlightScenario::SetUp();
    recorder_ = &calls;
    guest::SetSceneRequestObserver(&ObserveRequest);
  }
  void TearDown() override {
    guest::SetSceneRequestObserver(nullptr);
    recorder_ = nullptr;
    FlightScenario::TearDown();
  }

  // Unit n of `kind` with its aircraft block (1024 bytes apart); the table
  // header counts it.
  static std::uint32_t AddUnit(std::uint32_t n, std::uint8_t kind, std::uint32_t flags_b = 0) {
    const std::uint32_t unit = kUnits + 160 * n;
    WriteU32(0x2A1F70 + 4 * n, unit);
    WriteU8(unit + 84, kind);
    WriteU32(unit + 76, flags_b);
    WriteU32(unit + 68, AircraftOf(n));
    WriteU32(0x410640, kUnitHeader);
    WriteU8(kUnitHeader + 136, 255);
    if (ReadU32(kUnitHeader) <= n) WriteU32(kUnitHeader, n + 1);
    return unit;
  }
  static std::uint32_t AircraftOf(std::uint32_t n) { return kAircraftBlocks + 1024 * n; }

  // The step requests as recorded calls: RequestSceneStep(step) and
  // RequestScene(scene), in order with the stand-in calls.
  Args StepRequests() const {
    Args out;
    for (const auto& c : calls.CallsOf("RequestSceneStep")) out.push_back(c.args[0]);
    return out;
  }

  CallRecorder calls;

 private:
  static std::int64_t ObserveRequest(std::uint8_t kind, std::uint16_t a, std::uint16_t, std::uint32_t) {
    if (recorder_) recorder_->Insert({kind == 1 ? "RequestSceneStep" : "RequestScene", {a}});
    return 0;
  }
  static inline CallRecorder* recorder_ = nullptr;
};

}  // namespace tavo::game::test_flight_extras
