// Stand-ins for the services the save page calls in game areas that have not
// landed yet: the front end's save-record resets and clamps. Each keeps its owner's name and signature,
// logs once that it stands in and counts its calls; each one is deleted when
// its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Front-end pages.
void ResetSaveImage(std::uint32_t slot);
void ClampSaveRecords(std::uint32_t records);

}  // namespace tavo::game

namespace tavo::game::saving_stand_in_log {
// How often a stand-in above was called (by its name).
std::uint32_t Calls(const char* name);
void Clear();
}  // namespace tavo::game::saving_stand_in_log
