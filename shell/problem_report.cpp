/*
 * Flattens a problem report into one plain string, leaving out an empty explanation or step list.
 */
#include "problem_report.h"

namespace tavo::platform {

std::string ProblemToText(const ProblemReport& report) {
  std::string text = report.title;
  if (!report.explanation.empty()) {
    // Without a title the text starts directly with the explanation, not with blank lines.
    if (!text.empty()) text += "\n\n";
    text += report.explanation;
  }
  if (!report.steps.empty()) {
    text += "\n\nWhat to do:";
    for (std::size_t i = 0; i < report.steps.size(); ++i)
      text += "\n    " + std::to_string(i + 1) + ".  " + report.steps[i];
  }
  for (const auto& [label, value] : report.details) text += "\n\n" + label + ":\n    " + value;
  return text;
}

}  // namespace tavo::platform
