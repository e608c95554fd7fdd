// The hangar's 3D view: the lit scene behind the hangar page's panels. The
// selected aircraft in its colour variant with its special-weapon parts laid
// out beside it, two hangar models, mirrored copies of the aircraft and parts
// under the second hangar model, flat shadow models and two grids of light
// sprites on the floor. The view loads its own files through its file-load
// queue (the hangar archive, then the aircraft's and its parts' archives),
// builds the models one step per frame so that loading never holds a frame
// up, rebuilds them when the page asks for another aircraft, fades in and out
// on its own fade and draws into slots 0..4 of the page's 7-slot ordering
// table (its fade into slot 6) with the hangar's own GS set-up per slot.
#pragma once

#include <cstdint>

namespace tavo::game {

// HangarViewWork (2512 bytes from the work arena; its address in guest word
// 0x410EDC). It begins with the page head every menu page shares.
namespace hangar_view_field {
constexpr std::uint32_t kTable = 0;        // OrderingTable, 7 slots each frame
constexpr std::uint32_t kQueue = 16;       // FileLoadQueue
// Sub-files of the hangar archive.
constexpr std::uint32_t kMessageFile = 544;
constexpr std::uint32_t kModelAArchive = 548;
constexpr std::uint32_t kModelBArchive = 552;
constexpr std::uint32_t kShineTexture = 556;
constexpr std::uint32_t kLightSpriteChain = 560;  // DMA chain called before the light sprites
// Sub-files of the aircraft archive.
constexpr std::uint32_t kAircraftModelArchive = 564;  // entry 0 the model, 1..3 the colour textures
constexpr std::uint32_t kAircraftShadowArchive = 568;
// Sub-files of special-weapon part i: model archive at +572 + 8i, shadow
// archive at +576 + 8i.
constexpr std::uint32_t kPartArchives = 572;
constexpr std::uint32_t kFade = 608;       // FadeState (level at +620)
constexpr std::uint32_t kCamera = 624;     // camera record
constexpr std::uint32_t kLookAt = 1072;    // LookAtParams the camera follows
constexpr std::uint32_t kLightSet = 1120;  // LightSet
constexpr std::uint32_t kViewVector = 1184;  // vec4 for every BuildViewMatrixPackets
constexpr std::uint32_t kModelA = 1200;    // DisplayModel, hangar model A
constexpr std::uint32_t kModelB = 1408;    // DisplayModel, hangar model B
constexpr std::uint32_t kLightingA = 1616;  // LightingBlock: the light set as it is
constexpr std::uint32_t kLightingB = 1872;  // LightingBlock: mirrored in Y
constexpr std::uint32_t kLightingC = 2128;  // LightingBlock: shine, with the shine texture
constexpr std::uint32_t kAircraftPlacement = 2384;  // u32 placement record
constexpr std::uint32_t kPartPlacements = 2388;     // u32 first part placement record
constexpr std::uint32_t kHelpBox = 2392;   // MessageBox
constexpr std::uint32_t kExitState = 2428;  // s32: 0 waiting, 1 fading in, 2 shown, 4 leaving (confirm), 5 (back)
constexpr std::uint32_t kState = 2432;     // s32 view state
constexpr std::uint32_t kShownAircraft = 2436;  // s32 aircraft number, 1..21
constexpr std::uint32_t kColour = 2440;    // s32 colour variant shown, 0..2
constexpr std::uint32_t kAuxRecord = 2444;  // u32 the shown aircraft's aux record
constexpr std::uint32_t kPartCount = 2448;  // s32 first word of the aux record
constexpr std::uint32_t kLoadedPartCount = 2452;  // s32
constexpr std::uint32_t kBuildStep = 2456;  // s32 0..3
constexpr std::uint32_t kFogColour = 2468;  // u32
constexpr std::uint32_t kPartMask = 2476;   // u16: bit 0 the body, bit i + 1 part i
constexpr std::uint32_t kNextPartMask = 2478;  // u16, taken after an aircraft change
constexpr std::uint32_t kHideShadows = 2484;   // s32
constexpr std::uint32_t kChannelSetting = 2488;  // s32: 0, 1 or 2
}  // namespace hangar_view_field
constexpr std::uint32_t kHangarViewWorkBytes = 2512;

// View states (+2432).
constexpr std::int32_t kHangarViewStart = 0, kHangarViewLoadingHangar = 1, kHangarViewShown = 2,
                       kHangarViewBrowsing = 3, kHangarViewChanging = 4, kHangarViewLoadingAircraft = 5,
                       kHangarViewBuilding = 6;

// Placement record (48 bytes, from the arena).
namespace hangar_placement_field {
constexpr std::uint32_t kPosition = 0;  // vec4
constexpr std::uint32_t kAngles = 16;   // vec4
constexpr std::uint32_t kModels = 32;   // u32 model block
constexpr std::uint32_t kKind = 36;     // s32: 1 aircraft, 2 part
constexpr std::uint32_t kSize = 48;
}  // namespace hangar_placement_field

// Model blocks: the aircraft's seven display models (bodies of colours 0..2
// at 208c, their mirrored copies at 624 + 208c, the shadow at 1248) and a
// part's three (part, mirrored part, shadow).
constexpr std::uint32_t kAircraftModelBlockBytes = 1456;
constexpr std::uint32_t kAircraftBodies = 0, kAircraftMirroredBodies = 624, kAircraftShadow = 1248;
constexpr std::uint32_t kPartModelBlockBytes = 624;
constexpr std::uint32_t kPartModel = 0, kPartMirrored = 208, kPartShadow = 416;

// LightSet (64 bytes): colours of lights 0..2 (0 = off), the ambient colour,
// then the three directions.
namespace light_set_field {
constexpr std::uint32_t kColours = 0;
constexpr std::uint32_t kAmbient = 12;
constexpr std::uint32_t kDirections = 16;  // + 16i
}  // namespace light_set_field
constexpr std::uint32_t kHangarLights = 3;

// The work record holds the sub-files of four parts.
constexpr std::int32_t kHangarViewMaxParts = 4;

// Guest data: the parts' (x, z) positions on the floor, 8 bytes each.
constexpr std::uint32_t kHangarPartPositions = 0x39D870u;

std::uint32_t CreateHangarView(std::uint32_t aircraft, std::uint32_t colour);
void InitHangarView(std::uint32_t view, std::uint32_t aircraft, std::uint32_t colour);
void UpdateHangarView(std::uint32_t view);
void StepHangarViewLoading(std::uint32_t view);

void DrawHangarViewIfReady(std::uint32_t table, std::uint32_t view);
void DrawHangarView(std::uint32_t table, std::uint32_t view, std::uint32_t layers);
// kind 0: shadows (depth always, no depth writes); 1: alpha > 0, depth
// greater; 2: alpha > 0x40, depth greater.
void SendViewSlotSetup(std::uint32_t table, std::uint32_t slot, std::uint32_t fog, std::int32_t kind);
void DrawFloorLightGrid(float height, float size, float brightness, std::uint32_t table, std::uint32_t slot,
                        std::uint32_t view);
// Part bits: bit i draws part i.
void DrawPartReflections(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits);
void DrawPartShadows(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits);
void DrawParts(std::uint32_t table, std::uint32_t slot, std::uint32_t view, std::uint32_t bits);

void SyncHangarView(std::uint32_t view, std::uint32_t work);
void RequestViewAircraft(std::uint32_t view, std::int32_t aircraft, std::int32_t colour);

// Building.
void BuildDisplayModelFromArchive(std::uint32_t model, std::uint32_t archive, std::uint32_t variant,
                                  std::int32_t type);
void CreateAircraftPlacement(std::uint32_t view);
void BuildAircraftVariant(std::uint32_t view, std::int32_t colour);
void CreateWeaponParts(std::uint32_t view, std::int32_t count);
// Channel 31 (1.0 for setting 0, 0 for settings 1 and 2) on the body and its
// mirrored copy of the colour, then channel 19 := value on those and the
// shadow.
void SetAircraftAnimationChannels(float value, std::uint32_t placement, std::int32_t colour, std::int32_t setting);
void QueueAircraftFiles(std::uint32_t view);
void QueuePartFiles(std::uint32_t view);
void LoadAircraftAuxInfo(std::uint32_t view);

// Lights and matrices.
void InitLightSet(std::uint32_t set, std::uint32_t ambient);
void SetLightFromAngles(float pitch, float yaw, std::uint32_t set, std::uint32_t slot, std::uint32_t colour);
void ApplyLightSet(std::uint32_t block, std::uint32_t set);
void ApplyLightSetTransformed(std::uint32_t block, std::uint32_t set, std::uint32_t matrix);
void MakePlacementMatrices(std::uint32_t rotation, std::uint32_t world, std::uint32_t angles, std::uint32_t position);
// The turn of the shine lighting toward a point p seen from the camera.
void MakeShineMatrix(std::uint32_t out, std::uint32_t camera, std::uint32_t position);

// Host pointers to the guest words 0x410EDC (the view) and 0x410E88 (the
// menu background).
std::uint8_t* HangarViewSlot();
std::uint8_t* MenuBackgroundSlot();

}  // namespace tavo::game
