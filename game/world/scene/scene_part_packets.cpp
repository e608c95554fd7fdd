#include "world/scene/scene_part_packets.h"
