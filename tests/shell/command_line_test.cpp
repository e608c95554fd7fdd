// Built twice: against the release and the development flavour of the parser.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_flavor.h"
#include "command_line.h"

namespace tavo::platform {
namespace command_line_test {
namespace {

// Checks what ParseCommandLine makes of argument lists. The tests pass their arguments to Parse,
// which puts a program name in front, as argv[0] is not an option, and then compare the fields and
// errors of the returned CommandLine. kDevCases is shared by the tests of development options and
// the check of the reference document. IsDevelopmentBuild() picks the expectations or skips a
// test, so the same source holds for both flavours. argv only borrows the strings in args, so args
// must be complete before the pointers are taken.
CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "corvanel");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, NoArgumentsGiveDefaults) {
  CommandLine cl = Parse({});
  EXPECT_FALSE(cl.help);
  EXPECT_FALSE(cl.version);
  EXPECT_TRUE(cl.iso.empty());
  EXPECT_FALSE(cl.internal_scale.has_value());
  EXPECT_FALSE(cl.debug_overlay.has_value());
  EXPECT_EQ(cl.dump_ram_at_count, 1);
  EXPECT_EQ(cl.mission_id, -1);
  EXPECT_EQ(cl.heap_fill, -1);
  EXPECT_TRUE(cl.errors.empty());
}

// The errors are the complete list in order, so an extra message fails a case as well as a missing
// one.
struct ErrorCase {
  std::vector<std::string> args;
  std::vector<std::string> errors;
};

TEST(CommandLine, ErrorsAreCollectedInOrder) {
  // An unknown option takes no value, so the argument after it is judged by itself: --frobnicate
  // -x gives two errors. Names are matched with their case, and --help does not stop the parser
  // from reporting what follows it.
  const ErrorCase cases[] = {
      {{"--internal-scale", "0"}, {"--internal-scale expects a factor from 1 to 8: 0"}},
      {{"--internal-scale", "9"}, {"--internal-scale expects a factor from 1 to 8: 9"}},
      {{"--internal-scale", "3x"}, {"--internal-scale expects a factor from 1 to 8: 3x"}},
      {{"--internal-scale", ""}, {"--internal-scale expects a factor from 1 to 8: "}},
      {{"--internal-scale"}, {"missing value after --internal-scale"}},
      {{"--iso"}, {"missing value after --iso"}},
      {{"--antialiasing", "FXAA"}, {"--antialiasing expects off, fxaa or smaa: FXAA"}},
      {{"--frobnicate", "-x"}, {"unknown parameter: --frobnicate", "unknown parameter: -x"}},
      {{"--help", "--bogus"}, {"unknown parameter: --bogus"}},
      {{"--ISO", "a"}, {"unknown parameter: --ISO", "unknown parameter: a"}},
  };
  for (const ErrorCase& c : cases) {
    CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.errors, c.errors) << c.args[0];
  }
}

TEST(CommandLine, ValuesAndOverrides) {
  // Some options come twice because the last one counts: the scale is 4 and then 8, the debug
  // overlay off and then on, the fps overlay on and then off. --iso takes --help as its value, so
  // only the -h at the end can set help.
  CommandLine cl = Parse({"--iso", "--help", "--internal-scale", " +4", "--internal-scale", "8", "--antialiasing",
                          "smaa", "--no-debug-overlay", "--debug-overlay", "--fps-overlay", "--no-fps-overlay",
                          "--user-data", "/tmp/ü", "--gpu-profile", "--verify-iso", "--version", "-h"});
  EXPECT_TRUE(cl.errors.empty());
  EXPECT_EQ(cl.iso, "--help");  // a value is taken whatever it looks like
  EXPECT_EQ(cl.internal_scale, 8);
  EXPECT_EQ(cl.antialiasing, "smaa");
  // An optional equals a plain value only when it is filled, so this also fails if neither switch
  // was read.
  EXPECT_EQ(cl.debug_overlay, true);
  EXPECT_EQ(cl.fps_overlay, false);
  EXPECT_EQ(cl.user_data, "/tmp/ü");
  EXPECT_TRUE(cl.gpu_profile && cl.verify_iso && cl.version && cl.help);
  // Parsed alone because the later 8 hides this value above. The scale accepts a leading blank and
  // a plus sign, which development numbers refuse.
  EXPECT_EQ(Parse({"--internal-scale", " +4"}).internal_scale, 4);
  EXPECT_TRUE(Parse({"/?"}).help);
}

// The refused text stays in the field beside its error, so a filled antialiasing field does not
// prove a valid value; errors has to be looked at too.
TEST(CommandLine, RefusedAntialiasingValueIsKept) {
  CommandLine cl = Parse({"--antialiasing", "bogus"});
  EXPECT_EQ(cl.antialiasing, "bogus");
  EXPECT_EQ(cl.errors.size(), 1u);
}

// Every development option with a valid value for the development build.
struct DevCase {
  std::vector<std::string> args;  // option and, when it takes one, its value
};

// args[0] has to be the option, since the tests build their messages and the list of documented
// options from it. DevelopmentValuesFillTheirFields joins the entries into one command line, so a
// changed value here needs the same change there. A new option also needs a row in the reference
// document.
const DevCase kDevCases[] = {
    {{"--dump-ram-after-load"}}, {{"--dump-ram-at-first-scenestep"}}, {{"--pad-script", "10:cross,20:start"}},
    {{"--record-input"}},        {{"--hash-log"}},                    {{"--stress-host"}},
    {{"--replay-p2m2", "a.p2m2"}}, {{"--p2m2-offset", "-5"}},         {{"--replay-input", "in.tvoi"}},
    {{"--vk-validation"}},       {{"--cpu-texture-decode"}},          {{"--verify-texture-decode"}},
    {{"--frame-interpolation", "off"}}, {{"--freeze-sim"}},           {{"--memcard", "card"}},
    {{"--allow-unverified-iso"}}, {{"--mission", "3"}},               {{"--mission-id", "12"}},
    {{"--mission-mode", "free"}}, {{"--heap-fill", "0xCD"}},          {{"--play-gsdump", "x.gs"}},
    {{"--dump-vram"}},           {{"--log-allocs"}},                  {{"--dump-audio"}},
    {{"--dump-dma-at", "600"}},  {{"--fast-until", "1200"}},          {{"--exit-at", "1800"}},
    {{"--movie-upscale", "2"}},  {{"--screenshot-at", "300,60,900"}}, {{"--dump-ram-at", "0x1A5DA8:3"}},
    {{"--no-memcard"}},
};

TEST(CommandLine, DevelopmentOptionsFollowTheBuildFlavour) {
  for (const DevCase& c : kDevCases) {
    std::vector<std::string> args = c.args;
    // The flag at the end shows where the parser stands after the option. Had it skipped too much,
    // --verify-iso would be lost; had it left the value of --mission 3 unread, the 3 would add an
    // error as an unknown parameter.
    args.push_back("--verify-iso");
    CommandLine cl = Parse(args);
    EXPECT_TRUE(cl.verify_iso) << c.args[0] << ": the value must be skipped, the next option still read";
    if (IsDevelopmentBuild()) {
      EXPECT_TRUE(cl.errors.empty()) << c.args[0] << ": " << (cl.errors.empty() ? "" : cl.errors[0]);
    } else {
      ASSERT_EQ(cl.errors.size(), 1u) << c.args[0];
      EXPECT_EQ(cl.errors[0], c.args[0] + " is only available in development builds");
    }
  }
}

// With nothing after --memcard, the release build must still report the flavour and not the
// missing value.
TEST(CommandLine, DevelopmentOptionAsLastArgument) {
  CommandLine cl = Parse({"--memcard"});
  ASSERT_EQ(cl.errors.size(), 1u);
  EXPECT_EQ(cl.errors[0], IsDevelopmentBuild() ? "missing value after --memcard"
                                               : "--memcard is only available in development builds");
}

TEST(CommandLine, DevelopmentValuesFillTheirFields) {
  std::vector<std::string> args;
  for (const DevCase& c : kDevCases) args.insert(args.end(), c.args.begin(), c.args.end());
  CommandLine cl = Parse(args);
  if (!IsDevelopmentBuild()) {
    // Refused options leave every field at its default.
    EXPECT_EQ(cl.errors.size(), std::size(kDevCases));
    EXPECT_FALSE(cl.allow_unverified_iso);
    EXPECT_TRUE(cl.memcard.empty());
    EXPECT_TRUE(cl.screenshot_at.empty());
    EXPECT_FALSE(cl.dump_ram_at.has_value());
    EXPECT_EQ(cl.heap_fill, -1);
    return;
  }
  // GoogleTest evaluates the streamed text only when the check fails, so errors[0] is read only
  // when it exists.
  ASSERT_TRUE(cl.errors.empty()) << cl.errors[0];
  EXPECT_TRUE(cl.allow_unverified_iso && cl.dump_ram_after_load && cl.dump_ram_at_first_scenestep && cl.no_memcard &&
              cl.record_input && cl.hash_log && cl.stress_host && cl.vk_validation && cl.cpu_texture_decode &&
              cl.verify_texture_decode && cl.dump_audio && cl.freeze_sim && cl.dump_vram && cl.log_allocs);
  EXPECT_EQ(cl.pad_script, "10:cross,20:start");
  EXPECT_EQ(cl.replay_p2m2, "a.p2m2");
  EXPECT_EQ(cl.p2m2_offset, -5);
  EXPECT_EQ(cl.replay_input, "in.tvoi");
  EXPECT_EQ(cl.frame_interpolation, false);
  EXPECT_EQ(cl.memcard, "card");
  EXPECT_EQ(cl.mission, 3);
  EXPECT_EQ(cl.mission_id, 12);
  EXPECT_TRUE(cl.mission_mode);
  EXPECT_EQ(cl.heap_fill, 0xCD);
  EXPECT_EQ(cl.play_gsdump, "x.gs");
  EXPECT_EQ(cl.dump_dma_at, 600u);
  EXPECT_EQ(cl.fast_until, 1200u);
  EXPECT_EQ(cl.exit_at, 1800u);
  EXPECT_EQ(cl.movie_upscale, 2);
  // The list keeps the order it was written in; 60 is not sorted before 300.
  EXPECT_EQ(cl.screenshot_at, (std::vector<std::uint32_t>{300, 60, 900}));
  EXPECT_EQ(cl.dump_ram_at, 0x1A5DA8u);
  EXPECT_EQ(cl.dump_ram_at_count, 3);
}

TEST(CommandLine, MalformedDevelopmentValues) {
  if (!IsDevelopmentBuild()) GTEST_SKIP() << "the release build refuses these options before reading values";
  const ErrorCase cases[] = {
      {{"--screenshot-at", "10,,20"}, {"--screenshot-at expects a comma-separated list of vblank numbers: 10,,20"}},
      {{"--dump-ram-at", "zz"}, {"--dump-ram-at expects a hexadecimal guest address, optionally followed by :count: zz"}},
      {{"--heap-fill", "256"}, {"--heap-fill expects a byte value from 0 to 255 (or -1 for off): 256"}},
      {{"--frame-interpolation", "yes"}, {"--frame-interpolation expects on or off: yes"}},
      {{"--exit-at", "-1"}, {"--exit-at expects a vblank number: -1"}},
      {{"--mission-mode", "Free"}, {"--mission-mode expects free or campaign: Free"}},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(Parse(c.args).errors, c.errors) << c.args[0];
  EXPECT_EQ(Parse({"--dump-ram-at", "1A5DA8"}).dump_ram_at_count, 1);
}

// Development numbers are plain whole numbers: digits, a '-' only where the
// option takes negative values, no blanks, no '+', no "-0".
TEST(CommandLine, DevelopmentNumbersAreWrittenPlainly) {
  if (!IsDevelopmentBuild()) GTEST_SKIP() << "the release build refuses these options before reading values";
  // Some values sit just outside a limit: 4294967296 is one more than 32 bits hold, 0x100 one more
  // than a byte, and -2 lies below the -1 that turns the heap fill off.
  const std::vector<std::vector<std::string>> refused = {
      {"--exit-at", " 5"},          {"--exit-at", "5 "},           {"--exit-at", "+5"},
      {"--exit-at", "-0"},          {"--fast-until", "-5"},        {"--dump-dma-at", ""},
      {"--p2m2-offset", "-0"},      {"--p2m2-offset", "+5"},       {"--p2m2-offset", "- 5"},
      {"--mission", " -3"},         {"--mission-id", "1e3"},       {"--movie-upscale", "-2"},
      {"--screenshot-at", "5, 10"}, {"--screenshot-at", "5,+10"},  {"--screenshot-at", "5,10,"},
      {"--heap-fill", "-0"},        {"--heap-fill", "-2"},         {"--heap-fill", "+7"},
      {"--heap-fill", "0x-1"},      {"--heap-fill", "0x"},         {"--heap-fill", "0x100"},
      {"--heap-fill", " 0xCD"},     {"--dump-ram-at", " 1A5DA8"},  {"--dump-ram-at", "+1A5DA8"},
      {"--dump-ram-at", "-1A"},     {"--dump-ram-at", "0x"},       {"--dump-ram-at", "1A5DA8: 3"},
      {"--dump-ram-at", "1A5DA8:+3"}, {"--dump-ram-at", "1A5DA8:-0"}, {"--exit-at", "4294967296"},
  };
  for (const std::vector<std::string>& args : refused) {
    const CommandLine cl = Parse(args);
    ASSERT_EQ(cl.errors.size(), 1u) << args[0] << " '" << args[1] << "'";
    // rfind with position 0 can match only at the start, so the result 0 means that the message
    // begins with the option's name and " expects ".
    EXPECT_EQ(cl.errors[0].rfind(args[0] + " expects ", 0), 0u) << cl.errors[0];
    // A refused value must store nothing, not even its good part: "5,10," leaves the list empty
    // and 1A5DA8:+3 leaves the address unset.
    EXPECT_FALSE(cl.exit_at || cl.fast_until || cl.dump_dma_at || cl.movie_upscale || cl.dump_ram_at) << args[1];
    EXPECT_TRUE(cl.screenshot_at.empty()) << args[1];
    EXPECT_EQ(cl.heap_fill, -1) << args[1];
    EXPECT_EQ(cl.p2m2_offset, 0) << args[1];
  }

  // The accepted edges: 0 must count as a given value, and 4294967295 is the largest 32-bit
  // number. The prefix 0X works like 0x.
  CommandLine cl = Parse({"--p2m2-offset", "-12", "--mission", "-3", "--mission-id", "-1", "--heap-fill", "010",
                          "--exit-at", "0", "--movie-upscale", "0", "--dump-ram-at", "0X1a5da8:0", "--fast-until",
                          "4294967295"});
  ASSERT_TRUE(cl.errors.empty()) << cl.errors[0];
  EXPECT_EQ(cl.p2m2_offset, -12);
  EXPECT_EQ(cl.mission, -3);
  EXPECT_EQ(cl.mission_id, -1);
  EXPECT_EQ(cl.heap_fill, 10) << "decimal, not octal";
  EXPECT_EQ(cl.exit_at, 0u);
  EXPECT_EQ(cl.movie_upscale, 0);
  EXPECT_EQ(cl.dump_ram_at, 0x1A5DA8u);
  EXPECT_EQ(cl.dump_ram_at_count, 0);
  EXPECT_EQ(cl.fast_until, 4294967295u);
  EXPECT_EQ(Parse({"--heap-fill", "0xff"}).heap_fill, 0xFF);
  EXPECT_EQ(Parse({"--heap-fill", "-1"}).heap_fill, -1);
}

TEST(CommandLine, ReferenceDocumentsEveryOption) {
  std::ifstream in(CORVANEL_SOURCE_DIR "/docs/port/command-line.md");
  ASSERT_TRUE(in) << "docs/port/command-line.md is missing";
  std::stringstream doc;
  doc << in.rdbuf();
  std::vector<std::string> options = {"--help", "--version", "--iso", "--user-data", "--internal-scale",
                                      "--antialiasing", "--debug-overlay", "--no-debug-overlay", "--fps-overlay",
                                      "--no-fps-overlay", "--gpu-profile", "--verify-iso"};
  for (const DevCase& c : kDevCases) options.push_back(c.args[0]);
  for (const std::string& o : options) {
    // A table row opens with the bare option, opens with the option and its value, or names it
    // second after a slash. The closing backtick or blank keeps --mission from being found in the
    // row of --mission-id.
    EXPECT_TRUE(doc.str().find("| `" + o + "`") != std::string::npos || doc.str().find("| `" + o + " ") != std::string::npos ||
                doc.str().find("/ `" + o + "`") != std::string::npos)
        << o << " is not in the reference table";
    // Every documented option is one the parser knows (it must not be "unknown").
    for (const std::string& e : Parse({o, "1"}).errors) EXPECT_EQ(e.find("unknown parameter: " + o), std::string::npos);
  }
}

}  // namespace
}  // namespace command_line_test
}  // namespace tavo::platform
