#include "game/world/scene/scene_key_frames.h"
