// The registration table: every guest address the game reaches through a
// function pointer, with its translated function and name, registered once
// during static initialisation in guest-address order. Rows whose functions
// belong to game areas that have not landed yet point at stand-ins (below)
// that log once and return 0; each row is switched to the real function when
// its area lands. The table lives with the game code so that the guest
// runtime never depends on the game; see docs/port/translated-code.md.
#include <iterator>
#include <string>

#include "flight/event_callbacks.h"
#include "flight/flight_frame.h"
#include "flight/flight_scene.h"
#include "flight/view_fades.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "framework/title_page.h"
#include "frontend/briefing.h"
#include "frontend/briefing_map.h"
#include "frontend/campaign_menu.h"
#include "frontend/controller_page.h"
#include "frontend/hangar_page.h"
#include "frontend/interlude_page.h"
#include "frontend/menu_movie.h"
#include "frontend/mission_select.h"
#include "frontend/movie_player.h"
#include "frontend/mission_title.h"
#include "frontend/music_player_page.h"
#include "frontend/options_page.h"
#include "frontend/records_page.h"
#include "frontend/sound_page.h"
#include "saving/hdd_error_scene.h"
#include "saving/hdd_install_page.h"
#include "saving/hdd_library.h"
#include "saving/post_mission_page.h"
#include "saving/results_scene.h"
#include "saving/save_page.h"
#include "saving/startup_scene.h"
#include "session_log.h"
#include "framework/static_initialisers.h"
#include "translated_registry.h"
#include "world/scene/scene_animation.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::TranslatedFunction;

namespace {

GuestCallResult* UntranslatedStandIn(GuestCallResult* result, const char* name) {
  LogOnce(std::string("untranslated:") + name, platform::kLogWarn, "game",
          "%s not translated yet (stand-in returns 0)", name);
  *result = GuestCallResult{};
  // The pointer handed back is the caller's own storage, so the result lives as long as the caller
  // keeps that object. The whole object is overwritten before the return, which stops a value left
  // from an earlier call from showing through when the storage is reused.
  return result;
}

}  // namespace

namespace stand_in {
// Defines a function with the registry's signature and turns the same token into its log name, so
// the two cannot drift apart. The argument must be a bare identifier, because it is both pasted as
// a function name and stringised. The semicolon sits inside the body, which is why the uses below
// have none.
#define TAVO_UNTRANSLATED_STAND_IN(name) \
  GuestCallResult* name(GuestCallResult* result, GuestCallArgs*) { return UntranslatedStandIn(result, #name); }

TAVO_UNTRANSLATED_STAND_IN(func_0010B500)
TAVO_UNTRANSLATED_STAND_IN(func_0010BA38)
TAVO_UNTRANSLATED_STAND_IN(func_00171AE8)
TAVO_UNTRANSLATED_STAND_IN(func_00171CD0)
TAVO_UNTRANSLATED_STAND_IN(func_00171E88)
TAVO_UNTRANSLATED_STAND_IN(func_00172098)
TAVO_UNTRANSLATED_STAND_IN(func_00172450)
TAVO_UNTRANSLATED_STAND_IN(func_00172850)
TAVO_UNTRANSLATED_STAND_IN(func_00172EF0)
TAVO_UNTRANSLATED_STAND_IN(func_00173020)
TAVO_UNTRANSLATED_STAND_IN(func_00173468)
TAVO_UNTRANSLATED_STAND_IN(func_00173670)
TAVO_UNTRANSLATED_STAND_IN(func_00173A98)
TAVO_UNTRANSLATED_STAND_IN(func_00174058)
TAVO_UNTRANSLATED_STAND_IN(func_001744B8)
TAVO_UNTRANSLATED_STAND_IN(func_001756C0)
TAVO_UNTRANSLATED_STAND_IN(func_00175890)
TAVO_UNTRANSLATED_STAND_IN(func_001759E8)
#undef TAVO_UNTRANSLATED_STAND_IN
}  // namespace stand_in

// Two constructor routines of the game executable's run-time library: nothing
// to do on the host.
GuestCallResult* CxxRuntimeCtor(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // Reports success with an empty result, because guest code may still call these routines through
  // a pointer and needs a registered target. Two rows of the table share this one function.
  // Nothing is read from the arguments or written to guest memory, so calling it repeatedly or in
  // any order has no further effect.
  return result;
}

namespace {

// One line of the table: a plain aggregate of an integer and two pointers, so the whole table can
// be constexpr and is ready before any dynamic initialiser runs. Brace initialisation fills the
// members in this order, so reordering them means changing the rows too.
struct RegistrationRow {
  // The guest address that identifies the function, as it would appear in a function pointer
  // stored in guest memory. It is a lookup value and not a host pointer, so it must equal the
  // guest's own value exactly and appear in one row.
  std::uint32_t address;
  // The host function to run for that address. It takes the result storage and the guest arguments
  // and returns the result pointer. The same function may stand in more than one row, as
  // CxxRuntimeCtor does, so this field does not identify a row.
  TranslatedFunction function;
  // A string literal, so the pointer stays valid for the whole run and may be kept without
  // copying. It normally repeats the function's identifier, but it is written by hand: the row at
  // 0x0027C680 is named CxxRuntimeCtor2 to tell it from the other row that uses CxxRuntimeCtor.
  const char* name;
};

// Links addresses held in guest data to host code. SceneHddError, for example, loads an address
// from a step table in guest memory and passes it to CallTranslatedIndirect, and a row such as
// 0x00261530 gives RunHddErrorScene an address to be found by. Insert a new row at its place by
// address. The compiler checks that the function exists and has the right signature, but not that
// address, function and name belong together, so compare all three when editing.
constexpr RegistrationRow kRegistrationTable[] = {
    {0x00100188, func_00100188, "func_00100188"},
    {0x001008B0, SceneBootLoader, "SceneBootLoader"},
    {0x0010A030, SceneFlight, "SceneFlight"},
    {0x0010A898, FlightSceneEnter, "FlightSceneEnter"},
    {0x0010A998, func_0010A998, "func_0010A998"},
    {0x0010AA50, CreateFlightSystems, "CreateFlightSystems"},
    {0x0010AB58, StartFlightSystems, "StartFlightSystems"},
    {0x0010B038, StoreFlightDataPointers, "StoreFlightDataPointers"},
    {0x0010B150, FlightPlayFrame, "FlightPlayFrame"},
    {0x0010B500, stand_in::func_0010B500, "func_0010B500"},
    {0x0010B930, func_0010B930, "func_0010B930"},
    {0x0010BA38, stand_in::func_0010BA38, "func_0010BA38"},
    {0x0010BA98, func_0010BA98, "func_0010BA98"},
    {0x0010BAB8, func_0010BAB8, "func_0010BAB8"},
    {0x0010BB98, func_0010BB98, "func_0010BB98"},
    {0x0010BC68, func_0010BC68, "func_0010BC68"},
    {0x0010BCD8, func_0010BCD8, "func_0010BCD8"},
    {0x0010FDE8, func_0010FDE8, "func_0010FDE8"},
    {0x00171AE8, stand_in::func_00171AE8, "func_00171AE8"},
    {0x00171CD0, stand_in::func_00171CD0, "func_00171CD0"},
    {0x00171E88, stand_in::func_00171E88, "func_00171E88"},
    {0x00172098, stand_in::func_00172098, "func_00172098"},
    {0x00172450, stand_in::func_00172450, "func_00172450"},
    {0x00172850, stand_in::func_00172850, "func_00172850"},
    {0x00172EF0, stand_in::func_00172EF0, "func_00172EF0"},
    {0x00173020, stand_in::func_00173020, "func_00173020"},
    {0x00173468, stand_in::func_00173468, "func_00173468"},
    {0x00173670, stand_in::func_00173670, "func_00173670"},
    {0x00173A98, stand_in::func_00173A98, "func_00173A98"},
    {0x00174058, stand_in::func_00174058, "func_00174058"},
    {0x001744B8, stand_in::func_001744B8, "func_001744B8"},
    {0x001756C0, stand_in::func_001756C0, "func_001756C0"},
    {0x00175890, stand_in::func_00175890, "func_00175890"},
    {0x001759E8, stand_in::func_001759E8, "func_001759E8"},
    {0x0017D938, func_0017D938, "func_0017D938"},
    {0x0017D958, func_0017D958, "func_0017D958"},
    {0x0017D9A8, func_0017D9A8, "func_0017D9A8"},
    {0x0017DA28, func_0017DA28, "func_0017DA28"},
    {0x0017DAA8, func_0017DAA8, "func_0017DAA8"},
    {0x0017DAD8, func_0017DAD8, "func_0017DAD8"},
    {0x0017DAF0, func_0017DAF0, "func_0017DAF0"},
    {0x0017DB28, func_0017DB28, "func_0017DB28"},
    {0x0017DB40, func_0017DB40, "func_0017DB40"},
    {0x0017DBC0, func_0017DBC0, "func_0017DBC0"},
    {0x0017DBD8, func_0017DBD8, "func_0017DBD8"},
    {0x0017DC48, func_0017DC48, "func_0017DC48"},
    {0x001E0A20, func_001E0A20, "func_001E0A20"},
    {0x001E94C0, func_001E94C0, "func_001E94C0"},
    {0x001FF608, func_001FF608, "func_001FF608"},
    {0x00210D88, func_00210D88, "func_00210D88"},
    {0x00211C58, SceneMenuEntry, "SceneMenuEntry"},
    {0x00211CA8, SceneMovie, "SceneMovie"},
    {0x002124F8, func_002124F8, "func_002124F8"},
    {0x00214030, func_00214030, "func_00214030"},
    {0x00222050, func_00222050, "func_00222050"},
    {0x00222100, func_00222100, "func_00222100"},
    {0x002261B8, MenuEnterPage, "MenuEnterPage"},
    {0x00226248, MenuEnterSubPage, "MenuEnterSubPage"},
    {0x002262D0, SceneMenu, "SceneMenu"},
    {0x0022DE00, EnterTitle, "EnterTitle"},
    {0x0022DEA0, LoadTitle, "LoadTitle"},
    {0x0022DF00, RunTitle, "RunTitle"},
    {0x00230708, EnterMissionTitle, "EnterMissionTitle"},
    {0x00230728, LoadMissionTitle, "LoadMissionTitle"},
    {0x00230790, MissionTitleRun, "MissionTitleRun"},
    {0x00230EB0, EnterCampaignMenu, "EnterCampaignMenu"},
    {0x00230F78, LoadCampaignMenu, "LoadCampaignMenu"},
    {0x00230FC8, CampaignMenuRun, "CampaignMenuRun"},
    {0x002356D8, HangarEnter, "HangarEnter"},
    {0x00235AB8, AircraftSelectRun, "AircraftSelectRun"},
    {0x002362A0, EnterPostMissionMenuPage, "EnterPostMissionMenuPage"},
    {0x00236340, LoadPostMissionMenu, "LoadPostMissionMenu"},
    {0x00236390, PostMissionMenuRun, "PostMissionMenuRun"},
    {0x00238278, EnterBriefing, "EnterBriefing"},
    {0x00238310, LoadBriefing, "LoadBriefing"},
    {0x00238380, RunBriefingMovie, "RunBriefingMovie"},
    {0x002383E8, EndBriefingMovie, "EndBriefingMovie"},
    {0x00238440, RunBriefingMap, "RunBriefingMap"},
    {0x002390C8, MenuMovieEnter, "MenuMovieEnter"},
    {0x00239188, MenuMovieWait, "MenuMovieWait"},
    {0x00239248, MenuMoviePlay, "MenuMoviePlay"},
    {0x002392A8, MenuMovieEnd, "MenuMovieEnd"},
    {0x0023C600, EnterMissionSelect, "EnterMissionSelect"},
    {0x0023C6A8, LoadMissionSelect, "LoadMissionSelect"},
    {0x0023C708, MissionSelectRun, "MissionSelectRun"},
    {0x0023E9F0, EnterSavePage, "EnterSavePage"},
    {0x0023EAA0, LoadSavePage, "LoadSavePage"},
    {0x0023EB68, RunSavePage, "RunSavePage"},
    {0x00240E78, EnterOptionsPage, "EnterOptionsPage"},
    {0x00240F18, LoadOptionsPage, "LoadOptionsPage"},
    {0x00240F68, RunOptionsPage, "RunOptionsPage"},
    {0x002422B8, EnterRecordsPage, "EnterRecordsPage"},
    {0x00242360, LoadRecordsPage, "LoadRecordsPage"},
    {0x002423A0, RunRecordsPage, "RunRecordsPage"},
    {0x002436D8, EnterControllerPage, "EnterControllerPage"},
    {0x00243778, LoadControllerPage, "LoadControllerPage"},
    {0x002437C8, RunControllerPage, "RunControllerPage"},
    {0x00244320, EnterSoundPage, "EnterSoundPage"},
    {0x002443C0, LoadSoundPage, "LoadSoundPage"},
    {0x00244410, RunSoundPage, "RunSoundPage"},
    {0x00244DA8, EnterBgmPlayer, "EnterBgmPlayer"},
    {0x00244E50, LoadBgmPlayer, "LoadBgmPlayer"},
    {0x00244EA0, RunBgmPlayer, "RunBgmPlayer"},
    {0x00245A58, EnterInterludePage, "EnterInterludePage"},
    {0x00245B00, LoadInterludePage, "LoadInterludePage"},
    {0x00245B50, RunInterludePage, "RunInterludePage"},
    {0x00246960, EnterHddInstallPage, "EnterHddInstallPage"},
    {0x00246A08, LoadHddInstallPage, "LoadHddInstallPage"},
    {0x00246A58, HddInstallPageRun, "HddInstallPageRun"},
    {0x00246E18, SceneResults, "SceneResults"},
    {0x0024C328, InitResultsScene, "InitResultsScene"},
    {0x0024C700, LoadResultsData, "LoadResultsData"},
    {0x0024C758, SetupResultsData, "SetupResultsData"},
    {0x0024C7C8, InitResultsWindow, "InitResultsWindow"},
    {0x0024C850, RunResultsScene, "RunResultsScene"},
    {0x0024C918, FadeInResultsScene, "FadeInResultsScene"},
    {0x0024CA28, ResultsExit, "ResultsExit"},
    {0x002596F8, func_002596F8, "func_002596F8"},
    {0x0025BF70, func_0025BF70, "func_0025BF70"},
    {0x0025C108, func_0025C108, "func_0025C108"},
    {0x0025C178, func_0025C178, "func_0025C178"},
    {0x0025C340, func_0025C340, "func_0025C340"},
    {0x0025C3A0, func_0025C3A0, "func_0025C3A0"},
    {0x0025C410, func_0025C410, "func_0025C410"},
    {0x0025C7E0, func_0025C7E0, "func_0025C7E0"},
    {0x0025C838, func_0025C838, "func_0025C838"},
    {0x0025C888, func_0025C888, "func_0025C888"},
    {0x0025C8E8, func_0025C8E8, "func_0025C8E8"},
    {0x0025C948, func_0025C948, "func_0025C948"},
    {0x0025CA50, func_0025CA50, "func_0025CA50"},
    {0x0025CB00, func_0025CB00, "func_0025CB00"},
    {0x0025CB50, func_0025CB50, "func_0025CB50"},
    {0x0025CBB0, func_0025CBB0, "func_0025CBB0"},
    {0x0025CC20, func_0025CC20, "func_0025CC20"},
    {0x0025CC90, func_0025CC90, "func_0025CC90"},
    {0x0025CD00, func_0025CD00, "func_0025CD00"},
    {0x0025CD70, func_0025CD70, "func_0025CD70"},
    {0x0025CF08, func_0025CF08, "func_0025CF08"},
    {0x0025CF10, func_0025CF10, "func_0025CF10"},
    {0x0025D2A8, func_0025D2A8, "func_0025D2A8"},
    {0x0025D488, func_0025D488, "func_0025D488"},
    {0x0025D4E8, func_0025D4E8, "func_0025D4E8"},
    {0x0025D5B8, func_0025D5B8, "func_0025D5B8"},
    {0x0025D618, func_0025D618, "func_0025D618"},
    {0x0025D668, func_0025D668, "func_0025D668"},
    {0x0025D6B8, func_0025D6B8, "func_0025D6B8"},
    {0x0025D788, func_0025D788, "func_0025D788"},
    {0x0025D7E0, func_0025D7E0, "func_0025D7E0"},
    {0x0025D838, func_0025D838, "func_0025D838"},
    {0x0025D8A0, func_0025D8A0, "func_0025D8A0"},
    {0x0025D908, func_0025D908, "func_0025D908"},
    {0x0025D950, func_0025D950, "func_0025D950"},
    {0x0025D9A0, func_0025D9A0, "func_0025D9A0"},
    {0x0025DA30, func_0025DA30, "func_0025DA30"},
    {0x0025DA80, func_0025DA80, "func_0025DA80"},
    {0x0025DAD0, func_0025DAD0, "func_0025DAD0"},
    {0x0025DB78, func_0025DB78, "func_0025DB78"},
    {0x0025DBC0, func_0025DBC0, "func_0025DBC0"},
    {0x0025DC20, func_0025DC20, "func_0025DC20"},
    {0x0025DF68, func_0025DF68, "func_0025DF68"},
    {0x00260E80, InitStartupScene, "InitStartupScene"},
    {0x00260FC0, LoadStartupData, "LoadStartupData"},
    {0x00260FE8, SetupStartupData, "SetupStartupData"},
    {0x00261100, InitStartupCamera, "InitStartupCamera"},
    {0x00261128, ShowStartupWarnings, "ShowStartupWarnings"},
    {0x002611A0, PrepareCardProbe, "PrepareCardProbe"},
    {0x002611D8, ProbeStartupCard, "ProbeStartupCard"},
    {0x00261378, RunStartupCardMessages, "RunStartupCardMessages"},
    {0x00261398, StartStartupSplash, "StartStartupSplash"},
    {0x002613D0, RunStartupSplash, "RunStartupSplash"},
    {0x002613F0, SceneStartup, "SceneStartup"},
    {0x00261428, InitHddErrorScene, "InitHddErrorScene"},
    {0x00261530, RunHddErrorScene, "RunHddErrorScene"},
    {0x00261680, SceneHddError, "SceneHddError"},
    {0x0027C680, CxxRuntimeCtor, "CxxRuntimeCtor2"},
    {0x0027CF88, CxxRuntimeCtor, "CxxRuntimeCtor"},
};
static_assert(std::size(kRegistrationTable) == 176);

// Registers every row, in table order, before main. This object is linked
// whole (game/CMakeLists.txt), so the initialiser always runs.
const bool g_table_registered = [] {
  // Runs inside a lambda that is called at once, which turns a loop into the initialiser of a
  // namespace-scope constant. The language does not fix the order of dynamic initialisers between
  // translation units, so another file's static initialiser must not count on finding these rows.
  // From the start of main they are in place.
  for (const RegistrationRow& row : kRegistrationTable)
    guest::RegisterTranslatedFunction(row.address, row.function, row.name);
  // The value carries no information, since no path returns false. It exists because a variable
  // needs an initialiser, and that initialiser is what makes the loop run.
  return true;
}();

}  // namespace

}  // namespace tavo::game
