#include "game/world/scene/scene_drawing.h"
