// Trail emitters: effects that remember a short history of points behind a
// moving object, one point per call of the caller's per-frame update. Each is
// a handle emitter (-1 starts a trail; the returned handle is passed back on
// the following frames).
//
// - Particle trails (pools +0x00000 and +0x247E0, and the single item of
//   +0x267F0) keep a ring of indices into the shared trail-particle pool; each
//   point is a particle with its own drift.
// - The ribbon trail (+0x4A830) keeps 16 point and direction slots.
// - The puff trail (+0x274F0) keeps 10 points and sheds puffs (SpawnPuff)
//   from its update.
// - Two small point rings (+0x38B30 with 3 points, +0x2E4F0 with 12).
//
// Ring positions are the items' own words; the update callbacks age the
// trails, shrink them and free them. The particle-trail emitters answer -1
// for a handle whose trail the update has freed; the others trust the handle.
// Several build their points in the scratchpad words 0x70000000..0x7000002F.
#pragma once

#include <cstdint>

namespace tavo::game {

// arena + 0x2010 + 32 x index, the last particle for an index past 4095.
std::uint32_t TrailParticleAddress(std::uint16_t index);
// Adds the point to a particle trail (on every second call it moves the
// newest particle instead) and trims the ring below half its length limit.
void PushTrailPoint(std::uint32_t trail, std::uint32_t position, std::uint32_t second);
// The missile trail: a point 8 units behind the position with a random drift
// across the direction (the VU0 random register).
std::int32_t EmitMissileTrail(std::int32_t handle, std::uint32_t position, std::uint32_t direction, std::int32_t length,
                              std::int16_t kind);
void PushJitteredTrailPoint(std::uint32_t trail, std::uint32_t position, std::uint32_t direction, std::int32_t length);
// A unit's trail (kinds 1 to 5, any other is 1), with its ground puffs.
std::int32_t EmitUnitTrail(std::int32_t handle, std::uint32_t position, std::uint32_t velocity, std::int32_t kind,
                           std::int32_t length);
// A value of -1 takes the kind's default from the game's table.
std::int32_t SpawnPool268E0Effect(std::uint32_t position, std::int16_t kind, std::int32_t value);
void SetPool268E0Item(std::uint32_t item, std::uint32_t position, std::int16_t kind, std::int32_t value);
// The single +0x267F0 trail (kinds 4 and 5); -1 when it is already taken.
std::int32_t EmitPool267F0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t velocity,
                                 std::int32_t kind);
void SetPool267F0Item(std::uint32_t item, std::uint32_t position, std::uint32_t velocity, std::int32_t kind);
std::int32_t EmitRibbonTrail(std::int32_t handle, std::uint32_t point, std::uint32_t direction);
// Sets the w of the caller's point to 1.0.
std::int32_t EmitPuffTrail(std::int32_t handle, std::uint32_t point, std::uint32_t velocity, std::int32_t limit);
void AppendPuffTrailPoint(std::uint32_t trail, std::uint32_t point, std::uint32_t velocity, std::int32_t limit);
// One puff (mode 0: a puff trail's, 1: a weapon's, moved along its vector, 2:
// a mission script's); the index or -1.
std::int32_t SpawnPuff(float size, std::uint32_t position, std::uint32_t vector, std::int32_t mode);
void SetPuffItem(float size, std::uint32_t item, std::uint32_t position, std::uint32_t vector, std::int32_t variant,
                 std::int32_t mode);
std::int32_t EmitPool38B30Effect(std::int32_t handle, std::uint32_t point);
// Records points during the item's first 12 calls only.
std::int32_t SpawnPool2E4F0Effect(std::int32_t handle, std::uint32_t a, std::uint32_t b);
void RecordPool2E4F0Point(std::uint32_t item, std::uint32_t a, std::uint32_t b);

}  // namespace tavo::game
