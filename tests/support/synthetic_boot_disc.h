// A synthetic disc for the game's boot, with made-up values only: the guest
// data the executable carries (IOP module paths, the CD file table with its
// path strings, the scene table pointing at registered scene functions, the
// start-up scene's step table, the memory card's path formats, the
// constructor list, the arena's reserve words, the DMA channel table) and the
// disc files (the data archive with start-up entry, sound set-up, music
// table, start-up scene archive and sound bank list members, its table of
// contents, the sound data's table of contents, and small files for the rest
// of the table). Tests put it into guest memory and a fake drive, or into an
// executable and an ISO image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::test {

struct GuestRegion {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct SyntheticDiscFile {
  std::string path;  // as the game's file table names it, e.g. "\\DATA\\ARCHIVE.BIN;1"
  std::string iso_path;  // inside the image, e.g. "DATA/ARCHIVE.BIN"
  std::vector<std::uint8_t> data;
};

struct SyntheticBootDisc {
  std::vector<GuestRegion> guest_data;
  std::vector<SyntheticDiscFile> files;  // in the CD file table's order (57)
  std::vector<std::string> module_paths;
  // What the start-up archive entry's offsets point at, in order.
  std::vector<std::uint32_t> startup_offsets;
};

SyntheticBootDisc MakeSyntheticBootDisc();

// Adds what the menus' title page reads: a synthetic font, the title's list
// descriptors and logo, the constants the menus read, the pad layer's menu
// masks (AddMenuMasks) and archive member 176 (the title's message file and
// the logo's DMA chain).
void AddTitleData(SyntheticBootDisc& disc);
// The pad layer's menu masks, unless the disc has them: up and down move,
// start and cross confirm (menu button 4), triangle goes back.
void AddMenuMasks(SyntheticBootDisc& disc);
// Adds what the mission select page reads: its guest tables (entry counts,
// anchors, names and labels, list titles, grades, the map's poses and key
// times, the help ids, the list descriptors, the two-player choices, the
// aircraft panel's labels, the format strings, fixed texts and float
// constants) and archive member 272 (a message file, and a DMA chain that
// uploads a 64 x 32 corner of the map picture, an 8 x 8 checker of CLUT
// entries 1 and 2, with its CLUT: entry 0 dark blue, 1 orange, 2 grey).
void AddMissionSelectData(SyntheticBootDisc& disc);
// Adds what the interlude page reads: the entries' times (entry k runs
// 3600 k + 60 k seconds), the panel's three pop-in rectangles, the window
// texts and formats, the float constants and archive member 185 (a message
// file, and a DMA chain that uploads entry 3's picture: a 128 x 96 8-bit
// picture of 16 x 16 checkers of CLUT entries 1 and 2, with its CLUT:
// kInterludePictureColours).
void AddInterludeData(SyntheticBootDisc& disc);
// The bytes of archive member `id` of the data archive, by its table of
// contents (empty when the member is not there).
std::vector<std::uint8_t> ArchiveMember(const SyntheticBootDisc& disc, std::uint32_t id);
// AddMissionSelectData's map CLUT entries (RGBA words).
constexpr std::uint32_t kMissionMapColours[] = {0x80602000u, 0x802080E0u, 0x80C0C0C0u};

// AddInterludeData's picture CLUT entries (RGBA words).
constexpr std::uint32_t kInterludePictureColours[] = {0x80000000u, 0x8020A0E0u, 0x80E04020u};

// The TEX0 of AddTitleData's logo sprite.
constexpr std::uint64_t kTitleLogoTex0 = 0x0000000400123400ull;

// The controller and records pages.
//
// Adds what the controller page reads: its timers and thresholds, the
// panel's six pop-in rectangles, the rows' word masks, the texts and their
// tables, and archive member 181 (a message file of five messages, and a
// DMA chain that uploads the controller picture: 240 x 156 8-bit texels,
// ControllerPictureIndex of kControllerPictureColours, then the drawing
// offset of context 2 set to 0).
void AddControllerData(SyntheticBootDisc& disc);
// The controller picture's CLUT entry at texel (u, v): 16 x 16 checkers of
// entries 1 and 2 with entry 3 in the 32 x 32 corner at (0, 0).
std::uint8_t ControllerPictureIndex(std::uint32_t u, std::uint32_t v);
constexpr std::uint32_t kControllerPictureColours[] = {0x80000000u, 0x80184878u, 0x80602010u, 0x80A0A0A0u};
// Adds what the records page reads: its thresholds and the ranking sort's
// gap factor, the panel's eight pop-in rectangles, the aircraft names and
// fixed texts, and archive member 183 (a DMA chain that uploads the pictures
// of aircraft 0 .. kRecordsPictureAircraft - 1 in each colour, and the
// picture of an aircraft only shown; each 72 x 48 8-bit texels of
// RecordsPictureIndex, CLUT entry 1 RecordsPictureColour(aircraft, colour)
// or kRecordsUnknownColour, entry 2 a dark grey).
void AddRecordsData(SyntheticBootDisc& disc);
constexpr std::uint32_t kRecordsPictureAircraft = 4;
std::uint32_t RecordsPictureColour(std::uint32_t aircraft, std::uint32_t colour);
constexpr std::uint32_t kRecordsUnknownColour = 0x80707070u;
// 12 x 15 checkers: entry 1 at (0, 0).
std::uint8_t RecordsPictureIndex(std::uint32_t u, std::uint32_t v);

}  // namespace tavo::test
