// The hangar page's information panels: pop-in rectangles that grow into
// frames, text panels that type themselves out (aircraft name and
// description, performance labels with six gauges, special weapon, weapon
// data, icon captions, points and the trade's amount), an ownership grid and
// the special-weapon cells with a pulsing cursor box. A mode opens its panels
// in a fixed order (the rectangles, then the second group, then the first
// group with its tick sound and the cursor lines, then the gauges) and the
// input is enabled only once the second group has typed itself out; closing
// shrinks the rectangles and then enters the next mode or leaves the page.
// Everything draws into one slot of the page's ordering table.
#pragma once

#include <cstdint>

namespace tavo::game {

// Panel flags of a mode (HangarWork +248): the panels shown.
namespace hangar_panel {
constexpr std::uint32_t kName = 0x1;
constexpr std::uint32_t kLabels = 0x2;
constexpr std::uint32_t kSpecialWeapon = 0x4;
constexpr std::uint32_t kIcons = 0x8;
constexpr std::uint32_t kWeaponData = 0x10;
constexpr std::uint32_t kMoney = 0x20;
constexpr std::uint32_t kOwnershipGrid = 0x100;
constexpr std::uint32_t kWeaponCells = 0x200;
}  // namespace hangar_panel

// Animation flags (HangarWork +250).
namespace hangar_animation {
constexpr std::uint32_t kStateMask = 0x7;  // 2 opening, 1 open, 4 closing, 0 none
constexpr std::uint32_t kOpen = 1, kOpening = 2, kClosing = 4;
constexpr std::uint32_t kRectsGrowing = 0x10;
constexpr std::uint32_t kFirstGroup = 0x20;
constexpr std::uint32_t kSecondGroup = 0x80;
constexpr std::uint32_t kInput = 0x100;
constexpr std::uint32_t kCursorTrail = 0x200;
constexpr std::uint32_t kGauges = 0x400;
constexpr std::uint32_t kOpenSoundPlayed = 0x1000;
constexpr std::uint32_t kTickSound = 0x2000;
}  // namespace hangar_animation

// Completion code of a panel from its final reveal value: 3 typed out
// (above 4), 1 typing (above 0), 0 not shown yet.
std::uint32_t HangarPanelCode(float reveal);

// Once per frame, first thing of the page's update: the opening or closing
// animation of the current mode, the first group's clocks and the tick sound.
void UpdateHangarPanelAnimation(std::uint32_t work);
// Once per frame: the rectangles, the money marker, the cursor lines, the
// gauges and icon boxes, the text panels and the cursor boxes.
void DrawHangarPanels(std::uint32_t table, std::uint32_t slot, std::uint32_t work);
// The text panels of the panel flags in one 2D pass: the first group's code
// (the AND of its panels' codes) | the second group's code x 4.
std::uint32_t DrawHangarTextPanels(std::uint32_t table, std::uint32_t slot, std::uint32_t work, std::uint32_t panels);

// The text panels, each drawn into the open 2D pass; each returns its
// completion code. `no_weapon`: a special-weapon mode without any special
// weapon available at the position.
std::uint32_t DrawHangarNamePanel(std::uint32_t work);
std::uint32_t DrawHangarLabelPanel(std::uint32_t work);
std::uint32_t DrawSpecialWeaponPanel(std::uint32_t work, bool no_weapon);
std::uint32_t DrawHangarIconPanel(std::uint32_t work, bool no_weapon);
std::uint32_t DrawWeaponDataPanel(std::uint32_t work, bool no_weapon);
// `amount`: the points change of the trade the mode previews.
std::uint32_t DrawHangarMoneyPanel(std::uint32_t work, std::int32_t amount);
std::uint32_t DrawOwnershipGrid(std::uint32_t work);
std::uint32_t DrawWeaponOwnershipCells(std::uint32_t work);

// The money marker over the last rectangle: its own rectangle, red when the
// previewed trade would take the points below 0 (`short_of_points`), with a
// line once it has grown past a level.
void DrawMoneyMarker(float value, std::uint32_t table, std::uint32_t slot, bool short_of_points);

}  // namespace tavo::game
