// The fixture of the terrain loading tests: the flight frame fixture's main
// context, work area and terrain map, a work arena (filled, as the arena
// hands out blocks uncleared), the two TerrainArea records, both areas'
// environment records (format version 111, so no fix-up) and sky records, and
// helpers that write an area's parts as area 0's separate blocks or as the
// area-1 archive and check what the loading made of them.
#pragma once

#include <cstdint>

#include "archive_builder.h"
#include "flight_frame_fixture.h"

namespace tavo::test {

class TerrainLoadingFixture : public FlightFrameFixture {
 protected:
  static constexpr std::uint32_t kArena = 0x1000000u, kArenaSize = 0x400000u;
  static constexpr std::uint32_t kAreas = 0x4C8000u;  // two 100-byte records
  static constexpr std::uint32_t kEnvironment0 = 0x4C9000u, kEnvironment1 = 0x4C9100u;
  static constexpr std::uint32_t kSky0 = 0x4CA000u, kSky1 = 0x4CA400u;
  static constexpr std::uint32_t kArea0Blocks = 0x600000u;
  static constexpr std::uint32_t kAreaArchive = 0x700000u;

  // Where an area's parts lie: blocks in the order of AreaArchiveParts.
  struct Sources {
    std::uint32_t blocks[10];
    std::uint32_t tile, models, lists, texture, lights;
  };

  void SetUp() override;

  static void SetArena(std::uint32_t base, std::uint32_t size);
  static void ResetArena() { SetArena(kArena, kArenaSize); }
  // Words 0xE0000000 | offset, the format version at +0.
  static void WriteEnvironment(std::uint32_t address, std::uint32_t version);
  // Area 0's parts as separate blocks named by the work area's words.
  static Sources WriteArea0(const AreaArchiveParts& parts);
  // Area 1's parts as the area archive the work area names.
  static Sources WriteArea1(const AreaArchiveParts& parts);

  // Every field the loading fills from the parts (not the flag, environment
  // and sky words).
  static void ExpectAreaLoaded(std::uint32_t area, const Sources& sources, const AreaArchiveParts& parts);
  static void ExpectTileTables(std::uint32_t area, std::uint32_t tile, const AreaArchiveParts& parts);
};

}  // namespace tavo::test
