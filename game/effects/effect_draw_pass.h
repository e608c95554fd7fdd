// The effect draw pass: once per drawn view, the live items of the effect
// pools become GS packets in the view's 1024-slot effect ordering table
// (slot 0 drawn first, slot 1023 last). BeginEffectPass puts the pass's GS
// state (depth test on, depth writes off) into slot 0 early in the view;
// DrawEffectPools, after the view's models, builds the effect matrices and the
// viewer context in the arena, walks the 42 pools and the direct passes in a
// fixed order through one routine table, hands the light the effects cast on
// the viewer to the player aircraft models, and restores depth writes with a
// closing packet in slot 1023.
//
// The viewer light record (EffectLightSum, 32 bytes at arena +402592 + 32 x
// viewer) exists for viewers 0 and 1 only: a view following any other unit
// gets no clearing and no hand-off (its index would address the arena's
// matrices and beyond).
#pragma once

#include <cstdint>

#include "effects/effect_arena.h"

namespace tavo::game {

// EffectLightSum.
namespace effect_light_field {
constexpr std::uint32_t kDirection = 0;  // 4 floats, w starts at 1.0
constexpr std::uint32_t kColour = 16;    // RGBA, each byte a saturating sum
constexpr std::uint32_t kCount = 20;
constexpr std::uint32_t kWeight = 24;    // float
}  // namespace effect_light_field

// A pool's begin routine (once per view, before its first live item) and its
// draw routine (once per live item).
using EffectBeginRoutine = void (*)(std::uint32_t camera, std::uint32_t table);
using EffectDrawRoutine = void (*)(std::uint32_t item, std::uint32_t camera, std::uint32_t table);

struct EffectPoolRoutines {
  EffectPoolShape shape;
  EffectBeginRoutine begin;
  EffectDrawRoutine draw;
};

// The begin routine of a pool that needs no preparation.
void EmptyBeginRoutine(std::uint32_t camera, std::uint32_t table);

// The effect-pass state into slot 0 and the frame counter into the arena.
void BeginEffectPass(std::uint32_t camera, std::uint32_t table, std::uint32_t frame_counter);
// Slot 0: a call of the flight work area's effect chain, then the state packet.
void EffectPassStatePacket(std::uint32_t table);
// The effect projection and view-projection matrices of a camera.
void SetupEffectProjection(std::uint32_t camera);
// The view's viewer bytes, the viewer unit's vectors and the outside-view flag.
void SetupEffectViewer(std::uint32_t view);
// The whole pass of one view.
void DrawEffectPools(std::uint32_t view, std::uint32_t table);
// One pool: nothing without live items; otherwise begin, then draw for each
// live item in index order.
void DrawEffectPool(std::uint32_t pool, std::uint32_t count, std::uint32_t stride, std::uint32_t camera,
                    std::uint32_t table, EffectBeginRoutine begin, EffectDrawRoutine draw);

}  // namespace tavo::game
