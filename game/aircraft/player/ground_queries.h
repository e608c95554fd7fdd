// The geometric queries of the aircraft and weapon code and the player
// aircraft's collision pass. The queries ask the terrain (through
// IntersectSegmentTerrain) and the collision meshes of units (through
// TestSegmentAgainstMesh and the unit model table's triangle cache) whether a
// point or one frame's movement touches them; the hit pass tests gun rounds
// and segments with the swept-box, segment-distance and mesh tests here.
// UpdateAircraftCollisions moves the six probe points of a player aircraft,
// pushes the aircraft out of the terrain and out of nearby units' meshes, and
// turns the impacts into the collision damage and the contact bits.
//
// Float rules: the collision pass and the terrain lookups add and subtract
// under the FPU rules with plain products; the box and point-to-segment
// tests work under the VU rules.
#pragma once

#include <cstdint>

namespace tavo::game {

// The unit model table's triangle cache holds this many CollisionTriangles.
constexpr std::uint32_t kMeshCacheTriangles = 512;

// Test buffer of the hit pass (a guest frame of its caller).
namespace hit_test_field {
constexpr std::uint32_t kRotation = 256;  // vec4
constexpr std::uint32_t kPosition = 272;  // vec4
constexpr std::uint32_t kVelocity = 288;  // vec4: the step
constexpr std::uint32_t kBox = 304;       // swept box, 32 bytes
constexpr std::uint32_t kShooter = 336;   // word: unit index of the shooter
constexpr std::uint32_t kRound = 340;     // word: guest address of the GunRound
}  // namespace hit_test_field

// Swept box: minimum and maximum corner relative to the moving object.
namespace swept_box_field {
constexpr std::uint32_t kMin = 0;   // x, y, z
constexpr std::uint32_t kMax = 16;  // x, y, z
}  // namespace swept_box_field

// The ground's y under p (a segment from y -20480.0 down to y 64.0); 0.0
// when the segment meets nothing.
float ProbeGroundHeight(std::uint32_t map, std::uint32_t p);
// The coarse ground's y of the cell beyond p's cell in x and z.
float CoarseTerrainHeightAt(std::uint32_t map, std::uint32_t p);
// The surface type (0..15) of the attribute cell under p.
std::uint32_t GroundSurfaceTypeAt(std::uint32_t map, std::uint32_t p);

// The segment start-end against the collision mesh of unit `index` placed by
// `matrix` (players 0 and 1: their aircraft's collision mesh). On a hit
// writes the SegmentHit at `out_point` and the face normal and returns 1.
// The mesh is prepared into the table's triangle cache once and reused while
// the same unit is tested, whatever matrix comes with it.
std::int32_t TestSegmentAgainstMesh(std::uint32_t table, std::uint32_t out_point, std::uint32_t start,
                                    std::uint32_t end, std::uint32_t matrix, std::uint32_t out_normal,
                                    std::int32_t index);

// The distance from c to the segment a-b (the first argument is not used).
float PointSegmentDistance(std::uint32_t unused, std::uint32_t a, std::uint32_t b, std::uint32_t c);
std::int32_t SegmentPassesNearPoint(float r, std::uint32_t a, std::uint32_t b, std::uint32_t c);

// The box of half size h around a moving object, grown along its velocity v.
void BuildSweptBox(float h, std::uint32_t box, std::uint32_t v);
// 1 when p - q lies inside the box grown by r on every axis.
std::int32_t SweptBoxTouchesUnit(float r, std::uint32_t box, std::uint32_t p, std::uint32_t q);

void PrepareGunRoundTest(std::uint32_t buffer, std::uint32_t round);
std::int32_t TestGunRoundAgainstUnit(std::uint32_t buffer, std::uint32_t unit);
std::int32_t TestGunRoundAgainstGround(std::uint32_t buffer, std::uint32_t out_point, std::uint32_t out_surface,
                                       std::uint32_t out_normal);

void PrepareSegmentTest(std::uint32_t buffer, std::uint32_t rotation, std::uint32_t position,
                        std::uint32_t velocity, std::uint32_t shooter);
std::int32_t TestSegmentAgainstUnit(std::uint32_t buffer, std::uint32_t unit, std::uint32_t out_point,
                                    std::uint32_t out_normal, std::uint32_t index);
std::int32_t TestSegmentAgainstGround(std::uint32_t buffer, std::uint32_t out_point, std::uint32_t out_normal,
                                      std::uint32_t out_surface);

// The collision pass of player p's aircraft.
void UpdateAircraftCollisions(std::uint32_t player);

// Its steps. `nearby` is the candidate list (a word per unit index) and `work`
// the pass's work area (hit, normal, matrix, segment ends, the surface word at
// +432); the sums are the terrain impact strength and the object contacts.
void FindNearbyUnits(std::uint32_t nearby, std::uint32_t unit, std::int32_t reach, std::uint32_t own);
std::int32_t CollideProbePoint(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t offset, std::uint32_t slot,
                               std::uint32_t nearby, std::uint32_t work, std::uint32_t terrain_bit,
                               std::uint32_t object_bit, std::int32_t* terrain_sum, std::int32_t* object_sum);
std::int32_t CollideProbeWithUnits(std::uint32_t nearby, std::uint32_t unit, std::uint32_t slot, std::uint32_t offset,
                                   std::uint32_t start, std::uint32_t end, std::uint32_t work);
// int(|dot(v normalised, n)| x 100), at least 1.
std::int32_t ImpactStrength(std::uint32_t v, std::uint32_t n);

}  // namespace tavo::game
