#include "synthetic_boot_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <initializer_list>
#include <span>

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
  std::vector<std::uint16_t> glyphs;
  for (std::uint16_t n = 0; n < kLines; ++n) glyphs.insert(glyphs.end(), {static_cast<std::uint16_t>(40 + n % 8), 0xFFFF});
  std::vector<std::uint8_t> messages;
  PutMessageFile(messages, 0, kLines, glyphs);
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

// GIF data that uploads pictures into GS memory: A+D register writes and
// image transfers.
struct GifUpload {
  std::vector<std::uint8_t> bytes;

  void Tag(std::uint64_t low, std::uint64_t regs) {
    const std::size_t at = bytes.size();
    Put64(bytes, at, low);
    Put64(bytes, at + 8, regs);
  }
  void Ad(std::uint64_t reg, std::uint64_t value) {
    const std::size_t at = bytes.size();
    Put64(bytes, at, value);
    Put64(bytes, at + 8, reg);
  }
  // A transfer's registers: destination block, buffer width and format, and
  // the rectangle from (0, 0).
  void Transfer(std::uint64_t block, std::uint64_t width_64, std::uint64_t format, std::uint64_t width,
                std::uint64_t height) {
    Tag(4 | 1ull << 60, 0x0E);  // A+D
    Ad(0x50, block << 32 | width_64 << 48 | format << 56);
    Ad(0x51, 0);
    Ad(0x52, width | height << 32);
    Ad(0x53, 0);
  }
  // A 256-entry 32-bit CLUT at `block`: `colours`, then zeros.
  void Clut(std::uint64_t block, std::span<const std::uint32_t> colours) {
    Transfer(block, 1, 0, 16, 16);
    Tag(64 | 2ull << 58, 0);
    for (std::size_t i = 0; i < 256; ++i) Put32(bytes, bytes.size(), i < colours.size() ? colours[i] : 0);
  }
  // An 8-bit picture of width x height texels (a whole number of
  // quadwords) at `block` in a buffer `width_64` x 64 texels wide, texel
  // (x, y) = index(x, y); `last` ends the GIF packet.
  void Picture8(std::uint64_t block, std::uint64_t width_64, std::uint32_t width, std::uint32_t height,
                const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& index, bool last) {
    Transfer(block, width_64, 0x13, width, height);
    Tag(std::uint64_t{width} * height / 16 | (last ? 0x8000ull : 0) | 2ull << 58, 0);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) bytes.push_back(index(x, y));
  }
};

// At `at` in `member`: a return tag that carries `gif` to the GIF, then `gif`.
void PutGifChain(std::vector<std::uint8_t>& member, std::size_t at, const std::vector<std::uint8_t>& gif) {
  const std::uint32_t qwc = static_cast<std::uint32_t>(gif.size() / 16);
  Put32(member, at, 6u << 28 | qwc);
  Put32(member, at + 4, 0);
  Put32(member, at + 8, 0);
  Put32(member, at + 12, 0x50000000u | qwc);
  PutBytes(member, at + 16, gif);
}

// `member` as archive member `id`: from the data archive's next free sector
// on, with its entry in the table of contents.
void PlaceArchiveMember(SyntheticBootDisc& disc, std::uint32_t id, const std::vector<std::uint8_t>& member) {
  std::vector<std::uint8_t>& archive = disc.files[0].data;
  const std::size_t sector = (archive.size() + 2047) / 2048;
  archive.resize((sector * 2048) + ((member.size() + 2047) / 2048) * 2048, 0);
  std::copy(member.begin(), member.end(), archive.begin() + static_cast<std::ptrdiff_t>(sector * 2048));
  std::vector<std::uint8_t>& toc = disc.files[2].data;
  Put32(toc, 8 * id, static_cast<std::uint32_t>(sector));
  Put32(toc, 8 * id + 4, static_cast<std::uint32_t>(member.size()));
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
  std::vector<std::uint8_t> member;
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  Put32(member, 8, 96);
  PutMessageFile(member, 16, 2, {40, 41, 0xFFFF, 42, 0xFFFF});
  Put32(member, 96, 6u << 28);  // a return tag
  member.resize(128, 0);
  PlaceArchiveMember(disc, 176, member);
}

std::vector<std::uint8_t> ArchiveMember(const SyntheticBootDisc& disc, std::uint32_t id) {
  const std::vector<std::uint8_t>& toc = disc.files[2].data;
  if (toc.size() < 8 * (id + 1)) return {};
  const auto word = [&toc](std::size_t at) {
    return static_cast<std::uint32_t>(toc[at] | toc[at + 1] << 8 | toc[at + 2] << 16 | toc[at + 3] << 24);
  };
  const std::size_t start = std::size_t{word(8 * id)} * 2048, size = word(8 * id + 4);
  const std::vector<std::uint8_t>& archive = disc.files[0].data;
  if (size == 0 || start + size > archive.size()) return {};
  return {archive.begin() + static_cast<std::ptrdiff_t>(start),
          archive.begin() + static_cast<std::ptrdiff_t>(start + size)};
}

void AddMissionSelectData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  // Texts and the tables that point at them, in one block.
  constexpr std::uint32_t kBlock = 0x4B0000u;
  std::vector<std::uint8_t> block;
  std::size_t next_text = 0x800;
  auto text = [&](const char* s) {
    const std::uint32_t at = kBlock + static_cast<std::uint32_t>(next_text);
    PutBytes(block, next_text, TextBytes(s));
    next_text = Align16(next_text + std::strlen(s) + 1);
    return at;
  };
  // Per kind: anchors (0x000), names (0x100), second texts (0x200), help ids (0x300).
  const char* kNames[4][6] = {{"HARBOUR", "CANYON", "DESERT", "COAST", "ISLAND", "CITY"},
                              {"TRIAL A", "TRIAL B", "TRIAL C", "TRIAL D", "TRIAL E", ""},
                              {"FREE 1", "FREE 2", "FREE 3", "FREE 4", "", ""},
                              {"DUEL 1", "DUEL 2", "DUEL 3", "DUEL 4", "DUEL 5", ""}};
  std::vector<std::uint8_t> tables;  // 0x3AF150 .. 0x3AF22B
  constexpr std::uint32_t kTables = 0x3AF150u;
  for (std::uint32_t k = 0; k < 4; ++k) {
    Put32(tables, 0x00 + 4 * k, kBlock + 0x40 * k);
    Put32(tables, 0x10 + 4 * k, kBlock + 0x100 + 0x40 * k);
    for (std::uint32_t e = 0; e < 8; ++e) {
      Put32(block, 0x40 * k + 4 * e, (1500 + 200 * e) << 16 | (2000 + 400 * e));
      Put32(block, 0x100 + 0x40 * k + 4 * e, text(e < 6 && kNames[k][e][0] ? kNames[k][e] : "SPARE"));
      Put32(block, 0x200 + 0x40 * k + 4 * e, text("VERSUS"));
      Put16(block, 0x300 + 0x40 * k + 2 * e, static_cast<std::uint16_t>(e % 2));
    }
  }
  Put32(tables, 0x20, kBlock + 0x200 + 0x40);  // kind 1's labels
  Put32(tables, 0x24, kBlock + 0x200 + 0x80);  // kind 2's second texts
  Put32(tables, 0x28, kBlock + 0x200 + 0xC0);
  for (std::uint32_t d = 0; d < 8; ++d) Put16(tables, 0x30 + 2 * d, 1);
  // The map's poses 0-2, the fixed pose (also pose 3) and the key times.
  const struct {
    std::uint16_t ax, ay, x, y;
    float sx, sy;
  } poses[] = {{4088, 2824, 5120, 3584, 3.0f, 3.0f},
               {4088, 2824, 5120, 3584, 2.0f, 2.0f},
               {4088, 2824, 5120, 3584, 1.5f, 1.5f},
               {4088, 2824, 5120, 3584, 1.0f, 1.0f}};
  for (std::uint32_t p = 0; p < 4; ++p) {
    const std::size_t at = 0x40 + 16 * p;
    Put16(tables, at, poses[p].ax);
    Put16(tables, at + 2, poses[p].ay);
    Put16(tables, at + 4, poses[p].x);
    Put16(tables, at + 6, poses[p].y);
    PutF32(tables, at + 8, poses[p].sx);
    PutF32(tables, at + 12, poses[p].sy);
  }
  const float keys[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f};
  for (std::uint32_t i = 0; i < 8; ++i) PutF32(tables, 0x80 + 4 * i, keys[i]);
  const char* titles[] = {"CAMPAIGN", "TRIALS", "FREE FLIGHT", "VERSUS"};
  for (std::uint32_t k = 0; k < 4; ++k) Put32(tables, 0xA0 + 4 * k, text(titles[k]));
  const char* grades[] = {"-", "C", "B", "A", "S"};
  for (std::uint32_t g = 0; g < 5; ++g) Put32(tables, 0xB0 + 4 * g, text(grades[g]));
  const char* rows[] = {"PLAYER", "AIRCRAFT", "WEAPON"};
  for (std::uint32_t r = 0; r < 3; ++r) Put32(tables, 0xC8 + 4 * r, text(rows[r]));
  Put32(tables, 0xD4, text("1P"));
  Put32(tables, 0xD8, text("2P"));
  region(kTables, tables);

  // Help ids per kind and item, the two-player choices, the list
  // descriptors and connectors, and the panel's pop-in rectangles.
  constexpr std::uint32_t kLists = 0x3AEEB8u;
  std::vector<std::uint8_t> lists;
  for (std::uint32_t k = 0; k < 4; ++k) Put32(lists, 4 * k, kBlock + 0x300 + 0x40 * k);
  for (std::uint32_t i = 0; i < 16; ++i) Put16(lists, 0x10 + 2 * i, static_cast<std::uint16_t>(i % 2));
  for (std::uint32_t d = 0; d < 8; ++d) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      Put16(lists, 0x38 + 6 * d + 2 * c, static_cast<std::uint16_t>(3 + 2 * c));
      Put32(lists, 0x68 + 12 * d + 4 * c, text(c == 0 ? "SHORT" : c == 1 ? "NORMAL" : "LONG"));
    }
  }
  const std::uint32_t item = text("ITEM");
  std::vector<std::uint8_t> items;
  for (std::uint32_t i = 0; i < 12; ++i) Put32(items, 4 * i, item);
  const std::uint32_t item_table = kBlock + 0x700;
  PutBytes(block, 0x700, items);
  const std::uint16_t counts[] = {12, 2, 2, 3};
  for (std::uint32_t j = 0; j < 4; ++j) {
    const std::size_t at = 0x118 + 24 * j;
    Put16(lists, at, static_cast<std::uint16_t>(96 + 96 * j));
    Put16(lists, at + 2, 104);
    Put16(lists, at + 4, counts[j]);
    Put32(lists, at + 20, item_table);
  }
  for (std::uint32_t j = 0; j < 3; ++j) {
    const std::size_t at = 0x178 + 20 * j;
    Put16(lists, at, static_cast<std::uint16_t>(180 + 96 * j));
    Put16(lists, at + 4, static_cast<std::uint16_t>(184 + 96 * j));
    Put16(lists, at + 8, static_cast<std::uint16_t>(192 + 96 * j));
  }
  for (std::uint32_t r = 0; r < 5; ++r) {  // small squares in the bottom right corner
    const std::size_t at = 0x1B8 + 16 * r;
    Put16(lists, at, static_cast<std::uint16_t>(0x8000 - 8 * 640 + 16 * (560 + 12 * r)));
    Put16(lists, at + 2, static_cast<std::uint16_t>(0x8000 - 8 * 448 + 16 * 420));
    Put16(lists, at + 4, 16 * 8);
    Put16(lists, at + 6, 16 * 8);
    Put32(lists, at + 8, 0x80306090u);
    PutF32(lists, at + 12, 0.1f * static_cast<float>(r));
  }
  region(kLists, lists);

  // Entry counts, the list view's selection ids and the remembered entries.
  std::vector<std::uint8_t> counts_bytes;
  const std::uint16_t entry_counts[] = {6, 5, 4, 5};
  for (std::uint32_t k = 0; k < 4; ++k) Put16(counts_bytes, 2 * k, entry_counts[k]);
  region(0x410E80u, counts_bytes);
  region(0x411190u, std::vector<std::uint8_t>(16, 0));
  // Format strings and fixed texts.
  const std::pair<std::uint32_t, const char*> strings[] = {
      {0x4111A0u, "%s"},  {0x4111D0u, "LIST"},  {0x4111D8u, "RANK"},   {0x4111E0u, "%s %d"}, {0x4111E8u, "TIME"},
      {0x4111F0u, "SCORE"}, {0x4111F8u, "%d"},  {0x411200u, "%s %s"},  {0x411208u, "[ ]"},   {0x411210u, "[X]"},
      {0x411218u, "%d"},  {0x411240u, "%s"},    {0x411248u, "SET"},    {0x411250u, "TO"},    {0x411258u, "%d"},
      {0x409220u, "MISSION"}, {0x409238u, "LEVEL"}, {0x409248u, "COURSE"}, {0x409258u, "--:--.--"},
      {0x409268u, "%d:%02d.%02d"}, {0x409278u, "-----"}, {0x409288u, "%d"}};
  std::vector<std::uint8_t> formats(0xC0, 0), texts(0x80, 0);
  for (const auto& [address, value] : strings) {
    if (address >= 0x4111A0u) {
      PutBytes(formats, address - 0x4111A0u, TextBytes(value));
    } else {
      PutBytes(texts, address - 0x409220u, TextBytes(value));
    }
  }
  region(0x4111A0u, formats);
  region(0x409220u, texts);
  std::vector<std::uint8_t> difficulty;
  for (std::uint32_t d = 0; d < 6; ++d) Put32(difficulty, 4 * d, text(d < 3 ? "NORMAL" : "HARD"));
  region(0x3845E0u, difficulty);
  // Float constants 0x4102E8 .. 0x410328.
  const float constants[] = {
      0.0f,          // help counter start
      1.0f,          // typewriter step
      0.0f,          // map time at the start
      0.0f, 3.0f,    // ease
      0.125f,        // card rise
      0.125f,        // card fall
      1.0f / 60.0f,  // map time step
      0.9f, 0.9f,    // background levels that open the views
      0.25f,         // window B's delay
      1.57079637f,   // card angle
      0.5f, 0.5f,    // panel levels: background over, card and windows
      3.14159274f, 1.57079637f,  // underline
      0.05f,         // list levels' step
  };
  std::vector<std::uint8_t> floats;
  for (std::size_t i = 0; i < std::size(constants); ++i) PutF32(floats, 4 * i, constants[i]);
  region(0x4102E8u, floats);
  block.resize(std::max<std::size_t>(block.size(), next_text), 0);
  region(kBlock, block);

  // Archive member 272: the message file and the pictures' upload chain.
  std::vector<std::uint8_t> member;
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  PutMessageFile(member, 16, 2, {40, 41, 0xFFFE, 42, 0xFFFE});
  const std::size_t chain = Align16(member.size());
  Put32(member, 8, static_cast<std::uint32_t>(chain));
  GifUpload gif;
  gif.Clut(0x3100, kMissionMapColours);
  // The map's corner: 8-bit texels.
  gif.Picture8(0x2E00, 8, 64, 32, [](std::uint32_t x, std::uint32_t y) { return ((x / 8 + y / 8) & 1) == 0 ? 1 : 2; },
               true);
  PutGifChain(member, chain, gif.bytes);
  PlaceArchiveMember(disc, 272, member);
}

void AddInterludeData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  std::vector<std::uint8_t> times;
  for (std::uint32_t k = 0; k < 12; ++k) Put32(times, 4 * k, 3600 * k + 60 * k);
  region(0x3AF880u, times);
  std::vector<std::uint8_t> rects;
  for (std::uint32_t r = 0; r < 3; ++r) {  // small squares in the top right corner
    const std::size_t at = 16 * r;
    Put16(rects, at, static_cast<std::uint16_t>(0x8000 - 8 * 640 + 16 * (580 + 12 * r)));
    Put16(rects, at + 2, static_cast<std::uint16_t>(0x8000 - 8 * 448 + 16 * 24));
    Put16(rects, at + 4, 16 * 8);
    Put16(rects, at + 6, 16 * 8);
    Put32(rects, at + 8, 0x80306090u);
    PutF32(rects, at + 12, 0.1f * static_cast<float>(r));
  }
  region(0x3AF990u, rects);
  std::vector<std::uint8_t> texts(0x20, 0), labels(0x28, 0);
  PutBytes(texts, 0x00, TextBytes("MOVIE"));   // 0x4114A0
  PutBytes(texts, 0x08, TextBytes("%d"));      // 0x4114A8
  PutBytes(texts, 0x10, TextBytes("TIME"));    // 0x4114B0
  PutBytes(texts, 0x18, TextBytes("[ ]"));     // 0x4114B8
  region(0x4114A0u, texts);
  PutBytes(labels, 0x00, TextBytes("NO."));      // 0x409B48
  PutBytes(labels, 0x18, TextBytes("%d:%02d"));  // 0x409B60
  region(0x409B48u, labels);
  const float constants[] = {
      0.0f,         // help counter start
      1.0f,         // typewriter step
      0.125f,       // picture rise
      0.125f,       // picture fall
      0.9f,         // background level that opens the page
      1.57079637f,  // picture angle
  };
  std::vector<std::uint8_t> floats;
  for (std::size_t i = 0; i < std::size(constants); ++i) PutF32(floats, 4 * i, constants[i]);
  region(0x4103D0u, floats);

  // Archive member 185: the message file and the pictures' upload chain.
  std::vector<std::uint8_t> member;
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  PutMessageFile(member, 16, 1, {40, 41, 0xFFFE});
  const std::size_t chain = Align16(member.size());
  Put32(member, 8, static_cast<std::uint32_t>(chain));
  GifUpload gif;
  constexpr std::uint64_t kEntry = 3;
  gif.Clut(10240 + 4 * kEntry, kInterludePictureColours);
  // The picture: 8-bit texels, two columns of 64 wide.
  gif.Picture8(9472 + 64 * kEntry, 2, 128, 96,
               [](std::uint32_t x, std::uint32_t y) { return ((x / 16 + y / 16) & 1) == 0 ? 1 : 2; }, true);
  PutGifChain(member, chain, gif.bytes);
  PlaceArchiveMember(disc, 185, member);
}

// --- The controller and records pages ------------------------------------------------------------

namespace {

// Texts for a page's tables, from `base` on: Add returns each text's address.
struct TextPool {
  std::uint32_t base;
  std::vector<std::uint8_t> bytes;
  std::uint32_t Add(const std::string& s) {
    const std::size_t at = bytes.size();
    PutBytes(bytes, at, Text(s));
    bytes.resize(Align16(bytes.size()), 0);
    return base + static_cast<std::uint32_t>(at);
  }
};

// The pop-in rectangles of a panel of `count` items: small squares in a row
// along the screen's top edge from x = `left` pixels, coloured `colour`.
std::vector<std::uint8_t> PopRects(std::uint32_t count, std::uint32_t left, std::uint32_t colour) {
  std::vector<std::uint8_t> rects;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::size_t at = 16 * r;
    Put16(rects, at, static_cast<std::uint16_t>(0x8000 - 8 * 640 + 16 * (left + 12 * r)));
    Put16(rects, at + 2, static_cast<std::uint16_t>(0x8000 - 8 * 448 + 16 * 12));
    Put16(rects, at + 4, 16 * 8);
    Put16(rects, at + 6, 16 * 8);
    Put32(rects, at + 8, colour);
    PutF32(rects, at + 12, 0.05f * static_cast<float>(r));
  }
  return rects;
}

// Texts at fixed addresses of a block of `size` bytes from `base`.
std::vector<std::uint8_t> TextsAt(std::uint32_t base, std::size_t size,
                                  std::initializer_list<std::pair<std::uint32_t, const char*>> texts) {
  std::vector<std::uint8_t> block(size, 0);
  for (const auto& [address, text] : texts) PutBytes(block, address - base, TextBytes(text));
  return block;
}

std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (const float v : values) PutF32(out, out.size(), v);
  return out;
}

}  // namespace

std::uint8_t ControllerPictureIndex(std::uint32_t u, std::uint32_t v) {
  if (u < 32 && v < 32) return 3;
  return ((u / 16 + v / 16) & 1) == 0 ? 1 : 2;
}

void AddControllerData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  region(0x410378u, Floats({
                        0.0f,     // help counter start
                        1.0f,     // typewriter step
                        0.5f,     // vibration test pulse
                        0.25f,    // cancel fade
                        0.25f,    // confirm fade
                        0.125f,   // text animation step
                        -0.5f,    // text animation starts
                        -1.0f,    //
                        -1.5f,    //
                        -2.0f,    //
                        0.9f,     // background level that opens the page
                        0.2f,     // easy function texts' delay
                        0.1f,     // value texts' delay
                        0.3f,     // lower boxes' delay
                        0.6f,     // picture's item time
                        0.8f,     // button table's item time
                    }));
  region(0x3AF4E0u, PopRects(6, 400, 0x80205080u));
  std::vector<std::uint8_t> masks;
  const std::uint16_t row_masks[] = {0x1, 0x2, 0x8, 0x4};
  for (std::size_t k = 0; k < std::size(row_masks); ++k) Put16(masks, 2 * k, row_masks[k]);
  region(0x411328u, masks);

  // The tables from 0x3AF540 to the button functions' end, and their texts.
  TextPool texts{0x4F0000u, {}};
  std::vector<std::uint8_t> tables(0xE4, 0);
  for (std::uint32_t r = 0; r < 5; ++r) Put16(tables, 2 * r, static_cast<std::uint16_t>(r));  // help ids
  const char* labels[] = {"PLAYER", "STYLE", "SWAP", "VIBRATION", "TRIGGERS"};
  for (std::uint32_t r = 0; r < 5; ++r) Put32(tables, 0x10 + 4 * r, texts.Add(labels[r]));
  Put32(tables, 0x28, 0x80FFFFFFu);  // name colours
  Put32(tables, 0x2C, 0x8040C0FFu);
  const char* values[] = {"A", "B", "OFF", "ON", "X", "Y"};
  for (std::uint32_t i = 0; i < 6; ++i) Put32(tables, 0x30 + 4 * i, texts.Add(values[i]));
  const char* boxes[] = {"SWAP", "SET", "L1", "R1", "L2", "R2", "STYLE", "SET", "NORMAL", "AUTO", "EASY", "AUTO"};
  const std::uint32_t box_slots[] = {0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6C, 0x70, 0x74};
  for (std::size_t i = 0; i < std::size(boxes); ++i) Put32(tables, box_slots[i], texts.Add(boxes[i]));
  for (std::uint32_t j = 0; j < 13; ++j) {
    Put32(tables, 0x78 + 4 * j, texts.Add(j == 2 ? std::string("m\x01R1") : "BUTTON " + std::to_string(j)));
    Put32(tables, 0xB0 + 4 * j, texts.Add("ACTION " + std::to_string(j)));
  }
  region(0x3AF540u, tables);
  region(texts.base, texts.bytes);
  region(0x4098A0u, TextsAt(0x4098A0u, 0x18, {{0x4098A0u, "%d"}, {0x4098B0u, "EASY"}}));
  region(0x411400u, TextsAt(0x411400u, 0x18, {{0x411400u, "PAD"}, {0x411408u, "%s"}, {0x411410u, "#"}}));

  // Archive member 181: the message file and the picture's upload chain.
  std::vector<std::uint8_t> member;
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  PutMessageFile(member, 16, 5, {40, 0xFFFE, 41, 0xFFFE, 42, 0xFFFE, 43, 0xFFFE, 44, 0xFFFE});
  const std::size_t chain = Align16(member.size());
  Put32(member, 8, static_cast<std::uint32_t>(chain));
  GifUpload gif;
  gif.Clut(0x3000, kControllerPictureColours);
  gif.Picture8(0x2B00, 4, 240, 156, ControllerPictureIndex, false);
  // The page's sprite is placed in screen pixels: the chain leaves the
  // drawing offset at 0.
  gif.Tag(1 | 0x8000 | 1ull << 60, 0x0E);
  gif.Ad(0x19, 0);
  PutGifChain(member, chain, gif.bytes);
  PlaceArchiveMember(disc, 181, member);
}

std::uint32_t RecordsPictureColour(std::uint32_t aircraft, std::uint32_t colour) {
  return 0x80000000u | (0x30u + 0x20u * colour) << 16 | (0x28u + 0x18u * aircraft) << 8 | 0xA0u;
}

std::uint8_t RecordsPictureIndex(std::uint32_t u, std::uint32_t v) { return ((u / 12 + v / 15) & 1) == 0 ? 1 : 2; }

void AddRecordsData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  region(0x410368u, Floats({
                        0.77f,  // the ranking's comb sort: gap shrink
                        0.5f,   // bars' ease
                        0.9f,   // background level that opens the page
                        0.5f,   // a row's item time
                    }));
  region(0x3AF460u, PopRects(8, 300, 0x80508020u));
  TextPool texts{0x4F8000u, {}};
  std::vector<std::uint8_t> names;
  for (std::uint32_t a = 0; a < kRecordsPictureAircraft; ++a) {
    Put32(names, 4 * a, texts.Add("PLANE " + std::to_string(a)));
  }
  region(0x384588u, names);
  region(texts.base, texts.bytes);
  region(0x4096D0u, TextsAt(0x4096D0u, 0x90,
                            {{0x4096D0u, "PLAY TIME"},
                             {0x4096E8u, "%d:%02d:%02d"},
                             {0x4096F8u, "TOTALS"},
                             {0x409710u, "B"},
                             {0x409720u, "AIRCRAFT"},
                             {0x409730u, "SORTIES"},
                             {0x409740u, "%d.%d%%"},
                             {0x409750u, "???"}}));
  region(0x4112E8u, TextsAt(0x4112E8u, 0x40,
                            {{0x4112E8u, "RECORDS"},
                             {0x4112F0u, "A"},
                             {0x4112F8u, "%d"},
                             {0x411300u, "SHARE"},
                             {0x411308u, "-"},
                             {0x411310u, "-"},
                             {0x411318u, "%d"},
                             {0x411320u, "#"}}));

  // Archive member 183: the aircraft pictures' upload chain. Each picture
  // is 72 x 48 8-bit texels (the page shows 72 x 45 of them) of 12 x 15
  // checkers of its CLUT's entries 1 and 2; entry 1 tells the aircraft and
  // colour apart.
  std::vector<std::uint8_t> member;
  Put32(member, 0, 1);
  Put32(member, 4, 16);
  GifUpload gif;
  const auto picture = [&gif](std::uint64_t block, std::uint64_t clut, std::uint32_t first, bool last) {
    const std::uint32_t colours[] = {0x80000000u, first, 0x80181818u};
    gif.Clut(clut, colours);
    gif.Picture8(block, 10, 72, 48, RecordsPictureIndex, last);
  };
  for (std::uint32_t c = 0; c < 3; ++c) {
    for (std::uint32_t a = 0; a < kRecordsPictureAircraft; ++a) {
      picture(0x2D00 + 0x300 * c + 0x20 * a, 0x3600 + 0x60 * c + 4 * a, RecordsPictureColour(a, c), false);
    }
  }
  picture(0x3780, 0x3880, kRecordsUnknownColour, true);
  PutGifChain(member, 16, gif.bytes);
  PlaceArchiveMember(disc, 183, member);
}

}  // namespace tavo::test
