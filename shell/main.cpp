// Program entry. The start-up sequence grows here as the subsystems land.
#include <cstdio>

#include "build_flavor.h"
#include "crash_handler.h"
#include "session_log.h"

int main(int argc, char** argv) {
  tavo::platform::InstallCrashHandler();
  std::printf("Corvanel 0.9.7 (%s build): start-up is not complete yet; nothing to run.\n", tavo::BuildFlavorName());
  return 0;
}
