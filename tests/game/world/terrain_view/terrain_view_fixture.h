// The terrain view tests' fixture: zeroed guest memory with a synthetic
// terrain (area 0 current), the main context and its packet memory, a
// camera, the current sky record, the flight lighting block and the effect
// arena at fixed addresses, the guest maths tables (the fitted VU0 sine
// series: a rotation by 0 is exact), and a 32-slot page table. Helpers split a walk of
// the page table by slot.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "guest_memory_fixture.h"
#include "terrain_builder.h"

namespace tavo::game::test_terrain_view {

// What one slot of the page table sends.
struct SlotContent {
  std::vector<test::WalkedTag> tags;
  std::vector<test::VifCode> codes;
  std::vector<std::uint8_t> gif;  // the GIF bytes of its DIRECT codes
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Writes() const;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Refs() const;  // (address, qwc) of its ref tags
  std::vector<const test::VifCode*> Unpacks() const;
};

class TerrainViewFixture : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kCamera = 0x300000u;
  static constexpr std::uint32_t kSkyRecord = 0x301000u;
  static constexpr std::uint32_t kLighting = 0x302000u;
  static constexpr std::uint32_t kTable = 0x303000u;
  static constexpr std::uint32_t kArena = 0x310000u;
  static constexpr std::uint32_t kReentRecord = 0x304000u;
  static constexpr std::uint32_t kPackets = 0x800000u;

  void SetUp() override;

  std::uint32_t Map() const { return terrain_->Map(); }
  // A camera at (x, y, z) with the angles, the view size, focal length and
  // near distance of the projection.
  static void SetCamera(float x, float y, float z, float ax, float ay, float az, float focal = 512.0f);
  // Visible cell i of the lists (scratchpad bytes, map buffers) at grid cell
  // (x, z), 0..255, with its distance and detail class; the count becomes
  // i + 1.
  void PutCell(std::uint32_t i, std::int32_t x, std::int32_t z, float r, std::uint8_t detail = 1) const;
  // The viewer cell, an empty tile slot cache and the level distances.
  void StartView(std::int32_t vx, std::int32_t vz, float d0, float d1, float d2, float d3) const;
  // Creates the page table in packet memory.
  static void MakePageTable();
  // The walk of the page table, split by slot; the walk must be clean.
  static std::vector<SlotContent> WalkPages();

  std::optional<test::TerrainBuilder> terrain_;
};

}  // namespace tavo::game::test_terrain_view
