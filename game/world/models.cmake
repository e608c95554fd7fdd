# Model definitions and instances, key-frame animation, joint matrices and
# joint packets; animation channels, lighting blocks, model sets and the part
# animation of the player aircraft; the weapon models and the own aircraft;
# the hangar's display models and the small world routines.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/display_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/joints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/key_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/lighting_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_channels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/own_aircraft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/part_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/weapon_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/world_routines.cpp)
