#include "game/world/scene/scene_models.h"
