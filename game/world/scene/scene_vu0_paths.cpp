#include "world/scene/scene_vu0_paths.h"
