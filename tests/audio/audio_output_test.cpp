// The audio output through SDL itself: the mixer's samples written by SDL's
// "disk" audio driver to a file, the stream callback on a real SDL stream,
// and the focus-loss gain rule.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "audio_output.h"
#include "child_process.h"
#include "spu_mixer.h"
#include "temp_dir.h"

namespace tavo::platform::audio {
namespace audio_output_test {
namespace {

// SDL brought up for audio on a chosen driver, whatever the environment asks.
class SdlAudio {
 public:
  explicit SdlAudio(const char* driver, const std::string& disk_file = "") {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, driver, SDL_HINT_OVERRIDE);
    if (!disk_file.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, disk_file.c_str(), SDL_HINT_OVERRIDE);
    ok_ = SDL_Init(SDL_INIT_AUDIO);
  }
  ~SdlAudio() {
    SDL_Quit();
    SDL_ResetHints();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A voice that loops one block of rising samples, so that the mix is never
// silent for long and every frame differs from its neighbours.
void PlayTone(SpuMixer& mixer) {
  std::array<std::uint8_t, 16> block{};
  block[0] = 0x02;  // filter 0, shift 2
  block[1] = 3;     // end and repeat
  for (int i = 2; i < 16; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x10 * (i % 8) + (i % 7));
  mixer.WriteRam(0x1000, block.data(), 16);
  SpuKeyOn k;
  k.start_address = 0x1000;
  k.pitch = 3000;
  k.adsr1 = 0x00FF;
  k.adsr2 = 0x1FC0;
  k.volume_left = 0x3FFF;
  k.volume_right = -0x2000;
  mixer.KeyOn(0, k);
}

std::uintmax_t FileSize(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Waits (generously, as the driver writes in real time) until the file has
// at least `bytes`; false when it never gets there.
bool WaitForFile(const std::filesystem::path& path, std::uintmax_t bytes) {
  for (int i = 0; i < 6000 && FileSize(path) < bytes; ++i) SDL_Delay(5);
  return FileSize(path) >= bytes;
}

TEST(AudioOutputTest, TheDiskDriverWritesSilenceThenExactlyTheMixersFrames) {
  test::TempDir dir("corvanel-audio");
  const std::filesystem::path raw = dir / "out.raw";
  SdlAudio sdl("disk", raw.string());
  ASSERT_TRUE(sdl.ok()) << SDL_GetError();

  SpuMixer mixer;
  PlayTone(mixer);
  mixer.SetCapture(true);
  AudioOutput output;
  std::string error;
  ASSERT_TRUE(output.Open(error)) << error;
  EXPECT_NE(output.DeviceName(), "(none)");
  EXPECT_FALSE(output.DeviceName().empty());
  // Before the mixer is attached the device plays silence.
  ASSERT_TRUE(WaitForFile(raw, 8192));
  for (int i = 0; i < 10; ++i) mixer.Tick();  // 8008 frames wait in the ring
  const std::uintmax_t before = FileSize(raw);
  output.AttachMixer(&mixer);
  ASSERT_TRUE(WaitForFile(raw, before + 8008 * 4 + 8192));
  output.Close();

  std::vector<std::int16_t> written(FileSize(raw) / 2);
  std::ifstream in(raw, std::ios::binary);
  in.read(reinterpret_cast<char*>(written.data()), static_cast<std::streamsize>(written.size() * 2));
  const std::vector<std::int16_t>& mixed = mixer.Captured();
  ASSERT_EQ(mixed.size(), 2u * 8008);
  EXPECT_TRUE(std::all_of(written.begin(), written.begin() + 4096, [](std::int16_t s) { return s == 0; }));
  // The mixed frames appear whole and in order, and only silence follows.
  const auto first_sound_mixed = std::find_if(mixed.begin(), mixed.end(), [](std::int16_t s) { return s != 0; });
  const auto first_sound_written = std::find_if(written.begin(), written.end(), [](std::int16_t s) { return s != 0; });
  ASSERT_NE(first_sound_written, written.end());
  const std::ptrdiff_t lead = first_sound_mixed - mixed.begin();
  const std::ptrdiff_t start = (first_sound_written - written.begin()) - lead;
  ASSERT_GE(start, 0);
  ASSERT_EQ(start % 2, 0);
  ASSERT_GE(written.size(), static_cast<std::size_t>(start) + mixed.size());
  EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), written.begin() + start));
  EXPECT_TRUE(std::all_of(written.begin() + start + static_cast<std::ptrdiff_t>(mixed.size()), written.end(),
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_GT(mixer.Underruns(), 0u);
}

TEST(AudioOutputTest, TheCallbackHandsSdlWholeFramesFromTheMixerOrSilence) {
  SdlAudio sdl("dummy");
  ASSERT_TRUE(sdl.ok()) << SDL_GetError();
  const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
  SDL_AudioStream* stream = SDL_CreateAudioStream(&format, &format);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  AudioOutput output;

  // No mixer: 1003 bytes asked for, 250 whole frames of silence given.
  AudioOutput::StreamCallback(&output, stream, 1003, 1003);
  ASSERT_EQ(SDL_GetAudioStreamAvailable(stream), 1000);
  std::vector<std::int16_t> got(500, 1);
  ASSERT_EQ(SDL_GetAudioStreamData(stream, got.data(), 1000), 1000);
  EXPECT_EQ(got, std::vector<std::int16_t>(500, 0));
  AudioOutput::StreamCallback(&output, stream, 0, 0);
  AudioOutput::StreamCallback(&output, stream, -4, 0);
  AudioOutput::StreamCallback(&output, stream, 3, 3);
  EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), 0);

  // With a mixer: the ring's frames, then silence for the ones it lacks.
  SpuMixer mixer;
  PlayTone(mixer);
  std::vector<std::int16_t> expected(2 * 801);
  SpuMixer twin;
  PlayTone(twin);
  twin.Mix(expected.data(), 800);
  mixer.Tick();  // 800 frames
  output.AttachMixer(&mixer);
  AudioOutput::StreamCallback(&output, stream, 801 * 4, 801 * 4);
  std::vector<std::int16_t> pulled(2 * 801);
  ASSERT_EQ(SDL_GetAudioStreamData(stream, pulled.data(), 801 * 4), 801 * 4);
  expected[1600] = expected[1601] = 0;
  EXPECT_EQ(pulled, expected);
  EXPECT_EQ(mixer.Underruns(), 1u);

  // The mixer taken away again: silence over the whole request, not what the
  // thread's buffer held from the mix; a request of 7 bytes is one frame.
  output.AttachMixer(nullptr);
  AudioOutput::StreamCallback(&output, stream, 801 * 4, 801 * 4);
  std::vector<std::int16_t> silent(2 * 801, 1);
  ASSERT_EQ(SDL_GetAudioStreamData(stream, silent.data(), 801 * 4), 801 * 4);
  EXPECT_EQ(silent, std::vector<std::int16_t>(2 * 801, 0));
  AudioOutput::StreamCallback(&output, stream, 7, 7);
  EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), 4);
  SDL_DestroyAudioStream(stream);
}

// Many audio threads, in turn, each asking for many more frames than one
// piece of the callback's buffer holds, then ending: each gets exactly its
// frames (silence from an empty ring, each counted as an underrun), and
// whatever the callback keeps for a thread goes cleanly when the thread ends.
// (In the Windows build, a thread-local's destructor runs at thread exit
// after the storage of the emulated thread-locals has been freed: a buffer
// freed by one freed whatever it then read, and the buffer itself stayed
// allocated.)
TEST(AudioOutputTest, ManyAudioThreadsPullAndEnd) {
  SdlAudio sdl("dummy");
  ASSERT_TRUE(sdl.ok()) << SDL_GetError();
  constexpr int kRounds = 40;
  constexpr int kThreadsPerRound = 6;
  constexpr int kFrames = 48001;  // a second of sound
  SpuMixer mixer;
  AudioOutput output;
  output.AttachMixer(&mixer);
  std::atomic<int> wrong{0};
  std::optional<std::uint64_t> heap_before;
  for (int round = 0; round < kRounds; ++round) {
    // After a first round, which may set up what SDL and the process keep.
    if (round == 1) heap_before = test::HeapBytesInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerRound; ++t) {
      threads.emplace_back([&output, &wrong] {
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        SDL_AudioStream* stream = SDL_CreateAudioStream(&format, &format);
        if (stream == nullptr) {
          ++wrong;
          return;
        }
        AudioOutput::StreamCallback(&output, stream, kFrames * 4 + 3, kFrames * 4 + 3);
        std::vector<std::int16_t> got(2 * kFrames + 2, 1);
        const int bytes = SDL_GetAudioStreamData(stream, got.data(), static_cast<int>(got.size() * 2));
        got.resize(static_cast<std::size_t>(std::max(bytes, 0)) / 2);
        if (got != std::vector<std::int16_t>(2 * kFrames, 0)) ++wrong;
        SDL_DestroyAudioStream(stream);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(mixer.Underruns(), std::uint64_t{kRounds} * kThreadsPerRound * kFrames);
  // A second of sound kept per thread would be over 40 MiB.
  if (const std::optional<std::uint64_t> heap_after = test::HeapBytesInUse(); heap_before && heap_after) {
    EXPECT_LE(*heap_after, *heap_before + (4u << 20)) << "heap bytes before the threads: " << *heap_before;
  }
}

// The device is opened for the stream's own format (SDL opens it at least as
// wide and as fast as the first stream asks), and it is named as SDL names it.
TEST(AudioOutputTest, TheDeviceIsOpenedFor16BitStereoAt48000Hz) {
  test::TempDir dir("corvanel-audio");
  SdlAudio sdl("disk", (dir / "out.raw").string());
  ASSERT_TRUE(sdl.ok()) << SDL_GetError();
  int count = 0;
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  ASSERT_NE(devices, nullptr) << SDL_GetError();
  ASSERT_EQ(count, 1);
  const std::string name = SDL_GetAudioDeviceName(devices[0]);
  SDL_free(devices);
  ASSERT_FALSE(name.empty());

  AudioOutput output;
  std::string error;
  ASSERT_TRUE(output.Open(error)) << error;
  SDL_AudioSpec device{};
  ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &device, nullptr)) << SDL_GetError();
  EXPECT_EQ(device.format, SDL_AUDIO_S16LE);
  EXPECT_EQ(device.channels, 2);
  EXPECT_EQ(device.freq, 48000);
  EXPECT_EQ(output.DeviceName(), name);
  output.Close();
}

TEST(AudioOutputTest, FocusLossMutesOnlyWhenAsked) {
  SdlAudio sdl("dummy");
  ASSERT_TRUE(sdl.ok()) << SDL_GetError();
  AudioOutput output;
  std::string error;
  ASSERT_TRUE(output.Open(error)) << error;
  struct Step {
    const char* what;
    int action;
    bool focused;
    float gain;
  };
  const Step steps[] = {
      {"keep playing, focused", kFocusKeepPlaying, true, 1.0f},
      {"keep playing, focus lost", kFocusKeepPlaying, false, 1.0f},
      {"mute chosen while unfocused: silent at once", kFocusMute, false, 0.0f},
      {"mute, focus regained", kFocusMute, true, 1.0f},
      {"mute, focus lost", kFocusMute, false, 0.0f},
      {"keep playing chosen while unfocused: audible at once", kFocusKeepPlaying, false, 1.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    output.SetFocused(s.focused);
    output.ApplySettings(s.action);
    EXPECT_EQ(output.Gain(), s.gain);
  }
  output.Close();
  EXPECT_EQ(output.DeviceName(), "(none)");
}

TEST(AudioOutputTest, WithoutADeviceOpenFailsAndFocusChangesOnlyTheFlag) {
  AudioOutput output;  // SDL's audio is not started: no device
  std::string error;
  EXPECT_FALSE(output.Open(error));
  EXPECT_EQ(error.rfind("cannot open the default audio device: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("cannot open the default audio device: ").size());
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(output.DeviceName(), "(none)");
  output.ApplySettings(kFocusMute);
  output.SetFocused(false);
  EXPECT_FALSE(output.Focused());
  EXPECT_EQ(output.Gain(), 0.0f) << "the rule's value while closed";
  output.SetFocused(true);
  EXPECT_TRUE(output.Focused());
  EXPECT_EQ(output.Gain(), 1.0f);
  output.Close();
  EXPECT_FALSE(output.IsOpen());
}

}  // namespace
}  // namespace audio_output_test
}  // namespace tavo::platform::audio
