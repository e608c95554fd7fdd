// The flight scene's model sets. The ModelSet holds, per player, the
// aircraft's variant models, its collision models, its textures and its
// drawing state; the ProjectileModelSet holds the model pairs of the common
// projectiles, each player's weapon model pairs and the shared projectile
// texture. Both records exist before the loaders run (their addresses are
// the guest words below); the loaders fill them from the archives the flight
// scene has loaded and allocate what hangs off them from the work arena.
//
// A "per-player" field is the address of a two-entry block (two words, or
// two bytes for the variant count) indexed by the player, 0 or 1.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kFlightModelSetWord = 0x4106A4u;
constexpr std::uint32_t kProjectileModelSetWord = 0x4106A8u;

// ModelSet: offsets of the record at the guest word 0x4106A4.
namespace model_set_field {
constexpr std::uint32_t kInstances = 0;        // per player: K variant ModelInstances (0 = no aircraft)
constexpr std::uint32_t kDefs = 4;             // per player: K variant ModelDefs
constexpr std::uint32_t kCollisionInstances = 8;  // per player: 4 collision ModelInstances (0 = none)
constexpr std::uint32_t kCollisionDefs = 12;   // per player: 4 collision ModelDefs
constexpr std::uint32_t kCollisionData = 16;   // per player: entry 2 of the collision archive
constexpr std::uint32_t kNodeEffects = 20;     // per player: table of NodeEffect record addresses
constexpr std::uint32_t kDrawFlags = 24;       // per player: bit 0 no shade overlay, bit 1 no drop shadow
constexpr std::uint32_t kVariantCounts = 28;   // per player byte: K (0 = no aircraft)
constexpr std::uint32_t kSearched = 40;        // + 4p: instance last searched for a joint matrix
constexpr std::uint32_t kTextureData = 48;     // per player: table of texture data addresses (0 = none)
constexpr std::uint32_t kTextures = 52;        // per player: TextureRecord array (0 = none)
constexpr std::uint32_t kModeWord = 60;        // 3 after loading
constexpr std::uint32_t kFlags = 64;           // bit 0: node effects of the player models not drawn
constexpr std::uint32_t kUploadFlags = 68;     // per player: bit 0 upload the first two textures
constexpr std::uint32_t kLightDirection = 80;  // + 16p: four floats
constexpr std::uint32_t kLightColour = 112;    // + 4p: packed RGBA
constexpr std::uint32_t kSecondLightColour = 120;  // + 4p: packed RGBA
}  // namespace model_set_field

// ProjectileModelSet: offsets of the record at the guest word 0x4106A8.
namespace projectile_set_field {
constexpr std::uint32_t kDefPairs = 0;         // C addresses of 80-byte ModelDef pairs
constexpr std::uint32_t kInstancePairs = 4;    // C addresses of 152-byte ModelInstance pairs
constexpr std::uint32_t kWeaponDefPairs = 8;   // per player: Wp addresses of ModelDef pairs (0 = none)
constexpr std::uint32_t kWeaponInstancePairs = 12;  // per player: Wp addresses of ModelInstance pairs (0 = none)
constexpr std::uint32_t kTexture = 16;         // 40-byte TextureRecord
constexpr std::uint32_t kCount = 56;           // C
constexpr std::uint32_t kWeaponCounts = 60;    // per player: Wp (0 or less = none)
constexpr std::uint32_t kFixedWeaponWords = 64;   // per player: 2 display words
constexpr std::uint32_t kPylonWeaponWords = 68;   // per player: 6 display words
constexpr std::uint32_t kFlags = 72;           // bit 1: upload the projectile texture
}  // namespace projectile_set_field

constexpr std::uint32_t kFixedWeaponModels = 2;
constexpr std::uint32_t kPylonWeapons = 6;

// Archive words of the flight work area (guest word 0x4104C4), per player p
// at + 64p where noted. The aircraft archive is the player's ModelArchive:
// entry 0 a header whose first word is the model version, entry 1 a nested
// archive of NodeEffect records, then the variant model data blocks, then one
// weapon sub-archive per weapon model pair (its entries 2 and 3 the models).
// Each texture archive entry is texture data with its TextureHeader at +16.
namespace model_archive_word {
constexpr std::uint32_t kAircraft = 5972;    // + 64p: entry 0 header (version), 1 node effects, 2.. models
constexpr std::uint32_t kTextures = 5976;    // + 64p: one texture data block per entry
constexpr std::uint32_t kCollision = 5980;   // + 64p: collision data (2) and models (3..6) unless 5 entries
constexpr std::uint32_t kProjectiles = 5792;  // one sub-archive per common projectile model pair
constexpr std::uint32_t kProjectileTexture = 5796;
constexpr std::uint32_t kPlayerStride = 64;
}  // namespace model_archive_word

// Fills the flight scene's ModelSet from the archives the flight scene has
// loaded, then the ProjectileModelSet at the guest word 0x4106A8. Archive
// counts and nested archives are bounded against guest memory; an archive
// word of 0 is an absent archive; an allocation the work arena cannot give
// stops the step that needed it and is never used as an address.
void LoadFlightModelSet(std::uint32_t model_set);
void LoadProjectileModelSet(std::uint32_t projectile_set);

}  // namespace tavo::game
