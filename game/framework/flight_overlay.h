// The flight overlay (a blinking label, a caption image and the camera-mode
// indicator drawn over the flight picture), the cubic Bezier weights and
// evaluation its blinking and the flight camera share, and the pause menu's
// weapon icons, window and frame.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kFlightOverlayWord = 0x410B40u;

// FlightOverlay (96 bytes).
namespace overlay_field {
constexpr std::uint32_t kPoints = 0;     // 4 x vec4 control points
constexpr std::uint32_t kLabels = 64;    // array of TextureRecords
constexpr std::uint32_t kCaptions = 68;  // array of TextureRecords
constexpr std::uint32_t kIndicator = 72;
constexpr std::uint32_t kTime = 76;
constexpr std::uint32_t kLabel = 80, kCaption = 81, kReset = 82;
constexpr std::uint32_t kLabelCount = 83, kCaptionCount = 84, kIndicatorCount = 85;
constexpr std::uint32_t kBoxes = 88, kMode = 89, kModeBits = 90, kCaptionX = 92, kCaptionY = 94;
}  // namespace overlay_field

void ResetOverlay(std::uint32_t overlay);
void ResetFlightOverlay();
void SetOverlayBlinkImage(std::uint32_t overlay, std::uint32_t index);
void SetOverlayCaption(std::uint32_t overlay, std::uint32_t index, std::int32_t variant);
void SetOverlayModeEnable(std::uint32_t overlay, std::uint32_t count);
void DrawFlightOverlay(std::uint32_t table, std::uint32_t slot);
std::uint32_t WriteFlightOverlayPacket(std::uint32_t overlay, std::uint32_t address);

void CubicBezierWeights(float t, std::uint32_t weights);
void EvalCubicBezier(std::uint32_t out, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3,
                     std::uint32_t weights);

void DrawPauseMenuIcons(std::uint32_t table, std::uint32_t aircraft, std::uint32_t row);
void DrawPauseMenuWindow(std::uint32_t table, std::int32_t x, std::int32_t y, std::int32_t style);
void DrawPauseMenuFrame(std::uint32_t table, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t style,
                        std::int32_t value);

}  // namespace tavo::game
