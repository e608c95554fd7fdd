/*
 * Sets up the flight scene by writing guest words directly: SetUp points the game's global pointer
 * words at fixed record addresses, and the Add functions fill unit and aircraft records reached
 * through the unit pointer table. Spawn takes the other route and lets the game code create units
 * from a file. SetUp must come first, since the code under test finds the records through the
 * pointers it writes.
 */
#include "flight_scenario.h"

#include "flight/unit_spawning.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "translated_registry.h"

namespace tavo::test {

void FlightScenario::SetUp() {
  GuestMemoryFixture::SetUp();
  WriteU32(0x411784, kArenaSize);
  WriteU32(0x411788, kArenaBase);
  WriteU32(0x41178C, 0);
  WriteU32(0x4104A8, kMain);
  WriteU32(0x4104A4, kContext);
  WriteU32(0x4104F4, kState);
  WriteU32(0x4104F0, kDefinition);
  WriteU32(0x4104F8, kEvents);
  WriteU32(0x410640, kHeader);
  WriteU32(0x410B28, kSpeakers);
  WriteU32(0x410B2C, kTriggers);
  WriteU32(0x410648, kRelations0);
  WriteU32(0x41064C, kRelations1);
  WriteU32(0x4104C4, kWork);
  WriteU32(0x4106A0, kModelTable);
  WriteU32(0x4106A4, kModelSet);
  WriteU32(kModelSet + 24, kModelSetPlayers);
  // The sound driver's control block with its first send buffer, as the
  // started driver leaves them: the flight sound's commands land there.
  WriteU32(0x4117FC, 0x33E558);
  WriteU32(0x33E558 + 4, 0x425000);
  // The maths library's tables; rotations by 0 exactly the identity.
  WriteGuestMathTables(0x3FF000);
  WriteFittedVu0SineCoefficients();
  WriteU8(kContext + 37, 1);  // one player
  WriteU16(kMain + 14, 11);   // flying
}

void FlightScenario::TearDown() {
  // Destroyed while the base fixture is still up; left to the member's own destructor, the builder
  // would go only after the base tear-down.
  terrain_.reset();
  // A difference means that guest code run by the test did not give back all the stack it took.
  // The check is not fatal, so the base tear-down still runs.
  EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
  GuestMemoryFixture::TearDown();
}

std::uint32_t FlightScenario::AddUnit(std::uint32_t index, std::uint8_t kind, std::array<float, 3> position,
                                      std::uint32_t flags) {
  // Unit 2, for example, lies at 0x400000 + 320 = 0x400140, and its pointer word is at 0x2A1F78.
  const std::uint32_t unit = kUnits + 160 * index;
  WriteU32(0x2A1F70 + 4 * index, unit);
  for (std::uint32_t k = 0; k < 3; ++k) WriteF32(unit + 4 * k, position[k]);
  WriteF32(unit + 12, 1.0f);
  WriteU8(unit + 84, kind);
  WriteU32(unit + 76, flags);
  WriteU16(unit + 94, 100);
  WriteU8(unit + 98, 255);
  WriteU8(unit + 99, 255);
  if (kind <= 1) WriteU32(unit + 68, AircraftOf(index));
  // The count only grows: adding unit 3 first makes it 4, and adding unit 1 later leaves it at 4.
  // Pointer words of skipped indexes are not written here.
  if (ReadU32(kHeader) <= index) WriteU32(kHeader, index + 1);
  return unit;
}

std::uint32_t FlightScenario::AddPlayerAircraft(std::uint32_t index, const PlayerAircraft& aircraft) {
  const std::uint32_t unit = AddUnit(index, 0, aircraft.position);
  WriteU8(unit + 85, static_cast<std::uint8_t>(index));
  WriteU8(unit + 105, aircraft.type);
  WriteAircraftSpawnValues(index, aircraft);
  WriteU32(0x410650 + 4 * index, FlightParamsOf(index));
  WriteU32(kWork + 5996 + 64 * index, FlightParamsOf(index));
  return unit;
}

void FlightScenario::WriteAircraftSpawnValues(std::uint32_t index, const PlayerAircraft& aircraft) {
  const std::uint32_t a = AircraftOf(index);
  // Clears the whole block, so a second call keeps nothing of the first and the fields not written
  // below are zero.
  Memory().Fill(a, 0, 1216);
  for (const std::uint32_t v : {48u, 64u, 80u, 128u}) WriteVector(a + v, 0.0f, 0.0f, 0.0f, 1.0f);
  // Six copies of the position fill bytes 176 to 271, right up to the record pointer at 272.
  for (std::uint32_t i = 0; i < 6; ++i) {
    WriteVector(a + 176 + 16 * i, aircraft.position[0], aircraft.position[1], aircraft.position[2], 2.0f);
  }
  // Types from 22 up fall back to record 0; type 3 reads the record at 0x2A1CD8 + 48 = 0x2A1D08.
  const std::uint32_t record = 0x2A1CD8 + 16 * (aircraft.type < 22 ? aircraft.type : 0);
  WriteU32(a + 272, record);
  WriteU8(a + 328, static_cast<std::uint8_t>(index));
  WriteU8(a + 330, 255);
  WriteU8(a + 337, 255);
  WriteU8(a + 338, 1);
  for (std::uint32_t i = 0; i < 4; ++i) WriteU8(a + 340 + i, 255);
  WriteU16(a + 344, ReadU16(record + 0));
  WriteU8(a + 346, ReadU8(record + 2));
  WriteU8(a + 370, aircraft.special_slot);
  // Slots 0 to 2 are the three 4-byte entries at +4, +8 and +12 of the 16-byte type record, so a
  // higher slot must not be read. It gets kind 15, and the other weapon fields set below keep
  // their zeros.
  if (aircraft.special_slot > 2) {
    WriteU8(a + 371, 15);
  } else {
    const std::uint32_t slot = record + 4 + 4 * aircraft.special_slot;
    const std::uint8_t kind = ReadU8(slot + 0);
    WriteU8(a + 371, kind);
    WriteU8(a + 373, ReadU8(slot + 1));
    WriteU8(a + 347, ReadU8(slot + 2));
    // Kind 8 alone sets this byte and kinds 0 to 7 set the word at +332; kinds from 9 up get
    // neither.
    WriteU8(a + 372, kind == 8 ? 1 : 0);
    if (kind <= 7) WriteU32(a + 332, 0x80);
  }
  WriteU8(a + 385, 255);
  WriteU32(a + 392, 0x30000);
  WriteF32(a + 436, 8192.0f);
  // Copies the raw word as guest memory holds it now, so a test that needs a certain value there
  // writes it before adding the aircraft.
  WriteU32(a + 440, ReadU32(0x40DD60));
  WriteU32(a + 444, ReadU32(0x40DD60));
  for (std::uint32_t i = 0; i < 32; ++i) WriteF32(a + 448 + 4 * i, 0.5f);
  WriteF32(a + 576, 0.5f);
  for (const std::uint32_t v : {592u, 596u, 600u}) WriteF32(a + v, 0.5f);
  WriteF32(a + 656, 524288.0f);
  for (std::uint32_t i = 0; i < 8; ++i) WriteU32(a + 660 + 4 * i, 0xFFFFFFFFu);
  for (const std::uint32_t v : {692u, 696u, 708u, 712u, 716u, 720u}) WriteU32(a + v, 0xFFFFFFFFu);
  for (const std::uint32_t v : {752u, 753u, 754u}) WriteU8(a + v, 255);
}

// The file and its pointer word must be in guest memory before the game calls, and the records are
// created before the spawning pass runs.
void FlightScenario::Spawn(UnitFileBuilder& file) {
  file.Write(kFile);
  WriteU32(kWork + 5868, kFile);
  game::CreateUnitRecords();
  game::SpawnMissionUnits();
}

// A second call replaces the builder, so the returned reference lasts only until the next call or
// TearDown.
TerrainBuilder& FlightScenario::BuildRunway(std::uint8_t height) {
  terrain_.emplace();
  terrain_->FillHeights(0, height);
  terrain_->FillHeights(1, height);
  terrain_->SetCurrentArea(0);
  // The bit is OR-ed in to keep flags the test has already set in this word.
  WriteU32(kState + 32, ReadU32(kState + 32) | 0x1000000u);
  return *terrain_;
}

}  // namespace tavo::test
