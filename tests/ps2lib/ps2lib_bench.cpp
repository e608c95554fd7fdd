// Speed of a save reaching the folder card through the memory-card library,
// of a rescan of a card folder holding many files, and of MPEG-2 decoding
// into guest macroblocks at the game's movie size.
#include <benchmark/benchmark.h>

#include "guest_memory.h"
#include "memory_card.h"
#include "mpeg.h"
#include "mpeg2_stream.h"
#include "sce_runtime.h"
#include "temp_dir.h"

using namespace tavo::sce;

namespace {

constexpr std::uint32_t kName = 0x100000;
constexpr std::uint32_t kBuffer = 0x200000;

std::int32_t Complete() {
  std::int32_t result = 0;
  SyncCardRequest(0, 0, 0x300000);
  tavo::guest::GuestMemory::Instance().Read(0x300000, &result, 4);
  return result;
}

void PutName(const std::string& s) { tavo::guest::GuestMemory::Instance().Write(kName, s.c_str(), static_cast<std::uint32_t>(s.size() + 1)); }

// One save of 52,120 bytes end to end: open (create), write, flush, close,
// each completed with a blocking sync, the file replaced safely on the host.
void BM_CardSave52120(benchmark::State& state) {
  tavo::test::TempDir dir("card-bench");
  auto card = MakeMemoryCardFolder(dir.path(), false);
  card->Format();
  SceRuntime::Instance().memory_card = card.get();
  ResetCardLibrary();
  PutName("/BAKDPR-61437TAVO");
  MakeCardDirectory(0, 0, kName);
  Complete();
  std::vector<std::uint8_t> save(52120, 0x5A);
  tavo::guest::GuestMemory::Instance().Write(kBuffer, save.data(), static_cast<std::uint32_t>(save.size()));
  for (auto _ : state) {
    PutName("/BAKDPR-61437TAVO/SAVEDATA");
    OpenCardFile(0, 0, kName, kCardOpenCreate | 2);
    const std::int32_t fd = Complete();
    WriteCardFile(fd, kBuffer, static_cast<std::int32_t>(save.size()));
    Complete();
    FlushCardFile(fd);
    if (Complete() != 0) state.SkipWithError("flush failed");
    CloseCardFile(fd);
    Complete();
  }
  SceRuntime::Instance().memory_card = nullptr;
}
BENCHMARK(BM_CardSave52120)->Unit(benchmark::kMillisecond);

// A rescan (at start-up and after every change) of a save folder holding
// state.range(0) files, each with its entry in the folder's index.
void BM_CardRescanLargeFolder(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  tavo::test::TempDir dir("card-bench");
  auto card = MakeMemoryCardFolder(dir.path(), false);
  card->Format();
  card->MakeFolder("BAKDPR-61437TAVO", 1000);
  const std::filesystem::path save = dir.path() / "BAKDPR-61437TAVO";
  std::string index = "{$ROOT: {timeCreated: 1000,timeModified: 1000}";
  for (int i = 0; i < files; ++i) {
    const std::string name = "F" + std::to_string(i);
    tavo::test::WriteFileText(save / name, "x");
    index += "," + name + ": {order: " + std::to_string(i + 1) + ",timeCreated: 1000,timeModified: 1000}";
  }
  tavo::test::WriteFileText(save / "_pcsx2_index", index + "}");
  for (auto _ : state) card->Rescan();
  if (card->List("BAKDPR-61437TAVO/*", files + 2).size() != static_cast<std::size_t>(files) + 2)
    state.SkipWithError("files missing from the card");
}
BENCHMARK(BM_CardRescanLargeFolder)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::uint8_t Level(int frame, int plane, int bx, int by) {
  return static_cast<std::uint8_t>(plane == 0 ? 16 + (bx * 3 + by * 5 + frame) % 220 : 100 + (bx + by + frame) % 50);
}

// Frames per second decoding a 640x448 stream into 1120 macroblocks each.
void BM_MpegDecode640x448(benchmark::State& state) {
  constexpr int kFrames = 60;
  const auto stream = tavo::test::MakeMpeg2IntraStream(640, 448, kFrames, Level);
  auto& mem = tavo::guest::GuestMemory::Instance();
  mem.Write(0x400000, stream.data(), static_cast<std::uint32_t>(stream.size()));
  std::int64_t frames = 0;
  for (auto _ : state) {
    sceMpegCreate(0x100000, 0x100100, 1292288);
    SetMpegData(0x100000, 0x400000, static_cast<std::int32_t>(stream.size()));
    while (GetMpegPicture(0x100000, 0x800000, 1120) > 0) ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MpegDecode640x448)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
