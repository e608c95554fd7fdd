// Stand-ins for the services of game areas that have not landed yet: the
// saving and memory-card layer and the front-end pages. Each keeps its
// owner's name and signature, logs once that it stands in, and does the
// least that lets the framework run (fixed buffer addresses where the
// owner's are fixed, "done" where the framework waits).
// Each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Saving and memory card.
std::uint32_t GetMemoryCardWork();
void InitMemoryCardLayer(std::uint32_t work_area);
std::uint32_t GetSaveManager();
std::int32_t ReadHddCopy(std::uint32_t manager, std::uint32_t request);
std::int32_t GetSaveError();
void EnterHddErrorScene();

// Front-end pages.
void ResetGameSettings();
void ResetMoviePlayers();
void ApplyOptionSettings();

}  // namespace tavo::game
