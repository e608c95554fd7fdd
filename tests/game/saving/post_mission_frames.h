// Driving the post-mission page frame by frame in tests: the synthetic game
// data it reads (its two item lists, help messages and constants, and
// mission list 0 with entry n naming mission 100 + n), opening it as a menu
// step, one menu-scene frame, and pointing the cursor at an item.
#pragma once

#include <cstdint>

namespace tavo::test {

// The main context and the menu background must be in place (their pointer
// words set); the background's fade is reset to shown by Open.
void WritePostMissionPageData(std::uint32_t packets);
std::uint32_t OpenPostMissionPage(std::uint16_t step);
// One menu-scene frame with player 1's newly pressed and repeated buttons:
// the background's update, then the page.
void PostMissionFrame(std::uint32_t pressed, std::uint32_t repeated = 0);
// The frame number (MainContext +40) the next frame runs with; the frames
// after it count on from there.
void SetPostMissionFrameNumber(std::uint32_t number);
// Puts the current list's cursor on `item`; false when the list lacks it.
bool PointAtPostMissionItem(std::uint32_t page, std::uint32_t item);
// Frames without input until the page is active (at most 60); its state.
std::int32_t WaitPostMissionActive(std::uint32_t page);

}  // namespace tavo::test
