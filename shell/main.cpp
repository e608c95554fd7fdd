// Program entry: the whole run is Run's. On Windows the program is a windowed
// one (started from Explorer it opens no console beside the game), and
// SDL_main.h supplies its WinMain, which does nothing but call SDL_RunApp
// with this main.
#include <SDL3/SDL_main.h>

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
