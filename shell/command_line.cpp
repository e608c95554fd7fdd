// Compiled once per build flavour: the release build recognises the
// development options only to refuse them; the development build fills their
// fields. The syntax of their values is described in docs/port/command-line.md.
#include "command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform.h"

namespace tavo::platform {

namespace {

// Reads a whole text as an integer the way strtoll does (leading blanks and a
// sign allowed); refuses texts with no digits or anything after the number.
// Only "--internal-scale" is read this way.
bool ReadInteger(const std::string& text, int base, long long min, long long max, long long& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno and leaves it untouched on success, so a leftover
  // ERANGE from earlier code would otherwise refuse a good number.
  errno = 0;
  long long v = std::strtoll(begin, &end, base);
  // No digits leave `end` at `begin`, as with an empty text or "x"; trailing text leaves `*end`
  // non-zero, as the 'x' of "4x" does.
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  if (v < min || v > max) return false;
  out = v;
  return true;
}

#if defined(CORVANEL_DEVELOPMENT)
// The numbers of the development options are written plainly: decimal digits
// only, a leading '-' where the option takes negative values (`min` < 0), no
// blanks, no '+', and no "-0" (zero has no sign: a minus before it is most
// likely a mistyped negative number).
bool ReadDecimal(const std::string& text, long long min, long long max, long long& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool negative = begin != end && *begin == '-';
  // With a `min` of 0 or more a sign is refused before parsing, which covers "-0" as well as "-5".
  if (negative && min >= 0) return false;
  long long v = 0;
  // from_chars takes a leading '-' but neither '+' nor blanks, so those rules need no checks of
  // their own. Empty texts and overflow come back in `ec`, while "12a" parses as 12 with `stop` at
  // the 'a' and fails the comparison with `end`.
  const auto [stop, ec] = std::from_chars(begin, end, v, 10);
  if (ec != std::errc() || stop != end) return false;
  if (negative && v == 0) return false;
  if (v < min || v > max) return false;
  out = v;
  return true;
}

bool HasHexPrefix(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Hexadecimal digits, optionally after "0x" or "0X"; no sign, no blanks.
bool ReadHex(const std::string& text, unsigned long long max, unsigned long long& out) {
  // from_chars does not know the "0x" prefix: it would read the 0 of "0x1F" and stop at the 'x'.
  // So the prefix is stepped over by hand. A bare "0x" then has no digits left and is refused
  // below.
  const char* begin = text.data() + (HasHexPrefix(text) ? 2 : 0);
  const char* end = text.data() + text.size();
  unsigned long long v = 0;
  const auto [stop, ec] = std::from_chars(begin, end, v, 16);
  // `v` is unsigned, so from_chars accepts no minus sign. The limit is tested here because `v` is
  // wider than the fields it ends up in: with `max` 255, "ff" passes and "100" (256) does not.
  if (begin == end || ec != std::errc() || stop != end || v > max) return false;
  out = v;
  return true;
}
#endif

// Walks argv once from left to right, with `i_` as the cursor its methods share. Handle looks at
// one argument; TakeOptionValue and RefuseDevelopmentOption move `i_` over a value, so that the
// loop in Run does not treat it as an option. A problem goes into `cl_.errors` and parsing carries
// on, so one run can report several.
class Parser {
 public:
  Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  CommandLine Run() {
    // A null entry is handled as an empty text, which matches no option and so ends as an unknown
    // parameter.
    for (i_ = 1; i_ < argc_; ++i_) Handle(argv_[i_] ? argv_[i_] : "");
    // `cl_` is a member, which a plain return would copy. The move empties the Parser, so one
    // object serves one Run.
    return std::move(cl_);
  }

 private:
  // Takes the next argument as the value of `option`, whatever it looks like.
  bool TakeOptionValue(const std::string& option, std::string& out) {
    // The value may look like an option: "--iso --version" makes "--version" the disc path and
    // leaves `version` false. An error arises when nothing follows at all.
    if (i_ + 1 >= argc_) {
      cl_.errors.push_back("missing value after " + option);
      return false;
    }
    ++i_;
    out = argv_[i_] ? argv_[i_] : "";
    return true;
  }

  void Handle(const std::string& arg) {
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      cl_.help = true;
    } else if (arg == "--version") {
      cl_.version = true;
    } else if (arg == "--iso") {
      std::string v;
      if (TakeOptionValue(arg, v)) cl_.iso = v;
    } else if (arg == "--user-data") {
      std::string v;
      if (TakeOptionValue(arg, v)) cl_.user_data = v;
    } else if (arg == "--internal-scale") {
      std::string v;
      if (TakeOptionValue(arg, v)) {
        long long n = 0;
        if (ReadInteger(v, 10, 1, 8, n)) {
          cl_.internal_scale = static_cast<std::int32_t>(n);
        } else {
          cl_.errors.push_back("--internal-scale expects a factor from 1 to 8: " + v);
        }
      }
    } else if (arg == "--antialiasing") {
      std::string v;
      if (TakeOptionValue(arg, v)) {
        // Stored before the check, so an unknown mode stays in the field next to its error; a
        // refused --internal-scale leaves its field unset instead.
        cl_.antialiasing = v;
        if (v != "off" && v != "fxaa" && v != "smaa") cl_.errors.push_back("--antialiasing expects off, fxaa or smaa: " + v);
      }
    } else if (arg == "--debug-overlay") {
      // The overlay switches are optional: unset means that neither form was given, which a plain
      // false could not tell apart from the "--no-" form. When both are given the later one
      // counts.
      cl_.debug_overlay = true;
    } else if (arg == "--no-debug-overlay") {
      cl_.debug_overlay = false;
    } else if (arg == "--fps-overlay") {
      cl_.fps_overlay = true;
    } else if (arg == "--no-fps-overlay") {
      cl_.fps_overlay = false;
    } else if (arg == "--gpu-profile") {
      cl_.gpu_profile = true;
    } else if (arg == "--verify-iso") {
      cl_.verify_iso = true;
    } else if (!HandleDevelopmentOption(arg)) {
      // Neither the tests above nor the development table know the argument. Plain words without
      // dashes end here too, since there are no positional arguments.
      cl_.errors.push_back("unknown parameter: " + arg);
    }
  }

  // Records the refusal of a development option in the release build; one
  // that takes a value also skips the next argument when there is one.
  void RefuseDevelopmentOption(const std::string& option, bool takes_value) {
    cl_.errors.push_back(option + " is only available in development builds");
    // Without the skip "--mission 5" would give a second error for the unknown parameter "5". A
    // missing value goes unreported, as the option is refused anyway.
    if (takes_value && i_ + 1 < argc_) ++i_;
  }

  void Malformed(const std::string& option, const char* expected, const std::string& value) {
    cl_.errors.push_back(option + " expects " + expected + ": " + value);
  }

#if defined(CORVANEL_DEVELOPMENT)
  // Fills a field that has a plain default, which stays in place when the value is refused. `min`
  // and `max` have to lie within the range of T, because the cast does not check.
  template <typename T>
  void Number(const std::string& option, const std::string& v, long long min, long long max, const char* expected,
              T& out) {
    long long n = 0;
    if (ReadDecimal(v, min, max, n)) {
      out = static_cast<T>(n);
    } else {
      Malformed(option, expected, v);
    }
  }

  // Like Number, for a field that also tells whether the option was given: "--exit-at 0" stores a
  // 0, which differs from an unset field.
  template <typename T>
  void OptionalNumber(const std::string& option, const std::string& v, long long min, long long max,
                      const char* expected, std::optional<T>& out) {
    long long n = 0;
    if (ReadDecimal(v, min, max, n)) {
      out = static_cast<T>(n);
    } else {
      Malformed(option, expected, v);
    }
  }
#endif

  // Returns false when `arg` is no development option at all.
  bool HandleDevelopmentOption(const std::string& arg) {
    struct DevOption {
      const char* name;
      bool takes_value;
    };
    // Both flavours use this table, and `takes_value` decides in both whether the next argument
    // belongs to the option. A new option needs an entry here and a branch in
    // AcceptDevelopmentOption: without the entry it is reported as unknown, without the branch it
    // is accepted and has no effect.
    static constexpr DevOption kOptions[] = {
        {"--dump-ram-after-load", false}, {"--dump-ram-at-first-scenestep", false},
        {"--pad-script", true},           {"--record-input", false},
        {"--hash-log", false},            {"--stress-host", false},
        {"--replay-p2m2", true},          {"--p2m2-offset", true},
        {"--replay-input", true},         {"--vk-validation", false},
        {"--cpu-texture-decode", false},  {"--verify-texture-decode", false},
        {"--frame-interpolation", true},  {"--freeze-sim", false},
        {"--memcard", true},              {"--allow-unverified-iso", false},
        {"--mission", true},              {"--mission-id", true},
        {"--mission-mode", true},         {"--heap-fill", true},
        {"--play-gsdump", true},          {"--dump-vram", false},
        {"--log-allocs", false},          {"--dump-audio", false},
        {"--dump-dma-at", true},          {"--fast-until", true},
        {"--exit-at", true},              {"--movie-upscale", true},
        {"--screenshot-at", true},        {"--dump-ram-at", true},
        {"--no-memcard", false},
    };
    const DevOption* found = nullptr;
    for (const DevOption& o : kOptions) {
      if (arg == o.name) found = &o;
    }
    if (!found) return false;
#if !defined(CORVANEL_DEVELOPMENT)
    RefuseDevelopmentOption(arg, found->takes_value);
#else
    std::string v;
    // TakeOptionValue has already recorded the missing value. Returning true keeps Handle from
    // adding an unknown-parameter error for the same option.
    if (found->takes_value && !TakeOptionValue(arg, v)) return true;
    AcceptDevelopmentOption(arg, v);
#endif
    return true;
  }

#if defined(CORVANEL_DEVELOPMENT)
  // Expects a name from the table; `v` is empty for options without a value. Free texts are stored
  // as they stand, while numbers and keywords are checked and leave their field alone when
  // refused.
  void AcceptDevelopmentOption(const std::string& o, const std::string& v) {
    constexpr long long kU32 = std::numeric_limits<std::uint32_t>::max();
    constexpr long long kI32Min = std::numeric_limits<std::int32_t>::min();
    constexpr long long kI32Max = std::numeric_limits<std::int32_t>::max();
    if (o == "--allow-unverified-iso") cl_.allow_unverified_iso = true;
    else if (o == "--dump-ram-after-load") cl_.dump_ram_after_load = true;
    else if (o == "--dump-ram-at-first-scenestep") cl_.dump_ram_at_first_scenestep = true;
    else if (o == "--no-memcard") cl_.no_memcard = true;
    else if (o == "--record-input") cl_.record_input = true;
    else if (o == "--hash-log") cl_.hash_log = true;
    else if (o == "--stress-host") cl_.stress_host = true;
    else if (o == "--vk-validation") cl_.vk_validation = true;
    else if (o == "--cpu-texture-decode") cl_.cpu_texture_decode = true;
    else if (o == "--verify-texture-decode") cl_.verify_texture_decode = true;
    else if (o == "--dump-audio") cl_.dump_audio = true;
    else if (o == "--freeze-sim") cl_.freeze_sim = true;
    else if (o == "--dump-vram") cl_.dump_vram = true;
    else if (o == "--log-allocs") cl_.log_allocs = true;
    else if (o == "--memcard") cl_.memcard = v;
    else if (o == "--pad-script") cl_.pad_script = v;
    else if (o == "--replay-input") cl_.replay_input = v;
    else if (o == "--replay-p2m2") cl_.replay_p2m2 = v;
    else if (o == "--play-gsdump") cl_.play_gsdump = v;
    else if (o == "--p2m2-offset") Number(o, v, kI32Min, kI32Max, "a whole number of frames", cl_.p2m2_offset);
    else if (o == "--mission") Number(o, v, kI32Min, kI32Max, "a campaign mission number", cl_.mission);
    else if (o == "--mission-id") Number(o, v, kI32Min, kI32Max, "a mission id", cl_.mission_id);
    else if (o == "--movie-upscale") OptionalNumber(o, v, 0, kI32Max, "a whole factor", cl_.movie_upscale);
    else if (o == "--dump-dma-at") OptionalNumber(o, v, 0, kU32, "a vblank number", cl_.dump_dma_at);
    else if (o == "--fast-until") OptionalNumber(o, v, 0, kU32, "a vblank number", cl_.fast_until);
    else if (o == "--exit-at") OptionalNumber(o, v, 0, kU32, "a vblank number", cl_.exit_at);
    else if (o == "--heap-fill") {
      // A byte in decimal or 0x hexadecimal, or -1 for off.
      long long n = 0;
      unsigned long long h = 0;
      bool read = false;
      // The prefix chooses the base: "0x10" gives 16, "10" gives 10, and "ff" without a prefix is
      // refused as decimal.
      if (HasHexPrefix(v)) {
        read = ReadHex(v, 255, h);
        n = static_cast<long long>(h);
      } else {
        read = ReadDecimal(v, -1, 255, n);
      }
      if (read) cl_.heap_fill = static_cast<std::int32_t>(n);
      else Malformed(o, "a byte value from 0 to 255 (or -1 for off)", v);
    }
    else if (o == "--frame-interpolation") {
      if (v == "on") cl_.frame_interpolation = true;
      else if (v == "off") cl_.frame_interpolation = false;
      else Malformed(o, "on or off", v);
    } else if (o == "--mission-mode") {
      if (v == "free") cl_.mission_mode = true;
      else if (v == "campaign") cl_.mission_mode = false;
      else Malformed(o, "free or campaign", v);
    } else if (o == "--screenshot-at") {
      // A comma-separated list of vblank numbers; the whole list is refused
      // when one item is not a number.
      std::vector<std::uint32_t> list;
      // "60,120" gives "60", then `start` becomes 3 and "120" ends the loop. Empty items are
      // refused, so "60,", ",60" and an empty text all fail.
      std::size_t start = 0;
      while (true) {
        std::size_t comma = v.find(',', start);
        std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long n = 0;
        if (!ReadDecimal(item, 0, kU32, n)) {
          Malformed(o, "a comma-separated list of vblank numbers", v);
          // Items are gathered in a local list, so a refusal leaves `screenshot_at` untouched.
          return;
        }
        list.push_back(static_cast<std::uint32_t>(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      cl_.screenshot_at = std::move(list);
    } else if (o == "--dump-ram-at") {
      // ADDRESS or ADDRESS:COUNT; the address in hexadecimal (0x prefix optional).
      std::size_t colon = v.find(':');
      std::string addr = v.substr(0, colon);
      unsigned long long a = 0;
      long long count = 1;
      // "0x1000:4" gives address 4096 and count 4; without a colon the count stays 1. A colon with
      // nothing after it is refused, because ReadDecimal takes no empty text. Both parts are
      // checked before either field is written.
      if (!ReadHex(addr, kU32, a) || (colon != std::string::npos && !ReadDecimal(v.substr(colon + 1), 0, kI32Max, count))) {
        Malformed(o, "a hexadecimal guest address, optionally followed by :count", v);
        return;
      }
      cl_.dump_ram_at = static_cast<std::uint32_t>(a);
      cl_.dump_ram_at_count = static_cast<std::int32_t>(count);
    }
  }
#endif

  int argc_;
  const char* const* argv_;
  int i_ = 1;
  CommandLine cl_;
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) { return Parser(argc, argv).Run(); }

std::string UsageText() {
  // Adjacent literals are joined before the `+` applies, so the std::string in the middle is what
  // makes the concatenation work. The option list is written by hand and has to follow Handle; the
  // development options are not in it.
  return "Usage: Corvanel [options]\n"
         "\n"
         "  --iso <path>          Disc image to use (overrides paths.iso in settings.json)\n"
         "  --user-data <dir>     Folder for settings, saves and logs\n"
         // The per-user data folder of this system, as its users write it.
         "                        (default: " + DefaultUserDataFolderText("Corvanel") + ")\n"
         "  --internal-scale <n>  Internal rendering resolution factor 1-8 for this session\n"
         "                        (overrides presentation.internal_scale)\n"
         "  --antialiasing <m>    Anti-aliasing for this session: off, fxaa or smaa\n"
         "                        (overrides presentation.antialiasing)\n"
         "  --debug-overlay      Enable the debug overlay for this session\n"
         "  --no-debug-overlay    Disable the debug overlay for this session\n"
         "  --fps-overlay         Show the frame rate and frame time (top right) this session\n"
         "  --no-fps-overlay      Hide the frame rate overlay this session\n"
         "  --gpu-profile         Write the GPU time of each part of the frame to the log at exit\n"
         "  --verify-iso          Check the disc image checksum again (ignore the cache)\n"
         "  --version             Show the version and exit\n"
         "  --help                Show this text and exit\n"
         "\n"
         "Full list and details: docs/port/command-line.md\n";
}

}  // namespace tavo::platform
