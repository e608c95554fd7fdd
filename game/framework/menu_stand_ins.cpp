// Stand-ins for the services of areas that have not landed yet (see
// menu_stand_ins.h). Every function here is a stand-in and goes when its
// owner lands; each logs once under the key "stand-in:<name>".
#include "framework/menu_stand_ins.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_lists.h"
#include "framework/neighbour_calls.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::StoreU16;
using guest::StoreU32;

namespace {

void StandIn(const char* name, const char* owner) {
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
}

constexpr const char* kHud = "HUD";

}  // namespace


// --- HUD -------------------------------------------------------------------------------------------

// Stand-ins: the HUD's state packets and windows are not drawn yet; each
// reports its call and arguments (neighbour_calls.h) and draws nothing.
void SetHudTextureFilter(std::uint32_t table, std::uint32_t slot, std::int32_t filter) {
  StandInCall("SetHudTextureFilter", kHud, {table, slot, static_cast<std::uint32_t>(filter)});
}
void SetHudBlendMode(std::uint32_t table, std::uint32_t slot, std::int32_t type) {
  StandInCall("SetHudBlendMode", kHud, {table, slot, static_cast<std::uint32_t>(type)});
}
void SetHudDepthTest(std::uint32_t table, std::uint32_t slot, std::int32_t greater, std::int32_t depth_write) {
  StandInCall("SetHudDepthTest", kHud,
              {table, slot, static_cast<std::uint32_t>(greater), static_cast<std::uint32_t>(depth_write)});
}
void DrawHudSpriteWindow(std::uint32_t table, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::int32_t shade, std::uint32_t record) {
  StandInCall("DrawHudSpriteWindow", kHud,
              {table, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1),
               static_cast<std::uint32_t>(y1), static_cast<std::uint32_t>(shade), record});
}
void DrawHudTextWindow(std::uint32_t table, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::int32_t shade, std::uint32_t record) {
  StandInCall("DrawHudTextWindow", kHud,
              {table, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1),
               static_cast<std::uint32_t>(y1), static_cast<std::uint32_t>(shade), record});
}

// Stand-in with the owner's packet (the flight overlay draws every image
// with it): one textured blended sprite.
std::uint32_t BuildOverlayQuadPacket(std::uint32_t address, std::uint32_t colour, std::uint64_t uv1,
                                     std::uint64_t xy1, std::uint64_t uv2, std::uint64_t xy2) {
  StandIn("BuildOverlayQuadPacket", kHud);
  WriteDmaTag(address, kTagCnt, 4, 0, kVifNop, VifDirect(4));
  GifWriter g{address + 16};
  g.Tag(1, true, kGifRegList, 6, 0x434310);
  g.Word(0x156);
  g.Word(std::uint64_t{colour} | std::uint64_t{0x3F800000u} << 32);
  g.Word(uv1);
  g.Word(xy1 & 0xFFFFFFFFull);
  g.Word(uv2);
  g.Word(xy2 & 0xFFFFFFFFull);
  return address + 80;
}

}  // namespace tavo::game
