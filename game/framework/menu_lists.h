// The menu pages' animated widgets, each a guest record driven by one update
// and one draw call per frame: the list set (up to eight linked item lists
// joined by connector lines, with items that can be disabled), the panel (a
// group of pop-in rectangles that open and close in sequence, with timers and
// sounds) and the cursor trail (a crosshair that glides to a target and
// leaves a fading trail).
#pragma once

#include <cstdint>

namespace tavo::game {

// MenuList (24 bytes).
namespace menu_list_field {
constexpr std::uint32_t kX = 0, kY = 2, kCount = 4, kCursor = 6, kState = 10, kRevealed = 12;
constexpr std::uint32_t kHighlights = 16, kStrings = 20, kSize = 24;
}  // namespace menu_list_field
// MenuListConnector (20 bytes).
namespace connector_field {
constexpr std::uint32_t kX = 0, kRowY = 2, kSpineX = 4, kFirstY = 6, kEndX = 8, kCount = 10, kLevel = 12;
constexpr std::uint32_t kHighlights = 16, kSize = 20;
}  // namespace connector_field
// MenuListSet.
namespace list_set_field {
constexpr std::uint32_t kCurrent = 0, kCount = 4, kLists = 8, kConnectors = 200, kHighlights = 340;
constexpr std::uint32_t kStrings = 596, kTotal = 852, kMasks = 856, kFirst = 888, kIds = 904;
constexpr std::uint32_t kMaxLists = 8, kMaxItems = 64;
}  // namespace list_set_field
// MenuPanel.
namespace panel_field {
constexpr std::uint32_t kFlags = 0, kOptions = 2, kCount = 4, kTime = 8, kValues = 12, kTimerA = 76;
constexpr std::uint32_t kTimerB = 80, kTimerC = 84, kCursorX = 88, kCursorY = 90, kRects = 92, kTrail = 96;
}  // namespace panel_field
// CursorTrail.
namespace trail_field {
constexpr std::uint32_t kAxes = 0, kDistance = 2, kFrame = 4, kDuration = 6, kHistoryX = 8, kHistoryY = 10;
constexpr std::uint32_t kStart = 12, kTarget = 16, kPositions = 20;
}  // namespace trail_field
constexpr std::uint32_t kOffScreenPosition = 0x71F06BF0u;

void BuildMenuLists(std::uint32_t set, std::int32_t count, std::uint32_t lists, std::uint32_t connectors,
                    std::uint32_t masks, std::uint32_t ids);
void SetMenuListState(std::uint32_t list, std::int32_t request);
void UpdateMenuLists(std::uint32_t set, std::uint32_t input);
void UpdateMenuList(std::uint32_t list, std::int32_t selected, std::uint32_t input);
void UpdateListConnectors(std::uint32_t connectors, std::int32_t count, std::int32_t current);
std::uint32_t GetSelectedMenuItem(std::uint32_t set);
void StoreMenuCursors(std::uint32_t lists, std::int32_t count, std::uint32_t set);
void DrawMenuListSet(std::uint32_t table, std::uint32_t slot, std::uint32_t set);
void DrawListTexts(std::uint32_t table, std::uint32_t slot, std::uint32_t lists, std::int32_t count);
std::uint32_t DrawListConnector(float level, std::uint32_t p, std::uint32_t connector);
std::uint32_t WriteGlowBar(float highlight, float pulse, std::uint32_t p, std::int32_t x, std::int32_t y,
                           std::int32_t lx, std::int32_t ly);
std::uint32_t ConnectorColor(float highlight, float level);

void InitMenuPanel(std::uint32_t panel, std::int32_t count, std::uint32_t rects, std::uint32_t trail);
void ResetMenuPanel(std::uint32_t panel);
void SetMenuPanelState(std::uint32_t panel, std::int32_t request);
void UpdateMenuPanel(std::uint32_t panel);
void DrawPanelDecorations(std::uint32_t table, std::uint32_t slot, std::uint32_t panel);

void InitCursorTrail(std::uint32_t trail);
void MoveCursorTo(std::uint32_t trail, std::int32_t x, std::int32_t y);
void StartCursorMove(std::uint32_t trail, std::int32_t frames, std::int32_t x, std::int32_t y);
void UpdateCursorTrail(std::uint32_t trail);
void DrawCursorTrail(std::uint32_t table, std::uint32_t slot, std::uint32_t trail);

}  // namespace tavo::game
