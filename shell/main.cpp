// Program entry: the whole run is Run's.
#include <string>
#include <vector>

#include "platform.h"
#include "run.h"

int main(int argc, char** argv) {
  // The arguments as UTF-8, so that file names with any characters reach Run.
  std::vector<std::string> args = tavo::platform::CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return tavo::platform::Run(static_cast<int>(args.size()), pointers.data());
}
