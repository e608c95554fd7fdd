// Disc preparation without a window or GPU: the problem reports' texts, a
// cancel while the image is hashed, an image that vanishes during the hash,
// and an unsupported image accepted unverified by the development flag.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "child_process.h"
#include "command_line.h"
#include "crash_handler.h"
#include "elf_builder.h"
#include "exe_loader.h"
#include "iso_builder.h"
#include "paths.h"
#include "platform.h"
#include "prepare_disc.h"
#include "renderer.h"
#include "session_log.h"
#include "settings.h"
#include "temp_dir.h"
#include "window.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

TEST(DiscProblemReport, TextsOfEveryProblem) {
  DiscCheckResult r;
  r.problem = DiscProblem::NoImage;
  EXPECT_EQ(ProblemToText(MakeDiscProblemReport(r, "", "/u/settings.json")),
            "No disc image selected\n\n"
            "The port runs the game from an ISO image of your own copy of Valdrenne, North America (NTSC-U, "
            "KDPR-61437).\n\n"
            "What to do:\n"
            "    1.  Click \"Select ISO...\" and pick the .iso file of your disc. The choice is saved.\n"
            "    2.  Or start the port with  --iso \"<path of the .iso file>\"\n\n"
            "Supported disc:\n"
            "    Valdrenne, North America (NTSC-U, KDPR-61437), ISO image of 3,554,705,408 bytes\n\n"
            "Settings file:\n"
            "    /u/settings.json");

  struct Case {
    DiscProblem problem;
    const char* title;
    std::size_t steps;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {DiscProblem::None, "", 0, {}},
      {DiscProblem::CannotRead, "The disc image cannot be opened", 2, {"Disc image", "Settings file"}},
      {DiscProblem::NotIso, "This file is not an ISO disc image", 2, {"Selected file", "Supported disc"}},
      {DiscProblem::NotSupported, "This is not the supported version of the game", 1,
       {"Selected file", "Found", "Supported disc"}},
      {DiscProblem::ChecksumMismatch, "The disc image is damaged or modified", 2,
       {"Selected file", "Checksum", "Supported disc"}},
      {DiscProblem::Cancelled, "Disc image check cancelled", 0, {}},
      {static_cast<DiscProblem>(42), "Unknown disc image problem", 0, {}},
  };
  for (const Case& c : cases) {
    r.problem = c.problem;
    r.detail = "DETAIL";
    const ProblemReport report = MakeDiscProblemReport(r, "/d/x.iso", "/u/settings.json");
    EXPECT_EQ(report.title, c.title);
    EXPECT_EQ(report.steps.size(), c.steps) << c.title;
    std::vector<std::string> labels;
    for (const auto& d : report.details) labels.push_back(d.first);
    EXPECT_EQ(labels, c.labels) << c.title;
  }
  r.problem = DiscProblem::NotIso;
  EXPECT_NE(ProblemToText(MakeDiscProblemReport(r, "/d/x.iso", "")).find("(DETAIL)"), std::string::npos);

  // A folder given as the image is called one, without the advice about
  // other programs holding a file.
  test::TempDir folder;
  r = MakeIsoImage()->Open(folder.path());
  ASSERT_EQ(r.problem, DiscProblem::CannotRead);
  EXPECT_EQ(ProblemToText(MakeDiscProblemReport(r, "/d/discs", "/u/settings.json")),
            "The disc image cannot be opened\n\n"
            "The path set as the disc image is a folder, not a file.\n\n"
            "What to do:\n"
            "    1.  Choose the .iso file of your disc itself, not the folder that holds it: click \"Select ISO...\".\n\n"
            "Disc image:\n"
            "    /d/discs\n\n"
            "Settings file:\n"
            "    /u/settings.json");
  EXPECT_EQ(GroupThousands(0), "0");
  EXPECT_EQ(GroupThousands(999), "999");
  EXPECT_EQ(GroupThousands(1000), "1,000");
}

std::vector<std::uint8_t> GameExecutable() {
  test::ElfLayout layout;
  layout.entry = kGameEntry;
  layout.segments.push_back({1, 0x00100000u, 0, std::vector<std::uint8_t>(32, 0x22)});
  layout.sections.push_back(test::RegInfoSection(kGameGp));
  return test::BuildElf(layout);
}

class PrepareDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    std::string error;
    ASSERT_TRUE(ResolvePaths(dir_ / "user", paths_, error)) << error;
    ASSERT_TRUE(OpenSessionLog(paths_.logs)) << paths_.logs.string();
    SetDialogResponder([this](const DialogRequest& r) {
      dialogs_.push_back(r.title + "|" + r.text.substr(0, r.text.find('\n')));
      return DialogAnswer{1, {}};  // "Quit"
    });
  }
  void TearDown() override {
    SetDialogResponder({});
    CloseSessionLog();
    SDL_Quit();
  }
  void MakeImage(const std::string& volume, std::uint64_t size) {
    std::string error;
    ASSERT_TRUE(test::BuildIsoImage(image_, kSupportedSystemId, volume, {{"KDPR_614.37", GameExecutable()}}, error))
        << error;
    ASSERT_TRUE(test::ResizeFile(image_, size));
  }
  bool Prepare(bool& unverified, std::string& chosen) {
    std::vector<std::string> warnings;
    settings_.Load(paths_.settings_json, warnings);
    SettingsValues v = settings_.values();
    v.iso = image_.string();
    settings_.Apply(v);
    IsoImage image;
    return PrepareDisc(cl_, paths_, settings_, window_, renderer_, image, exe_, unverified, chosen);
  }
  std::string Log() const {
    FlushSessionLog();
    return test::ReadFileText(paths_.logs / "session.log");
  }

  test::TempDir dir_;
  fs::path image_ = dir_ / "disc.iso";
  Paths paths_;
  CommandLine cl_;
  Settings settings_;
  Window window_;
  render::Renderer renderer_;
  LoadedExecutable exe_;
  std::vector<std::string> dialogs_;
};

TEST_F(PrepareDiscTest, ClosingTheWindowWhileHashingCancelsQuietly) {
  MakeImage(kSupportedVolumeId, kSupportedImageSize);
  SDL_Event close{};
  close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  ASSERT_TRUE(SDL_PushEvent(&close));
  bool unverified = true;
  std::string chosen = "x";
  EXPECT_FALSE(Prepare(unverified, chosen));
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_NE(Log().find("verification cancelled by the user"), std::string::npos);
  EXPECT_FALSE(fs::exists(paths_.root / "iso_cache.json"));
}

#ifndef _WIN32
// A termination request, taken as the run takes them, cancels the hashing as
// closing the window does: the run then ends through its shutdown rather
// than hashing on until the request's grace time cuts it short.
TEST_F(PrepareDiscTest, TerminationRequestWhileHashingCancelsQuietly) {
  MakeImage(kSupportedVolumeId, kSupportedImageSize);
  const test::ChildResult r = test::RunInChild([this] {
    std::signal(SIGTERM, SIG_DFL);  // not ignored by whoever started the tests
    TakeTerminationRequests();
    raise(SIGTERM);
    for (int i = 0; i < 400 && !TerminationRequested(); ++i) SDL_Delay(5);
    bool unverified = true;
    std::string chosen = "x";
    const bool prepared = Prepare(unverified, chosen);
    FlushSessionLog();
    _exit(prepared ? 90 : !chosen.empty() ? 91 : !dialogs_.empty() ? 92 : 0);
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << "90 prepared, 91 an image chosen, 92 a box shown; 1 ended by the grace time";
  EXPECT_NE(Log().find("verification cancelled by the user"), std::string::npos);
  EXPECT_FALSE(fs::exists(paths_.root / "iso_cache.json"));
}
#endif

TEST_F(PrepareDiscTest, ImageThatVanishesWhileHashedGivesTheCannotReadReport) {
  MakeImage(kSupportedVolumeId, kSupportedImageSize);
  // Shrink the image once it has been opened and identified (its "image:"
  // line is logged just before the hashing starts): earlier, the open itself
  // would see the wrong size; a fixed delay cannot tell on a loaded machine.
  std::thread shrink([this] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Log().find("image: ") == std::string::npos && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(test::ResizeFile(image_, 1 << 20));
  });
  bool unverified = false;
  std::string chosen;
  EXPECT_FALSE(Prepare(unverified, chosen));
  shrink.join();
  EXPECT_TRUE(chosen.empty());
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0], "Corvanel - Disc image|The disc image cannot be opened");
  EXPECT_NE(Log().find("read error at byte "), std::string::npos);
}

TEST_F(PrepareDiscTest, UnsupportedImageLoadsUnverifiedWithTheDevelopmentFlag) {
  MakeImage("OTHERGAME", 4 << 20);
  cl_.allow_unverified_iso = true;
  bool unverified = false;
  std::string chosen;
  EXPECT_TRUE(Prepare(unverified, chosen));
  EXPECT_TRUE(unverified);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(exe_.entry, kGameEntry);
  const std::string log = Log();
  EXPECT_NE(log.find("not the supported image ("), std::string::npos);
  EXPECT_EQ(log.find("verified: SHA-1"), std::string::npos);  // no hash without verification

  // Without the flag the same image ends in the picker.
  cl_.allow_unverified_iso = false;
  EXPECT_FALSE(Prepare(unverified, chosen));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0], "Corvanel - Disc image|This is not the supported version of the game");
}

// "Select ISO..." on a desktop without a file-dialog service: the user is
// told why nothing opened and how to name the image instead of the program
// ending without a word.
TEST_F(PrepareDiscTest, PickerWithoutAFileDialogTellsToPassTheImage) {
  std::vector<DialogRequest> seen;
  SetDialogResponder([&](const DialogRequest& r) {
    seen.push_back(r);
    DialogAnswer answer{0, {}};  // "Select ISO..."
    if (r.kind == DialogRequest::Kind::OpenFile) answer.failure = "No supported file dialog implementation found";
    return answer;
  });
  DiscCheckResult result;
  result.problem = DiscProblem::NoImage;
  std::string chosen = "x";
  EXPECT_FALSE(OfferIsoPicker(result, "", paths_, window_, chosen));
  EXPECT_TRUE(chosen.empty());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, DialogRequest::Kind::ChoiceBox);
  EXPECT_EQ(seen[1].kind, DialogRequest::Kind::OpenFile);
  EXPECT_EQ(seen[2].kind, DialogRequest::Kind::ErrorBox);
  EXPECT_EQ(seen[2].title, "Corvanel - Error");
  const std::string& text = seen[2].text;
  EXPECT_EQ(text.rfind("The file dialog cannot be shown\n", 0), 0u) << text;
  EXPECT_NE(text.find("Start the port with  --iso \"<path of the .iso file>\""), std::string::npos) << text;
  EXPECT_NE(text.find("Reason:\n    No supported file dialog implementation found"), std::string::npos) << text;
  EXPECT_NE(text.find(PathToUtf8(paths_.settings_json)), std::string::npos) << text;
  const std::string log = Log();
  EXPECT_NE(log.find("ERROR iso        The file dialog cannot be shown"), std::string::npos) << log;
  EXPECT_NE(log.find("No supported file dialog implementation found"), std::string::npos) << log;

  // A cancelled dialog is no failure: it ends like "Quit", without a report.
  seen.clear();
  SetDialogResponder([&](const DialogRequest& r) {
    seen.push_back(r);
    return DialogAnswer{0, {}};
  });
  EXPECT_FALSE(OfferIsoPicker(result, "", paths_, window_, chosen));
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tavo::platform
