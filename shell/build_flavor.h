// Release or development build. Only the few files that differ between the
// two (the command-line parser and what reads its development fields) are
// compiled twice, once per flavour; everything else is shared.
#pragma once

namespace tavo {

bool IsDevelopmentBuild();
// "release" or "development", as the version text shows it.
const char* BuildFlavorName();

}  // namespace tavo
