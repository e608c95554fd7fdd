// A user-facing problem description and the text that message boxes show and
// the log records.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavo::platform {

struct ProblemReport {
  std::string title;
  std::string explanation;
  std::vector<std::string> steps;                             // shown numbered under "What to do:"
  std::vector<std::pair<std::string, std::string>> details;  // label, value
};

std::string ProblemToText(const ProblemReport& report);

}  // namespace tavo::platform
