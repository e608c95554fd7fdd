// Built twice, once per flavour (the version text names the build kind).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "build_flavor.h"
#include "child_process.h"
#include "window.h"

namespace tavo::platform {
namespace dialogs_test {
namespace {

TEST(VersionText, NamesVersionBuildIdAndFlavour) {
  const std::string expected_kind = IsDevelopmentBuild() ? "development" : "release";
  EXPECT_TRUE(std::regex_match(VersionText(), std::regex("Corvanel 0\\.9\\.7 \\([0-9a-f]{12}, " + expected_kind + " build\\)")))
      << VersionText();
}

TEST(ProblemText, Layout) {
  struct Case {
    ProblemReport report;
    std::string text;
  };
  const Case cases[] = {
      {{"Only a title", "", {}, {}}, "Only a title"},
      {{"", "Just why.", {}, {}}, "Just why."},
      {{"T", "Why.", {"First.", "Second."}, {{"Reason", "disk full"}, {"Disc image", "/a.iso"}}},
       "T\n\nWhy.\n\nWhat to do:\n    1.  First.\n    2.  Second.\n\nReason:\n    disk full\n\nDisc image:\n    /a.iso"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemToText(c.report), c.text);
}

TEST(DisplayShape, WiderThanFourByThree) {
  const std::pair<DisplayInfo, bool> cases[] = {
      {{1920, 1080, 60}, true}, {{1440, 1050, 60}, true}, {{1400, 1050, 60}, false},
      {{1280, 1024, 60}, false}, {{0, 1080, 60}, false},  {{1920, 0, 60}, false},
  };
  for (const auto& [display, wider] : cases) EXPECT_EQ(DisplayWiderThan4x3(display), wider) << display.width << "x" << display.height;
}

TEST(Dialogs, ChoiceBoxButtonsAndDefaults) {
  // The button data must not point into the texts it was made from: they are
  // changed (and then gone) before the data is read.
  std::vector<std::string> texts{"Select ISO...", "Quit"};
  const ChoiceBoxButtons two(texts);
  texts[0].assign(texts[0].size(), 'X');
  texts[1].assign(texts[1].size(), 'X');
  texts.clear();
  ASSERT_EQ(two.data().size(), 2u);
  EXPECT_EQ(two.data()[0].buttonID, 0);
  EXPECT_EQ(two.data()[1].buttonID, 1);
  EXPECT_STREQ(two.data()[0].text, "Select ISO...");
  EXPECT_STREQ(two.data()[1].text, "Quit");
  EXPECT_EQ(two.data()[0].flags, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
  EXPECT_EQ(two.data()[1].flags, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  const ChoiceBoxButtons one({"OK"});  // a temporary list
  ASSERT_EQ(one.data().size(), 1u);
  EXPECT_STREQ(one.data()[0].text, "OK");
  EXPECT_EQ(one.data()[0].flags, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
}

TEST(Dialogs, ResponderAnswersInsteadOfAPerson) {
  std::vector<DialogRequest> seen;
  SetDialogResponder([&](const DialogRequest& r) {
    seen.push_back(r);
    DialogAnswer a;
    a.choice = r.kind == DialogRequest::Kind::ChoiceBox ? 1 : -1;
    a.path = r.kind == DialogRequest::Kind::OpenFile ? "/discs/mine.iso" : "";
    return a;
  });
  ProblemReport report{"No disc image selected", "Why.", {"Pick one."}, {}};
  EXPECT_EQ(ShowChoiceBox("Corvanel - Disc image", report, {"Select ISO...", "Quit"}, true, nullptr), 1);
  std::string failure = "stale";
  EXPECT_EQ(ShowOpenFileDialog(nullptr, "PlayStation 2 disc image (*.iso)", "iso", failure), "/discs/mine.iso");
  EXPECT_EQ(failure, "");
  ShowErrorBox("Corvanel - Error", report, nullptr);
  ShowInfoBox("Corvanel", "usage", nullptr);
  SetDialogResponder(nullptr);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, DialogRequest::Kind::ChoiceBox);
  EXPECT_EQ(seen[0].text, ProblemToText(report));
  EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"Select ISO...", "Quit"}));
  EXPECT_TRUE(seen[0].is_error);
  EXPECT_EQ(seen[1].filter_name, "PlayStation 2 disc image (*.iso)");
  EXPECT_EQ(seen[1].filter_pattern, "iso");
  EXPECT_EQ(seen[2].kind, DialogRequest::Kind::ErrorBox);
  EXPECT_EQ(seen[2].title, "Corvanel - Error");
  EXPECT_EQ(seen[3].kind, DialogRequest::Kind::InfoBox);
  EXPECT_EQ(seen[3].text, "usage");
}

// Without a file-dialog service the dialog reports why instead of looking
// like a cancel. An unknown dialog driver stands for the missing service, so
// no dialog can appear and wait for a person; the child process keeps a
// regression from hanging the test all the same.
TEST(Dialogs, FileDialogThatCannotBeShownSaysWhy) {
  const test::ChildResult child = test::RunInChild(
      [] {
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "no-such-dialog-driver");
        std::string failure;
        const std::string path = ShowOpenFileDialog(nullptr, "PlayStation 2 disc image (*.iso)", "iso", failure);
        _exit(path.empty() && !failure.empty() ? 0 : 1);
      },
      60);
  EXPECT_FALSE(child.timed_out);
  EXPECT_TRUE(child.exited && child.exit_code == 0);
}

}  // namespace
}  // namespace dialogs_test
}  // namespace tavo::platform
