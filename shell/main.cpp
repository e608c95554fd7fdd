// Program entry: the whole run is Run's.
#include "run.h"

int main(int argc, char** argv) { return tavo::platform::Run(argc, argv); }
