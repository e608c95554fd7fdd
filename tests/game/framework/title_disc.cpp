/*
 * Builds a disc image out of made-up data, plus a settings file, so that the title menus can run.
 * PrepareTitleRun takes the basic synthetic disc, AddTitleData adds guest memory regions and an
 * archive member to it, and Executable turns the regions into ELF segments. The ELF and the disc's
 * files are then packed into one ISO. AddTitleData has to come first, because both the ELF and the
 * ISO file list copy what the disc holds at that moment.
 */
#include "title_disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "elf_builder.h"
#include "exe_loader.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "synthetic_boot_disc.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

// Stores the low byte first, so 0x002262D0 becomes D0 62 22 00. A short buffer grows with zeros
// and a long one is never cut, so tables can be filled by offset with gaps left at zero.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2, 0);
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void PutF32(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
  std::uint32_t bits;
  // Copies the bit pattern rather than converting the number: 1.0f is stored as 0x3F800000.
  std::memcpy(&bits, &value, 4);
  Put32(bytes, at, bits);
}
void Put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  Put32(bytes, at, static_cast<std::uint32_t>(value));
  Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

void AddTitleData(SyntheticBootDisc& disc) {
  auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    disc.guest_data.push_back({address, std::move(bytes)});
  };
  // The start-up scene's slot enters the menus; the menu pages.
  for (GuestRegion& r : disc.guest_data) {
    // Patches slot 6, at byte 24, inside the region the disc already has, so its other slots
    // survive. If no region starts at this address, nothing changes.
    if (r.address == 0x29FDA0u) Put32(r.bytes, 4 * 6, 0x002262D0u);
  }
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
  // Pads the tag to 16 bytes, the size of one DMA quadword.
  ret.resize(16, 0);
  region(0x384890u, ret);
  region(0x385C90u, ret);
  // The page background record, the font and its metrics.
  std::vector<std::uint8_t> words;
  Put32(words, 0, 0x4A0000u);
  region(0x410E88u, words);
  region(0x4A0000u, std::vector<std::uint8_t>(64, 0));
  // A glyph block is 144 bytes: 128 for 16 by 16 pixels at half a byte each, plus a 16-byte tag.
  constexpr std::uint32_t kFont = 0x4A1000u, kMetrics = 0x4A8000u, kGlyphs = 96, kBlock = 16 * 16 / 2 + 16;
  std::vector<std::uint8_t> font;
  Put32(font, 8, kGlyphs);
  Put16(font, 28, 16);
  Put16(font, 30, 16);
  // Each tag announces 8 quadwords of image data, the 128 pixel bytes that follow it. The pixels
  // are never written, so they stay zero.
  for (std::uint32_t code = 0; code < kGlyphs; ++code) Put64(font, 32 + code * kBlock, 8 | 0x8000ull | 2ull << 58);
  Put64(font, 48 + kGlyphs * kBlock, 4 | 0x8000ull | 2ull << 58);
  // Leaves room for the last tag and its 4 quadwords: 16 + 64 = 80 bytes.
  font.resize(48 + kGlyphs * kBlock + 80, 0);
  region(kFont, font);
  std::vector<std::uint8_t> metrics;
  // Widths cycle from 3 to 11, so neighbouring codes differ; code 10 gets 4.
  for (std::uint32_t code = 0; code < kGlyphs; ++code) Put32(metrics, 4 * code, code % 9 + 3);
  region(kMetrics, metrics);
  std::vector<std::uint8_t> font_slots, metric_slots;
  for (std::uint32_t f = 0; f < 3; ++f) {
    // All three slots share one font and one metrics table.
    Put32(font_slots, 4 * f, kFont);
    Put32(metric_slots, 4 * f, kMetrics);
  }
  region(0x3F5D80u, font_slots);
  region(0x3B0A70u, metric_slots);
  // Six title lists of two items each, and one logo sprite.
  // List 0 holds nine items, as the menus expect of it; the others two.
  constexpr std::uint32_t kItems = 0x4A9000u;
  std::vector<std::uint8_t> items;
  // All nine pointers lead to the same text, "AB", stored just after the pointer table, which is
  // padded from 36 to 48 bytes. Lists with two items use the same table.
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
  Put64(logo, 0, kTitleDiscLogoTex0);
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
  // The pad layer's menu masks: up and down move the cursor (menu bits 0
  // and 1), start and cross confirm (menu bit 4), triangle goes back (bit 5).
  std::vector<std::uint8_t> masks(60, 0);
  Put32(masks, 4 * 0, 0x1000u);
  Put32(masks, 4 * 1, 0x4000u);
  // Two button bits in one mask, 0x800 and 0x40, so either button sets menu bit 4.
  Put32(masks, 4 * 4, 0x840u);
  Put32(masks, 4 * 5, 0x10u);
  region(0x29FEE0u, masks);

  // Archive member 176 in a fourth sector of the data archive: the message
  // file and a DMA chain that returns at once.
  std::vector<std::uint8_t>& archive = disc.files[0].data;
  const std::size_t base = 3 * 2048;
  archive.resize(4 * 2048, 0);
  std::vector<std::uint8_t> member;
  // The member starts with its part count and the two part offsets, 16 and 96, counted from the
  // member's start.
  Put32(member, 0, 2);
  Put32(member, 4, 16);
  Put32(member, 8, 96);
  const std::size_t file = 16;  // the message file
  Put32(member, file + 4, 32);
  Put32(member, file + 8, 48);
  Put32(member, file + 16, 40);
  // memcpy does not grow the vector as the Put helpers do, so the four bytes must exist first.
  member.resize(file + 36, 0);
  std::memcpy(member.data() + file + 32, "go18", 4);
  Put32(member, file + 48, 2);
  // Two strings, each ended by 0xFFFF: codes 40 and 41, then 42. They end at byte 78, before the
  // second part at 96.
  const std::uint16_t strings[] = {40, 41, 0xFFFF, 42, 0xFFFF};
  for (std::size_t i = 0; i < std::size(strings); ++i) Put16(member, file + 52 + 2 * i, strings[i]);
  Put32(member, 96, 6u << 28);  // a return tag
  member.resize(128, 0);
  std::copy(member.begin(), member.end(), archive.begin() + static_cast<std::ptrdiff_t>(base));
  std::vector<std::uint8_t>& toc = disc.files[2].data;
  // An entry is 8 bytes, start sector then byte length. Sector 3 matches base, 3 * 2048 = 6144,
  // and the length is 128; move the member and both must change.
  Put32(toc, 8 * 176, 3);
  Put32(toc, 8 * 176 + 4, static_cast<std::uint32_t>(member.size()));
}

std::vector<std::uint8_t> Executable(const SyntheticBootDisc& disc) {
  ElfLayout layout;
  layout.entry = platform::kGameEntry;
  layout.segments.push_back({1, 0x00100000u, 0x100, std::vector<std::uint8_t>(64, 0x11)});
  // One segment per region, so loading the executable also puts the title data at its guest
  // addresses.
  for (const GuestRegion& region : disc.guest_data) layout.segments.push_back({1, region.address, 0, region.bytes});
  layout.sections.push_back(RegInfoSection(platform::kGameGp));
  return BuildElf(layout);
}

}  // namespace

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PrepareTitleRun(const fs::path& user, const fs::path& image) {
  fs::create_directories(user);
  WriteFileText(user / "settings.json", R"({"version": 2, "presentation": {"window_mode": "windowed",
      "window_width": 320, "window_height": 240, "vsync": false, "frame_cap": 240}})");
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  AddTitleData(disc);
  std::vector<IsoFileSpec> files{{"IRX/LIBSD.IRX", std::vector<std::uint8_t>(256, 7)},
                                 {platform::kGameExecutableName, Executable(disc)}};
  for (const SyntheticDiscFile& file : disc.files) files.push_back({file.iso_path, file.data});
  std::string error;
  if (!BuildIsoImage(image, platform::kSupportedSystemId, platform::kSupportedVolumeId, files, error)) {
    // Records the failure without stopping the test, so the caller has to check the result.
    ADD_FAILURE() << error;
    return false;
  }
  // Has to follow the build, which writes the image. A failed resize returns false without
  // recording a test failure.
  return ResizeFile(image, platform::kSupportedImageSize);
}

}  // namespace tavo::test
