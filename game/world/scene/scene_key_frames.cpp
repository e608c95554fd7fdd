#include "world/scene/scene_key_frames.h"
