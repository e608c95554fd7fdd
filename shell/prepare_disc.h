// Disc preparation: the configured image opened, identified, verified (with
// progress in the window title and cancel by closing the window) and the game
// executable loaded into guest RAM; every problem with the image explained in
// a report that offers the ISO picker.
#pragma once

#include <string>

#include "exe_loader.h"
#include "iso_image.h"
#include "problem_report.h"

namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

struct CommandLine;
struct Paths;
class Settings;
class Window;

// "3,554,705,408": the supported image size with thousands separators.
std::string SupportedSizeInWords();
std::string GroupThousands(std::uint64_t value);

ProblemReport MakeDiscProblemReport(const DiscCheckResult& result, const std::string& image_path,
                                    const std::string& settings_path);

// The report shown when "Select ISO..." finds no file dialog to show.
ProblemReport NoFileDialogReport(const std::string& reason, const std::string& settings_path);

// Shows the report of a problem with the image and offers "Select ISO..." or
// "Quit". Always false; `chosen` is the picked file, empty for quit.
bool OfferIsoPicker(const DiscCheckResult& result, const std::string& image_path, const Paths& paths, Window& window,
                    std::string& chosen);

// True when the image is accepted and the executable loaded (`unverified`
// then tells whether it was accepted without verification). False with
// `chosen` set when the user picked another image, with `chosen` empty when
// the user quit or the game program could not be loaded.
bool PrepareDisc(const CommandLine& command_line, const Paths& paths, const Settings& settings, Window& window,
                 render::Renderer& renderer, IsoImage& image, LoadedExecutable& executable, bool& unverified,
                 std::string& chosen);

}  // namespace tavo::platform
