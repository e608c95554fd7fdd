#include "world/scene/scene_renderer.h"
