#include "world/scene/scene_animation.h"
