// Writes the synthetic game disc (made-up values only) as an ISO image a
// developer can start the program with:
//   synthetic_disc_writer <image.iso> [--title | --game]
// The disc carries the boot, the start-up scene and one flight mission
// (`--mission 2` names it); --title adds the title page's data; --game writes
// the whole game disc instead, which starts on the title page and goes
// through the menus into its missions (synthetic_front_end_data.h).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "synthetic_boot_disc.h"
#include "synthetic_disc_image.h"
#include "synthetic_flight_data.h"
#include "synthetic_front_end_data.h"

int main(int argc, char** argv) {
  using namespace tavo::test;
  const bool title = argc == 3 && std::strcmp(argv[2], "--title") == 0;
  const bool game = argc == 3 && std::strcmp(argv[2], "--game") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !title && !game)) {
    std::fprintf(stderr, "usage: %s <image.iso> [--title | --game]\n", argv[0]);
    return 2;
  }
  SyntheticBootDisc disc;
  if (game) {
    disc = MakeSyntheticGameDisc();
  } else {
    disc = MakeSyntheticBootDisc();
    if (title) AddTitleData(disc);
    AddFlightData(disc);
  }
  std::string error;
  if (!WriteSyntheticDiscImage(disc, std::filesystem::path(argv[1]), error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (game) {
    std::printf("%s: synthetic game disc written; start it with --iso %s\n", argv[1], argv[1]);
  } else {
    std::printf("%s: synthetic disc written; start it with --iso %s --mission %d\n", argv[1], argv[1],
                kSyntheticCampaignMission);
  }
  return 0;
}
