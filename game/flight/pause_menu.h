// The flight's menu engine: a main list of entries, each with a label and
// for some a second-level list of sub-options, driven by the menu buttons of
// one port and drawn over the running frame. It serves the in-flight pause
// menu, the menu of step 28 and the special-weapon menu of step 29. The
// lists, entries and items are records of the game's data; the entries' get
// and set callbacks are guest function pointers called through the registry.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace pause_word {
constexpr std::uint32_t kSelectedWeapon = 0x410B90u;  // index into the slot table
constexpr std::uint32_t kFrameText = 0x410B88u;
constexpr std::uint32_t kWeaponSlots = 0x2B84E0u;     // 3 words
constexpr std::uint32_t kWeaponItems = 0x2B8090u;     // 3 items of 40 bytes
constexpr std::uint32_t kUnlockMasks = 0x2A0338u;     // 3 x u64
constexpr std::uint32_t kSubMenuList = 0x2B8430u;     // step 28
constexpr std::uint32_t kWeaponList = 0x2B8450u;      // step 29
}  // namespace pause_word

std::uint32_t GetPauseMenuState();
std::uint32_t SelectPauseList();
void PauseMenuFrame();
void PauseMenuInput(std::uint32_t list);
void RunPauseAction();
void DrawPauseMenu(std::uint32_t table);
void DrawPauseSubMenu(std::uint32_t table);
void DrawPauseStatusPanel(std::uint32_t table);
void DrawPauseList(std::uint32_t list);
void DrawPauseItem(std::uint32_t item);
void ResetPauseSubMenu();
void BuildSpecialWeaponList();
std::uint32_t FindCurrentSpecialWeaponEntry();

}  // namespace tavo::game
