// The record GsState keeps while parsing a packet list for replay: which
// register write produced each vertex of the draw list, so that the next
// list with the same structure (an interpolated frame: same tags, registers,
// textures and transfers, other vertex values) only rewrites the vertices of
// the recorded draw list instead of being parsed again.
//
// gs_state.h includes this header after its vertex and texel-range records.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavo::render::gs {

// Equality over X, Y, Z, R, G, B, A, S, T, Q, U, V and F, floats by bits.
bool VertexRecordsEqual(const VertexRecord& a, const VertexRecord& b);

struct GsReplayRangeRecord {
  uint32_t draw_index = 0;
  int32_t count = 0;                    // at most 3
  std::array<uint32_t, 3> sources{};    // recorded-vertex indices, `count` used
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct GsReplayRecord {
  bool possible = false;
  uint64_t recorded_list = 0;
  std::vector<uint8_t> bytes;
  // Four initial records (the three queue slots and the fan centre before
  // the list), then the current vertex after each XYZ write.
  std::vector<VertexRecord> vertices;
  std::vector<int32_t> offsets;  // OFX, OFY per recorded vertex
  std::vector<int32_t> position_sources;
  std::vector<int32_t> colour_sources;
  std::vector<GsReplayRangeRecord> ranges;
  std::vector<std::pair<uint32_t, uint32_t>> sprite_pairs;
  std::array<int32_t, 4> final_queue{0, 1, 2, 3};

  bool recording = false;
  int32_t current = -1;
  std::array<int32_t, 3> queue_sources{0, 1, 2};
  int32_t fan_source = 3;
  // Sources of the primitive the current kick emits.
  std::array<int32_t, 3> emit_sources{-1, -1, -1};

  // The replay's scratch state: its vertices, current vertex, PACKED-mode Q
  // and copies of XYZF2, XYZ2, XYZF3 and XYZ3.
  std::vector<VertexRecord> replay_vertices;
  VertexRecord replay_vertex;
  float replay_q = 1.0f;
  std::array<uint64_t, 4> replay_xyz{};

  // Hooks of the parser and of primitive assembly, called only while recording.
  void OnXyzWrite(const VertexRecord& vertex, int32_t ofx, int32_t ofy);
  // Before the queue changes: mirrors the vertex queue of a kick by PRIM type
  // and notes which sources the emitted primitive (if any) has.
  void OnKick(uint32_t prim_type, int32_t queue_count, bool fan_centre_valid);
  void OnAppend(int n, bool flat);
  void OnRange(uint32_t draw_index, int n, const TexelRange& range);
  void OnSpriteCopy();
};

}  // namespace tavo::render::gs
