# Scene models of the cut-scene sequences: the scene pool and model creation,
# the scene renderer's set-up, the animation state and key-frame evaluation,
# the VU0 mesh paths and the drawing of the models and their drop shadows.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_key_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_part_packets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_vu0_paths.cpp)
