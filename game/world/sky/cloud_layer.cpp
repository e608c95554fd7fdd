/*
 * Chains the cloud passes into one packet, each step writing from the address the one before it
 * returned. The blob texture goes first because the puff textures sample it, and the scratchpad
 * set-up must precede them because they read its matrices and colours. The billboards follow, then
 * the depth state is restored and the packet is linked.
 */
#include "world/sky/cloud_layer.h"

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "world/models/shade_overlay.h"
#include "world/sky/cloud_billboards.h"
#include "world/sky/cloud_blob.h"
#include "world/sky/cloud_puffs.h"
#include "world/sky/sky_pass.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreU32;

namespace {

constexpr std::uint32_t kCloudSlot = 11;
constexpr std::uint64_t kFogcol = 0x3D;
constexpr std::uint32_t kTwoPuffs = 0x100;  // layer word bit: two puff textures instead of four
constexpr std::uint32_t kFirstPuffBlock = 0x2400;
// One puff texture fills the step: 128 x 128 x 4 bytes is 0x100 blocks of 256 bytes.
constexpr std::uint32_t kPuffBlockStep = 0x100;
constexpr std::uint32_t kPuffEntryBytes = 16;
constexpr std::uint32_t kBlobListBytes = kCloudPuffBlobs * cloud_blob_entry::kBytes;

}  // namespace

void DrawCloudLayer(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t record = LoadU32(kSkyRecordWord);
  const std::uint32_t random = LoadU32(kSkyRandomTableWord);
  const std::uint32_t state = LoadU32(kSkyStateWord);
  const std::uint32_t scratch = guest::kScratchpadBase;
  const std::uint32_t p = PacketPointer();

  // Repeating textures inside the view's scissor, the haze as fog colour.
  GifWriter w{p + 16};
  w.AdTag(2, true);
  w.Ad(gs_reg::kClamp1, 0);
  // The scissor is the tag's second register, copied whole, so the writer is moved past its 16
  // bytes by hand.
  CopyVector4(w.at, camera + camera_field::kScissor1);
  w.at += 16;
  w.AdTag(1, true);
  w.Ad(kFogcol, LoadU32(state + sky_state::kHazeColour));

  std::uint32_t q = BuildCloudBlobTexture(w.at, camera);
  const std::uint32_t entries = record + cloud_billboard_record::kPuffEntries;
  SetUpCloudPuffView(scratch, camera, entries);
  // The highest texture index, included by the loop: 1 gives two textures, 3 gives four.
  const std::uint32_t mask = (LoadU32(record + sky_record::kLayerFlags) & kTwoPuffs) ? 1u : 3u;
  for (std::uint32_t k = 0; k <= mask; ++k) {
    // For k = 2: block 0x2600, blobs from byte 512, entry at byte 32.
    q = DrawCloudPuffTexture(q, scratch, kFirstPuffBlock + kPuffBlockStep * k,
                             random + kSkyBlobTable + kBlobListBytes * k, entries + kPuffEntryBytes * k, camera);
  }
  q = DrawCloudBillboards(q, camera, entries, record + sky_record::kLayerFlags, mask);

  // The frame's depth buffer and tests back for the passes that follow.
  GifWriter r{q};
  // The puff textures leave depth writes masked and the test at ALWAYS.
  r.AdTag(2, true);
  const std::uint32_t ctx = MainContextAddress();
  CopyVector4(r.at, ctx + display_field::kDrawZbuf1);
  CopyVector4(r.at + 16, ctx + display_field::kDrawTest1);
  // 48 bytes: the tag and two copied registers.
  const std::uint32_t end = CloseDirectPacket(p, q + 48);
  // The VIF waits for earlier transfers before this one.
  StoreU32(p + 8, kVifFlush);
  OtInsertPacket(table, kCloudSlot, p, end);
}

}  // namespace tavo::game
