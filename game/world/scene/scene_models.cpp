#include "world/scene/scene_models.h"
