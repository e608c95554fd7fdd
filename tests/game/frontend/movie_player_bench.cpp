// Game-thread time of one movie frame: MovieStep decoding one 640 x 448
// picture of a real MPEG-2 stream and sending its 40 column strips through
// the DMA library, the movie read from a fake drive through the CD queue.
// Reported per frame and as a share of the 1001/60000 s tick (goal: under
// 25 % on one core).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../framework/fake_cd_drive.h"
#include "framework/cd_loader.h"
#include "frontend/movie_player.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "mpeg2_stream.h"
#include "sce_runtime.h"

namespace {

using namespace tavo;

constexpr double kTickMilliseconds = 1e3 * 1001.0 / 60000.0;
constexpr std::uint32_t kRequest = 0x500100;
constexpr std::uint32_t kLsn = 4000;
constexpr int kPicturesPerChunk = 40;

std::uint8_t Level(int frame, int plane, int bx, int by) {
  return static_cast<std::uint8_t>(plane == 0 ? 16 + (bx * 3 + by * 5 + frame) % 220 : 100 + (bx + by + frame) % 50);
}

// Two chunks of 640 x 448 pictures, no sound.
std::vector<std::uint8_t> MovieFile() {
  const std::vector<std::uint8_t> video = test::MakeMpeg2IntraStream(640, 448, kPicturesPerChunk, Level);
  std::vector<std::uint8_t> chunk(16 + video.size(), 0);
  const std::uint32_t words[4] = {0, static_cast<std::uint32_t>(video.size()), 0, 0};
  std::memcpy(chunk.data(), words, 16);
  std::memcpy(chunk.data() + 16, video.data(), video.size());
  chunk.resize((chunk.size() + 2047) / 2048 * 2048, 0);
  const auto size = static_cast<std::uint32_t>(chunk.size());
  std::vector<std::uint8_t> file(2048, 0);
  std::memcpy(file.data(), &size, 4);
  std::memcpy(chunk.data(), &size, 4);
  file.insert(file.end(), chunk.begin(), chunk.end());
  std::memset(chunk.data(), 0, 4);
  file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

void OpenBenchMovie() {
  guest::StoreU32(kRequest + 0, 3);
  guest::StoreU32(kRequest + 4, 0);
  guest::StoreU32(kRequest + 8, 0);
  guest::StoreU32(kRequest + 28, 0x1000000);
  guest::StoreU32(kRequest + 32, 0);
  game::OpenMovie(kRequest);
}

void BM_MovieFrame640x448(benchmark::State& state) {
  guest::GuestMemory::Instance().Fill(0, 0, 0x2000000);
  test::StartGsCapture();
  sce::SceRuntime::Instance().movie_frame_copy = 0;
  test::FakeCdDrive drive;
  drive.PutBytes(kLsn, MovieFile());
  game::InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
  guest::StoreU32(0x4104A4, 0x500000);
  guest::StoreU32(0x500000 + 32, kRequest);
  guest::StoreU32(0x410E90, 0x500200);
  const std::uint32_t entry = 0x2BBA10 + 20 * 3;  // movie 3: CD file 9, no sound, no music
  const std::uint32_t fields[5] = {9, 1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu};
  for (std::uint32_t i = 0; i < 5; ++i) guest::StoreU32(entry + 4 * i, fields[i]);
  guest::StoreU32(0x2BCBA8 + 8 * 9 + 4, kLsn);
  guest::StoreF32(0x40FF94, 1.0f);
  OpenBenchMovie();

  sce::GsFrameState& gs = sce::GsFrameState::Instance();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) game::ServiceCdLoader();
    gs.current_gif.clear();
    const std::uint32_t shown = guest::LoadU32(kRequest + 24);
    if (game::MovieStep(kRequest, 0) != 0) {
      state.PauseTiming();
      OpenBenchMovie();
      state.ResumeTiming();
      continue;
    }
    if (guest::LoadU32(kRequest + 24) != shown) ++pictures;
  }
  // The time column is per frame; its share of the tick is time / 16.683 ms.
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["tick_ms"] = kTickMilliseconds;
  game::SetCdDriveCalls(nullptr);
}
BENCHMARK(BM_MovieFrame640x448)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
