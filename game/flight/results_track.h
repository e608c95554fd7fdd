// The mission's record for the results scene: while a mission is played the
// flight writes the loss events of destroyed units into their blocks of the
// results snapshot and, once per second of mission time, a second record of
// every tracked unit into the track stream; at the end ten closing seconds of
// the player's aircraft, the end mark and the mission's summary values. The
// results scene reads them back in the same layout.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest floats that scale the unit angles to heading bytes (game data).
constexpr std::uint32_t kTrackHeadingScale = 0x410450u;
constexpr std::uint32_t kClosingHeadingScale = 0x410454u;

// Room the closing records and the end mark take: ten records of 22 bytes, the
// end mark and its spare byte.
constexpr std::uint32_t kClosingTrackBytes = 10 * 22 + 2;

// Once per simulated frame of steps 10 and 11: the frame's loss events and,
// on each new second of mission time, a second record.
void RecordResultsTrack();
// Once the mission is over: the closing records, the end mark and the
// summary values. A track already closed since the mission started is left
// as it is.
void CloseResultsTrack();

}  // namespace tavo::game
