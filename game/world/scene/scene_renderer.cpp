#include "game/world/scene/scene_renderer.h"
