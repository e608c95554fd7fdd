// Sound emitters and listeners: every flight frame each player's listener
// hears the units and missiles around it. The HUD's target search hands over
// the four nearest units of each player and this layer picks the five nearest
// missiles itself; both are bound to fixed emitter slots so that a source
// keeps its slot and its playing sounds from frame to frame. Unit slots play a
// body sound (level by distance and facing, Doppler pitch) and two fly-by
// sounds, the two nearest units a distant rumble and two layered engine
// sounds; missile slots play a fly-by when they pass close. In the replay step
// the players' own aircraft are emitters too, with low-altitude, slow-speed,
// cockpit and reverb-depth sounds.
//
// Translated game code over guest memory; the kind table and float constants
// come with the game executable.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace emitter_addr {
constexpr std::uint32_t kBlocks = 0x42AA10u;  // one emitter block per player
constexpr std::uint32_t kBlockBytes = 4128;
constexpr std::uint32_t kKinds = 0x352130u;  // emitter kind records
constexpr std::uint32_t kKindBytes = 320;
constexpr std::uint32_t kMatrixScratch = 0x42A9C0u;
constexpr std::uint32_t kVectorScratch = 0x42AA00u;
constexpr std::uint32_t kSourceToSlot = 0x42A980u;  // 5 words
constexpr std::uint32_t kSlotToSource = 0x42A9A0u;  // 5 words
constexpr std::uint32_t kApproachCap = 0x410D20u;
constexpr std::uint32_t kDopplerFactorA = 0x410D24u;
constexpr std::uint32_t kDopplerFactorB = 0x410D28u;
constexpr std::uint32_t kSpeedChangeArmed = 0x410D2Cu;
// Float constants of the game executable.
constexpr std::uint32_t kFacingScale = 0x40FFC0u;
constexpr std::uint32_t kSlowSpeed = 0x40FFC4u;
constexpr std::uint32_t kReverbHeightOffset = 0x40FFC8u;
constexpr std::uint32_t kReverbHeightFactor = 0x40FFCCu;
constexpr std::uint32_t kLayerFacingScale = 0x40FFD0u;
constexpr std::uint32_t kMissileNear = 0x40FFD4u;
constexpr std::uint32_t kMissileEnd = 0x40FFD8u;
constexpr std::uint32_t kFlyByMinimumSpeed = 0x40FFDCu;
constexpr std::uint32_t kFacingBandLow = 0x40FFE0u;
constexpr std::uint32_t kFacingBandHigh = 0x40FFE4u;
}  // namespace emitter_addr

// Emitter block (per player).
namespace emitter_block {
constexpr std::uint32_t kListenerId = 0;   // s16, -1 after reset
constexpr std::uint32_t kPlayerMask = 2;   // u16
constexpr std::uint32_t kRememberedSpeed = 4;  // float per player aircraft
constexpr std::uint32_t kLowAltitude = 80;     // request
constexpr std::uint32_t kSpeedChange = 152;    // request
constexpr std::uint32_t kCockpit = 224;        // request
constexpr std::uint32_t kUnitSlots = 304;      // 4 slots
constexpr std::uint32_t kMissileSlots = 1520;  // 5 slots
constexpr std::uint32_t kEngineRecords = 3040;  // 4 records
constexpr std::uint32_t kSlotBytes = 304;
constexpr std::uint32_t kEngineBytes = 272;
}  // namespace emitter_block

// Emitter slot.
namespace emitter_slot {
constexpr std::uint32_t kBody = 0;
constexpr std::uint32_t kFlyBy = 80;  // two requests, 80 apart
constexpr std::uint32_t kVelocity = 240;
constexpr std::uint32_t kPosition = 256;
constexpr std::uint32_t kAngles = 272;
constexpr std::uint32_t kPreviousDistance = 288;  // float
constexpr std::uint32_t kSource = 292;            // s32, -1 none
constexpr std::uint32_t kKind = 296;
constexpr std::uint32_t kNew = 300;       // byte
constexpr std::uint32_t kFlyByState = 301;  // two bytes: 0 ready, 1 playing, 2 finished
}  // namespace emitter_slot

// Engine record.
namespace engine_record {
constexpr std::uint32_t kRumble = 0;
constexpr std::uint32_t kLayerA = 80;
constexpr std::uint32_t kLayerB = 160;
constexpr std::uint32_t kSource = 232;
constexpr std::uint32_t kPanAngle = 236;
constexpr std::uint32_t kFacing = 240;
constexpr std::uint32_t kDistance = 244;
constexpr std::uint32_t kPreviousDistance = 248;
constexpr std::uint32_t kForwardSpeed = 252;
constexpr std::uint32_t kKindRecord = 256;
constexpr std::uint32_t kRumbleStarted = 260;  // s16
constexpr std::uint32_t kLayersStarted = 262;  // s16
}  // namespace engine_record

// Source descriptor (20 bytes).
namespace emitter_source {
constexpr std::uint32_t kIndex = 0;  // -1 none
constexpr std::uint32_t kKind = 4;
constexpr std::uint32_t kVelocity = 8;  // addresses
constexpr std::uint32_t kAngles = 12;
constexpr std::uint32_t kPosition = 16;
}  // namespace emitter_source

// Listener record.
namespace listener_field {
constexpr std::uint32_t kPlayer = 0;
constexpr std::uint32_t kFlags = 4;  // low 7 bits listener id, bit 7 restart request
constexpr std::uint32_t kDistancePosition = 8;  // address
constexpr std::uint32_t kPosition = 16;         // address
constexpr std::uint32_t kAngles = 20;           // address
constexpr std::uint32_t kBlock = 24;            // address of the player's emitter block
}  // namespace listener_field

// Per flight frame: each player's listener position and velocity, the five
// nearest missiles and their slots.
void UpdateSoundListeners();
// Binds the four unit descriptors whose addresses are at `list` to the
// player's unit slots (called by the HUD's target search).
std::int32_t AssignEmitters(std::uint32_t player, std::uint32_t list);
// Binds a descriptor list to a block's unit slots (group 0) or missile slots
// (group 1); returns 1.
std::int32_t BindEmitterSlots(std::uint32_t block, std::uint32_t list, std::uint32_t group);
// Per view: the unit emitters, then the missile emitters of the listener.
void UpdateSoundEmitters(std::uint32_t listener);
// Stops every request of both players' emitter blocks.
void ResetSeChannels();
// The angle between the source's forward axis and the line from the listener
// to the source (0 when the listener is straight behind it).
float SourceFacingAngle(std::uint32_t listener_position, std::uint32_t listener_angles,
                        std::uint32_t source_position, std::uint32_t source_angles);
// Sets the request's pitch from its base pitch and the approach distance.
void ApplyDopplerPitch(float approach, std::uint32_t request);

}  // namespace tavo::game
