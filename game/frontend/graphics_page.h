// The PC graphics page: a sub-page of the options page, drawn and driven like
// the game's own sub-pages, whose seven rows edit the program's presentation
// (fullscreen, v-sync, interpolation, frame-rate cap, internal resolution,
// scaling filter, anti-aliasing). Every change is sent to the shell at once
// through the HostSettingsBlock as a preview; confirm asks the shell to save,
// cancel asks for the values at entry again.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// The presentation values the page edits: one record shared with the shell.
using GraphicsValues = guest::GamePresentation;

// The fields of OptionsPageWork the graphics page uses.
namespace graphics_page_field {
constexpr std::uint32_t kFade = 560;
constexpr std::uint32_t kCursor = 576;  // CursorTrail
constexpr std::uint32_t kPanel = 636;   // MenuPanel
constexpr std::uint32_t kHelpBox = 1768;
constexpr std::uint32_t kMode = 1804;
constexpr std::uint32_t kState = 1808;
}  // namespace graphics_page_field

constexpr std::int32_t kGraphicsRows = 7;
constexpr std::int32_t kGraphicsMode = 3;  // the options page's mode of this page

// The page's host state: the values being edited, the values at entry and
// the current row (0..6).
struct GraphicsPageState {
  GraphicsValues values;
  GraphicsValues at_entry;
  std::int32_t row = 0;
};
const GraphicsPageState& GetGraphicsPageState();

void EnterGraphicsPage(std::uint32_t page);
void RunGraphicsPage(std::uint32_t page);
void DrawGraphicsPanel(std::uint32_t page);
void ShowGraphicsHelp(std::uint32_t box);

// The cell of a row's current value (0 for a row outside 0..6).
std::int32_t GraphicsValueIndex(const GraphicsValues& values, std::int32_t row);
// The number of values of a row (0 for a row outside 0..6).
std::int32_t GraphicsValueCount(std::int32_t row);
void MoveGraphicsCursor(std::uint32_t page);
// Sends the page values to the shell as a preview when they differ from the
// values in effect.
void RequestGraphicsApply();
void DrawGraphicsPage(std::uint32_t table, std::uint32_t slot, std::uint32_t page);

}  // namespace tavo::game
