#include "aircraft/player/player_update.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "aircraft/player/flight_model.h"
#include "aircraft/player/flight_model_terms.h"
#include "call_recorder.h"
#include "framework/neighbour_calls.h"
#include "flight_scenario.h"
#include "guest_memory.h"
#include "log_lines.h"
#include "played_effects.h"
#include "ps2_float.h"

namespace tavo::game::test_aircraft_player {
namespace player_update_test {
namespace {

using test::CallRecorder;
using Args = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::vector<float> Floats(std::uint32_t address, std::uint32_t count) {
  std::vector<float> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(guest::LoadF32(address + 4 * i));
  return out;
}

// One started vibration pattern: its kind, value and strength, and whether
// it was started again while it ran (flag bit 0).
struct Vibration {
  std::int32_t kind;
  float value, strength;
  bool refreshed;
  bool operator==(const Vibration&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Vibration& v) {
  return os << "{" << v.kind << ", " << v.value << ", " << v.strength << (v.refreshed ? ", again" : "") << "}";
}

class PlayerUpdateTest : public test::FlightScenario {
 protected:
  static constexpr std::uint32_t kUnit = kUnits;  // unit 0
  static constexpr std::uint32_t kA = kAircraft;  // its AircraftState
  static constexpr std::uint32_t kF = kFlightParams;

  void SetUp() override {
    FlightScenario::SetUp();
    sounds_.Prepare(128, 10);
    // Both players' two vibration slots free; every pattern a zeroed step
    // list of its own.
    for (std::uint32_t s = 0; s < 4; ++s) WriteU32(0x4BDFD0 + 28 * s + 4, 0xFFFFFFFFu);
    for (std::uint32_t k = 0; k < 12; ++k) WriteU32(0x3F61A8 + 4 * k, 0x3F7000 + 32 * k);
    AddPlayerAircraft(0, {.position = {14400.0f, -100.0f, 12000.0f}, .type = 3});
    WriteU32(kUnit + 76, 0x11000000);  // active, under control
    // Lift at full, so that no lift vibration starts unless a case asks.
    WriteF32(kA + 732, 1.0f);
    WriteF32(kA + 736, 1.0f);
    WriteF32(kF + 120, 2.0f);
    WriteF32(kF + 140, 1.0f);
    WriteU32(kDefinition + 32, Bits(262144.0f));  // area lines far away
    WriteU32(kDefinition + 28, Bits(-262144.0f));
  }

  // Not under control and falling: the wreck fall keeps the velocity as it
  // is (its gravity constant is 0 here), so the next position is known. Bit
  // 0 stands for the flags the update does not read.
  static void Wreck(std::uint32_t extra = 0) { WriteU32(kUnit + 76, 0x30000001 | extra); }

  static std::vector<Vibration> Vibrations(std::uint32_t player = 0) {
    std::vector<Vibration> out;
    for (std::uint32_t s = 0; s < 2; ++s) {
      const std::uint32_t slot = 0x4BDFD0 + 56 * player + 28 * s;
      if (ReadU32(slot + 4) == 0xFFFFFFFFu) continue;
      out.push_back({static_cast<std::int32_t>(ReadU32(slot)), ReadF32(slot + 20), ReadF32(slot + 24),
                     (ReadU16(slot + 18) & 1) != 0});
    }
    return out;
  }

  // The names of interest in call order.
  std::vector<std::string> Only(const std::set<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& c : calls_.calls()) {
      if (names.count(c.name) != 0) out.push_back(c.name);
    }
    return out;
  }

  CallRecorder calls_;
  test::PlayedEffects sounds_;
};

const std::set<std::string> kSteps = {
    "RequestHudMessage",      "QueueChanceMessage",  "SpawnExplosionByKind",    "LogReplaySpawn52",
    "LogReplayTyped",         "SpawnDefinedEffectMoving", "RunAircraftPartSequence", "Surface",
    "UpdateLandingGear",      "UpdateAircraftCollisions", "SelectSpecialWeapon",     "UpdateLockOn",
    "UpdateWeaponFire",       "Vibration"};

// The real neighbours show in the call order where the next stand-in call
// finds their marks: each vibration started; the surface byte +755 written
// (step 12); the retracted gear's off-runway time cleared (step 13's gear);
// the probe re-seed bit 0x800000 cleared (step 13's collision pass); the
// lock slot count +338 set by the weapon selection; the live count of the
// defined-effect pool +0x30700 of the effect arena the test gives.
constexpr std::uint32_t kEffectArena = 0x1900000;
struct Marks {
  std::size_t vibrations = 0;
  bool surface = false, gear = false, collisions = false, selection = false, defined_effect = false;
};
void ArmMarks(std::uint32_t a) {
  guest::StoreU8(a + 755, 0xEE);
  guest::StoreF32(a + 632, 0.5f);
  guest::StoreU32(a + 392, guest::LoadU32(a + 392) | 0x800000);
  guest::StoreU8(a + 338, 0xEE);
}
void ShowMarks(CallRecorder& calls, Marks& marks, std::uint32_t a) {
  calls.BeforeEach([&calls, &marks, a] {
    std::size_t now = 0;
    for (std::uint32_t s = 0; s < 2; ++s) now += guest::LoadU32(0x4BDFD0 + 28 * s + 4) != 0xFFFFFFFFu;
    for (; marks.vibrations < now; ++marks.vibrations) calls.Insert({"Vibration", {}});
    const auto mark = [&calls](bool& seen, bool now_seen, const char* name) {
      if (!seen && now_seen) calls.Insert({name, {}});
      seen = seen || now_seen;
    };
    mark(marks.surface, guest::LoadU8(a + 755) != 0xEE, "Surface");
    mark(marks.gear, guest::LoadF32(a + 632) != 0.5f, "UpdateLandingGear");
    mark(marks.collisions, (guest::LoadU32(a + 392) & 0x800000) == 0, "UpdateAircraftCollisions");
    mark(marks.selection, guest::LoadU8(a + 338) != 0xEE, "SelectSpecialWeapon");
    mark(marks.defined_effect, guest::LoadU32(kEffectArena + 202504) != 0, "SpawnDefinedEffectMoving");
  });
}

// A versus crash frame: a missile from player 1 hits the wreck of player 0
// as it reaches the ground; the weapon button is pressed.
TEST_F(PlayerUpdateTest, StepsRunInTheirFixedOrderOnACrashFrame) {
  Marks marks;
  ShowMarks(calls_, marks, kA);
  WriteU8(kWork + 5715, 2);
  WriteU8(kContext + 37, 2);
  WriteU8(kUnit + 99, 1);
  WriteU32(kUnit + 80, 0x20000 | 0x800000);
  Wreck(0x200000);
  WriteU32(kA + 728, 1);
  WriteU32(PadRecord(0) + 4, 0x4);
  WriteU8(kA + 347, 3);
  ArmMarks(kA);
  UpdatePlayerAircraft(0);
  StandInCall("End", "test");  // shows the marks of the last steps
  EXPECT_EQ(Only(kSteps),
            (Names{"Vibration", "RequestHudMessage", "Vibration", "SpawnExplosionByKind", "LogReplaySpawn52",
                   "LogReplayTyped", "RequestHudMessage", "LogReplayTyped", "RunAircraftPartSequence", "Surface",
                   "UpdateLandingGear", "UpdateAircraftCollisions", "SelectSpecialWeapon", "UpdateLockOn",
                   "UpdateWeaponFire"}));
  const auto hud = calls_.CallsOf("RequestHudMessage");
  ASSERT_EQ(hud.size(), 2u);
  EXPECT_EQ(hud[0].args, (Args{1, 12, 0})) << "the shooter hears of the hit";
  EXPECT_EQ(hud[1].args, (Args{1, 11, 0})) << "and of the kill";
  for (const char* name : {"RunAircraftPartSequence", "UpdateLockOn", "UpdateWeaponFire"}) {
    EXPECT_EQ(calls_.CallsOf(name)[0].args, (Args{0})) << name;
  }
}

// A normal mission: the destroyed aircraft still in the air leaves its
// smoke, the wreck crosses both area lines, and scene step 12 fires
// without the lock-on.
TEST_F(PlayerUpdateTest, StepsRunInTheirFixedOrderInTheAir) {
  Marks marks;
  ShowMarks(calls_, marks, kA);
  WriteU32(0x4106B4, kEffectArena);
  WriteU16(kMain + 14, 12);
  WriteU32(kUnit + 80, 0x20000);
  Wreck(0x200000);
  WriteU32(kDefinition + 28, Bits(0.0f));     // line z = 16384
  WriteU32(kDefinition + 32, Bits(32768.0f));  // lines at 16384 and -16384
  WriteVector(kUnit + 0, 16380.0f, -500.0f, 16400.0f, 1.0f);
  WriteVector(kUnit + 32, 8.0f, 0.0f, -32.0f, 0.0f);
  WriteF32(kA + 736, 0.5f);
  ArmMarks(kA);
  UpdatePlayerAircraft(0);
  StandInCall("End", "test");  // shows the marks of the last steps
  EXPECT_EQ(Only(kSteps),
            (Names{"Vibration", "SpawnDefinedEffectMoving", "LogReplaySpawn52", "LogReplayTyped",
                   "RunAircraftPartSequence", "Surface", "QueueChanceMessage", "QueueChanceMessage",
                   "UpdateLandingGear", "UpdateAircraftCollisions", "UpdateWeaponFire", "Vibration"}));
  EXPECT_EQ(ReadU32(kState + 32) & 0x2000, 0x2000u) << "a missile hit on a wreck marks the mission";
}

// The hit reactions, each alone: the vibration pattern, the pitch drop
// (through the FPU subtraction), the rates stopped, the sound by view mode
// and the mission's hit mark.
TEST_F(PlayerUpdateTest, EachHitHasItsReaction) {
  // 1.0 - 1.5 x 2^-25: the FPU's alignment drops the low bits the plain
  // subtraction rounds with.
  const float drop = 1.5f * std::ldexp(1.0f, -25);
  ASSERT_NE(guest::FpuSub(1.0f, drop), 1.0f - drop);
  struct Case {
    const char* name;
    std::uint32_t events;
    std::uint32_t constant;  // the pitch drop's constant, 0 none
    std::vector<Vibration> vibrations;
    bool rates_stopped;
  };
  const Case cases[] = {
      {"gun round", 0x10000, 0, {{4, 0, 0, false}}, false},
      {"missile", 0x20000, 0x40DD84, {{5, 0, 0, false}}, true},
      {"guided weapon", 0x40000, 0x40DD88, {{5, 0, 0, false}}, true},
      {"blast", 0x80000, 0x40DD8C, {{5, 0, 0, false}}, true},
      {"object contact", 0x400000, 0, {{6, 0, 0, false}}, false},
      {"ground contact under control", 0x800000, 0, {{6, 0, 0, false}}, false},
      {"this frame's marks only", 0x0000FFFF, 0, {}, false},
  };
  // The pitch and the rates as the controls find them.
  float pitch = 0.0f;
  std::vector<float> rates;
  calls_.OnCall("RunAircraftPartSequence", [&pitch, &rates](const CallRecorder::Call&) {
    pitch = ReadF32(kUnit + 16);
    for (std::uint32_t w = 0; w < 4; ++w) rates.push_back(ReadF32(kA + 4 * w));
    return 0u;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteU32(kUnit + 80, c.events);
    WriteF32(kUnit + 16, 1.0f);
    for (const std::uint32_t k : {0x40DD84u, 0x40DD88u, 0x40DD8Cu}) WriteF32(k, 1000.0f);
    if (c.constant != 0) WriteF32(c.constant, drop);
    for (std::uint32_t w = 0; w < 4; ++w) WriteF32(kA + 4 * w, 0.25f);
    pitch = 0.0f;
    rates.clear();
    calls_.Clear();
    UpdatePlayerAircraft(0);
    EXPECT_EQ(Vibrations(), c.vibrations);
    EXPECT_EQ(pitch, c.constant != 0 ? guest::FpuSub(1.0f, drop) : 1.0f);
    EXPECT_EQ(rates, c.rates_stopped ? std::vector<float>(4, 0.0f) : std::vector<float>(4, 0.25f));
    EXPECT_EQ(ReadU32(kA + 392) & 0x2000000, (c.events & 0xF0000) != 0 ? 0x2000000u : 0u);
    EXPECT_EQ(calls_.Count("SpawnExplosionByKind"), 0u);
  }
}

// A missile and a guided weapon in one frame drop the pitch twice and start
// pattern 5 twice (the second start refreshes the running one); the hit bit
// of the state flags goes again with a frame without hits.
TEST_F(PlayerUpdateTest, TwoHitsInOneFrameAddUp) {
  WriteF32(kUnit + 16, 1.0f);
  WriteF32(0x40DD84, 0.25f);
  WriteF32(0x40DD88, 0.125f);
  WriteU32(kA + 392, 0x30000);
  WriteU32(kUnit + 80, 0x60000);
  float pitch = 0.0f;
  calls_.OnCall("RunAircraftPartSequence", [&](const CallRecorder::Call&) {
    pitch = ReadF32(kUnit + 16);
    return 0u;
  });
  UpdatePlayerAircraft(0);
  EXPECT_EQ(pitch, 0.625f);
  EXPECT_EQ(Vibrations(), (std::vector<Vibration>{{5, 0, 0, true}}));
  EXPECT_EQ(ReadU32(kA + 392) & 0x2000000, 0x2000000u);
  WriteU32(kUnit + 80, 0);
  UpdatePlayerAircraft(0);
  EXPECT_EQ(ReadU32(kA + 392) & 0x2000000, 0u);
  EXPECT_EQ(ReadU32(kA + 392) & 0x30000, 0x30000u);
}

// The gun-round hit's sound follows the view mode; its mission mark needs
// a normal mission, an aircraft out of control and a known shooter. The
// missile hit queues the chance message under control and marks otherwise.
TEST_F(PlayerUpdateTest, HitSoundsAndTheMissionsHitMark) {
  for (std::uint8_t view = 0; view < 4; ++view) {
    SetUp();
    WriteU8(kA + 329, view);
    WriteU32(kUnit + 80, 0x10000);
    UpdatePlayerAircraft(0);
    for (std::uint32_t s = 13; s <= 15; ++s) EXPECT_EQ(sounds_.Count(s), view == s - 13 ? 1u : 0u) << +view;
  }
  struct Case {
    const char* name;
    std::uint32_t events;
    std::uint8_t flight_mode, mission_kind, shooter;
    bool controlled;
    bool mark, chance;
  };
  const Case cases[] = {
      {"gun, wreck, shooter known", 0x10000, 0, 0, 4, false, true, false},
      {"gun, under control", 0x10000, 0, 0, 4, true, false, false},
      {"gun, no shooter", 0x10000, 0, 0, 255, false, false, false},
      {"gun, flight mode 1", 0x10000, 1, 0, 4, false, false, false},
      {"gun, mission kind 3", 0x10000, 0, 3, 4, false, false, false},
      {"missile, under control", 0x20000, 0, 0, 255, true, false, true},
      {"missile, wreck", 0x20000, 0, 0, 255, false, true, false},
      {"missile, flight mode 3", 0x20000, 3, 0, 255, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    calls_.Clear();
    WriteU8(kWork + 5715, c.flight_mode);
    WriteU8(kContext + 41, c.mission_kind);
    WriteU8(kUnit + 99, c.shooter);
    WriteU8(kSpeakers + 131, 0x2C);
    if (!c.controlled) Wreck();
    WriteU32(kUnit + 80, c.events);
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadU32(kState + 32), c.mark ? 0x2000u : 0u) << "the mark alone";
    const auto chance = calls_.CallsOf("QueueChanceMessage");
    ASSERT_EQ(chance.size(), c.chance ? 1u : 0u);
    if (c.chance) { EXPECT_EQ(chance[0].args, (Args{5, 0, 0x2C, 49, 0, 0})); }
    EXPECT_EQ(sounds_.Count(119), c.events == 0x20000 ? 1u : 0u);
  }
}

// The shooter's HUD messages go to a player of a versus flight only: its
// index below the player count (and below the two players there are).
TEST_F(PlayerUpdateTest, ShooterMessagesOnlyToAPlayerInVersus) {
  struct Case {
    std::uint8_t flight_mode, players, shooter;
    bool told;
  };
  const Case cases[] = {{2, 2, 1, true},    {2, 2, 0, true},  {2, 1, 1, false}, {1, 2, 1, false},
                        {2, 2, 255, false}, {2, 5, 3, false}, {2, 3, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << +c.flight_mode << " " << +c.players << " " << +c.shooter);
    for (const std::uint32_t events : {0x20000u, 0x40000u, 0x80000u}) {
      SetUp();
      calls_.Clear();
      WriteU8(kWork + 5715, c.flight_mode);
      WriteU8(kContext + 37, c.players);
      WriteU8(kUnit + 99, c.shooter);
      WriteU32(kUnit + 80, events);
      UpdatePlayerAircraft(0);
      const bool expected = c.told && events != 0x80000;  // a blast names no shooter
      const auto hud = calls_.CallsOf("RequestHudMessage");
      ASSERT_EQ(hud.size(), expected ? 1u : 0u) << events;
      if (expected) { EXPECT_EQ(hud[0].args, (Args{c.shooter, 12, 0})); }
    }
  }
}

// A wreck that reaches the ground: out of the active units, stopped, and the
// explosion of its crash surface with its replay records and sound.
TEST_F(PlayerUpdateTest, TheCrashExplodesByItsSurface) {
  struct Case {
    std::uint32_t surface;
    std::int32_t kind;
    Args typed;  // LogReplayTyped's words, the unit's address left out
  };
  const Case cases[] = {{2, 9, {3, 0, 2, 0}}, {1, 8, {4, 0, 0, 0}}, {3, 10, {4, 0, 0, 0}},
                        {0, 11, {4, 0, 1, 0}}, {7, 11, {4, 0, 1, 0}}};
  // Listed sounds 0 and 1 are sounds 100 and 101 of the flight bank.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    SetUp();
    calls_.Clear();
    Wreck(0x0C000000);
    WriteU32(kUnit + 80, 0x800000);
    WriteU32(kA + 728, c.surface);
    WriteVector(kUnit + 32, 1.0f, 2.0f, 3.0f, 4.0f);
    WriteBytes(0x410D18, {10, 100, 10, 101});
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadU32(kUnit + 76), 0x0C000001u) << "only the active and recorded bits go";
    const bool water = c.surface == 2;
    EXPECT_EQ(ReadU32(0x34E770 + 32 + 96), water ? 2u : 0u) << "the positional sound event of kind 2";
    EXPECT_EQ(sounds_.Count(100), !water && c.kind != 11 ? 1u : 0u);
    EXPECT_EQ(sounds_.Count(101), c.kind == 11 ? 1u : 0u);
    for (std::uint32_t w = 0; w < 4; ++w) EXPECT_EQ(ReadU32(kUnit + 32 + 4 * w), 0u);
    const std::uint32_t v = kUnit + 32;
    ASSERT_EQ(calls_.Count("SpawnExplosionByKind"), 1u);
    EXPECT_EQ(calls_.CallsOf("SpawnExplosionByKind")[0].args,
              (Args{kUnit, v, v, static_cast<std::uint32_t>(c.kind)}));
    EXPECT_EQ(calls_.CallsOf("LogReplaySpawn52")[0].args, (Args{16, 255, static_cast<std::uint32_t>(c.kind), kUnit, v, v}));
    const auto typed = calls_.CallsOf("LogReplayTyped");
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].args, (Args{c.typed[0], c.typed[1], c.typed[2], kUnit, c.typed[3]}));
    EXPECT_EQ(Vibrations(), (std::vector<Vibration>{{6, 0, 0, false}}));
  }
}

// While destroyed, every frame: the crash view's direction from the yaw,
// the smoke until the ground is reached, the unit's third effect handle
// cleared, the death sound's replay record.
TEST_F(PlayerUpdateTest, ADestroyedAircraftSmokesUntilTheGround) {
  for (const bool ground : {false, true}) {
    SCOPED_TRACE(ground);
    SetUp();
    calls_.Clear();
    WriteU32(kUnit + 76, 0x11200000);  // destroyed, still under control: no crash yet
    WriteU32(kUnit + 80, ground ? 0x800000 : 0);
    WriteF32(kUnit + 20, -0.75f);
    WriteU32(kUnit + 132, 7);
    WriteBytes(0x410D18, {10, 100, 10, 101});
    WriteU32(0x4106B4, kEffectArena);
    WriteF32(0x40FE4C, 2.0f);
    WriteVector(kUnit + 32, 1.0f, -2.0f, 3.0f, 0.0f);
    std::vector<float> logged_position;
    calls_.OnCall("LogReplaySpawn52", [&](const CallRecorder::Call& call) {
      logged_position = Floats(call.args.at(3), 4);
      return 0u;
    });
    UpdatePlayerAircraft(0);
    EXPECT_EQ(sounds_.Count(101), 1u) << "listed sound 1";
    EXPECT_EQ(sounds_.Count(100), 0u);
    const std::uint32_t v = kUnit + 32, d = kUnit + 48;
    // The smoke is defined effect 129 (no bursts: the base vector d goes
    // unread) at the unit's position with its velocity scaled by 0x40FE4C,
    // as the replay record names them.
    EXPECT_EQ(ReadU32(kEffectArena + 202504), ground ? 0u : 1u);
    if (!ground) {
      EXPECT_EQ(calls_.CallsOf("LogReplaySpawn52")[0].args, (Args{1, 255, 129, kUnit, v, d}));
      const std::uint32_t item = kEffectArena + 0x30700;
      EXPECT_EQ(ReadU32(item + 40), 129u);
      EXPECT_EQ(Floats(item, 4), logged_position);
      EXPECT_EQ(Floats(item + 16, 4), (std::vector<float>{2.0f, -4.0f, 6.0f, 0.0f}));
    }
    EXPECT_EQ(ReadU32(kUnit + 132), 0xFFFFFFFFu);
    EXPECT_EQ(ReadF32(kWork + 1076), -0.75f) << "the crash view looks along the yaw (no ground in the way)";
    EXPECT_EQ(calls_.CallsOf("LogReplayTyped").back().args, (Args{4, 0, 1, kUnit, 0}));
    EXPECT_EQ(calls_.Count("SpawnExplosionByKind"), 0u);
  }
}

// The shot-down message goes to the shooting player of a versus flight,
// only in a frame of a hit.
TEST_F(PlayerUpdateTest, TheShooterHearsOfTheKill) {
  struct Case {
    std::uint8_t flight_mode, shooter;
    std::uint32_t events;
    bool told;
  };
  const Case cases[] = {{2, 1, 0x80000, true}, {2, 1, 0x400000, false}, {1, 1, 0x80000, false},
                        {2, 2, 0x80000, false}, {2, 0, 0x10000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << +c.flight_mode << " " << +c.shooter << " " << std::hex << c.events);
    SetUp();
    calls_.Clear();
    WriteU8(kWork + 5715, c.flight_mode);
    WriteU8(kContext + 37, 2);
    WriteU8(kUnit + 99, c.shooter);
    WriteU32(kUnit + 76, 0x11200000);
    WriteU32(kUnit + 80, c.events);
    UpdatePlayerAircraft(0);
    std::size_t kills = 0;
    for (const auto& call : calls_.CallsOf("RequestHudMessage")) {
      if (call.args[1] == 11) {
        ++kills;
        EXPECT_EQ(call.args, (Args{c.shooter, 11, 0}));
      }
    }
    EXPECT_EQ(kills, c.told ? 1u : 0u);
  }
}

// The per-frame lock marks are cleared before the controls.
TEST_F(PlayerUpdateTest, LockMarksAreClearedEveryFrame) {
  WriteU8(kA + 752, 3);
  WriteU8(kA + 753, 4);
  WriteU8(kA + 754, 5);
  Args marks;
  calls_.OnCall("RunAircraftPartSequence", [&](const CallRecorder::Call&) {
    marks = {ReadU8(kA + 752), ReadU8(kA + 753), ReadU8(kA + 754)};
    return 0u;
  });
  UpdatePlayerAircraft(0);
  EXPECT_EQ(marks, (Args{255, 255, 255}));
}

// The motion model of step 11 is one of four, chosen from the control bit,
// the wheels' ground contact of the last frame, the carrier mission flag
// and the scene step. Each case checks that the state after the step is
// what the chosen function alone makes of the state before it, and not
// what any of the other three makes.
TEST_F(PlayerUpdateTest, TheMotionModelFitsTheAircraftsState) {
  using Model = void (*)(std::uint32_t);
  const std::pair<const char*, Model> models[] = {{"RunFlightModel", RunFlightModel},
                                                  {"UpdateGroundRoll", UpdateGroundRoll},
                                                  {"UpdateLaunchRoll", UpdateLaunchRoll},
                                                  {"UpdateWreckFall", UpdateWreckFall}};
  struct Case {
    std::uint32_t unit_flags, state_flags, mission_flags;
    std::uint16_t step;
    const char* model;
  };
  const Case cases[] = {
      {0x31000000, 0x00000000, 0, 11, "RunFlightModel"},
      {0x31000000, 0x40000000, 0, 11, "RunFlightModel"},  // one wheel down is still flying
      {0x31000000, 0x20000000, 0, 11, "UpdateGroundRoll"},
      {0x31000000, 0x20000000, 0x2000000, 26, "UpdateLaunchRoll"},
      {0x31000000, 0x20000000, 0x2000000, 27, "UpdateLaunchRoll"},
      {0x31000000, 0x20000000, 0x2000000, 25, "UpdateGroundRoll"},
      {0x31000000, 0x20000000, 0, 26, "UpdateGroundRoll"},
      {0x31000000, 0x20000000, 0x1, 27, "UpdateGroundRoll"},  // another mission flag
      {0x30000000, 0x20000000, 0x2000000, 26, "UpdateWreckFall"},
      {0x30000000, 0x00000000, 0, 11, "UpdateWreckFall"},
  };
  // What the models change: the unit, its aircraft state (but the surface
  // byte, which step 12 writes), the vibration slots and the special start
  // word.
  const auto take = [] {
    std::vector<std::uint8_t> s = ReadBytes(kUnit, 160);
    WriteU8(kA + 755, 0);
    for (const auto& [at, size] : {std::pair{kA, 1216u}, {0x4BDFD0u, 112u}, {0x410664u, 4u}}) {
      const auto b = ReadBytes(at, size);
      s.insert(s.end(), b.begin(), b.end());
    }
    return s;
  };
  const auto restore = [](const std::vector<std::uint8_t>& s) {
    std::size_t i = 0;
    for (const auto& [at, size] : {std::pair{kUnit, 160u}, {kA, 1216u}, {0x4BDFD0u, 112u}, {0x410664u, 4u}}) {
      WriteBytes(at, std::vector<std::uint8_t>(s.begin() + i, s.begin() + i + size));
      i += size;
    }
  };
  // The state as step 11 finds it and leaves it.
  std::vector<std::uint8_t> before, after;
  calls_.OnCall("RunAircraftPartSequence", [&](const CallRecorder::Call&) {
    before = take();
    return 0u;
  });
  // Step 12's far z line at 0, which the aircraft crosses from just behind
  // it: the area message comes right after the motion model and the surface.
  calls_.OnCall("QueueChanceMessage", [&](const CallRecorder::Call&) {
    if (after.empty()) after = take();
    return 0u;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.unit_flags << " " << c.state_flags << " " << c.mission_flags
                                    << std::dec << " step " << c.step);
    SetUp();
    calls_.Clear();
    // Values every model moves: a velocity, rates, speed, throttle and the
    // parameters the rolls and the flight model scale them by.
    WriteU32(kUnit + 76, c.unit_flags);
    WriteU32(kA + 392, c.state_flags);
    WriteU32(kState + 32, c.mission_flags);
    WriteU16(kMain + 14, c.step);
    WriteVector(kUnit + 0, 100.0f, -500.0f, -std::ldexp(1.0f, -20), 1.0f);
    WriteF32(kDefinition + 32, 16384.0f);
    WriteVector(kUnit + 32, 0.5f, -0.25f, 6.0f, 0.0f);
    WriteVector(kUnit + 16, 0.125f, 0.25f, 0.0625f, 0.0f);
    WriteVector(kA + 0, 0.03125f, -0.015625f, 0.0078125f, 0.0f);
    WriteF32(kA + 304, 6.0f);
    WriteF32(kA + 308, 0.125f);
    WriteF32(kA + 580, 1.0f);
    for (std::uint32_t off = 68; off < 208; off += 4) WriteF32(kF + off, 0.5f + off / 64.0f);
    WriteF32(0x40DFF0, 0.375f);  // the wreck's gravity
    before.clear();
    after.clear();
    UpdatePlayerAircraft(0);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    for (const auto& [name, model] : models) {
      restore(before);
      model(0);
      if (std::string(name) == c.model) {
        EXPECT_EQ(take(), after) << name << " alone makes another state";
      } else {
        EXPECT_NE(take(), after) << name << " makes the same state: the case does not tell them apart";
      }
    }
  }
}

// The surface under the next position (position + velocity through the
// FPU addition) is asked of the terrain map; the area-line messages need a
// strict crossing between this position and the next.
TEST_F(PlayerUpdateTest, AreaLinesNeedACrossing) {
  // 16384 + (half an ulp + a little): the FPU addition's alignment drops the
  // little and rounds the half to even (the line stays at 16384) where the
  // plain one rounds up to 16384 + 1 ulp.
  const float lower = std::ldexp(1.0f, -10) + std::ldexp(1.0f, -20);
  ASSERT_EQ(guest::FpuAdd(lower, 16384.0f), 16384.0f);
  ASSERT_GT(lower + 16384.0f, 16384.0f);
  struct Case {
    const char* name;
    float ux, vx, uz, vz;
    float lower_z, half;
    std::uint32_t expected;  // bit 0 message 22, bit 1 message 23
  };
  const Case cases[] = {
      {"over the z line", 0, 0, 20000.0f, -3617.0f, lower, 262144.0f, 1},
      {"onto the z line", 0, 0, 20000.0f, -3616.0f, lower, 262144.0f, 0},
      {"resting beyond", 0, 0, 100.0f, 0.0f, lower, 262144.0f, 0},
      {"moving away", 0, 0, 100.0f, 30000.0f, lower, 262144.0f, 0},
      {"far z side", 0, 0, 100.0f, 30000.0f, lower, 32768.0f, 2},
      {"far x side", 100.0f, 30000.0f, 0, 0, lower, 32768.0f, 2},
      {"near x side", -100.0f, -30000.0f, 0, 0, lower, 32768.0f, 2},
      {"near x side the other way", -30000.0f, 30000.0f, 0, 0, lower, 32768.0f, 0},
      {"exactly onto the far line", 100.0f, 16284.0f, 0, 0, lower, 32768.0f, 0},
      // Leaving or reaching a line exactly is no crossing.
      {"from the z line", 0, 0, 16384.0f, -100.0f, lower, 262144.0f, 0},
      {"from the far z line", 0, 0, 16384.0f, 100.0f, lower, 32768.0f, 0},
      {"onto the far z line", 0, 0, 100.0f, 16284.0f, lower, 32768.0f, 0},
      {"from the far x line", 16384.0f, 100.0f, 0, 0, lower, 32768.0f, 0},
      {"from the near x line", -16384.0f, -100.0f, 0, 0, lower, 32768.0f, 0},
      {"onto the near x line", -100.0f, -16284.0f, 0, 0, lower, 32768.0f, 0},
      {"both", 100.0f, 30000.0f, 20000.0f, -3617.0f, lower, 32768.0f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    calls_.Clear();
    Wreck();
    WriteU8(kSpeakers + 131, 0x31);
    WriteF32(kDefinition + 28, c.lower_z);
    WriteF32(kDefinition + 32, c.half);
    WriteVector(kUnit + 0, c.ux, -500.0f, c.uz, 1.0f);
    WriteVector(kUnit + 32, c.vx, 0.0f, c.vz, 0.0f);
    UpdatePlayerAircraft(0);
    std::uint32_t got = 0;
    for (const auto& call : calls_.CallsOf("QueueChanceMessage")) {
      EXPECT_EQ((Args{call.args[1], call.args[2], call.args[3], call.args[4], call.args[5]}),
                (Args{0, 0x31, 49, 0, 0}));
      got |= call.args[0] == 22 ? 1 : call.args[0] == 23 ? 2 : 4;
    }
    EXPECT_EQ(got, c.expected);
  }
  // Not in flight mode 1, nor in the frozen mission kind.
  for (const auto& [mode, kind] : {std::pair<std::uint8_t, std::uint8_t>{1, 0}, {0, 3}}) {
    SetUp();
    calls_.Clear();
    Wreck();
    WriteU8(kWork + 5715, mode);
    WriteU8(kContext + 41, kind);
    WriteVector(kUnit + 0, 100.0f, -500.0f, 20000.0f, 1.0f);
    WriteVector(kUnit + 32, 30000.0f, 0.0f, -10000.0f, 0.0f);
    WriteF32(kDefinition + 28, 0.0f);
    WriteF32(kDefinition + 32, 32768.0f);
    UpdatePlayerAircraft(0);
    EXPECT_EQ(calls_.Count("QueueChanceMessage"), 0u);
  }
}

// The weapon button toggles the special weapon (never on without rounds),
// plays its sound, always asks for the selection, and clears the locks only
// when the selection changed.
TEST_F(PlayerUpdateTest, TheWeaponButtonTogglesTheSpecialWeapon) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint8_t rounds;
    std::uint32_t expected;
    std::uint32_t sound;
  };
  const Case cases[] = {
      {"on", 0x80, 2, 0x8080, 4},
      {"off", 0x8080, 2, 0x80, 3},
      {"off without rounds", 0x8000, 0, 0, 3},
      {"stays off without rounds", 0x80, 0, 0x80, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    calls_.Clear();
    Wreck();
    WriteU32(kA + 332, c.flags);
    WriteU8(kA + 347, c.rounds);
    WriteU32(PadRecord(0) + 4, 0x4);
    WriteU32(kA + 340, 0x04030201);
    for (std::uint32_t i = 0; i < 8; ++i) WriteF32(kA + 404 + 4 * i, 0.5f);
    // Without the hit bit (it goes every frame without hits) and the weapon
    // view's one-frame bits (the view control's).
    WriteU32(kA + 392, 0x10345670);
    WriteU8(kA + 338, 0xEE);         // the selection's lock slot count
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadU32(kA + 332), c.expected);
    EXPECT_EQ(sounds_.Count(3), c.sound == 3 ? 1u : 0u);
    EXPECT_EQ(sounds_.Count(4), c.sound == 4 ? 1u : 0u);
    EXPECT_NE(ReadU8(kA + 338), 0xEE) << "the selection was made";
    const bool changed = ((c.flags ^ c.expected) & 0x8000) != 0;
    EXPECT_EQ(ReadU32(kA + 340), changed ? 0xFFFFFFFFu : 0x04030201u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ReadF32(kA + 404 + 4 * i), changed ? 0.0f : 0.5f) << i;
    EXPECT_EQ(ReadU16(kA + 344), 0u) << "the gun rounds after the four lock slots stay";
    EXPECT_EQ(ReadF32(kA + 436), 8192.0f) << "the range the selection set stays after the markers";
    EXPECT_EQ(ReadU32(kA + 392) & 0xFFFF, changed ? 0x0070u : 0x5670u) << "lock bits cleared only on a change";
  }
  // Without the button nothing is asked.
  SetUp();
  calls_.Clear();
  Wreck();
  WriteU32(PadRecord(0) + 4, 0x3);
  WriteU8(kA + 338, 0xEE);
  UpdatePlayerAircraft(0);
  EXPECT_EQ(ReadU8(kA + 338), 0xEE);
}

// The mission checks and weapons: none in a mission without weapons;
// mission 15 marks the zone box's surface; mission 11 the height band.
TEST_F(PlayerUpdateTest, MissionChecksAndWeapons) {
  Wreck();
  WriteU32(kState + 32, 0x10000000);
  WriteU32(PadRecord(0) + 4, 0x4);
  WriteU8(kA + 347, 1);
  WriteU8(kA + 338, 0xEE);
  UpdatePlayerAircraft(0);
  EXPECT_EQ(ReadU8(kA + 338), 0xEE) << "no weapon selection";
  for (const char* name : {"UpdateLockOn", "UpdateWeaponFire"}) {
    EXPECT_EQ(calls_.Count(name), 0u) << name;
  }
  // Other mission flags leave the weapons running.
  SetUp();
  calls_.Clear();
  Wreck();
  WriteU32(kState + 32, 0x1);
  UpdatePlayerAircraft(0);
  EXPECT_EQ(calls_.Count("UpdateWeaponFire"), 1u);
  EXPECT_EQ(ReadU32(kA + 332), 0x80u) << "the spawn value";

  for (const std::uint8_t gate : {0, 1}) {
    SetUp();
    Wreck();
    WriteU8(kContext + 39, 15);
    WriteU8(kA + 387, gate);
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadU8(kA + 755), gate != 0 ? 128 : 0) << "0: the surface of the empty terrain";
  }

  struct Band {
    float y;
    std::uint8_t count, needed;
    bool inside;
  };
  const Band bands[] = {{-500.0f, 3, 3, true},  {-500.0f, 2, 3, false}, {-1000.0f, 3, 3, false},
                        {-200.0f, 3, 3, false}, {-999.5f, 4, 3, true},  {-500.0f, 0, 0, true}};
  for (const Band& b : bands) {
    SCOPED_TRACE(b.y);
    SetUp();
    Wreck();
    WriteU8(kContext + 39, 11);
    WriteF32(kDefinition + 44, -1000.0f);
    WriteF32(kDefinition + 48, -200.0f);
    WriteU8(kDefinition + 43, b.needed);
    WriteU8(kHeader + 131, b.count);
    WriteF32(kUnit + 4, b.y);
    WriteU32(kA + 392, b.inside ? 0x30000 : 0x8030000);
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadU32(kA + 392) & 0x8FFFFFF, b.inside ? 0x8030000u : 0x30000u);
  }
}

// The vibrations of step 15, each alone.
TEST_F(PlayerUpdateTest, FlightVibrations) {
  WriteF32(0x40DD90, 0.25f);
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<Vibration> expected;
  };
  const Case cases[] = {
      {"low throttle in the air", [] { WriteF32(kA + 588, 0.75f); }, {{0, 0.75f, 0, false}}},
      {"low throttle on a wheel",
       [this] {
         WriteF32(kA + 588, 0.75f);
         // A wheel on the ground as the gear (step 13) leaves it.
         calls_.OnCall("UpdateLockOn", [](const CallRecorder::Call&) {
           WriteU32(kA + 392, ReadU32(kA + 392) | 0x40000000);
           return 0u;
         });
       },
       {}},
      {"afterburner", [] { WriteF32(kA + 580, 1.0f); }, {{1, 0, 0, false}}},
      {"afterburner below full", [] { WriteF32(kA + 580, 0.99f); }, {}},
      {"afterburner of type 12",
       [] {
         WriteF32(kA + 580, 1.0f);
         WriteU8(kUnit + 105, 12);
       },
       {}},
      {"afterburner of type 5",
       [] {
         WriteF32(kA + 580, 1.0f);
         WriteU8(kUnit + 105, 5);
       },
       {}},
      {"lift A", [] { WriteF32(kA + 732, 0.5f); }, {{9, 0, 0, false}}},
      {"lift A before lift B",
       [] {
         WriteF32(kA + 732, 0.5f);
         WriteF32(kA + 736, 0.25f);
       },
       {{9, 0, 0, false}}},
      {"lift B", [] { WriteF32(kA + 736, 0.25f); }, {{8, 0, 0.25f, false}}},
      // K = 0.75 / (2 - 1) x 0.5 = 0.375: (0.375 - 0.25) x 10.
      {"nose up", [] { WriteF32(kA + 0, -0.75f); }, {{10, 0, 1.25f, false}}},
      {"nose up past the clamp", [] { WriteF32(kA + 0, -8.0f); }, {{10, 0, 7.5f, false}}},
      {"at the threshold", [] { WriteF32(kA + 0, -0.5f); }, {}},
      {"nose down", [] { WriteF32(kA + 0, 0.75f); }, {}},
      {"equal gains", [] {
         WriteF32(kF + 140, 2.0f);
         WriteF32(kA + 0, 0.0f);
       }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteF32(0x40DD90, 0.25f);
    Wreck();
    calls_.OnCall("UpdateLockOn", [](const CallRecorder::Call&) { return 0u; });
    c.set();
    UpdatePlayerAircraft(0);
    EXPECT_EQ(Vibrations(), c.expected);
  }
}

// Scene step 29 (the weapon list) clears the view angle offset instead of
// the view control (which would step the view mode on its button).
TEST_F(PlayerUpdateTest, TheWeaponListStepHoldsTheView) {
  for (const std::uint16_t step : {29, 28}) {
    SetUp();
    calls_.Clear();
    Wreck();
    WriteU16(kMain + 14, step);
    WriteVector(kA + 16, 1.0f, 2.0f, 3.0f, 4.0f);
    WriteU32(kA + 32, 0x55);
    WriteU32(PadRecord(0) + 4, 0x10);  // the view mode button: the view control steps the mode
    WriteVector(kF + 32, 5.0f, 5.0f, 5.0f, 5.0f);  // the eye offset the view control copies
    WriteVector(kA + 80, 7.0f, 7.0f, 7.0f, 7.0f);
    UpdatePlayerAircraft(0);
    EXPECT_EQ(ReadF32(kA + 80), step == 29 ? 7.0f : 5.0f);
    if (step == 29) {
      for (std::uint32_t w = 0; w < 4; ++w) EXPECT_EQ(ReadF32(kA + 16 + 4 * w), 0.0f);
      EXPECT_EQ(ReadU32(kA + 32), 0x55u) << "only the offset";
      EXPECT_EQ(ReadU8(kA + 329), 0);
    }
  }
}

// A unit index that is no player's (the aircraft data exist for players 0
// and 1) is not updated.
TEST_F(PlayerUpdateTest, OnlyPlayersAreUpdated) {
  AddPlayerAircraft(2, {});
  WriteU32(Unit(2) + 80, 0x20000);
  UpdatePlayerAircraft(2);
  EXPECT_TRUE(calls_.calls().empty());
  EXPECT_EQ(ReadU32(AircraftOf(2) + 392), 0x30000u);
  EXPECT_EQ(test::CountLogLinesEver("UpdatePlayerAircraft: unit 2 is no player's aircraft"), 1);
}

}  // namespace
}  // namespace player_update_test
}  // namespace tavo::game::test_aircraft_player
