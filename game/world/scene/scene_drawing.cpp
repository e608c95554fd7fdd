#include "world/scene/scene_drawing.h"
