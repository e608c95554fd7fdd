#include "game/world/scene/scene_animation.h"
