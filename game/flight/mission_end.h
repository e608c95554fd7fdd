// The one-player mission end: the end rules tested every play frame, and the
// end step that shows the end messages, starts the end music and fade, and
// then picks what follows (the replay, the end menu, a closing sequence or a
// menu page). The outcome stays in the mission state's flags word and outcome
// byte, where the results read it.
#pragma once

#include <cstdint>

namespace tavo::game {

// Outcome byte (mission state +125) bits.
namespace mission_outcome {
constexpr std::uint8_t kAccomplished = 0x1;
constexpr std::uint8_t kTimeUp = 0x2;
constexpr std::uint8_t kDestroyed = 0x4;
constexpr std::uint8_t kLeftArea = 0x8;
constexpr std::uint8_t kFailed = 0x20;
}  // namespace mission_outcome

// The end rules of a one-player mission; once per frame of the play step.
void CheckMissionEnd();
// The end step; once per frame of that step.
void RunMissionEndStep();
// Starts the end fade when `start` and player 0's view is clear; returns
// player 0's fade level (the end goes on when it is exactly 1.0).
float BeginEndFade(bool start);

}  // namespace tavo::game
