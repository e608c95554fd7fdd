// The title page, the first menu page: the logo over the animated
// background, the press-start wait that falls into an attract demo after a
// while, and the main menu with its sub-lists (start a campaign, other
// modes, or QUIT GAME when the host adds it). Built on the menu page
// framework: Enter, Load and Run steps of the menu scene.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kTitleWorkWord = 0x411810u;
constexpr std::uint32_t kTitleCycle = 0x410E98u;

// TitleWork (1696 bytes).
namespace title_field {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kQueue = 16;
constexpr std::uint32_t kFiles = 544;  // the message file, then the logo's DMA chain
constexpr std::uint32_t kFade = 576;
constexpr std::uint32_t kLists = 592;
constexpr std::uint32_t kBox = 1624;
constexpr std::uint32_t kState = 1660;
constexpr std::uint32_t kJumpKind = 1664;
constexpr std::uint32_t kJumpValue = 1668;
constexpr std::uint32_t kIdle = 1672;
constexpr std::uint32_t kClock = 1676;
constexpr std::uint32_t kLogo = 1680;
constexpr std::uint32_t kSize = 1696;
}  // namespace title_field

// Title data in the game's executable.
constexpr std::uint32_t kTitleListDescriptors = 0x39D5B0u;
constexpr std::uint32_t kTitleConnectors = 0x39D640u;
constexpr std::uint32_t kTitleSelections = 0x39D6A8u;
constexpr std::uint32_t kTitleCaptions = 0x39D6B8u;  // 36 x i16 by item id
constexpr std::uint32_t kTitleLogoSprites = 0x39D700u;
constexpr std::uint32_t kTitleLogoCurves = 0x39D838u;
constexpr std::uint32_t kTitleArchiveFile = 176;
constexpr std::uint32_t kQuitGameItem = 64;

// Steps (registered).
guest::GuestCallResult* EnterTitle(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadTitle(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunTitle(guest::GuestCallResult* result, guest::GuestCallArgs* args);

void TitleMenuSetup(std::uint32_t work, std::uint32_t mode);
void TitleLeaveToSubPage(std::uint32_t work, std::uint32_t sub_page);
void TitleLeaveToDestination(std::uint32_t work, std::uint32_t destination);
void TitleLeaveWithMission(std::uint32_t work, std::uint32_t sub_page);
void TitleStartCampaign(std::uint32_t work, std::uint32_t setting, std::int32_t reset);
void UpdateTitle(std::uint32_t work);
void TitleMenuSelect(std::uint32_t work, std::uint32_t lists);
void UpdateTitleTimers(std::uint32_t work);
void UpdateTitleCaption(std::uint32_t work);
void StartTitleDemo();
void ResetTitleCycle(std::int32_t flag);
void DrawTitleLoading(std::uint32_t work);
void DrawTitlePage(std::uint32_t work);
void DrawTitleLogo(std::uint32_t table, std::uint32_t slot, std::uint32_t work);
// The brightness of a logo curve ({i32 point count, u32 points}, a point
// {f32 time, f32 value}) at time t.
float TitleCurveValue(std::uint32_t curve, float t);

}  // namespace tavo::game
