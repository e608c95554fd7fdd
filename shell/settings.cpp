/*
 * Turns settings.json into checked values and back, and keeps the values in effect in step with
 * the file. A load starts from defaults fitted to the display, parses into scratch values and
 * takes them over only if no warning was added, so a file counts whole or not at all. Saving
 * writes the values as fresh JSON through a temporary file; at start-up a rejected file is first
 * renamed aside. While the program runs, the watcher polls the write time, loads a changed file
 * into a separate object and applies the result, which calls the observers of the categories that
 * differ. The display and the two default flags are shared by the process and must be set before
 * the first defaults are made to count in them.
 */
#include "settings.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <system_error>

#include "command_line.h"
#include "platform.h"
#include "session_log.h"
#include "user_file.h"

namespace tavo::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Guards g_display only. The struct has several fields, so an unlocked reader could see a mix of
// the old and the new display.
std::mutex g_display_mutex;
DisplayInfo g_display;
// These two flags are independent single values, so atomics do without the mutex.
// MakeDefaultSettings reads them at the moment of the call; changing them later does not touch
// settings already made.
std::atomic<bool> g_validation_run{false};
std::atomic<bool> g_integrated_gpu{false};

// Keep the list ascending: MakeDefaultSettings takes the last entry that is not above the refresh
// rate. The warning text in SectionReader::FrameCap names the same numbers and has to change with
// it.
constexpr int kAllowedFrameCaps[] = {60, 120, 144, 240, 360};

// Looks up a name by position, so the order of `names` must follow the numeric values of the
// setting. A value outside the list gives "?", which is no name the parser accepts.
const char* NameOf(int value, std::initializer_list<const char*> names) {
  if (value < 0 || value >= static_cast<int>(names.size())) return "?";
  return names.begin()[value];
}

// Collects the fixed warning texts and, beside each, the line that says
// where in the file it points and what would be accepted there.
class WarningSink {
 public:
  // Holds references and a view, no copies: the vectors, the text and the shape must outlive the
  // sink. `details` may be null when the caller wants only the fixed texts.
  WarningSink(std::vector<std::string>& warnings, std::vector<std::string>* details, std::string_view text,
              const JsonShape& shape)
      : warnings_(warnings), details_(details), text_(text), shape_(shape) {}

  // `subject` names what the detail is about; `offset` is a place in the text
  // (JsonShape::kNone: none); `extra` what would be accepted or what went wrong.
  void Add(std::string warning, const std::string& subject, std::size_t offset, const std::string& extra) {
    // Every warning gets exactly one detail, an empty one if there is nothing to add, so that
    // index i means the same fault in both vectors. LogSettingsWarnings pairs them this way.
    warnings_.push_back(std::move(warning));
    if (!details_) return;
    std::string detail;
    if (offset != JsonShape::kNone) {
      const TextPlace place = Place(offset);
      detail = "at line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
    }
    if (!extra.empty()) detail += (detail.empty() ? "" : "; ") + extra;
    details_->push_back(detail.empty() ? std::string() : subject + ": " + detail);
  }
  // The key as written last in the text ("presentation", "presentation.vsync").
  std::size_t KeyOffset(const std::string& path) {
    // The map is built at the first faulty key, so a file without faults does not pay for it. A
    // later duplicate overwrites the earlier offset, matching the parser, which keeps the last
    // value of a repeated key.
    if (key_offsets_.empty())
      for (const auto& [name, offset] : shape_.keys) key_offsets_[name] = offset;
    const auto it = key_offsets_.find(path);
    return it == key_offsets_.end() ? JsonShape::kNone : it->second;
  }
  void AddForKey(std::string warning, const std::string& path, const std::string& extra) {
    Add(std::move(warning), path, KeyOffset(path), extra);
  }
  std::size_t size() const { return warnings_.size(); }

 private:
  // Line and column from the line starts, found once: a file may hold a
  // thousand faulty keys far into its 16 MiB.
  TextPlace Place(std::size_t offset) {
    if (line_starts_.empty()) {
      line_starts_.push_back(0);
      for (std::size_t i = 0; i < text_.size(); ++i)
        if (text_[i] == '\n') line_starts_.push_back(i + 1);
    }
    // An offset past the end is pulled back to the end, so an error at the end of the text still
    // gets a place.
    if (offset > text_.size()) offset = text_.size();
    const auto line = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - 1;
    return {static_cast<std::size_t>(line - line_starts_.begin()) + 1, offset - *line + 1};
  }

  std::vector<std::string>& warnings_;
  std::vector<std::string>* details_;
  std::string_view text_;
  const JsonShape& shape_;
  std::map<std::string, std::size_t> key_offsets_;
  std::vector<std::size_t> line_starts_;
};

// Joins the accepted names for a hint: commas between them, but " or " before the last, as in
// "off", "fxaa" or "smaa".
std::string QuotedNames(std::initializer_list<std::pair<const char*, int>> names) {
  std::string out;
  std::size_t i = 0;
  for (const auto& name : names) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += std::string("\"") + name.first + "\"";
    ++i;
  }
  return out;
}

// Reads one section's keys into the scratch values, adding a warning per bad
// or unknown key.
class SectionReader {
 public:
  // Lives only while its section is read: it refers to the parsed JSON and the sink. `name`
  // becomes the first half of the dotted paths under which the sink looks up key positions.
  SectionReader(const Json& section, const char* name, WarningSink& warnings)
      : section_(section), name_(name), warnings_(warnings) {}

  // A misspelt key would otherwise go unnoticed and leave its default in force. The list must name
  // each key that the section's reader asks for, or a correct file would be rejected.
  void CheckKeys(std::initializer_list<const char*> known) {
    for (auto it = section_.begin(); it != section_.end(); ++it) {
      if (std::find_if(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }) == known.end()) {
        const std::string path = std::string(name_) + "." + it.key();
        warnings_.AddForKey(path + ": unknown key", path, "");
      }
    }
  }

  // As in the readers below, a missing key is no fault and leaves `out` at the default it came
  // with. A wrong value also leaves it, but adds a warning, and one warning rejects the file.
  void Bool(const char* key, bool& out) {
    const Json* v = Find(key);
    if (!v) return;
    if (v->is_boolean()) out = v->get<bool>();
    else Invalid(key, "true or false");
  }

  void Int(const char* key, long long min, long long max, int& out) {
    const Json* v = Find(key);
    if (!v) return;
    long long n = 0;
    // The range is checked on the wide number before narrowing, so `min` and `max` must themselves
    // fit an int. Both ends are accepted.
    if (ReadInt(*v, n) && n >= min && n <= max) out = static_cast<int>(n);
    else Invalid(key, "a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }

  void FrameCap(int& out) {
    const Json* v = Find("frame_cap");
    if (!v) return;
    long long n = 0;
    // The bounds come before the cast because a huge number could wrap to an allowed one:
    // 4294967356 is 2^32 + 60 and would become 60 in a 32-bit int.
    if (ReadInt(*v, n) && n >= 1 && n <= 100000 && IsAllowedFrameCap(static_cast<int>(n))) out = static_cast<int>(n);
    else Invalid("frame_cap", "60, 120, 144, 240 or 360");
  }

  // Compares the text exactly, so "Sharp" is refused where "sharp" is meant. Two names may share a
  // value, which is how an alias is accepted.
  void Enum(const char* key, std::initializer_list<std::pair<const char*, int>> names, int& out) {
    const Json* v = Find(key);
    if (!v) return;
    if (v->is_string()) {
      const std::string& s = v->get_ref<const std::string&>();
      for (const auto& [text, value] : names) {
        if (s == text) {
          out = value;
          return;
        }
      }
    }
    Invalid(key, QuotedNames(names) + " (exactly so, in lower case)");
  }

  void String(const char* key, bool allow_empty, std::string& out) {
    const Json* v = Find(key);
    if (!v) return;
    if (v->is_string() && (allow_empty || !v->get_ref<const std::string&>().empty())) out = v->get<std::string>();
    else Invalid(key, allow_empty ? "a text in quotes" : "a text in quotes that is not empty");
  }

  void BoolPair(const char* key, std::array<bool, 2>& out) {
    const Json* v = Find(key);
    if (!v) return;
    // The size is tested before the elements are touched, and both must be booleans; the pair is
    // taken as a whole or not at all.
    if (v->is_array() && v->size() == 2 && (*v)[0].is_boolean() && (*v)[1].is_boolean()) {
      out = {(*v)[0].get<bool>(), (*v)[1].get<bool>()};
    } else {
      Invalid(key, "two of true or false in brackets, port 1 then port 2, such as [true, false]");
    }
  }

 private:
  static bool ReadInt(const Json& v, long long& out) {
    // Must come before the signed test: the library's is_number_integer is also true for unsigned
    // numbers, and reading one above the signed maximum that way would change its value. Numbers
    // written with a fraction or exponent, such as 60.0, match neither test and are refused.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
      out = static_cast<long long>(u);
      return true;
    }
    if (v.is_number_integer()) {
      out = v.get<std::int64_t>();
      return true;
    }
    return false;
  }
  const Json* Find(const char* key) const {
    auto it = section_.find(key);
    return it == section_.end() ? nullptr : &*it;
  }
  void Invalid(const char* key, const std::string& allowed) {
    const std::string path = std::string(name_) + "." + key;
    warnings_.AddForKey(path + ": invalid value", path, "allowed: " + allowed);
  }

  const Json& section_;
  const char* name_;
  WarningSink& warnings_;
};

// Where and why the JSON library refuses a text: its SAX interface reports
// the failing offset without building anything.
class SyntaxErrorFinder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The value callbacks only return true, which tells the parser to go on. Nothing is stored until
  // it reaches the fault and calls parse_error.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // The position counts the characters read, the failing one included.
    offset = position > 0 ? position - 1 : 0;
    // The library's text starts with its own error number and place.
    const std::string what = error.what();
    const std::size_t colon = what.find(": ");
    // Keeps what follows the first ": ", since the sink adds its own line and column. Without that
    // separator the whole text is used.
    message = colon == std::string::npos ? what : what.substr(colon + 2);
    // False ends the parse, so the first fault is the one reported.
    return false;
  }

  std::size_t offset = JsonShape::kNone;
  std::string message;
};

// Every settings write goes through here: no value may make the writer throw
// (a path that is not valid UTF-8 is written with replacement characters).
std::string DumpJson(const Json& j) {
  // Indents by two spaces and leaves non-ASCII characters as UTF-8 instead of escaping them.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

// Changes only the defaults made from now on: constructing, loading, parsing and resetting
// settings each read the display afresh.
void SetDesktopDisplayInfo(const DisplayInfo& info) {
  std::lock_guard<std::mutex> lock(g_display_mutex);
  g_display = info;
}

DisplayInfo DesktopDisplayInfo() {
  std::lock_guard<std::mutex> lock(g_display_mutex);
  return g_display;
}

void SetValidationRunDefaults(bool flag) { g_validation_run = flag; }
void SetIntegratedGpuDefaults(bool flag) { g_integrated_gpu = flag; }

// The parser asks this of numbers from the file, so a cap outside the list rejects the file.
bool IsAllowedFrameCap(int n) {
  return std::find(std::begin(kAllowedFrameCaps), std::end(kAllowedFrameCaps), n) != std::end(kAllowedFrameCaps);
}

SettingsValues MakeDefaultSettings(const DisplayInfo& display) {
  SettingsValues v;
  int hz = display.refresh_hz;
  // Rates of 0 (unknown), 60 and 120 leave the struct's own default cap. Others get the highest
  // allowed cap not above the rate: 165 Hz gives 144, 75 Hz gives 60. Below 60 nothing matches and
  // the starting value of 60 stays.
  if (hz != 0 && hz != 60 && hz != 120) {
    int cap = 60;
    for (int allowed : kAllowedFrameCaps) {
      if (allowed <= hz) cap = allowed;
    }
    v.presentation.frame_cap = cap;
  }
  // Either flag keeps the struct's own antialiasing and scale, so those defaults then do not
  // depend on the display height.
  if (!g_validation_run && !g_integrated_gpu) {
    v.presentation.antialiasing = kAntiAliasingFxaa;
    // Divides the height by 448, rounded to the nearest whole number by adding half (224) first:
    // 1080 gives 1304 / 448 = 2, and 2160 gives 2384 / 448 = 5. An unknown height gives 1, and the
    // clamp keeps to the range the parser accepts.
    int scale = display.height <= 0 ? 1 : (display.height + 224) / 448;
    v.presentation.internal_scale = std::clamp(scale, 1, 8);
  }
  return v;
}

namespace {

// Each presentation field with its bit, so comparing and copying cannot miss one.
template <typename Visit>
void ForEachPresentationField(Visit&& visit) {
  // A new presentation field needs its line here, or changes to it would be neither detected nor
  // copied by the two functions below. The visitor gets a member pointer and must accept the
  // differing field types.
  visit(kFieldFilter, &PresentationSettings::filter);
  visit(kFieldVsync, &PresentationSettings::vsync);
  visit(kFieldFrameCap, &PresentationSettings::frame_cap);
  visit(kFieldWindowMode, &PresentationSettings::window_mode);
  visit(kFieldWindowWidth, &PresentationSettings::window_width);
  visit(kFieldWindowHeight, &PresentationSettings::window_height);
  visit(kFieldInternalScale, &PresentationSettings::internal_scale);
  visit(kFieldScreenRatio, &PresentationSettings::default_screen_ratio);
  visit(kFieldAntialiasing, &PresentationSettings::antialiasing);
  visit(kFieldFrameInterpolation, &PresentationSettings::frame_interpolation);
}

}  // namespace

// Returns one bit per differing field, 0 when all the listed fields are equal. The mask can be
// passed to CopyPresentationFields to carry over just those fields.
std::uint32_t ChangedPresentationFields(const PresentationSettings& a, const PresentationSettings& b) {
  std::uint32_t fields = 0;
  ForEachPresentationField([&](std::uint32_t bit, auto member) {
    if (a.*member != b.*member) fields |= bit;
  });
  return fields;
}

// Fields whose bit is clear keep their value in `to`; bits that match no listed field are ignored.
void CopyPresentationFields(const PresentationSettings& from, std::uint32_t fields, PresentationSettings& to) {
  ForEachPresentationField([&](std::uint32_t bit, auto member) {
    if (fields & bit) to.*member = from.*member;
  });
}

// The texts of these functions go into the saved file, so they must be among the names ParseText
// accepts for the same key, or the program would reject its own file at the next load.
const char* FilterName(int value) { return NameOf(value, {"sharp", "smooth"}); }
const char* WindowModeName(int value) { return NameOf(value, {"windowed", "fullscreen"}); }
const char* ScreenRatioName(int value) { return NameOf(value, {"monitor", "game"}); }
const char* AntialiasingName(int value) { return NameOf(value, {"off", "fxaa", "smaa"}); }
const char* FocusLossName(int value) { return NameOf(value, {"keep_playing", "mute"}); }

// Usable before any load, but without a path: until Load sets one, Save and ReplaceWithDefaults
// fail with an error.
Settings::Settings() : values_(MakeDefaultSettings(DesktopDisplayInfo())) {}

// Resets to the defaults first, so after an absent or rejected file the object holds defaults, not
// its former values. `text_out` receives the text of a file that was read even if it is then
// rejected, and is empty if it could not be read.
int Settings::Load(const fs::path& path, std::vector<std::string>& warnings, std::string* text_out,
                   std::vector<std::string>* details) {
  if (text_out) text_out->clear();
  // Remembered before the file is examined, so that a following Save can create a missing file or
  // write the defaults after a rejection.
  path_ = path;
  values_ = MakeDefaultSettings(DesktopDisplayInfo());
  // A status that cannot be read does not mean the file is absent, and a
  // folder or device under the name is no settings file: both count as
  // unreadable, so nobody writes defaults over them. Nor is a file above the
  // size bound read at all.
  std::string text;
  switch (ReadUserFile(path, text)) {
    case UserFileRead::kOk: break;
    case UserFileRead::kMissing: return kSettingsAbsent;
    case UserFileRead::kUnreadable:
      warnings.push_back("settings.json cannot be read");
      // An empty detail keeps the two vectors the same length.
      if (details) details->emplace_back();
      return kSettingsRejected;
    case UserFileRead::kTooLarge:
      warnings.push_back("settings.json cannot be read");
      if (details)
        details->push_back("settings.json: larger than " + std::to_string(kUserFileMaxBytes >> 20) +
                           " MiB, which no settings file needs");
      return kSettingsRejected;
  }
  const bool accepted = ParseText(text, warnings, details);
  // The move has to wait until ParseText is done, as its warning sink looks into this string.
  if (text_out) *text_out = std::move(text);
  return accepted ? kSettingsLoaded : kSettingsRejected;
}

// Collects as many faults as it can in one pass over the keys, then accepts or refuses the whole.
// For a section with "vsync": 1 and "frame_cap": 144, the cap reaches the scratch values, but the
// vsync warning makes them all be dropped and values_ stays as it was.
bool Settings::ParseText(const std::string& text, std::vector<std::string>& warnings,
                         std::vector<std::string>* details) {
  // The caller's vector may already hold warnings, so success is judged by growth, not by
  // emptiness.
  const std::size_t before = warnings.size();
  // The nesting is bounded before the JSON library sees the text: it handles
  // each level by recursion, and a hand-made file of many thousand levels
  // would overflow the stack.
  // So are its member names: the library reads n of them in n * n / 2 steps
  // (a hand-made file of 100,000 keys took over a minute at every start).
  const JsonShape shape = ScanJsonShape(text, kJsonMaxDepth, /*collect_keys=*/true, kJsonMaxKeys);
  WarningSink sink(warnings, details, text, shape);
  // The JSON library takes a NUL byte outside a string for the end of the
  // text: it called a file with one "unexpected end of input", accepted one
  // whose NUL follows a complete object, and read on after one that ends a
  // "//" comment, where the nesting walk above still counts the comment.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    sink.Add("settings.json is not valid JSON", "settings.json", nul, "a NUL byte (value 0), which JSON does not allow");
    return false;
  }
  if (shape.too_deep_at != JsonShape::kNone) {
    sink.Add("settings.json is not valid JSON", "settings.json", shape.too_deep_at,
             "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
    return false;
  }
  if (shape.too_many_keys_at != JsonShape::kNone) {
    sink.Add("settings.json is not valid JSON", "settings.json", shape.too_many_keys_at,
             "more than " + std::to_string(kJsonMaxKeys) + " keys");
    return false;
  }
  // With exceptions off, a syntax error yields a discarded value instead of a throw. Comments are
  // accepted here, though a later save does not write them back.
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (root.is_discarded() || !root.is_object()) {
    // The quiet parse does not say where it failed, so the text is read a second time, only in
    // this case, to find the place. A valid text that is not an object, such as [1], has no
    // failing offset and gets just the message.
    SyntaxErrorFinder finder;
    if (root.is_discarded())
      Json::sax_parse(text, &finder, nlohmann::detail::input_format_t::json, /*strict=*/true, /*ignore_comments=*/true);
    else
      finder.message = "the file must be one object in braces { }";
    sink.Add("settings.json is not valid JSON", "settings.json", finder.offset, finder.message);
    return false;
  }
  static constexpr const char* kSections[] = {"version", "presentation", "paths", "audio", "input", "debug"};
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (std::find_if(std::begin(kSections), std::end(kSections), [&](const char* k) { return it.key() == k; }) ==
        std::end(kSections))
      sink.AddForKey(it.key() + ": unknown key", it.key(),
                     "known: version, presentation, paths, audio, input, debug");
  }
  // A file without a version is accepted; one that is present must be the whole number 2, so 2.0
  // and "2" are refused.
  if (auto v = root.find("version"); v != root.end()) {
    bool two = (v->is_number_unsigned() && v->get<std::uint64_t>() == 2) ||
               (v->is_number_integer() && v->get<std::int64_t>() == 2);
    if (!two) sink.AddForKey("version: not 2", "version", "allowed: 2");
  }

  // Starts from the defaults, not from the current values: a key deleted from the file returns to
  // its default on reload.
  SettingsValues scratch = MakeDefaultSettings(DesktopDisplayInfo());
  // Runs `read` only when the section exists and is an object. A missing section keeps its
  // defaults without a warning.
  auto section = [&](const char* name, auto&& read) {
    auto it = root.find(name);
    if (it == root.end()) return;
    if (!it->is_object()) {
      sink.AddForKey(std::string(name) + ": not an object", name, "allowed: an object in braces { }");
      return;
    }
    SectionReader r(*it, name, sink);
    read(r);
  };
  section("presentation", [&](SectionReader& r) {
    PresentationSettings& p = scratch.presentation;
    r.CheckKeys({"filter", "vsync", "frame_cap", "window_mode", "window_width", "window_height", "internal_scale",
                 "default_screen_ratio", "antialiasing", "frame_interpolation"});
    r.Enum("filter", {{"sharp", kFilterSharp}, {"smooth", kFilterSmooth}}, p.filter);
    r.Bool("vsync", p.vsync);
    r.FrameCap(p.frame_cap);
    // "borderless" is an alias that loads as fullscreen, and the next save therefore writes
    // "fullscreen".
    r.Enum("window_mode",
           {{"windowed", kWindowModeWindowed}, {"fullscreen", kWindowModeFullscreen}, {"borderless", kWindowModeFullscreen}},
           p.window_mode);
    r.Int("window_width", 320, 16384, p.window_width);
    r.Int("window_height", 240, 16384, p.window_height);
    r.Int("internal_scale", 1, 8, p.internal_scale);
    r.Enum("default_screen_ratio", {{"monitor", kScreenRatioMonitor}, {"game", kScreenRatioGame}},
           p.default_screen_ratio);
    r.Enum("antialiasing", {{"off", kAntiAliasingOff}, {"fxaa", kAntiAliasingFxaa}, {"smaa", kAntiAliasingSmaa}},
           p.antialiasing);
    r.Bool("frame_interpolation", p.frame_interpolation);
  });
  section("paths", [&](SectionReader& r) {
    r.CheckKeys({"iso"});
    // An empty path is allowed here, while the overlay toggle below must not be empty.
    r.String("iso", true, scratch.iso);
  });
  section("audio", [&](SectionReader& r) {
    r.CheckKeys({"on_focus_loss"});
    r.Enum("on_focus_loss", {{"keep_playing", kFocusLossKeepPlaying}, {"mute", kFocusLossMute}},
           scratch.on_focus_loss);
  });
  section("input", [&](SectionReader& r) {
    r.CheckKeys({"modern_controls"});
    r.BoolPair("modern_controls", scratch.modern_controls);
  });
  section("debug", [&](SectionReader& r) {
    r.CheckKeys({"overlay_enabled", "overlay_toggle", "fps_overlay"});
    r.Bool("overlay_enabled", scratch.debug.overlay_enabled);
    r.String("overlay_toggle", false, scratch.debug.overlay_toggle);
    r.Bool("fps_overlay", scratch.debug.fps_overlay);
  });

  // The only place where parsed values take effect. An unknown key counts as much as a bad value.
  if (warnings.size() != before) return false;
  values_ = scratch;
  return true;
}

// Writes every setting, including those at their defaults, and drops comments. The ordered JSON
// type keeps the keys in the order they are added here.
std::string Settings::ToJsonText() const {
  const PresentationSettings& p = values_.presentation;
  Json j = Json::object();
  j["version"] = 2;
  // Finish with `pj` before adding the next key to `j`: the ordered object stores its members in a
  // vector, so adding one can move them and leave this reference dangling.
  Json& pj = j["presentation"] = Json::object();
  pj["filter"] = FilterName(p.filter);
  pj["vsync"] = p.vsync;
  pj["frame_cap"] = p.frame_cap;
  pj["window_mode"] = WindowModeName(p.window_mode);
  pj["window_width"] = p.window_width;
  pj["window_height"] = p.window_height;
  pj["internal_scale"] = p.internal_scale;
  pj["default_screen_ratio"] = ScreenRatioName(p.default_screen_ratio);
  pj["antialiasing"] = AntialiasingName(p.antialiasing);
  pj["frame_interpolation"] = p.frame_interpolation;
  j["paths"] = Json::object({{"iso", values_.iso}});
  j["audio"] = Json::object({{"on_focus_loss", FocusLossName(values_.on_focus_loss)}});
  j["input"] = Json::object({{"modern_controls", Json::array({values_.modern_controls[0], values_.modern_controls[1]})}});
  Json& dj = j["debug"] = Json::object();
  dj["overlay_enabled"] = values_.debug.overlay_enabled;
  dj["overlay_toggle"] = values_.debug.overlay_toggle;
  dj["fps_overlay"] = values_.debug.fps_overlay;
  return DumpJson(j);
}

// On failure `error` holds a text naming the path concerned; on success it is left untouched.
bool Settings::Save(std::string& error) {
  if (path_.empty()) {
    error = "no settings file path";
    return false;
  }
  fs::path tmp = path_;
  // The temporary file is the full name with ".tmp" added, settings.json.tmp, so it lies in the
  // same folder as the file it replaces.
  tmp += ".tmp";
  const std::string text = ToJsonText();
  std::error_code ec;
  switch (platform::ReplaceFileContents(path_, tmp, text.data(), text.size(), ec)) {
    case platform::ReplaceFileResult::kOk: break;
    case platform::ReplaceFileResult::kCannotWrite:
      error = "cannot write " + PathToUtf8(tmp) + ": " + ec.message();
      return false;
    case platform::ReplaceFileResult::kWriteFailed:
      error = "write failed: " + PathToUtf8(tmp) + ": " + ec.message();
      return false;
    case platform::ReplaceFileResult::kCannotReplace:
      error = "cannot replace " + PathToUtf8(path_) + ": " + ec.message();
      return false;
  }
  return true;
}

namespace {

// A rejected file is kept under the first free name of settings.json.bad,
// settings.json.bad.1, ... settings.json.bad.99, so that no earlier copy is
// ever replaced. Empty when every name is taken (or cannot be examined).
fs::path FreeBadCopyName(const fs::path& path) {
  for (int n = 0; n < kBadCopyNames; ++n) {
    fs::path candidate = path;
    candidate += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    std::error_code ec;
    // Looks at the name itself without following a link, so a link to nothing still counts as
    // taken. A failed query does not report not_found, and that name is passed over too.
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
  }
  return {};
}

}  // namespace

// The values become defaults even if a later step fails, so the program can run on them. `kept_as`
// is empty unless a file was really moved aside.
bool Settings::ReplaceWithDefaults(std::string& error, fs::path& kept_as) {
  kept_as.clear();
  values_ = MakeDefaultSettings(DesktopDisplayInfo());
  if (path_.empty()) {
    error = "no settings file path";
    return false;
  }
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path_, ec);
  // A query for a missing file may set `ec` as well, so the type decides: absent is fine, while
  // another error stops here before anything is touched.
  if (ec && st.type() != fs::file_type::not_found) {
    error = "cannot keep " + PathToUtf8(path_) + ": " + ec.message();
    return false;
  }
  // A folder under the name is left where it is with everything in it.
  if (st.type() == fs::file_type::directory) {
    error = "cannot replace " + PathToUtf8(path_) + ": " + std::make_error_code(std::errc::is_a_directory).message();
    return false;
  }
  if (st.type() != fs::file_type::not_found) {
    const fs::path bad = FreeBadCopyName(path_);
    if (bad.empty()) {
      const std::string name = PathToUtf8(path_.filename());
      error = "cannot keep " + PathToUtf8(path_) + ": " + name + ".bad to " + name + ".bad." +
              std::to_string(kBadCopyNames - 1) + " all exist";
      return false;
    }
    // Must come before Save, which would replace the user's file. If the rename fails, nothing is
    // written and the file stays under its own name.
    fs::rename(path_, bad, ec);
    if (ec) {
      error = "cannot keep " + PathToUtf8(path_) + " as " + PathToUtf8(bad) + ": " + ec.message();
      return false;
    }
    kept_as = bad;
  }
  return Save(error);
}

// Stores all the new values before the first callback, so an observer sees the complete new state
// whichever category it watches. Callbacks run on the calling thread before this returns; applying
// equal values calls nobody.
void Settings::Apply(const SettingsValues& values) {
  SettingsValues old = values_;
  values_ = values;
  // The position in this array is the category number that observers register with, so reordering
  // the entries would send changes to the wrong observers.
  const bool changed[5] = {
      old.presentation != values_.presentation,
      old.iso != values_.iso,
      old.on_focus_loss != values_.on_focus_loss,
      old.modern_controls != values_.modern_controls,
      old.debug != values_.debug,
  };
  for (std::uint32_t category = 0; category < 5; ++category) {
    if (!changed[category]) continue;
    for (const Observer& o : observers_) {
      if (o.category == category && o.callback) o.callback(*this);
    }
  }
}

// The callback is not run at registration, only by a later Apply that changes its category.
// Categories outside 0 to 4 are never reported.
std::uint32_t Settings::AddObserver(std::uint32_t category, Callback callback) {
  std::uint32_t id = next_observer_id_++;
  observers_.push_back({id, category, std::move(callback)});
  return id;
}

bool SettingsTextHasComments(const std::string& text) {
  // Comments are present when the strict grammar refuses the text and the one with comments
  // accepts it. A "//" inside a quoted string passes the strict test and gives false, as does text
  // that is broken either way.
  return !Json::accept(text, /*ignore_comments=*/false) && Json::accept(text, /*ignore_comments=*/true);
}

namespace {
std::mutex g_commented_copies_mutex;
std::set<fs::path> g_commented_copies;  // settings files copied to .bak in this run
}  // namespace

// True means nothing stands in the way of a rewrite: there were no comments, or a copy exists.
// False means the copy failed, with the reason in `error`.
bool KeepCommentedSettingsBeforeRewrite(const fs::path& path, const std::string& text, std::string& error) {
  if (!SettingsTextHasComments(text)) return true;
  // Held through the copy, so two threads cannot write the same .bak.tmp at once or both find the
  // path not yet copied.
  std::lock_guard<std::mutex> lock(g_commented_copies_mutex);
  // One copy per path and run: later calls leave the first .bak alone.
  if (g_commented_copies.count(path)) return true;
  fs::path bak = path;
  bak += ".bak";
  fs::path tmp = bak;
  tmp += ".tmp";
  std::error_code ec;
  switch (platform::ReplaceFileContents(bak, tmp, text.data(), text.size(), ec)) {
    case platform::ReplaceFileResult::kOk: break;
    case platform::ReplaceFileResult::kCannotWrite:
      error = "cannot keep its comments: cannot write " + PathToUtf8(tmp) + ": " + ec.message();
      return false;
    case platform::ReplaceFileResult::kWriteFailed:
      error = "cannot keep its comments: write failed: " + PathToUtf8(tmp) + ": " + ec.message();
      return false;
    case platform::ReplaceFileResult::kCannotReplace:
      error = "cannot keep its comments: cannot replace " + PathToUtf8(bak) + ": " + ec.message();
      return false;
  }
  // Recorded only after success, so a failed copy is tried again at the next call.
  g_commented_copies.insert(path);
  Log(kLogInfo, "settings", "%s has comments, which the program's saves do not keep: copied to %s",
      PathToUtf8(path.filename()).c_str(), PathToUtf8(bak.filename()).c_str());
  return true;
}

// Changes only the values whose option was given; the rest keep what `v` holds, so call it after
// the file's values are in place.
void ApplyCommandLineOverrides(const CommandLine& cl, SettingsValues& v) {
  if (cl.debug_overlay) v.debug.overlay_enabled = *cl.debug_overlay;
  if (!cl.iso.empty()) v.iso = cl.iso;
  if (cl.internal_scale) v.presentation.internal_scale = *cl.internal_scale;
  if (cl.fps_overlay) v.debug.fps_overlay = *cl.fps_overlay;
  if (!cl.antialiasing.empty()) {
    // Any text other than "smaa" or "fxaa" turns antialiasing off here.
    v.presentation.antialiasing = cl.antialiasing == "smaa"   ? kAntiAliasingSmaa
                                  : cl.antialiasing == "fxaa" ? kAntiAliasingFxaa
                                                              : kAntiAliasingOff;
  }
}

void LogSettingsWarnings(const std::vector<std::string>& warnings, const std::vector<std::string>& details) {
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    Log(kLogWarn, "settings", "%s", warnings[i].c_str());
    // The length check allows a caller to pass fewer details than warnings, or none.
    if (i < details.size() && !details[i].empty()) Log(kLogWarn, "settings", "%s", details[i].c_str());
  }
}

// Returns what the load found, even when the file has since been replaced or created, so the
// caller can still tell a rejected or absent file from a loaded one. Failed writes are logged and
// do not change the result.
int LoadSettingsAtStartup(Settings& settings, const fs::path& path) {
  std::vector<std::string> warnings, details;
  int result = settings.Load(path, warnings, nullptr, &details);
  std::string error;
  if (result == kSettingsRejected) {
    LogSettingsWarnings(warnings, details);
    fs::path kept_as;
    const bool saved = settings.ReplaceWithDefaults(error, kept_as);
    // Where the user's file went is worth a line even when the defaults could
    // not be written after it.
    if (!kept_as.empty())
      Log(kLogWarn, "settings", "settings.json rejected; kept as %s and replaced with the defaults",
          PathToUtf8(kept_as.filename()).c_str());
    if (!saved) Log(kLogError, "settings", "cannot save settings.json: %s", error.c_str());
  } else if (result == kSettingsAbsent) {
    // An absent file is created from the defaults that Load left in place, which gives the user a
    // complete file to edit.
    if (!settings.Save(error)) Log(kLogError, "settings", "cannot save settings.json: %s", error.c_str());
  }
  return result;
}

namespace {
// A write time that no file has: the watcher then reloads at the first poll
// that finds the file.
constexpr std::uint64_t kNoWriteTime = std::numeric_limits<std::uint64_t>::max();
}  // namespace

SettingsWatcher::SettingsWatcher(Settings& live, ReloadCallback on_reload)
    : live_(live), on_reload_(std::move(on_reload)) {
  // Notes the time of the file as it is now, so the first poll does not reload settings that are
  // already in effect.
  RefreshWriteTime();
}

void SettingsWatcher::RefreshWriteTime() {
  // Takes the file's present state as seen. After a write by the program itself, calling this
  // keeps the next poll from treating it as an outside change.
  if (!FileLastWriteTime(live_.path(), remembered_time_)) remembered_time_ = kNoWriteTime;
}

void SettingsWatcher::Poll() { PollAt(MonotonicNanoseconds()); }

void SettingsWatcher::PollAt(std::uint64_t now_ns) {
  // Looks at the disk at most once a second, however often it is called: a gap of 999,999,999 ns
  // still returns, 1,000,000,000 goes on. The time comes in as an argument, so a caller can supply
  // its own clock.
  if (now_ns - last_check_ns_ <= 999999999ull) return;
  last_check_ns_ = now_ns;
  std::uint64_t time = 0;
  // With the file gone, the remembered time stays, so its return with the same time causes no
  // reload.
  if (!FileLastWriteTime(live_.path(), time)) return;
  // Compares for difference, not for newer, so restoring an older copy of the file is noticed as
  // well.
  if (time == remembered_time_) return;
  // Stored before the load, so a rejected file is parsed and logged once per change and not again
  // every second.
  remembered_time_ = time;

  // Loads into a separate object because Load resets its values first; the live settings would
  // fall back to defaults if the file were refused.
  Settings scratch;
  std::vector<std::string> warnings, details;
  int result = scratch.Load(live_.path(), warnings, nullptr, &details);
  if (result == kSettingsRejected) {
    // An editor may be caught mid-save, or the user made a typo: the file is
    // left exactly as it is and the settings in effect stay.
    LogSettingsWarnings(warnings, details);
    Log(kLogWarn, "settings", "settings.json changed on disk but was rejected; the settings in effect are kept");
    return;
  }
  // The file can vanish between the time check and the load; that is no reason to apply defaults.
  if (result != kSettingsLoaded) return;
  Log(kLogInfo, "settings", "settings.json changed on disk, reloaded");
  SettingsValues copy = scratch.values();
  // Runs before Apply, so at this point the live settings still hold the old values and no
  // observer has been called.
  if (on_reload_) on_reload_(copy);
  live_.Apply(copy);
}

}  // namespace tavo::platform
