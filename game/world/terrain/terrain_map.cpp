#include "world/terrain/terrain_map.h"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/arena.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace ds = terrain_draw_state;
namespace mesh = terrain_mesh;

constexpr std::uint32_t kPacketEnd = 0x60000000u;     // the mesh packet's closing DMA ret tag
constexpr std::uint32_t kWindingMarker = 0x17000000u;  // the batch's MSCNT code
constexpr std::uint32_t kWindingFlagBack = 14;         // the flag byte sits this far before the marker
constexpr std::uint32_t kBatchTrailerBytes = 96;       // tag quadword and five closing quadwords
constexpr std::uint32_t kVertexBytes = 16;
// Limits that keep data values from running a loop past guest memory: a
// joint's matrices (64 bytes each) and a packet list must fit in it.
constexpr std::uint32_t kMaxJoints = guest::kGuestRamSize / 64;
constexpr std::uint32_t kMaxMeshes = guest::kGuestRamSize / 4;
constexpr std::uint32_t kMaxInstances = 255;  // the instance count is a byte
// A joint's mesh packet longer than this (two batches of the largest size)
// without its end is damaged; a whole mesh's packets together stay below
// half of guest memory. A damaged chain then costs a bounded walk for each of
// the up to 255 instances built from it, never one across all of memory.
constexpr std::uint32_t kMaxJointPacketQuadwords = 0x20000;
constexpr std::uint32_t kMaxMeshPacketQuadwords = guest::kGuestRamSize / 32;
constexpr std::uint32_t kGridCells = kTerrainCellsPerSide * kTerrainCellsPerSide;

// One strip batch of a joint's mesh packet.
struct Strip {
  std::uint32_t packet;
  std::uint32_t quadwords;
  std::int32_t vertices;
};

// Calls `visit(joint, strip)` for every batch of every joint of the
// instance; the walk stays within the joint count and the packet chain's
// terminator, both bounded by guest memory.
template <typename Visit>
void ForEachStrip(std::uint32_t instance, Visit&& visit) {
  const std::uint32_t joints = LoadU32(LoadU32(instance + mesh::kDef) + mesh::kDefJointCount);
  if (joints > kMaxJoints) {
    LogOnce("terrain:mesh-joint-count", platform::kLogError, "game",
            "Terrain mesh instance 0x%08X has %u joints, more than guest memory can hold; it has no triangles",
            instance, joints);
    return;
  }
  const std::uint32_t packets = LoadU32(instance + mesh::kJointPackets);
  std::uint32_t mesh_quadwords = 0;
  for (std::uint32_t j = 0; j < joints; ++j) {
    std::uint32_t packet = LoadU32(packets + 4 * j);
    for (std::uint32_t joint_quadwords = 0;;) {
      // Every batch moves the walk forward, so a chain without its end
      // leaves guest memory: the walk stops there.
      if (guest::GuestMemory::Instance().TryHostPointer(packet, 16) == nullptr) {
        LogOnce("terrain:mesh-packet-end", platform::kLogError, "game",
                "Terrain mesh packet of joint %u of instance 0x%08X has no end within guest memory", j, instance);
        break;
      }
      const std::uint32_t tag = LoadU32(packet);
      if (tag == kPacketEnd) break;
      const std::uint32_t q = tag & 0xFFFFu;
      const std::uint32_t size = 16 * q + kBatchTrailerBytes;
      joint_quadwords += size / 16;
      mesh_quadwords += size / 16;
      if (joint_quadwords > kMaxJointPacketQuadwords) {
        LogOnce("terrain:mesh-packet-long", platform::kLogError, "game",
                "Terrain mesh packet of joint %u of instance 0x%08X has no end within %u quadwords; the rest of "
                "the joint is left out",
                j, instance, kMaxJointPacketQuadwords);
        break;
      }
      if (mesh_quadwords > kMaxMeshPacketQuadwords) {
        LogOnce("terrain:mesh-packets-long", platform::kLogError, "game",
                "Terrain mesh instance 0x%08X has more than %u quadwords of packets; the rest is left out", instance,
                kMaxMeshPacketQuadwords);
        return;
      }
      const std::int32_t n = (4 * static_cast<std::int32_t>(q) - 4) / 9;
      visit(j, Strip{packet, q, n});
      packet += size;
    }
  }
}

std::uint32_t StripTriangles(const Strip& strip) {
  return strip.vertices >= 3 ? static_cast<std::uint32_t>(strip.vertices - 2) : 0;
}

// The winding flag: the byte before the batch's first MSCNT word, looked for
// inside the batch only.
std::uint8_t StripWinding(const Strip& strip) {
  const std::uint32_t size = 16 * strip.quadwords + kBatchTrailerBytes;
  for (std::uint32_t offset = 0; offset < size; offset += 4) {
    if (LoadU32(strip.packet + offset) == kWindingMarker) return LoadU8(strip.packet + offset - kWindingFlagBack);
  }
  LogOnce("terrain:mesh-winding-marker", platform::kLogWarn, "game",
          "Terrain mesh batch at 0x%08X has no MSCNT word; its strip keeps the plain winding", strip.packet);
  return 0;
}

void CopyQuadword(std::uint32_t dst, std::uint32_t src) {
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(dst + i, LoadU32(src + i));
}

// The cell's object bytes in the order the draw state numbers instances:
// block column, block row, column in block, row in block.
std::vector<std::uint8_t> ScanObjectGrid(std::uint32_t table, std::uint32_t grid) {
  std::vector<std::uint8_t> cells(kGridCells);
  std::size_t at = 0;
  for (std::uint32_t bx = 0; bx < 16; ++bx) {
    for (std::uint32_t bz = 0; bz < 16; ++bz) {
      const std::uint32_t block = LoadU8(table + bz * 16 + bx);
      for (std::uint32_t cx = 0; cx < 16; ++cx) {
        for (std::uint32_t cz = 0; cz < 16; ++cz) cells[at++] = LoadU8(grid + block * 256 + cz * 16 + cx);
      }
    }
  }
  return cells;
}

std::uint32_t ScanCellX(std::size_t at) { return static_cast<std::uint32_t>((at >> 12) * 16 + ((at >> 4) & 15)); }
std::uint32_t ScanCellZ(std::size_t at) { return static_cast<std::uint32_t>(((at >> 8) & 15) * 16 + (at & 15)); }

void WritePlacement(std::uint32_t matrix, std::uint32_t cell_x, std::uint32_t cell_z) {
  for (std::uint32_t i = 0; i < 16; ++i) StoreF32(matrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const auto corner = [](std::uint32_t cell) {
    return guest::FpuFromDouble(static_cast<double>((static_cast<std::int32_t>(cell) - kTerrainCellBias) *
                                                    kTerrainCellSize));
  };
  StoreF32(matrix + 48, corner(cell_x));
  StoreF32(matrix + 56, corner(cell_z));
}

std::uint32_t AllocOrLog(std::uint32_t size, std::int32_t alignment, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, alignment);
  if (block == 0) {
    LogOnce(std::string("terrain:arena-") + what, platform::kLogError, "game",
            "Terrain draw state: the work arena has no room for %s (%u bytes); the build stops there", what, size);
  }
  return block;
}

// Builds the instances of mesh m: their triangle lists and cells.
void BuildMeshInstances(std::uint32_t area_slot, std::uint32_t draw_state, std::uint32_t meshes, std::uint32_t m,
                        const std::vector<std::uint8_t>& cells, std::uint32_t placement) {
  const std::uint32_t counts = LoadU32(draw_state + ds::kAreaInstanceCounts + area_slot);
  const std::uint32_t count = LoadU8(counts + m);
  const std::uint32_t lists = AllocOrLog(4 * count, 4, "instance lists");
  const std::uint32_t xs = lists == 0 ? 0 : AllocOrLog(count, 1, "instance cells");
  const std::uint32_t zs = xs == 0 ? 0 : AllocOrLog(count, 1, "instance cells");
  StoreU32(LoadU32(draw_state + ds::kAreaInstanceLists + area_slot) + 4 * m, lists);
  StoreU32(LoadU32(draw_state + ds::kAreaCellsX + area_slot) + 4 * m, xs);
  StoreU32(LoadU32(draw_state + ds::kAreaCellsZ + area_slot) + 4 * m, zs);
  if (zs == 0) {
    StoreU8(counts + m, 0);
    return;
  }
  if (count == 0) return;

  // The list size: the instance's own triangle count byte is the format's,
  // and it can disagree with the strips; the list holds the larger, and the
  // records past what the strips gave are cleared (a zero normal is never
  // tested), so the segment test reads no more triangles than were built.
  const std::uint32_t instance = meshes + m * mesh::kInstanceBytes;
  const std::uint32_t listed = LoadU8(instance + mesh::kTriangleCount);
  const std::uint32_t built = CountMeshTriangles(instance);
  if (built != listed) {
    LogOnce("terrain:mesh-triangle-count", platform::kLogWarn, "game",
            "Terrain mesh %u has %u strip triangles but a triangle count of %u", m, built, listed);
  }
  const std::uint32_t capacity = std::max(listed, built);

  std::uint32_t i = 0;
  for (std::size_t at = 0; at < cells.size() && i < count; ++at) {
    if (cells[at] != m) continue;
    const std::uint32_t list = AllocOrLog(capacity * collision_triangle::kSize, 16, "a triangle list");
    if (list == 0) break;
    StoreU32(lists + 4 * i, list);
    const std::uint32_t cx = ScanCellX(at);
    const std::uint32_t cz = ScanCellZ(at);
    WritePlacement(placement, cx, cz);
    const std::uint32_t written = BuildMeshTriangles(instance, list, placement);
    if (written < listed) {
      guest::GuestMemory::Instance().Fill(list + written * collision_triangle::kSize, 0,
                                          (listed - written) * collision_triangle::kSize);
    }
    StoreU8(xs + i, static_cast<std::uint8_t>(cx));
    StoreU8(zs + i, static_cast<std::uint8_t>(cz));
    ++i;
  }
  // Only the instances that got a list are counted.
  StoreU8(counts + m, static_cast<std::uint8_t>(i));
}

void BuildAreaTables(std::uint32_t draw_state, std::uint32_t area, std::uint32_t a) {
  const std::uint32_t slot = 4 * a;
  const std::uint32_t mesh_count = LoadU32(area + terrain_area::kMeshCount);
  if (mesh_count > kMaxMeshes) {
    LogOnce("terrain:mesh-count", platform::kLogError, "game",
            "Terrain area %u has %u object meshes, more than guest memory can hold; it gets no object tables", a,
            mesh_count);
    return;
  }
  const std::uint32_t meshes = LoadU32(area + terrain_area::kObjectMeshes);
  const std::uint32_t lists = AllocOrLog(4 * mesh_count, 4, "the mesh tables");
  const std::uint32_t triangles = lists == 0 ? 0 : AllocOrLog(mesh_count, 1, "the mesh tables");
  const std::uint32_t counts = triangles == 0 ? 0 : AllocOrLog(mesh_count, 1, "the mesh tables");
  const std::uint32_t xs = counts == 0 ? 0 : AllocOrLog(4 * mesh_count, 4, "the mesh tables");
  const std::uint32_t zs = xs == 0 ? 0 : AllocOrLog(4 * mesh_count, 4, "the mesh tables");
  if (zs == 0) return;
  StoreU32(draw_state + ds::kAreaInstanceLists + slot, lists);
  StoreU32(draw_state + ds::kAreaTriangleCounts + slot, triangles);
  StoreU32(draw_state + ds::kAreaInstanceCounts + slot, counts);
  StoreU32(draw_state + ds::kAreaCellsX + slot, xs);
  StoreU32(draw_state + ds::kAreaCellsZ + slot, zs);
  StoreU32(draw_state + ds::kInstanceCounts, counts);
  StoreU32(draw_state + ds::kCellsX, xs);
  StoreU32(draw_state + ds::kCellsZ, zs);

  for (std::uint32_t m = 0; m < mesh_count; ++m) {
    StoreU8(counts + m, 0);
    StoreU8(triangles + m, LoadU8(meshes + m * mesh::kInstanceBytes + mesh::kTriangleCount));
  }

  // Counting: a cell names its mesh by a byte, so only meshes below 255 can
  // stand anywhere; a byte at or past the mesh count names no mesh.
  const std::vector<std::uint8_t> cells =
      ScanObjectGrid(LoadU32(area + terrain_area::kObjectTable), LoadU32(area + terrain_area::kObjectGrid));
  std::array<std::uint32_t, 256> found{};
  for (const std::uint8_t b : cells) {
    if (b == kTerrainNoObject) continue;
    if (b >= mesh_count) {
      LogOnce("terrain:object-mesh-index", platform::kLogWarn, "game",
              "Terrain object byte %u is past the area's mesh count %u; the cell has no object", b, mesh_count);
      continue;
    }
    ++found[b];
  }
  for (std::uint32_t m = 0; m < std::min<std::uint32_t>(mesh_count, kTerrainNoObject); ++m) {
    if (found[m] > kMaxInstances) {
      LogOnce("terrain:mesh-instances", platform::kLogWarn, "game",
              "Terrain mesh %u stands in %u cells; only the first %u have collision", m, found[m], kMaxInstances);
    }
    StoreU8(counts + m, static_cast<std::uint8_t>(std::min(found[m], kMaxInstances)));
  }

  GuestFrame frame(64);
  for (std::uint32_t m = 0; m < mesh_count; ++m) BuildMeshInstances(slot, draw_state, meshes, m, cells, frame.at(0));
}

}  // namespace

void BuildTerrainDrawState(std::uint32_t draw_state) {
  const std::uint32_t areas = LoadU32(LoadU32(kTerrainMapWord) + terrain_map::kAreas);
  for (std::uint32_t a = 0; a < terrain_area::kCount; ++a) {
    const std::uint32_t area = areas + a * terrain_area::kSize;
    if ((LoadU8(area + terrain_area::kFlags) & terrain_area::kFlagObjectTables) == 0) continue;
    BuildAreaTables(draw_state, area, a);
  }
  LoadTerrainAreaRegisters(draw_state);
}

void LoadTerrainAreaRegisters(std::uint32_t draw_state) {
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const std::uint32_t a = LoadU32(map + terrain_map::kCurrentArea);
  const std::uint32_t area = LoadU32(map + terrain_map::kAreas) + a * terrain_area::kSize;
  const std::uint32_t slot = 4 * a;
  const std::uint32_t mesh_count = LoadU32(area + terrain_area::kMeshCount);
  StoreU32(draw_state + ds::kMeshCount, mesh_count);
  StoreU32(draw_state + ds::kMeshCountAgain, mesh_count);
  StoreU32(draw_state + ds::kObjectTable, LoadU32(area + terrain_area::kObjectTable));
  StoreU32(draw_state + ds::kTextureListCount, LoadU32(area + terrain_area::kTextureListCount));
  StoreU32(draw_state + ds::kObjectGrid, LoadU32(area + terrain_area::kObjectGrid));
  StoreU32(draw_state + ds::kMeshes, LoadU32(area + terrain_area::kObjectMeshes));
  StoreU32(draw_state + ds::kTextureLists, LoadU32(area + terrain_area::kTextureLists));
  StoreU32(draw_state + ds::kTriangleCounts, LoadU32(draw_state + ds::kAreaTriangleCounts + slot));
  StoreU32(draw_state + ds::kCellsX, LoadU32(draw_state + ds::kAreaCellsX + slot));
  StoreU32(draw_state + ds::kInstanceLists, LoadU32(draw_state + ds::kAreaInstanceLists + slot));
  StoreU32(draw_state + ds::kCellsZ, LoadU32(draw_state + ds::kAreaCellsZ + slot));
  StoreU32(draw_state + ds::kInstanceCounts, LoadU32(draw_state + ds::kAreaInstanceCounts + slot));
}

std::uint32_t CountMeshTriangles(std::uint32_t instance) {
  std::uint32_t total = 0;
  ForEachStrip(instance, [&](std::uint32_t, const Strip& strip) { total += StripTriangles(strip); });
  return total;
}

std::uint32_t BuildMeshTriangles(std::uint32_t instance, std::uint32_t triangles, std::uint32_t matrix,
                                 std::uint32_t limit) {
  // Guest work space: the joint's world matrix and the last three
  // transformed strip vertices.
  GuestFrame frame(64 + 3 * kVertexBytes);
  const std::uint32_t world = frame.at(0);
  const auto slot = [&](std::int32_t k) { return frame.at(64 + static_cast<std::uint32_t>(k % 3) * kVertexBytes); };
  const std::uint32_t joint_matrices = LoadU32(instance + mesh::kJointMatrices);
  std::uint32_t cursor = triangles;
  std::uint32_t total = 0;
  std::uint32_t current_joint = 0xFFFFFFFFu;
  ForEachStrip(instance, [&](std::uint32_t joint, const Strip& strip) {
    if (joint != current_joint) {
      MultiplyMatrix4x4(world, matrix, joint_matrices + 64 * joint);
      current_joint = joint;
    }
    const std::int32_t n = strip.vertices;
    if (n < 1 || total >= limit) return;
    const std::uint8_t flag = StripWinding(strip);
    const std::uint32_t positions =
        strip.packet + 16 * strip.quadwords + 12 - 24 * static_cast<std::uint32_t>(n);
    sce::TransformVector(slot(0), world, positions);
    if (n < 2) return;
    sce::TransformVector(slot(1), world, positions + kVertexBytes);
    for (std::int32_t k = 2; k < n && total < limit; ++k) {
      sce::TransformVector(slot(k), world, positions + static_cast<std::uint32_t>(k) * kVertexBytes);
      const std::uint32_t second = flag == 1 ? slot(k) : slot(k - 1);
      const std::uint32_t third = flag == 1 ? slot(k - 1) : slot(k);
      CopyQuadword(cursor + collision_triangle::kVertex0, slot(k - 2));
      CopyQuadword(cursor + collision_triangle::kVertex1, second);
      CopyQuadword(cursor + collision_triangle::kVertex2, third);
      TriangleUnitNormal(cursor + collision_triangle::kNormal, cursor + collision_triangle::kVertex0,
                         cursor + collision_triangle::kVertex1, cursor + collision_triangle::kVertex2);
      cursor += collision_triangle::kSize;
      ++total;
    }
  });
  return total;
}

}  // namespace tavo::game
