// Stand-ins for front-end services that have not landed yet (see stand_ins.h).
// Every function here is a stand-in and goes when its owner lands; each
// reports its calls through StandInCall (logged once under
// "stand-in:<name>").
#include "frontend/stand_ins.h"

#include <bit>
#include <cstring>

#include "framework/neighbour_calls.h"
#include "guest_memory.h"

namespace tavo::game {

namespace {

// The briefing-movie operations belong to the menu movie page, which drives
// the player for the briefing too.
constexpr const char* kMenuMoviePage = "menu movie page";
constexpr const char* kBriefingMap = "briefing map";
constexpr const char* kHostMenuItems = "host menu items";

// The host-text slots: 32 of 64 bytes at the top of guest RAM.
constexpr std::uint32_t kHostTextSlots = 0x1FFF800u;
constexpr std::uint32_t kHostTextSlotBytes = 64;

std::uint32_t Word(std::int32_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t Word(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace

void SetMovieStillDisplay() { StandInCall("SetMovieStillDisplay", kMenuMoviePage); }
void RestoreMenuDisplay() { StandInCall("RestoreMenuDisplay", kMenuMoviePage); }
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y) {
  StandInCall("OpenBriefingMovie", kMenuMoviePage, {Word(movie), Word(x), Word(y)});
}
std::int32_t StepBriefingMovie() {
  return static_cast<std::int32_t>(StandInCallOr(1, "StepBriefingMovie", kMenuMoviePage));
}
std::int32_t FinishBriefingMovie() {
  return static_cast<std::int32_t>(StandInCallOr(1, "FinishBriefingMovie", kMenuMoviePage));
}
void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength) {
  StandInCall("SoftenFrame", kMenuMoviePage, {table, slot, Word(strength)});
}

void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data) {
  StandInCall("SetupBriefingMapCamera", kBriefingMap, {work, map_data});
}

std::uint32_t PutGuestString(std::uint32_t slot, const char* text) {
  StandInCall("PutGuestString", kHostMenuItems, {slot});
  const std::uint32_t address = kHostTextSlots + kHostTextSlotBytes * (slot & 31u);
  const std::size_t length = text == nullptr ? 0 : strnlen(text, kHostTextSlotBytes - 1);
  char bytes[kHostTextSlotBytes] = {};
  if (length != 0) std::memcpy(bytes, text, length);
  guest::GuestMemory::Instance().Write(address, bytes, static_cast<std::uint32_t>(length + 1));
  return address;
}

}  // namespace tavo::game
