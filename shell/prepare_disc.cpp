/*
 * Takes start-up from the disc image set in the settings to a game loaded in guest memory.
 * PrepareDisc opens the image, has a worker thread verify it while this thread keeps the window
 * alive, and then loads the executable. A problem with the image becomes a report with a file
 * picker, and the picked path goes back to the caller in `chosen` along with a false return. An
 * image accepted without a matching checksum is carried on as `unverified`, which reaches the
 * loader and the window title.
 */
#include "prepare_disc.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <optional>
#include <thread>

#include "command_line.h"
#include "dev_options.h"
#include "disc_verify.h"
#include "guest_memory.h"
#include "paths.h"
#include "platform.h"
#include "renderer.h"
#include "session_log.h"
#include "settings.h"
#include "window.h"

namespace tavo::platform {

namespace {

const char* const kSupportedDisc = "Valdrenne, North America (NTSC-U, KDPR-61437)";
const char* const kPickerStep = "Click \"Select ISO...\" and pick the .iso file of your disc. The choice is saved.";
const char* const kCommandLineStep = "Or start the port with  --iso \"<path of the .iso file>\"";

std::string SupportedDiscDetail() {
  return std::string(kSupportedDisc) + ", ISO image of " + SupportedSizeInWords() + " bytes";
}

std::string ErrorBoxTitle() { return "Corvanel - Error"; }

}  // namespace

// A comma goes before a digit when the number of digits left, that one included, is a multiple of
// three: 1234567 gets one with 6 and one with 3 left, giving 1,234,567. The test for `i > 0` keeps
// 123456 from starting with a comma.
std::string GroupThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SupportedSizeInWords() { return GroupThousands(kSupportedImageSize); }

// What `detail` holds depends on the problem: the reason a file failed to read or is no ISO image,
// what was found instead of the supported disc, or the checksum. Each case therefore shows it
// under its own label. DiscProblem::None gives an empty report.
ProblemReport MakeDiscProblemReport(const DiscCheckResult& result, const std::string& image_path,
                                    const std::string& settings_path) {
  ProblemReport r;
  const std::string& detail = result.detail;
  switch (result.problem) {
    case DiscProblem::None: break;
    case DiscProblem::NoImage:
      r.title = "No disc image selected";
      r.explanation = std::string("The port runs the game from an ISO image of your own copy of ") + kSupportedDisc + ".";
      r.steps = {kPickerStep, kCommandLineStep};
      r.details = {{"Supported disc", SupportedDiscDetail()}, {"Settings file", settings_path}};
      break;
    case DiscProblem::CannotRead:
      r.title = "The disc image cannot be opened";
      // The folder case is told apart by the exact text of the detail, so that text must reach
      // this point unchanged.
      if (detail == kPathIsFolderError) {
        // Another program holding the file is no explanation for a folder.
        r.explanation = "The path set as the disc image is a folder, not a file.";
        r.steps = {"Choose the .iso file of your disc itself, not the folder that holds it: click \"Select ISO...\"."};
        r.details = {{"Disc image", image_path}, {"Settings file", settings_path}};
        break;
      }
      r.explanation = "The file set as the disc image could not be read (" + detail + ").";
      r.steps = {"Check that the file still exists and that no other program has it open.",
                 "Or choose the disc image again: click \"Select ISO...\"."};
      r.details = {{"Disc image", image_path}, {"Settings file", settings_path}};
      break;
    case DiscProblem::NotIso:
      r.title = "This file is not an ISO disc image";
      r.explanation = "It does not hold the file system of a PlayStation 2 disc (" + detail + ").";
      r.steps = {"Choose the .iso image of the disc: click \"Select ISO...\".",
                 "Images in other formats (.bin/.cue, .img, .chd, .cso) must be converted to .iso first."};
      r.details = {{"Selected file", image_path}, {"Supported disc", SupportedDiscDetail()}};
      break;
    case DiscProblem::NotSupported:
      r.title = "This is not the supported version of the game";
      r.explanation = std::string("The port supports one disc only: ") + kSupportedDisc + ".";
      r.steps = {"Choose an ISO image of that disc: click \"Select ISO...\"."};
      r.details = {{"Selected file", image_path}, {"Found", detail}, {"Supported disc", SupportedDiscDetail()}};
      break;
    case DiscProblem::ChecksumMismatch:
      r.title = "The disc image is damaged or modified";
      r.explanation =
          "Its checksum differs from the original disc: the image may be incomplete, damaged, patched, or from another "
          "release.";
      r.steps = {"Make a new, unmodified 1:1 dump of your disc as an ISO image.",
                 "Choose it: click \"Select ISO...\"."};
      r.details = {{"Selected file", image_path}, {"Checksum", detail}, {"Supported disc", SupportedDiscDetail()}};
      break;
    case DiscProblem::Cancelled:
      r.title = "Disc image check cancelled";
      r.explanation = "The port was closed while it was checking the disc image.";
      break;
    default: r.title = "Unknown disc image problem"; break;
  }
  return r;
}

// Names two ways to set the image that need no dialog, since the buttons of the other reports
// would lead back to the one that failed.
ProblemReport NoFileDialogReport(const std::string& reason, const std::string& settings_path) {
  ProblemReport r;
  r.title = "The file dialog cannot be shown";
  r.explanation = "The port could not open a dialog to pick the disc image.";
  r.steps = {"Start the port with  --iso \"<path of the .iso file>\"",
             "Or write the path of the .iso file into settings.json (\"paths\": \"iso\")."};
  r.details = {{"Reason", reason}, {"Settings file", settings_path}};
  return r;
}

// Returns false on every path, so that PrepareDisc can return its result directly: this attempt at
// start-up is over either way. The answer is in `chosen`, which stays empty when the user quits. A
// picked path is neither opened nor saved here.
bool OfferIsoPicker(const DiscCheckResult& result, const std::string& image_path, const Paths& paths, Window& window,
                    std::string& chosen) {
  const ProblemReport report = MakeDiscProblemReport(result, image_path, PathToUtf8(paths.settings_json));
  Log(kLogError, "iso", "%s", ProblemToText(report).c_str());
  const int answer = ShowChoiceBox("Corvanel - Disc image", report, {"Select ISO...", "Quit"}, true, &window);
  chosen.clear();
  // 0 is the first button, "Select ISO..."; every other answer counts as quitting.
  if (answer != 0) return false;
  std::string failure;
  chosen = ShowOpenFileDialog(&window, "PlayStation 2 disc image (*.iso)", "iso", failure);
  if (!failure.empty()) {
    // Ending quietly here would leave the user with nothing to go on.
    const ProblemReport no_dialog = NoFileDialogReport(failure, PathToUtf8(paths.settings_json));
    Log(kLogError, "iso", "%s", ProblemToText(no_dialog).c_str());
    ShowErrorBox(ErrorBoxTitle(), no_dialog, &window);
  }
  return false;
}

// True only when the game is in guest memory. False with a path in `chosen` means the user picked
// another image; false with `chosen` empty means there is nothing new to try.
bool PrepareDisc(const CommandLine& cl, const Paths& paths, const Settings& settings, Window& window,
                 render::Renderer& renderer, IsoImage& image, LoadedExecutable& executable, bool& unverified,
                 std::string& chosen) {
  // Cleared first, so that an early return cannot hand back values from an earlier attempt.
  unverified = false;
  chosen.clear();
  const std::filesystem::path image_path = PathFromUtf8(settings.values().iso);
  const std::string image_text = PathToUtf8(image_path);
  DiscCheckResult result = image.Open(image_path);
  // The option excuses an unsupported disc only. An image that cannot be read or holds no file
  // system still stops here, as there would be nothing to load the game from. An image let through
  // here also skips the hashing below.
  if (result.problem == DiscProblem::NotSupported && cl.allow_unverified_iso) {
    Log(kLogWarn, "iso", "not the supported image (%s); continuing (--allow-unverified-iso)", result.detail.c_str());
    unverified = true;
  } else if (result.problem != DiscProblem::None) {
    return OfferIsoPicker(result, image_text, paths, window, chosen);
  }
  Log(kLogInfo, "iso", "image: %s (volume '%s')", image_text.c_str(), image.filesystem().volume_id().c_str());

  if (!unverified) {
    // Shared with the worker, so these must outlive it: the block may only be left once the thread
    // is joined or when it did not start.
    std::atomic<int> progress{0};
    std::atomic<bool> cancel{false}, done{false};
    DiscCheckResult verified;
    std::thread worker;
    // Starting a std::thread throws std::system_error when the system has no thread to give.
    // `worker` is then still empty, so returning without a join is allowed.
    try {
      worker = StartDiscVerificationThread(verified, image, paths, cl, progress, cancel, done);
    } catch (const std::system_error& e) {
      // Without a thread the image cannot be verified: end start-up as for an
      // image that cannot be read.
      verified.problem = DiscProblem::CannotRead;
      verified.detail = std::string("cannot start the verification: ") + e.what();
      return OfferIsoPicker(verified, image_text, paths, window, chosen);
    }
    // Empty at first, so the title is set on the first round even at 0%. After that it is set only
    // when the number changes and not on every round.
    std::optional<int> shown;
    // Events, drawing and the title stay on this thread, so the window keeps responding during a
    // long hash. A cancel request does not leave the loop: the worker has to see it and set `done`
    // first. `verified` belongs to the worker until the join.
    while (!done.load()) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED)
          cancel.exchange(true);
        else if (event.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED)
          renderer.set_swapchain_out_of_date();
      }
      // A termination request or a lost display connection stops the check in the same way as
      // closing the window.
      if (TerminationRequested() || DisplayConnectionLost()) cancel.exchange(true);
      const int now = progress.load();
      if (!shown || *shown != now) {
        window.SetTitle(VersionText() + " - verifying disc image " + std::to_string(now) + "%");
        shown = now;
      }
      (void)renderer.DrawFrame();
      // Limits the loop to about 66 rounds a second, and adds at most some 15 ms before a finished
      // worker is noticed.
      SDL_Delay(15);
    }
    // After the join the worker's writes to `verified` can be read. That result, and not the
    // `cancel` flag, decides what follows.
    worker.join();
    window.SetTitle(VersionText());
    // The user asked for this, so no report is shown and `chosen` stays empty.
    if (verified.problem == DiscProblem::Cancelled) {
      Log(kLogInfo, "iso", "verification cancelled by the user");
      return false;
    }
    // The option also lets a failed checksum pass, but not an image that became unreadable while
    // it was hashed; that one falls through to the picker.
    if (verified.problem == DiscProblem::ChecksumMismatch && cl.allow_unverified_iso) {
      Log(kLogWarn, "iso", "checksum mismatch (%s); continuing (--allow-unverified-iso)", verified.detail.c_str());
      unverified = true;
    } else if (verified.problem == DiscProblem::None && !DiscDigestConfigured()) {
      // Hashed (and cached) but compared with nothing: the verification
      // logged why; the image runs as an unverified one.
      unverified = true;
    } else if (verified.problem == DiscProblem::None) {
      Log(kLogInfo, "iso", "verified: SHA-1 %s (%s)", verified.sha1.c_str(),
          verified.from_cache ? "cached result" : "computed now");
    } else {
      return OfferIsoPicker(verified, image_text, paths, window, chosen);
    }
  }

  std::string error;
  // Runs after the verdict is settled, because `unverified` is passed on to the loader.
  if (!LoadGameIntoGuestMemory(image.filesystem(), guest::GuestMemory::Instance(), unverified, executable, error)) {
    ProblemReport report;
    report.title = "The game could not be started";
    report.explanation = "The game program (KDPR_614.37) could not be loaded from the disc image.";
    report.steps = {"Make a new, unmodified dump of your disc and choose it in settings.json (\"paths\": \"iso\").",
                    "If the problem stays, keep the session log for a bug report."};
    report.details = {{"Reason", error}, {"Disc image", image_text}, {"Session log", PathToUtf8(SessionLogPath())}};
    // A plain error box without the picker: `chosen` stays empty, so the caller gets no new image
    // to try.
    ShowErrorBox(ErrorBoxTitle(), report, &window);
    return false;
  }
  // Set after the title reset that follows the verification, which would otherwise wipe the mark.
  // It covers an unsupported disc, a failed checksum and a build with no digest to compare.
  if (unverified) window.SetTitle(VersionText() + " [UNVERIFIED DISC IMAGE]");
  // Taken before the game has run, so the file shows guest memory just as the loader left it.
  if (cl.dump_ram_after_load) DumpGuestRam(paths, "ram_after_load.bin");
  return true;
}

}  // namespace tavo::platform
