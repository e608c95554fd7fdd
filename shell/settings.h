// settings.json: the persistent configuration (format version 2), its
// defaults (which depend on the desktop display), the reader and writer, the
// observers notified per category, and the watcher that reloads the file when
// the user edits it while the program runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "presentation_settings.h"

namespace tavo::platform {

struct CommandLine;

enum FocusLossAction : int { kFocusLossKeepPlaying = 0, kFocusLossMute = 1 };

// One bit per presentation value, for saves that write only the values a
// person changed (never the command line's per-run overrides).
enum PresentationField : std::uint32_t {
  kFieldFilter = 1u << 0,
  kFieldVsync = 1u << 1,
  kFieldFrameCap = 1u << 2,
  kFieldWindowMode = 1u << 3,
  kFieldWindowWidth = 1u << 4,
  kFieldWindowHeight = 1u << 5,
  kFieldInternalScale = 1u << 6,
  kFieldScreenRatio = 1u << 7,
  kFieldAntialiasing = 1u << 8,
  kFieldFrameInterpolation = 1u << 9,
};
// The fields whose values differ between `a` and `b`.
std::uint32_t ChangedPresentationFields(const PresentationSettings& a, const PresentationSettings& b);
// Copies the values of `fields` from `from` into `to`; the others stay.
void CopyPresentationFields(const PresentationSettings& from, std::uint32_t fields, PresentationSettings& to);

struct DebugSettings {
  bool overlay_enabled = false;
  std::string overlay_toggle = "\\";
  bool fps_overlay = false;
  bool operator==(const DebugSettings&) const = default;
};

struct SettingsValues {
  PresentationSettings presentation;
  std::string iso;  // paths.iso, UTF-8
  int on_focus_loss = kFocusLossKeepPlaying;
  std::array<bool, 2> modern_controls{true, true};
  DebugSettings debug;
  bool operator==(const SettingsValues&) const = default;
};

struct DisplayInfo {
  int width = 0;
  int height = 0;
  int refresh_hz = 0;  // 0 when unknown
};

enum SettingsCategory : std::uint32_t {
  kSettingsPresentation = 0,
  kSettingsPathsIso = 1,
  kSettingsAudio = 2,
  kSettingsInput = 3,
  kSettingsDebug = 4,
};

void SetDesktopDisplayInfo(const DisplayInfo& info);
DisplayInfo DesktopDisplayInfo();
void SetValidationRunDefaults(bool flag);
void SetIntegratedGpuDefaults(bool flag);
SettingsValues MakeDefaultSettings(const DisplayInfo& display);

const char* FilterName(int value);
const char* WindowModeName(int value);
const char* ScreenRatioName(int value);
const char* AntialiasingName(int value);
const char* FocusLossName(int value);
bool IsAllowedFrameCap(int n);

// Load results.
constexpr int kSettingsLoaded = 0;
constexpr int kSettingsAbsent = 1;    // the file is known not to exist
constexpr int kSettingsRejected = 2;  // unreadable, status unknown, or warnings

// How many names a rejected file may be kept under: settings.json.bad, then
// settings.json.bad.1 up to settings.json.bad.99.
constexpr int kBadCopyNames = 100;

class Settings {
 public:
  using Callback = std::function<void(const Settings&)>;
  struct Observer {
    std::uint32_t id;
    std::uint32_t category;
    Callback callback;
  };

  Settings();

  // `text`, when given, receives the file's text as read (empty when none).
  // `details`, when given, receives one line per warning added: where in the
  // file it points and what would be accepted there (empty when there is
  // nothing to add). The warnings themselves keep their fixed texts.
  int Load(const std::filesystem::path& path, std::vector<std::string>& warnings, std::string* text = nullptr,
           std::vector<std::string>* details = nullptr);
  bool ParseText(const std::string& text, std::vector<std::string>& warnings,
                 std::vector<std::string>* details = nullptr);
  bool Save(std::string& error);
  // Keeps the rejected file under the first free name of settings.json.bad,
  // settings.json.bad.1, ... (earlier copies stay; kept_as is the name used,
  // empty when nothing was moved), then writes the defaults. When the file is
  // there but cannot be moved aside (every name taken, or the move fails), or
  // is a folder, nothing is written: the user's file is never lost.
  bool ReplaceWithDefaults(std::string& error, std::filesystem::path& kept_as);
  void Apply(const SettingsValues& values);
  std::uint32_t AddObserver(std::uint32_t category, Callback callback);
  std::string ToJsonText() const;

  const SettingsValues& values() const { return values_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  SettingsValues values_;
  std::filesystem::path path_;
  std::vector<Observer> observers_;
  std::uint32_t next_observer_id_ = 1;
};

// True when the text has comments (which the reader accepts and the writer
// does not keep); false for text that is no JSON even with comments allowed.
bool SettingsTextHasComments(const std::string& text);

// Before the program's first rewrite in this run of a settings file whose
// `text` has comments, copies that text to the file's name + ".bak"
// (replacing an older copy) and logs it. True when the rewrite may go ahead:
// no comments, the copy was made earlier in this run, or it was made now;
// false with `error` set when the copy cannot be written.
bool KeepCommentedSettingsBeforeRewrite(const std::filesystem::path& path, const std::string& text,
                                        std::string& error);

// The per-run overrides of the command line; never written to the file.
void ApplyCommandLineOverrides(const CommandLine& command_line, SettingsValues& values);

// Logs each warning of a rejected file as a WARN line of "settings", with its
// detail line (when there is one) right after it.
void LogSettingsWarnings(const std::vector<std::string>& warnings, const std::vector<std::string>& details);

// The start-up load: logs the warnings of a rejected file, keeps it under a
// numbered settings.json.bad name and writes the defaults; writes the
// defaults when the file is absent. Returns the load result.
int LoadSettingsAtStartup(Settings& settings, const std::filesystem::path& path);

// Reloads settings.json when its last-write time changes, at most once per
// second. A reload that is rejected changes nothing: it logs the warnings and
// keeps the settings in effect, and never deletes or rewrites the file.
class SettingsWatcher {
 public:
  using ReloadCallback = std::function<void(SettingsValues&)>;
  SettingsWatcher(Settings& live, ReloadCallback on_reload);
  void Poll();
  void PollAt(std::uint64_t now_ns);
  // Takes the file's current write time as seen (after the program's own saves).
  void RefreshWriteTime();

 private:
  Settings& live_;
  ReloadCallback on_reload_;
  std::uint64_t remembered_time_ = 0;
  std::uint64_t last_check_ns_ = 0;
};

}  // namespace tavo::platform
