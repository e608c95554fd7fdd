// Synthetic skeleton and animation data of a cut-scene model for tests: the
// SceneAnimData block, its joint table, animation blocks and their track
// blocks, written at addresses the tests choose. Offsets are written as the
// numbers of the data format; tests make up every value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavo::test::scene_anim {

// One key of a track: its start time and three values.
struct Key {
  std::int16_t time;
  std::array<std::int16_t, 3> value;
};

// A track: the keys in time order and the end time.
struct Track {
  std::vector<Key> keys;
  std::int16_t end_time;
};

struct Animation {
  std::int16_t frames = 30;
  std::int16_t play_once = 0;
  std::int16_t sync_group = 0;
  std::int16_t fade_length = 0;  // +76
  std::int16_t fade_enable = 0;  // +80
  std::int16_t word82 = 0;
  // Track block: total frames, root offset, translation scale, tracks.
  std::int16_t total = 30;
  std::array<float, 3> root_offset{};
  float translation_scale = 1.0f;
  std::vector<Track> translations;
  std::vector<Track> rotations;
};

struct Skeleton {
  std::vector<std::int16_t> parents;
  std::int16_t count_override = 0;  // nonzero: the joint count word written instead of parents.size()
};

// Addresses of what WriteAnimData laid out.
struct AnimLayout {
  std::uint32_t data = 0;
  std::uint32_t joint_table = 0;
  std::vector<std::uint32_t> blocks;  // blocks[e] = animation e (blocks[0] unused)
  std::vector<std::uint32_t> tracks;  // track block of animation e
};

// Writes a SceneAnimData at `at`: entry 0 the joint table (at +0x100, its
// per-joint block at +0x200 and pivots at +0x300 of it, left as they are),
// entries 1..n the animations (4 KiB apart from +0x1000), then an end entry.
// `missing` lists animation numbers whose offset is made equal to the next
// entry's (an absent animation). Entry offsets carry low bits set (ignored by
// the reader).
AnimLayout WriteAnimData(std::uint32_t at, const Skeleton& skeleton, const std::vector<Animation>& anims,
                         const std::vector<int>& missing = {});

// A track at p: key count K, K + 1 times, K keys of three values. Returns the
// address after it.
std::uint32_t WriteTrack(std::uint32_t p, const Track& track);

}  // namespace tavo::test::scene_anim
