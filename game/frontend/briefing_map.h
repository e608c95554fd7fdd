// The briefing's map part: the mission area as a relief of glowing dots seen
// by an orbiting camera, the unit markers, the mini-map with the current
// view's rectangle, the mission's data panel and the map text. The player
// steps through the mission's views; the camera eases to each view's centre,
// width and orbit. Confirming on the last view, or skipping, leaves the page.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// The map part's fields of BriefingWork (the page's other fields, the map
// data and pictures' sub-files among them, are in briefing.h).
namespace briefing_map_field {
constexpr std::uint32_t kCamera = 592;     // camera record
constexpr std::uint32_t kWorldScreen = 816;  // the camera's view-projection matrix
constexpr std::uint32_t kLookAt = 1040;    // LookAtParams: eye +1040, target +1056
constexpr std::uint32_t kUp = 1088;        // 4 floats (0, 0, 0, 1)
constexpr std::uint32_t kCentreX = 1104, kCentreZ = 1108;
constexpr std::uint32_t kWidth = 1112;     // f32 map width shown (the zoom)
constexpr std::uint32_t kHeightMap = 1120, kColours = 1124;  // guest addresses in the map data
constexpr std::uint32_t kTimes = 1420;     // 2 x f32 seconds
constexpr std::uint32_t kZeroA = 1428, kZeroB = 1432, kOne = 1436;
constexpr std::uint32_t kView = 1440, kViewCount = 1444, kViewRecords = 1448;
// The current view's targets: centre x, centre z, width, orbit radius,
// orbit height, target height.
constexpr std::uint32_t kViewTarget = 1452;
constexpr std::uint32_t kPhase = 1476;     // f32 orbit phase 0..1
}  // namespace briefing_map_field

// A point through the map camera: the screen position (x', y', z') and the
// 1/16-pixel integers of 16x', 16y', 16z' and 16w, saturated.
struct BriefingMapPoint {
  float x, y, z;
  std::int32_t ix, iy, iz, iw;
};

// The relief's sprites as one run of register-list GIF tags (RGBAQ, UV,
// XYZ3, UV, XYZ2): a tag holds at most 32766 sprites, the last one carries
// the end of the packet, and an empty last tag is dropped.
class ReliefDotRun {
 public:
  static constexpr std::uint32_t kSpritesPerTag = 32766;
  explicit ReliefDotRun(std::uint32_t at);
  void Sprite(std::uint32_t colour, std::int32_t x, std::int32_t y);
  // Closes the open tag and returns where the packet ends (quadword aligned).
  std::uint32_t Finish();

 private:
  std::uint32_t tag_;    // the open tag
  std::uint32_t at_;     // where the next sprite goes
  std::uint32_t count_ = 0;  // sprites behind the open tag
};

// Set-up of the map camera, look-at and view fields from the map data (the
// step that ends the movie part calls it).
void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data);

// Step 22, every frame of the map part.
guest::GuestCallResult* RunBriefingMap(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The map part's frame, in the order RunBriefingMap runs them.
void BriefingMapLogic(std::uint32_t work);
void DrawBriefingMap(std::uint32_t work);

// The pieces of the logic.
void SetupBriefingMap(std::uint32_t work);
void SelectBriefingMapView(std::uint32_t work, std::uint32_t view);
void AnimateBriefingMapCamera(std::uint32_t work);
void BriefingMapInput(std::uint32_t work);

// The pieces of the drawing.
BriefingMapPoint ProjectBriefingMapPoint(std::uint32_t work, float x, float y, float z);
void DrawBriefingRelief(std::uint32_t work);
void DrawBriefingMarkers(std::uint32_t work);
void DrawBriefingMiniMap(std::uint32_t work);
void DrawBriefingDataPanel(std::uint32_t work);

}  // namespace tavo::game
