// The running program from start to end: the development program booted on a
// synthetic disc under Xvfb/lavapipe, and Run in a child process for every
// way start-up can fail, with the dialog seam answering so nothing waits for
// a person.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cdvd.h"
#include "child_process.h"
#include "command_line.h"
#include "disc_verify.h"
#include "display.h"
#include "dma.h"
#include "elf_builder.h"
#include "exe_loader.h"
#include "frame_job.h"
#include "guest_memory.h"
#include "input_log.h"
#include "iop_services.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "main_loop.h"
#include "paths.h"
#include "platform.h"
#include "run.h"
#include "sce_runtime.h"
#include "sif_rpc.h"
#include "translated_registry.h"
#include "spu_mixer.h"
#include "temp_dir.h"
#include "window.h"

// Last: the X headers define names such as None and Bool.
// Keys are sent through the X server's XTest extension where there is one
// (not in the Windows build, whose test programs run under Wine).
#if CORVANEL_TEST_X11
#include "own_x_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> GameExecutable() {
  test::ElfLayout layout;
  layout.entry = kGameEntry;
  layout.segments.push_back({1, 0x00100000u, 0x100, std::vector<std::uint8_t>(64, 0x11)});
  layout.sections.push_back(test::RegInfoSection(kGameGp));
  return test::BuildElf(layout);
}

// A sparse image of the supported size and identifiers; `with_executable`
// false leaves out the game program.
void BuildDisc(const fs::path& path, bool with_executable, const std::string& volume = kSupportedVolumeId) {
  std::vector<test::IsoFileSpec> files{{"IRX/LIBSD.IRX", std::vector<std::uint8_t>(256, 7)}};
  if (with_executable) files.push_back({"KDPR_614.37", GameExecutable()});
  std::string error;
  ASSERT_TRUE(test::BuildIsoImage(path, kSupportedSystemId, volume, files, error)) << error;
  ASSERT_TRUE(test::ResizeFile(path, kSupportedImageSize));
}

// Puts a digest for the image into the user-data folder's iso_cache.json, so
// that a run takes it instead of hashing 3.5 GB.
void CacheDigest(const fs::path& user_data, const fs::path& image, const std::string& sha1) {
  std::uint64_t mtime = 0;
  ASSERT_TRUE(FileLastWriteTime(image, mtime));
  nlohmann::json cache;
  cache[PathToStoredText(fs::absolute(image).lexically_normal())] = {
      {"mtime", mtime}, {"size", kSupportedImageSize}, {"sha1", sha1}};
  fs::create_directories(user_data);
  SaveIsoCache(user_data / "iso_cache.json", cache);
}

// Every needle must appear, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const std::string& n : needles) {
    const std::size_t found = text.find(n, at);
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << n << "\n--- log ---\n" << text;
    at = found + n.size();
  }
}

// --- Run in a child process ------------------------------------------------------

struct DialogScript {
  std::vector<int> choices;          // answers of the choice boxes, in turn (then "Quit")
  std::vector<std::string> files;    // answers of the open-file dialogs, in turn (then cancel)
};

struct RunOutcome {
  test::ChildResult child;
  std::vector<std::string> dialogs;  // "<kind>|<title>|<first line of the text>"
  // At each dialog: the bytes the program had written to its standard output
  // by then, and the title of its window ("" without one).
  std::vector<std::size_t> stdout_bytes_at_dialog;
  std::vector<std::string> window_title_at_dialog;
  std::string stdout_text;
  std::string stderr_text;
  std::string log;
};

RunOutcome RunInProcess(const test::TempDir& dir, std::vector<std::string> args, DialogScript script,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        FrameJobFunction frame_job = {}, const std::string& disc_digest = "") {
  const fs::path record = dir / "dialogs.txt", at_dialog = dir / "at-dialog.txt";
  const fs::path out_file = dir / "stdout.txt", err_file = dir / "stderr.txt";
  RunOutcome outcome;
  outcome.child = test::RunInChild(
      [&] {
        // Emptied by the child, so that where RunInChild starts the test
        // again (Windows) the earlier calls' files stay for it to read.
        for (const fs::path& p : {record, at_dialog, out_file, err_file}) fs::remove(p);
        // Standard output and error go to files; stdout is fully buffered,
        // as it is when the program's output is piped.
        if (!test::RedirectStandardStreams(out_file, err_file)) _exit(99);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        test::UseTestAudioDriver();
        for (const auto& [name, value] : env) test::SetEnvironment(name, value);
        SetExpectedDigestsForTesting(disc_digest, "");
        std::size_t choice = 0, file = 0;
        SetDialogResponder([&](const DialogRequest& r) {
          static const char* const kinds[] = {"file", "choice", "error", "info"};
          std::ofstream out(record, std::ios::app | std::ios::binary);
          out << kinds[static_cast<int>(r.kind)] << '|' << r.title << '|' << r.text.substr(0, r.text.find('\n'))
              << '\n';
          int windows = 0;
          SDL_Window** list = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindows(&windows) : nullptr;
          const char* title = list && windows > 0 ? SDL_GetWindowTitle(list[0]) : "";
          SDL_free(list);
          std::error_code ec;
          std::ofstream(at_dialog, std::ios::app | std::ios::binary) << fs::file_size(out_file, ec) << '|' << title << '\n';
          DialogAnswer answer;
          if (r.kind == DialogRequest::Kind::ChoiceBox) answer.choice = choice < script.choices.size() ? script.choices[choice++] : 1;
          if (r.kind == DialogRequest::Kind::OpenFile && file < script.files.size()) answer.path = script.files[file++];
          return answer;
        });
        if (frame_job) SetFrameJobFunctionForTesting(frame_job);
        args.insert(args.begin(), "corvanel");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        _exit(Run(static_cast<int>(args.size()), argv.data()));
      },
      120);
  std::istringstream lines(test::ReadFileText(record));
  for (std::string line; std::getline(lines, line);) outcome.dialogs.push_back(line);
  std::istringstream at_lines(test::ReadFileText(at_dialog));
  for (std::string line; std::getline(at_lines, line);) {
    const std::size_t bar = line.find('|');
    outcome.stdout_bytes_at_dialog.push_back(std::stoull(line.substr(0, bar)));
    outcome.window_title_at_dialog.push_back(line.substr(bar + 1));
  }
  outcome.stdout_text = test::ReadFileText(out_file);
  outcome.stderr_text = test::ReadFileText(err_file);
  outcome.log = test::ReadFileText(dir / "user" / "logs" / "session.log");
  return outcome;
}

TEST(RunStartFailures, EarlyFailuresReportAndExitWithoutDisplay) {
  struct Case {
    const char* name;
    bool bad_user_data;
    std::vector<std::pair<std::string, std::string>> env;
    const char* report_title;
  };
  const Case cases[] = {
      {"data folder", true, {}, "The port cannot create its data folder"},
      {"SDL", false, {{"SDL_VIDEO_DRIVER", "no-such-driver"}}, "The port could not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::ofstream(dir / "plain-file") << "x";
    const fs::path user = c.bad_user_data ? dir / "plain-file" / "user" : dir / "user";
    RunOutcome r = RunInProcess(dir, {"--user-data", user.string()}, {}, c.env);
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, 1);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0], std::string("error|Corvanel - Error|") + c.report_title);
    // Without a display no box appears: the report must reach standard error.
    EXPECT_NE(r.stderr_text.find(std::string("Corvanel - Error: ") + c.report_title + "\n\n"), std::string::npos)
        << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Reason:\n    "), std::string::npos) << r.stderr_text;
    if (c.bad_user_data) EXPECT_FALSE(fs::exists(dir / "user" / "logs"));  // no log without the folder
    else EXPECT_NE(r.log.find("SDL_Init failed: "), std::string::npos);
  }
}

// A second instance on a user-data folder in use: a report naming the folder
// and exit code 1, before it touches anything there (the first one's session
// log above all). This test process holds the lock as the first instance.
TEST(RunStartFailures, SecondInstanceOnOneDataFolderReportsAndTouchesNothing) {
  test::TempDir dir;
  const fs::path user = dir / "user";
  fs::create_directories(user / "logs");
  test::WriteFileText(user / "logs" / "session.log", "the first instance's log\n");
  Paths paths;
  std::string error;
  ASSERT_TRUE(ResolvePaths(user, paths, error)) << error;
  {
    UserDataLock first;
    // Not an ASSERT: where RunInChild starts the test again (Windows), the
    // child passes here while this process holds the lock.
    EXPECT_EQ(first.Take(paths, error), UserDataLock::Result::kTaken) << error;
    RunOutcome r = RunInProcess(dir, {"--user-data", user.string()}, {});
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, 1);
    EXPECT_EQ(r.dialogs, std::vector<std::string>{"error|Corvanel - Error|The port is already running"});
    EXPECT_EQ(r.log, "the first instance's log\n");
    EXPECT_FALSE(fs::exists(user / "settings.json"));
    const std::string text = ProblemToText(DataFolderInUseReport(paths.root));
    EXPECT_NE(text.find("Folder:\n    " + user.string()), std::string::npos) << text;
  }
  // Once the first one has ended, the folder can be used again.
  Paths other;
  ASSERT_TRUE(ResolvePaths(user, other, error));
  UserDataLock again;
  EXPECT_EQ(again.Take(other, error), UserDataLock::Result::kTaken);
}

// The texts are on standard output before their box waits for a person, so
// that a pipe gets them at once and a killed process does not lose them.
TEST(RunStartFailures, CommandLineHelpVersionAndErrors) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string dialog;  // first line
    std::string stdout_text;
  };
  const Case cases[] = {
      {{"--help", "--version"}, 0, "info|Corvanel|Usage: Corvanel [options]", UsageText()},
      {{"--help", "--no-such-option"}, 2, "info|Corvanel|Error: unknown parameter: --no-such-option",
       "Error: unknown parameter: --no-such-option\n\n" + UsageText()},
      {{"--version"}, 0, "info|Corvanel|" + VersionText(), VersionText() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunOutcome r = RunInProcess(dir, c.args, {});
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, c.exit_code);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0], c.dialog);
    EXPECT_EQ(r.stdout_text, c.stdout_text);
    ASSERT_EQ(r.stdout_bytes_at_dialog.size(), 1u);
    EXPECT_EQ(r.stdout_bytes_at_dialog[0], c.stdout_text.size()) << "written out only after the box";
  }
}

// The program as users start it. On Windows it is a windowed program (its
// PE header names subsystem 2, so Explorer opens no console beside it) whose
// --version still writes its line to the standard output it was given, and
// then shows the box, which is closed here as a user would.
TEST(ReleaseProgram, WindowedProgramStillPrintsItsVersionLine) {
#ifndef _WIN32
  GTEST_SKIP() << "the windowed entry and the console it writes to are Windows's";
#endif
  const std::string exe = CORVANEL_PROGRAM;
  const std::string image = test::ReadFileText(exe);
  ASSERT_GT(image.size(), 0x40u);
  std::uint32_t pe = 0;
  std::memcpy(&pe, image.data() + 0x3C, 4);
  ASSERT_LT(std::uint64_t{pe} + 24 + 70, image.size());
  EXPECT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
  std::uint16_t subsystem = 0;
  std::memcpy(&subsystem, image.data() + pe + 24 + 68, 2);  // the optional header's Subsystem field
  EXPECT_EQ(subsystem, 2) << "1 native, 2 windowed, 3 console";

  bool box_closed = false;
  const test::ChildResult r = test::RunProgram({exe, "--version"}, {}, 120, [&](long pid) {
    box_closed = test::CloseWindowsOfProcess(pid, 90);
  });
  EXPECT_TRUE(box_closed);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.exit_code, 0);
  const std::string version = VersionText();
  // The C runtime writes text to the standard output with Windows line ends.
  EXPECT_EQ(r.output, version.substr(0, version.find(", ")) + ", " CORVANEL_PROGRAM_FLAVOR " build)\r\n");
}

class RunWithDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANEL_REQUIRE_DISPLAY();
    user_ = dir_ / "user";
    fs::create_directories(user_);
    // A small window keeps lavapipe quick.
    std::ofstream(user_ / "settings.json") << R"({"version": 2, "presentation": {"window_mode": "windowed",
        "window_width": 320, "window_height": 240, "vsync": false, "frame_cap": 240}})";
  }
  std::vector<std::string> Args(const fs::path& image) const {
    std::vector<std::string> a{"--user-data", user_.string()};
    if (!image.empty()) a.insert(a.end(), {"--iso", image.string()});
    return a;
  }
  test::TempDir dir_;
  fs::path user_;
};

TEST_F(RunWithDisplay, DiscProblemsEndInThePickerOrAReport) {
  const fs::path good = dir_ / "good.iso", no_exe = dir_ / "noexe.iso", other = dir_ / "other.iso";
  const fs::path raw = dir_ / "raw.bin";
  BuildDisc(good, true);
  BuildDisc(no_exe, false);
  BuildDisc(other, true, "ANOTHERGAME");
  std::ofstream(raw) << std::string(70000, '\x5a');
  const fs::path fifo = test::MakeIdlePipe(dir_.path());
  ASSERT_FALSE(fifo.empty());
  const std::string digest(40, 'a');
  for (const fs::path& p : {good, no_exe}) CacheDigest(user_, p, digest);

  struct Case {
    const char* name;
    fs::path image;
    std::string injected;  // expected disc digest
    std::vector<std::string> dialogs;
  };
  const Case cases[] = {
      {"no image", {}, digest, {"choice|Corvanel - Disc image|No disc image selected"}},
      {"not an ISO", raw, digest, {"choice|Corvanel - Disc image|This file is not an ISO disc image"}},
      {"other game", other, digest, {"choice|Corvanel - Disc image|This is not the supported version of the game"}},
      {"checksum", good, std::string(40, 'b'), {"choice|Corvanel - Disc image|The disc image is damaged or modified"}},
      {"no executable", no_exe, digest, {"error|Corvanel - Error|The game could not be started"}},
      {"missing file", dir_ / "gone.iso", digest, {"choice|Corvanel - Disc image|The disc image cannot be opened"}},
      // A pipe nobody writes to is refused at once instead of holding start-up.
      {"pipe", fifo, digest, {"choice|Corvanel - Disc image|The disc image cannot be opened"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome r = RunInProcess(dir_, Args(c.image), {}, {}, {}, c.injected);
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, 1);
    EXPECT_EQ(r.dialogs, c.dialogs);
    EXPECT_NE(r.stderr_text.find(c.dialogs[0].substr(c.dialogs[0].rfind('|') + 1)), std::string::npos);
    EXPECT_EQ(r.log.find("clean exit"), std::string::npos);
    EXPECT_EQ(r.log.find("boot reached"), std::string::npos);
  }
}

TEST_F(RunWithDisplay, WindowFailureIsReported) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* dialog;
    const char* logged;
  };
  const Case cases[] = {
      // Without any Vulkan driver SDL cannot make a Vulkan window.
      {"no Vulkan driver",
       {{"VK_DRIVER_FILES", "/nonexistent/icd.json"}, {"VK_ICD_FILENAMES", "/nonexistent/icd.json"}},
       "error|Corvanel - Error|The game window could not be opened",
       "ERROR startup"},
  };
  if (test::UnderWine())
    GTEST_SKIP() << "Wine's Vulkan is the Linux loader inside the Wine process, which reads the driver list from "
                    "the environment Wine started with, not from the one the Windows program changes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome r = RunInProcess(dir_, Args({}), {}, c.env);
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, 1);
    EXPECT_EQ(r.dialogs, std::vector<std::string>{c.dialog});
    ExpectInOrder(r.log, {"settings in effect:", c.logged});
  }
}

TEST_F(RunWithDisplay, PickedImageIsSavedBeforeItIsChecked) {
  const fs::path raw = dir_ / "raw.bin";
  std::ofstream(raw) << std::string(70000, '\x5a');
  // Select ISO..., pick the raw file, then quit at its report.
  RunOutcome r = RunInProcess(dir_, Args({}), {{0, 1}, {raw.string()}});
  EXPECT_EQ(r.child.exit_code, 1);
  const std::vector<std::string> expected{"choice|Corvanel - Disc image|No disc image selected",
                                          "file|PlayStation 2 disc image (*.iso)|",
                                          "choice|Corvanel - Disc image|This file is not an ISO disc image"};
  ASSERT_EQ(r.dialogs.size(), 3u);
  EXPECT_EQ(r.dialogs[0], expected[0]);
  EXPECT_EQ(r.dialogs[1].rfind("file|", 0), 0u);
  EXPECT_EQ(r.dialogs[2], expected[2]);
  ExpectInOrder(r.log, {"disc image chosen: " + raw.string(), "This file is not an ISO disc image"});
  const nlohmann::json saved = nlohmann::json::parse(test::ReadFileText(user_ / "settings.json"), nullptr, false, true);
  EXPECT_EQ(saved["paths"]["iso"], raw.string());
}

// A lost GPU ends the run through the same report and orderly shutdown, and
// the process reports the failure with exit code 1.
TEST_F(RunWithDisplay, LostGpuExitsWithOneAfterOrderlyShutdown) {
  const fs::path good = dir_ / "good.iso";
  BuildDisc(good, true);
  const std::string digest(40, 'c');
  CacheDigest(user_, good, digest);
  int jobs = 0;
  RunOutcome r = RunInProcess(dir_, Args(good), {}, {}, [&](render::FrameJob& job) {
    if (++jobs == 5) job.gpu_lost = true;
  }, digest);
  ASSERT_TRUE(r.child.exited);
  EXPECT_EQ(r.child.exit_code, 1);
  ASSERT_EQ(r.dialogs.size(), 1u);
  EXPECT_EQ(r.dialogs[0], "error|Corvanel - Error|The graphics device stopped working");
  ExpectInOrder(r.log, {"boot reached the first vsync wait", "ready", "stopped after", "clean exit"});
}

// Verified or not, the window title and the log say which: an image hashed
// without an expected digest to compare with runs as an unverified one. The
// run is ended by a lost GPU, whose box is shown while the window is open.
TEST_F(RunWithDisplay, DiscWithoutExpectedDigestRunsMarkedUnverified) {
  const fs::path good = dir_ / "good.iso";
  BuildDisc(good, true);
  const std::string digest(40, 'd');
  CacheDigest(user_, good, digest);
  struct Case {
    const char* name;
    std::string configured;  // expected disc digest of the build
    std::string title;
    std::string logged;
    std::string not_logged;
  };
  const Case cases[] = {
      {"digest configured", digest, VersionText(), "verified: SHA-1 " + digest + " (cached result)",
       "(cached result) not compared"},
      {"no digest", "", VersionText() + " [UNVERIFIED DISC IMAGE]",
       "SHA-1 " + digest + " (cached result) not compared", "verified: SHA-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome r = RunInProcess(dir_, Args(good), {}, {}, [](render::FrameJob& job) { job.gpu_lost = true; },
                                c.configured);
    ASSERT_TRUE(r.child.exited);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0], "error|Corvanel - Error|The graphics device stopped working");
    ASSERT_EQ(r.window_title_at_dialog.size(), 1u);
    EXPECT_EQ(r.window_title_at_dialog[0], c.title);
    EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(c.not_logged), std::string::npos) << r.log;
  }
}

#if CORVANEL_TEST_X11
// The keyboard drives port 1 through the user's controls.ini: the user's file
// is read as it is, a key is pressed on the X server while the game runs (the
// frame jobs count the ticks and send the key with XTest), and the input log
// of the run holds the pads the pad library handed to the game.
TEST_F(RunWithDisplay, KeyOfTheUsersControlsReachesPortOne) {
  const fs::path good = dir_ / "good.iso";
  BuildDisc(good, true);
  const std::string digest(40, 'e');
  CacheDigest(user_, good, digest);
  const std::string controls = "Version = 1\n[Keyboard]\nMissile = K\n";
  std::ofstream(user_ / "controls.ini", std::ios::binary) << controls;
  std::vector<std::string> args = Args(good);
  args.insert(args.end(), {"--record-input", "--exit-at", "150"});
  std::uint64_t ticks = 0;
  Display* display = nullptr;
  ::Window x_window = 0;
  int step = 0;
  RunOutcome r = RunInProcess(dir_, args, {}, {}, [&](render::FrameJob& job) {
    ticks += static_cast<std::uint64_t>(job.tick_count);
    // Windows of other tests on the same X server may take the focus when
    // they are shown: the program's window gets it back every frame.
    if (step == 1 || step == 2) {
      XSetInputFocus(display, x_window, RevertToParent, CurrentTime);
      XSync(display, False);
    }
    if (step == 0 && ticks >= 5) {
      display = XOpenDisplay(nullptr);
      int windows = 0;
      SDL_Window** list = SDL_GetWindows(&windows);
      x_window = static_cast<::Window>(
          list && windows > 0 ? SDL_GetNumberProperty(SDL_GetWindowProperties(list[0]), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)
                              : 0);
      SDL_free(list);
      if (!display || x_window == 0) _exit(98);
      XSetInputFocus(display, x_window, RevertToParent, CurrentTime);
      XSync(display, False);
      step = 1;
    } else if (step == 1 && ticks >= 20) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_k), True, CurrentTime);
      XSync(display, False);
      step = 2;
    } else if (step == 2 && ticks >= 80) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_k), False, CurrentTime);
      XSync(display, False);
      XCloseDisplay(display);
      step = 3;
    }
  }, digest);
  ASSERT_TRUE(r.child.exited) << r.stderr_text;
  EXPECT_EQ(r.child.exit_code, 0) << r.log;
  EXPECT_EQ(test::ReadFileText(user_ / "controls.ini"), controls) << "the user's file is read, not rewritten";
  const std::string log = test::ReadFileText(user_ / "inputs" / "input.tvoi");
  ASSERT_GT(log.size(), 8u);
  int pressed = 0, first_pressed = -1;
  std::vector<std::uint16_t> buttons;
  for (std::size_t at = 8; at + kInputLogRecordBytes <= log.size(); at += kInputLogRecordBytes) {
    const auto b = static_cast<std::uint16_t>(static_cast<std::uint8_t>(log[at + 9]) |
                                              (static_cast<std::uint8_t>(log[at + 10]) << 8));
    EXPECT_EQ(log[at + 8] & 1, 1) << "port 1 connected";
    buttons.push_back(b);
    if ((b >> 13 & 1) == 0) {
      ++pressed;
      if (first_pressed < 0) first_pressed = static_cast<int>(buttons.size());
    }
  }
  ASSERT_GE(buttons.size(), 100u);
  EXPECT_GT(pressed, 0) << "Missile = K presses Circle";
  EXPECT_GE(first_pressed, 20);
  EXPECT_EQ(buttons.front(), 0xFFFF);
  EXPECT_EQ(buttons.back(), 0xFFFF) << "released again";
}
#endif

// --- The development program end to end --------------------------------------------

TEST_F(RunWithDisplay, DevelopmentProgramBootsRunsAndExitsCleanly) {
  const fs::path image = dir_ / "disc.iso";
  BuildDisc(image, true);
  const std::vector<std::string> argv{CORVANEL_DEV_PROGRAM, "--user-data", user_.string(), "--iso", image.string(),
                                      "--exit-at", "240", "--screenshot-at", "60,120", "--internal-scale", "2"};
  test::ChildResult first = test::RunProgram(argv, {}, 300);
  ASSERT_TRUE(first.exited) << first.output;
  EXPECT_EQ(first.exit_code, 0) << first.output;
  const std::string log = test::ReadFileText(user_ / "logs" / "session.log");
  // This build has no expected digest: the image is hashed and cached, but
  // runs unverified.
  ExpectInOrder(log, {"Corvanel 0.9.7", "OS: ", "user data: ", "display: ", "settings in effect:", "image: ",
                      "(computed now) not compared", "(unverified image)", "boot reached the first vsync wait",
                      "ready", "stopped after 24", "clean exit"});
  EXPECT_EQ(log.find("verified: SHA-1"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

  // One screenshot per requested vblank, named after the vblank of the frame
  // that took it (a pass runs at most four ticks, so it is at most three
  // later): the internal picture at scale 2 and the reduced native one.
  std::vector<std::string> shots;
  for (const fs::directory_entry& e : fs::directory_iterator(user_ / "screenshots"))
    shots.push_back(e.path().filename().string());
  std::sort(shots.begin(), shots.end());
  ASSERT_EQ(shots.size(), 4u) << ::testing::PrintToString(shots);
  for (int i = 0; i < 2; ++i) {
    const std::string& internal = shots[static_cast<std::size_t>(i)];
    const std::string& native = shots[static_cast<std::size_t>(i + 2)];
    ASSERT_EQ(internal.rfind("internal_x2_", 0), 0u) << internal;
    ASSERT_EQ(native.rfind("native_", 0), 0u) << native;
    const std::string number = native.substr(7, 6);
    EXPECT_EQ(native, "native_" + number + ".png");
    EXPECT_EQ(internal, "internal_x2_" + number + ".png");
    const int vblank = std::stoi(number);
    const int requested = i == 0 ? 60 : 120;
    EXPECT_GE(vblank, requested);
    EXPECT_LT(vblank, requested + 4);
    // PNG signature, and the native picture is half the internal one each way.
    const std::string native_bytes = test::ReadFileText(user_ / "screenshots" / native);
    const std::string internal_bytes = test::ReadFileText(user_ / "screenshots" / internal);
    ASSERT_GT(native_bytes.size(), 24u);
    ASSERT_GT(internal_bytes.size(), 24u);
    EXPECT_EQ(native_bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto be32 = [](const std::string& b, std::size_t at) {
      return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
             (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
             (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) | static_cast<std::uint8_t>(b[at + 3]);
    };
    EXPECT_EQ(be32(internal_bytes, 16), 2 * be32(native_bytes, 16));
    EXPECT_EQ(be32(internal_bytes, 20), 2 * be32(native_bytes, 20));
    EXPECT_GT(be32(native_bytes, 16), 0u);
  }

  // The second start takes the digest from iso_cache.json.
  test::ChildResult second = test::RunProgram(argv, {}, 300);
  ASSERT_TRUE(second.exited);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  ExpectInOrder(test::ReadFileText(user_ / "logs" / "session.log"), {"(cached result) not compared", "ready", "clean exit"});
}

// --- A sound from the game side, heard in the audio dump ----------------------------

// Two ADPCM blocks that loop: a made-up wave, not game data.
std::vector<std::uint8_t> SyntheticSample() {
  std::vector<std::uint8_t> b(32);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x35 + 29 * i);
  b[0] = 0x13, b[1] = 0;   // filter 1, shift 3
  b[16] = 0x04, b[17] = 3;  // filter 0, shift 4; end and repeat
  return b;
}

// The frame's SOUND list: the sample moved from IOP RAM 0x80000 into sound
// RAM 0x10000 (transfer 1), then voice 0 keyed on there at its own pitch.
std::vector<std::uint8_t> SoundList() {
  std::vector<std::uint8_t> list(4 + 20 + 72, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) list[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    list[at] = static_cast<std::uint8_t>(v), list[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put32(0, 2);
  put32(4, 10), put32(8, 0x80000), put32(12, 0x10000), put32(16, 32), put32(20, 1);
  const std::size_t k = 24;
  put32(k, 1), put32(k + 4, 0x77);
  put16(k + 36, 0x00FF), put16(k + 38, 0x1FC0), put16(k + 44, 0x3FFF), put16(k + 46, 0x2000);
  list[k + 48] = 60, list[k + 50] = 60;
  put16(k + 58, 48000);
  put32(k + 64, 0x10000);
  return list;
}

// The game thread's side, as the game's sound driver client works: SIF DMA
// of the sample into IOP RAM, bind to SOUND, reset, send the frame's list.
void SoundClientGame() {
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  constexpr std::uint32_t kClient = 0x200000, kList = 0x210000, kReply = 0x220000, kData = 0x230000, kDma = 0x240000;
  const std::vector<std::uint8_t> sample = SyntheticSample();
  memory.Write(kData, sample.data(), static_cast<std::uint32_t>(sample.size()));
  const std::uint32_t transfer[4] = {kData, 0x80000, static_cast<std::uint32_t>(sample.size()), 0};
  memory.Write(kDma, transfer, sizeof(transfer));
  sce::sceSifSetDma(kDma, 1);
  for (std::uint32_t word = 0; word == 0; memory.Read(kClient + 36, &word, 4))
    if (sce::BindRpcClient(kClient, iop::kSoundServerId, 0) != 0) break;
  sce::CallRpc(kClient, 0, 0, 0, 0, kReply, 1536, 0, 0);
  const std::vector<std::uint8_t> list = SoundList();
  memory.Write(kList, list.data(), static_cast<std::uint32_t>(list.size()));
  sce::CallRpc(kClient, 1, 0, kList, static_cast<std::int32_t>(list.size()), kReply, 1536, 0, 0);
  for (;;) sce::EndFrameAndWaitVsync();
}

TEST_F(RunWithDisplay, ASoundCommandFromTheGameIsHeardInTheAudioDump) {
  const fs::path image = dir_ / "disc.iso";
  BuildDisc(image, true);
  const std::string digest(40, 'd');
  CacheDigest(user_, image, digest);
  std::vector<std::string> args = Args(image);
  args.insert(args.end(), {"--dump-audio", "--exit-at", "120"});
  SetGameEntryForTesting(&SoundClientGame);
  RunOutcome r = RunInProcess(dir_, args, {}, {}, {}, digest);
  SetGameEntryForTesting(nullptr);
  ASSERT_TRUE(r.child.exited);
  EXPECT_EQ(r.child.exit_code, 0) << r.log;
  ExpectInOrder(r.log, {"output: ", ", 48000 Hz stereo", "reverb presets not found in IRX/LIBSD.IRX: reverb is off",
                        "boot reached the first vsync wait", "clean exit"});

  const std::string wav = test::ReadFileText(user_ / "dumps" / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 4), "data");
  std::uint32_t data_bytes = 0;
  std::memcpy(&data_bytes, wav.data() + 40, 4);
  ASSERT_EQ(wav.size(), 44u + data_bytes);
  std::vector<std::int16_t> dumped(data_bytes / 2);
  std::memcpy(dumped.data(), wav.data() + 44, data_bytes);
  // About two seconds of the vblank-paced mix, with the voice in it.
  EXPECT_GE(dumped.size(), 2u * 800 * 120);
  EXPECT_GT(std::count_if(dumped.begin(), dumped.end(), [](std::int16_t v) { return v != 0; }), 1000);

  // The same commands on a mixer of our own, ticked as often: the same samples.
  audio::SpuMixer twin;
  std::vector<std::uint8_t> iop_ram(0x200000, 0);
  const std::vector<std::uint8_t> sample = SyntheticSample();
  std::copy(sample.begin(), sample.end(), iop_ram.begin() + 0x80000);
  std::unique_ptr<iop::RpcService> sound = iop::MakeSoundService(&twin, [&](std::uint32_t a, std::uint32_t n) {
    return std::uint64_t{a} + n <= iop_ram.size() ? iop_ram.data() + a : nullptr;
  });
  std::vector<std::uint8_t> reply(1536);
  sound->Call(0, nullptr, 0, reply.data(), 1536);
  const std::vector<std::uint8_t> list = SoundList();
  sound->Call(1, list.data(), static_cast<std::uint32_t>(list.size()), reply.data(), 1536);
  twin.SetCapture(true);
  while (twin.Captured().size() < dumped.size()) twin.Tick();
  EXPECT_EQ(twin.Captured(), dumped);
}

// --- QUIT GAME -------------------------------------------------------------------------

// The game thread's side of the host settings block as the graphics page and
// the menus use it: a frame-cap change previewed, then confirmed (the same
// values again with the save request), then the QUIT GAME item's quit request.
std::uint64_t NumberAfter(const std::string& text, const std::string& prefix);

void ConfirmThenQuitGame() {
  guest::HostSettingsBlock& block = *guest::GetHostSettingsBlock();
  for (int i = 0; i < 30; ++i) sce::EndFrameAndWaitVsync();
  block.requested_presentation = block.presentation;
  block.requested_presentation.frame_cap = 60;
  block.presentation_request = 1;
  sce::EndFrameAndWaitVsync();
  block.requested_presentation = block.presentation;
  block.presentation_request = 1;
  block.save_request = 1;
  sce::EndFrameAndWaitVsync();
  block.quit_request = 1;
  for (;;) sce::EndFrameAndWaitVsync();
}

// The game's quit request ends the run as a window close does: the main loop
// ends after its pass, the program shuts down in order with exit code 0 and
// settings.json holds the change confirmed before.
TEST_F(RunWithDisplay, QuitGameEndsTheRunCleanlyWithTheSettingsSaved) {
  const fs::path image = dir_ / "disc.iso";
  BuildDisc(image, true);
  const std::string digest(40, 'e');
  CacheDigest(user_, image, digest);
  std::vector<std::string> args = Args(image);
  args.insert(args.end(), {"--exit-at", "1200"});  // should the request never end it
  SetGameEntryForTesting(&ConfirmThenQuitGame);
  RunOutcome r = RunInProcess(dir_, args, {}, {}, {}, digest);
  SetGameEntryForTesting(nullptr);
  ASSERT_TRUE(r.child.exited);
  EXPECT_EQ(r.child.exit_code, 0) << r.log;
  EXPECT_TRUE(r.dialogs.empty());
  ExpectInOrder(r.log, {"boot reached the first vsync wait", "vsync off, cap 60,",
                        "the game asked to quit (QUIT GAME): the main loop ends", "stopped after ", "clean exit"});
  const std::uint64_t vblanks = NumberAfter(r.log, "stopped after ");
  EXPECT_LT(vblanks, 100u) << "ended by the quit request, not by --exit-at";
  const nlohmann::json saved = nlohmann::json::parse(test::ReadFileText(user_ / "settings.json"), nullptr, false, true);
  EXPECT_EQ(saved["presentation"]["frame_cap"], 60);
  EXPECT_EQ(saved["presentation"]["vsync"], false);
  EXPECT_EQ(saved["presentation"]["window_width"], 320);
}

// --- A disc image without a file the game waits for ---------------------------------

// From vblank 30 on, searches every frame for a file the synthetic disc does
// not have (g_missing_path), as the game's start-up does for each file of its
// table.
constexpr std::uint64_t kFirstSearchVblank = 30;
std::string g_missing_path;
void MissingFileGame() {
  constexpr std::uint32_t kRecord = 0x200000, kPath = 0x210000;
  guest::GuestMemory::Instance().Write(kPath, g_missing_path.c_str(),
                                       static_cast<std::uint32_t>(g_missing_path.size() + 1));
  for (std::uint64_t i = 0; i < kFirstSearchVblank; ++i) sce::EndFrameAndWaitVsync();
  for (;;) {
    sce::sceCdSearchFile(kRecord, kPath);
    sce::EndFrameAndWaitVsync();
  }
}

std::uint64_t NumberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + prefix.size()));
}

// An image accepted by size and identifiers that lacks a file the game needs
// would leave a black window for ever: after 600 vblanks of searching the run
// shows the report of an image that is not the supported disc, naming the
// file (or saying the game searched for one with no name), saves an image
// picked there for the next start and ends with exit code 1. The missing file
// is logged once, with its tries counted at exit.
// Each case is a test of its own: on Windows the run in process is a child
// that runs the test again up to its first run, so a test holds one run.
struct MissingFileCase {
  std::string path;
  std::string found;
};
// `args` are the run's arguments for the image dir_ / "disc.iso".
void ExpectMissingFileReport(const test::TempDir& dir_, const fs::path& user_, const MissingFileCase& c,
                             std::vector<std::string> args) {
  const fs::path image = dir_ / "disc.iso", other = dir_ / "other.iso";
  BuildDisc(image, true);
  const std::string digest(40, 'f');
  CacheDigest(user_, image, digest);
  {
    SCOPED_TRACE(c.found);
    // Ends the run should the report never come. The time limit is counted in
    // vblanks: the run goes unpaced up to the vblank the report is due at, and
    // fast-forward stops at that vblank, so the report comes exactly there.
    args.insert(args.end(), {"--exit-at", "1200", "--fast-until",
                             std::to_string(kFirstSearchVblank + kMissingDiscFileVblanks)});
    g_missing_path = c.path;
    SetGameEntryForTesting(&MissingFileGame);
    RunOutcome r = RunInProcess(dir_, args, {{0}, {other.string()}}, {}, {}, digest);
    SetGameEntryForTesting(nullptr);
    ASSERT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, 1) << r.log;
    ASSERT_EQ(r.dialogs.size(), 2u) << r.log;
    EXPECT_EQ(r.dialogs[0], "choice|Corvanel - Disc image|This is not the supported version of the game");
    EXPECT_EQ(r.dialogs[1].rfind("file|", 0), 0u);
    const std::string search = "sceCdSearchFile: " + c.path + " not found";
    ExpectInOrder(r.log, {"boot reached the first vsync wait", "WARN  cdvd       " + search + " (logged once",
                          "This is not the supported version of the game", "Found:\n    " + c.found + "\n",
                          "disc image chosen for the next start: " + other.string(), search + " in ",
                          "stopped after ", "clean exit"});
    std::size_t once = 0;
    for (std::size_t at = 0; (at = r.log.find("not found (logged once", at)) != std::string::npos; ++at) ++once;
    EXPECT_EQ(once, 1u);
    // Counted from the first failed search, checked after each pass. The game
    // searched at that vblank and once after each later one.
    const std::uint64_t vblanks = NumberAfter(r.log, "stopped after ");
    EXPECT_EQ(vblanks, kFirstSearchVblank + kMissingDiscFileVblanks);
    EXPECT_EQ(NumberAfter(r.log, search + " in "), vblanks - kFirstSearchVblank + 1);
    const nlohmann::json saved =
        nlohmann::json::parse(test::ReadFileText(user_ / "settings.json"), nullptr, false, true);
    EXPECT_EQ(saved["paths"]["iso"], other.string());
  }
}

TEST_F(RunWithDisplay, AFileTheGameKeepsSearchingForEndsTheRunWithTheDiscReport) {
  ExpectMissingFileReport(
      dir_, user_,
      {"\\DATA\\ABSENT.BIN;1", "no file \\DATA\\ABSENT.BIN;1 (the game searched for it for 10 seconds)"},
      Args(dir_ / "disc.iso"));
}

TEST_F(RunWithDisplay, AFileWithNoNameTheGameKeepsSearchingForEndsTheRunWithTheDiscReport) {
  ExpectMissingFileReport(
      dir_, user_, {"", "no file (the game searched for a file with no name for 10 seconds)"},
      Args(dir_ / "disc.iso"));
}

#if CORVANEL_TEST_X11
// --- The running program losing its display or told to end ----------------------

// A run of the development program that something ends from outside: once
// its log says it is ready and it has run for a second, `act` is called on
// another thread with its process id. Every wait is bounded (the program is
// killed after two minutes).
struct EndedFromOutside {
  test::ChildResult child;
  bool acted = false;
  double seconds_after_act = 0;  // until the program had ended
};

EndedFromOutside RunUntilReadyThen(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const fs::path& log, const std::function<void(long pid)>& act) {
  fs::remove(log);  // a ready line of an earlier run must not count
  EndedFromOutside out;
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point acted_at;
  std::thread actor;
  out.child = test::RunProgram(argv, env, 120, [&](long pid) {
    actor = std::thread([&, pid] {
      for (int i = 0; i < 1200 && !ended; ++i) {
        const std::string text = test::ReadFileText(log);
        if (text.find("boot reached the first vsync wait") != std::string::npos &&
            text.find(" ready\n") != std::string::npos) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          if (ended) return;
          acted_at = std::chrono::steady_clock::now();
          act(pid);
          out.acted = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  });
  const auto end = std::chrono::steady_clock::now();
  ended = true;
  actor.join();
  if (out.acted) out.seconds_after_act = std::chrono::duration<double>(end - acted_at).count();
  return out;
}

// The development program's command line for a disc in `dir` whose digest
// `user_data`'s cache holds, so that the run starts without hashing it.
std::vector<std::string> DevelopmentRunOnACachedDisc(const fs::path& dir, const fs::path& user_data) {
  const fs::path image = dir / "disc.iso";
  BuildDisc(image, true);
  CacheDigest(user_data, image, std::string(40, 'f'));
  return {CORVANEL_DEV_PROGRAM, "--user-data", user_data.string(), "--iso", image.string()};
}

// Whether another process may take the user-data folder now.
bool DataFolderFree(const fs::path& user_data) {
  FileHandle handle = kNoFile;
  std::error_code error;
  const bool free = LockFileExclusively(user_data / "instance.lock", handle, error) == FileLockResult::kLocked;
  CloseFile(handle);
  return free;
}

// The X server under a running program goes away (killed, as a crashed
// server goes): the run ends through its shutdown with exit code 1 and a
// line saying why, instead of Xlib's exit() waiting for ever on the game
// thread with the folder still taken; the next start on the folder runs.
TEST_F(RunWithDisplay, LosingTheDisplayEndsTheRunAndFreesTheDataFolder) {
  const std::vector<std::string> argv = DevelopmentRunOnACachedDisc(dir_.path(), user_);
  const fs::path log = user_ / "logs" / "session.log";
  test::OwnXServer server;
  CORVANEL_START_OWN_X_SERVER(server);
  const EndedFromOutside r =
      RunUntilReadyThen(argv, {"DISPLAY=" + server.display()}, log, [&](long) { server.Kill(); });
  ASSERT_TRUE(r.acted) << r.child.output;
  ASSERT_TRUE(r.child.exited) << r.child.output;  // neither killed after the time limit nor crashed
  EXPECT_EQ(r.child.exit_code, 1) << r.child.output;
  EXPECT_LT(r.seconds_after_act, 10.0);
  const std::string text = test::ReadFileText(log);
  ExpectInOrder(text, {" ready\n", "ERROR window     the connection to the display was lost: the run ends",
                       "stopped after ", "clean exit"});
  EXPECT_EQ(text.find("*** CRASH"), std::string::npos) << text;
  EXPECT_TRUE(DataFolderFree(user_));

  test::OwnXServer next;
  CORVANEL_START_OWN_X_SERVER(next);
  std::vector<std::string> again = argv;
  again.insert(again.end(), {"--exit-at", "30"});
  const test::ChildResult second = test::RunProgram(again, {"DISPLAY=" + next.display()}, 120);
  ASSERT_TRUE(second.exited) << second.output;
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(second.output.find("already running"), std::string::npos) << second.output;
  ExpectInOrder(test::ReadFileText(log), {" ready\n", "stopped after 3", "clean exit"});
}

// Whichever side meets the loss first, the event pump or the renderer (whose
// lost surface is no lost GPU), the run ends as above and shows no report:
// the frame jobs stand in for the renderer and end the X server themselves.
TEST_F(RunWithDisplay, LostDisplayEndsTheRunWithoutAReportWhicheverSideMeetsItFirst) {
  const fs::path good = dir_ / "good.iso";
  BuildDisc(good, true);
  const std::string digest(40, 'c');
  CacheDigest(user_, good, digest);
  struct Case {
    const char* name;
    bool renderer_meets_it;  // the job that ends the server reports a lost surface
  };
  const Case cases[] = {{"the event pump", false}, {"the renderer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::OwnXServer server;
    CORVANEL_START_OWN_X_SERVER(server);
    // Should the loss go unseen, the run ends by itself with exit code 0.
    std::vector<std::string> args = Args(good);
    args.insert(args.end(), {"--exit-at", "600"});
    int jobs = 0;
    const RunOutcome r = RunInProcess(dir_, args, {}, {{"DISPLAY", server.display()}}, [&](render::FrameJob& job) {
      if (++jobs != 5) return;
      // The main thread has pumped its events for this pass by then and waits
      // for this job, so only the renderer's side can meet the loss first.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!server.EndFromAnyProcess()) _exit(97);
      if (c.renderer_meets_it) {
        job.gpu_lost = true;
        job.gpu_lost_reason = "vkQueuePresentKHR: VK_ERROR_SURFACE_LOST_KHR";
      }
    }, digest);
    ASSERT_TRUE(r.child.exited) << r.stderr_text;
    EXPECT_EQ(r.child.exit_code, 1) << r.stderr_text;
    EXPECT_TRUE(r.dialogs.empty()) << r.dialogs[0];
    ExpectInOrder(r.log, {" ready\n", "ERROR window     the connection to the display was lost: the run ends",
                          "stopped after ", "clean exit"});
  }
}

// While it lives, the programs this test process starts get `signal` with
// its default action: a test runner started in the background has SIGINT
// ignored, one started under nohup SIGHUP, and a program keeps a request
// ignored that it was started with ignored.
class DefaultActionForPrograms {
 public:
  explicit DefaultActionForPrograms(int signal) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &previous_);
  }
  ~DefaultActionForPrograms() { sigaction(signal_, &previous_, nullptr); }
  DefaultActionForPrograms(const DefaultActionForPrograms&) = delete;
  DefaultActionForPrograms& operator=(const DefaultActionForPrograms&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

// A termination request ends a running program within seconds, through its
// shutdown, with the folder free again.
TEST_F(RunWithDisplay, TerminationRequestEndsTheRunInOrderAndFreesTheDataFolder) {
  const std::vector<std::string> argv = DevelopmentRunOnACachedDisc(dir_.path(), user_);
  const fs::path log = user_ / "logs" / "session.log";
  struct Case {
    int signal;
    const char* line;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM received: the run ends"},
                        {SIGINT, "SIGINT received: the run ends"},
                        {SIGHUP, "SIGHUP received: the run ends"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const DefaultActionForPrograms default_action(c.signal);
    const EndedFromOutside r =
        RunUntilReadyThen(argv, {}, log, [&](long pid) { kill(static_cast<pid_t>(pid), c.signal); });
    ASSERT_TRUE(r.acted) << r.child.output;
    ASSERT_TRUE(r.child.exited) << r.child.output;
    EXPECT_EQ(r.child.exit_code, 0) << r.child.output;
    // The shutdown would be cut short (exit code 1) after 5 s.
    EXPECT_LT(r.seconds_after_act, 5.0);
    const std::string text = test::ReadFileText(log);
    ExpectInOrder(text, {" ready\n", c.line, "stopped after ", "clean exit"});
    EXPECT_EQ(text.find("***"), std::string::npos) << text;
    EXPECT_TRUE(DataFolderFree(user_));
  }
}
#endif

}  // namespace
}  // namespace tavo::platform
