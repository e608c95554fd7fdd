// The effects that aircraft, guided weapons and some units leave each frame:
// the dust or spray under an aircraft flying low, engine exhaust and plumes,
// the paired effects of aircraft with a particular equipment flag, a guided
// weapon's falling effect and three unit effects rate-limited by the flight
// frame counter. Each works out speeds, rates, offsets or timings of its own
// before it writes its item; a full pool (or a missing arena) writes nothing.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace aircraft_effect {
constexpr std::uint32_t kPool61010FrameWords = 0x420750u;  // 16 words: flight counter at each item's start
constexpr std::uint32_t kPool39F40GroupCounter = 0x410BA8u;  // next group id, 0..63
}  // namespace aircraft_effect

// Handle emitter of +0x61010; every fourth flight frame it adds a +0x47800
// companion item.
std::int32_t EmitPool61010Effect(std::int32_t handle, std::uint32_t position, std::uint32_t velocity);
// Mission 13, every 44th flight frame: one +0x39F40 item of the group (-1
// starts a new group). The group id, unchanged when nothing is due, -1 when
// the pool is full. The velocity is not read.
std::int32_t SpawnPool39F40Effect(std::int32_t group, std::uint32_t position, std::uint32_t velocity,
                                  std::uint32_t rotation);
// The +0x5B050 effect under an aircraft flying low; `height` is the
// aircraft's y minus the ground height under it.
void SpawnLowAltitudeEffect(float height, std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                            std::int32_t variant);
// A +0x3FF90 item at a period set by the unit type.
void SpawnPool3FF90Effect(std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                          std::uint32_t unit_type);
std::int32_t EmitEngineExhaust(float throttle, std::int32_t handle, std::uint32_t node_position,
                               std::uint32_t node_angles, std::uint8_t aircraft_kind);
void SetEngineExhaustItem(float throttle, std::uint32_t item, std::uint32_t node_position,
                          std::uint32_t node_angles, std::uint8_t aircraft_kind);
// 0, or -1 when the pool is full.
std::int32_t SpawnPool22E40Effect(float throttle, std::uint32_t position, std::uint32_t angles,
                                  std::uint32_t velocity, std::uint8_t aircraft_kind);
void SetPool22E40Item(float throttle, std::uint32_t item, std::uint32_t position, std::uint32_t angles,
                      std::uint32_t velocity, std::uint8_t aircraft_kind);
std::int32_t EmitPool2B430Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation,
                                 std::int32_t unit_index);
void SetPool2B430Item(std::uint32_t item, std::uint32_t position, std::uint32_t rotation, std::int32_t unit_index);
// The index, or -1 when the pool is full.
std::int32_t SpawnPool2B6C0Effect(std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                                  std::int32_t unit_index);
void SetPool2B6C0Item(std::uint32_t item, std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                      std::int32_t unit_index);
// A falling phase until the computed ground time, then it follows the
// caller's velocity. -1 for a start whose fall time is negative or whose pool
// is full. The third argument is not read.
std::int32_t EmitPool2DCD0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t unused,
                                 std::uint32_t velocity);
void SetPool2DCD0Item(std::uint32_t item, std::uint32_t position, std::uint32_t unused, std::uint32_t velocity);

}  // namespace tavo::game
