#include "synthetic_front_end_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive_builder.h"
#include "movie_file_builder.h"
#include "mpeg2_stream.h"
#include "framework/scene_manager.h"
#include "synthetic_bytes.h"
#include "synthetic_flight_data.h"
#include "texture_data_builder.h"

namespace tavo::test {

namespace {

void Region(SyntheticBootDisc& disc, std::uint32_t address, std::vector<std::uint8_t> bytes) {
  disc.guest_data.push_back({address, std::move(bytes)});
}

void Floats(SyntheticBootDisc& disc, std::uint32_t address, std::initializer_list<float> values) {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  for (const float v : values) PutF32(bytes, 4 * at++, v);
  Region(disc, address, std::move(bytes));
}

// A message file of `count` messages, message n being glyphs 40 + n and 41.
std::vector<std::uint8_t> MessageFile(std::uint16_t count) {
  std::vector<std::uint16_t> glyphs;
  for (std::uint16_t n = 0; n < count; ++n) glyphs.insert(glyphs.end(), {static_cast<std::uint16_t>(40 + n % 8), 41, 0xFFFF});
  std::vector<std::uint8_t> file;
  PutMessageFile(file, 0, count, glyphs);
  file.resize(Align16(file.size()), 0);
  return file;
}

// A DMA chain (one return tag carrying its data to the GIF) that uploads a
// width x height 32-bit picture of one colour to GS block `block`.
std::vector<std::uint8_t> SolidPictureUpload(std::uint32_t block, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t colour) {
  std::vector<std::uint8_t> gif;
  auto qword = [&gif](std::uint64_t low, std::uint64_t high) {
    const std::size_t at = gif.size();
    Put64(gif, at, low);
    Put64(gif, at + 8, high);
  };
  qword(4 | 1ull << 60, 0x0E);  // A+D: the transfer's registers
  qword(std::uint64_t{block} << 32 | std::uint64_t{width / 64} << 48, 0x50);
  qword(0, 0x51);
  qword(width | std::uint64_t{height} << 32, 0x52);
  qword(0, 0x53);
  qword((width * height / 4) | 0x8000 | 2ull << 58, 0);
  for (std::uint32_t i = 0; i < width * height; ++i) Put32(gif, gif.size(), colour);
  const std::uint32_t qwc = static_cast<std::uint32_t>(gif.size() / 16);
  std::vector<std::uint8_t> chain;
  Put32(chain, 0, 6u << 28 | qwc);
  Put32(chain, 12, 0x50000000u | qwc);
  PutBytes(chain, 16, gif);
  return chain;
}

// `count` PopRects: 8-pixel squares in a row from pixel (x, y), 12 pixels
// apart, each 0.1 s after the one before.
std::vector<std::uint8_t> PopRects(std::uint32_t count, std::uint32_t x, std::uint32_t y) {
  std::vector<std::uint8_t> rects;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::size_t at = 16 * r;
    Put16(rects, at, static_cast<std::uint16_t>(0x8000 - 8 * 640 + 16 * (x + 12 * r)));
    Put16(rects, at + 2, static_cast<std::uint16_t>(0x8000 - 8 * 448 + 16 * y));
    Put16(rects, at + 4, 16 * 8);
    Put16(rects, at + 6, 16 * 8);
    Put32(rects, at + 8, 0x80306090u);
    PutF32(rects, at + 12, 0.1f * static_cast<float>(r));
  }
  return rects;
}

constexpr std::uint32_t kSceneMenuEntry = 0x002262D0u;

// Writes `bytes` at `address`: into the region that holds it (a table the
// title's part of the disc leaves at zero), or as a region of its own.
void SetGuestBytes(SyntheticBootDisc& disc, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  for (GuestRegion& r : disc.guest_data) {
    if (address >= r.address && address + bytes.size() <= r.address + r.bytes.size()) {
      PutBytes(r.bytes, address - r.address, bytes);
      return;
    }
  }
  Region(disc, address, bytes);
}

// The flight's zeroed render records lie at 0x4B0000.., where the mission
// select's texts lie too; on the game disc they move 64 KiB up, and the
// guest words that hold their addresses with them.
void MoveFlightRenderRecords(SyntheticBootDisc& disc) {
  constexpr std::uint32_t kWords[] = {0x410688u, 0x41068Cu, 0x410694u, 0x41069Cu, 0x4106A0u, 0x4106A4u, 0x4106A8u};
  constexpr std::uint32_t kShift = 0x10000;
  for (const std::uint32_t word : kWords) {
    for (GuestRegion& w : disc.guest_data) {
      if (w.address != word || w.bytes.size() != 4) continue;
      const std::uint32_t record = static_cast<std::uint32_t>(w.bytes[0] | w.bytes[1] << 8 | w.bytes[2] << 16 | w.bytes[3] << 24);
      for (GuestRegion& r : disc.guest_data) {
        const bool zeros = std::all_of(r.bytes.begin(), r.bytes.end(), [](std::uint8_t b) { return b == 0; });
        if (r.address == record && zeros) r.address = record + kShift;
      }
      Put32(w.bytes, 0, record + kShift);
    }
  }
}

}  // namespace

void AddArchiveMember(SyntheticBootDisc& disc, std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t>& archive = disc.files[0].data;
  const std::uint32_t sector = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
  archive.resize(std::size_t{sector} * 2048, 0);
  PutBytes(archive, archive.size(), bytes);
  archive.resize((archive.size() + 2047) / 2048 * 2048, 0);
  std::vector<std::uint8_t>& toc = disc.files[2].data;
  Put32(toc, 8 * id, sector);
  Put32(toc, 8 * id + 4, static_cast<std::uint32_t>(bytes.size()));
}

void AddFrontEndSteps(SyntheticBootDisc& disc) {
  // Page steps 7..73 by their registered functions; steps no page requests
  // stay 0.
  const std::pair<std::uint32_t, std::uint32_t> steps[] = {
      {14, 0x00230708u}, {15, 0x00230728u}, {16, 0x00230790u},                     // mission title
      {17, 0x00238278u}, {18, 0x00238278u}, {19, 0x00238310u}, {20, 0x00238380u},  // briefing
      {21, 0x002383E8u}, {22, 0x00238440u}, {23, 0x00230708u},  // 23: the mission title
      {24, 0x00230EB0u}, {25, 0x00230F78u}, {26, 0x00230FC8u},  // campaign menu
      {27, 0x002356D8u}, {31, 0x002356D8u}, {36, 0x00235AB8u},  // hangar
      {66, 0x0023C600u}, {67, 0x0023C600u}, {68, 0x0023C600u}, {69, 0x0023C600u},  // mission select
      {70, 0x0023C600u}, {71, 0x0023C600u}, {72, 0x0023C6A8u}, {73, 0x0023C708u}};
  std::vector<std::uint8_t> table(4 * (74 - 7), 0);
  for (const auto& [step, function] : steps) Put32(table, 4 * (step - 7), function);
  Region(disc, 0x384640u + 4 * 7, std::move(table));
  // Menu destinations 1..34 to page steps.
  std::vector<std::uint8_t> destinations(2 * 34, 0);
  const std::pair<std::uint32_t, std::uint16_t> pages[] = {{3, 14}, {6, 17}, {31, 27}, {32, 24}};
  for (const auto& [destination, step] : pages) Put16(destinations, 2 * (destination - 1), step);
  Region(disc, 0x3845F8u + 2, std::move(destinations));
  // The menu panels' pop-in step and threshold and their three timers' steps
  // (the title leaves them at zero: its page has no panel).
  std::vector<std::uint8_t> panel;
  const float steps_per_frame[] = {1.0f / 60.0f, 0.5f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f};
  for (std::size_t i = 0; i < std::size(steps_per_frame); ++i) PutF32(panel, 4 * i, steps_per_frame[i]);
  SetGuestBytes(disc, 0x410108u, panel);
  // The music fades' end threshold and step per frame: the menu music that a
  // page stops fades out and its streams stop.
  Floats(disc, 0x40FFE8u, {0.0f, 1.0f / 60.0f});
}

void AddCampaignMenuData(SyntheticBootDisc& disc) {
  // Six list descriptors over the title's item texts (0x4A9000: nine "AB"s):
  // the main list of seven items with its remembered cursor on item 1, the
  // sub-lists of two.
  std::vector<std::uint8_t> lists;
  for (std::uint32_t j = 0; j < 6; ++j) {
    Put16(lists, 24 * j + 0, static_cast<std::uint16_t>(j == 0 ? 120 : 320));
    Put16(lists, 24 * j + 2, static_cast<std::uint16_t>(j == 0 ? 100 : 100 + 24 * j));
    Put16(lists, 24 * j + 4, j == 0 ? 7 : 2);
    Put16(lists, 24 * j + 6, j == 0 ? 1 : 0);
    Put32(lists, 24 * j + 20, 0x4A9000u);
  }
  Region(disc, 0x39D920u, std::move(lists));
  std::vector<std::uint8_t> help;
  for (std::uint32_t id = 0; id < 19; ++id) Put16(help, 2 * id, static_cast<std::uint16_t>(id % 2));
  Region(disc, 0x39DA28u, std::move(help));
  // Help counter start, typewriter step, fade-in time from step 24, the
  // background level that ends the opening.
  Floats(disc, 0x4101D4u, {0.0f, 1.0f, 0.5f, 0.9f});
  AddArchiveMember(disc, 177, ArchiveBytes({MessageFile(2)}));
}

void AddMissionTitleData(SyntheticBootDisc& disc) {
  // The card's sprite: TEX0, the UVs of its corners (the 64 x 32 picture),
  // the screen corners (1/16 pixel) and the vertex colour.
  std::vector<std::uint8_t> card;
  Put64(card, 0, kMissionTitleCardTex0);
  Put32(card, 8, 0);
  Put32(card, 12, (64u << 4) | (32u << 4) << 16);
  Put32(card, 16, (kMissionTitleCardRect[0] << 4) | (kMissionTitleCardRect[1] << 4) << 16);
  Put32(card, 20, (kMissionTitleCardRect[2] << 4) | (kMissionTitleCardRect[3] << 4) << 16);
  Put32(card, 24, 0x80808080u);
  Region(disc, 0x39D8B0u, std::move(card));
  // Time step, the curve's split, rise angle and scale, settle angle and
  // depth, the shortest card time.
  Floats(disc, 0x4101B8u, {1.0f / 60.0f, 0.5f, 3.14159265f, 0.55f, 3.14159265f, 0.1f, 1.0f});
  const std::vector<std::uint8_t> member = ArchiveBytes({SolidPictureUpload(0x3200, 64, 32, kMissionTitleCardColour)});
  for (std::uint32_t index = 0; index < 3; ++index) AddArchiveMember(disc, 187 + index, member);
}

void AddHangarData(SyntheticBootDisc& disc) {
  // Archive 205: the message file, two empty model archives (the hangar's
  // own models are left out), the shine texture and a light-sprite chain
  // that returns at once.
  std::vector<std::uint8_t> ret;
  Put32(ret, 0, 6u << 28);
  ret.resize(16, 0);
  const std::vector<std::uint8_t> empty = ArchiveBytes({});
  AddArchiveMember(disc, 205, ArchiveBytes({MessageFile(2), empty, empty, BuildTextureData(SyntheticTexture{}), ret}));
  // Aircraft 1..21: an empty model archive and an empty second file each.
  const std::vector<std::uint8_t> aircraft = ArchiveBytes({empty, std::vector<std::uint8_t>(16, 0)});
  for (std::uint32_t n = 1; n <= 21; ++n) AddArchiveMember(disc, 205 + n, aircraft);
  // The pages' PopRects: small squares in the bottom left corner, each
  // 0.1 s after the one before.
  Region(disc, 0x39E148u, PopRects(8, 24, 420));
  // A new game owns every aircraft in every colour, and every weapon.
  std::vector<std::uint8_t> owned;
  for (std::uint32_t k = 0; k < 6; ++k) Put64(owned, 8 * k, (std::uint64_t{1} << 42) - 1);
  Region(disc, 0x2A0280u, std::move(owned));
  // Mode 0 (the aircraft list) shows the ownership grid, where up and down
  // change the colour; its confirm leaves for the mission.
  std::vector<std::uint8_t> panel_flags;
  Put16(panel_flags, 0, 0x100);
  Region(disc, 0x39E128u, std::move(panel_flags));
  std::vector<std::uint8_t> actions;
  Put32(actions, 0, 10);
  Region(disc, 0x39E1C8u, std::move(actions));
  // The view's projection and lights, its floor grid and start eye; the
  // camera's easing; the panels' levels and steps.
  Floats(disc, 0x410164u, {848.0f, 65535.0f, 0.0f, 0.5f, -0.5f});
  Floats(disc, 0x410184u, {-2000.0f, 0.0f, 100.0f, 0.0f, 1.0f, 1.0f, 0.0f, 200.0f, 200.0f, -200.0f, 0.5f, -300.0f,
                           -400.0f});
  Floats(disc, 0x4101E4u, {0.9f, 0.9f, 1.0f, 100.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  Floats(disc, 0x410230u, {0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 0.9f, 0.9f, 1.0f / 60.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                           1.0f, 1.0f, 0.9f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f, 100.0f,
                           1.0f / 30.0f, 1.0f / 30.0f});
}

void AddBriefingMovie(SyntheticBootDisc& disc) {
  // Movie 13 (campaign mission 1's) is CD file kBriefingMovieFile, without
  // sound of its own; the sound and stream fields name nothing.
  std::vector<std::uint8_t> entry;
  Put32(entry, 0, kBriefingMovieFile);
  Put32(entry, 4, 1);
  Put32(entry, 8, 0xFFFFFFFFu);
  Put32(entry, 16, 0xFFFFFFFFu);
  Region(disc, 0x2BBA10u + 20 * 13, std::move(entry));
  std::vector<MovieChunk> chunks;
  for (int c = 0; c < kBriefingMovieChunks; ++c) {
    chunks.push_back({MakeMpeg2IntraStream(64, 32, kBriefingMoviePictures,
                                           [](int, int plane, int, int) {
                                             return plane == 0 ? kBriefingMovieLuma : std::uint8_t{128};
                                           }),
                      0});
  }
  disc.files[kBriefingMovieFile].data = MakeMovieFile(chunks, [](int, int) { return std::uint8_t{0}; });
  // The player's ending steps and level scale, and its drain time (f64).
  Floats(disc, 0x40FF84u, {0.25f, 0.25f, 0.25f, 0.25f, 1.0f, 1.0f, 24575.0f, 1.0f / 60.0f});
  std::vector<std::uint8_t> drain;
  Put64(drain, 0, 0x4000000000000000ull);  // 2.0
  Region(disc, 0x405A30u, std::move(drain));
}

void AddBriefingMapData(SyntheticBootDisc& disc) {
  // Campaign mission 1's one view (its centre, width, orbit radius, eye
  // height and target height) and no markers.
  constexpr std::uint32_t kViews = 0x4AF100u;
  Floats(disc, kViews, {0.0f, 0.0f, 262144.0f, 40000.0f, -30000.0f, 0.0f});
  std::vector<std::uint8_t> views;
  Put32(views, 0, 1);
  Put32(views, 4, kViews);
  Region(disc, 0x39EB88u, std::move(views));
  Region(disc, 0x3A5150u, std::vector<std::uint8_t>(8, 0));
  // The mission's two times, no target scores.
  Floats(disc, 0x3A52A0u, {60.0f, 120.0f});
  std::vector<std::uint8_t> scores;
  for (std::uint32_t k = 0; k < 4; ++k) Put16(scores, 2 * k, 0xFFFF);
  Region(disc, 0x3A54B8u, std::move(scores));
  // The data panel's formats.
  std::vector<std::uint8_t> formats;
  PutBytes(formats, 0, TextBytes("-"));
  PutBytes(formats, 8, TextBytes("%d"));
  formats.resize(16, 0);
  Region(disc, 0x4110F0u, std::move(formats));
  std::vector<std::uint8_t> times;
  PutBytes(times, 0, TextBytes("%d.%03d"));
  PutBytes(times, 16, TextBytes("%d.%03d"));
  times.resize(32, 0);
  Region(disc, 0x408A28u, std::move(times));
  // The camera's width on a wide screen, its far plane and the viewport's
  // depth.
  Floats(disc, 0x410340u, {848.0f, 1000000.0f, 65535.0f});
}

void AddBriefingData(SyntheticBootDisc& disc) {
  // Mission ids 0..40 are campaign mission 1.
  std::vector<std::uint8_t> numbers;
  for (std::uint32_t id = 0; id < 41; ++id) numbers.insert(numbers.end(), {1, 0});
  Region(disc, 0x3847A8u, std::move(numbers));
  // Campaign mission 1: text shown until 30 s, the panel animated from 0 s
  // and closed after 20 s; two text pages, the second not before 100 s.
  Floats(disc, 0x3AF8B8u, {30.0f});
  Floats(disc, 0x3AF900u, {0.0f});
  Floats(disc, 0x3AF948u, {20.0f});
  constexpr std::uint32_t kTexts = 0x4AF000u;
  std::vector<std::uint8_t> texts;
  PutF32(texts, 4, 0.1f);
  Put32(texts, 8, 1);
  PutF32(texts, 12, 100.0f);
  PutBytes(texts, 16, TextBytes("BRIEF"));
  texts.resize(32, 0);
  Region(disc, kTexts, std::move(texts));
  std::vector<std::uint8_t> pages;
  Put32(pages, 0, 2);
  Put32(pages, 4, kTexts);
  Region(disc, 0x39E528u, std::move(pages));
  std::vector<std::uint8_t> titles;
  for (std::uint32_t k = 0; k < 5; ++k) Put32(titles, 4 * k, kTexts + 16);
  Region(disc, 0x3A5330u, std::move(titles));
  std::vector<std::uint8_t> fixed;
  for (std::uint32_t k = 0; k < 5; ++k) PutBytes(fixed, 8 * k, TextBytes("AB"));
  fixed.resize(40, 0);
  Region(disc, 0x411080u, std::move(fixed));
  // The movie part's five and the map part's seven PopRects: small squares
  // along the top edge, each 0.1 s after the one before.
  Region(disc, 0x3A51E0u, PopRects(5, 240, 8));
  Region(disc, 0x3A5230u, PopRects(7, 240, 8));
  // Seconds per movie picture, the stripes' time; the map's orbit rate, its
  // scale and turn, the camera's and the width's easing, the typing step,
  // the background level that starts the map, the closing fade, the
  // markers' lift, the level that shows a panel item; the movie's end fade.
  Floats(disc, 0x410298u, {1.0f / 30.0f, 0.0f, 1.0f / 600.0f, 1.0f, 6.2831853f, 0.9f, 0.9f, 1.0f, 0.5f, 0.5f,
                           100.0f, 0.5f, 0.5f});
  AddBriefingMapData(disc);
  // Archive 273: the message file, a flat map (height 0, every colour
  // kBriefingMapColour) and a GS set-up chain that returns at once.
  std::vector<std::uint8_t> map(65744 + 1024, 0);
  for (std::uint32_t c = 0; c < 256; ++c) Put32(map, 65744 + 4 * c, kBriefingMapColour);
  std::vector<std::uint8_t> ret;
  Put32(ret, 0, 6u << 28);
  ret.resize(16, 0);
  AddArchiveMember(disc, 273, ArchiveBytes({MessageFile(4), map, ret}));
  AddBriefingMovie(disc);
}

SyntheticBootDisc MakeSyntheticGameDisc() {
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  AddTitleData(disc);
  AddMissionSelectData(disc);
  AddFlightData(disc);
  MoveFlightRenderRecords(disc);
  // Campaign mission 1 (mission id 4) flies the same synthetic mission.
  AddArchiveMember(disc, kSyntheticMissionIds[0] + 1u, SyntheticMissionFile({kSyntheticMissionIds[0]}));
  // The aircraft in its second colour (the hangar's choice) is the same file.
  AddArchiveMember(disc, 125 + kSyntheticAircraft, SyntheticAircraftFile());
  AddFrontEndSteps(disc);
  AddCampaignMenuData(disc);
  AddMissionTitleData(disc);
  AddHangarData(disc);
  AddBriefingData(disc);
  for (GuestRegion& r : disc.guest_data) {
    if (r.address != game::kSceneTable) continue;
    for (int i = 0; i < 4; ++i) r.bytes[4 * game::kSceneStartup + i] = static_cast<std::uint8_t>(kSceneMenuEntry >> (8 * i));
  }
  return disc;
}

}  // namespace tavo::test
