/*
 * Answers which flavour is built; CORVANEL_DEVELOPMENT selects one pair of definitions at compile
 * time.
 */
#include "build_flavor.h"

namespace tavo {

#if defined(CORVANEL_DEVELOPMENT)
bool IsDevelopmentBuild() { return true; }
const char* BuildFlavorName() { return "development"; }
#else
bool IsDevelopmentBuild() { return false; }
const char* BuildFlavorName() { return "release"; }
#endif

}  // namespace tavo
