// Writes the synthetic game disc (made-up values only) as an ISO image a
// developer can start the program with:
//   synthetic_disc_writer <image.iso> [--title]
// The disc carries the boot, the start-up scene and one flight mission
// (`--mission 2` names it); --title adds the title page's data.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "synthetic_boot_disc.h"
#include "synthetic_disc_image.h"
#include "synthetic_flight_data.h"

int main(int argc, char** argv) {
  using namespace tavo::test;
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--title") != 0)) {
    std::fprintf(stderr, "usage: %s <image.iso> [--title]\n", argv[0]);
    return 2;
  }
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  if (argc == 3) AddTitleData(disc);
  AddFlightData(disc);
  std::string error;
  if (!WriteSyntheticDiscImage(disc, std::filesystem::path(argv[1]), error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("%s: synthetic disc written; start it with --iso %s --mission %d\n", argv[1], argv[1],
              kSyntheticCampaignMission);
  return 0;
}
