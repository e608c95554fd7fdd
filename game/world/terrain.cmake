# The terrain map and its areas, the ground height and the segment test; the
# unit model table, the per-frame unit update, the unit drawing and the
# terrain object pass.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_collision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_height.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/unit_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/unit_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/unit_update.cpp)
