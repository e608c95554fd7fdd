#include "synthetic_flight_data.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "archive_builder.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "mission_script_builder.h"
#include "model_data_builder.h"
#include "sky_record_builder.h"
#include "synthetic_bytes.h"
#include "texture_data_builder.h"
#include "unit_file_builder.h"

namespace tavo::test {

namespace {

// Data archive members (the archive's table of contents indexes them).
constexpr std::uint32_t kAircraftMemberBase = 101;
constexpr std::uint32_t kExtraMember = 173;
// The aircraft's sound bank: its id, its entry in the sound data's table of
// contents and its size.
constexpr std::uint16_t kAircraftBankId = 20;
constexpr std::uint32_t kAircraftBankTocEntry = 2;
constexpr std::uint32_t kAircraftBankBytes = 2048;

std::vector<std::uint8_t> Zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

// A 16 x 16 texture with a colour table (texture_data_builder.h).
std::vector<std::uint8_t> SmallTexture() { return BuildTextureData(SyntheticTexture{}); }

// The lighting environment of an area (format version 111: no fix-up at
// load): the sun angles, the mip distances, a grey ambient colour, flags 0.
std::vector<std::uint8_t> Environment() {
  std::vector<std::uint8_t> e(64, 0);
  Put32(e, 0, 111);
  Put16(e, 4, 3888);
  Put16(e, 6, 3888);
  PutF32(e, 8, 0.5f);   // sun angle about x
  PutF32(e, 12, 0.25f);  // and about y
  Put32(e, 48, 0x80404040u);
  e[56] = 64;
  e[57] = 127;
  e[58] = 32;
  return e;
}

std::vector<std::uint8_t> SkyRecord() {
  SkyRecordBuilder sky;
  sky.fog_start = 8192.0f;
  sky.sky_distance = 65536.0f;
  sky.low_height = 1000.0f;
  sky.high_height = 2000.0f;
  sky.dome_top = -0.5f;
  sky.bands_at_0 = {-0.25f, 0.0f, 0.25f, 0.5f};
  sky.bands_at_1 = {-0.25f, 0.0f, 0.25f, 0.5f};
  for (std::uint32_t& c : sky.low_band) c = 0x80000000u | kSyntheticSkyColour;
  for (std::uint32_t& c : sky.high_band) c = 0x80000000u | kSyntheticSkyColour;
  sky.colour7 = {0x80000000u | kSyntheticSkyColour, 0x80000000u | kSyntheticSkyColour};
  sky.colour8 = 0x80000000u | kSyntheticSkyColour;
  return sky.Bytes();
}

// A flat terrain area: every cell names height block 0 (all samples 16),
// attribute block 0 (all 0) and object block 0 (no objects); small shade,
// palette and colour blocks; no models, texture lists or light objects.
AreaArchiveParts FlatArea() {
  AreaArchiveParts parts;
  parts.blocks = {Zeros(256),                           // height cell table
                  std::vector<std::uint8_t>(1024, 16),  // height data
                  Zeros(256),                           // shade table
                  Zeros(1024),                          // shade data
                  Zeros(64),                            // palette
                  Zeros(256),                           // attribute table
                  Zeros(512),                           // attribute grid
                  Zeros(64),                            // colour table
                  Zeros(256),                           // object table
                  std::vector<std::uint8_t>(256, 255)};  // object grid
  parts.tile_block = Zeros(16);
  parts.texture = SmallTexture();
  return parts;
}

// An event script that only sets the definition's two 16-bit mission values
// (command 0x08), then ends.
std::vector<std::uint8_t> ValueScript(std::int16_t a, std::int16_t b) {
  return ScriptCode().Halves(0x08, 0, a, b).End().bytes();
}

// A model of one node whose mesh is one batch of three vertices.
std::vector<std::uint8_t> OneTriangleModel() {
  SyntheticModel model;
  model.nodes.resize(1);
  MeshBatch batch;
  for (int i = 0; i < 3; ++i) {
    MeshVertex v;
    v.position = {static_cast<float>(10 * i), static_cast<float>(5 * (i % 2)), 0.0f, 1.0f};
    batch.vertices.push_back(v);
  }
  model.nodes[0].mesh.push_back(batch);
  return BuildModelData(model).bytes;
}

// The maths library's constants and tables (guest_math_tables.h) as guest
// data regions: written into guest memory over zeroed ranges (their own
// addresses, which a test's guest memory also uses for them) and read back.
std::vector<GuestRegion> GuestMathTableRegions() {
  constexpr std::uint32_t kReentRecord = 0x4BC000u;
  const struct {
    std::uint32_t address, bytes;
  } ranges[] = {{0x401D74u, 4}, {0x40C4DCu, 0x40CA6Cu - 0x40C4DCu}, {0x3FAB90u, 16}, {kReentRecord, 64}};
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  for (const auto& range : ranges) memory.Fill(range.address, 0, range.bytes);
  WriteGuestMathTables(kReentRecord);
  WriteFittedVu0SineCoefficients();
  std::vector<GuestRegion> regions;
  for (const auto& range : ranges) {
    std::vector<std::uint8_t> bytes(range.bytes);
    memory.Read(range.address, bytes.data(), range.bytes);
    regions.push_back({range.address, std::move(bytes)});
  }
  return regions;
}

// The unit file: a placement and a class record (classes 1..10) for each
// unit, one behaviour record and one reference record of each kind.
std::vector<std::uint8_t> UnitFile(const std::vector<SyntheticUnit>& units) {
  UnitFileBuilder file;
  for (const SyntheticUnit& u : units) {
    UnitPlacement placement{.klass = u.unit_class,
                            .flags2 = u.placement_flags,
                            .x = u.position[0],
                            .y = u.position[1],
                            .z = u.position[2],
                            .angle_y = u.heading,
                            .event = 0};
    if (u.unit_class >= 1 && u.unit_class <= 10) {
      // No model; behaviour record 0 and no references for a computer aircraft.
      placement.index = file.AddClass(
          u.unit_class, {.type = u.type, .model = 255, .parameter = 255, .strength = 10, .hit_points = 100, .size = 40});
    }
    file.AddPlacement(placement);
  }
  file.AddBehaviour(300.0f);
  for (std::uint32_t kind = 1; kind <= 5; ++kind) file.AddReference(kind);
  return file.Bytes();
}

std::vector<std::uint8_t> DefaultUnitsFile() {
  SyntheticUnit player;
  player.unit_class = 0;
  player.position = {0.0f, -3000.0f, 0.0f};  // above the ground (heights grow downwards)
  SyntheticUnit ground;
  ground.unit_class = 2;
  ground.position = {2000.0f, 0.0f, 8000.0f};
  return UnitFile({player, ground});
}

// The mission script block: the start, opening-end and phase-change scripts
// set the mission values; the mission-time schedule holds the mission's
// entries; every scripted unit gets a first unit script; the phase
// schedules, the other unit script lists and the event lists are empty.
std::vector<std::uint8_t> ScriptBlock(const SyntheticMission& mission) {
  MissionScriptBlock block;
  block.start = ValueScript(1, 2);
  block.opening_end = ValueScript(3, 4);
  block.phase_change = ValueScript(5, 6);
  for (std::size_t i = 0; i < mission.scheduled_times.size(); ++i) {
    block.mission_time.push_back(
        {mission.scheduled_times[i], ValueScript(static_cast<std::int16_t>(10 + i), static_cast<std::int16_t>(i))});
  }
  for (std::size_t n = 0; n < mission.units.size(); ++n) {
    if (mission.units[n].scripted) block.first_unit.push_back({static_cast<std::uint16_t>(n), ValueScript(7, 8)});
  }
  std::vector<std::uint8_t> bytes;
  BuildMissionScriptBlock(0, block, bytes);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> SyntheticMissionFile(const SyntheticMission& mission) {
  const std::vector<std::uint8_t> units = mission.units.empty() ? DefaultUnitsFile() : UnitFile(mission.units);
  std::vector<std::vector<std::uint8_t>> e(48, Zeros(16));
  const AreaArchiveParts area = FlatArea();
  e[1] = ArchiveBytes({});  // no overlay textures
  e[3] = ArchiveBytes({});  // no common projectile models
  e[4] = SmallTexture();    // the projectile texture
  // Area 0's blocks, by the work-area words they are stored in.
  e[5] = area.blocks[6];   // attribute grid
  e[6] = area.blocks[5];   // attribute table
  e[7] = area.tile_block;  // tile images
  e[8] = area.blocks[7];   // colour table
  e[9] = area.blocks[1];   // height data
  e[10] = area.blocks[0];  // height cell table
  e[11] = area.blocks[3];  // shade data
  e[12] = area.blocks[2];  // shade table
  e[13] = area.blocks[4];  // palette
  e[14] = area.blocks[9];  // object grid
  e[15] = area.blocks[8];  // object table
  e[16] = ArchiveBytes({});  // models
  e[17] = ArchiveBytes({});  // texture lists
  e[18] = ArchiveBytes({});  // light objects
  e[19] = SmallTexture();    // the lighting block's texture
  e[20] = Environment();
  e[21] = ArchiveBytes({});  // no unit model kinds
  e[22] = units;
  e[24] = SkyRecord();
  e[25] = Zeros(16);
  Put32(e[25], 0, 0x70000000u);  // the sky texture chain: an end tag
  e[26] = Zeros(112 + 256);      // the sky grid file: its header and grid
  e[27] = SmallTexture();        // the terrain texture
  e[28] = ScriptBlock(mission);
  e[30] = Zeros(64);             // effect resource block
  e[31] = ArchiveBytes(AreaArchiveEntries(area));
  e[32] = Environment();
  e[33] = SkyRecord();
  e[34] = Zeros(64);  // message tables
  e[35] = Zeros(64);
  return ArchiveBytes(e);
}

std::vector<std::uint8_t> SyntheticAircraftFile() {
  std::vector<std::vector<std::uint8_t>> e(16, Zeros(16));
  // The model archive: a header (model version 191: five variants), an
  // empty node-effect archive and the five variant models.
  const std::vector<std::uint8_t> model_bytes = OneTriangleModel();
  std::vector<std::uint8_t> header;
  Put32(header, 0, 191);
  header.resize(16, 0);
  e[0] = ArchiveBytes({header, ArchiveBytes({}), model_bytes, model_bytes, model_bytes, model_bytes, model_bytes});
  e[1] = ArchiveBytes({SmallTexture(), SmallTexture()});          // textures
  // The collision archive of five entries (no collision models), which the
  // players' unit model kinds read as a texture and four models.
  e[2] = ArchiveBytes({SmallTexture(), model_bytes, model_bytes, model_bytes, model_bytes});
  e[3] = ArchiveBytes({});                                          // part lists
  // The aircraft data record: the view fields (view mode 2's look-around
  // vector and eye offset, the eye offset of view modes 0 and 1, view
  // mode 1's eye shifts, yaw limit and pitch floors, and those five again
  // for the wide picture) and the model colour word; the flight fields 0.
  e[6] = Zeros(256);
  const float views[] = {0.0f,  -16.0f, -64.0f, 0.0f, 0.0f, -12.0f, -48.0f, 0.0f, kSyntheticEyeOffset[0],
                         kSyntheticEyeOffset[1], kSyntheticEyeOffset[2], 0.0f, 0.5f, 0.5f, 1.5f, -0.25f, 0.125f};
  for (std::size_t i = 0; i < std::size(views); ++i) PutF32(e[6], 4 * i, views[i]);
  for (std::size_t i = 0; i < 5; ++i) PutF32(e[6], 212 + 4 * i, views[12 + i]);
  Put32(e[6], 208, 0x80808080u);
  // The sound bank header: id at +4, size at +12; and the sound parameters.
  e[7] = Zeros(16);
  Put16(e[7], 4, kAircraftBankId);
  Put32(e[7], 12, kAircraftBankBytes);
  e[8] = Zeros(64);
  return ArchiveBytes(e);
}

std::vector<GuestRegion> SyntheticFlightGuestData() {
  std::vector<GuestRegion> r;
  const auto region = [&](std::uint32_t address, std::vector<std::uint8_t> bytes) {
    r.push_back({address, std::move(bytes)});
  };
  const auto float_list = [&](std::uint32_t address, const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < values.size(); ++i) PutF32(bytes, 4 * i, values[i]);
    region(address, bytes);
  };
  const auto floats = [&](std::uint32_t address, std::initializer_list<float> values) {
    float_list(address, std::vector<float>(values));
  };
  constexpr float kPi = 3.14159265f;
  constexpr float kHalfPi = kPi / 2;

  // The flight's static render records: the guest words that hold their
  // addresses, and the records (zeroed) in the executable's data.
  const struct {
    std::uint32_t word, record, bytes;
  } records[] = {{0x410694u, 0x4B0000u, 0x1000},   // terrain map
                 {0x41069Cu, 0x4B1000u, 0x1000},   // terrain draw state
                 {0x41068Cu, 0x4B2000u, 0x100},    // sea surface
                 {0x410688u, 0x4B2100u, 0x100},    // lighting block
                 {0x4106A4u, 0x4B2200u, 0x100},    // model set
                 {0x4106A8u, 0x4B2300u, 0x100},    // projectile model set
                 {0x4106A0u, 0x4B3000u, 0x8100}};  // unit model table
  for (const auto& rec : records) {
    std::vector<std::uint8_t> word;
    Put32(word, 0, rec.record);
    region(rec.word, word);
    region(rec.record, Zeros(rec.bytes));
  }

  // The flight step table: the registered handler of each step 0..30.
  std::vector<std::uint8_t> steps;
  const std::uint32_t handlers[31] = {
      0x0010A898u, 0x0010A898u, 0x0010B038u, 0x0010B038u, 0x0010B038u, 0x0010B038u, 0x0010FDE8u, 0x0010AA50u,
      0x0010AB58u, 0,           0x0010B150u, 0x0010B150u, 0x0010B150u, 0x0010B500u, 0x0010B500u, 0x0010B500u,
      0x0010B930u, 0x0010B930u, 0x0010B930u, 0x0010BA38u, 0x0010BAB8u, 0x0010BAB8u, 0x0010BAB8u, 0x0010BAB8u,
      0x0010BAB8u, 0x0010BB98u, 0x0010BB98u, 0x0010BB98u, 0x0010BC68u, 0x0010BCD8u, 0x0010A998u};
  for (std::size_t i = 0; i < 31; ++i) Put32(steps, 4 * i, handlers[i]);
  region(0x2A1620u, steps);

  // The players' sound bank table: per aircraft number {sound table of
  // contents entry, bank id}.
  std::vector<std::uint8_t> banks;
  for (std::uint32_t a = 0; a < 24; ++a) {
    Put32(banks, 8 * a, kAircraftBankTocEntry);
    Put32(banks, 8 * a + 4, kAircraftBankId);
  }
  region(0x2A1878u, banks);

  // Mission list 0: three entries from index 0, naming missions 4, 5, 6.
  std::vector<std::uint8_t> lists;
  Put16(lists, 0, 3);
  Put16(lists, 2, 0);
  region(0x406E08u, lists);
  std::vector<std::uint8_t> numbers;
  for (std::size_t i = 0; i < 3; ++i) Put16(numbers, 2 * i, kSyntheticMissionIds[i]);
  region(0x384800u, numbers);

  // The title card: formats, texts, per-mission code words, title tables.
  region(0x411108u, TextBytes("M%d"));
  region(0x411110u, TextBytes("C%d"));
  region(0x411118u, TextBytes("."));
  region(0x409000u, TextBytes("AB"));
  region(0x409018u, TextBytes("WAIT"));
  region(0x409028u, TextBytes("GO"));
  std::vector<std::uint8_t> codes, titles;
  for (std::uint32_t i = 0; i < 18; ++i) {
    Put32(codes, 4 * i, 100 + i);
    Put32(titles, 4 * i, 0x409040u);
  }
  region(0x3844A0u, codes);
  region(0x3AEE28u, titles);
  region(0x3AEDE0u, titles);
  region(0x409040u, TextBytes("TITLE"));
  // Title card and loading image rates, fade steps.
  floats(0x4102D4u, {1.0f / 60.0f, 3.14159265f, 0.5f, 1.0f / 30.0f, 1.0f / 60.0f});  // 0x4102D4 .. 0x4102E4
  floats(0x40DA84u, {1.0f / 30.0f, 0.0625f});                                 // view fade step, card fade-out step
  // The view projection (view width with the wide picture, projection
  // distance, far distance, depth near value).
  floats(0x40DADCu, {848.0f, 512.0f, 200000.0f, 65535.0f});
  // The player views: the crash view's turn (step, upper bound, wrap);
  // the view width with the wide picture; the split and full screen's
  // projection distance and depth near value; the base projection
  // distance, the crash view's pitch and projection distance, the intro
  // and view mode 2's projection distances (the wide picture's follow
  // each), the look target's zoom scale and the two near factors.
  floats(0x40DA94u, {kHalfPi, kPi, 2 * kPi, 848.0f, kSyntheticViewProjection, 65535.0f, kSyntheticViewProjection,
                     65535.0f, kSyntheticViewProjection, 1.0f, kSyntheticViewProjection, 448.0f, 448.0f, 384.0f,
                     384.0f, 0.25f, kSyntheticViewNearFactor, 0.03125f});
  // The view placement: the angle offset's probe scale; the wrapping of the
  // smoothed difference and of the direct look angles (above pi, by 2 pi;
  // below -pi, by 2 pi, per axis); the look-around probe scale, the blend's
  // growth and decay; the pull-back's wrap (bound, three steps, bound,
  // three steps) and the angles' steps; the look-around offset's keep and
  // take; the eye-in-ground fold of the pitch below -pi/2 and above pi/2.
  std::vector<float> placement{1.0f};
  for (int table = 0; table < 6; ++table) placement.insert(placement.end(), {kPi, 2 * kPi, -kPi, 2 * kPi});
  placement.insert(placement.end(), {1.0f, 0.75f, 0.5f, kPi, 2 * kPi, 2 * kPi, 2 * kPi, -kPi, 2 * kPi, 2 * kPi,
                                     2 * kPi, 2 * kPi, 2 * kPi, 2 * kPi, 2 * kPi, 2 * kPi, 2 * kPi, 0.875f, 0.125f,
                                     -kHalfPi, -kPi, kPi, kPi, kPi, kHalfPi, kPi, kPi, kPi});
  float_list(0x40DAECu, placement);
  // The view control: the look target's floor, the camera shake of view
  // mode 1, the head-look pitch rate and bounds and the pitch ceiling, the
  // shake of view mode 0, the look rate, the shake of view mode 2, the yaw
  // wrap (above pi, by 2 pi; below -pi, by 2 pi).
  floats(0x40DE50u, {0.5f, 0.25f, 1.0f, -0.5f, 0.75f, 1.0f, 0.25f, 1.5f, 0.25f, kPi, 2 * kPi, -kPi, 2 * kPi});

  // The viewport clear's GIF tag: one PACKED sprite with A+D, RGBAQ, XYZ2,
  // XYZ2, A+D.
  std::vector<std::uint8_t> clear;
  Put64(clear, 0, 1 | 1ull << 15 | 1ull << 46 | 6ull << 47 | 5ull << 60);
  Put64(clear, 8, 0xE551Eu);
  region(0x404670u, clear);
  // Angle wrapping (above pi, by 2 pi; below -pi, by 2 pi) of the camera
  // axes, the sky's facing and yaw; the sky's altitude and fade factors.
  floats(0x40DA14u, {kPi, 2 * kPi, -kPi, 2 * kPi, kPi, 2 * kPi, -kPi, 2 * kPi, kPi, 2 * kPi, -kPi, 2 * kPi});
  floats(0x40DBD4u, {kPi, 2 * kPi, -kPi, 2 * kPi, kPi, 2 * kPi, -kPi, 2 * kPi, 1.0f, 1.0f, 1.0e30f, 0.0f, 1.0e30f,
                     0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f});
  // The sky dome's ring: 32 points on the unit circle.
  std::vector<std::uint8_t> ring;
  for (std::uint32_t i = 0; i < 32; ++i) {
    const double a = 2.0 * 3.14159265358979 * i / 32.0;
    PutF32(ring, 8 * i, static_cast<float>(std::cos(a)));
    PutF32(ring, 8 * i + 4, static_cast<float>(std::sin(a)));
  }
  region(0x2A1948u, ring);
  // The unit update's angle and speed constants.
  floats(0x40DD2Cu, {0.5f, kPi, 2 * kPi, -kPi, 2 * kPi, 0.5f, -0.5f, 2 * kPi, 2.0f, 2 * kPi, 2 * kPi, 2.0f});
  // The terrain's far distance, its word +1188 and the two detail distances.
  floats(0x40E4F0u, {65536.0f, 0.0f, 8192.0f, 16384.0f});
  for (GuestRegion& table : GuestMathTableRegions()) r.push_back(std::move(table));

  // Unit set-up: the angle factor (degrees to radians with the / 180), the
  // players' and computer aircraft's start speeds, the random scales, the
  // aircraft state's two words and the computer aircraft's word.
  floats(0x40DBC0u, {3.14159265f, 200.0f, 1.0f, 4.0f, 8.0f});
  floats(0x40DD60u, {1.0f});
  floats(0x40E020u, {0.5f});
  // 22 aircraft records: weapon slots of kinds 1, 8 and 9; and the units'
  // strength bytes by type.
  std::vector<std::uint8_t> aircraft(22 * 16, 0);
  for (std::uint32_t a = 0; a < 22; ++a) {
    Put16(aircraft, 16 * a, static_cast<std::uint16_t>(a));
    aircraft[16 * a + 2] = 1;
    for (std::uint32_t s = 0; s < 3; ++s) {
      aircraft[16 * a + 4 + 4 * s] = static_cast<std::uint8_t>(s == 0 ? 1 : s == 1 ? 8 : 9);
      aircraft[16 * a + 5 + 4 * s] = 2;
      aircraft[16 * a + 6 + 4 * s] = 4;
    }
  }
  region(0x2A1CD8u, aircraft);
  region(0x2A2388u, std::vector<std::uint8_t>(256, 100));
  return r;
}

void AddFlightData(SyntheticBootDisc& disc, const SyntheticMission& mission) {
  for (GuestRegion& region : SyntheticFlightGuestData()) disc.guest_data.push_back(std::move(region));
  AddMenuMasks(disc);

  // The members go into new sectors at the archive's end.
  std::vector<std::uint8_t>& archive = disc.files[0].data;
  std::vector<std::uint8_t>& toc = disc.files[2].data;
  const auto add_member = [&](std::uint32_t member, const std::vector<std::uint8_t>& data) {
    const std::uint32_t sector = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
    archive.resize(std::size_t{sector} * 2048, 0);
    PutBytes(archive, archive.size(), data);
    archive.resize((archive.size() + 2047) / 2048 * 2048, 0);
    Put32(toc, 8 * member, sector);
    Put32(toc, 8 * member + 4, static_cast<std::uint32_t>(data.size()));
  };
  add_member(mission.mission_id + 1u, SyntheticMissionFile(mission));
  add_member(kAircraftMemberBase + kSyntheticAircraft, SyntheticAircraftFile());
  add_member(kExtraMember, ArchiveBytes({Zeros(16), Zeros(16), Zeros(16), Zeros(16)}));

  // The aircraft's bank in the sound data's table of contents: the same
  // samples as the boot's bank.
  std::vector<std::uint8_t>& sound_toc = disc.files[3].data;
  Put32(sound_toc, 8 * kAircraftBankTocEntry, 0);
  Put32(sound_toc, 8 * kAircraftBankTocEntry + 4, kAircraftBankBytes);
}

}  // namespace tavo::test
