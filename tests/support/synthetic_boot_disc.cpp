#include "synthetic_boot_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dma.h"
#include "framework/boot.h"
#include "framework/cd_loader.h"
#include "framework/scene_manager.h"
#include "saving/memory_card_layer.h"
#include "saving/startup_scene.h"
#include "synthetic_bytes.h"

namespace tavo::test {

namespace {

// An archive: a count, one offset per entry, the entries 16-byte aligned.
std::vector<std::uint8_t> Archive(const std::vector<std::vector<std::uint8_t>>& entries) {
  std::vector<std::uint8_t> out;
  Put32(out, 0, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = Align16(4 + 4 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Put32(out, 4 + 4 * i, static_cast<std::uint32_t>(at));
    PutBytes(out, at, entries[i]);
    at = Align16(at + entries[i].size());
  }
  out.resize(at, 0);
  return out;
}

// A 32-bit texture file without a CLUT: the flags word, the header (width
// +12, height +14 of it), the pixels.
std::vector<std::uint8_t> Texture(std::uint16_t width, std::uint16_t height, std::uint8_t value) {
  std::vector<std::uint8_t> out(32 + 4u * width * height, value);
  std::fill(out.begin(), out.begin() + 32, 0);
  Put16(out, 16 + 12, width);
  Put16(out, 16 + 14, height);
  return out;
}

// The start-up archive: a message file of 17 one-glyph messages, the layout
// (line n shows message n), the text window's three textures and the two
// splash images.
std::vector<std::uint8_t> StartupArchive() {
  constexpr std::uint16_t kLines = 17;
  std::vector<std::uint8_t> messages;
  Put32(messages, 4, 32);  // font header
  Put32(messages, 8, 48);  // strings
  Put32(messages, 16, 40);
  messages.resize(48, 0);
  std::memcpy(messages.data() + 32, "go18", 4);
  Put32(messages, 48, kLines);
  for (std::uint16_t n = 0; n < kLines; ++n) {
    Put16(messages, 52 + 4 * n, static_cast<std::uint16_t>(40 + n % 8));
    Put16(messages, 54 + 4 * n, 0xFFFF);
  }
  std::vector<std::uint8_t> layout;
  Put32(layout, 0, 0x20);
  Put16(layout, 4, kLines);
  layout.resize(8, 0);
  layout[7] = 255;
  const std::uint32_t lists = 0x20 + 8 * kLines;
  for (std::uint32_t n = 0; n < kLines; ++n) {
    Put32(layout, 0x20 + 8 * n, lists + 8 * n);
    Put16(layout, 0x20 + 8 * n + 4, 1);
    Put16(layout, lists + 8 * n + 4, static_cast<std::uint16_t>(n));
  }
  const std::vector<std::uint8_t> window = Archive({Texture(8, 2, 0x40), Texture(8, 2, 0x40), Texture(8, 2, 0x40)});
  const std::vector<std::uint8_t> splashes = Archive({Texture(8, 8, 0x60), Texture(16, 8, 0x70)});
  return Archive({messages, layout, window, splashes});
}

// The shared sound bank's list: one bank, id 10, of 2048 bytes.
std::vector<std::uint8_t> StartupBankList() {
  std::vector<std::uint8_t> out;
  Put32(out, 0, 1);
  Put32(out, 4, 8);
  Put16(out, 8 + 4, 10);
  Put32(out, 8 + 12, 2048);
  out.resize(24, 0);
  return out;
}

std::vector<std::uint8_t> Text(const std::string& s) {
  std::vector<std::uint8_t> bytes(s.begin(), s.end());
  bytes.push_back(0);
  return bytes;
}

constexpr std::uint32_t kPathStrings = 0x2BD000u;
constexpr std::uint32_t kPathStride = 32;
constexpr std::uint32_t kMenuMasks = 0x29FEE0u;

}  // namespace

SyntheticBootDisc MakeSyntheticBootDisc() {
  SyntheticBootDisc disc;

  // IOP module paths at the addresses the boot loads them from.
  std::vector<std::uint8_t> modules(0x403820u - 0x403728u, 0);
  for (std::size_t i = 0; i < std::size(game::kIopModulePaths); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "cdrom0:\\M%zu.IRX;1", i);
    disc.module_paths.push_back(name);
    const std::vector<std::uint8_t> text = Text(name);
    std::copy(text.begin(), text.end(), modules.begin() + (game::kIopModulePaths[i] - 0x403728u));
  }
  disc.guest_data.push_back({0x403728u, modules});
  disc.guest_data.push_back({game::kCdNotFoundFormat, Text("file not found: %s\n")});

  // The archive: member 0 (the start-up entry: a count and two offsets),
  // member 355 (sound set-up), member 358 (music table), member 333 (the
  // start-up scene's archive) and member 357 (its sound bank's list), one
  // sector each.
  std::vector<std::uint8_t> archive(5 * 2048, 0);
  disc.startup_offsets = {16, 48};
  Put32(archive, 0, 2);
  Put32(archive, 4, 16);
  Put32(archive, 8, 48);
  Put32(archive, 2048 + 4, 8);  // the set-up file's offset word
  for (std::uint32_t i = 0; i < 21; ++i) Put32(archive, 2 * 2048 + 4 * i, 0x100 + 16 * i);
  const std::vector<std::uint8_t> startup = StartupArchive(), bank_list = StartupBankList();
  PutBytes(archive, 3 * 2048, startup);
  PutBytes(archive, 4 * 2048, bank_list);
  std::vector<std::uint8_t> toc(4096, 0);
  const struct {
    std::uint32_t member, sector, size;
  } members[] = {{0, 0, 64},
                 {355, 1, 16},
                 {358, 2, 84},
                 {game::kStartupArchiveFile, 3, static_cast<std::uint32_t>(startup.size())},
                 {game::kStartupBankListFile, 4, static_cast<std::uint32_t>(bank_list.size())}};
  for (const auto& m : members) {
    Put32(toc, 8 * m.member, m.sector);
    Put32(toc, 8 * m.member + 4, m.size);
  }
  std::vector<std::uint8_t> sound_toc(2048, 0);
  Put32(sound_toc, 4, 2048);   // entry 0: the boot's bank
  Put32(sound_toc, 12, 2048);  // entry 1: the start-up scene's bank, the same samples

  // The CD file table and its paths.
  std::vector<std::uint8_t> table(8 * game::kCdFileCount, 0);
  std::vector<std::uint8_t> paths(kPathStride * game::kCdFileCount, 0);
  for (std::uint32_t i = 0; i < game::kCdFileCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02u.BIN", i);
    std::string file = name;
    std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(i));
    if (i == 0) file = "ARCHIVE.BIN", data = archive;
    if (i == 2) file = "ARCHIVE.TOC", data = toc;
    if (i == 3) file = "SOUND.TOC", data = sound_toc;
    const std::string path = "\\DATA\\" + file + ";1";
    disc.files.push_back({path, "DATA/" + file, data});
    const std::vector<std::uint8_t> text = Text(path);
    std::copy(text.begin(), text.end(), paths.begin() + kPathStride * i);
    Put32(table, 8 * i, kPathStrings + kPathStride * i);
  }
  disc.guest_data.push_back({game::kCdFileTable, table});
  disc.guest_data.push_back({kPathStrings, paths});

  // The scene table: the registered scene functions.
  const std::uint32_t scenes[] = {0x001008B0u, 0x00211C58u, 0x0010A030u, 0x00211CA8u,
                                  0x002262D0u, 0x00246E18u, 0x002613F0u, 0x00261680u};
  std::vector<std::uint8_t> scene_table;
  for (std::size_t i = 0; i < std::size(scenes); ++i) Put32(scene_table, 4 * i, scenes[i]);
  disc.guest_data.push_back({game::kSceneTable, scene_table});

  // The start-up scene's step table.
  std::vector<std::uint8_t> steps;
  const std::uint32_t step_functions[] = {0x00260E80u, 0x00260FC0u, 0x00260FE8u, 0x00261100u, 0x00261128u,
                                          0x002611A0u, 0x002611D8u, 0x00261378u, 0x00261398u, 0x002613D0u};
  for (std::size_t i = 0; i < std::size(step_functions); ++i) Put32(steps, 4 * i, step_functions[i]);
  disc.guest_data.push_back({game::kStartupStepTable, steps});

  // The memory card's path formats and the folder prefix.
  disc.guest_data.push_back({game::kCardFolderPrefix, Text("/")});
  disc.guest_data.push_back({game::kCardMainFileFormat, Text("%s%s")});
  disc.guest_data.push_back({game::kCardFileFormat, Text("%s/%s")});
  disc.guest_data.push_back({game::kCardFolderPatternFormat, Text("%s")});

  // The constructor list: a count, then the static initialisers and the
  // run-time library's constructor.
  const std::uint32_t constructors[] = {0x0027CF88u, 0x00100188u, 0x001E0A20u, 0x001E94C0u, 0x001FF608u,
                                        0x00210D88u, 0x002124F8u, 0x00214030u, 0x002596F8u};
  std::vector<std::uint8_t> list;
  Put32(list, 0, static_cast<std::uint32_t>(std::size(constructors)));
  for (std::size_t i = 0; i < std::size(constructors); ++i) Put32(list, 4 + 4 * i, constructors[i]);
  disc.guest_data.push_back({0x29F308u, list});

  // The DMA channel table: the register block of each channel.
  const std::uint32_t channels[10] = {0x10008000u, 0x10009000u, 0x1000A000u, 0x1000B000u, 0x1000B400u,
                                      0x1000C000u, 0x1000C400u, 0x1000C800u, 0x1000D000u, 0x1000D400u};
  std::vector<std::uint8_t> channel_table;
  for (std::size_t i = 0; i < std::size(channels); ++i) Put32(channel_table, 4 * i, channels[i]);
  disc.guest_data.push_back({sce::kDmaChannelTable, channel_table});

  // The arena keeps clear of the executable's end and the stack.
  std::vector<std::uint8_t> reserve;
  Put32(reserve, 0, 0x100000u);
  Put32(reserve, 4, 0x4CC758u);
  disc.guest_data.push_back({0x4104ACu, reserve});
  return disc;
}

void AddMenuMasks(SyntheticBootDisc& disc) {
  for (const GuestRegion& r : disc.guest_data)
    if (r.address == kMenuMasks) return;
  // Up and down move the cursor (menu bits 0 and 1), start and cross confirm
  // (menu bit 4), triangle goes back (bit 5).
  std::vector<std::uint8_t> masks(60, 0);
  Put32(masks, 4 * 0, 0x1000u);
  Put32(masks, 4 * 1, 0x4000u);
  Put32(masks, 4 * 4, 0x840u);
  Put32(masks, 4 * 5, 0x10u);
  disc.guest_data.push_back({kMenuMasks, masks});
}

void AddTitleData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  // The menu pages.
  std::vector<std::uint8_t> pages;
  const std::uint32_t handlers[] = {0x002261B8u, 0x00226248u, 0x0022DE00u, 0x0022DE00u,
                                    0x0022DE00u, 0x0022DEA0u, 0x0022DF00u};
  for (std::size_t i = 0; i < std::size(handlers); ++i) Put32(pages, 4 * i, handlers[i]);
  region(0x384640u, pages);
  std::vector<std::uint8_t> destinations;
  Put16(destinations, 0, 2);
  region(0x3845F8u, destinations);
  // The GS set-up chains the 2D passes call first: here they return at once.
  std::vector<std::uint8_t> ret;
  Put32(ret, 0, 6u << 28);
  ret.resize(16, 0);
  region(0x384890u, ret);
  region(0x385C90u, ret);
  // The page background record, the font and its metrics.
  std::vector<std::uint8_t> words;
  Put32(words, 0, 0x4A0000u);
  region(0x410E88u, words);
  region(0x4A0000u, std::vector<std::uint8_t>(64, 0));
  constexpr std::uint32_t kFont = 0x4A1000u, kMetrics = 0x4A8000u, kGlyphs = 96, kBlock = 16 * 16 / 2 + 16;
  std::vector<std::uint8_t> font;
  Put32(font, 8, kGlyphs);
  Put16(font, 28, 16);
  Put16(font, 30, 16);
  for (std::uint32_t code = 0; code < kGlyphs; ++code) Put64(font, 32 + code * kBlock, 8 | 0x8000ull | 2ull << 58);
  Put64(font, 48 + kGlyphs * kBlock, 4 | 0x8000ull | 2ull << 58);
  font.resize(48 + kGlyphs * kBlock + 80, 0);
  region(kFont, font);
  std::vector<std::uint8_t> metrics;
  for (std::uint32_t code = 0; code < kGlyphs; ++code) Put32(metrics, 4 * code, code % 9 + 3);
  region(kMetrics, metrics);
  std::vector<std::uint8_t> font_slots, metric_slots;
  for (std::uint32_t f = 0; f < 3; ++f) {
    Put32(font_slots, 4 * f, kFont);
    Put32(metric_slots, 4 * f, kMetrics);
  }
  region(0x3F5D80u, font_slots);
  region(0x3B0A70u, metric_slots);
  // Six title lists, list 0 with nine items as the menus expect of it, the
  // others with two; and one logo sprite.
  constexpr std::uint32_t kItems = 0x4A9000u;
  std::vector<std::uint8_t> items;
  for (std::uint32_t i = 0; i < 9; ++i) Put32(items, 4 * i, kItems + 48);
  items.resize(48, 0);
  items.insert(items.end(), {'A', 'B', 0, 0});
  region(kItems, items);
  std::vector<std::uint8_t> lists;
  for (std::uint32_t j = 0; j < 6; ++j) {
    Put16(lists, 24 * j + 0, 100);
    Put16(lists, 24 * j + 2, 120);
    Put16(lists, 24 * j + 4, j == 0 ? 9 : 2);
    Put32(lists, 24 * j + 20, kItems);
  }
  region(0x39D5B0u, lists);
  std::vector<std::uint8_t> logo;
  Put64(logo, 0, kTitleLogoTex0);
  Put32(logo, 16, 0x8000);
  Put32(logo, 20, 0x8000);
  Put32(logo, 24, 320);
  Put32(logo, 28, 160);
  logo.resize(6 * 32, 0);
  region(0x39D700u, logo);
  // The constants the menus read.
  std::vector<std::uint8_t> constants(0x160, 0);
  PutF32(constants, 0x11C, 1.0f / 60.0f);  // load time
  PutF32(constants, 0x120, 3.14159265f);   // fade curve
  PutF32(constants, 0x124, 1.0f / 60.0f);  // fade step
  PutF32(constants, 0x138, 1.0f / 60.0f);  // title clock
  PutF32(constants, 0x13C, 0.05f);         // logo rise
  PutF32(constants, 0x14C, 1.0f / 60.0f);  // idle time
  PutF32(constants, 0x150, 0.9f);          // intro level
  PutF32(constants, 0x154, 0.9f);
  region(0x410000u, constants);
  AddMenuMasks(disc);

  // Archive member 176 in a sixth sector of the data archive: the message
  // file and a DMA chain that returns at once.
  std::vector<std::uint8_t>& archive = disc.files[0].data;
  const std::size_t base = 5 * 2048;
  archive.resize(6 * 2048, 0);
  std::vector<std::uint8_t> member;
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  Put32(member, 8, 96);
  const std::size_t file = 16;  // the message file
  Put32(member, file + 4, 32);
  Put32(member, file + 8, 48);
  Put32(member, file + 16, 40);
  member.resize(file + 36, 0);
  std::memcpy(member.data() + file + 32, "go18", 4);
  Put32(member, file + 48, 2);
  const std::uint16_t strings[] = {40, 41, 0xFFFF, 42, 0xFFFF};
  for (std::size_t i = 0; i < std::size(strings); ++i) Put16(member, file + 52 + 2 * i, strings[i]);
  Put32(member, 96, 6u << 28);  // a return tag
  member.resize(128, 0);
  std::copy(member.begin(), member.end(), archive.begin() + static_cast<std::ptrdiff_t>(base));
  std::vector<std::uint8_t>& toc = disc.files[2].data;
  Put32(toc, 8 * 176, 5);
  Put32(toc, 8 * 176 + 4, static_cast<std::uint32_t>(member.size()));
}

}  // namespace tavo::test
