#include "aircraft/player/aircraft_state.h"

#include "guest_memory.h"
#include "session_log.h"

namespace tavo::game {

namespace {

// The type a record getter reads: types past the table read type 0's record.
// The game compares the argument as a signed word, so a negative one would
// index below the table; it is read as type 0 too.
std::uint32_t RecordType(std::uint32_t type, const char* getter) {
  if (type < kAircraftTypeTableCount) return type;
  if (static_cast<std::int32_t>(type) < 0) {
    LogOnce("aircraft:negative-type", platform::kLogWarn, "game",
            "%s: aircraft type %d is below the type table; type 0 read instead", getter,
            static_cast<std::int32_t>(type));
  }
  return 0;
}

std::uint32_t TextOf(std::uint32_t table, std::uint32_t index, std::uint32_t last) {
  return guest::LoadU32(table + 4 * (index > last ? last : index));
}

}  // namespace

std::uint32_t GetAircraftTypeName(std::uint32_t type) {
  return TextOf(kAircraftTypeNames, type, kAircraftTypeNameCount - 1);
}

std::uint32_t GetAircraftTypeRecord(std::uint32_t type) {
  return kAircraftTypeTable + aircraft_type_field::kSize * RecordType(type, "GetAircraftTypeRecord");
}

std::uint32_t GetAircraftWeaponSlot(std::uint32_t type, std::uint32_t slot) {
  // A slot past the record's three would read the next type's record (or,
  // past the last type, the auxiliary records): slot 0 is read instead.
  if (slot >= aircraft_type_field::kWeaponSlotCount) {
    LogOnce("aircraft:weapon-slot", platform::kLogWarn, "game",
            "GetAircraftWeaponSlot: slot %u is past the three weapon slots; slot 0 read instead", slot);
    slot = 0;
  }
  return kAircraftTypeTable + aircraft_type_field::kSize * RecordType(type, "GetAircraftWeaponSlot") +
         aircraft_type_field::kWeaponSlots + aircraft_type_field::kWeaponSlotSize * slot;
}

std::uint32_t GetAircraftTypeAuxRecord(std::uint32_t type) {
  return kAircraftAuxRecords + kAircraftAuxRecordSize * RecordType(type, "GetAircraftTypeAuxRecord");
}

std::uint32_t GetWeaponKindName(std::uint32_t kind) { return TextOf(kWeaponKindNames, kind, kWeaponKindCount - 1); }

std::uint32_t GetWeaponKindCaption(std::uint32_t kind) {
  return TextOf(kWeaponKindCaptions, kind, kWeaponKindCount - 1);
}

}  // namespace tavo::game
