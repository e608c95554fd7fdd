// The results screen: a 3D map of the mission's area (a ground grid fading
// with distance, boxes for fixed targets, prism icons with ribbon trails for
// moving units, crosses where things were destroyed) under a score panel of
// styled texts, decorative rectangles and lines, and the comment window with
// its voice. Every routine builds GS packets at the main context's packet
// pointer and links them into slot 0 of the scene's ordering table, so they
// are drawn in the order they are added.
#pragma once

#include <cstdint>

namespace tavo::game {

// Tables of the game's data.
namespace results_data {
constexpr std::uint32_t kCameraAngles = 0x3B01B0u;  // vec4
constexpr std::uint32_t kBoxCorners = 0x3B0010u;    // 8 x vec4
constexpr std::uint32_t kIconCorners = 0x3B00F0u;   // 6 x vec4
constexpr std::uint32_t kCrossEnds = 0x409C60u;     // 4 x vec4
constexpr std::uint32_t kMarkerColour = 0x3B00E0u;  // u64 RGBAQ
// Colour pairs (two u64 RGBAQ values each).
constexpr std::uint32_t kPlayer1Colours = 0x3B0090u, kPlayer2Colours = 0x3B00A0u;
constexpr std::uint32_t kSideColours = 0x3B00B0u;   // side 0, 1, then other sides, 16 bytes apart
constexpr std::uint32_t kGradeLabels = 0x3AFFC8u;   // u32 per grade
constexpr std::uint32_t kUnitNames = 0x2B7008u;     // u32 per name index
constexpr std::uint32_t kCameraDistance = 0x4114E4u;  // f32
constexpr std::uint32_t kFarFactor = 0x410400u;
constexpr std::uint32_t kGridFadeStart = 0x410428u, kGridFadeScale = 0x41042Cu;
constexpr std::uint32_t kPanelDelayF = 0x410430u, kPanelDelayH = 0x410434u;
constexpr std::uint32_t kVoiceSwitch = 0x353E7Cu;
}  // namespace results_data
// The four vectors of a trail sample, in the unit's frame.
constexpr std::uint32_t kTrailVectors = 0x3B0150u;

// Texts and formats of the panel in the game's data.
namespace results_text {
constexpr std::uint32_t kTimeFormat = 0x409CA0u;
constexpr std::uint32_t kTwoPlayerTitle = 0x4114F0u, kPlayer1Heading = 0x409CB0u, kPlayer2Heading = 0x409CE0u;
constexpr std::uint32_t kPlayer1Label = 0x411510u, kPlayer2Label = 0x411518u;
constexpr std::uint32_t kAircraftLabel = 0x4114F8u, kGroundLabel = 0x409CC0u, kNavalLabel = 0x411520u;
constexpr std::uint32_t kTotalLabel = 0x409CD0u;
constexpr std::uint32_t kCountFormat = 0x411500u, kScoreFormat = 0x411508u, kPanelScoreFormat = 0x411528u;
constexpr std::uint32_t kMissionTitleFormat = 0x409CF0u, kSpecialTitleFormat = 0x409D40u;
constexpr std::uint32_t kScoreLabel = 0x411530u, kScoreParFormat = 0x409D00u;
constexpr std::uint32_t kPointsLabel = 0x411538u, kPointsFormat = 0x411550u, kTotalPointsFormat = 0x411558u;
constexpr std::uint32_t kPrefixMeasureFormat = 0x411540u, kPrefixText = 0x411548u;
constexpr std::uint32_t kBonusLabel = 0x409D10u, kMissionPointsLabel = 0x409D20u, kCampaignTotalLabel = 0x409D30u;
constexpr std::uint32_t kBlank = 0x411560u;
constexpr std::uint32_t kMissionTimeLabel = 0x411568u, kFirstPartLabel = 0x409D58u, kSecondPartLabel = 0x409D68u;
}  // namespace results_text

void UpdateResultsCamera(std::uint32_t camera);
void ComputeResultsCameraMatrices(std::uint32_t camera);
void ClearResultsViewport(std::uint32_t camera, std::uint32_t table);
void DrawResultsGrid(std::uint32_t camera, std::uint32_t table);
void DrawUnitBoxes(std::uint32_t camera, std::uint32_t table);
void DrawUnitIcons(std::uint32_t camera, std::uint32_t table);
void DrawHitMarkers(std::uint32_t camera, std::uint32_t table);
void DrawResultsPanel(std::uint32_t unused, std::uint32_t table);
void DrawResultsDecorations(std::uint32_t unused, std::uint32_t table);
// A frame count as minutes, seconds and hundredths in the game's time format,
// into `buffer`; `extra` is added to the hundredths.
void FormatFrameTime(std::uint32_t buffer, std::uint32_t frames, std::uint32_t extra);
void StartResultsVoice(std::uint32_t window);

}  // namespace tavo::game
