// The mission event scripts: the byte-code interpreter and the schedulers
// that decide which script runs when (time schedules, event counters), and the
// list routines that turn the mission's lists into script pointers.
#pragma once

#include <cstdint>

namespace tavo::game {

// Runs the script at a guest address to its end.
void RunMissionEvents(std::uint32_t script);
// Per frame of flight steps 10 and 11: the phase and mission-time schedules.
void RunScheduledScripts();
// Counts one occurrence of event 0..7 and runs the scripts whose count is reached.
void CountMissionEvent(std::uint32_t event);
// The 8 first-entry words of an event list.
void BuildGroupIndex(std::uint32_t list, std::uint32_t table);
// Writes base + script offset into unit record + field offset for each list entry.
void AssignUnitScripts(std::uint32_t list, std::uint32_t base, std::uint32_t field_offset);

}  // namespace tavo::game
