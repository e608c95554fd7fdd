// Builds one simulated frame of VU1 work the way the game sends it: VIF1 code
// streams go through a private VIF1 emulation with call capture on, so the
// frame's final GIF list, its marks and its VU1 call capture come out exactly
// as the frame interpolator receives them. Buffers alternate between
// quadwords 0x100 and 0x200, clear of the absolute constants below 64.
//
// Helpers fill the buffers of three programs with small scenes whose
// matrices the tests move between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gs_state.h"
#include "vif1.h"

namespace tavo::test {

namespace gs = render::gs;

class Vu1FrameBuilder {
 public:
  Vu1FrameBuilder();
  // The VIF1 emulation writes into this object's members: it stays put.
  Vu1FrameBuilder(const Vu1FrameBuilder&) = delete;
  Vu1FrameBuilder& operator=(const Vu1FrameBuilder&) = delete;

  // Quadwords written at absolute VU1 addresses (outside the double buffer).
  void Constants(std::uint32_t quadword, const std::vector<std::uint32_t>& words);
  // Makes `address` the identity of the program in micro-memory slot 0.
  void Microcode(std::uint32_t address);
  // Fills the next buffer with `buffer` (quadwords from TOPS; at least 33 are
  // sent, so the header address is recorded) from guest address
  // `header_address`, and starts the program at `start`.
  void Call(const std::vector<std::uint32_t>& buffer, std::uint32_t header_address, std::uint32_t start = 2);
  // A DIRECT packet of `quadwords` NOP quadwords (2D work between calls).
  void Filler(std::uint32_t quadwords);
  // A view mark at the list's current end.
  void Mark();

  std::vector<std::uint8_t>& gif() { return gif_; }
  std::vector<gs::GifSideRecord>& marks() { return marks_; }
  gs::Vu1CallCapture& capture() { return capture_; }

 private:
  void Feed(const std::vector<std::uint32_t>& words, std::uint32_t address);

  std::unique_ptr<gs::Vif1State> vif_;
  std::vector<std::uint8_t> gif_;
  std::vector<gs::GifSideRecord> marks_;
  gs::Vu1CallCapture capture_;
};

// A 4 x 4 column matrix (m[4k + i] is row i of column k), as VU memory holds it.
struct VuMatrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static VuMatrix Translation(float x, float y, float z = 0.0f);
  // Rotation by `degrees` about the z axis.
  static VuMatrix RotationZ(float degrees);
};

// Volume program (0x0029A948): its constants (screen matrix identity, no
// offset, face selector 0) and a buffer with model matrix `mt` and a strip of
// `vertices` (at most 55) small vertices.
void VolumeConstants(Vu1FrameBuilder& frame);
std::vector<std::uint32_t> VolumeBuffer(const VuMatrix& mt, int vertices);

// Model program, any of its four addresses: unlit, no culling or clipping,
// `vertices` (at most 55) vertices far in front. `m0` is the screen matrix
// (the default: x 500 / z around (2048, 2048)), `m8` the normal matrix.
VuMatrix ModelScreenMatrix(float x = 0.0f, float y = 0.0f);
std::vector<std::uint32_t> ModelBuffer(const VuMatrix& m0, const VuMatrix& m8, int vertices);

// Ground-grid program (0x00402208): screen matrix `m0`, grid origin
// (x, 0, z), `vertices` (at most 55) plain vertices.
std::vector<std::uint32_t> GridBuffer(const VuMatrix& m0, float origin_x, float origin_z, int vertices);

}  // namespace tavo::test
