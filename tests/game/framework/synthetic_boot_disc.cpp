#include "synthetic_boot_disc.h"

#include <cstdio>

#include "dma.h"
#include "framework/boot.h"
#include "framework/cd_loader.h"
#include "framework/scene_manager.h"

namespace tavo::test {

namespace {

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Text(const std::string& s) {
  std::vector<std::uint8_t> bytes(s.begin(), s.end());
  bytes.push_back(0);
  return bytes;
}

constexpr std::uint32_t kPathStrings = 0x2BD000u;
constexpr std::uint32_t kPathStride = 32;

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
  // member 355 (sound set-up), member 358 (music table), one sector each.
  std::vector<std::uint8_t> archive(3 * 2048, 0);
  disc.startup_offsets = {16, 48};
  Put32(archive, 0, 2);
  Put32(archive, 4, 16);
  Put32(archive, 8, 48);
  Put32(archive, 2048 + 4, 8);  // the set-up file's offset word
  for (std::uint32_t i = 0; i < 21; ++i) Put32(archive, 2 * 2048 + 4 * i, 0x100 + 16 * i);
  std::vector<std::uint8_t> toc(4096, 0);
  const struct {
    std::uint32_t member, sector, size;
  } members[] = {{0, 0, 64}, {355, 1, 16}, {358, 2, 84}};
  for (const auto& m : members) {
    Put32(toc, 8 * m.member, m.sector);
    Put32(toc, 8 * m.member + 4, m.size);
  }
  std::vector<std::uint8_t> sound_toc(2048, 0);
  Put32(sound_toc, 4, 2048);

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

}  // namespace tavo::test
